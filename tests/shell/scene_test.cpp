// The scene's front end without a screen: the flaggers' pictures and walk, the lap board, the
// corner flaggers' crashed riders, ghost fades, billboard keys, the radix sort and batching,
// statue culling and facing, the lens flares' place and shine, the rider's-eye camera.
#include "shell/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "game/config.h"
#include "game/engine_sound.h"
#include "game/loop.h"
#include "game/race.h"
#include "media/widget.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

TEST(scene_flaggers, StarterWavesThenWalksToHisSecondPoint)
{
    // Five-second mark at 5 s, walk time 2 s.
    struct {
        float now;
        int texture;
        float walked;
    } cases[] = {{5.05f, 0, 0}, {5.2f, 1, 0}, {5.5f, 2, 0}, {6.0f, 3, 0}, {7.0f, 3, 0.5f}, {8.0f, 4, 1}, {300, 4, 1}};
    for (auto c : cases) {
        EXPECT_EQ(starter_texture_index(c.now, 5, 2), c.texture) << c.now;
        EXPECT_FLOAT_EQ(starter_walk_fraction(c.now, 5, 2), c.walked) << c.now;
    }
    // A walk time of 0 jumps from P0 to P1 at 6 s (no division by zero) and never shows S3.
    EXPECT_EQ(starter_walk_fraction(5.99f, 5, 0), 0);
    EXPECT_EQ(starter_walk_fraction(6.0f, 5, 0), 1);
    EXPECT_EQ(starter_texture_index(6.0f, 5, 0), 4);
    EXPECT_EQ(starter_texture_index(5.99f, 5, 0), 2);
    starter_flagger_record s;
    s.p0[0] = 10, s.p0[1] = 1, s.p0[2] = 20;
    s.p1[0] = 20, s.p1[1] = 3, s.p1[2] = 0;
    float p[3];
    starter_place(s, 0.5f, p);
    EXPECT_FLOAT_EQ(p[0], 15);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[2], 10);
}

TEST(scene_flaggers, LapBoardFollowsTheLeadersNextCheckpoint)
{
    // A first lap of 3 checkpoints, laps of 3, a race of 5 laps with half distance at 3.
    struct {
        int passed;
        int board;
    } cases[] = {
        {-1, 0},           // nobody classified yet
        {0, 0},  {1, 0},  // heading for the end of lap 1: S = 1
        {7, 0},            // S = 3 from g = 8 on
        {8, 1},  {10, 1}, // heading for the end of lap 3
        {11, 2}, {13, 2}, // the last lap
        {14, 3}, {40, 3}, // past the finish
    };
    for (auto c : cases)
        EXPECT_EQ(lap_flagger_texture_index(c.passed, 3, 3, 5, 3), c.board) << c.passed;
    // A track whose laps are all first lap never divides by zero.
    EXPECT_EQ(lap_flagger_texture_index(5, 3, 0, 2, 1), 2);
}

TEST(scene_flaggers, CornerCheckpointAheadWrapsTheLapAndDropsThePassOnlyMark)
{
    const int lists[] = {0, 1, 100002, 3, 100004, 5};
    EXPECT_EQ(corner_checkpoint_ahead(0, lists, 3, 3, 6), 0);
    EXPECT_EQ(corner_checkpoint_ahead(2, lists, 3, 3, 6), 2);
    EXPECT_EQ(corner_checkpoint_ahead(4, lists, 3, 3, 6), 4);
    EXPECT_EQ(corner_checkpoint_ahead(7, lists, 3, 3, 6), 4); // 3 + (4 mod 3)
    EXPECT_EQ(corner_checkpoint_ahead(9, lists, 3, 3, 6), 3);
    EXPECT_EQ(corner_checkpoint_ahead(0, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(corner_checkpoint_ahead(2, lists, 3, 3, 2), -1); // outside the checkpoints
}

// A track with hand-made gates, flaggers and two crashed robots.
struct flagger_fixture : ::testing::Test {
    std::vector<checkpoint> checkpoints = std::vector<checkpoint>(6);
    int lists[6] = {0, 1, 2, 3, 4, 5};
    rider *riders[3] = {};
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        the_track = track{};
        objects_create();
        race = race_state{};
        for (int i = 0; i < 6; i++)
            billboard_add(float(i), 0, 0, 1, 1, nullptr);
        the_track.gates.checkpoints = checkpoints.data();
        the_track.gates.checkpoint_count = 6;
        the_track.gates.lap_lists = lists;
        the_track.gates.first_lap_length = 3;
        the_track.gates.lap_length = 3;
        // Corner flaggers on billboards 2 (checkpoint 4), 3 (checkpoints 1 and 5), 4 (none).
        flagger f[3];
        f[0].billboard = 2, f[0].checkpoint[0] = 4;
        f[1].billboard = 3, f[1].checkpoint[1] = 1, f[1].checkpoint[3] = 5;
        f[2].billboard = 4;
        for (flagger &one : f) {
            one.texture_a = 11, one.texture_b = 12;
            tavl_array_append(&the_track.objects.flaggers, &one);
        }
        for (int i = 0; i < 3; i++) {
            riders[i] = rider_create("kx125", i, "1", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(riders[i], nullptr);
            race.riders[i] = riders[i];
            race.rider_kinds[i] = rider_kind_robot;
        }
        race.classification_count = 3;
    }
    void TearDown() override
    {
        for (rider *r : riders)
            if (r)
                rider_free(r);
        race = race_state{};
        the_track.gates = track_gates{};
        objects_free();
    }
    billboard &bb(int i) { return static_cast<billboard *>(the_track.objects.billboards.items)[i]; }
};

TEST_F(flagger_fixture, CrashedRidersFlagOnlyTheirNextCheckpoint)
{
    // Riders 0 and 1 crashed heading for checkpoint 4 (passages 4 and 7); rider 2 rides on
    // toward checkpoint 1.
    race.classification[0] = {0, 4, 0};
    race.classification[1] = {1, 7, 0};
    race.classification[2] = {2, 1, 0};
    riders[0]->failure = riders[1]->failure = 1;
    checkpoints[0].crashed_rider_ahead = 1; // yesterday's flag goes
    scene_flaggers_update();
    for (int c = 0; c < 6; c++)
        EXPECT_EQ(checkpoints[c].crashed_rider_ahead, c == 4) << c;
    EXPECT_EQ(bb(2).texture, 12u);
    EXPECT_EQ(bb(3).texture, 11u);
    EXPECT_EQ(bb(4).texture, 11u); // all four -1: always A
    // The lap board and the starter have no billboard here: nothing else moved.
    EXPECT_EQ(bb(0).x, 0);
}

TEST_F(flagger_fixture, WithoutLapListsEveryFlaggerStaysAsLoaded)
{
    the_track.gates.first_lap_length = the_track.gates.lap_length = 0;
    the_track.objects.starter_flagger.billboard = 0;
    the_track.objects.starter_flagger.textures[4] = 7;
    race.classification[0] = {0, 4, 0};
    riders[0]->failure = 1;
    bb(2).texture = 99;
    scene_flaggers_update();
    EXPECT_EQ(bb(2).texture, 99u);
    EXPECT_EQ(bb(0).texture, 0u);
    EXPECT_EQ(checkpoints[4].crashed_rider_ahead, 0);
}

TEST_F(flagger_fixture, TimeTrialStarterStandsAtHisSecondPointWithTheLastPicture)
{
    starter_flagger_record &s = the_track.objects.starter_flagger;
    s.billboard = 1;
    s.p0[0] = 0, s.p0[2] = 0;
    s.p1[0] = 8, s.p1[1] = 0.5f, s.p1[2] = 4;
    s.walk_time = 0; // a starter who does not walk jumps
    for (int i = 0; i < 5; i++)
        s.textures[i] = 20 + i;
    race.five_second_steps = 640;
    race.step_counter = 300 * 128;
    race.classification_count = 0; // an empty classification shows L0
    the_track.objects.lap_flagger.billboard = 5;
    for (int i = 0; i < 4; i++)
        the_track.objects.lap_flagger.textures[i] = 30 + i;
    race.finish_laps = 3;
    race.half_race_laps = 2;
    scene_flaggers_update();
    EXPECT_EQ(bb(1).texture, 24u);
    EXPECT_FLOAT_EQ(bb(1).x, 8);
    EXPECT_FLOAT_EQ(bb(1).z, 4);
    EXPECT_TRUE(std::isfinite(bb(1).y));
    EXPECT_EQ(bb(5).texture, 30u);
}

TEST(scene_riders, GhostFadeByDistance)
{
    struct {
        float d, g, fade;
    } cases[] = {{0, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {50, 10, 1},
                 {0, 0, 1},  {3, 0, 1},  {NAN, 10, 1},    {3, -2, 1}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(ghost_fade(c.d, c.g), c.fade) << c.d << " " << c.g;
}

TEST(scene_riders, SpheresOutsideTheViewAreCulled)
{
    camera cam; // at the origin looking along -z, 90 degrees across (tx = 1)
    struct {
        float centre[3];
        float radius;
        int visible;
    } cases[] = {
        {{0, 0, -50}, 1, 1},      // straight ahead
        {{0, 0, 50}, 6, 0},       // behind
        {{0, 0, 3}, 6, 1},        // behind, but the sphere holds the eye
        {{56, 0, -50}, 6, 1},     // just outside the side plane, reaching in
        {{80, 0, -50}, 6, 0},     // well outside
        {{0, -70, -50}, 6, 0},    // below (ty = 0.75)
        {{0, 0, -6000}, 6, 0},    // beyond the far plane
        {{NAN, 0, -50}, 6, 1},    // nothing to judge by
    };
    for (auto &c : cases)
        EXPECT_EQ(scene_sphere_visible(cam, 1, 0.75f, c.centre, c.radius), c.visible)
            << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
}

TEST(scene_billboards, KeysGrowTowardTheCameraAndStayInRange)
{
    const float v[3] = {0, 0, 1}; // looking along -z
    const float near_p[3] = {0, 0, -1}, far_p[3] = {0, 0, -100};
    EXPECT_GT(billboard_key(v, near_p, 0), billboard_key(v, far_p, 0));
    EXPECT_EQ(billboard_key(v, near_p, 0), (int)std::floor(-1024.0 + (1 << 24)));
    const float huge[3] = {0, 0, 1e30f}, tiny[3] = {0, 0, -1e30f}, nan_p[3] = {0, 0, NAN};
    EXPECT_EQ(billboard_key(v, huge, 0), INT_MAX);
    EXPECT_EQ(billboard_key(v, tiny, 0), 0);
    EXPECT_EQ(billboard_key(v, nan_p, 0), 0);
}

TEST(scene_billboards, RadixSortOrdersFarToNearAndStably)
{
    std::mt19937 random(7);
    for (int k : {0, 1, 2, 17, 300}) {
        std::vector<billboard> b(k);
        std::vector<int> order(2 * k + 1);
        for (int i = 0; i < k; i++) {
            // Keys that differ in every byte, with ties.
            b[i].sort_key = (int)(random() % 40) * 0x01010101 % INT_MAX + (int)(random() % 3);
            order[i] = i;
        }
        std::vector<int> want(order.begin(), order.begin() + k);
        std::stable_sort(want.begin(), want.end(), [&](int x, int y) { return b[x].sort_key < b[y].sort_key; });
        billboards_radix_sort(order.data(), k, b.data());
        EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + k), want) << k;
        EXPECT_EQ(order[k], -1);
    }
}

TEST(scene_billboards, OnlyDrawableBillboardsInFrontAreListed)
{
    billboard b[4];
    for (int i = 0; i < 4; i++) {
        b[i].texture = 1;
        b[i].z = -10.0f * (i + 1);
    }
    b[1].a = 0;        // transparent: never listed
    b[2].z = 5;        // behind the camera
    b[3].texture = 0;  // no texture
    int order[8];
    const float v[3] = {0, 0, 1}, c[3] = {0, 0, 0};
    EXPECT_EQ(billboards_list(b, 4, order, v, c), 1);
    EXPECT_EQ(order[0], 0);
    float u[3];
    const float down[3] = {0, 1, 0};
    EXPECT_EQ(billboard_right(down, u), 0); // looking straight down: no billboard drawn
    EXPECT_EQ(billboard_right(v, u), 1);
    EXPECT_FLOAT_EQ(u[0], 1);
    EXPECT_FLOAT_EQ(u[2], 0);
}

// Camera at the origin looking along -z; billboards far to near at distinct angles.
struct batch_case {
    float x[4], z[4];
    unsigned texture[4];
    int lookahead;
    int want[4];
};

TEST(scene_billboards, BatchingPullsTwinsForwardUnlessSomethingBetweenOverlaps)
{
    const batch_case cases[] = {
        // A texture-1 twin three places on moves up next to its twin.
        {{-30, 0, 10, 20}, {-50, -40, -30, -20}, {1, 2, 3, 1}, 8, {0, 3, 1, 2}},
        // "bbopt" 1 and 0 leave the order as sorted.
        {{-30, 0, 10, 20}, {-50, -40, -30, -20}, {1, 2, 3, 1}, 1, {0, 1, 2, 3}},
        {{-30, 0, 10, 20}, {-50, -40, -30, -20}, {1, 2, 3, 1}, 0, {0, 1, 2, 3}},
        // The second billboard stands at the twin's angle: nothing moves.
        {{-30, 40, 10, 20}, {-50, -40, -30, -20}, {1, 2, 3, 1}, 8, {0, 1, 2, 3}},
        // A lookahead of 3 does not reach a twin three places on.
        {{-30, 0, 10, 20}, {-50, -40, -30, -20}, {1, 2, 3, 1}, 3, {0, 1, 2, 3}},
        // A neighbour twin needs no move.
        {{-30, 0, 10, 20}, {-50, -40, -30, -20}, {1, 1, 3, 3}, 8, {0, 1, 2, 3}},
    };
    const float c[3] = {0, 0, 0}, u[3] = {1, 0, 0};
    for (const batch_case &bc : cases) {
        billboard b[4];
        for (int i = 0; i < 4; i++) {
            b[i].x = bc.x[i], b[i].z = bc.z[i], b[i].texture = bc.texture[i];
            b[i].size = 2, b[i].aspect = 1;
        }
        int order[9] = {0, 1, 2, 3, -1};
        billboards_batch(order, b, bc.lookahead, c, u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(order[i], bc.want[i]) << "lookahead " << bc.lookahead << " at " << i;
        EXPECT_EQ(order[4], -1);
    }
    billboard a, d;
    a.x = 0, a.z = -10, d.x = 0.5f, d.z = -20;
    EXPECT_TRUE(billboards_overlap(a, d, c, u));
    d.x = 10;
    EXPECT_FALSE(billboards_overlap(a, d, c, u));
}

TEST(scene_billboards, QuadCornersSpanWidthAndHeight)
{
    billboard b;
    b.x = 1, b.y = 2, b.z = 3, b.size = 4, b.aspect = 0.5f;
    const float u[3] = {0, 0, 1};
    float q[4][3];
    billboard_corners(b, u, q);
    EXPECT_FLOAT_EQ(q[0][2], 2);
    EXPECT_FLOAT_EQ(q[1][2], 4);
    EXPECT_FLOAT_EQ(q[2][1], 6);
    EXPECT_FLOAT_EQ(q[3][1], 6);
    EXPECT_FLOAT_EQ(q[3][2], 2);
}

TEST(scene_statues, CullingByModelDetail)
{
    EXPECT_FALSE(statue_culled(11, 1e12f));
    EXPECT_FALSE(statue_culled(10, 1999.0f * 1999));
    EXPECT_TRUE(statue_culled(10, 2001.0f * 2001));
    EXPECT_FALSE(statue_culled(0, 0));
    EXPECT_TRUE(statue_culled(0, 0.01f));
}

TEST(scene_statues, FacingStatueTurnsTowardAFarCameraOnly)
{
    statue s;
    s.facing_distance = 16;
    const float far_cam[3] = {30, 5, 40};
    statue_face_camera(&s, far_cam, 1, 0);
    // Columns: normalise(dz, 0, -dx), up, normalise(dx, 0, dz) with (dx, dz) = (30, 40).
    EXPECT_FLOAT_EQ(s.orientation[0], 0.8f);
    EXPECT_FLOAT_EQ(s.orientation[6], -0.6f);
    EXPECT_FLOAT_EQ(s.orientation[4], 1);
    EXPECT_FLOAT_EQ(s.orientation[2], 0.6f);
    EXPECT_FLOAT_EQ(s.orientation[8], 0.8f);
    float kept[9];
    std::copy(s.orientation, s.orientation + 9, kept);
    const float near_cam[3] = {3, 0, 4};
    statue_face_camera(&s, near_cam, 1, 0);
    EXPECT_TRUE(std::equal(kept, kept + 9, s.orientation));
    // Right above it the matrix stays, finite.
    const float above[3] = {0, 100, 0};
    statue_face_camera(&s, above, 1, 0);
    EXPECT_TRUE(std::equal(kept, kept + 9, s.orientation));
    // An ordinary statue is never turned.
    statue fixed;
    statue_face_camera(&fixed, far_cam, 1, 0);
    EXPECT_EQ(fixed.orientation[0], 1);
}

TEST(scene_flares, DepthReadsBackAsTheNormalisedDistance)
{
    EXPECT_NEAR(depth_to_distance(0), 0, 1e-6f);
    EXPECT_NEAR(depth_to_distance(1), 1, 1e-4f);
    EXPECT_GT(depth_to_distance(0.999f), depth_to_distance(0.99f));
}

TEST(scene_flares, PlaceOnTheScreenAndTheEyePlane)
{
    camera cam; // at the origin looking along -z
    flare f;
    f.kind = flare_kind_vector;
    f.x = 0, f.y = 0, f.z = -1;
    flare_spot spot;
    ASSERT_TRUE(flare_project(f, cam, 1, 0.75f, 640, 480, &spot));
    EXPECT_EQ(spot.pixel_x, 320);
    EXPECT_EQ(spot.pixel_y, 240);
    f.x = 0.5f; // half way to the right edge
    ASSERT_TRUE(flare_project(f, cam, 1, 0.75f, 640, 480, &spot));
    EXPECT_FLOAT_EQ(spot.screen_x, 0.5f);
    EXPECT_EQ(spot.pixel_x, 480);
    // Outside the view, on the eye plane and behind it: no place, no division by zero.
    const float elsewhere[][3] = {{2, 0, -1}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, NAN, -1}};
    for (auto &e : elsewhere) {
        f.x = e[0], f.y = e[1], f.z = e[2];
        EXPECT_FALSE(flare_project(f, cam, 1, 0.75f, 640, 480, &spot)) << e[0] << " " << e[2];
    }
    // A point flare is taken relative to the eye.
    flare p;
    p.kind = flare_kind_point;
    cam.position[2] = 100;
    p.z = 100; // at the eye itself
    EXPECT_FALSE(flare_project(p, cam, 1, 0.75f, 640, 480, &spot));
    p.z = 90;
    ASSERT_TRUE(flare_project(p, cam, 1, 0.75f, 640, 480, &spot));
    EXPECT_FLOAT_EQ(spot.eye_z, 10);
}

TEST(scene_flares, ShineNeedsABrightPixelAndNothingNearer)
{
    flare sun;
    sun.kind = flare_kind_vector;
    flare_spot spot;
    const unsigned char bright[3] = {250, 250, 250}, dull[3] = {250, 223, 250};
    EXPECT_TRUE(flare_shines(sun, spot, bright, 1));
    EXPECT_FALSE(flare_shines(sun, spot, dull, 1));
    // A statue at 30 % of the far distance hides the sun; depth of a point at distance s:
    // the inverse of depth_to_distance.
    auto depth_at = [](float s) {
        double d = s / 0.00020001 + 0.25;
        return (float)((-1250 / d + 5000) / 4999.75);
    };
    EXPECT_FALSE(flare_shines(sun, spot, bright, depth_at(0.3f)));
    EXPECT_TRUE(flare_shines(sun, spot, bright, depth_at(0.5f)));
    // A lamp 100 ft away hides behind anything nearer than 100 ft.
    flare lamp;
    lamp.kind = flare_kind_point;
    spot.eye_z = 100;
    EXPECT_FALSE(flare_shines(lamp, spot, bright, depth_at(50 * 0.00020001f)));
    EXPECT_TRUE(flare_shines(lamp, spot, bright, depth_at(200 * 0.00020001f)));
}

TEST(scene_flares, EdgesFadeAndElementsLineUp)
{
    float tx = 1, ty = 0.75f, k = 0.75f / 32;
    EXPECT_FLOAT_EQ(flare_edge_fade(0, 0, tx, ty), 1);
    EXPECT_NEAR(flare_edge_fade(tx - k / 2, 0, tx, ty), 0.5f, 1e-4f);
    EXPECT_NEAR(flare_edge_fade(0, -ty + k / 4, tx, ty), 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(flare_edge_fade(tx, 0, tx, ty), 0);
    EXPECT_FLOAT_EQ(flare_edge_fade(0, 0, 0, 0), 1);
    float x, y;
    flare_element_centre(0, -1, 0.5f, 0.25f, &x, &y); // b = -1: mirrored through the centre
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(y, -0.25f);
    flare_element_centre(1, 0, 0.5f, 0.25f, &x, &y); // a: across the line
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, -0.5f);
}

TEST(scene_cameras, RidersEyeFromHisBodyPitchedDown)
{
    ASSERT_TRUE(world_create());
    rider *r = rider_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    dBodyID body = rider_get_rider_body(r);
    const dReal *p = dBodyGetPosition(body);
    camera low = first_person_camera(r, 0, 0);
    EXPECT_NEAR(low.position[1], p[1] + 0.5f, 1e-4f);
    EXPECT_NEAR(low.position[2], p[2] - 0.4f, 1e-4f);
    camera high = first_person_camera(r, 1, 0);
    EXPECT_NEAR(high.position[1], p[1] + 1.0583830f, 1e-4f);
    camera down = first_person_camera(r, 0, 90);
    // Looking straight down: minus the backward axis is world down.
    EXPECT_NEAR(down.rotation[1][2], 1, 1e-5f);
    EXPECT_NEAR(down.rotation[2][1], -1, 1e-5f);
    camera odd = first_person_camera(r, NAN, NAN);
    for (auto &row : odd.rotation)
        for (float v : row)
            EXPECT_TRUE(std::isfinite(v));
    rider_free(r);
}

TEST(scene_cameras, ViewsLeaveTheirListenerAndTheListenerHearsFromTheCamera)
{
    ASSERT_TRUE(world_create());
    race = race_state{};
    loop = loop_state{};
    rider *r = rider_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    race.riders[0] = r;
    race.rider_kinds[0] = rider_kind_robot;
    dBodySetLinearVel(rider_get_rider_body(r), 1, 2, 3);
    dBodySetLinearVel(rider_get_frame_body(r), 4, 5, 6);
    camera cam;
    ASSERT_TRUE(scene_first_person_view(0, &cam));
    EXPECT_EQ(loop.listener_velocity[2], 3);
    ASSERT_TRUE(scene_chase_view(&cam));
    EXPECT_EQ(loop.listener_velocity[0], 4);
    scene_camera_publish(cam);
    scene_listener_update();
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(engine_sound_listener.position[k], cam.position[k]);
        EXPECT_EQ(engine_sound_listener.right[k], cam.rotation[k][0]);
        EXPECT_EQ(the_track.camera_dir[k], -cam.rotation[k][2]);
    }
    EXPECT_EQ(engine_sound_listener.velocity[1], 5);
    scene_free_view(&cam);
    EXPECT_EQ(loop.listener_velocity[0], 0);
    EXPECT_FALSE(scene_first_person_view(5, &cam));
    race = race_state{};
    rider_free(r);
}

} // namespace
