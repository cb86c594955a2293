// The editor's view under Xvfb on the sample track: the ground from straight above with the
// panel down the left and the overlay of each mode, saved as PNGs to look at. The panel
// darkens the ground behind it, the brush circles and object symbols show where the headless
// frame puts them, and the ground fills the map.
#include "../track/ground_view.h"
#include "../track/track_fixture.h"
#include "tests/frame_check.h"

#include "data/stream.h"
#include "editor/editor.h"
#include "editor/input.h"
#include "editor/view.h"
#include "game/loop.h"
#include "media/font.h"
#include "media/glext.h"
#include "media/model_gl.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "track/tiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

constexpr const char *sample_track = "copperhollow";
constexpr int width = 1024, height = 768;

std::string picture_folder()
{
    const char *env = getenv("KV_EDITOR_PICTURES");
    std::string folder = env && env[0] ? env : "editor_pictures";
    mkdir(folder.c_str(), 0755);
    return folder;
}

double mean_level(const std::vector<uint8_t> &rows, int x0, int y0, int x1, int y1)
{
    double s = 0;
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++)
            for (int c = 0; c < 3; c++)
                s += rows[((size_t)y * width + x) * 3 + c];
    return n ? s / n / 3 : 0;
}

bool white_near(const std::vector<uint8_t> &rows, int cx, int cy, int reach)
{
    for (int y = std::max(cy - reach, 0); y <= std::min(cy + reach, height - 1); y++)
        for (int x = std::max(cx - reach, 0); x <= std::min(cx + reach, width - 1); x++) {
            const uint8_t *p = &rows[((size_t)y * width + x) * 3];
            if (p[0] > 240 && p[1] > 240 && p[2] > 240)
                return true;
        }
    return false;
}

class editor_view_gl : public ::testing::Test {
protected:
    frame_check::gl_window view;
    void SetUp() override
    {
        if (!view.open(width, height) || !view.begin())
            GTEST_SKIP() << "no display";
        gl_load_extensions();
        ASSERT_EQ(fonts_load(), 1) << "the panel's texts are drawn with the game's font";
        track_editor_init = editor_init;
        track_editor_free = editor_free;
        editor_panel_reset();
        ASSERT_EQ(fixture_load(sample_track), 1);
        ASSERT_EQ(editor.record, &the_track);
        ASSERT_NE(the_track.tile_textures[0], 0u) << "the texture layer loads the tiles";
        loop.frame_width = width;
        loop.frame_height = height;
        view_half_height = 1;
        view_half_width = (float)width / height;
    }
    void TearDown() override
    {
        if (!view.surface)
            return;
        // Every GL name goes with this context: the next test's window makes its own.
        ground_gl_free();
        track_free();
        textures_reset();
        textures_gl_sync();
        models_reset();
        models_gl_sync();
        track_editor_init = nullptr;
        track_editor_free = nullptr;
        main_font = number_font = condensed_number_font = font{};
        gl_caps = gl_capabilities{};
        view.end();
    }
    // Frames enough for the rings and the detail around the mouse, then the picture.
    std::vector<uint8_t> frames(const char *name)
    {
        for (int frame = 0; frame < 60; frame++) {
            editor_draw();
            ground_lod_step(&the_track);
        }
        editor_draw();
        frame_check::frame f = frame_check::read_back(width, height);
        EXPECT_TRUE(frame_check::save_png(f, (picture_folder() + "/" + name + ".png").c_str()));
        std::vector<uint8_t> rows = f.rgb;
        return rows;
    }
    static void mouse_at_map(float x, float z)
    {
        float k = editor_feet_per_pixel();
        cursor_x = (int)std::lround((x - editor.view_x) / k) + width / 2;
        cursor_y = (int)std::lround((z - editor.view_z) / k) + height / 2;
    }
};

TEST_F(editor_view_gl, each_mode_over_the_ground_with_its_panel)
{
    cursor_x = 700;
    cursor_y = 400;
    editor_set_mode(editor_raise);
    std::vector<uint8_t> raise = frames("editor_raise");
    // The panel's half-black box over the ground: darker than the same ground seen beside it
    // (by less than half: its bars are lighter, and the real tile textures are dark greens).
    double panel = mean_level(raise, 10, 200, 140, 560), map = mean_level(raise, 300, 200, 430, 560);
    EXPECT_GT(map, 20) << "the ground is drawn";
    EXPECT_LT(panel, map * 0.9) << panel << " vs " << map;
    // The brush's outer circle: Radius pixels from the mouse.
    int radius = (int)editor_widgets.radius.value;
    EXPECT_TRUE(white_near(raise, cursor_x + radius, cursor_y, 2));
    EXPECT_TRUE(white_near(raise, cursor_x, cursor_y - radius, 2));

    // Timing gates: the white and black rings of each checkpoint in view.
    editor_set_mode(editor_timing_gate);
    editor.selected_checkpoint = 0;
    editor_frame f;
    editor_frame_build(&f);
    std::vector<uint8_t> gates = frames("editor_timing_gates");
    float k = editor_feet_per_pixel();
    const checkpoint &c = the_track.gates.checkpoints[0];
    int gx = (int)std::lround((c.point[0] - editor.view_x) / k) + width / 2;
    int gy = (int)std::lround((c.point[2] - editor.view_z) / k) + height / 2;
    if (gx > 160 && gx < width && gy >= 0 && gy < height) {
        EXPECT_TRUE(white_near(gates, gx, gy, (int)(f.r / k) + 2)) << "the selected gate's rings";
    }

    // Statues: a symbol at each statue.
    editor_set_mode(editor_statues);
    if (the_track.objects.statues.count > 0) {
        const statue *s = statue_at(0);
        editor.view_x = s->x;
        editor.view_z = s->z;
        editor_widgets.zoom.value = 4;
        editor.selected_statue = 0;
    }
    frames("editor_statues");

    editor_widgets.zoom.value = 1;
    editor.view_x = editor.view_z = the_track.world_size / 2;
    editor_set_mode(editor_tilemap);
    frames("editor_tilemap");
    editor_set_mode(editor_decals);
    frames("editor_decals");
}

} // namespace
