// The short race soak: forty robots race a minute on each sample track, watched at every step.
// No body may stop being finite or move faster than any bike can, no rider may be torn beyond
// his ropes from his bike, and the sanity reset must never have been needed. (The long soak,
// twenty minutes and several line-ups, is the program bench/race_soak.)
#include <gtest/gtest.h>

#include "game/race_soak.h"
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
