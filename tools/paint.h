// Pictures for the data set's textures: an RGBA canvas of floats with fills, soft shapes,
// tileable noise and text drawn from Debian's DejaVu fonts through FreeType, written out in
// the game's picture formats.
#pragma once
#include "tools/builder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct rgba {
    double r = 0, g = 0, b = 0, a = 1;
};
inline rgba rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
rgba mix(rgba a, rgba b, double t);
rgba shade(rgba c, double k); // colour times k, alpha kept

struct canvas {
    int w = 0, h = 0;
    std::vector<rgba> px; // rows top to bottom
};
canvas canvas_new(int w, int h, rgba fill);
inline rgba &canvas_at(canvas &c, int x, int y) { return c.px[(size_t)y * c.w + x]; }
// Puts colour over the pixel with coverage k (0..1): source-over blending.
void canvas_blend(canvas &c, int x, int y, rgba colour, double k = 1);
// Every pixel through f(x, y, current) (x, y the pixel's centre in pixels).
void canvas_each(canvas &c, const std::function<rgba(double x, double y, rgba old)> &f);
// A filled rectangle (pixel edges), blended.
void canvas_rect(canvas &c, double x0, double y0, double x1, double y1, rgba colour);
// A filled disc with a soft one-pixel edge, blended; ring_width > 0 draws a ring instead.
void canvas_disc(canvas &c, double cx, double cy, double radius, rgba colour, double ring_width = 0);
// A thick line segment with soft edges, blended.
void canvas_line(canvas &c, double x0, double y0, double x1, double y1, double width, rgba colour);

// Output: "P6" PPM (RGB), Q6/Q7 (3 or 4 bytes per pixel) and PNG (3 or 4 channels).
builder_bytes canvas_ppm(const canvas &c);
builder_bytes canvas_predictive(const canvas &c, int bytes_per_pixel);
builder_bytes canvas_png(const canvas &c, int channels, const std::vector<builder_png_text> &texts = {});
std::vector<uint8_t> canvas_bytes(const canvas &c, int channels);

// Smooth noise in 0..1 that repeats every period units in x and y; fractal sums of octaves.
double noise_tile(double x, double y, int period, uint32_t seed);
// The same with its own period along each axis (for patterns stretched along one of them).
double noise_tile_xy(double x, double y, int period_x, int period_y, uint32_t seed);
double noise_fractal(double x, double y, int period, int octaves, uint32_t seed);
// A hash of integers in 0..1, for scattering.
double hash_unit(uint32_t a, uint32_t b = 0, uint32_t c = 0);

// Text from a font file; a builder that cannot open its font fails the build.
struct typeface;
struct typeface_deleter {
    void operator()(typeface *t) const;
};
using typeface_ptr = std::unique_ptr<typeface, typeface_deleter>;
// Debian's DejaVu fonts (package fonts-dejavu-core): "DejaVuSans.ttf", "DejaVuSans-Bold.ttf".
typeface_ptr typeface_open(builder &b, const char *file);

struct glyph_image {
    int w = 0, h = 0;       // bitmap size
    int left = 0, top = 0;  // bitmap origin from the pen (top: rows above the baseline)
    double advance = 0;     // pen advance in pixels
    std::vector<uint8_t> coverage;
};
// One character at a pixel size (the em), squeezed horizontally by scale_x.
glyph_image typeface_glyph(typeface *t, unsigned code, double pixels, double scale_x = 1);
// The ascender and descender of the face at a pixel size (descender positive, below).
void typeface_metrics(typeface *t, double pixels, double *ascender, double *descender);
double text_pixels_wide(typeface *t, const std::string &text, double pixels, double scale_x = 1);
// Draws text with its baseline at y, starting at x; returns the pen's end.
double canvas_text(canvas &c, typeface *t, const std::string &text, double x, double y, double pixels, rgba colour,
                   double scale_x = 1);
double canvas_text_centred(canvas &c, typeface *t, const std::string &text, double cx, double y, double pixels,
                           rgba colour, double scale_x = 1);
