// The race's physics, bit for bit: forty robots race on Copper Hollow for 4,000 steps, set up
// as the game sets up a race, and a digest of every body's position and rotation after the
// last step must equal the one recorded here. A change that moves any body by one bit changes
// it; a change that means to (a physics correction) records the new digest with its reason.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cstdio>
#include <cstring>

#include "data/ripemd160.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "game/lists.h"
#include "game/options.h"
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
// The sanitizers change the code the compiler makes (and with it the last bits of some
// sums), so each build has its own digest; both hold from one change to the next.
#ifdef KV_SANITIZE
constexpr const char *expected_digest = "64af023a24c47b107387340a99564b366e32b0b2";
#else
constexpr const char *expected_digest = "45ba0b5b4923e3935cf386d17827122393791c4b";
#endif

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
    options = game_options{};
    options.learn_lines = 0; // never rewrite the lines files from a test
    race.step_counter = 0;
    int lineup[race_slots];
    for (int &v : lineup)
        v = lineup_robot;
    race_setup setup;
    setup.lineup = lineup;
    setup.skill = 2;
    setup.track = "copperhollow";
    race_reset(setup);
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
}

} // namespace
