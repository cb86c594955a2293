// The race: the state every race module shares, and the race step that advances the whole
// race by one simulation step (contacts, the world step, every rider's step, the start gate,
// demo frames and the time-trial lap logic). All race logic counts steps, never wall time.
#pragma once
#include "sim/checkpoint.h" // step_counter, gate_drop_step, finish_laps, classification, riders

struct rider;

// What drives a slot's rider.
enum rider_kind {
    rider_kind_human = 0,   // the local player
    rider_kind_outside = 1, // pose frames only: a remote rider, a demo rider, the ghost
    rider_kind_robot = 2,
};

// Lap targets of a timed race until half time and until the time is up.
constexpr int race_laps_unset = 1000000;

extern int five_second_steps;
extern int race_length; // time limit in steps; 0 for a race over laps only
extern int race_laps;
extern int half_race_laps;
extern int rider_kinds[race_slots];
extern classification_entry final_classification[race_slots];
// The best lap of each final entry (0 for none), as the results file gives it.
extern int final_best_laps[race_slots];
extern int race_over;
extern int time_trial;
extern int best_lap_steps;
extern int last_lap_steps;
extern int false_start_steps;
extern float start_point[3];
extern int lineup[race_slots];

// What the race needs of the multiplayer client. Null hooks mean an offline race.
struct race_network {
    int (*online)() = nullptr;
    int (*own_race_slot)() = nullptr;            // 40 while spectating
    int (*network_slot)() = nullptr;
    int (*slot_update_step)(int slot) = nullptr; // step of the slot's last received state
    // The slot's pose at a step from its history of received frames (39 bytes).
    void (*pose_at_step)(int slot, unsigned char *frame, int step) = nullptr;
};
extern race_network race_net;
int race_online();
int race_own_slot();
int race_network_slot();
int race_slot_update_step(int slot);

// Calls into modules that are built elsewhere (the robots' line learner and driver and their
// lane database, roost, engine sound, the points series, the loading screen, the cameras).
// Each is called only when set; the start-up installs them. Without a line learner the race
// still runs every rider's gate passages (rider_checkpoint_update).
struct race_calls {
    void (*autopilot_step)(rider *r) = nullptr;
    void (*lines_learn_step)(rider *r) = nullptr;
    void (*roost_emit)(rider *r, int simulated) = nullptr;
    void (*roost_step)() = nullptr;
    void (*roost_clear)() = nullptr;
    void (*bike_step)(rider *r, int simulated) = nullptr;
    void (*series_event_record)() = nullptr;
    void (*engine_sound_init)(int slot, rider *r, const char *bike_texture) = nullptr;
    void (*engine_sound_free)(int slot) = nullptr;
    void (*engine_sound_volume)(int slot, float scale) = nullptr;
    // Robots' lane database: save the current lines file, load one, prune, plan, reset picks.
    int (*lines_save)(const char *file) = nullptr;
    void (*lines_clear)() = nullptr;
    int (*lines_load)(const char *file) = nullptr;
    void (*lines_prune)() = nullptr;
    void (*autopilot_plan_lines)() = nullptr;
    void (*lines_reset_picks)() = nullptr;
    void (*loading_screen)(const char *message) = nullptr;
    // Installed by the start-up; when null the race calls the simulation's own.
    void (*world_step)() = nullptr;
    void (*console)(const char *text) = nullptr;
    // The free camera over the viewed rider after a reset.
    void (*camera_place)(rider *r) = nullptr;
};
extern race_calls race_call;

// Points the checkpoint timing at the loaded track's gates.
void race_timing_from_track();
// One simulation step of the whole race.
void race_step();
// The rider of a slot, null when empty or out of range.
rider *race_rider(int slot);
