// The race's physics, bit for bit: forty robots race on Copper Hollow for 4,000 steps, set up
// as the game sets up a race, and a digest of every body's position and rotation after the
// last step must equal the one recorded here. A change that moves any body by one bit changes
// it; a change that means to (a physics correction) records the new digest with its reason.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cstdio>
#include <cstring>

#include "data/ripemd160.h"
#include "shell/race.h"
#include "shell/race_reset.h"
#include "shell/startup.h"
#include "sim/lanes.h"
#include "sim/learner.h"
#include "sim/physics.h"
#include "sim/planner.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

constexpr int digest_steps = 4000;
constexpr const char *expected_digest = "97ea8af24e44bbfd34104b9c390c0ce8ea8c50d1";

void digest_bodies(ripemd160_context *context)
{
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r)
            continue;
        for (dBodyID b : r->bodies) {
            const dReal *p = dBodyGetPosition(b);
            const dReal *q = dBodyGetQuaternion(b);
            ripemd160_update(context, p, 3 * sizeof(dReal));
            ripemd160_update(context, q, 4 * sizeof(dReal));
        }
    }
}

TEST(race_digest, forty_robots_on_copper_hollow_move_as_recorded)
{
    ASSERT_TRUE(world_create());
    track_dirs = {"copperhollow", "pebblepit"};
    race_call = {};
    race_call.bike_step = bike_step;
    race_call.world_step = world_step;
    race_call.autopilot_step = autopilot_step;
    race_call.lines_learn_step = lines_learn_step;
    race_call.lines_clear = lines_clear;
    race_call.lines_load = lines_load;
    race_call.lines_prune = lines_prune;
    race_call.autopilot_plan_lines = autopilot_plan_lines;
    race_call.lines_reset_picks = lines_reset_picks;
    race_call.roost_emit = [](rider *r, int simulated) {
        roost_density = 250;
        roost_erode = 0;
        roost_emit(r, simulated);
    };
    race_call.roost_step = [] {
        roost_erode = 0;
        roost_step();
    };
    race_call.roost_clear = roost_clear;
    race_inputs = {};
    race_inputs.track_choice = [] { return "copperhollow"; };
    lines_learning = 0;
    step_counter = 0;
    int lineup[race_slots];
    for (int &v : lineup)
        v = lineup_robot;
    race_reset(lineup, 0, 0, 0, 1000, 2);
    ASSERT_NE(race_rider(39), nullptr);
    for (int i = 0; i < digest_steps; i++)
        race_step();

    ripemd160_context context;
    ripemd160_init(&context);
    digest_bodies(&context);
    ripemd160_final(&context);
    char hex[41];
    digest_to_hex(context.digest, hex);
    printf("race digest after %d steps: %s\n", digest_steps, hex);
    EXPECT_STREQ(hex, expected_digest);

    race_free_riders(0);
    race_call = {};
}

} // namespace
