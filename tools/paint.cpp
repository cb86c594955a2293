// Canvases, noise and FreeType text for the data set's textures.
#include "tools/paint.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

// Draws into a float RGBA picture and turns it into bytes for the picture writers. The shape and
// text functions work out how much of a pixel they cover and hand colour and coverage to
// canvas_blend, which does the clipping and mixing. The noise functions build on hash_unit alone,
// so equal arguments give equal values and a texture can be rebuilt identically. Text goes through
// typeface_glyph, which sets size and squeeze on the shared face at each call, so glyphs of
// different sizes can be mixed freely.
rgba mix(rgba a, rgba b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

rgba shade(rgba c, double k)
{
    return {c.r * k, c.g * k, c.b * k, c.a};
}

canvas canvas_new(int w, int h, rgba fill)
{
    canvas c;
    c.w = w, c.h = h;
    c.px.assign((size_t)w * h, fill);
    return c;
}

// Pixels outside the canvas are skipped here, so canvas_text can let glyphs hang over an edge.
// Colours are stored without alpha multiplied in, hence the division by the resulting alpha:
// half-covering red over a fully clear pixel leaves pure red at alpha 0.5, not dark red.
void canvas_blend(canvas &c, int x, int y, rgba s, double k)
{
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return;
    double a = std::clamp(s.a * k, 0.0, 1.0);
    if (a <= 0)
        return;
    rgba &d = canvas_at(c, x, y);
    double out = a + d.a * (1 - a);
    if (out <= 0) {
        d = {s.r, s.g, s.b, 0};
        return;
    }
    d.r = (s.r * a + d.r * d.a * (1 - a)) / out;
    d.g = (s.g * a + d.g * d.a * (1 - a)) / out;
    d.b = (s.b * a + d.b * d.a * (1 - a)) / out;
    d.a = out;
}

void canvas_each(canvas &c, const std::function<rgba(double, double, rgba)> &f)
{
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            rgba &p = canvas_at(c, x, y);
            p = f(x + 0.5, y + 0.5, p);
        }
}

void canvas_rect(canvas &c, double x0, double y0, double x1, double y1, rgba colour)
{
    for (int y = std::max(0, (int)std::floor(y0)); y < std::min(c.h, (int)std::ceil(y1)); y++)
        for (int x = std::max(0, (int)std::floor(x0)); x < std::min(c.w, (int)std::ceil(x1)); x++) {
            // Coverage is the part of the pixel inside the edges: from 2.25 to 4.5, columns 2, 3
            // and 4 get 0.75, 1 and 0.5.
            double kx = std::clamp(std::min(x + 1 - x0, x1 - x), 0.0, 1.0);
            double ky = std::clamp(std::min(y + 1 - y0, y1 - y), 0.0, 1.0);
            canvas_blend(c, x, y, colour, kx * ky);
        }
}

void canvas_disc(canvas &c, double cx, double cy, double radius, rgba colour, double ring_width)
{
    for (int y = std::max(0, (int)std::floor(cy - radius - 1)); y < std::min(c.h, (int)std::ceil(cy + radius + 1)); y++)
        for (int x = std::max(0, (int)std::floor(cx - radius - 1)); x < std::min(c.w, (int)std::ceil(cx + radius + 1));
             x++) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // The edge fades over one pixel centred on the radius, so a pixel whose centre lies
            // exactly on it gets 0.5.
            double k = std::clamp(radius - d + 0.5, 0.0, 1.0);
            if (ring_width > 0)
                k = std::min(k, std::clamp(d - (radius - ring_width) + 0.5, 0.0, 1.0));
            canvas_blend(c, x, y, colour, k);
        }
}

void canvas_line(canvas &c, double x0, double y0, double x1, double y1, double width, rgba colour)
{
    // The floor on the squared length keeps a segment of no length from dividing by zero; it then
    // draws as a round dot.
    double dx = x1 - x0, dy = y1 - y0, l2 = std::max(dx * dx + dy * dy, 1e-9);
    double r = width / 2;
    int xa = std::max(0, (int)std::floor(std::min(x0, x1) - r - 1)), xb = std::min(c.w, (int)std::ceil(std::max(x0, x1) + r + 1));
    int ya = std::max(0, (int)std::floor(std::min(y0, y1) - r - 1)), yb = std::min(c.h, (int)std::ceil(std::max(y0, y1) + r + 1));
    for (int y = ya; y < yb; y++)
        for (int x = xa; x < xb; x++) {
            double px = x + 0.5, py = y + 0.5;
            // Clamping to the nearest point of the segment rounds both ends.
            double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / l2, 0.0, 1.0);
            double d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
            canvas_blend(c, x, y, colour, std::clamp(r - d + 0.5, 0.0, 1.0));
        }
}

std::vector<uint8_t> canvas_bytes(const canvas &c, int channels)
{
    std::vector<uint8_t> out((size_t)c.w * c.h * channels);
    for (size_t i = 0; i < c.px.size(); i++) {
        const rgba &p = c.px[i];
        double v[4] = {p.r, p.g, p.b, p.a};
        // With 3 channels alpha is dropped; more than 4 would read past v. Values round to
        // nearest, so 0.5 becomes 128.
        for (int k = 0; k < channels; k++)
            out[i * channels + k] = (uint8_t)std::lround(std::clamp(v[k], 0.0, 1.0) * 255);
    }
    return out;
}

builder_bytes canvas_ppm(const canvas &c)
{
    return builder_ppm(c.w, c.h, canvas_bytes(c, 3).data());
}

builder_bytes canvas_predictive(const canvas &c, int bytes_per_pixel)
{
    return builder_predictive(c.w, c.h, bytes_per_pixel, canvas_bytes(c, bytes_per_pixel).data());
}

builder_bytes canvas_png(const canvas &c, int channels, const std::vector<builder_png_text> &texts)
{
    return builder_png(c.w, c.h, channels, canvas_bytes(c, channels).data(), texts);
}

double hash_unit(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The low 24 bits divided by 2^24 give a result from 0 up to, but never reaching, 1.
    return (h & 0xFFFFFF) / double(0x1000000);
}

double noise_tile(double x, double y, int period, uint32_t seed)
{
    return noise_tile_xy(x, y, period, period, seed);
}

double noise_tile_xy(double x, double y, int period_x, int period_y, uint32_t seed)
{
    int xi = (int)std::floor(x), yi = (int)std::floor(y);
    double fx = x - xi, fy = y - yi;
    auto corner = [&](int i, int j) {
        // The second remainder brings negative lattice indices into range: with period 4, -1
        // becomes 3. That makes the left edge meet the right one without a seam. Periods must be
        // positive.
        int a = ((i % period_x) + period_x) % period_x, b = ((j % period_y) + period_y) % period_y;
        return hash_unit((uint32_t)a, (uint32_t)b, seed);
    };
    // These weights have zero slope at 0 and 1, so neighbouring lattice cells join without a
    // crease.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double top = corner(xi, yi) + (corner(xi + 1, yi) - corner(xi, yi)) * sx;
    double bottom = corner(xi, yi + 1) + (corner(xi + 1, yi + 1) - corner(xi, yi + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Coordinates and period double together, so all octaves still repeat over the caller's period.
// Dividing by the summed weights (1.75 for three octaves) keeps the result in 0..1; octaves must
// be at least 1, or that sum is zero.
double noise_fractal(double x, double y, int period, int octaves, uint32_t seed)
{
    double sum = 0, weight = 0, amplitude = 1;
    for (int o = 0; o < octaves; o++) {
        sum += amplitude * noise_tile(x, y, period, seed + (uint32_t)o * 101);
        weight += amplitude;
        amplitude *= 0.5;
        x *= 2, y *= 2, period *= 2;
    }
    return sum / weight;
}

// ---- Text ----

struct typeface {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// The face goes before the library that made it. The null checks let this also clean up after
// typeface_open failed halfway.
void typeface_deleter::operator()(typeface *t) const
{
    if (t->face)
        FT_Done_Face(t->face);
    if (t->library)
        FT_Done_FreeType(t->library);
    delete t;
}

typeface_ptr typeface_open(builder &b, const char *file)
{
    typeface_ptr t(new typeface);
    std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + file;
    if (FT_Init_FreeType(&t->library) != 0 || FT_New_Face(t->library, path.c_str(), 0, &t->face) != 0) {
        builder_fail(b, "cannot open the font '%s' (package fonts-dejavu-core)", path.c_str());
        return nullptr;
    }
    return t;
}

glyph_image typeface_glyph(typeface *t, unsigned code, double pixels, double scale_x)
{
    glyph_image g;
    if (!t)
        return g;
    // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 12.5 pixels is
    // passed as 800.
    FT_Set_Char_Size(t->face, 0, (FT_F26Dot6)std::lround(pixels * 64), 72, 72);
    FT_Matrix m = {(FT_Fixed)std::lround(scale_x * 65536), 0, 0, 0x10000};
    FT_Set_Transform(t->face, &m, nullptr);
    // A character that fails to load returns an empty image with no advance, so text goes on
    // without it.
    if (FT_Load_Char(t->face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return g;
    FT_GlyphSlot s = t->face->glyph;
    g.w = (int)s->bitmap.width;
    g.h = (int)s->bitmap.rows;
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.advance = s->advance.x / 64.0;
    g.coverage.resize((size_t)g.w * g.h);
    // Bitmap rows are pitch bytes apart, which may be more than the width, so they are copied into
    // a tightly packed array.
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++)
            g.coverage[(size_t)y * g.w + x] = s->bitmap.buffer[y * s->bitmap.pitch + x];
    return g;
}

void typeface_metrics(typeface *t, double pixels, double *ascender, double *descender)
{
    // Font files count the descender as negative below the baseline, hence the change of sign.
    // Without a face, fixed shares of the size stand in.
    double em = t ? t->face->units_per_EM : 1;
    *ascender = t ? t->face->ascender / em * pixels : pixels * 0.8;
    *descender = t ? -t->face->descender / em * pixels : pixels * 0.2;
}

// Adds up the same advances canvas_text moves by, so centring matches what is drawn. Each byte is
// taken as one character code.
double text_pixels_wide(typeface *t, const std::string &text, double pixels, double scale_x)
{
    double x = 0;
    for (unsigned char ch : text)
        x += typeface_glyph(t, ch, pixels, scale_x).advance;
    return x;
}

double canvas_text(canvas &c, typeface *t, const std::string &text, double x, double y, double pixels, rgba colour,
                   double scale_x)
{
    for (unsigned char ch : text) {
        glyph_image g = typeface_glyph(t, ch, pixels, scale_x);
        // Only the glyph's place is rounded; the pen x keeps its fraction, so rounding errors
        // don't add up along the line.
        int ox = (int)std::lround(x) + g.left, oy = (int)std::lround(y) - g.top;
        for (int j = 0; j < g.h; j++)
            for (int i = 0; i < g.w; i++)
                canvas_blend(c, ox + i, oy + j, colour, g.coverage[(size_t)j * g.w + i] / 255.0);
        x += g.advance;
    }
    return x;
}

double canvas_text_centred(canvas &c, typeface *t, const std::string &text, double cx, double y, double pixels,
                           rgba colour, double scale_x)
{
    return canvas_text(c, t, text, cx - text_pixels_wide(t, text, pixels, scale_x) / 2, y, pixels, colour, scale_x);
}
