// The HUD drawn under Xvfb over a plain grey view: the lean band, a see-through dark band around
// the middle of the view that spans the rider's roll against the ground. It lies over the ground
// in the rider's-eye view (the camera rolls with the bike) and so looks like a darker patch of
// ground with one curved and one straight hard edge; these checks pin where it is and how dark.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "data/files.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/glext.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "media/widget.h"
#include "shell/hud.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "tests/frame_check.h"
#include "track/ground_gl.h"
#include "track/track.h"

using namespace frame_check;

namespace {

constexpr int frame_w = 640, frame_h = 512;
constexpr int grey = 128;

struct hud_gl : ::testing::Test {
    gl_window win;
    void SetUp() override
    {
        if (!win.open(frame_w, frame_h))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        data_locate();
        gl_load_extensions();
        settings_reset();
        std::filesystem::create_directories("frames");
        ASSERT_TRUE(world_create());
        track_dirs = {"pebblepit"};
        options = game_options{};
        options.learn_lines = 0;
        loop = loop_state{};
        loop.frame_width = frame_w;
        loop.frame_height = frame_h;
        int lineup[race_slots] = {lineup_robot};
        race_setup setup;
        setup.lineup = lineup;
        setup.track = "pebblepit";
        race_reset(setup);
        ASSERT_NE(race_rider(0), nullptr);
        // Past the caption of the first seconds, which would cross the middle of the view.
        race.step_counter = race.gate_drop_step + 10 * 128;
        loop.viewed_slot = 0;
    }
    void TearDown() override
    {
        if (win.window) {
            race_free_riders(0);
            track_free();
            ground_gl_free();
            textures_reset();
            models_reset();
            textures_gl_sync();
            models_gl_sync();
            win.end();
        }
        gl_caps = gl_capabilities{};
    }
    // The rider's frame turned about the world's z axis by a radians (positive: right side down),
    // on the flat start straight.
    void roll(float a)
    {
        dBodyID body = rider_get_frame_body(race_rider(0));
        dMatrix3 m = {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0};
        dBodySetRotation(body, m);
    }
    frame draw(const char *png)
    {
        glViewport(0, 0, frame_w, frame_h);
        glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        projection_set((float)frame_w, (float)frame_h);
        hud_draw();
        frame f = read_back(frame_w, frame_h);
        save_png(f, png);
        return f;
    }
};

// The pixel at a radius (in units of the band's outer radius) and an angle above the horizontal
// on one side of the middle of the view (side +1 right, -1 left).
const uint8_t *band_pixel(const frame &f, int side, float radius, float above)
{
    float outer = hud_lean_scale * frame_h / 2;
    int x = (int)std::lround(frame_w / 2 + side * radius * outer * std::cos(above));
    int y = (int)std::lround(frame_h / 2 - radius * outer * std::sin(above));
    return f.at(x, y);
}

int level(const uint8_t *p) { return (p[0] + p[1] + p[2]) / 3; }

} // namespace

TEST_F(hud_gl, LeanBandSpansTheRollAroundTheMiddle)
{
    const float a = 0.35f; // 20 degrees, right side down: the ground's normal leans to the left
    roll(a);
    frame f = draw("frames/hud_lean_right.png");
    // Darkest at the outer edge, a quarter at most, fading inward to nothing at half the radius.
    int outer = level(band_pixel(f, 1, 0.97f, a / 2)), middle = level(band_pixel(f, 1, 0.75f, a / 2));
    EXPECT_NEAR(outer, grey * (1 - 0.25 * 0.94), 6);
    EXPECT_NEAR(middle, grey * (1 - 0.25 * 0.5), 6);
    EXPECT_NEAR(level(band_pixel(f, 1, 0.45f, a / 2)), grey, 2);
    // Hard edges: beyond the outer radius, below the horizontal and above the roll, the view is
    // untouched; black, so no hue.
    EXPECT_NEAR(level(band_pixel(f, 1, 1.03f, a / 2)), grey, 2);
    EXPECT_NEAR(level(band_pixel(f, 1, 0.9f, -0.02f)), grey, 2);
    EXPECT_NEAR(level(band_pixel(f, 1, 0.9f, a + 0.03f)), grey, 2);
    EXPECT_NEAR(level(band_pixel(f, 1, 0.9f, a - 0.03f)), grey * (1 - 0.25 * 0.8), 6);
    const uint8_t *p = band_pixel(f, 1, 0.97f, a / 2);
    EXPECT_LE(std::abs(p[0] - p[2]), 2);
    // Nothing on the other side.
    EXPECT_NEAR(level(band_pixel(f, -1, 0.97f, a / 2)), grey, 2);

    // The other way round it is on the left; past 36 degrees it turns red.
    roll(-0.8f);
    frame left = draw("frames/hud_lean_left_red.png");
    const uint8_t *q = band_pixel(left, -1, 0.97f, 0.4f);
    EXPECT_NEAR(q[1], grey * (1 - 0.25 * 0.94), 6);
    EXPECT_GT(q[0], q[1] + 20);
    EXPECT_NEAR(level(band_pixel(left, 1, 0.97f, 0.4f)), grey, 2);

    // Switched off, the middle of the view stays as the scene left it.
    settings.lean_indicator.index = 0;
    frame off = draw("frames/hud_lean_off.png");
    EXPECT_NEAR(level(band_pixel(off, -1, 0.97f, 0.4f)), grey, 2);
    EXPECT_EQ(share_of(off, {frame_w / 4, frame_h / 4, frame_w * 3 / 4, frame_h * 3 / 4}, {grey, grey, grey}, 2), 1.0);
}
