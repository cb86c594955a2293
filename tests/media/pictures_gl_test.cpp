// Pictures of the real data set to look at: the loading screen, and a model sheet with every
// bike part and the rider drawn in a row, each lit and textured as the game loads it. Saved
// as PNG under the build folder ("frames/"); the checks ask only what a player would notice
// at once (the title is there, the text is there, every part covers its cell).
#include "data/files.h"
#include "media/font.h"
#include "media/glext.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "media/widget.h"
#include "sim/bike.h"
#include "tests/frame_check.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

using namespace frame_check;

namespace {

// Each test picks its own window size, so the setup is a call from the test body, not a SetUp
// override.
class pictures : public ::testing::Test {
protected:
    gl_window win;
    void open(int w, int h)
    {
        if (!win.open(w, h))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        data_locate();
        // Needs the context made current above, and has to run before the shaders, which depend on
        // what it finds.
        gl_load_extensions();
        shaders_init();
        settings_reset();
        std::filesystem::create_directories("frames");
    }
    void TearDown() override
    {
        if (win.window) {
            shaders_free();
            // The resets come first and the sync calls after them, so that GL objects given up by
            // the caches can be deleted. All of it needs the context, which win.end() gives up.
            textures_reset();
            models_reset();
            textures_gl_sync();
            models_gl_sync();
            win.end();
        }
        // These globals hold names from the closed context, so a later test must not find them
        // set.
        main_font = number_font = condensed_number_font = font{};
        loading_title_texture = 0;
        gl_caps = gl_capabilities{};
    }
};

// Bounds of a model's parts (current positions).
void bounds(const model *m, float lo[3], float hi[3])
{
    // The box starts inside out, so the first vertex sets both ends. Without any vertex it stays
    // that way.
    for (int k = 0; k < 3; k++)
        lo[k] = 1e30f, hi[k] = -1e30f;
    for (const model *p = m; p; p = p->next.get())
        for (int i = 0; i < p->vertex_count; i++)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], p->positions[(size_t)i * 3 + k]);
                hi[k] = std::max(hi[k], p->positions[(size_t)i * 3 + k]);
            }
}

} // namespace

TEST_F(pictures, loading_screen)
{
    const int w = 800, h = 600;
    open(w, h);
    int font = fonts_load();
    loading_title_texture = texture_load(title_texture_name);
    ASSERT_TRUE(projection_set(w, h));
    glClear(GL_COLOR_BUFFER_BIT);
    loading_screen_draw("Loading track...");
    frame f = read_back(w, h);
    // Saved before the data is checked, so there is a picture to look at even when the test is
    // skipped.
    save_png(f, "frames/loading_screen.png");
    if (!loading_title_texture || !font)
        GTEST_SKIP() << "the data set has no title picture or font yet";
    // The title square: 300 pixels in the middle, a picture of many colours.
    EXPECT_GT(colour_count(f, {260, 160, 540, 440}), 20);
    EXPECT_GT(share_of(f, {0, 100, 240, 500}, {0, 0, 0}), 0.98) << "black beside the title";
    // The text is found only by its effect: in its corner more than 2 percent of the pixels must
    // not be black.
    EXPECT_LT(share_of(f, {0, 0, 200, 24}, {0, 0, 0}), 0.98) << "the message";
    EXPECT_LT(share_of(f, {600, 580, 800, 600}, {0, 0, 0}), 0.99) << "the build stamp";
}

TEST_F(pictures, model_sheet)
{
    const int cell = 260, columns = 6, rows = 2;
    const bike_info *row = bike_info_lookup("crf250(2009)");
    const char *const *f = row->part_files;
    // The plates carry the rider's number plate (digits on clear), the rest their row's texture.
    constexpr int plate = -1;
    struct part {
        int model, texture;
    } parts[] = {
        {part_frame_model, part_bike_texture},        {part_side_plates_model, plate},
        {part_front_plate_model, plate},              {part_fork_upper_model, part_bike_texture},
        {part_fork_lower_model, part_bike_texture},   {part_swingarm_model, part_bike_texture},
        {part_front_wheel_model, part_wheel_texture}, {part_rear_wheel_model, part_wheel_texture},
        {part_rider_body_model, part_gear_texture},   {part_helmet_model, part_helmet_texture},
        {part_rider_plate_model, plate},
    };
    // Eleven parts go into the 6 by 2 grid, so the last cell stays empty.
    const int count = (int)(sizeof parts / sizeof parts[0]);
    open(cell * columns, cell * rows);
    fonts_load();
    // Made once and shared by all the plate parts.
    unsigned number_plate = texture_from_text("42", number_plate_side, number_plate_side);
    glClearColor(0.55f, 0.6f, 0.65f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_TEXTURE_2D);
    // Multiplies the texture by the lit colour; replacing it would hide the shading that the sheet
    // is meant to show.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float ambient[4] = {0.35f, 0.35f, 0.35f, 1}, diffuse[4] = {0.9f, 0.9f, 0.85f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    int drawn = 0;
    std::vector<int> missing;
    for (int i = 0; i < count; i++) {
        model *m = model_load(f[parts[i].model]);
        unsigned tex = parts[i].texture == plate ? number_plate : texture_load(f[parts[i].texture]);
        // The cell keeps its place and stays blank, so later parts don't move and the checks can
        // skip it by index.
        if (!m) {
            missing.push_back(i);
            continue;
        }
        float lo[3], hi[3];
        bounds(m, lo, hi);
        float centre[3], radius = 0;
        for (int k = 0; k < 3; k++) {
            centre[k] = (lo[k] + hi[k]) / 2;
            radius = std::max(radius, (hi[k] - lo[k]) / 2);
        }
        // Keeps the camera at some distance even from a part without any size.
        radius = std::max(radius, 0.01f);
        // GL counts the viewport from the bottom while the sheet is read from the top, so the row
        // is flipped. Part 7 is in column 1 of the second row and gets x 260, y 0.
        glViewport(i % columns * cell, (rows - 1 - i / columns) * cell, cell, cell);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The view opens 0.1 / 0.25 = 0.4 to each side per unit of depth. At 2.9 times the radius
        // that is 1.16 radii, so the part fits with a small margin.
        glFrustum(-0.1, 0.1, -0.1, 0.1, 0.25, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float light[4] = {0.5f, 0.8f, 0.6f, 0};
        // GL transforms the position by the current matrix. Set right after the identity, the
        // light stays fixed to the viewer and is the same in every cell; the 0 in w makes it a
        // direction.
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glTranslatef(0, 0, -radius * 2.9f);
        glRotatef(20, 1, 0, 0);
        glRotatef(-65, 0, 1, 0); // the bike's right side (it faces -z), a little from the front
        // The last call acts on the vertices first: the part is centred, then turned, then tilted,
        // and only then pushed away from the camera.
        glTranslatef(-centre[0], -centre[1], -centre[2]);
        texture_gl_bind(tex);
        glColor3f(1, 1, 1);
        if (parts[i].texture == plate) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_CULL_FACE);
        }
        // Camera, position and rotation are all neutral, because the matrices above already place
        // the part.
        const float c[3] = {0, 0, 0}, p[3] = {0, 0, 0}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        model_draw_simple(m, c, p, R);
        // The environment pass is drawn without lighting, which is switched on again for the next
        // part.
        glDisable(GL_LIGHTING);
        model_draw_env_simple(m, c, p, R);
        glEnable(GL_LIGHTING);
        glDisable(GL_BLEND);
        drawn++;
    }
    frame sheet = read_back(cell * columns, cell * rows);
    save_png(sheet, "frames/model_sheet.png");
    if (drawn == 0)
        GTEST_SKIP() << "the data set has no bike models yet";
    for (int i = 0; i < count; i++) {
        if (std::find(missing.begin(), missing.end(), i) != missing.end())
            continue;
        // The same cell as in the drawing loop, but counted from the top, so the row isn't flipped
        // here.
        region r{i % columns * cell, i / columns * cell, (i % columns + 1) * cell, (i / columns + 1) * cell};
        // The colour is the clear colour in bytes: 0.55, 0.6 and 0.65 times 255 give about 140,
        // 153 and 166. At least 3 percent of the cell must differ from it.
        EXPECT_LT(share_of(sheet, r, {140, 153, 166}, 3), 0.97) << f[parts[i].model] << " covers part of its cell";
        EXPECT_GT(colour_count(sheet, r), 4) << f[parts[i].model] << " is shaded";
    }
    // The message is only put together when the check fails, so missing[0] isn't touched while the
    // list is empty.
    EXPECT_TRUE(missing.empty()) << missing.size() << " parts missing, first " << f[parts[missing[0]].model];
}

TEST_F(pictures, number_plates)
{
    const int side = 128, count = 3;
    open(side * count, side);
    fonts_load();
    if (number_font.pixels.empty())
        GTEST_SKIP() << "the data set has no number font yet";
    // One digit, two, and a long number that has to fit on the same square.
    const char *numbers[count] = {"7", "42", "1234567"};
    glClearColor(0.1f, 0.2f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    // With both matrices at identity, the square from -1 to 1 fills the viewport exactly.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < count; i++) {
        unsigned plate = texture_from_text(numbers[i], number_plate_side, number_plate_side);
        ASSERT_NE(plate, 0u);
        glViewport(i * side, 0, side, side);
        texture_gl_bind(plate);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        // v is 1 at the bottom of the square, so the first row of the texture ends up at the top.
        glTexCoord2f(0, 1);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, 1);
        glTexCoord2f(0, 0);
        glVertex2f(-1, 1);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    frame plates = read_back(side * count, side);
    save_png(plates, "frames/number_plates.png");
    // The region leaves out 8 pixels on each side, so the digits have to be inside the plate.
    for (int i = 0; i < count; i++)
        EXPECT_GT(share_of(plates, {i * side + 8, 8, (i + 1) * side - 8, side - 8}, {255, 255, 255}, 30), 0.05)
            << numbers[i] << " shows white digits";
    // 0.1, 0.2 and 0.5 times 255 are about 25, 51 and 127. Seeing this background in the top two
    // rows of the first plate means the texture is transparent there.
    EXPECT_GT(share_of(plates, {0, 0, side, 2}, {25, 51, 127}, 12), 0.95) << "the plate's edge stays clear";
}
