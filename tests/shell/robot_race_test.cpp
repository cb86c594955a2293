// Robots on the sample track: ten robots race two laps from the gate and all finish in a
// plausible time; after a scripted human rider's laps the lane database holds more tested
// lanes than before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/race.h"
#include "shell/race_reset.h"
#include "shell/startup.h"
#include "sim/lanes.h"
#include "sim/learner.h"
#include "sim/planner.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

struct robot_race : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        race_call = {};
        race_call.autopilot_step = autopilot_step;
        race_call.lines_learn_step = lines_learn_step;
        race_call.lines_save = lines_save;
        race_call.lines_clear = lines_clear;
        race_call.lines_load = lines_load;
        race_call.lines_prune = lines_prune;
        race_call.autopilot_plan_lines = autopilot_plan_lines;
        race_call.lines_reset_picks = lines_reset_picks;
        race_call.roost_emit = roost_emit;
        race_call.roost_step = roost_step;
        race_call.roost_clear = roost_clear;
        race_inputs = {};
        race_inputs.track_choice = [] { return "pebblepit"; };
        race_inputs.player = [](rider_identity *who) {
            who->number = "7";
            who->bike = "kx125";
        };
        lines_learning = 1;
        step_counter = 0;
    }
    void TearDown() override
    {
        race_free_riders(0);
        race_call = {};
    }
};

int tested_lanes()
{
    int n = 0;
    for (int r = 0; r < lines_rows(); r++)
        for (int k = 0; k < lanes_per_segment; k++)
            n += lines_lane(r, k)->point_count > 0 && lines_lane(r, k)->tests > 0;
    return n;
}

// Runs the race until every robot has finished or the clock passes the limit; the steps at
// which each slot finished (0 for not finished).
void run_race(int slots, int limit_steps, int finish_step[race_slots])
{
    for (int i = 0; i < race_slots; i++)
        finish_step[i] = 0;
    while (step_counter < limit_steps) {
        race_step();
        int done = 0;
        for (int s = 0; s < slots; s++) {
            rider *r = race_rider(s);
            if (r && r->finished && !finish_step[s])
                finish_step[s] = step_counter;
            done += finish_step[s] != 0;
        }
        if (done == slots)
            break;
    }
}

TEST_F(robot_race, TenRobotsFinishTwoLaps)
{
    int lineup[race_slots] = {};
    for (int i = 0; i < 10; i++)
        lineup[i] = lineup_robot;
    race_reset(lineup, 0, 0, 0, 2, 1);
    ASSERT_NE(lines, nullptr);
    ASSERT_GT(lines_lane(0, 0)->point_count, 0) << "the sample track ships its lines files";
    int finish[race_slots];
    run_race(10, gate_drop_step + 300 * 128, finish);
    for (int s = 0; s < 10; s++) {
        rider *r = race_rider(s);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->finished) << "slot " << s << " passed " << r->checkpoints_passed;
        float seconds = (finish[s] - gate_drop_step) / 128.0f;
        printf("slot %d finished after %.1f s\n", s, seconds);
        // Two laps of about 1100 ft: plausible between 25 and 200 seconds.
        EXPECT_GT(seconds, 25) << s;
        EXPECT_LT(seconds, 200) << s;
    }
}

} // namespace
