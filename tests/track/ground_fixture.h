// A terrain built in memory for the ground renderer's tests: the record's fields set as the
// terrain loader sets them, heights from a function, no files and no GL.
#pragma once
#include "track/ground.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

// Builds a square terrain record of 2^(detail + 1) cells a side, sizes its arrays to match, and
// runs one level-of-detail pass over it before handing ownership to the caller. The height
// function is called once for each grid point, row by row, with grid indices rather than feet.
// ground_fixture_rough fits that parameter and repeats the same heights on every run.
inline std::unique_ptr<track> ground_fixture(int detail, float cell, const std::function<float(int, int)> &height,
                                             float threshold = 0.0025f)
{
    auto r = std::make_unique<track>();
    // Two cells to a tile: detail 5 gives 64 cells, 65 grid points and 32 tiles a side.
    int cells = 1 << (detail + 1);
    int n = cells + 1;
    r->detail = detail;
    r->grid_size = n;
    r->cell_size = cell;
    r->tile_size = 2 * cell;
    r->world_size = cells * cell;
    r->lod_threshold = threshold;
    r->heights.assign((size_t)n * n, 0);
    float low = 1e30f, high = -1e30f;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float h = height(i, j);
            r->heights[(size_t)j * n + i] = h;
            low = std::fmin(low, h);
            high = std::fmax(high, h);
        }
    r->min_height = low;
    r->max_height = high;
    // The division drops a remainder of 1 and leaves the nodes of a full quadtree, levels 0 to
    // detail: for detail 2, 64 / 3 = 21 = 1 + 4 + 16.
    size_t nodes = ((size_t)4 << (2 * detail)) / 3;
    r->split_bits.assign((nodes + 7) / 8, 0);
    r->lod_radius.assign(nodes, 0);
    r->lod_radius_next.assign(nodes, 0);
    r->terrain_version = 1;
    r->lod_done_version = 0;
    r->lod_level = detail;
    r->shading.assign((size_t)n * n * 3, 100);
    r->shadows.assign((size_t)n * n, 0);
    size_t tiles = (size_t)1 << (2 * detail);
    r->tile_map.assign(tiles, 0);
    for (size_t k = 0; k < tiles; k++)
        r->tile_map[k] = (unsigned char)(k % 3);
    r->tile_count = 3;
    for (int t = 0; t < 3; t++)
        r->tile_textures[t] = 100 + t;
    // Rounds up, and is at least 1: 512 cells give 8, then 14 / 7 = 2.
    int k = std::max(1, (cells / 64 + 6) / 7);
    r->lowdetail_count = k;
    r->lowdetail_dirty.assign(((size_t)k * k + 7) / 8, 0);
    r->lowdetail_scale = 1.0f / terrain_lowdetail_side(r.get(), k - 1);
    int f = ground_fixed_side(r.get());
    r->fixed_dirty.assign(((size_t)f * f + 7) / 8, 0xFF);
    r->ground_tex_size = 128;
    ground_lod_pass(r.get(), ground_lod_unlimited);
    return r;
}

// Rough ground: a few hills and a deterministic noise.
inline float ground_fixture_rough(int i, int j)
{
    // Unsigned products wrap, so large or negative indices stay defined.
    unsigned s = (unsigned)i * 73856093u ^ (unsigned)j * 19349663u;
    s = s * 1103515245u + 12345u;
    float noise = (float)((s >> 16) & 1023) / 1023.0f;
    return 20 * std::sin(i * 0.05f) * std::cos(j * 0.043f) + 3 * noise;
}
