// Cameras: the chase camera behind a local rider's heading or motion, its ground clearance
// and its steering; the free camera's flight, turns toward the bike and limits; finite
// cameras whatever the bike's attitude.
#include "game/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/loop.h"
#include "game/race.h"
#include "sim/bike.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr float pi = 3.14159265358979f;

fvec3 column(const camera &c, int k) { return {c.rotation[0][k], c.rotation[1][k], c.rotation[2][k]}; }
bool finite(const camera &c)
{
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(c.rotation[i][k]))
                return false;
    return std::isfinite(c.position[0]) && std::isfinite(c.position[1]) && std::isfinite(c.position[2]);
}

struct camera_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        r = rider_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        // The bike faces -z at (100, 10, 100), standing still.
        bike_move(r, 100, 10, 100);
        chase_cam = chase_camera_state{};
        current_camera = camera{};
        free_cam_yaw = free_cam_pitch = free_cam_yaw_rate = free_cam_pitch_rate = free_cam_speed = 0;
    }
    void TearDown() override
    {
        rider_free(r);
        track_free();
    }
    void moving(float vx, float vz)
    {
        dBodySetLinearVel(rider_get_frame_body(r), vx, 0, vz);
    }
    // The horizontal direction from the target to the camera.
    fvec3 behind(const camera &c)
    {
        fvec3 b = column(c, 2);
        b.y = 0;
        return b * (1 / fvec3_length(b));
    }
};

TEST_F(camera_fixture, ChaseFollowsTheHeadingWhenSlowAndTheMotionWhenFast)
{
    // Below 10 ft/s: straight behind the heading (the bike faces -z, so the camera is at +z).
    moving(8, 0);
    camera slow = chase_camera(r, 1, 0);
    EXPECT_NEAR(behind(slow).z, 1, 1e-5f);
    EXPECT_NEAR(behind(slow).x, 0, 1e-5f);
    // At 20 ft/s sideways: h = f/2 + v/2 with v at full length, so mostly behind the motion.
    moving(20, 0);
    camera mid = chase_camera(r, 1, 0);
    fvec3 h = fvec3{0, 0, -1} * 0.5f + fvec3{20, 0, 0} * 0.5f;
    fvec3 want = -h * (1 / fvec3_length(h));
    EXPECT_NEAR(behind(mid).x, want.x, 1e-5f);
    EXPECT_NEAR(behind(mid).z, want.z, 1e-5f);
    // From 30 ft/s exactly behind the motion; a rigid camera keeps the heading.
    moving(30, 0);
    EXPECT_NEAR(behind(chase_camera(r, 1, 0)).x, -1, 1e-5f);
    EXPECT_NEAR(behind(chase_camera(r, 1, 1)).z, 1, 1e-5f);
    // 10 ft behind the target and 5 ft above it; the rotation is orthonormal.
    camera c = chase_camera(r, 1, 1);
    fvec3 t = ode_body_point(rider_get_frame_body(r), fvec3{0, 2.52f, 0.52f});
    EXPECT_NEAR(c.position[1], t.y + 5, 1e-4f);
    EXPECT_NEAR(std::hypot(c.position[0] - t.x, c.position[2] - t.z), 10, 1e-3f);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
            EXPECT_NEAR(fvec3_dot(column(c, a), column(c, b)), a == b ? 1 : 0, 1e-5f);
}

TEST_F(camera_fixture, ChaseNeverSinksBelowTheGround)
{
    the_track.track_dir = "pebblepit";
    ASSERT_EQ(track_load(), 1);
    float x = the_track.world_size / 2, z = the_track.world_size / 2;
    bike_move(r, x - 100, terrain_height(&the_track, x, z) - 10 - 100, z - 100);
    chase_cam.chase_height = -50;
    camera c = chase_camera(r, 0, 0);
    EXPECT_GE(c.position[1], ground_height_average(&the_track, c.position[0], c.position[2], 10) + 5 - 1e-3f);
}

TEST_F(camera_fixture, AVerticalBikeStillGivesAFiniteCamera)
{
    // The bike standing on its tail: its heading has no horizontal part.
    dMatrix3 m;
    dRFromAxisAndAngle(m, 1, 0, 0, -pi / 2);
    dBodySetRotation(rider_get_frame_body(r), m);
    camera c = chase_camera(r, 1, 1);
    EXPECT_TRUE(finite(c));
    // And with the target right above the camera's own place.
    chase_cam.chase_distance = 0;
    EXPECT_TRUE(finite(chase_camera(r, 0, 0)));
}

TEST_F(camera_fixture, ChaseSteering)
{
    float c[control_count] = {};
    c[control_steer] = 1;
    c[control_throttle] = 1;
    c[control_shift] = 1;
    for (int i = 0; i < 1000; i++)
        chase_camera_step(c);
    EXPECT_GT(chase_cam.chase_yaw, -pi);
    EXPECT_LT(chase_cam.chase_yaw, pi);
    EXPECT_NEAR(chase_cam.chase_yaw, camera_wrap(1000 * pi / 512 - 2 * pi), 1e-3f);
    EXPECT_EQ(chase_cam.chase_distance, 0.25f) << "no nearer than a quarter foot";
    EXPECT_NEAR(chase_cam.chase_height, 5 + 1000 / 128.0f, 1e-3f);
}

TEST_F(camera_fixture, FreeCameraFliesTurnsAndStopsAtStraightUp)
{
    float c[control_count] = {};
    c[control_throttle] = 1;
    for (int i = 0; i < 1000; i++)
        free_camera_step(c, nullptr, 0);
    // Full speed is 100 ft/s less the friction of each step.
    EXPECT_NEAR(free_cam_speed, 100 - 60.0f / 128, 1e-3f);
    EXPECT_GT(free_cam_pos[2], 0) << "yaw 0 flies along +z";
    c[control_throttle] = 0;
    c[control_shift] = 1;
    for (int i = 0; i < 3000; i++)
        free_camera_step(c, nullptr, 0);
    EXPECT_EQ(free_cam_pitch, pi / 2);
    EXPECT_EQ(free_cam_speed, 0) << "friction stops it without crossing zero";
    camera cam = free_camera();
    EXPECT_TRUE(finite(cam));
    EXPECT_NEAR(column(cam, 2).y, -1, 1e-5f) << "looking straight up";
}

TEST_F(camera_fixture, FreeCameraTurnsTowardTheBikeEvenWhilePaused)
{
    fvec3 p = fvec3_from_ode(dBodyGetPosition(rider_get_frame_body(r)));
    free_cam_pos[0] = p.x, free_cam_pos[1] = p.y + 5, free_cam_pos[2] = p.z - 100; // the bike lies at +z
    free_cam_yaw = pi / 2;
    float c[control_count] = {};
    c[control_sit_dab] = 1;
    for (int i = 0; i < 4 * 128; i++)
        free_camera_step(c, r, 1);
    EXPECT_NEAR(free_cam_yaw, 0, 0.05f);
    EXPECT_LT(free_cam_pitch, 0) << "the bike is below";
}

TEST_F(camera_fixture, PlacedFiveFeetAboveTheRider)
{
    camera_place(r);
    fvec3 p = fvec3_from_ode(dBodyGetPosition(rider_get_frame_body(r)));
    EXPECT_NEAR(free_cam_pos[0], p.x, 1e-4f);
    EXPECT_NEAR(free_cam_pos[1], p.y + 5, 1e-4f);
    EXPECT_NEAR(free_cam_pos[2], p.z, 1e-4f);
}

} // namespace
