// Race soak: a robot race run headless for a long stretch of race time, watched at every step
// for what a long race must never do (an abort, a body that is not finite or faster than any
// bike, a rider torn from his bike beyond his ropes) and measured for how well the robots race
// (laps, lap times, crashes, recoveries, stalls). The soak program under bench/ and the soak
// test run it.
#pragma once

#include <cstdint>
#include <cstdio>

struct soak_setup {
    const char *track = "copperhollow";
    int robots = 40;        // 1..40, in slots 0 up
    float seconds = 60;     // race time from the reset; the race is timed to it
    uint32_t seed = 0;      // the robot order of the line-up is shuffled from it
    int rotation = 0;       // the mix of robot bikes along the grid starts this many slots on
    int skill = 2;          // Robot Skill: the lines file the robots drive from
    float grace = 0;        // after the time is up, seconds more for the riders to finish
    int laps = 0;           // > 0: a race of this many laps, run until every robot has finished
                            // or the time (then a cap) is up
};

struct soak_report {
    int started = 0; // 0 when the race could not be set up
    int robots = 0;
    float race_seconds = 0; // race time run, from the reset
    int finishers = 0;
    int laps_min = 0, laps_max = 0;       // laps completed
    int lap_count = 0;                    // complete laps timed
    float lap_min = 0, lap_median = 0, lap_max = 0; // seconds
    int crashes = 0;
    float crashes_per_robot_lap = 0;
    float recovery_share = 0, crash_share = 0; // of the robots' race time after the drop
    float longest_stall = 0;                  // seconds without a gate passed, after the drop
    int stall_slot = -1;
    float top_speed = 0; // ft/s, any body
    int top_speed_slot = -1;
    float farthest_rider = 0; // ft from the rider body to his seat on the frame
    float farthest_ratio = 0; // the same as a share of that rider's rope reach
    int farthest_slot = -1;
    int not_finite = 0;  // rider-steps with a body that is not finite
    int beyond_rope = 0; // rider-steps with the rider body beyond his rope reach
    int too_fast = 0;    // rider-steps with a body faster than rider_sane_speed
    int resets = 0;      // riders put back by the sanity reset
};

// Runs one race and measures it; needs the dynamics world (world_create) and the data set.
soak_report soak_run(const soak_setup &setup);
// The report's table: a header line, then one row per race.
void soak_print_header(FILE *out);
void soak_print_row(FILE *out, const soak_setup &setup, const soak_report &report);
