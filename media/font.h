// The game's bitmap fonts: a picture whose glyph cells are separated by lines of a delimiter
// colour. Scanning the cells, the advances, text widths, the layout of a text as quads and
// the number plates' digits are plain code here; drawing the quads is media/font_gl.cpp.
// The main font's picture is handed to the texture table (texture_upload), so without a GL
// context it has no texture and the text calls draw nothing, while widths still count.
#pragma once
#include <cstdint>
#include <vector>

constexpr int font_chars = 256;
constexpr float font_missing_advance = 2.0f / 3.0f;
constexpr int font_tab_spaces = 8;
extern const char font_main_glyphs[];   // "!" to "~"
extern const char font_digit_glyphs[];  // "0123456789"

struct font {
    unsigned texture = 0;        // texture id (the main font only)
    std::vector<uint8_t> pixels; // RGBA with its chain (kept by the digit fonts)
    int width = 0, height = 0;
    float boxes[font_chars][4] = {}; // left, top, right, bottom texture coordinates
    float advances[font_chars] = {}; // in line heights
};
extern font main_font, number_font, condensed_number_font;

// Scans a picture into a font; without the picture the font keeps empty boxes and 2/3 advances.
int font_from_image(font *f, const char *name, const char *glyphs);
// The three fonts; the main font's picture goes to the texture table and is dropped.
// 1 when the main font could be had.
int fonts_load();

// Width in line heights of the text's last line, with the main font.
float text_width(const char *text);
float font_text_width(const font &f, const char *text);

// One glyph quad: from (x0, y0) to (x1, y1) in line units (y up), texture box s0 t0 s1 t1
// (t0 the glyph's top at y1).
struct text_quad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};
// The quads of a text drawn with the pen at (0, 0), one unit per line.
void text_layout(const font &f, const char *text, std::vector<text_quad> *out);

// Renders digits into an RGBA picture (a number plate) with the number fonts.
void text_to_image(uint8_t *pixels, int w, int h, float r, float g, float b, float a, const char *text);
