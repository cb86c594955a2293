// Demo files: the recording of a race as a text header (track, recorded riders) and one
// packed pose frame per recorded rider and step. Recording, playback, skipping and
// rewinding, and the time trial's last lap and ghost ("lastlap.kvdemo", "fastlap.kvdemo").
#pragma once
#include <string>
#include <vector>

#include "sim/checkpoint.h"

struct stream;

constexpr int demo_line_max = 1023; // characters of one header line, its "\n" not counted
constexpr int demo_number_max = 3;
// The longest race a demo header may describe: a day of race time (its length and its gate
// drop, in steps) and ten thousand laps. The rules add laps to the laps and count the clock
// up to the length; a header beyond these is refused.
constexpr int demo_race_length_max = 24 * 60 * 60 * 128;
constexpr int demo_race_laps_max = 10000;

// What a demo header holds.
struct demo_header {
    int version = 5;
    int rider_count = 0;
    int race_length = 0;
    int race_laps = 0;
    int has_laps = 0; // the header gave the laps
    int gate_drop_step = 0;
};

extern stream *record_stream;
extern std::string demo_save_name;
extern stream *playback_stream;
extern int demo_rider_count;
extern int demo_version;
extern int demo_data_start;
extern const char *demo_track_name;
// The demo asked for (`playback_demo_name`), --accurate-skip (`accurate_skip`), the roost
// frequency and the track list (`track_dirs`, which a demo's track must be in) are the
// start-up's (shell/startup.h).

int demo_frame_size(int version);
// "KV%d %d %d %d %d": version 4 or 5, at least version, riders and race length, riders 0..40,
// the race length, laps and gate drop within the bounds above.
int demo_header_parse(const char *line, demo_header *out);
// Whether a slot's rider goes into a recording.
int demo_recorded(int slot);

void demo_write_header();
void demo_write_frames();
void demo_record_stop();
int demo_play_open();
// Closes the playing demo and forgets its riders.
void demo_play_close();
// Reads one frame set and applies it to the slots driven from outside.
void demo_play_frames();
void demo_skip(float seconds);
// The time trial: copies the track's last lap over its fast lap without ever losing the old
// one (read in full first, written beside it, renamed over it). 1 when copied.
int demo_copy_fast_lap();
