// Pose frames: the byte layout, the state byte, blending, the history lookup, and packing
// and applying a live rider.
#include "sim/pose_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/pose_geom.h"
#include "sim/world.h"

namespace {

constexpr float pi = 3.14159265358979f;
const pose_scale scale = {1000, -10, 0.5f, 1};

pose_values sample_values()
{
    pose_values v;
    v.frame_pos[0] = 500;       // half the square
    v.frame_pos[1] = -10 + 250; // a quarter above the lowest point
    v.frame_pos[2] = 2000;      // beyond the edge
    v.frame_quat[0] = 1, v.frame_quat[1] = 0, v.frame_quat[2] = -1, v.frame_quat[3] = 0;
    v.steer = pi / 4;
    v.swingarm = -0.25f;
    v.fork = -2;
    v.rider_offset[0] = 20, v.rider_offset[1] = 0, v.rider_offset[2] = -16;
    v.front_wheel = 0;
    v.rear_wheel = -pi;
    v.gear = 3;
    v.dab = 1;
    v.throttle = 0.5f;
    v.engine_speed = 16384 * 2 * pi / 60;
    return v;
}

TEST(pose_frame, Version5LayoutByteForByte)
{
    uint8_t out[pose_frame_size];
    memset(out, 0xAA, sizeof out);
    pose_frame_encode(sample_values(), scale, out);
    const uint8_t expected[pose_frame_size] = {
        0xFF, 0xFF, 0x7F,                               // x: floor(0.5 (2^24 - 1))
        0xFF, 0xFF, 0x3F,                               // y: floor(0.25 (2^24 - 1))
        0xFF, 0xFF, 0xFF,                               // z: clamped to the edge
        0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0x7F, // frame quaternion w x y z
        0xFF,                                           // steering at +pi/4
        0x7F,                                           // swingarm half way
        0x00,                                           // fork clamped to full travel
        0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00,             // rider offset +16, 0, -16
        0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, // rider quaternion (1, 0, 0, 0)
        0x7F,                                           // front wheel at 0
        0x00,                                           // rear wheel at -pi
        0x7B,                                           // gear 3, feet down, throttle 7/15
        0xFF, 0x7F,                                     // 16384 rpm
    };
    for (int i = 0; i < pose_frame_size; i++)
        EXPECT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST(pose_frame, StateByteTable)
{
    struct row {
        int countdown, gear, dab;
        float throttle;
        uint8_t state;
        int countdown_back, gear_back;
    } rows[] = {
        {0, 0, 0, 0, 0x00, 0, 0},
        {0, 9, 0, 1, 0xF6, 0, 6},    // gear clamps to 6, throttle 15
        {0, 2, 1, 0.99f, 0xEA, 0, 2},
        {1, 3, 1, 1, 0x07, 1, 0},    // crashed: 7 and no dab bit
        {128, 0, 0, 0, 0xF7, 128, 0},
        {512, 0, 0, 0, 0xF7, 128, 0},
        {64, 0, 0, 0, 0x77, 60, 0},  // (64 15 - 15) / 127 = 7; 7 127 / 15 + 1 = 60
    };
    for (const row &r : rows) {
        pose_values v;
        v.crash_countdown = r.countdown;
        v.gear = r.gear;
        v.dab = r.dab;
        v.throttle = r.throttle;
        uint8_t out[pose_frame_size];
        pose_frame_encode(v, scale, out);
        EXPECT_EQ(out[36], r.state) << r.countdown << " " << r.gear;
        pose_values back;
        ASSERT_TRUE(pose_frame_decode(out, 5, scale, &back));
        EXPECT_EQ(back.crash_countdown, r.countdown_back);
        EXPECT_EQ(back.gear, r.gear_back);
    }
}

TEST(pose_frame, DecodeReproducesWithinResolution)
{
    pose_values v;
    v.frame_pos[0] = 123.456f, v.frame_pos[1] = 33.3f, v.frame_pos[2] = 987.6f;
    float q[4] = {0.8f, 0.2f, -0.3f, 0.4690416f};
    memcpy(v.frame_quat, q, sizeof q);
    memcpy(v.rider_quat, q, sizeof q);
    v.steer = -0.3f, v.swingarm = -0.1f, v.fork = -0.4f;
    v.rider_offset[0] = 1.5f, v.rider_offset[1] = 2.25f, v.rider_offset[2] = -0.75f;
    v.front_wheel = 2.0f, v.rear_wheel = -1.0f;
    v.engine_speed = 800;
    uint8_t out[pose_frame_size];
    pose_frame_encode(v, scale, out);
    pose_values b;
    ASSERT_TRUE(pose_frame_decode(out, 5, scale, &b));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(b.frame_pos[i], v.frame_pos[i], 1000.0 / 16777215 + 1e-4);
        EXPECT_NEAR(b.rider_offset[i], v.rider_offset[i], 32.0 / 65535 + 1e-6);
    }
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(b.frame_quat[i], q[i], 2.0 / 65535 + 1e-6);
    EXPECT_NEAR(b.steer, v.steer, (pi / 2) / 255);
    EXPECT_NEAR(b.swingarm, v.swingarm, 0.5 / 255);
    EXPECT_NEAR(b.fork, v.fork, 1.0 / 255);
    EXPECT_NEAR(b.front_wheel, v.front_wheel, 2 * pi / 255);
    EXPECT_NEAR(b.rear_wheel, v.rear_wheel, 2 * pi / 255);
    EXPECT_NEAR(b.engine_speed, v.engine_speed, 32768 * 2 * pi / 60 / 65535 + 1e-3);
    EXPECT_FALSE(pose_frame_decode(out, 6, scale, &b));
}

TEST(pose_frame, Version4ReadsItsShorterTail)
{
    uint8_t v5[pose_frame_size];
    pose_frame_encode(sample_values(), scale, v5);
    uint8_t v4[pose_frame_v4_size];
    memcpy(v4, v5, 20);
    v4[20] = 0xFF; // slid all the way
    v4[21] = 0x7F;
    v4[22] = 0x00;
    v4[23] = 0x7B;
    v4[24] = 0xFF, v4[25] = 0x7F;
    pose_values b;
    ASSERT_TRUE(pose_frame_decode(v4, 4, scale, &b));
    EXPECT_FLOAT_EQ(b.slide, 1);
    EXPECT_EQ(b.gear, 3);
    EXPECT_EQ(b.dab, 1);
    EXPECT_NEAR(b.rear_wheel, -pi, 1e-5);
    EXPECT_NEAR(b.engine_speed * 60 / (2 * pi), 16384, 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b.rider_quat[i], b.frame_quat[i]);
}

TEST(pose_frame, LerpBlendsFieldsWheelsAndState)
{
    pose_frame a, b, out;
    // Fractions: frame x from 0 to full.
    a.bytes[0] = a.bytes[1] = a.bytes[2] = 0;
    b.bytes[0] = b.bytes[1] = b.bytes[2] = 0xFF;
    struct wheel_case {
        uint8_t from, to;
        float t;
        uint8_t expected;
    } wheels[] = {
        {242, 13, 0.5f, 0},    // forward through the wrap
        {13, 242, 0.5f, 0},    // a tenth of a turn backward through 0
        {13, 230, 0.5f, 121},  // forward the long way
        {13, 242, 0.25f, 6},   // a quarter of the way back: 6.5/255
    };
    for (const wheel_case &w : wheels) {
        a.bytes[34] = w.from;
        b.bytes[34] = w.to;
        pose_frame_lerp(&out, a, b, w.t);
        EXPECT_EQ(out.bytes[34], w.expected) << (int)w.from << "->" << (int)w.to;
    }
    a.bytes[36] = 0x31; // throttle 3, gear 1
    b.bytes[36] = 0xF5; // throttle 15, gear 5
    pose_frame_lerp(&out, a, b, 0.5f);
    EXPECT_EQ(out.bytes[36], 0x33);
    EXPECT_EQ(out.bytes[2], 0x7F);
    // Quaternions of opposite sign are the same turn: the blend stays there.
    float q[4] = {0.6f, 0.8f, 0, 0}, nq[4] = {-0.6f, -0.8f, 0, 0};
    pose_values va, vb;
    memcpy(va.frame_quat, q, sizeof q);
    memcpy(vb.frame_quat, nq, sizeof nq);
    pose_frame_encode(va, scale, a.bytes);
    pose_frame_encode(vb, scale, b.bytes);
    pose_frame_lerp(&out, a, b, 0.5f);
    pose_values blended;
    pose_frame_decode(out.bytes, 5, scale, &blended);
    EXPECT_NEAR(std::fabs(blended.frame_quat[0]), 0.6f, 1e-3);
    EXPECT_NEAR(std::fabs(blended.frame_quat[1]), 0.8f, 1e-3);
    // t = 0 gives a.
    pose_frame_lerp(&out, a, b, 0);
    EXPECT_EQ(0, memcmp(out.bytes, a.bytes, 9));
}

pose_frame frame_with(uint8_t tag)
{
    pose_frame f;
    f.bytes[0] = f.bytes[1] = f.bytes[2] = tag;
    return f;
}

TEST(pose_frame, HistoryLookupByStep)
{
    pose_history_reset();
    pose_frame out;
    memset(out.bytes, 0x55, sizeof out.bytes);
    pose_frame_at_step(3, &out, 10);
    for (uint8_t byte : out.bytes)
        ASSERT_EQ(byte, 0); // empty history, no rider: zeros
    for (int i = 1; i <= 5; i++)
        pose_history_append(3, 10 * i, frame_with((uint8_t)(40 * i)));
    struct row {
        int step;
        uint8_t expected;
    } rows[] = {
        {60, 200}, // after the newest: the newest
        {5, 40},   // before the oldest: the oldest
        {30, 120}, // stored exactly
        {25, 100}, // half way between 80 and 120
        {10, 40},
    };
    for (const row &r : rows) {
        pose_frame_at_step(3, &out, r.step);
        EXPECT_EQ(out.bytes[2], r.expected) << r.step;
    }
    // A full ring wraps: the 128 newest stay.
    for (int i = 6; i <= 200; i++)
        pose_history_append(3, 10 * i, frame_with((uint8_t)i));
    pose_frame_at_step(3, &out, 10 * 73 + 1);
    EXPECT_EQ(out.bytes[2], 73); // oldest kept is step 730
    pose_frame_at_step(3, &out, 10 * 150);
    EXPECT_EQ(out.bytes[2], 150);
    pose_history_reset();
}

TEST(pose_frame, QuatDeltaGivesTheTurnPerStep)
{
    float q0[4] = {1, 0, 0, 0};
    float angle = 0.01f;
    float q1[4] = {std::cos(angle / 2), 0, std::sin(angle / 2), 0};
    float w[3];
    quat_delta(w, q0, q1);
    EXPECT_NEAR(w[0], 0, 1e-3);
    EXPECT_NEAR(w[1], angle * 128, 1e-2);
    EXPECT_NEAR(w[2], 0, 1e-3);
    quat_delta(w, q0, q0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
    float m[3][3];
    quat_to_matrix(m, q1[0], q1[1], q1[2], q1[3]);
    EXPECT_NEAR(m[0][2], std::sin(angle), 1e-5); // x axis turned towards -z about +y
}

// A live rider: packing, then applying to a second rider, puts every body back within the
// resolution of the frame.
TEST(pose_frame, PackThenApplyReproducesTheBodies)
{
    ASSERT_TRUE(world_create());
    pose_world = {2048, -50, nullptr};
    rider *a = rider_create("crf250(2008)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    rider *b = rider_create("crf250(2008)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    bike_place(a, 1000, 20, 900, 0.7f);
    a->gear = 2;
    a->throttle = 0.6f;
    a->engine_speed = 700;
    uint8_t frame[pose_frame_size];
    rider_pack_pose_frame(a, frame);
    race.step_counter = 0;
    rider_apply_pose_frame(b, frame, 5, 0);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *pa = dBodyGetPosition(a->bodies[i]);
        const dReal *pb = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(pa[k], pb[k], 0.05) << "body " << i;
        EXPECT_EQ(b->saved_positions[i][0], (float)pb[0]);
    }
    EXPECT_EQ(b->gear, 2);
    EXPECT_NEAR(b->throttle, 0.6f, 1.0 / 15);
    EXPECT_NEAR(b->engine_speed, 700, 1);
    // Applied again one step later, moved 1 ft in x: velocity 128 ft/s.
    for (int k = 0; k < 3; k++)
        frame[k] = 0;
    race.step_counter = 5;
    uint8_t moved[pose_frame_size];
    bike_move(a, 1, 0, 0);
    rider_pack_pose_frame(a, moved);
    rider_apply_pose_frame(b, moved, 5, 1);
    EXPECT_NEAR(dBodyGetLinearVel(b->bodies[body_frame])[0], 128, 2);
    // Extrapolating 64 steps at that speed moves every body 64 ft along x.
    float before = b->saved_positions[body_rider][0];
    rider_extrapolate(b, 64);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[body_rider])[0], before + 64, 1);
    race.step_counter = 0;
    rider_free(a);
    rider_free(b);
}

// A played-back rider who crashes inside a frame lets go of the pegs where his feet are: the
// crashed feet start at the feet of the pose just applied, moving with the rider body.
TEST(pose_frame, CrashInAFrameStartsTheFeetWhereTheyAre)
{
    ASSERT_TRUE(world_create());
    pose_world = {2048, -50, nullptr};
    rider *a = rider_create("crf250(2008)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    rider *b = rider_create("crf250(2008)", 1, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    bike_place(a, 1000, 20, 900, 0.7f);
    // Where his feet are on the pegs, as the frame will pose b.
    float feet[2][3];
    rider_feet_positions(a, feet[0], nullptr, feet[1], nullptr);
    a->crash_countdown = 300;
    uint8_t frame[pose_frame_size];
    rider_pack_pose_frame(a, frame);
    race.step_counter = 0;
    ASSERT_EQ(b->crash_countdown, 0);
    rider_apply_pose_frame(b, frame, 5, 0);
    ASSERT_GT(b->crash_countdown, 0);
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(b->crash_feet[side][0][k], feet[side][k], 0.25) << "foot " << side << " axis " << k;
    rider_free(a);
    rider_free(b);
}

} // namespace
