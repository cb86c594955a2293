// Timing gates: the checkpoints a lap runs through, the first-lap and normal-lap lists that
// order them (and cut the lap into the robots' line segments), the starting gate slots with
// their gate statues, and the "timing_gates" file that holds them.
#pragma once

constexpr int checkpoint_max = 256;
constexpr int lap_list_max = 256;
constexpr int start_gate_max = 40;
// A lap entry of index + lap_entry_pass_only must be passed but ends no line segment.
constexpr int lap_entry_pass_only = 100000;
constexpr int lanes_per_segment = 45;
constexpr int lane_time_none = 1000000;

struct checkpoint {
    float point[3] = {};
    float vector[3] = {}; // only x and z take part in the pass test
    float length = 0;     // radius of the half-disc
    int crashed_rider_ahead = 0;
};

// The loaded track's timing: its checkpoints, the two lap lists and the start gates
// (`the_track.gates`).
struct track_gates {
    checkpoint *checkpoints = nullptr; // checkpoint_count records, null when none
    int checkpoint_count = 0;
    // The first-lap list followed by the normal-lap list.
    int *lap_lists = nullptr;
    int first_lap_length = 0;
    int lap_length = 0;
    // Entries below lap_entry_pass_only in each list, counted as read.
    int first_segments = 0;
    int lap_segments = 0;

    float start_gate_pos[start_gate_max][3] = {};
    float start_gate_yaw[start_gate_max] = {};
    int start_gate_statue[start_gate_max] = {};
    float start_gate_angle[start_gate_max] = {};
    int start_gate_count = 0;
};

// The robots' lane database rows live with the gates because their number follows the lap
// lists; the lines module fills and reads them.
struct line_point {
    float x = 0, y = 0, z = 0;
    float speed = 0; // negative when neither wheel touches the ground
    float lean = 0;
};

struct lane {
    line_point *points = nullptr; // owned (malloc)
    int point_count = 0;
    int time_a = lane_time_none;
    int time_b = lane_time_none;
    int tests = 0;
    int best_a = lane_time_none;
    int best_b = lane_time_none;
    int sum_a = 0;
    int sum_b = 0;
    int failures = 0;
    int last_picked = 0;
    int id = 0;
};

// (first_segments + lap_segments) rows of lanes_per_segment lanes: row r is lines + r * 45.
extern lane *lines;
// Three ints per segment row.
extern int *best_lines;
extern int lane_id_counter;

// The entry of the lap lists at position p of a rider's passages (p >= 0): the first-lap
// list while p < first_lap_length, then the normal-lap list repeating. -1 without lap lists.
int lap_entry(int p);

// Reads the file (mode "rb"); creates the gate statues; fills everything above.
void timing_gates_load(const char *name);
// Writes "@" + track_dir + "/timing_gates"; 0 (with "Can't open 'timing_gates'\n") on failure.
int timing_gates_save();
// Frees the checkpoint table, the lap lists and the lane rows (their points too).
void timing_gates_free();

// 1 when the point (only its x and z) lies in the checkpoint's half-disc.
int checkpoint_passed(const checkpoint *c, const float p[3]);
