// The stability preset and the bike setup pushed into a rider.
#include <gtest/gtest.h>

#include <cmath>

#include "media/widget.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"

namespace {

// Stability outside 0 to 100 is clamped: the rows for 150 and -20 equal those for 100 and 0. The
// curve between is not one straight line. Roll damping rises from 40 to 45 over the first 10
// points, but only from 77.5 to 80 over the last 10.
TEST(stability_preset, knots_and_interpolation) {
    struct {
        int stability;
        double roll_damping, roll_limit_angle, roll_limit_factor, slow_damping_factor, direct_steering,
            land_damping_falloff;
    } const cases[] = {
        {100, 80, 35, 32, 2, 0, 0.25},  {0, 40, 90, 0, 1, 1, 0},       {50, 65, 42.5, 21, 1.75, 1, 0.25},
        {150, 80, 35, 32, 2, 0, 0.25},  {-20, 40, 90, 0, 1, 1, 0},     {90, 77.5, 35, 32, 2, 0.5, 0.25},
        {10, 45, 67.5, 2.5, 1, 1, 0.0625},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stability);
        // The reset keeps one case's values from passing for the next one's.
        settings_reset();
        stability_preset_apply(c.stability);
        EXPECT_NEAR(settings.roll_damping.value, c.roll_damping, 1e-9);
        EXPECT_NEAR(settings.roll_limit_angle.value, c.roll_limit_angle, 1e-9);
        EXPECT_NEAR(settings.roll_limit_factor.value, c.roll_limit_factor, 1e-9);
        EXPECT_NEAR(settings.slow_damping_factor.value, c.slow_damping_factor, 1e-9);
        EXPECT_NEAR(settings.direct_steering.value, c.direct_steering, 1e-9);
        EXPECT_NEAR(settings.land_damping_falloff.value, c.land_damping_falloff, 1e-9);
        // These two come out the same for each stability in the table.
        EXPECT_NEAR(settings.leveling.value, 20, 1e-9);
        EXPECT_NEAR(settings.max_steering_force.value, 400, 1e-9);
    }
}

// Settings and no_arcade are globals that outlive a test, so they are reset before the rider is
// made, and no_arcade is cleared again afterwards.
struct setup_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override {
        settings_reset();
        no_arcade = 0;
        ASSERT_TRUE(world_create());
        r = rider_create("kx125", 0, "5", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        rider_free(r);
        world_destroy();
        no_arcade = 0;
    }
};

TEST_F(setup_fixture, display_units_are_converted) {
    // Entered in miles per hour, stored in feet per second: 20 * 22 / 15 = 29.333.
    settings.max_dab_speed.value = 20;
    settings.roll_limit_angle.value = 45;
    settings.fork_compression_adjustment.value = 100; // x 0.01 + 0.5: 1.5 of the base
    // A full 100 lands exactly on the bike's own maximum spring rate, and the preload of 0 below
    // gives 0.
    settings.fork_spring_rate_adjustment.value = 100;
    settings.shock_preload_adjustment.value = 0;
    // Spring and damping are percentages: 25 is stored as 0.25 and 75 as 0.75.
    settings.rider_yspring.value = 25;
    settings.rider_zdamping.value = 75;
    // The adjustments are in teeth. The expected ratio of 48 / 14 means 51 - 3 at the rear over 13
    // + 1 at the front.
    settings.front_sprocket_adjustment.value = 1;
    settings.rear_sprocket_adjustment.value = -3;
    settings.rider_mass_distribution.value = 0.4;
    bike_apply_setup(r);
    EXPECT_NEAR(r->max_dab_speed, 29.3333, 1e-3);
    EXPECT_NEAR(r->roll_limit_angle, M_PI / 4, 1e-6);
    EXPECT_FLOAT_EQ(r->fork_compression, 90);
    EXPECT_FLOAT_EQ(r->fork_spring, r->info.fork_spring_max);
    EXPECT_FLOAT_EQ(r->shock_preload, 0);
    EXPECT_FLOAT_EQ(r->rider_yspring, 0.25f);
    EXPECT_FLOAT_EQ(r->rider_zdamping, 0.75f);
    EXPECT_NEAR(r->final_ratio, 48.0 / 14, 1e-5);
    dMass body;
    // Read back from the physics body, to show that the setting reaches the simulation: 0.4 *
    // 4.6875 = 1.875.
    dBodyGetMass(r->bodies[body_rider], &body);
    EXPECT_NEAR(body.mass, 0.4 * 4.6875, 1e-5);

    settings.max_dab_speed.value = 10; // 14.667 ft/s, raised to 16 by the setter
    bike_apply_setup(r);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 16);
}

TEST_F(setup_fixture, option_choices_map_onto_flag_bits) {
    settings.stop_wheelies.index = 2; // Front Only
    settings.front_brake.index = 0;
    settings.rear_brake.index = 1;
    settings.auto_shift.index = 1;
    settings.auto_dab.index = 1;
    settings.arcade.index = 1;
    bike_apply_setup(r);
    // The choice index is not the stored value. Index 2 leaves only bit 0x04 of the two, while
    // index 1 further down reads back as 3.
    EXPECT_EQ(r->flags & 0x06, 0x04);
    EXPECT_FALSE(rider_get_front_antilock(r));
    EXPECT_TRUE(rider_get_rear_antilock(r));
    EXPECT_TRUE(rider_get_auto_shift(r));
    EXPECT_TRUE(rider_get_dab_when_stopped(r));
    EXPECT_TRUE(rider_get_arcade(r));
    settings.stop_wheelies.index = 1;
    // The arcade choice stays at 1, so only no_arcade can turn the flag off, and it takes effect
    // when the setup is applied again.
    no_arcade = 1; // the server forbids arcade physics
    bike_apply_setup(r);
    EXPECT_EQ(rider_get_stop_wheelies(r), 3);
    EXPECT_FALSE(rider_get_arcade(r));
}

} // namespace
