// Race soak: a robot race run headless for a long stretch of race time, watched at every step
// for what a long race must never do (an abort, a body that is not finite or faster than any
// bike, a rider torn from his bike beyond his ropes) and measured for how well the robots race
// (laps, lap times, crashes, recoveries, stalls); and learning sequences, robots-only races
// before and after races in which a scripted human's passes teach the robots lanes, with what
// the line learner stored and the robots picked. The soak program under bench/ and the soak
// test run it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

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
    int learn = 0;          // 1: the line learner's work is kept: the race ends by writing the
                            // lines file into the home folder, where the next reset finds it
    int teacher = -1;       // slot of a human rider whose controls come from the robot driver
                            // (riding as olan), so the learner takes his clean passes as a
                            // human's; -1: none
    int alone = 0;          // 1: the teacher rides alone (no robots, so no traffic in his passes)
    float teacher_speed = 1; // the teacher's target speeds: each lane he picks joins his path with
                             // its speeds times this (1: a robot's; more: a braver rider)
    int trace_slot = -1;    // >= 0: that robot's state goes to stderr twice a second (40: every robot's)
    int practice = 0;       // 1: a practice race, every robot riding as "tester"
};

// Fixed sizes of the report's copy of the best lines.
constexpr int soak_rows_max = 64;
constexpr int soak_cost_types = 3;

// One long stall, a stretch without a gate passed: where it began and what the robot was
// doing through it, each share counting the steps of the stall in that state.
struct soak_stall {
    int slot = -1;
    float start = 0;   // seconds after the drop
    float seconds = 0; // how long
    int passed = 0;    // gates passed when it began
    float x = 0, z = 0; // where it began
    float end_x = 0, end_z = 0;
    float speed = 0;         // mean, ft/s
    float point_distance = 0; // mean horizontal distance to the path point it makes for, ft
    float recovery = 0;  // in recovery (stuck)
    float dragged = 0;   // in recovery past the long-stuck mark: pulled towards the path
    float crashed = 0;   // crash countdown running
    float righting = 0;  // standing a fallen bike up
    float slow = 0;      // below 2 ft/s
    float backwards = 0; // facing against the path's direction there
    float held = 0;      // the point advance refusing a point behind the bike
    float crowded = 0;   // another bike's frame within 6 ft
    float touching = 0;  // touching another rider this step
    float wedged = 0;    // touching a statue this step
    float no_path = 0;   // the path has run out or is about to (10 points or fewer left)
    float restarts = 0;  // times the recovery started again from some path point
};
constexpr int soak_stall_cases = 5;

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
    // The lane database: as the reset left it and as the race leaves it.
    int lanes_at_start = 0, lanes_at_end = 0; // lanes with points
    int lanes_learnt = 0;   // lanes the learner stored in this race from human passes
    int lanes_replaced = 0; // of those, stored over a full row's worst lane
    int lane_tests = 0, lane_failures = 0; // robot runs the learner graded in this race
    int taught_tests = 0, taught_failures = 0; // of those, on lanes human passes taught
    int picks = 0;          // lanes the robots picked
    int picks_taught = 0;   // of those, lanes that human passes taught (this race or before)
    // The teacher (a teaching race only): laps done, his fastest and median lap, his crashes
    // and his share of race time in recovery.
    int teacher_laps = 0;
    float teacher_lap_min = 0, teacher_lap_median = 0;
    int teacher_crashes = 0;
    float teacher_recovery = 0;
    // The fastest airborne point (ft/s) of the lanes learnt in this race, and of the lanes the
    // race started with that no human pass taught: how fast the teacher took the jumps.
    float taught_air_speed = 0, lanes_air_speed = 0;
    // The lanes human passes taught that the race started with: how many, how many had the
    // tests the best lines ask of a lane they name, their tests together and the most any had.
    int taught_held = 0, taught_ready = 0, taught_tests_held = 0, taught_tests_most = 0;
    int best_set = 0;       // best-line entries (cost types 0 to 2, every row) naming a lane
    int best_taught = 0;    // of those, lanes that human passes taught
    // Each best-line entry as a print of its lane (0: none), to compare races.
    uint64_t best_print[soak_cost_types][soak_rows_max] = {};
    soak_stall stalls[soak_stall_cases]; // the longest stall of each of the worst slots, longest first
    int stalled[3] = {};                 // robots whose longest stall reached 15, 30 and 60 s
};

// Tests a lane needs before the best lines may name it.
constexpr int soak_named_tests = 5;

// Prints of the lanes human passes taught, carried from race to race of a learning sequence:
// a lane's print survives the lines file (ids do not).
struct soak_lanes {
    std::vector<uint64_t> taught;
};

// Runs one race and measures it; needs the dynamics world (world_create) and the data set.
// With `lanes`, picks of the lanes it holds are counted, and the lanes learnt are added to it.
soak_report soak_run(const soak_setup &setup, soak_lanes *lanes = nullptr);

// A learning sequence on one track and line-up: `trials` robots-only races on the lines as
// they were (the "before" races), then `teaching` races in which slot `teacher` is the scripted
// human (-1: robots only, so the lines learn from the robots' own runs alone), each ending with
// the lines written; then `trials` robots-only races on the lines now learnt (the "after"
// races). The before and after races keep nothing, so each set rides one and the same lines.
// The lines files are written only into `home`, a fresh folder that becomes the home folder
// for the sequence (the one before comes back afterwards); null or empty runs nothing, nor
// does a thinned start (`keep_lanes`) that cannot be written.
struct soak_learn_setup {
    soak_setup race;  // track, robots, laps or seconds, seed, rotation, skill of every race
    int trials = 1;   // races before and after; trial t has the seed + 1000 t
    int teaching = 3; // races in between; teaching race i has the seed + 100 + i
    int teacher = 0;  // slot of the scripted human in them, -1 for none
    int alone = 0;    // 1: he rides them alone
    float teacher_speed = 1; // his target speeds against a robot's
    int keep_lanes = 0;  // > 0: the sequence starts from the lines with only this many lanes in
                         // every row but the start's (the middle ones), so what is taught matters
    int settle = 0;      // robots-only races after the teaching that keep what they learn (taught
                         // lanes gather the tests the best lines ask of them); seed + 200 + i
    int practice = 0;    // 1: the settling races are practice races (every robot a tester, so
                         // the lanes run least, the taught ones, are ridden most)
    int skip_before = 0; // 1: no before races (another sequence on the same setup rides them:
                         // they learn nothing, so they come out the same)
    const char *home = nullptr;
};
// The reports in order: the before races (none with `skip_before`), the teaching races, the
// settling races, the after races; shorter when a race could not start. Needs the dynamics world (world_create) and the data set.
std::vector<soak_report> soak_learn_run(const soak_learn_setup &setup);
// Best-line entries that differ between two races' reports.
int soak_best_changes(const soak_report &before, const soak_report &after);
// The report's table: a header line, then one row per race.
void soak_print_header(FILE *out);
void soak_print_row(FILE *out, const soak_setup &setup, const soak_report &report);
// The learning table: a header line, then one row per race of a sequence (what the race was,
// its lap times, crashes and recovery, and what the learner did).
void soak_print_learn_header(FILE *out);
void soak_print_learn_row(FILE *out, const char *what, const soak_setup &setup, const soak_report &report,
                          int best_changes);
// Below a row: the race's stalls of at least `seconds`, one line each.
void soak_print_stalls(FILE *out, const soak_report &report, float seconds);
