// The race drawn under Xvfb: forty robots on the start grid of Copper Hollow seen from the
// chase camera, the rider's eye and the free camera, mid-race with roost in the air, and a
// ghost in a time trial. Each frame is saved under "frames/" to look at; the checks ask what
// a player would see: not blank, sky above and ground below, a picture that moves with the
// camera, and a ghost that lets the ground show through.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/files.h"
#include "data/helpers.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/glext.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/render_stats.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "media/widget.h"
#include "shell/rider_draw.h"
#include "shell/scene.h"
#include "sim/bike.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "tests/frame_check.h"
#include "tests/game/race_helpers.h"
#include "track/ground_gl.h"
#include "track/track.h"

using namespace frame_check;

namespace {

constexpr int frame_w = 640, frame_h = 512;

struct scene_gl : ::testing::Test {
    gl_window win;
    void SetUp() override
    {
        if (!win.open(frame_w, frame_h))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        data_locate();
        gl_load_extensions();
        shaders_init();
        settings_reset();
        std::filesystem::create_directories("frames");
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        options = game_options{};
        options.learn_lines = 0;
        loop = loop_state{};
        loop.frame_width = frame_w;
        loop.frame_height = frame_h;
    }
    void TearDown() override
    {
        if (win.window) {
            // The next test loads the track again, with models and textures of its own.
            race_free_riders(0);
            track_free();
            ground_gl_free();
            shaders_free();
            textures_reset();
            models_reset();
            textures_gl_sync();
            models_gl_sync();
            win.end();
        }
        gl_caps = gl_capabilities{};
    }
    void robots(int count)
    {
        race.step_counter = 0;
        int lineup[race_slots] = {};
        for (int i = 0; i < count; i++)
            lineup[i] = lineup_robot;
        race_setup setup;
        setup.lineup = lineup;
        setup.skill = 2;
        setup.track = "copperhollow";
        race_reset(setup);
    }
    frame draw(const camera &cam, int viewed, const char *png)
    {
        glViewport(0, 0, frame_w, frame_h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_draw(cam, viewed);
        frame f = read_back(frame_w, frame_h);
        save_png(f, png);
        return f;
    }
};

// A camera at eye looking at target, upright.
camera look_from(fvec3 eye, fvec3 target)
{
    fvec3 back = eye - target;
    back = back * (1 / fvec3_length(back));
    fvec3 right = fvec3_cross({0, 1, 0}, back);
    right = right * (1 / fvec3_length(right));
    fvec3 up = fvec3_cross(back, right);
    camera c;
    fvec3_store(eye, c.position);
    const fvec3 cols[3] = {right, up, back};
    for (int k = 0; k < 3; k++) {
        c.rotation[0][k] = cols[k].x;
        c.rotation[1][k] = cols[k].y;
        c.rotation[2][k] = cols[k].z;
    }
    return c;
}

region top_band(const frame &f) { return {0, 0, f.width, f.height / 10}; }
region bottom_band(const frame &f) { return {0, f.height * 9 / 10, f.width, f.height}; }

TEST_F(scene_gl, StartGridFromEveryCamera)
{
    robots(40);
    ASSERT_NE(race_rider(39), nullptr);
    for (int i = 0; i < 64; i++)
        race_step();
    camera chase = chase_camera(race_rider(20), 0, 0);
    frame grid = draw(chase, -1, "frames/scene_grid_chase.png");
    EXPECT_TRUE(not_blank(grid, 40));
    // The sky is bright and blue-ish above; the ground below is not the sky.
    rgb_colour sky = mean_of(grid, top_band(grid)), ground = mean_of(grid, bottom_band(grid));
    EXPECT_GT(sky.b, sky.r) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.b + sky.g + sky.r, 300);
    EXPECT_GT(std::abs(sky.b - ground.b) + std::abs(sky.r - ground.r), 40);
    EXPECT_GT(render_stats.model_triangles.count, 0);

    camera eye = first_person_camera(race_rider(20), 0.5f, 0);
    frame first = draw(eye, 20, "frames/scene_grid_eye.png");
    EXPECT_TRUE(not_blank(first, 40));

    // The whole grid from above and behind it.
    fvec3 centre{}, forward{};
    for (int slot = 0; slot < race_slots; slot++) {
        dBodyID frame_body = rider_get_frame_body(race_rider(slot));
        centre = centre + fvec3_from_ode(dBodyGetPosition(frame_body)) * (1.0f / race_slots);
        float z[3];
        ode_body_axis(frame_body, 0, 0, -1, z);
        forward = forward + fvec3_from(z);
    }
    forward.y = 0;
    forward = forward * (1 / fvec3_length(forward));
    camera above = look_from(centre - forward * 22 + fvec3{0, 12, 0}, centre + forward * 6);
    frame overview = draw(above, -1, "frames/scene_grid_overview.png");
    EXPECT_TRUE(not_blank(overview, 40));
    // --super-debug adds the robots' lanes and the crosses of their paths.
    debug_level = 2;
    frame debug = draw(above, -1, "frames/scene_grid_super_debug.png");
    debug_level = 0;
    EXPECT_GT(changed_share(overview, debug, whole(debug)), 0.01);

    // The camera moves: so does the picture.
    camera turned = chase;
    camera_place(race_rider(0));
    free_cam_yaw = 1.2f;
    free_cam_pitch = -0.2f;
    turned = free_camera();
    frame moved = draw(turned, -1, "frames/scene_grid_free.png");
    EXPECT_GT(changed_share(grid, moved, whole(grid)), 0.3);
}

TEST_F(scene_gl, MidRaceRoostFlies)
{
    robots(40);
    settings.roost_density.value = 1000;
    // Two seconds after the gate drops the whole field throws dirt.
    while (race.step_counter < race.gate_drop_step + 2 * 128)
        race_step();
    ASSERT_GT(roost_count(), 0);
    // From behind the last rider, looking up the field.
    const rider *last = race_rider(race.classification[race.classification_count - 1].slot);
    ASSERT_NE(last, nullptr);
    frame f = draw(chase_camera(last, 0, 0), -1, "frames/scene_mid_race.png");
    EXPECT_TRUE(not_blank(f, 40));
    int sprites = 0;
    const billboard *b = static_cast<const billboard *>(the_track.objects.billboards.items);
    const int *order = static_cast<const int *>(the_track.objects.billboard_order.items);
    for (int i = 0; i < render_stats.billboards.count; i++)
        sprites += order[i] < roost_sprite_count;
    EXPECT_GT(sprites, 20) << "roost sprites drawn";
    (void)b;
    // Low behind a rider in the middle of the field, where the dirt flies toward the camera.
    const rider *mid = race_rider(race.classification[race.classification_count / 2].slot);
    dBodyID body = rider_get_frame_body(mid);
    fvec3 at = fvec3_from_ode(dBodyGetPosition(body)), back{};
    float z[3];
    ode_body_axis(body, 0, 0, 1, z);
    back = fvec3_from(z);
    back.y = 0;
    back = back * (1 / fvec3_length(back));
    frame low = draw(look_from(at + back * 9 + fvec3{0, 2.5f, 0}, at - back * 20), -1, "frames/scene_roost.png");
    EXPECT_TRUE(not_blank(low, 40));
    // And from his eye, riding.
    int slot = race.classification[race.classification_count / 2].slot;
    camera eye;
    ASSERT_TRUE(scene_first_person_view(slot, &eye));
    frame riding = draw(eye, slot, "frames/scene_mid_race_eye.png");
    EXPECT_TRUE(not_blank(riding, 40));
}

TEST_F(scene_gl, GhostIsTranslucent)
{
    robots(2);
    rider *local = race_rider(0), *ghost = race_rider(1);
    ASSERT_TRUE(local && ghost);
    for (int i = 0; i < 64; i++)
        race_step();
    // The ghost 7.5 ft to the local rider's side: half faded with the default distance 10.
    const dReal *a = dBodyGetPosition(rider_get_frame_body(local)), *b = dBodyGetPosition(rider_get_frame_body(ghost));
    bike_move(ghost, float(a[0] + 7.5 - b[0]), float(a[1] - b[1]), float(a[2] - b[2]));
    race.rider_kinds[0] = rider_kind_human;
    race.rider_kinds[1] = rider_kind_outside;
    settings.ghost_fade_distance.value = 10;
    scene_riders plan;
    scene_riders_plan(-1, &plan);
    EXPECT_NEAR(plan.fade[1], 0.5f, 0.01f);

    camera cam = chase_camera(local, 1, 0);
    frame faded = draw(cam, -1, "frames/scene_ghost.png");
    race.rider_kinds[1] = rider_kind_robot;
    frame opaque = draw(cam, -1, "frames/scene_ghost_opaque.png");
    race.riders[1] = nullptr;
    frame none = draw(cam, -1, "frames/scene_ghost_none.png");
    race.riders[1] = ghost;
    // Where the opaque rider covers the scene, the ghost shows something of both.
    long covered = 0, between = 0;
    for (int y = 0; y < frame_h; y++)
        for (int x = 0; x < frame_w; x++) {
            const uint8_t *o = opaque.at(x, y), *n = none.at(x, y), *g = faded.at(x, y);
            int d = std::abs(o[0] - n[0]) + std::abs(o[1] - n[1]) + std::abs(o[2] - n[2]);
            if (d < 60)
                continue;
            covered++;
            int to_o = std::abs(g[0] - o[0]) + std::abs(g[1] - o[1]) + std::abs(g[2] - o[2]);
            int to_n = std::abs(g[0] - n[0]) + std::abs(g[1] - n[1]) + std::abs(g[2] - n[2]);
            between += to_o > d / 5 && to_n > d / 5;
        }
    ASSERT_GT(covered, 200);
    EXPECT_GT((double)between / covered, 0.5) << between << " of " << covered;
}

TEST_F(scene_gl, TimeTrialGhostRidesAhead)
{
    // A time trial on Pebble Pit: the player (ridden by the robot driver) crosses the line and
    // the ghost of the lap file comes out to ride with him. With no fast lap yet the lap file
    // holds no frames, so the ghost stays where it is put: 7.5 ft ahead, half faded.
    for (const char *name : {"@pebblepit/fastlap.kvdemo", "@pebblepit/lastlap.kvdemo"}) {
        char *path = data_write_path(name);
        remove(path);
        free(path);
    }
    race_rider_observer = human_as_robot;
    reset_on("pebblepit", nullptr, 0, 1, 0, 1, 2);
    for (int i = 0; i < 128 * 60 && !race_rider(1); i++)
        race_step();
    race_rider_observer = nullptr;
    rider *player = race_rider(0), *ghost = race_rider(1);
    ASSERT_TRUE(player && ghost);
    EXPECT_EQ(race.rider_kinds[1], rider_kind_outside);
    dBodyID frame_body = rider_get_frame_body(player);
    float ahead[3];
    ode_body_axis(frame_body, 0, 0, -1, ahead);
    const dReal *a = dBodyGetPosition(frame_body), *b = dBodyGetPosition(rider_get_frame_body(ghost));
    bike_move(ghost, float(a[0] + 7.5 * ahead[0] - b[0]), float(a[1] - b[1]), float(a[2] + 7.5 * ahead[2] - b[2]));
    scene_riders plan;
    scene_riders_plan(-1, &plan);
    EXPECT_EQ(plan.local_slot, 0);
    EXPECT_NEAR(plan.fade[1], 0.5f, 0.02f);
    frame f = draw(chase_camera(player, 1, 0), -1, "frames/scene_time_trial.png");
    EXPECT_TRUE(not_blank(f, 40));
    demo_play_close();
    demo_record_stop();
}

} // namespace
