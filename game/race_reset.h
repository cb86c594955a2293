// Race reset: starts a race from a line-up (or a time trial without one): frees the old
// riders, loads the track and the robots' lanes, puts every rider on the start grid, and
// prepares the lap targets, the start gate, demo recording and playback and the order.
#pragma once
#include "sim/checkpoint.h"
#include "sim/race_state.h"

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


// Everything a race reset starts from, filled by the start-up, the menus or the network.
struct race_setup {
    const int *lineup = nullptr; // null: a time trial
    int play_demo = 0;
    int record_demo = 0;
    int time_limit = 0; // steps; 0 for laps only
    int laps = 1000;
    int skill = 0;      // Robot Skill: 0 novice, 1 amateur, 2 expert
    rider_identity player;       // the local player
    const char *track = nullptr; // folder of the track to race on
    int practice_mode = 0;       // robots ride as "tester"
    // The line-up, gate drop, track and riders come from the network record (`race_net`).
    int from_network = 0;
};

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

void race_reset(const race_setup &setup);
// Test observer: when set, sees the setup of every race reset in place of the reset (the
// menus' and the series' starts are recorded without loading a track). Null in the game.
extern void (*race_reset_observer)(const race_setup &setup);
// A setup with the player and the track from the settings and the options' practice mode.
race_setup race_setup_from_settings(const int *lineup, int play_demo, int record_demo, int time_limit, int laps,
                                    int skill);
// The reset of race_setup_from_settings.
void race_reset(const int *lineup, int play_demo, int record_demo, int time_limit, int laps, int skill);
void practice_place();
