// The rider drawing's front end without a screen: two-bone IK with its reach limit and its
// degenerate targets, the torso tilt, the helmet's look (standing, rolling back, a vertical
// bike), the parts each draw mode shows, and a pose that leaves every body as it was.
#include "shell/rider_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/vec.h"
#include "sim/bike.h"
#include "sim/ode_util.h"
#include "sim/world.h"

namespace {

float distance(const float a[3], const float b[3])
{
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return vec3_length(d);
}

bool finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Columns of a row-by-row rotation are unit and at right angles.
void expect_rotation(const float m[9])
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-4f) << a << b;
        }
}

TEST(rider_ik, MiddleJointKeepsBothLengthsAndBendsTowardTheHint)
{
    struct {
        float target[3];
        float hint[3];
        float reach; // where the limb's end lands, from the root
    } cases[] = {
        {{1.2f, 0, 0}, {0.5f, 1, 0}, 1.2f},  // within reach
        {{3, 0, 0}, {0.5f, 1, 0}, 1.9f},     // out of reach: 95 % of 2 ft along the same line
        {{0.3f, 0, 0}, {0, -1, 0}, 0.3f},    // folded up
    };
    const float root[3] = {0, 0, 0};
    for (auto &c : cases) {
        float m[3];
        ik_two_bone(m, root, 1, c.target, 1, c.hint);
        ASSERT_TRUE(finite(m, 3));
        EXPECT_NEAR(distance(m, root), 1, 1e-5f);
        float end[3] = {c.target[0] / vec3_length(c.target) * c.reach, 0, 0};
        EXPECT_NEAR(distance(m, end), 1, 1e-4f);
        EXPECT_GT(m[0] * c.hint[0] + m[1] * c.hint[1], 0); // toward the hint's side
    }
}

TEST(rider_ik, DegenerateTargetsGiveFiniteJoints)
{
    const float root[3] = {1, 2, 3};
    struct {
        float target[3];
        float hint[3];
        float l1, l2;
    } cases[] = {
        {{1, 2, 3}, {1, 0, 3}, 1, 1},        // target on the root
        {{1, 2, 3}, {1, 2, 3}, 1, 1},        // and the hint too
        {{2, 2, 3}, {3, 2, 3}, 1, 1},        // hint along the limb
        {{1.1f, 2, 3}, {1, 3, 3}, 1, 0.2f},  // nearer than the limbs can fold
        {{4, 2, 3}, {1, 3, 3}, 0, 0},        // no limb
        {{NAN, 2, 3}, {1, 3, 3}, 1, 1},      // a broken target
        {{4, 2, 3}, {1, 3, 3}, NAN, 1},      // a broken length
    };
    for (auto &c : cases) {
        float m[3];
        ik_two_bone(m, root, c.l1, c.target, c.l2, c.hint);
        EXPECT_TRUE(finite(m, 3)) << c.target[0] << " " << c.l1;
    }
}

TEST(rider_pose_maths, TorsoTiltsBackOnlyWhenTheShouldersCrowdTheGrips)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9] = {};
    EXPECT_FALSE(torso_tilt(identity, 1.25f, out));
    EXPECT_FALSE(torso_tilt(identity, 3, out));
    ASSERT_TRUE(torso_tilt(identity, 0.25f, out)); // k = 1
    expect_rotation(out);
    // y' = normalise(y + 0.375 z): the up axis leans back toward +z.
    float l = std::sqrt(1 + 0.375f * 0.375f);
    EXPECT_NEAR(out[4], 1 / l, 1e-6f);
    EXPECT_NEAR(out[7], 0.375f / l, 1e-6f);
    EXPECT_NEAR(out[0], 1, 1e-6f); // x stays
}

TEST(rider_pose_maths, HelmetLooksAheadFiniteInEveryAttitude)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float still[3] = {0, 0, 0}, back[3] = {0, 0, 3}, ahead[3] = {0, 0, -40};
    float a[9], b[9], c[9];
    rider_head_rotation(identity, still, a);
    rider_head_rotation(identity, back, b); // rolling backwards: that motion is dropped
    expect_rotation(a);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(a[i], b[i], 1e-6f);
    rider_head_rotation(identity, ahead, c);
    expect_rotation(c);
    EXPECT_GT(c[8], 0); // the helmet's back still faces backward
    // Bikes standing on the tail and on the nose, and on their side.
    const float tail[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}, nose[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0},
                side[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (const float *m : {tail, nose, side}) {
        float out[9];
        rider_head_rotation(m, still, out);
        ASSERT_TRUE(finite(out, 9));
        expect_rotation(out);
        const float broken[3] = {NAN, 0, 0};
        rider_head_rotation(m, broken, out);
        EXPECT_TRUE(finite(out, 9));
    }
}

TEST(rider_pose_maths, RotationBetweenAndBoneFrames)
{
    const float pairs[][2][3] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {-1, 0, 0}},
                                 {{0, -1, 0}, {0.6f, 0, 0.8f}}};
    for (auto &p : pairs) {
        float m[9];
        rotation_between(p[0], p[1], m);
        expect_rotation(m);
        fvec3 turned = mat3_apply(m, fvec3_from(p[0]));
        EXPECT_NEAR(turned.x, p[1][0], 1e-5f);
        EXPECT_NEAR(turned.y, p[1][1], 1e-5f);
        EXPECT_NEAR(turned.z, p[1][2], 1e-5f);
    }
    float f[9];
    const float along[3] = {0, 0, 2}, parallel[3] = {0, 0, 1};
    bone_frame(along, parallel, f); // reference along the bone: a fixed axis stands in
    expect_rotation(f);
    EXPECT_NEAR(f[6], 1, 1e-6f); // the first axis, along the bone
}

TEST(rider_pose_maths, RobotPathCrosses)
{
    struct {
        int i, current;
        float speed;
        float colour[3], height;
    } cases[] = {{3, 3, -1, {1, 1, 1}, 0.25f}, {2, 3, 4, {0.5f, 0.5f, 0.5f}, 0.125f},
                 {4, 3, 0, {0.5f, 0.5f, 0.5f}, 0.125f}, {5, 3, -2, {0.5f, 0.5f, 1}, 0.125f}};
    for (auto &c : cases) {
        float colour[3], height;
        robot_cross_style(c.i, c.current, c.speed, colour, &height);
        EXPECT_EQ(height, c.height) << c.i;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(colour[k], c.colour[k]) << c.i;
    }
}

// A part is judged by its model's sphere where its transform puts it: the model's own centre
// offset and the part's rotation count, and a sphere that only grazes the view still shows.
TEST(rider_pose_maths, PartsOutOfViewAreSkipped)
{
    camera cam; // at the origin looking along -z, 90 degrees wide and high
    const float tx = 1, ty = 1;
    draw_transform ahead;
    ahead.position[2] = -10;
    const float centre[3] = {0, 0, 0}, off_left[3] = {-30, 0, 0};
    EXPECT_TRUE(rider_part_visible(cam, tx, ty, ahead, centre, 1));
    EXPECT_FALSE(rider_part_visible(cam, tx, ty, ahead, off_left, 1)) << "the model's centre sits far to the left";
    EXPECT_TRUE(rider_part_visible(cam, tx, ty, ahead, off_left, 22)) << "a large enough sphere still reaches in";
    draw_transform turned = ahead; // a half turn about y brings the offset centre to the right, still out
    const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    std::copy(half_turn, half_turn + 9, turned.rotation);
    EXPECT_FALSE(rider_part_visible(cam, tx, ty, turned, off_left, 1));
    const float in_front[3] = {0, 0, 10}; // turned, +z in the model is -z in the world: further ahead
    EXPECT_TRUE(rider_part_visible(cam, tx, ty, turned, in_front, 1));
    draw_transform behind;
    behind.position[2] = 3;
    EXPECT_FALSE(rider_part_visible(cam, tx, ty, behind, centre, 1)) << "behind the camera";
    EXPECT_TRUE(rider_part_visible(cam, tx, ty, behind, centre, 3.5f)) << "reaching past the near plane";
    // Just beyond the right edge of the view: the sphere touches the side plane.
    draw_transform edge;
    edge.position[0] = 10.5f;
    edge.position[2] = -10;
    EXPECT_TRUE(rider_part_visible(cam, tx, ty, edge, centre, 1));
    EXPECT_FALSE(rider_part_visible(cam, tx, ty, edge, centre, 0.3f));
}

struct pose_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        r = rider_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        bike_move(r, 100, 10, 100);
    }
    void TearDown() override { rider_free(r); }
    // Every body's state, as bytes.
    std::vector<unsigned char> bodies() const
    {
        std::vector<unsigned char> out;
        auto add = [&](const dReal *v, int n) {
            out.insert(out.end(), (const unsigned char *)v, (const unsigned char *)(v + n));
        };
        for (dBodyID b : r->bodies) {
            add(dBodyGetPosition(b), 3);
            add(dBodyGetQuaternion(b), 4);
            add(dBodyGetLinearVel(b), 3);
            add(dBodyGetAngularVel(b), 3);
        }
        return out;
    }
};

TEST_F(pose_fixture, ModesShowTheirParts)
{
    struct {
        int mode, crashed;
        int rear, body, head;
    } cases[] = {{0, 0, 1, 1, 1}, {1, 0, 0, 0, 0}, {2, 0, 0, 1, 0}, {1, 1, 1, 0, 0}, {2, 1, 1, 1, 0}};
    for (auto c : cases) {
        r->failure = c.crashed;
        rider_pose p;
        rider_pose_compute(r, c.mode, &p);
        EXPECT_EQ(p.rear_parts, c.rear) << c.mode << c.crashed;
        EXPECT_EQ(p.body, c.body) << c.mode << c.crashed;
        EXPECT_EQ(p.head_parts, c.head) << c.mode << c.crashed;
    }
}

TEST_F(pose_fixture, LimbsReachFromShouldersAndHipsWithTheirLengths)
{
    rider_pose p;
    rider_pose_compute(r, 0, &p);
    const bike_info &b = r->info;
    for (int i = 0; i < 2; i++) {
        // Upper arms sit at the shoulders, the forearms at the elbows one upper arm away.
        EXPECT_NEAR(distance(p.bone_targets[bone_left_upper_arm + i], b.shoulders[i]), 0, 1e-4f);
        EXPECT_NEAR(distance(p.bone_targets[bone_left_forearm + i], p.bone_targets[bone_left_upper_arm + i]),
                    b.upper_arm, 1e-4f);
        EXPECT_NEAR(distance(p.bone_targets[bone_left_thigh + i], b.hips[i]), 0, 1e-4f);
        EXPECT_NEAR(distance(p.bone_targets[bone_left_shin + i], p.bone_targets[bone_left_thigh + i]), b.thigh,
                    1e-4f);
    }
    for (int bone = 0; bone < rider_bones; bone++) {
        ASSERT_TRUE(finite(p.bone_targets[bone], 3));
        // Three axes one after the other: a rotation whatever the storage order.
        expect_rotation(p.bone_rotations[bone]);
    }
    expect_rotation(p.helmet.rotation);
}

TEST_F(pose_fixture, CrowdedShouldersTiltTheDrawingNotTheBody)
{
    // Push the rider body forward onto the bars.
    dBodyID body = rider_get_rider_body(r);
    const dReal *at = dBodyGetPosition(body);
    dBodySetPosition(body, at[0], at[1], at[2] - 0.8);
    float hip_before[3];
    ode_body_point(body, r->info.hips[0], hip_before);
    auto before = bodies();
    rider_pose p;
    rider_pose_compute(r, 0, &p);
    EXPECT_EQ(bodies(), before); // bit for bit
    ASSERT_TRUE(p.tilted);
    expect_rotation(p.bodies[body_rider].rotation);
    // The drawn body turned about its left hip, which stays where it was.
    fvec3 hip = mat3_apply(p.bodies[body_rider].rotation, fvec3_from(r->info.hips[0])) +
                fvec3_from(p.bodies[body_rider].position);
    EXPECT_NEAR(hip.x, hip_before[0], 1e-4f);
    EXPECT_NEAR(hip.y, hip_before[1], 1e-4f);
    EXPECT_NEAR(hip.z, hip_before[2], 1e-4f);
}

TEST_F(pose_fixture, VerticalAndCrashedBikesPoseFinite)
{
    dMatrix3 up;
    dRFromAxisAndAngle(up, 1, 0, 0, M_PI / 2);
    for (dBodyID b : r->bodies)
        dBodySetRotation(b, up);
    r->failure = 1;
    r->crash_countdown = 200;
    rider_pose p;
    rider_pose_compute(r, 0, &p);
    for (int bone = 0; bone < rider_bones; bone++) {
        EXPECT_TRUE(finite(p.bone_targets[bone], 3));
        EXPECT_TRUE(finite(p.bone_rotations[bone], 9));
    }
    EXPECT_TRUE(finite(p.helmet.rotation, 9));
}

} // namespace
