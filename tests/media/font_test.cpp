// Fonts without a display: scanning the glyph cells, advances, text widths, the layout of
// a text as quads, and the number plates' digits.
#include "media/font.h"

#include "media/glcaps.h"
#include "media/image.h"
#include "media/texture.h"
#include "tests/data/fixture.h"

#include <cmath>

using namespace fixture;

namespace {

constexpr uint32_t delimiter = 0xff00ff;

// An RGB PNG written from rows top to bottom.
void write_png(const fs::path &path, int w, int h, const std::vector<uint32_t> &top_down)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = top_down[(size_t)y * w + x];
            uint8_t *p = &rgb[((size_t)(h - 1 - y) * w + x) * 3]; // png_write_rgb takes the bottom row first
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
        }
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(png_write_rgb(path.c_str(), rgb.data(), w, h));
}

// A font picture: cell boundaries marked in each cell row's top row, row boundaries in column 0.
void write_font(const fs::path &path, int w, int h, const std::vector<std::vector<int>> &cells,
                const std::vector<int> &row_tops, uint32_t ink)
{
    std::vector<uint32_t> p((size_t)w * h, ink);
    for (size_t r = 0; r < row_tops.size(); r++) {
        for (int y = 0; y < h; y++)
            if (y == row_tops[r])
                p[(size_t)y * w] = delimiter;
        for (int x : cells[r])
            p[(size_t)row_tops[r] * w + x] = delimiter;
    }
    write_png(path, w, h, p);
}

class fonts : public folders {
protected:
    void SetUp() override
    {
        folders::SetUp();
        gl_caps = gl_capabilities{};
        main_font = number_font = condensed_number_font = font{};
    }
    void TearDown() override
    {
        main_font = number_font = condensed_number_font = font{};
        textures_reset();
        gl_caps = gl_capabilities{};
        folders::TearDown();
    }
};

} // namespace

TEST_F(fonts, cells_and_advances_from_the_delimiters)
{
    // Row 0..3: cells [0,4) [4,9) [9,12); row 4..7: cells [0,6) [6,12).
    write_font(data / "f.png", 12, 8, {{0, 4, 9}, {0, 6}}, {0, 4}, 0xc8c8c8);
    font f;
    ASSERT_TRUE(font_from_image(&f, "@f.png", "AB-DE"));
    EXPECT_EQ(f.width, 12);
    EXPECT_EQ(f.height, 8);
    struct {
        char c;
        float box[4];
        float advance;
    } cases[] = {
        {'A', {0, 0, 4 / 12.f, 4 / 8.f}, 1},
        {'B', {4 / 12.f, 0, 9 / 12.f, 4 / 8.f}, 5 / 4.f},
        {'-', {9 / 12.f, 0, 1, 4 / 8.f}, 3 / 4.f},
        {'D', {0, 4 / 8.f, 6 / 12.f, 1}, 6 / 4.f},
        {'E', {6 / 12.f, 4 / 8.f, 1, 1}, 6 / 4.f},
        {'Z', {0, 0, 0, 0}, font_missing_advance},
        {' ', {0, 0, 0, 0}, 3 / 4.f}, // the space takes the advance of "-"
    };
    for (const auto &c : cases) {
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(f.boxes[(unsigned char)c.c][k], c.box[k]) << c.c << " " << k;
        EXPECT_FLOAT_EQ(f.advances[(unsigned char)c.c], c.advance) << c.c;
    }
    // Delimiters turn transparent white; the rest keeps its colour and is opaque.
    EXPECT_EQ(f.pixels[0], 255);
    EXPECT_EQ(f.pixels[3], 0);
    EXPECT_EQ(f.pixels[(4) * 4 + 3], 0) << "the cell marker at x = 4";
    EXPECT_EQ(f.pixels[(1) * 4 + 0], 200);
    EXPECT_EQ(f.pixels[(1) * 4 + 3], 255);
    EXPECT_EQ(f.pixels.size(), mip_chain_bytes(12, 8, 4)) << "the chain is built";

    // A glyph list longer than the picture wraps back to the first row.
    font g;
    ASSERT_TRUE(font_from_image(&g, "@f.png", "abcdefg"));
    EXPECT_FLOAT_EQ(g.boxes['f'][1], 0);
    EXPECT_FLOAT_EQ(g.boxes['f'][2], 4 / 12.f);

    font none;
    EXPECT_FALSE(font_from_image(&none, "@missing.png", "AB"));
    EXPECT_FLOAT_EQ(none.advances['A'], font_missing_advance);
    EXPECT_TRUE(none.pixels.empty());
}

TEST_F(fonts, text_widths_tabs_and_lines)
{
    write_font(data / "font.png", 12, 8, {{0, 4, 9}, {0, 6}}, {0, 4}, 0xc8c8c8);
    ASSERT_TRUE(font_from_image(&main_font, "@font.png", "ab-cd"));
    float s = main_font.advances[' '];
    struct {
        const char *text;
        float width;
    } cases[] = {
        {"ab", 1 + 1.25f},
        {"ab\ncd", 3},
        {"ab\rc", 1.5f},
        {"\t", 8 * s},
        {"\t\t", 16 * s},
        {"a\t", 8 * s},
        {"zz", 2 * font_missing_advance},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;

    // Without the picture every character counts 2/3.
    main_font = font{};
    font_from_image(&main_font, "@missing.png", font_main_glyphs);
    EXPECT_FLOAT_EQ(text_width("abc"), 2.0f);
}

TEST_F(fonts, layout_places_quads_along_lines)
{
    write_font(data / "font.png", 12, 8, {{0, 4, 9}, {0, 6}}, {0, 4}, 0xc8c8c8);
    font f;
    ASSERT_TRUE(font_from_image(&f, "@font.png", "ab-cd"));
    std::vector<text_quad> q;
    text_layout(f, "a b\nc", &q);
    ASSERT_EQ(q.size(), 3u) << "spaces draw nothing";
    EXPECT_FLOAT_EQ(q[0].x0, 0);
    EXPECT_FLOAT_EQ(q[0].x1, 1);
    EXPECT_FLOAT_EQ(q[0].y0, 0);
    EXPECT_FLOAT_EQ(q[0].y1, 1);
    EXPECT_FLOAT_EQ(q[1].x0, 1 + 0.75f);
    EXPECT_FLOAT_EQ(q[1].s0, 4 / 12.f);
    EXPECT_FLOAT_EQ(q[1].t0, 0) << "the top texture coordinate goes with the upper edge";
    EXPECT_FLOAT_EQ(q[1].t1, 0.5f);
    EXPECT_FLOAT_EQ(q[2].x0, 0);
    EXPECT_FLOAT_EQ(q[2].y0, -1) << "a line feed moves down one unit";
}

TEST_F(fonts, number_plates_switch_to_the_condensed_digits)
{
    // Digits 15 pixels wide in red; the condensed ones 8 wide in blue.
    std::vector<int> wide, narrow;
    for (int i = 0; i < 10; i++) {
        wide.push_back(i * 15);
        narrow.push_back(i * 8);
    }
    write_font(data / "numbers.png", 150, 20, {wide}, {0}, 0xff0000);
    write_font(data / "numbers-condensed.png", 80, 20, {narrow}, {0}, 0x0000ff);
    fonts_load();
    ASSERT_FALSE(number_font.pixels.empty());
    ASSERT_FALSE(condensed_number_font.pixels.empty());
    EXPECT_EQ(main_font.texture, 0u) << "no main font picture, and no context";

    auto plate = [](const char *text) {
        std::vector<uint8_t> p(128 * 128 * 4, 0);
        text_to_image(p.data(), 128, 128, 1, 1, 1, 1, text);
        return p;
    };
    auto at = [](const std::vector<uint8_t> &p, int x, int y) { return &p[((size_t)y * 128 + x) * 4]; };
    // 9 digits measure 135 pixels (not above 144): the wide red digits, centred and clipped.
    std::vector<uint8_t> p = plate("123456789");
    EXPECT_EQ(at(p, 64, 64)[0], 255);
    EXPECT_EQ(at(p, 64, 64)[2], 0);
    EXPECT_EQ(at(p, 64, 64)[3], 255);
    EXPECT_EQ(at(p, 64, 1)[3], 0) << "above the glyphs nothing is drawn";
    // 10 digits measure 150 (above 144): the condensed blue ones, 80 wide from x = 24.
    p = plate("1234567890");
    EXPECT_EQ(at(p, 64, 64)[2], 255);
    EXPECT_EQ(at(p, 64, 64)[0], 0);
    EXPECT_EQ(at(p, 20, 64)[3], 0);
    EXPECT_EQ(at(p, 30, 64)[3], 255);

    // With a context the plate texture holds the digits.
    gl_caps.texture_units = 1;
    unsigned id = texture_from_text("7", 128, 128);
    ASSERT_NE(id, 0u);
    const texture_object *o = texture_object_get(id);
    EXPECT_EQ(o->chain[((size_t)64 * 128 + 64) * 4 + 3], 255);
    EXPECT_EQ(o->chain[((size_t)0 * 128 + 64) * 4 + 3], 0) << "the top row stays clear";
}
