// Race reset: starts a race from a line-up (or a time trial without one): frees the old
// riders, loads the track and the robots' lanes, puts every rider on the start grid, and
// prepares the lap targets, the start gate, demo recording and playback and the order.
#pragma once
#include "sim/checkpoint.h"

struct rider;

// Line-up values, one per slot.
enum {
    lineup_empty = 0, // or the next rider of the playing demo
    lineup_human = 1,
    lineup_robot = 2,
    lineup_robot_125 = 3,
    lineup_robot_250 = 4,
    lineup_network = 5,
    lineup_robot_number = 1000, // + the robot's number
};
constexpr int robot_identity_count = 80;
constexpr int robot_first_number = 20;

struct robot_identity {
    char number[4] = {};
    const char *personality = nullptr;
    const char *bike = nullptr;
    const char *gear_texture = nullptr; // null: the bike's default
    const char *helmet_texture = nullptr;
    const char *bike_texture = nullptr;
    const char *wheel_texture = nullptr;
};
// The 80 robots, numbers 20 to 99 in order.
const robot_identity *robot_identities();

// Who a rider is: number, bike and the four textures (null for the default).
struct rider_identity {
    const char *number = nullptr;
    const char *bike = nullptr;
    const char *gear_texture = nullptr;
    const char *helmet_texture = nullptr;
    const char *bike_texture = nullptr;
    const char *wheel_texture = nullptr;
};

// What the reset needs of the settings and of the start-up; set by the shell.
struct race_reset_inputs {
    // The local player as the settings give him.
    void (*player)(rider_identity *out) = nullptr;
    // The folder of the Track choice.
    const char *(*track_choice)() = nullptr;
    // The multiplayer client's line-up, gate drop, track and rider info (null offline).
    const int *network_lineup = nullptr;
    int (*network_gate_drop)() = nullptr;
    const char *(*network_track)() = nullptr;
    int (*network_rider)(int slot, rider_identity *out) = nullptr;
    int practice_mode = 0; // --practice: robots ride as "tester"
};
extern race_reset_inputs race_inputs;

// Lines files by Robot Skill index, and the current one (-1 before the first reset).
extern const char *const lines_file_names[3];
extern int lines_current;

// The bike name a rider is created with: old names of the 250s map to their 2008 models.
const char *race_bike_name(const char *name);
// The robot order of a reset: ident[i] for the robot counter, shuffled from the seed.
void robot_order(uint32_t seed, int ident[robot_identity_count]);
// Grid spot of position g: (x, z, yaw).
void grid_spot(int g, float *x, float *z, float *yaw);
// Frees the engine sounds and riders of slots first..39; their kinds become 1.
void race_free_riders(int first);
// Drops a rider onto the ground at (x, z) facing yaw.
void race_drop_rider(rider *r, float x, float z, float yaw);

void race_reset(const int *lineup, int play_demo, int record_demo, int time_limit, int laps, int skill);
void practice_place();
