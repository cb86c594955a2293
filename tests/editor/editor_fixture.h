// Small hand-made tracks for the editor's tests: a terrain of detail d (n = 2^(d+1) + 1
// samples a side) whose heights are whole feet from a function, loaded as the track with the
// editor set up on it, and the panel and the window reset to known values.
#pragma once
#include "../track/track_fixture.h"

#include "editor/brush.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/input.h"
#include "game/loop.h"
#include "track/terrain.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Heights are stored as 16-bit values over 0..65535 ft, so whole feet load exactly.
inline std::string editor_terrain_hf(int d, float cell, const std::function<int(int, int)> &height)
{
    int n = (1 << (d + 1)) + 1;
    std::string hf = std::to_string(d) + " " + std::to_string(cell) + " 0 65535\n:";
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            unsigned v = (unsigned)height(i, j);
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
    return hf;
}

inline void editor_track_files(const std::string &dir, int d, float cell, const std::function<int(int, int)> &height,
                               const std::string &tileinfo = "")
{
    int n = (1 << (d + 1)) + 1;
    // What an earlier run's save left behind would shadow the files made here.
    for (const char *stale : {"edinfo", "shadingx2.ppm", "terrain.png", "tileinfo", "decals", "billboards", "statues",
                              "timing_gates"})
        fixture_remove(dir + "/" + stale);
    fixture_put(dir + "/terrain.hf", editor_terrain_hf(d, cell, height));
    std::string ppm = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n";
    ppm += std::string((size_t)n * n * 3, (char)100);
    fixture_put(dir + "/shading.ppm", ppm);
    if (tileinfo.empty())
        fixture_put(dir + "/texturelist", "1.0 5.0 15.0 dirt.png\n");
    else
        fixture_put(dir + "/tileinfo", tileinfo);
    fixture_put(dir + "/tilemap", std::string((size_t)1 << (2 * d), '\0'));
}

// The editor's tests run with the editor on: the track load sets it up and frees it.
class editor_track : public ::testing::Test {
protected:
    void SetUp() override
    {
        track_editor_init = editor_init;
        track_editor_free = editor_free;
        editor_panel_reset();
        // An 8-pixel-high window at Zoom 0 shows the whole square: 1 ft per pixel on the 8 ft
        // terrains below.
        loop.frame_width = 8;
        loop.frame_height = 8;
        cursor_x = cursor_y = 0;
    }
    void TearDown() override
    {
        track_free();
        track_editor_init = nullptr;
        track_editor_free = nullptr;
    }
    // Loads a track of detail d with 1 ft cells (unless said) and the heights given.
    void load(const std::string &dir, int d, const std::function<int(int, int)> &height, float cell = 1.0f,
              const std::string &tileinfo = "")
    {
        editor_track_files(dir, d, cell, height, tileinfo);
        ASSERT_EQ(fixture_load(dir.c_str()), 1) << dir;
        ASSERT_EQ(editor.record, &the_track);
    }
    static float height(int i, int j) { return the_track.heights[(size_t)j * the_track.grid_size + i]; }
    static std::vector<float> heights()
    {
        size_t count = (size_t)the_track.grid_size * the_track.grid_size;
        return std::vector<float>(&the_track.heights[0], &the_track.heights[0] + count);
    }
    static std::vector<unsigned char> shading()
    {
        size_t count = (size_t)the_track.grid_size * the_track.grid_size * 3;
        return std::vector<unsigned char>(&the_track.shading[0], &the_track.shading[0] + count);
    }
    // Puts the mouse over map point (x, z) (whole pixels at 1 ft per pixel, view centred).
    static void mouse_at_map(float x, float z)
    {
        float k = editor_feet_per_pixel();
        cursor_x = (int)std::lround((x - editor.view_x) / k) + loop.frame_width / 2;
        cursor_y = (int)std::lround((z - editor.view_z) / k) + loop.frame_height / 2;
    }
};
