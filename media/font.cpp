// Font scanning, widths, layout and the number plates' digits. No GL in here (see font.h).
#include "media/font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/image.h"
#include "media/texture.h"

// Cuts a picture into glyph cells and keeps for each character a texture box and an advance
// measured in line heights. Widths and quad layout both walk a text with these advances and the
// same tab rule, so they must change together or centred text will drift. The main font gives up
// its pixels once they are uploaded, while the digit fonts keep theirs because text_to_image
// copies from them directly.
const char font_main_glyphs[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char font_digit_glyphs[] = "0123456789";
font main_font, number_font, condensed_number_font;

// Gives each character a non-zero advance, so a font without its picture still yields usable
// widths.
static void font_clear(font *f)
{
    f->texture = 0;
    f->pixels.clear();
    f->width = f->height = 0;
    for (int c = 0; c < font_chars; c++) {
        for (float &v : f->boxes[c])
            v = 0;
        f->advances[c] = font_missing_advance;
    }
}

// Cells are matched to `glyphs` in order, left to right and row by row, so the string must follow
// the picture. When the picture cannot be loaded the font stays cleared.
int font_from_image(font *f, const char *name, const char *glyphs)
{
    font_clear(f);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    if (!image_load_rgba(name, &pixels, &w, &h))
        return 0;
    auto px = [&](int x, int y) { return pixels + ((size_t)y * w + x) * 4; };
    uint8_t delimiter[4];
    // The top left pixel defines the delimiter colour for the whole picture.
    memcpy(delimiter, pixels, 4);
    auto is_delimiter = [&](int x, int y) { return memcmp(px(x, y), delimiter, 4) == 0; };
    // Rows are found by delimiter pixels in column 0. The search starts one past `from`, which is
    // itself a delimiter, and gives the picture height when no further one follows.
    auto row_end = [&](int from) {
        int y = from + 1;
        while (y < h && !is_delimiter(0, y))
            y++;
        return y;
    };
    auto cell_end = [&](int from, int row) {
        int x = from + 1;
        while (x < w && !is_delimiter(x, row))
            x++;
        return x;
    };
    int top = 0, bottom = row_end(0);
    int left = 0, right = cell_end(0, top);
    for (const char *g = glyphs; *g; g++) {
        if (left >= w) {
            // After the last row the scan wraps to the top, so a string with more glyphs than
            // cells reuses cells instead of reading outside the picture.
            top = bottom >= h ? 0 : bottom;
            bottom = row_end(top);
            left = 0;
            right = cell_end(0, top);
        }
        unsigned char c = (unsigned char)*g;
        f->boxes[c][0] = (float)left / w;
        f->boxes[c][1] = (float)top / h;
        f->boxes[c][2] = (float)right / w;
        f->boxes[c][3] = (float)bottom / h;
        // A cell 16 pixels wide in a row 32 high advances by 0.5.
        f->advances[c] = (float)(right - left) / (float)(bottom - top);
        left = right;
        if (left < w)
            right = cell_end(left, top);
    }
    // Space takes the width of the hyphen, so this has to wait until the cells are scanned. In a
    // digit font, with no hyphen cell, both stay at 2/3.
    f->advances[(unsigned char)' '] = f->advances[(unsigned char)'-'];
    // Only now may the delimiters be erased, since the scan depended on their colour. They become
    // transparent white, so smaller mip levels do not mix the delimiter colour into glyph edges.
    for (int i = 0; i < w * h; i++)
        if (memcmp(pixels + (size_t)i * 4, delimiter, 4) == 0) {
            uint8_t *p = pixels + (size_t)i * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        }
    // An RGB picture arrives as level 0 only, so the chain is built in a buffer of its own.
    f->pixels.assign(mip_chain_bytes(w, h, 4), 0);
    memcpy(f->pixels.data(), pixels, (size_t)w * h * 4);
    // The loaded picture belongs to this function and is released once level 0 has been copied;
    // the smaller levels are then built in the font's own buffer.
    free(pixels);
    mip_chain_rgba(f->pixels.data(), w, h);
    f->width = w;
    f->height = h;
    return 1;
}

// A missing digit font does not count as failure; only the main font decides the result. Its width
// stays set after the pixels are dropped.
int fonts_load()
{
    font_from_image(&main_font, "@font.png", font_main_glyphs);
    font_from_image(&number_font, "@numbers.png", font_digit_glyphs);
    font_from_image(&condensed_number_font, "@numbers-condensed.png", font_digit_glyphs);
    if (!main_font.pixels.empty()) {
        main_font.texture = texture_upload(main_font.pixels.data(), main_font.width, main_font.height, 4);
        main_font.pixels.clear();
        main_font.pixels.shrink_to_fit();
    }
    return main_font.width > 0;
}

// Always moves on to the next stop: with a space of 0.5 the stops are 4 apart, so 3 goes to 4 and
// 4 goes to 8. A zero space leaves x alone and avoids a division by zero.
static float tab_stop(float x, float space)
{
    float tab = font_tab_spaces * space;
    return tab > 0 ? tab * (std::floor(x / tab) + 1) : x;
}

// A line break or carriage return restarts the count, so "abc\nd" measures only "d". A null text
// has width 0.
float font_text_width(const font &f, const char *text)
{
    float x = 0, space = f.advances[(unsigned char)' '];
    for (const char *p = text; p && *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '\t')
            x = tab_stop(x, space);
        else if (c == '\n' || c == '\r')
            x = 0;
        else
            x += f.advances[c];
    }
    return x;
}

float text_width(const char *text)
{
    return font_text_width(main_font, text);
}

// Space, tab and line breaks move the pen without making a quad. As y points up, the second line
// lies from -1 to 0.
void text_layout(const font &f, const char *text, std::vector<text_quad> *out)
{
    out->clear();
    float x = 0, y = 0, space = f.advances[(unsigned char)' '];
    for (const char *p = text; p && *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '\t') {
            x = tab_stop(x, space);
        } else if (c == '\n') {
            x = 0;
            y -= 1;
        } else if (c == '\r') {
            x = 0;
        } else if (c == ' ') {
            x += space;
        } else {
            const float *b = f.boxes[c];
            out->push_back({x, y, x + f.advances[c], y + 1, b[0], b[1], b[2], b[3]});
            x += f.advances[c];
        }
    }
}

// The boxes hold fractions of the picture, so these four scale them back to pixels.
static int glyph_left(const font &f, unsigned char c) { return (int)(f.boxes[c][0] * f.width); }
static int glyph_right(const font &f, unsigned char c) { return (int)(f.boxes[c][2] * f.width); }
static int glyph_top(const font &f, unsigned char c) { return (int)(f.boxes[c][1] * f.height); }
static int glyph_bottom(const font &f, unsigned char c) { return (int)(f.boxes[c][3] * f.height); }

// Works in pixels, not line heights: the widths add up and the tallest glyph sets the height.
static void measure(const font &f, const char *text, int *total, int *height)
{
    *total = *height = 0;
    for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        *total += glyph_right(f, c) - glyph_left(f, c);
        int gh = glyph_bottom(f, c) - glyph_top(f, c);
        if (gh > *height)
            *height = gh;
    }
}

// Draws the text centred over what the picture already holds, tinting the glyphs with the given
// colour. Without the digit font or a text the picture is left untouched.
void text_to_image(uint8_t *pixels, int W, int H, float r, float g, float b, float a, const char *text)
{
    const font *f = &number_font;
    if (f->pixels.empty() || !text)
        return;
    int total, height;
    measure(*f, text, &total, &height);
    // A text may overrun the picture by an eighth before the condensed font takes over: at W = 64
    // that is above 72 pixels.
    if (total > W * 9 / 8 && !condensed_number_font.pixels.empty()) {
        f = &condensed_number_font;
        measure(*f, text, &total, &height);
    }
    // This may be negative: W = 64 and total = 70 give x = -3, and the bounds tests below clip the
    // three columns outside.
    int x = W / 2 - total / 2, y = H / 2 - height / 2;
    const float colour[3] = {r, g, b};
    for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        int gl = glyph_left(*f, c), gr = glyph_right(*f, c), gt = glyph_top(*f, c), gb = glyph_bottom(*f, c);
        for (int gy = gt; gy < gb; gy++) {
            int ty = y + gy - gt;
            if (ty < 0 || ty >= H || gy < 0 || gy >= f->height)
                continue;
            for (int gx = gl; gx < gr; gx++) {
                int tx = x + gx - gl;
                if (tx < 0 || tx >= W || gx < 0 || gx >= f->width)
                    continue;
                const uint8_t *src = &f->pixels[((size_t)gy * f->width + gx) * 4];
                uint8_t *dst = pixels + ((size_t)ty * W + tx) * 4;
                // Glyph alpha times the requested alpha is the blend weight. At 0.5, white over
                // black with colour 1 gives 127.
                float s = src[3] / 255.0f * a;
                for (int k = 0; k < 3; k++)
                    dst[k] = (uint8_t)((dst[k] / 255.0f * (1 - s) + src[k] / 255.0f * colour[k] * s) * 255);
                dst[3] = (uint8_t)((s * s + dst[3] / 255.0f * (1 - s)) * 255);
            }
        }
        x += gr - gl;
    }
}
