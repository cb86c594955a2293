// The short race soak: forty robots race a minute on each sample track, watched at every step;
// and a short learning sequence, in which one race with a scripted human changes the next.
// No body may stop being finite or move faster than any bike can, no rider may be torn beyond
// his ropes from his bike, and the sanity reset must never have been needed. (The long soak,
// twenty minutes and several line-ups, is the program bench/race_soak.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "game/race_soak.h"
#include "sim/lanes.h"
#include "sim/crash.h"
#include "sim/world.h"

namespace {

TEST(race_soak, forty_robots_race_a_minute_on_each_track_and_stay_sound)
{
    ASSERT_TRUE(world_create());
    const char *tracks[] = {"copperhollow", "pebblepit"};
    soak_print_header(stdout);
    for (const char *track : tracks) {
        SCOPED_TRACE(track);
        soak_setup setup;
        setup.track = track;
        setup.robots = 40;
        setup.seconds = 60;
        setup.seed = 7;
        soak_report r = soak_run(setup);
        soak_print_row(stdout, setup, r);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.robots, 40);
        EXPECT_GE(r.race_seconds, 60);
        EXPECT_EQ(r.not_finite, 0);
        EXPECT_EQ(r.too_fast, 0) << "fastest body " << r.top_speed << " ft/s, slot " << r.top_speed_slot;
        EXPECT_LT(r.top_speed, rider_sane_speed);
        EXPECT_EQ(r.beyond_rope, 0) << "farthest rider " << r.farthest_rider << " ft, slot " << r.farthest_slot;
        EXPECT_LE(r.farthest_ratio, 1);
        EXPECT_EQ(r.resets, 0);
    }
    world_destroy();
}

} // namespace

namespace {

// A learning sequence short enough for a test: six Amateur robots, two laps of Pebble Pit, one
// race a side.
soak_learn_setup small_learning_sequence(int seed)
{
    soak_learn_setup setup;
    setup.race.track = "pebblepit";
    setup.race.robots = 6;
    setup.race.laps = 2;
    setup.race.seconds = 240; // a cap: a lap takes under a minute
    setup.race.skill = 1;
    setup.race.seed = seed;
    setup.trials = 1;
    return setup;
}

const char *const sequence_races[] = {"before", "teach", "after"};

// The sequence's races as the soak prints them, for reading a failure.
void print_sequence(const soak_learn_setup &setup, const std::vector<soak_report> &s)
{
    soak_print_learn_header(stdout);
    for (size_t k = 0; k < s.size() && k < 3; k++) {
        soak_setup shown = setup.race;
        shown.teacher = k == 1 ? setup.teacher : -1;
        soak_print_learn_row(stdout, sequence_races[k], shown, s[k], k ? soak_best_changes(s[k - 1], s[k]) : 0);
    }
}

bool lines_file_in(const std::filesystem::path &home, const char *track)
{
    std::error_code ec;
    for (const char *file : lines_file_list)
        if (std::filesystem::exists(home / "Kalvora" / track / file, ec))
            return true;
    return false;
}

// One race with a well-riding human (the robot driver at his controls) changes what the robots
// ride in the next: the lanes learnt from his passes are in the lines file of the sequence's
// own home folder, the next race loads them and its robots pick them. Nothing is written into
// the home folder the sequence was started from.
TEST(race_soak, a_teaching_race_gives_the_next_race_lanes_its_robots_pick)
{
    ASSERT_TRUE(world_create());
    const char *outer = getenv("XDG_DATA_HOME");
    ASSERT_TRUE(outer && *outer);
    char home[] = "/tmp/kv_learn_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(home));
    soak_learn_setup setup = small_learning_sequence(6);
    setup.teaching = 1;
    // Behind the pole, in his file: in the next race the robot there follows the pole and,
    // finding the lane just taken, picks another that continues its path as well, one the human
    // taught.
    setup.teacher = 5;
    setup.home = home;
    std::vector<soak_report> s = soak_learn_run(setup);
    print_sequence(setup, s);
    ASSERT_EQ(s.size(), 3u);
    const soak_report &before = s[0], &teach = s[1], &after = s[2];
    EXPECT_EQ(before.lanes_learnt, 0) << "robots alone teach no lanes";
    EXPECT_EQ(before.picks_taught, 0);
    EXPECT_GT(teach.lanes_learnt, 0) << "the human's clean passes become lanes";
    EXPECT_EQ(teach.lanes_at_end, teach.lanes_at_start + teach.lanes_learnt - teach.lanes_replaced);
    EXPECT_EQ(after.lanes_at_start, teach.lanes_at_end) << "the next race loads what was learnt";
    EXPECT_GT(after.picks_taught, 0) << "the robots ride the lanes the human taught";
    EXPECT_LE(after.picks_taught, after.picks);
    EXPECT_EQ(after.lanes_learnt, 0);
    EXPECT_TRUE(lines_file_in(home, "pebblepit"));
    EXPECT_FALSE(lines_file_in(outer, "pebblepit")) << "the user's own lines stay untouched";
    EXPECT_STREQ(getenv("XDG_DATA_HOME"), outer);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    world_destroy();
}

// A settling race after the teaching one is a robots-only race that keeps what it learns: the
// robots' graded runs on the taught lanes stay in the lines the after race rides, and the soak
// counts them (a taught lane the best lines may name needs its tests).
const char *const settling_races[] = {"before", "teach", "settle", "after"};

TEST(race_soak, a_settling_race_keeps_the_tests_of_the_taught_lanes)
{
    ASSERT_TRUE(world_create());
    char home[] = "/tmp/kv_learn_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(home));
    // On thinned lines (one lane a row) the robots find the taught lanes free to ride.
    soak_learn_setup setup = small_learning_sequence(5);
    setup.teaching = 1;
    setup.teacher = 0;
    setup.keep_lanes = 1;
    setup.settle = 1;
    setup.home = home;
    const std::vector<soak_report> s = soak_learn_run(setup);
    ASSERT_EQ(s.size(), 4u);
    const soak_report &before = s[0], &teach = s[1], &settle = s[2], &after = s[3];
    soak_print_learn_header(stdout);
    for (int k = 0; k < 4; k++)
        soak_print_learn_row(stdout, settling_races[k], setup.race, s[k], k ? soak_best_changes(s[k - 1], s[k]) : 0);
    EXPECT_EQ(before.taught_held, 0);
    EXPECT_EQ(teach.taught_held, 0) << "nothing taught before the teaching race";
    EXPECT_GT(teach.lanes_learnt, 0);
    EXPECT_EQ(settle.lanes_learnt, 0) << "robots alone teach no lanes";
    EXPECT_GT(settle.taught_held, 0);
    EXPECT_EQ(settle.taught_tests_held, 0) << "the teacher's own passes are no tests";
    EXPECT_GT(settle.taught_tests, 0) << "the robots ride and grade the taught lanes";
    EXPECT_EQ(after.taught_held, settle.taught_held);
    EXPECT_EQ(after.taught_tests_held, settle.taught_tests_held + settle.taught_tests)
        << "the settling race's graded runs are kept";
    EXPECT_GE(after.taught_tests_most, settle.taught_tests_most);
    EXPECT_LE(after.taught_ready, after.taught_held);
    EXPECT_EQ(after.taught_ready > 0, after.taught_tests_most >= soak_named_tests);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    world_destroy();
}

// A practice race is a settling race whose robots all ride as the tester, who picks the lanes
// run least: on the full lines, where racing robots hardly leave their well-tried lanes, it is
// the practice that rides and grades what was taught, faster than the control's practice, and
// the race after it rides the taught lanes more.
TEST(race_soak, a_practice_race_grades_the_taught_lanes_the_race_after_rides)
{
    ASSERT_TRUE(world_create());
    // Plain settling, practice, and the control's practice (no teacher).
    const struct {
        int practice, teacher;
    } kinds[] = {{0, 0}, {1, 0}, {1, -1}};
    soak_report settled[3], after[3];
    for (int k = 0; k < 3; k++) {
        char home[] = "/tmp/kv_learn_test.XXXXXX";
        ASSERT_TRUE(mkdtemp(home));
        soak_learn_setup setup = small_learning_sequence(5);
        setup.race.robots = 10;
        setup.race.laps = 3;
        setup.race.skill = 2;
        setup.teaching = 2;
        setup.teacher = kinds[k].teacher;
        setup.teacher_speed = 1.15f;
        setup.settle = 1;
        setup.practice = kinds[k].practice;
        setup.skip_before = 1;
        setup.home = home;
        const std::vector<soak_report> s = soak_learn_run(setup);
        ASSERT_EQ(s.size(), 4u);
        soak_print_learn_header(stdout);
        const char *const races[] = {"teach", "teach", kinds[k].practice ? "practice" : "settle", "after"};
        for (int i = 0; i < 4; i++)
            soak_print_learn_row(stdout, races[i], setup.race, s[i], 0);
        settled[k] = s[2];
        after[k] = s[3];
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    const soak_report &plain = settled[0], &practice = settled[1], &control = settled[2];
    EXPECT_GT(practice.taught_tests, 3 * plain.taught_tests) << "the testers ride and grade the taught lanes";
    EXPECT_GT(practice.picks_taught, 3 * plain.picks_taught);
    EXPECT_LT(practice.lap_median, control.lap_median - 0.5f) << "on the taught lanes they ride faster";
    EXPECT_GT(after[1].taught_tests_held, after[0].taught_tests_held);
    EXPECT_GT(after[1].picks_taught, after[0].picks_taught) << "graded, the taught lanes are raced";
    EXPECT_EQ(control.picks_taught, 0);
    world_destroy();
}

// A braver teacher (his target speeds raised) on thinned lines: the sequence starts from one lane
// in every row but the start's, and the robots after him pick his lanes; a teacher at a robot's
// speeds rides another race. A sequence without its before races rides the same teaching and
// after races, so a control may share another sequence's before races.
TEST(race_soak, a_braver_teacher_on_thinned_lines_and_a_sequence_without_its_before_races)
{
    ASSERT_TRUE(world_create());
    char full_home[] = "/tmp/kv_learn_test.XXXXXX", home[] = "/tmp/kv_learn_test.XXXXXX",
         skipped_home[] = "/tmp/kv_learn_test.XXXXXX", plain_home[] = "/tmp/kv_learn_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(full_home) && mkdtemp(home) && mkdtemp(skipped_home) && mkdtemp(plain_home));
    soak_learn_setup setup = small_learning_sequence(5);
    setup.teaching = 0;
    setup.skip_before = 1; // one race on the lines as they are, stopped before the gate drops
    setup.home = full_home;
    setup.race.laps = 0;
    setup.race.seconds = 1;
    const std::vector<soak_report> full = soak_learn_run(setup);
    ASSERT_EQ(full.size(), 1u);
    const int rows = lines_rows();
    setup.race.laps = 2;
    setup.race.seconds = 240;

    setup.teaching = 1;
    setup.teacher = 0;
    setup.teacher_speed = 1.25f;
    setup.keep_lanes = 1;
    setup.skip_before = 0;
    setup.home = home;
    const std::vector<soak_report> s = soak_learn_run(setup);
    setup.skip_before = 1;
    setup.home = skipped_home;
    const std::vector<soak_report> skipped = soak_learn_run(setup);
    setup.teacher_speed = 1;
    setup.home = plain_home;
    const std::vector<soak_report> plain = soak_learn_run(setup);
    print_sequence(setup, s);
    ASSERT_EQ(s.size(), 3u);
    const soak_report &before = s[0], &teach = s[1], &after = s[2];
    EXPECT_LT(before.lanes_at_start, full[0].lanes_at_start) << "the thinned lines hold fewer lanes";
    EXPECT_GE(before.lanes_at_start, rows) << "every row keeps a lane";
    EXPECT_EQ(teach.lanes_at_start, before.lanes_at_start) << "the before race keeps nothing";
    EXPECT_GT(teach.lanes_learnt, 0);
    EXPECT_EQ(teach.teacher_laps, 2);
    EXPECT_GT(after.picks_taught, 0);

    ASSERT_EQ(skipped.size(), 2u) << "the teaching and the after race";
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(sequence_races[k + 1]);
        const soak_report &a = s[k + 1], &b = skipped[k];
        EXPECT_EQ(a.lanes_at_start, b.lanes_at_start);
        EXPECT_EQ(a.lanes_learnt, b.lanes_learnt);
        EXPECT_EQ(a.lap_count, b.lap_count);
        EXPECT_EQ(a.lap_median, b.lap_median);
        EXPECT_EQ(a.teacher_lap_min, b.teacher_lap_min);
        EXPECT_EQ(a.lane_tests, b.lane_tests);
        EXPECT_EQ(a.picks_taught, b.picks_taught);
        EXPECT_EQ(soak_best_changes(a, b), 0);
    }
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].lanes_at_start, teach.lanes_at_start);
    EXPECT_NE(plain[0].teacher_lap_min, teach.teacher_lap_min) << "the braver teacher rides another race";
    std::error_code ec;
    for (const char *h : {full_home, home, skipped_home, plain_home})
        std::filesystem::remove_all(h, ec);
    world_destroy();
}

// The braver teacher rides alone over Copper Hollow's tabletops: faster than a teacher at a
// robot's speeds, yet he takes the jumps at the speed the lanes are laid out for, so the lanes
// he teaches fly no faster than that teacher's (raised there too, he flew past the landings and
// the robots that rode his lanes landed among the riders beside them).
TEST(race_soak, a_braver_teacher_takes_the_jumps_at_the_lanes_speed)
{
    ASSERT_TRUE(world_create());
    char brave_home[] = "/tmp/kv_learn_test.XXXXXX", plain_home[] = "/tmp/kv_learn_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(brave_home) && mkdtemp(plain_home));
    soak_learn_setup setup;
    setup.race.track = "copperhollow";
    setup.race.robots = 1;
    setup.race.laps = 1;
    setup.race.seconds = 180; // a cap: a lap takes under a minute
    setup.race.skill = 2;
    setup.race.seed = 3;
    setup.teaching = 1;
    setup.teacher = 0;
    setup.alone = 1;
    setup.skip_before = 1;
    setup.teacher_speed = 1.25f;
    setup.home = brave_home;
    const std::vector<soak_report> brave = soak_learn_run(setup);
    setup.teacher_speed = 1;
    setup.home = plain_home;
    const std::vector<soak_report> plain = soak_learn_run(setup);
    ASSERT_EQ(brave.size(), 2u);
    ASSERT_EQ(plain.size(), 2u);
    const soak_report &b = brave[0], &p = plain[0];
    soak_print_learn_header(stdout);
    soak_setup shown = setup.race;
    shown.teacher = 0;
    soak_print_learn_row(stdout, "brave", shown, b, 0);
    soak_print_learn_row(stdout, "plain", shown, p, 0);
    ASSERT_EQ(b.teacher_laps, 1);
    ASSERT_EQ(p.teacher_laps, 1);
    EXPECT_EQ(b.teacher_crashes, 0);
    EXPECT_GT(b.lanes_learnt, 0);
    EXPECT_LT(b.teacher_lap_min, p.teacher_lap_min - 1) << "the braver teacher rides faster";
    ASSERT_GT(b.lanes_air_speed, 0) << "the track's lanes fly over its jumps";
    EXPECT_GT(b.taught_air_speed, 0) << "his passes over the jumps are lanes";
    // The speeds recorded in the air count the climb and the fall too: against the teacher at
    // a robot's speeds, not against the lanes' take-off speeds.
    EXPECT_LE(b.taught_air_speed, 1.1f * p.taught_air_speed);
    std::error_code ec;
    for (const char *h : {brave_home, plain_home})
        std::filesystem::remove_all(h, ec);
    world_destroy();
}

} // namespace
