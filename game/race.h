// The race: the state every race module shares, and the race step that advances the whole
// race by one simulation step (contacts, the world step, every rider's step, the start gate,
// demo frames and the time-trial lap logic). All race logic counts steps, never wall time.
#pragma once
#include "sim/checkpoint.h"
#include "sim/race_state.h"

struct rider;

// Lap targets of a timed race until half time and until the time is up.
constexpr int race_laps_unset = 1000000;


// The online race as the multiplayer client keeps it: the client writes this record, the
// race and its reset read it. All zero (offline) until a connection is made.
struct race_network {
    int online = 0;
    int own_race_slot = 0;           // 40 while spectating
    int network_slot = race_slots;   // the local player's slot on the server
    int slot_update_step[race_slots] = {}; // step of each slot's last received state
    // What a network race is reset from: the server's line-up, gate drop, track and riders.
    int lineup[race_slots] = {};
    int gate_drop_step = 0;
    const char *track = nullptr;      // looked up in the track list only
    rider_identity riders[race_slots];
    int rider_known[race_slots] = {}; // 1 where the server has told who rides the slot
};
extern race_network race_net;
int race_online();
int race_own_slot();
int race_network_slot();
int race_slot_update_step(int slot);

// Test observer: sees every rider in the race step after the robot driver and before his
// physics step (a test may set his controls there), and the time-trial player again before
// the lap restart's passage test. Null in the game.
extern void (*race_rider_observer)(rider *r);

// Points the checkpoint timing at the loaded track's gates.
void race_timing_from_track();
// One simulation step of the whole race.
void race_step();

// Where the race step's time goes, for the benchmarks: seconds of the thread's processor time
// summed over the steps taken while `on` is set (off in the game, where the step reads no clock).
struct race_step_clock {
    int on = 0;
    // Also time each robot's driver: two more clock reads a robot, whose cost reaches past
    // the reads themselves, so the step's totals are taken with it off.
    int robots_on = 0;
    long long steps = 0;
    double step = 0;     // the whole race step
    double contacts = 0; // the contacts and rider pairs
    double world = 0;    // the world step
    double robots = 0;   // the robot driver
    long long clock_reads = 0; // reads of the clock inside the timed steps, whose cost the reader may take off
    long long robot_steps = 0;
};
extern race_step_clock race_clock;
// The rider of a slot, null when empty or out of range.
rider *race_rider(int slot);
