// The robots' lane database: the lines files of the loaded track (one per robot skill), the
// lane estimate, the lane to give up in a full row, the crossing test and the load-time prune.
// The rows themselves (`lines`, `best_lines`, `lane_id_counter`) live with the timing gates.
#pragma once
#include "track/gates.h"

struct stream;

constexpr int lines_row_lanes = lanes_per_segment;
// More points than this in one lane marks the file as damaged (a segment sampled every 32
// steps would need hours of riding to reach it).
constexpr int lane_point_limit = 1 << 18;
// The three lines files, by robot skill.
extern const char *const lines_file_list[3];
// Saving is allowed (the --nolearn option clears it).
extern int lines_learning;

// Rows of the database: first_segments + lap_segments, 0 without a table.
int lines_rows();
// Lane k of row r, null when out of range or without a table.
lane *lines_lane(int row, int k);
// Empties a lane and releases its points (last_picked is kept).
void lane_empty(lane *l);
// Empties every lane of every row.
void lines_clear();
// last_picked of a lane no robot has picked in this race: long enough ago that the pick
// weighs the lane in full.
constexpr int lane_never_picked = -1000000;
// Sets last_picked of every lane to lane_never_picked (a new race).
void lines_reset_picks();

// Reads one lane; with no lane given, reads past it. 1 when the lane record was read whole
// (it may still have been dropped as damaged), 0 when the file ended or broke inside it.
int lane_read(stream *in, lane *into);
// Loads "@" + track_dir + "/" + file into the emptied database; 1 when the whole file was read.
// A damaged file gives a warning and keeps what was read before the damage.
int lines_load(const char *file);
// Writes the database beside the track under one of the three lines file names, through a
// temporary file; 1 when written, 0 when learning is off, no track is loaded or the name is
// not a lines file name, -1 when the write failed (the old file stays).
int lines_save(const char *file);
// Writes the database in the file format (the saver's body; also for tools).
int lines_write(stream *out);
// The load-time prune of the first-lap rows.
void lines_prune();

int line_separates(const line_point &a, const line_point &b, const line_point &c, const line_point &d);
// Expected two-segment time of a lane in steps.
int lane_estimate(const lane *l);
// Lane of the row to give up (0..44), or -1.
int lines_worst_lane(int row);
