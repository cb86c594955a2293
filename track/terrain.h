// The terrain of the loaded track: the heightfield and everything stored per height sample or
// per ground tile (shading, shadows, tile map, decals), read from the track directory by
// `terrain_load`, written back by `terrain_save`, and queried by the physics, the renderer and
// the editor through one height routine, so that all of them agree bit for bit.
//
// Grid: n = 2^(D+1) + 1 samples per side; sample (i, j) lies at x = i c, z = j c and is
// stored at j n + i. Each cell is split by a diagonal that alternates like a chessboard:
// when i + j is even it joins (i, j)-(i+1, j+1), otherwise (i+1, j)-(i, j+1).
#pragma once

#include <cmath>
#include <cstddef>
#include "track/track.h"

struct stream;

// Render values that the start-up derives from the settings; read when a terrain loads.
extern float ground_detail_factor; // geometric error allowed per unit of distance (0.0025)
extern int ground_texture_size;    // texels per side of a ground texture, 32..1024 (128)

constexpr int lowdetail_block_cells = 448;  // cells per low-detail block, before its border
constexpr int lowdetail_border = 32;        // samples of overlap on each side of a block
constexpr int lowdetail_max_side = 512;
constexpr int fixed_texture_tiles_log2 = 6; // a fixed ground composite covers 64 x 64 tiles
constexpr int ground_default_tex_size = 128;

// Opens folder + "/" + name; when it fails and report is nonzero, puts
// "Can't open '%.950s'" with the joined name on the console.
stream *track_file_open(const char *folder, const char *name, const char *mode, int report);

// Loads the terrain of a track directory ("@" + directory name) into the record: 1 on
// success; 0 after the console message, with everything released.
int terrain_load(track *record, const char *folder);
// Raised by every terrain that loads, so the ground's GL side knows its objects are stale.
extern int terrain_load_serial;
// Releases the terrain part of the record; harmless on an empty record.
void terrain_free(track *record);
// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap" and
// "decals" of `track_dir` into the home folder, each through a temporary file that replaces
// the old one only when complete. 1 when every file was written; 0 after the message.
int terrain_save(track *record);

// The height at (x, z): one triangle of three samples, indices clamped so the edges continue
// beyond the square. Every caller (physics, rider pose, renderer, editor) uses this routine.
float terrain_height(const track *record, float x, float z);
inline float rider_terrain_height(const track *record, float x, float z)
{
    return terrain_height(record, x, z);
}
// The unnormalised normal of the triangle under (x, z), with y = c^2 >= 0.
void ground_normal(const track *record, float x, float z, float out[3]);
// Weighted mean height within radius r (plus a cell of fall-off) around (x, z).
float ground_height_average(const track *record, float x, float z, float r);
// Raises (amount > 0) or lowers the ground around (x, z) by amount spread over the 4 x 4
// nearest samples; sets `modified`; changes no height while `locked`.
void ground_deform(track *record, float x, float z, float amount);

// The height bound: blocks of height_bound_cells x height_bound_cells cells, each holding its
// highest sample. `terrain_load` builds it; whoever writes heights one by one raises it with
// `terrain_height_bound_raise` (ground_deform, the editor's brushes and dozer), whoever
// replaces them wholesale builds it again. A bound built over other heights is not used.
constexpr int height_bound_cells = 8;
void terrain_height_bound_build(track *record);
void terrain_height_bound_raise(track *record, int i, int j, float h);
// 1 when y lies above terrain_height(x, z) for sure, from the bound alone (with room for the
// rounding of the triangle's interpolation); 0 when only the exact height can tell.
int terrain_surely_above(const track *record, float x, float y, float z);
// At least the highest of samples [i0, i1] x [j0, j1] (each index clamped to the grid, i0 <= i1,
// j0 <= j1), from the bound alone; +infinity when no bound is good for the heights, NaN when
// one of them is NaN.
float terrain_bound_highest(const track *record, int i0, int i1, int j0, int j1);
// The same question for many points in a row (the roost's particles), with what it reads of
// the track taken once: good while no height or bound changes. An empty probe (no bound good
// for the heights) answers 0.
struct terrain_bound_probe {
    const float *bound = nullptr;
    int side = 0, n = 0;
    float inverse = 0, far = 0, room = 0;
};
terrain_bound_probe terrain_bound_probe_of(const track *record);
inline int terrain_probe_surely_above(const terrain_bound_probe &p, float x, float y, float z)
{
    if (!p.bound)
        return 0;
    // As terrain_height finds the cell: clamped while floats, then held to the grid (the
    // clamped samples it reads beyond an edge are those of the edge cell).
    float u = x * p.inverse, v = z * p.inverse;
    u = u < p.far ? u : p.far;
    v = v < p.far ? v : p.far;
    u = u > -1.0f ? u : -1.0f;
    v = v > -1.0f ? v : -1.0f;
    int i = (int)std::floor(u), j = (int)std::floor(v);
    i = i < 0 ? 0 : (i > p.n - 2 ? p.n - 2 : i);
    j = j < 0 ? 0 : (j > p.n - 2 ? p.n - 2 : j);
    return y > p.bound[(size_t)(j / height_bound_cells) * p.side + i / height_bound_cells] + p.room ? 1 : 0;
}

// The height of sample (i, j) with each index clamped to 0..n - 1; 0 without heights.
float terrain_sample(const track *record, int i, int j);
// The diagonal rule of the grid, the one place it is decided: 1 when cell (i, j) is split
// from (i, j) to (i + 1, j + 1) (i + j even), 0 when from (i + 1, j) to (i, j + 1).
inline int terrain_cell_diagonal(int i, int j) { return ((i + j) & 1) == 0 ? 1 : 0; }
// The two triangles of cell (x, z), as the ground contact finders visit them, each wound so
// its face normal (v1 - v0) x (v2 - v0) points up; with d = terrain_cell_diagonal(x, z):
// 1. (x, z), (x, z + 1), (x + 1, z + d); 2. (x + 1, z + 1), (x + 1, z), (x, z + 1 - d).
// Vertex (i, j) is (i c, sample (i, j) clamped, j c). The same triangles as terrain_height.
void terrain_cell_triangles(const track *record, int x, int z, float out[2][3][3]);
// The same in two halves: the cell's four samples [row][column], (x, z) first, clamped as
// above (0 without heights); and the two triangles of them for a cell size c.
void terrain_cell_samples(const track *record, int x, int z, float out[2][2]);
void terrain_cell_triangles_of(int x, int z, float c, const float sample[2][2], float out[2][3][3]);
// The tile type under (x, z) (a tile is 2 x 2 cells), its column and row clamped to the tile
// map as floats before they are truncated, so a point far off the map gets the nearest edge
// tile and NaN gets tile (0, 0); 0 without a tile map. Every caller (wheel friction, roost,
// the robots' grip) uses this routine.
int terrain_tile_at(const track *record, float x, float z);

// Low-detail shading blocks: the side in texels of block row or column index (a power of two,
// at most 512), and the RGB image of block (row, column) built into `scratch_image`.
int terrain_lowdetail_side(const track *record, int index);
void terrain_lowdetail_fill(track *record, int row, int column, int *w, int *h);
