// Race reset and race step on the sample track: robot identities and order, the line-up,
// the grid, lap targets, the gate drop and its flaps, the time trial, and the lines file
// that stops being current when a track fails to load.
#include "game/race.h"

#include <gtest/gtest.h>

#include "tests/game/race_helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/files.h"

#include "game/demo.h"
#include "game/loop.h"
#include "game/race_reset.h"
#include "game/rules.h"
#include "game/lists.h"
#include "game/options.h"
#include "sim/lanes.h"
#include "sim/crash.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

const char *chosen_track = "pebblepit";

std::string home_lines(const char *track, const char *file)
{
    char *p = data_write_path((std::string("@") + track + "/" + file).c_str());
    std::string path = p ? p : "";
    free(p);
    return path;
}
bool lines_saved(const char *track, const char *file)
{
    FILE *f = fopen(home_lines(track, file).c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}
void forget_lines(const char *track, const char *file) { remove(home_lines(track, file).c_str()); }

struct race_fixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        chosen_track = "pebblepit";
        options = game_options{};
        for (const char *file : lines_file_list)
            forget_lines("pebblepit", file);
        race.step_counter = 0;
    }
    void TearDown() override
    {
        race_free_riders(0);
        race_rider_observer = nullptr;
    }
    // A reset on the chosen track.
    static void reset(const int *given, int play_demo, int record_demo, int time_limit, int laps, int skill)
    {
        reset_on(chosen_track, given, play_demo, record_demo, time_limit, laps, skill);
    }
    int lineup_of(std::initializer_list<int> values, int *out)
    {
        for (int i = 0; i < race_slots; i++)
            out[i] = 0;
        int i = 0;
        for (int v : values)
            out[i++] = v;
        return i;
    }
};

TEST(robots, IdentityTableAndOldBikeNames)
{
    const robot_identity *ids = robot_identities();
    struct row {
        int number;
        const char *personality, *bike, *gear, *helmet, *bike_texture, *wheels;
    } rows[] = {
        {20, "corvin", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
        {23, "corvin", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
        {53, "bram", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
        {59, "bram", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
        {75, "corvin", "yz250f", nullptr, nullptr, nullptr, nullptr},
        {81, "olan", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
        {99, "olan", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    };
    auto same = [](const char *a, const char *b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); };
    for (const row &r : rows) {
        const robot_identity &id = ids[r.number - robot_first_number];
        EXPECT_EQ(atoi(id.number), r.number);
        EXPECT_STREQ(id.personality, r.personality) << r.number;
        EXPECT_STREQ(id.bike, r.bike) << r.number;
        EXPECT_TRUE(same(id.gear_texture, r.gear)) << r.number;
        EXPECT_TRUE(same(id.helmet_texture, r.helmet)) << r.number;
        EXPECT_TRUE(same(id.bike_texture, r.bike_texture)) << r.number;
        EXPECT_TRUE(same(id.wheel_texture, r.wheels)) << r.number;
    }
    EXPECT_STREQ(race_bike_name("kx250f"), "kx250f(2008)");
    EXPECT_STREQ(race_bike_name("yz250f"), "yz250f(2008)");
    EXPECT_STREQ(race_bike_name("kx125"), "kx125");
    EXPECT_STREQ(race_bike_name("yz250f_se(2006)"), "yz250f_se(2006)");

    int a[robot_identity_count], b[robot_identity_count];
    robot_order(1234, a);
    robot_order(1234, b);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
    int seen[robot_identity_count] = {};
    for (int v : a)
        seen[v]++;
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

TEST(grid, ElevenRidersOnEightGates)
{
    int saved_count = the_track.gates.start_gate_count;
    the_track.gates.start_gate_count = 8;
    for (int g = 0; g < 8; g++) {
        the_track.gates.start_gate_pos[g][0] = 100 + 4.0f * g;
        the_track.gates.start_gate_pos[g][2] = 50;
        the_track.gates.start_gate_yaw[g] = 0.5f;
    }
    for (int slot = 0; slot < 11; slot++) {
        float x, z, yaw;
        grid_spot(slot, &x, &z, &yaw);
        int gate = slot % 8;
        float back = slot < 8 ? 0.625f : 10.625f;
        EXPECT_NEAR(x, the_track.gates.start_gate_pos[gate][0] + std::sin(0.5f) * back, 1e-4) << slot;
        EXPECT_NEAR(z, 50 + std::cos(0.5f) * back, 1e-4) << slot;
        EXPECT_EQ(yaw, 0.5f);
    }
    the_track.gates.start_gate_count = saved_count;
}

TEST_F(race_fixture, LineupOfZerosGivesOneRobotAndTargetsFollowTheLaps)
{
    int given[race_slots];
    lineup_of({}, given);
    reset(given, 0, 0, 0, 5, 1);
    ASSERT_STREQ(the_track.track_dir, "pebblepit");
    ASSERT_NE(race_rider(0), nullptr);
    EXPECT_EQ(race.rider_kinds[0], rider_kind_robot);
    for (int slot = 1; slot < race_slots; slot++)
        EXPECT_EQ(race_rider(slot), nullptr);
    EXPECT_EQ(race.finish_laps, 5);
    EXPECT_EQ(race.half_race_laps, 3);
    EXPECT_GE(race.gate_drop_step, 13 * 128);
    EXPECT_LT(race.gate_drop_step, 15 * 128);
    EXPECT_EQ(race.step_counter, 0);
    EXPECT_EQ(race.race_over, 0);
    EXPECT_EQ(race.classification_count, 1);
    EXPECT_EQ(lines_current, 1);

    lineup_of({1, 2, 1, 3}, given);
    reset(given, 0, 0, 60 * 128, 4, 2);
    EXPECT_EQ(race.rider_kinds[0], rider_kind_human);
    EXPECT_EQ(loop.viewed_slot, 0);
    EXPECT_EQ(race_rider(2), nullptr); // one human at most
    EXPECT_EQ(race.rider_kinds[1], rider_kind_robot);
    ASSERT_NE(race_rider(3), nullptr);
    EXPECT_NE(strstr(rider_get_model_name(race_rider(3)), "125"), nullptr);
    EXPECT_EQ(race.finish_laps, race_laps_unset); // a timed race
    EXPECT_EQ(race.half_race_laps, race_laps_unset);
    EXPECT_TRUE(lines_saved("pebblepit", "lines_amateur")); // the first reset's lines, saved for its track

    // The human stands where he was placed: the start point is his frame body's.
    const dReal *p = dBodyGetPosition(rider_get_frame_body(race_rider(0)));
    EXPECT_NEAR(p[0], race.start_point[0], 1e-4);
    EXPECT_NEAR(p[2], race.start_point[2], 1e-4);
}

TEST_F(race_fixture, SameStartingStepSameOrderAndDrop)
{
    int given[race_slots];
    lineup_of({2, 2, 2, 2}, given);
    race.step_counter = 777;
    reset(given, 0, 0, 0, 1, 0);
    int drop = race.gate_drop_step;
    std::string numbers;
    for (int i = 0; i < 4; i++)
        numbers += std::string(rider_get_number(race_rider(i))) + " ";
    race.step_counter = 777;
    reset(given, 0, 0, 0, 1, 0);
    EXPECT_EQ(race.gate_drop_step, drop);
    std::string again;
    for (int i = 0; i < 4; i++)
        again += std::string(rider_get_number(race_rider(i))) + " ";
    EXPECT_EQ(numbers, again);
    lineup_of({1042}, given);
    reset(given, 0, 0, 0, 1, 0);
    EXPECT_STREQ(rider_get_number(race_rider(0)), "42");
    EXPECT_STREQ(rider_get_model_name(race_rider(0)), "crf250(2008)"); // 40-44 ride crf250s
}

TEST_F(race_fixture, FailedTrackLoadLeavesNoLinesFileCurrent)
{
    int given[race_slots];
    lineup_of({1}, given);
    reset(given, 0, 0, 0, 1, 2);
    EXPECT_EQ(lines_current, 2);
    chosen_track = "no_such_track";
    reset(given, 0, 0, 0, 1, 2);
    EXPECT_EQ(lines_current, -1);
    EXPECT_EQ(race_rider(0), nullptr); // no track, no riders
    forget_lines("pebblepit", "lines_expert");
    chosen_track = "pebblepit";
    reset(given, 0, 0, 0, 1, 2);
    // Nothing saved for the track that was not loaded, nor under another track's name.
    EXPECT_FALSE(lines_saved("no_such_track", "lines_expert"));
    EXPECT_FALSE(lines_saved("pebblepit", "lines_expert"));
    ASSERT_NE(race_rider(0), nullptr);
    EXPECT_EQ(lines_current, 2);
}

TEST_F(race_fixture, GateDropsAfterTheDropStepAndTheClockCountsSteps)
{
    int given[race_slots];
    lineup_of({1}, given);
    reset(given, 0, 0, 0, 1, 0);
    ASSERT_GT(the_track.gates.start_gate_count, 1);
    while (race.step_counter <= race.gate_drop_step)
        race_step();
    EXPECT_EQ(the_track.gates.start_gate_angle[the_track.gates.start_gate_count - 1], 1.0f); // still up at the drop
    for (int i = 0; i < 20; i++)
        race_step();
    EXPECT_EQ(the_track.gates.start_gate_angle[the_track.gates.start_gate_count - 1], 0.0f); // down in 1/8 s, nobody on it
    EXPECT_EQ(race.step_counter, race.gate_drop_step + 21);
}

TEST_F(race_fixture, TimeTrialStartsTwoCheckpointsBeforeTheLine)
{
    reset(nullptr, 0, 0, 0, 1, 0);
    EXPECT_EQ(race.time_trial, 1);
    EXPECT_EQ(race.step_counter, 38400);
    ASSERT_NE(race_rider(0), nullptr);
    EXPECT_EQ(race.rider_kinds[0], rider_kind_human);
    ASSERT_GT(the_track.gates.first_lap_length, 1);
    EXPECT_EQ(rider_checkpoints_passed(race_rider(0)), the_track.gates.first_lap_length - 2);
    int entry = the_track.gates.lap_lists[the_track.gates.first_lap_length - 2] % checkpoint_flag;
    const dReal *p = dBodyGetPosition(rider_get_frame_body(race_rider(0)));
    EXPECT_NEAR(p[0], the_track.gates.checkpoints[entry].point[0], 8);
    EXPECT_NEAR(p[2], the_track.gates.checkpoints[entry].point[2], 8);
    demo_record_stop();
}

} // namespace

namespace {

// The time trial's laps, with the line learner standing in for the rider crossing the gates:
// it credits the player's passages on the steps the test asks for.
int credit_until = -1;
int credit_at_step = -1;
void crediting_learner(rider *r)
{
    if (r != race_rider(0))
        return;
    int until;
    if (race.step_counter == credit_at_step)
        until = credit_until;
    else if (race.step_counter == credit_at_step + 1)
        until = the_track.gates.first_lap_length; // the lap restart's own test: still on the line
    else
        return;
    progress_ref p = rider_progress(r);
    while (*p.checkpoints_passed < until) {
        int e = *p.checkpoints_passed;
        progress_record_passage(p, e);
        progress_complete_passage(p, e);
    }
}

std::string home_file(const std::string &name)
{
    char *path = data_write_path(name.c_str());
    std::string text;
    if (FILE *f = path ? fopen(path, "rb") : nullptr) {
        char block[4096];
        for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
            text.append(block, n);
        fclose(f);
    }
    free(path);
    return text;
}

TEST_F(race_fixture, TimeTrialKeepsTheFastLapAsTheGhost)
{
    std::string fast = "@pebblepit/fastlap.kvdemo", last = "@pebblepit/lastlap.kvdemo";
    for (const std::string &name : {fast, last}) {
        char *path = data_write_path(name.c_str());
        remove(path);
        free(path);
    }
    race_rider_observer = crediting_learner;
    reset(nullptr, 0, 1, 0, 1, 0);
    const int start = race.step_counter;
    const int line = the_track.gates.first_lap_length - 1; // the passage that ends the first lap

    // The run-up crosses the line: no lap time; with no fast lap yet the last lap file (here
    // the header the reset wrote) becomes the ghost, and the lap recording starts.
    credit_until = line + 1;
    credit_at_step = start + 50;
    while (race.step_counter <= credit_at_step)
        race_step();
    EXPECT_EQ(race.last_lap_steps, 0);
    EXPECT_EQ(race.best_lap_steps, 0);
    std::string ghost = home_file(fast);
    ASSERT_FALSE(ghost.empty());
    EXPECT_EQ(ghost.rfind("KV05 1 ", 0), 0u);
    ASSERT_NE(race_rider(1), nullptr);
    EXPECT_EQ(race.rider_kinds[1], rider_kind_outside);
    EXPECT_NE(record_stream, nullptr);
    EXPECT_EQ(rider_checkpoints_passed(race_rider(0)), line + 1); // on the line again at once
    EXPECT_EQ(rider_checkpoint_step(race_rider(0), line), credit_at_step + 1);
    EXPECT_EQ(rider_checkpoints_passed(race_rider(1)), line);

    // A whole lap 300 steps later: timed, and the best.
    const int lap_start = rider_checkpoint_step(race_rider(0), line);
    credit_until = line + 1 + the_track.gates.lap_length;
    credit_at_step = race.step_counter + 300;
    while (race.step_counter <= credit_at_step)
        race_step();
    EXPECT_EQ(race.last_lap_steps, credit_at_step - lap_start);
    EXPECT_EQ(race.best_lap_steps, race.last_lap_steps);
    EXPECT_NE(home_file(fast), ghost); // ahead of the ghost: the new lap is the ghost now
    ASSERT_NE(race_rider(1), nullptr);
    demo_play_close();
    demo_record_stop();
    race_rider_observer = nullptr;
}

// The race goes on whatever the dynamics library does: a robot whose bodies stop being finite
// in the middle of a race is put back on his bike in the next race step, and every rider
// rides on.
TEST_F(race_fixture, ARiderGoneWrongIsPutBackAndTheRaceGoesOn)
{
    int lineup[race_slots];
    lineup_of({lineup_robot, lineup_robot, lineup_robot}, lineup);
    reset(lineup, 0, 0, 0, 2, 0);
    ASSERT_TRUE(race_rider(1));
    while (race.step_counter < race.gate_drop_step + 256)
        race_step();
    rider *r = race_rider(1);
    dBodySetPosition(r->bodies[body_rider], NAN, 0, 0);
    dBodySetLinearVel(r->bodies[body_frame], 0, 1e6, 0);
    race_step();
    EXPECT_EQ(r->sane_resets, 1);
    // A force that is not finite, as a driver computing from such a state would leave it for
    // the next world step, never reaches it.
    rider *other = race_rider(2);
    dBodyAddForce(other->bodies[body_swingarm], NAN, 0, 0);
    fvec3 before = contact_body_position(other->bodies[body_frame]);
    EXPECT_EQ(rider_keep_sane(other), rider_forces_dropped);
    EXPECT_EQ(other->sane_resets, 1);
    EXPECT_EQ(contact_body_position(other->bodies[body_frame]).x, before.x) << "he rides on where he is";
    dBodyAddForce(other->bodies[body_swingarm], NAN, 0, 0);
    race_step();
    EXPECT_EQ(other->sane_resets, 2);
    for (int i = 0; i < 256; i++)
        race_step();
    for (int slot = 0; slot < 3; slot++)
        for (dBodyID b : race_rider(slot)->bodies) {
            const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b);
            for (int k = 0; k < 3; k++) {
                ASSERT_TRUE(std::isfinite(p[k])) << "slot " << slot;
                ASSERT_LT(std::fabs(v[k]), 300) << "slot " << slot;
            }
        }
    EXPECT_EQ(r->sane_resets, 1);
    EXPECT_EQ(other->sane_resets, 2);
}

} // namespace
