// Frame checks for GL tests under Xvfb: open a window with a compatibility context, draw,
// read the back buffer with glReadPixels, and assert on pixels and regions (not blank, a
// colour where it must be, a change where there must be one). No golden images: Mesa
// versions differ, so tests ask about what a player would see, with tolerances.
// Used by the media GL tests; the ground, scene and HUD tests are meant to use it too.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "media/image.h"
#include "platform/window.h"

namespace frame_check {

// One read-back frame, rows top to bottom (unlike GL, whose first row is the bottom).
struct frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

struct rgb_colour {
    int r, g, b;
};

inline bool near(const uint8_t *p, rgb_colour c, int tolerance)
{
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// A window whose context is current; skips the test when there is no display.
struct gl_window {
    tavl_window *window = nullptr;
    tavl_surface *surface = nullptr;

    bool open(int w, int h)
    {
        const char *display = getenv("DISPLAY");
        if (!display || !display[0])
            return false;
        window = tavl_gl_open("Kalvora frame check", w, h, 24, 8, 16, 0, 0);
        return window != nullptr;
    }
    // Begins a frame (the context is current, the window lock held).
    bool begin()
    {
        surface = nullptr;
        for (int i = 0; i < 200 && !surface; i++)
            surface = tavl_gl_begin_frame(window);
        return surface != nullptr;
    }
    void end() { tavl_gl_end_frame(window); }
    ~gl_window()
    {
        if (window)
            tavl_gl_close(window);
    }
};

// The back buffer as it stands (call before the swap).
inline frame read_back(int w, int h)
{
    frame f;
    f.width = w;
    f.height = h;
    std::vector<uint8_t> raw((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    f.rgb.resize(raw.size());
    for (int y = 0; y < h; y++)
        std::copy(&raw[(size_t)(h - 1 - y) * w * 3], &raw[(size_t)(h - y) * w * 3], &f.rgb[(size_t)y * w * 3]);
    return f;
}

// Writes the frame as a PNG to look at (png_write_rgb wants the bottom row first).
inline bool save_png(const frame &f, const char *path)
{
    std::vector<uint8_t> flipped(f.rgb.size());
    for (int y = 0; y < f.height; y++)
        std::copy(f.at(0, f.height - 1 - y), f.at(0, f.height - 1 - y) + (size_t)f.width * 3,
                  &flipped[(size_t)y * f.width * 3]);
    return png_write_rgb(path, flipped.data(), f.width, f.height) != 0;
}

// Counts of a region [x0, x1) x [y0, y1), clipped to the frame.
struct region {
    int x0, y0, x1, y1;
};

inline region clip(const frame &f, region r)
{
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, f.width);
    r.y1 = std::min(r.y1, f.height);
    return r;
}

// The share of a region's pixels within tolerance of a colour.
inline double share_of(const frame &f, region r, rgb_colour c, int tolerance = 8)
{
    r = clip(f, r);
    long hits = 0, all = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++, all++)
            hits += near(f.at(x, y), c, tolerance);
    return all ? (double)hits / all : 0;
}

// How many distinct colours a region holds (quantised to 5 bits a channel).
inline int colour_count(const frame &f, region r)
{
    r = clip(f, r);
    std::set<int> seen;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
            const uint8_t *p = f.at(x, y);
            seen.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    return (int)seen.size();
}

// The mean colour of a region.
inline rgb_colour mean_of(const frame &f, region r)
{
    r = clip(f, r);
    long s[3] = {}, n = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++, n++)
            for (int k = 0; k < 3; k++)
                s[k] += f.at(x, y)[k];
    if (!n)
        return {0, 0, 0};
    return {(int)(s[0] / n), (int)(s[1] / n), (int)(s[2] / n)};
}

// The share of pixels that differ by more than the tolerance between two frames of one size.
inline double changed_share(const frame &a, const frame &b, region r, int tolerance = 8)
{
    r = clip(a, r);
    long hits = 0, all = 0;
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++, all++)
            hits += !near(a.at(x, y), {b.at(x, y)[0], b.at(x, y)[1], b.at(x, y)[2]}, tolerance);
    return all ? (double)hits / all : 0;
}

inline region whole(const frame &f)
{
    return {0, 0, f.width, f.height};
}

// Not blank: more than a few colours in the whole frame.
inline bool not_blank(const frame &f, int at_least = 3)
{
    return colour_count(f, whole(f)) >= at_least;
}

} // namespace frame_check
