// The engine: torque-curve lookup, clutch and driveline, automatic shifting, brakes.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

constexpr float rpm_to_rad = static_cast<float>(M_PI / 30);

struct engine_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override {
        ASSERT_TRUE(world_create());
        r = rider_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race.step_counter = 0;
    }
    void TearDown() override {
        rider_free(r);
        world_destroy();
    }
    float rear_wheel_torque_x() { return static_cast<float>(dBodyGetTorque(r->bodies[body_rear_wheel])[0]); }
    // Spins the rear wheel forwards: the axle hinge's rate is then w.
    void spin_rear(float w) { dBodySetAngularVel(r->bodies[body_rear_wheel], -w, 0, 0); }
    // Loads the rear suspension so that automatic shifting may act.
    void compress_swingarm() {
        dMatrix3 m;
        dRFromAxisAndAngle(m, 1, 0, 0, -0.1);
        dBodySetRotation(r->bodies[body_swingarm], m);
        ASSERT_LT(dJointGetHingeAngle(r->joints[joint_swingarm]), -0.01);
    }
};

TEST(engine_curve, index_is_clamped_before_conversion) {
    struct {
        float rpm;
        int index;
    } const cases[] = {
        {0, 0},          {249, 0},      {250, 1},    {12749, 25},   {12750, 26},  {24499, 49},
        {24500, 49},     {1e6f, 49},    {1e30f, 49}, {INFINITY, 49}, {-1, 0},     {-1e30f, 0},
        {-INFINITY, 0},  {NAN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rpm);
        EXPECT_EQ(engine_curve_index(c.rpm), c.index);
    }
}

TEST_F(engine_fixture, torque_blends_the_curves_and_the_wheelie_cut) {
    r->engine_speed = 12749 * rpm_to_rad;
    r->throttle = 0.5f;
    float expected = r->info.torque_closed[25] + 0.5f * (r->info.torque_open[25] - r->info.torque_closed[25]);
    EXPECT_NEAR(engine_torque(r), expected, 1e-4);
    EXPECT_NEAR(engine_rpm(r), 12749, 0.1);
    // Only the rear tire down and not pitching forward: no positive drive with bit 1.
    rider_set_stop_wheelies(r, 3);
    r->rear_contact.depth = 0.1f;
    r->front_contact.depth = 0;
    EXPECT_FLOAT_EQ(engine_torque(r), 0);
    r->front_contact.depth = 0.1f;
    EXPECT_NEAR(engine_torque(r), expected, 1e-4);
}

TEST_F(engine_fixture, automatic_clutch_holds_back_drive_but_not_engine_braking) {
    r->auto_clutch_rpms = 5000;
    r->clutch = 1;
    r->engine_speed = 6000 * rpm_to_rad;
    engine_step(r);
    // Slip clamped to 500, clutch value 0.5, torque factor 0.25.
    EXPECT_NEAR(rear_wheel_torque_x(), -125, 1e-3);
    dBodySetTorque(r->bodies[body_rear_wheel], 0, 0, 0);
    r->engine_speed = 6000 * rpm_to_rad;
    r->drive_angle = 0;
    spin_rear(60); // the wheel drives the engine: J < 0
    engine_step(r);
    EXPECT_NEAR(rear_wheel_torque_x(), 500, 1e-3);
}

TEST_F(engine_fixture, clutch_out_transmits_nothing) {
    r->clutch = 0;
    r->engine_speed = 9000 * rpm_to_rad;
    r->drive_angle = 1;
    float before = r->engine_speed;
    r->throttle = 1;
    engine_step(r);
    EXPECT_FLOAT_EQ(rear_wheel_torque_x(), 0);
    // The wind-up limit is 0: the driveline follows the rear hinge (plus this step's turn).
    float g = engine_gear_ratio(r);
    EXPECT_NEAR(r->drive_angle, sim_step_f * r->engine_speed / g, 1e-5);
    EXPECT_GT(r->engine_speed, before); // free-revving under throttle
}

TEST_F(engine_fixture, automatic_shifting) {
    rider_set_auto_shift(r, 1);
    compress_swingarm();
    r->gear = 4; // fifth, the highest this bike has
    spin_rear(200);
    engine_step(r);
    EXPECT_EQ(r->gear, 4);
    r->gear = 0;
    spin_rear(0);
    engine_step(r);
    EXPECT_EQ(r->gear, 0);
    spin_rear(200);
    race.step_counter = 31; // shifts only every 32 steps
    engine_step(r);
    EXPECT_EQ(r->gear, 0);
    race.step_counter = 32;
    engine_step(r);
    EXPECT_EQ(r->gear, 1);
    // In the air (swingarm fully out) no shift happens.
    dBodySetRotation(r->bodies[body_swingarm], dBodyGetRotation(r->bodies[body_frame]));
    race.step_counter = 64;
    engine_step(r);
    EXPECT_EQ(r->gear, 1);
}

TEST_F(engine_fixture, brakes_with_antilock_and_stop_wheelie) {
    auto fmax = [&](int joint) { return dJointGetHingeParam(r->joints[joint], dParamFMax); };
    r->front_brake = 1;
    r->rear_brake = 0.5f;
    engine_step(r);
    EXPECT_FLOAT_EQ(fmax(joint_front_axle), 250);
    EXPECT_FLOAT_EQ(fmax(joint_rear_axle), 125);
    // A sliding front tire with front antilock (on by default) releases the front brake.
    r->front_contact.depth = 0.05f;
    r->rear_contact.depth = 0.05f;
    r->front_contact.point_velocity[0] = 3;
    engine_step(r);
    EXPECT_FLOAT_EQ(fmax(joint_front_axle), 0);
    r->front_contact.point_velocity[0] = 0;
    r->rear_contact.point_velocity[2] = 3;
    engine_step(r);
    EXPECT_FLOAT_EQ(fmax(joint_front_axle), 250);
    EXPECT_FLOAT_EQ(fmax(joint_rear_axle), 125); // rear antilock is off by default
    rider_set_rear_antilock(r, 1);
    engine_step(r);
    EXPECT_FLOAT_EQ(fmax(joint_rear_axle), 0);
    // Front stop-wheelie: front tire alone on the ground.
    r->rear_contact.depth = 0;
    engine_step(r);
    EXPECT_FLOAT_EQ(fmax(joint_front_axle), 0);
}

} // namespace
