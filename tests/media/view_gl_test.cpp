// The projection matrix and viewport, and the loading screen read back with glReadPixels:
// the title picture in the middle, the message at the top left, the build stamp at the
// bottom right, black elsewhere.
#include "media/font.h"
#include "media/glext_gl.h"
#include "media/image.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "media/view.h"
#include "media/widget.h"
#include "tests/data/fixture.h"
#include "tests/frame_check.h"

#include <filesystem>

using namespace fixture;
using namespace frame_check;

namespace {

// Each test works in a real 320 x 240 GL window that the fixture opens, and judges the result by
// GL's own state or by the share of pixels of a given colour inside a box. Settings, fonts,
// textures and GL capabilities are globals, so the fixture puts them back around every test. The
// loading test first writes its own font and title files, then loads them, sets the projection and
// draws. The colours and places it expects therefore follow from the two pictures built here.
constexpr int win_w = 320, win_h = 240;

// A font picture of 94 cells, 6 x 10 pixels each: a white block on black in the upper half
// of every cell, so that a glyph drawn upside down shows.
void write_fixture_font(const fs::path &path)
{
    // The sheet is 94 * 6 = 564 pixels wide and 10 high, so the buffer takes 564 * 10 * 3 = 16920
    // bytes.
    int cells = 94, w = cells * 6, h = 10;
    std::vector<uint8_t> rgb((size_t)w * h * 3, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int cx = x % 6;
            // Here y counts down from the top of the cell. Rows 1 to 4 hold ink and rows 5 to 9
            // none, which is what lets the loading test tell upright glyphs from flipped ones.
            bool ink = cx >= 1 && cx <= 4 && y >= 1 && y <= 4;
            bool marker = (y == 0 && cx == 0) || (x == 0 && y == 0);
            uint8_t *p = &rgb[((size_t)(h - 1 - y) * w + x) * 3]; // bottom row first
            if (marker)
                p[0] = 255, p[1] = 0, p[2] = 255;
            else if (ink)
                p[0] = p[1] = p[2] = 255;
        }
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(png_write_rgb(path.c_str(), rgb.data(), w, h));
}

// The title: orange at the top left, blue elsewhere.
bytes fixture_title()
{
    // The binary PPM header is followed by 64 * 64 * 3 = 12288 bytes, top row first. The colour
    // strings are built with an explicit length of 3 because blue starts with zero bytes, which
    // would otherwise end the string.
    bytes out = "P6\n64 64\n255\n";
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            out += x < 32 && y < 32 ? bytes("\xff\x80\x00", 3) : bytes("\x00\x00\xff", 3);
    return out;
}

class view_gl : public folders {
protected:
    gl_window win;
    void SetUp() override
    {
        folders::SetUp();
        // A skip here leaves out the test body, but TearDown still runs, which is why it asks for
        // win.window before making GL calls.
        if (!win.open(win_w, win_h))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        gl_load_extensions();
        settings_reset();
        textures_reset();
    }
    void TearDown() override
    {
        if (win.window) {
            // The texture clean-up comes before win.end because GL calls need a live context.
            textures_reset();
            textures_gl_sync();
            win.end();
        }
        main_font = number_font = condensed_number_font = font{};
        loading_title_texture = 0;
        gl_caps = gl_capabilities{};
        settings_reset();
        folders::TearDown();
    }
};

} // namespace

TEST_F(view_gl, projection_matrix_and_viewport)
{
    settings.fov.value = 90;
    ASSERT_TRUE(projection_set(640, 480));
    GLfloat m[16];
    // GL hands the matrix back column by column: m[11] is the bottom row of the third column and
    // m[14] the third row of the last. With a near plane of 0.25, m[0] is 2 * 0.25 / 0.5 = 1.
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // glFrustum(-W/4, W/4, -H/4, H/4, 0.25, 5000) with W = 1, H = 0.75.
    EXPECT_NEAR(m[0], 1.0, 1e-5);
    EXPECT_NEAR(m[5], 1 / 0.75, 1e-5);
    EXPECT_NEAR(m[10], -(5000 + 0.25) / (5000 - 0.25), 1e-5);
    EXPECT_NEAR(m[11], -1, 1e-6);
    EXPECT_NEAR(m[14], -2 * 5000 * 0.25 / (5000 - 0.25), 1e-4);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FLOAT_EQ(view_half_width, 1);
    EXPECT_FLOAT_EQ(view_half_height, 0.75f);

    // A window of no size changes nothing.
    EXPECT_FALSE(projection_set(0, 0));
    EXPECT_FALSE(projection_set(640, 0));
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_FLOAT_EQ(view_half_width, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(view_gl, loading_screen_shows_title_message_and_stamp)
{
    write_fixture_font(data / "font.png");
    write(data / "title.ppm", fixture_title());
    fonts_load();
    ASSERT_NE(main_font.texture, 0u);
    loading_title_texture = texture_load(title_texture_name);
    ASSERT_NE(loading_title_texture, 0u);
    settings.fov.value = 90; // W = 1, H = 0.75: the title is 120 pixels square in the middle
    ASSERT_TRUE(projection_set(win_w, win_h));

    // The clear colour is far from black, so the black expected around the title has to be painted
    // by loading_screen_draw itself.
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    loading_screen_draw("Loading track...");
    frame with_text = read_back(win_w, win_h);
    EXPECT_TRUE(not_blank(with_text));
    // The title covers x 100 to 220 and y 60 to 180. The boxes stay 5 pixels inside each colour's
    // area, so blended edge pixels don't count.
    EXPECT_GT(share_of(with_text, {105, 65, 155, 115}, {255, 128, 0}), 0.95) << "the title's top left, upright";
    EXPECT_GT(share_of(with_text, {105, 125, 155, 175}, {0, 0, 255}), 0.95) << "the title's bottom left";
    EXPECT_GT(share_of(with_text, {165, 65, 215, 175}, {0, 0, 255}), 0.95) << "the title's right half";
    EXPECT_GT(share_of(with_text, {0, 40, 95, 200}, {0, 0, 0}), 0.99) << "black around the title";
    EXPECT_GT(share_of(with_text, {0, 0, 80, 10}, {255, 255, 255}, 40), 0.1) << "the message at the top left";
    EXPECT_GT(share_of(with_text, {0, 0, 80, 5}, {255, 255, 255}, 40),
              2 * share_of(with_text, {0, 5, 80, 10}, {255, 255, 255}, 40))
        << "glyphs upright: their ink in the upper half of the line";
    std::filesystem::create_directories("frames");
    save_png(with_text, "frames/loading_fixture.png");
    EXPECT_GT(share_of(with_text, {240, 232, 320, 240}, {191, 191, 191}, 40), 0.05) << "the build stamp";
    EXPECT_LT(share_of(with_text, {0, 232, 200, 240}, {191, 191, 191}, 40), 0.01) << "right-aligned";

    glClear(GL_COLOR_BUFFER_BIT);
    loading_screen_draw("");
    frame plain = read_back(win_w, win_h);
    EXPECT_GT(changed_share(with_text, plain, {0, 0, 100, 10}), 0.1) << "no message, no text";
    EXPECT_LT(changed_share(with_text, plain, {100, 40, 320, 240}), 0.01) << "the rest stays";
    EXPECT_GT(share_of(plain, {0, 0, 80, 10}, {0, 0, 0}), 0.99);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
