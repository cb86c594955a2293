// The physics step's pieces: controller formulas as tables, and single steps of bike_step on
// a rider whose state the test sets (no world step), read back from forces and motors.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// One rider in a world that never steps. Whatever bike_step puts on the bodies and joint motors
// therefore stays there to be read, and positions and velocities hold the values a test gave them
// until the code under test changes them.
struct step_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override {
        ASSERT_TRUE(world_create());
        race.step_counter = 0;
        r = rider_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        // Contact joints may still refer to the rider's bodies, so the group is emptied before the
        // rider goes, and the rider goes before its world.
        dJointGroupEmpty(contact_group);
        rider_free(r);
        world_destroy();
    }
    // The library zeroes force and torque accumulators in a world step. None runs here, so without
    // this call the torques of one bike_step would add to those of the next.
    void clear_forces() {
        for (dBodyID b : r->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
    }
    // The steering torque that reached the front wheel, along the steering axis.
    double steering_torque() {
        const bike_info &b = r->info;
        double a[3] = {b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                       b.steering_pos[2] - b.fork_lower_pos[2]};
        double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const dReal *t = dBodyGetTorque(r->bodies[body_front_wheel]);
        // The axis is not of unit length, so the dot product is divided by its length to give the
        // torque's component along it.
        return (t[0] * a[0] + t[1] * a[1] + t[2] * a[2]) / len;
    }
    // Turns the bars by an angle about the steering axis.
    void turn_bars(double angle) {
        const bike_info &b = r->info;
        dMatrix3 m;
        // The library normalises the axis itself. The rotation replaces the body's current one, so
        // the angle counts from the unrotated pose and repeated calls do not add up.
        dRFromAxisAndAngle(m, b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                           b.steering_pos[2] - b.fork_lower_pos[2], angle);
        dBodySetRotation(r->bodies[body_steering], m);
    }
};

TEST_F(step_fixture, steer_control_table) {
    // The expected output is odd in the target and zero up to 1/32. For 0.1 it is 0.5 * (8 *
    // 0.06875 - 1/2400), about 0.2748. The same formula would give about 1.875 for 0.5, but the
    // table expects 2/3 there.
    struct {
        float target, out;
    } const cases[] = {
        {0.5f, 2.0f / 3},          {0.1f, 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {0.01f, 0},                {-0.1f, -0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {-0.5f, -2.0f / 3},        {1.0f / 32, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_NEAR(steer_control(r, c.target), c.out, 1e-5);
    }
}

TEST_F(step_fixture, lean_allowance_table) {
    // Zero and negative speeds allow no lean. At 15 the exponent matters: 4 gives pi/4 * (1 -
    // 0.3164), about 0.537, while 32 comes close to pi/4. Between 15 and 30 the allowance is
    // linear in the squared speed: 20 gives pi/4 + 175/675 * 7pi/4, about 2.211. From 30 on it
    // stays at 2 pi.
    struct {
        float speed;
        int exponent;
        double allowance;
    } const cases[] = {
        {0, 4, 0},
        {-3, 4, 0},
        {15, 4, M_PI / 4 * (1 - std::pow(0.75, 4))},
        {15, 32, M_PI / 4 * (1 - std::pow(0.75, 32))},
        {20, 4, M_PI / 4 + (400.0 - 225) / (900 - 225) * (2 * M_PI - M_PI / 4)},
        {30, 4, 2 * M_PI},
        {80, 4, 2 * M_PI},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_NEAR(lean_allowance(r, c.speed, c.exponent), c.allowance, 1e-4);
    }
}

TEST_F(step_fixture, self_steer_points_the_wheel_along_its_motion) {
    struct {
        float vx, vz, angle;
    } const cases[] = {
        {0, 0, 0}, {0.5f, -0.5f, 0}, {0, -10, 0}, {1, -10, 0}, {-1, -10, 0},
    };
    const bike_info &b = r->info;
    float ay = b.steering_pos[1] - b.fork_lower_pos[1], az = b.steering_pos[2] - b.fork_lower_pos[2];
    float len = std::sqrt(ay * ay + az * az);
    for (const auto &c : cases) {
        dBodySetLinearVel(r->bodies[body_front_wheel], c.vx, 0, c.vz);
        // Only the part of the z velocity perpendicular to the tilted steering axis counts, hence
        // the factor ay / len.
        float longitudinal = c.vz * ay / len;
        // A squared speed of 1 or less gives no angle: (0.5, -0.5) reaches at most 0.5. Forwards
        // is -z, so the sign is turned to make straight running angle 0; (1, -10) gives a small
        // negative angle.
        float expected = c.vx * c.vx + longitudinal * longitudinal <= 1 ? 0 : -std::atan2(c.vx, -longitudinal);
        EXPECT_NEAR(self_steer_angle(r), expected, 1e-5);
        // Sliding to the right (+x) turns the wheel to the right (a negative angle).
        if (c.vx > 0 && expected != 0) {
            EXPECT_LT(self_steer_angle(r), 0);
        }
    }
}

TEST_F(step_fixture, remote_rider_gets_no_forces_and_no_other_change) {
    // Each body starts with a force, so the zeros below show that the step cleared it and not
    // merely that it added none.
    for (dBodyID b : r->bodies)
        dBodyAddForce(b, 5, 5, 5);
    r->bump_timer = 50;
    r->crash_countdown = 200;
    bike_step(r, 0);
    for (dBodyID b : r->bodies)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(dBodyGetForce(b)[k], 0);
            EXPECT_EQ(dBodyGetTorque(b)[k], 0);
        }
    EXPECT_EQ(r->bump_timer, 50);
    EXPECT_EQ(r->crash_countdown, 200);
}

TEST_F(step_fixture, bump_timer_reverses_or_limits_the_stabilising_term) {
    // Front wheel in the air: the stabilising term is -50 x the bar angle, the command 0.
    turn_bars(0.7);
    // The expected torques use the angle the joint reports, because its sign depends on the
    // joint's axis; only its size is checked against 0.7.
    double angle = dJointGetHingeAngle(r->joints[joint_steering]);
    ASSERT_NEAR(std::fabs(angle), 0.7, 1e-4);
    // With an angle of +0.7 the plain term gives 1.5 * -35 = -52.5. A timer of 200 becomes 199,
    // which reverses the term and scales it by 7/64, about 5.74. A timer of 180 becomes 179, which
    // limits the 35 to 200 * 13/192, about 13.54, so the torque is about -20.3.
    struct {
        float bump;
        double torque;
    } const cases[] = {
        {0, 1.5 * -50 * angle},
        {200, 1.5 * 50 * angle * (200 - 193.0) / 64}, // the step takes one off first
        {180, 1.5 * std::copysign(200 * (192 - 179.0) / 192, -angle)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bump);
        clear_forces();
        r->bump_timer = c.bump;
        bike_step(r, 1);
        dJointGroupEmpty(contact_group);
        EXPECT_NEAR(steering_torque(), c.torque, 1e-3);
    }
}

TEST_F(step_fixture, crashed_rider_counts_down_only_when_slow_and_comes_back) {
    // Attaching the joint to no body at all takes the rider off the bike, which is the state in
    // which the countdown runs.
    dJointAttach(r->joints[joint_rider], nullptr, nullptr);
    r->crash_countdown = 300;
    // At speed 3 the countdown holds at 300, and at speed 1 it drops to 299, so the limit lies
    // between the two.
    dBodySetLinearVel(r->bodies[body_rider], 3, 0, 0);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->crash_countdown, 300);
    dBodySetLinearVel(r->bodies[body_rider], 1, 0, 0);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->crash_countdown, 299);
    dBodySetPosition(r->bodies[body_rider], 30, 2, 9);
    dBodySetLinearVel(r->bodies[body_rider], 0, 0, 0);
    // The step that takes the countdown from 1 to 0 must also reattach the joint and put the rider
    // body back at the y and z of rider_pos. The x set to 30 above is not compared.
    r->crash_countdown = 1;
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_rider]);
    EXPECT_NEAR(dBodyGetPosition(r->bodies[body_rider])[1], r->info.rider_pos[1], 1e-5);
    EXPECT_NEAR(dBodyGetPosition(r->bodies[body_rider])[2], r->info.rider_pos[2], 1e-5);
}

TEST_F(step_fixture, dab_when_stopped_holds_the_brakes_inside_the_step_only) {
    rider_set_dab_when_stopped(r, 1);
    // A positive contact depth puts both wheels on the ground, and the frame moves at a speed of
    // only 1.
    r->front_contact.depth = r->rear_contact.depth = 0.05f;
    dBodySetLinearVel(r->bodies[body_frame], 0, 0, -1);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(r->joints[joint_front_axle], dParamFMax), 250);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(r->joints[joint_rear_axle], dParamFMax), 250);
    // The brake and sit fields read 0 although both axle motors got 250, so the held brakes never
    // show in the rider's own controls after the step.
    EXPECT_EQ(r->front_brake, 0);
    EXPECT_EQ(r->rear_brake, 0);
    EXPECT_EQ(r->sit, 0);
    // Without the option the brakes stay as the rider set them.
    rider_set_dab_when_stopped(r, 0);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    // Motor parameters stay on a joint until they are written again, so a 0 here means the second
    // step replaced the 250.
    EXPECT_FLOAT_EQ(dJointGetHingeParam(r->joints[joint_front_axle], dParamFMax), 0);
}

TEST_F(step_fixture, fork_pushes_nothing_at_full_extension_and_fully_after_a_32nd) {
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(r->joints[joint_fork], dParamFMax), 0);
    // Compress by 1/32 of the travel: push the fork lower up along the fork.
    const bike_info &b = r->info;
    double a[3] = {b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                   b.steering_pos[2] - b.fork_lower_pos[2]};
    double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double d = b.fork_travel / 32;
    const dReal *p = dBodyGetPosition(r->bodies[body_fork_lower]);
    dBodySetPosition(r->bodies[body_fork_lower], p[0] + a[0] / len * d, p[1] + a[1] / len * d, p[2] + a[2] / len * d);
    double x = dJointGetSliderPosition(r->joints[joint_fork]);
    // Compression makes the slider position negative, with 0 at full extension.
    ASSERT_NEAR(x, -d, 1e-6);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    double volume = b.fork_travel + r->fork_oil_level;
    // As x is -d, the spring part is (preload + d) * spring rate. The second part acts like an
    // enclosed gas: it is 0 at d = 0 and grows steeply as d nears the volume, which a higher oil
    // level enlarges.
    double f = (r->fork_preload - x) * r->fork_spring + 82.46169 * (volume / (volume - d) - 1);
    EXPECT_NEAR(dJointGetSliderParam(r->joints[joint_fork], dParamFMax), f, 1e-2);
    // A positive motor speed raises the slider position towards 0, so the fork extends.
    EXPECT_GT(dJointGetSliderParam(r->joints[joint_fork], dParamVel), 0);
}

TEST_F(step_fixture, landing_damping_without_falloff_drops_at_once) {
    r->front_contact.depth = 0.05f;
    dBodySetAngularVel(r->bodies[body_front_wheel], -5, 0, 0); // rolling forwards
    // Starts away from 1, so that the drop within a single step can be seen.
    r->landing_damping = 2;
    rider_set_landing_damping_falloff(r, 0);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->landing_damping, 1);
    // In the air it is armed again.
    r->front_contact.depth = 0;
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_EQ(r->landing_damping, r->land_damping_factor);
}

TEST_F(step_fixture, joint_feedback_correction_cancels_the_joint_forces_on_the_frame) {
    // One force goes in each half of the feedback, on different axes, so the frame's -1 in x and
    // -2 in y show that both halves are summed and negated.
    r->joint_feedback[joint_front_axle].f1[0] = 1;
    r->joint_feedback[joint_front_axle].f2[1] = 2;
    race.step_counter = 1; // the first two steps of a race are left alone
    joint_feedback_correction(r);
    // Nothing was added at step 1, so the values read after the second call come from that call
    // alone.
    EXPECT_EQ(dBodyGetForce(r->bodies[body_frame])[0], 0);
    race.step_counter = 5;
    joint_feedback_correction(r);
    EXPECT_NEAR(dBodyGetForce(r->bodies[body_frame])[0], -1, 1e-9);
    EXPECT_NEAR(dBodyGetForce(r->bodies[body_frame])[1], -2, 1e-9);
    // Torque about the frame: the front wheel's force acts ahead of the frame.
    EXPECT_NE(dBodyGetTorque(r->bodies[body_frame])[2], 0);
}

TEST_F(step_fixture, velocity_ring_records_the_rider_body) {
    race.step_counter = 6;
    // The three components differ, so the 2 found in entry 2 for step 6 can only be the y
    // velocity.
    dBodySetLinearVel(r->bodies[body_rider], 1, 2, 3);
    bike_step(r, 1);
    dJointGroupEmpty(contact_group);
    EXPECT_FLOAT_EQ(r->velocity_ring[2][1], 2);
}

} // namespace
