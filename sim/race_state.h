// The state of the race in progress: the clock, the gate drop, the lap targets, the
// classification, the rider table and who drives each slot. The race (game/race) owns and
// writes it; the simulation (robots, timing, learner, pose playback) reads it. Everything in
// it lives from one race reset to the next, so `race = race_state{}` starts clean.
#pragma once

struct rider;

// The rider table: slot = start position, 40 means no slot.
constexpr int race_slots = 40;

// What drives a slot's rider.
enum rider_kind {
    rider_kind_human = 0,   // the local player
    rider_kind_outside = 1, // pose frames only: a remote rider, a demo rider, the ghost
    rider_kind_robot = 2,
};

struct classification_entry {
    int slot = 0;
    int checkpoints_passed = 0;
    int step = 0; // step of the last passed checkpoint, 0 when none
};

// Who a rider is: number, bike and the four textures (null for the default).
struct rider_identity {
    const char *number = nullptr;
    const char *bike = nullptr;
    const char *gear_texture = nullptr;
    const char *helmet_texture = nullptr;
    const char *bike_texture = nullptr;
    const char *wheel_texture = nullptr;
};

struct race_state {
    int step_counter = 0;   // steps since the reset
    int gate_drop_step = 0; // the step the start gate drops
    int finish_laps = 0;
    classification_entry classification[race_slots];
    int classification_count = 0;
    rider *riders[race_slots] = {};
    int rider_kinds[race_slots] = {};
    int lineup[race_slots] = {};

    int five_second_steps = 0;
    int race_length = 0; // time limit in steps; 0 for a race over laps only
    int race_laps = 0;
    int half_race_laps = 0;
    classification_entry final_classification[race_slots];
    int final_best_laps[race_slots] = {}; // the best lap of each final entry (0 for none)
    int race_over = 0;
    int time_trial = 0;
    int best_lap_steps = 0;
    int last_lap_steps = 0;
    int false_start_steps = 0;
    float start_point[3] = {};
    // The riders of the playing demo, in the demo's order (their names as the demo gives them).
    rider_identity demo_riders[race_slots];
};

// The one race of the run.
extern race_state race;
