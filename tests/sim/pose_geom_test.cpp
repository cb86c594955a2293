// Lean angle, horizontal pulls, feet on the pegs, put down while dabbing, and flying after a crash.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

constexpr double pi = M_PI;

struct world_fixture : ::testing::Test {
    dBodyID body = nullptr;
    void SetUp() override {
        ASSERT_TRUE(world_create());
        body = dBodyCreate(ode_world);
    }
    void TearDown() override {
        dBodyDestroy(body);
        world_destroy();
    }
    // Yaw about y, then pitch about the body's x, then roll about the body's z.
    void orient(double yaw, double pitch, double roll) {
        dMatrix3 y, p, r, yp, all;
        dRFromAxisAndAngle(y, 0, 1, 0, yaw);
        dRFromAxisAndAngle(p, 1, 0, 0, pitch);
        dRFromAxisAndAngle(r, 0, 0, 1, roll);
        dMultiply0_333(yp, y, p);
        dMultiply0_333(all, yp, r);
        dBodySetRotation(body, all);
    }
};

TEST_F(world_fixture, lean_angle_in_every_orientation) {
    struct {
        double yaw, pitch, roll, lean;
    } const cases[] = {
        {0, 0, 0, 0},
        {0, 0, -pi / 6, -pi / 6},       // rolled 30 degrees to the right
        {0, 0, pi / 4, pi / 4},
        {pi / 2, 0, -pi / 6, -pi / 6},  // heading does not matter
        {2.5, 0.3, 0.4, 0.4},           // nor a pitch
        {0, pi / 2, 0, 0},              // nose straight up
        {0, -pi / 2, 0, 0},             // nose straight down
        {1.0, pi / 2, 0.5, 0},          // straight up and rolled: the body's up is horizontal
        {0, pi, 0, -pi / 2 * 0},        // upside down, facing backwards: upright as seen from its side
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        orient(c.yaw, c.pitch, c.roll);
        float lean = body_lean_angle(body);
        EXPECT_TRUE(std::isfinite(lean));
        EXPECT_NEAR(lean, c.lean, 1e-4);
    }
}

TEST_F(world_fixture, pull_toward_a_velocity) {
    const float zero[3] = {0, 0, 0};
    dBodySetLinearVel(body, 0.2, 0, 0);
    body_pull_toward(body, 1000, zero);
    EXPECT_EQ(dBodyGetForce(body)[0], 0);
    dBodySetLinearVel(body, 1.5, 0, 0);
    body_pull_toward(body, 1000, zero);
    EXPECT_NEAR(dBodyGetForce(body)[0], -1000, 1e-3);
    dBodySetForce(body, 0, 0, 0);
    // A vertical error counts in the size but gets no force.
    dBodySetLinearVel(body, 0, 3, 0);
    body_pull_toward(body, 1000, zero);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(dBodyGetForce(body)[k], 0);
    const float target[3] = {0, 0, -10};
    dBodySetLinearVel(body, 0, 0, -9);
    body_pull_toward(body, 1000, target);
    EXPECT_NEAR(dBodyGetForce(body)[2], -600, 1e-2); // k = (1 - 0.25) x 0.8
}

struct feet_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override {
        ASSERT_TRUE(world_create());
        r = rider_create("cr125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        rider_free(r);
        world_destroy();
    }
    void world_point(int body, const float p[3], float out[3]) {
        dVector3 v;
        dBodyGetRelPointPos(r->bodies[body], p[0], p[1], p[2], v);
        for (int k = 0; k < 3; k++)
            out[k] = static_cast<float>(v[k]);
    }
};

TEST_F(feet_fixture, on_the_pegs_without_dab) {
    float l[3], rr[3], wl = -1, wr = -1;
    rider_feet_positions(r, l, &wl, rr, &wr);
    float pl[3], pr[3];
    world_point(body_frame, r->info.pegs[0], pl);
    world_point(body_frame, r->info.pegs[1], pr);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(l[k], pl[k]);
        EXPECT_FLOAT_EQ(rr[k], pr[k]);
    }
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(wr, 0);
    rider_feet_positions(r, l, nullptr, rr, nullptr); // weights are optional
}

TEST_F(feet_fixture, dabbing_at_a_standstill) {
    r->dab_blend = 0.5f;
    float l[3], rr[3], wl, wr;
    rider_feet_positions(r, l, &wl, rr, &wr);
    EXPECT_FLOAT_EQ(wl, 0.5f);
    EXPECT_FLOAT_EQ(wr, 0.5f);
    float hl[3], hr[3], pl[3];
    world_point(body_rider, r->info.hips[0], hl);
    world_point(body_rider, r->info.hips[1], hr);
    world_point(body_frame, r->info.pegs[0], pl);
    // Half the hip span outward from each hip, half way from the peg to the ground.
    float target_lx = hl[0] - 0.5f * (hr[0] - hl[0]);
    EXPECT_NEAR(l[0], pl[0] + 0.5f * (target_lx - pl[0]), 1e-5);
    EXPECT_NEAR(l[1], pl[1] + 0.5f * (0.125f - pl[1]), 1e-5);
    // Leaning right by more than 0.1 rad: only the right foot goes down.
    dMatrix3 roll;
    dRFromAxisAndAngle(roll, 0, 0, 1, -0.2);
    for (dBodyID b : r->bodies)
        dBodySetRotation(b, roll);
    rider_feet_positions(r, l, &wl, rr, &wr);
    EXPECT_EQ(wl, 0);
    EXPECT_GT(wr, 0);
}

TEST_F(feet_fixture, crashed_feet_fall_stop_above_ground_and_stay_near_the_hips) {
    r->crash_countdown = 300;
    for (int side = 0; side < 2; side++) {
        r->crash_feet[side][0][0] = side ? 1.0f : -1.0f;
        r->crash_feet[side][0][1] = 3.0f;
        r->crash_feet[side][0][2] = 4.0f;
        r->crash_feet[side][1][0] = side ? 30.0f : -30.0f; // kicked sideways hard
    }
    float length = r->info.thigh + r->info.shin;
    for (int i = 0; i < 400; i++) {
        rider_feet_step(r);
        for (int side = 0; side < 2; side++) {
            float hip[3];
            world_point(body_rider, r->info.hips[side], hip);
            const float *p = r->crash_feet[side][0];
            float d = std::sqrt((p[0] - hip[0]) * (p[0] - hip[0]) + (p[1] - hip[1]) * (p[1] - hip[1]) +
                                (p[2] - hip[2]) * (p[2] - hip[2]));
            // The plane limit runs after the distance limit and may add a hair within the step.
            ASSERT_LE(d, length + 0.01f);
            ASSERT_GE(p[1], 0.25f - 1e-5f);
        }
    }
    float l[3], rr[3], wl, wr;
    rider_feet_positions(r, l, &wl, rr, &wr);
    EXPECT_EQ(wl, 1);
    EXPECT_EQ(wr, 1);
    EXPECT_EQ(r->dab_blend, 0);
}

} // namespace
