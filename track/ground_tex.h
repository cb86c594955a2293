// Ground textures and shading: the composited ground texture rings and fixed composites, the
// decals and their grid, and the per-sample vertex shading that deformation keeps up to date.
// What to composite, and with which quads, is decided here; the GL side
// (track/ground_tex_gl.cpp) draws the quads into the textures and uploads the low-detail blocks.
//
// Rings: level t (0..5) has 4 x 4 composites of 2^t x 2^t tiles around the camera; beyond them
// fixed composites of 64 x 64 tiles cover the terrain. A level is used only where its window
// fits the terrain (2^(D-t) >= 4 blocks); on a terrain of fewer than 64 x 64 tiles the one
// fixed composite covers the whole terrain.
#pragma once
#include <vector>

struct track;

// The number of finest ring levels left out (`ground_texture_reduction`; the shell sets it,
// the editor view raises it to 6 while it draws).
extern int ground_texture_reduction;
// The race step counter for the shading dither (the race sets it every step).
extern int ground_dither_step;
// The decal split of the one renderer that needed it (sizes above 256 drawn in pieces).
extern int ground_decal_split;

constexpr int ground_ring_top_level = 5;
constexpr int ground_fixed_level = 6;
constexpr int decal_split_size = 256;
// The outer sixteenth of every tile texture is left out when a tile is composited, so a tile
// shows only the part within this fraction of each side (the data set's textures repeat there).
constexpr float ground_tile_inset = 0.0625f;

// A non-negative remainder (ring slots, dither), whatever the sign of a.
inline int ground_mod(int a, int m)
{
    int r = a % m;
    return r < 0 ? r + m : r;
}
// The finest level of the textures used: t 0..5 for rings.
int ground_ring_top(const track *record);
// log2 of the tiles per side of a fixed composite: 6, or D on smaller terrains.
int ground_fixed_log2(const track *record);
// Fixed composites per side.
int ground_fixed_side(const track *record);
// The first block of level t's window for a camera cell coordinate.
int ground_ring_origin(const track *record, int t, int cell);

// What `ground_textures_update` composites this frame: the dirty fixed composites (their bits
// cleared) and at most one ring slot. Also moves the windows to the camera: slots of blocks that
// stay keep their composites, blocks that enter are not ready.
struct ground_texture_plan {
    std::vector<int> fixed;  // fixed composite indices
    int ring_level = -1;     // -1: no ring slot this frame
    int ring_row = 0, ring_column = 0;
};
void ground_textures_plan(track *record, ground_texture_plan *plan);
// The tiles of a ring slot (first tile and tiles per side) and of a fixed composite.
void ground_ring_area(const track *record, int t, int row, int column, int *x0, int *z0, int *m);
void ground_fixed_area(const track *record, int index, int *x0, int *z0, int *m);
// A composite that could not be drawn is flagged again so the next frame retries it.
void ground_ring_retry(track *record, int t, int row, int column);
void ground_fixed_retry(track *record, int index);

// The quads of one composite, in viewport units [-1, 1] (u along x, v along z).
struct ground_quad {
    unsigned texture = 0;     // tile texture, decal texture, or low-detail block index
    float corner[4][2] = {};  // u, v
    float st[4][2] = {};      // texture coordinates
};
struct ground_composite {
    std::vector<ground_quad> tiles, decals, shading;
};
// Fills the quads of the square of m x m tiles from tile (x0, z0).
void ground_composite_build(track *record, int x0, int z0, int m, ground_composite *out);

// Decals and their 8 x 8 grid.
void decal_invalidate(track *record, int index);
void decal_grid_add(track *record, int index);
void decal_grid_remove(track *record, int index);
// Empties the decal grid and adds every decal in order.
void decal_grid_rebuild(track *record);
// The sorted indices of the decals listed in the grid cells that the box (feet) touches.
const std::vector<int> &decal_grid_query(track *record, float x0, float z0, float x1, float z1);

// The shading colour of sample (i, j) from the current heights and lighting (half intensity).
void ground_shade_vertex(const track *record, int i, int j, int out_rgb[3]);
// Moves the stored shading of sample (i, j) toward a target offset from its computed colour,
// the rounding dithered by the step counter so repeated small changes do not drift.
void ground_shade_adjust(track *record, int i, int j, float strength, const int target[3]);
// The dither threshold 0..1 of a sample at a step.
float ground_dither_threshold(int step, int i, int j);
// Recomputes the stored shading of a rectangle of samples and flags its low-detail blocks.
void ground_shading_update(track *record, int x0, int z0, int x1, int z1);
// Flags every low-detail block whose texels (border included) show a sample of the rectangle.
void ground_lowdetail_invalidate(track *record, int x0, int z0, int x1, int z1);
// Rebuilds up to n dirty low-detail blocks (all when n is 0): flags the composites over them
// and queues their images for the GL side (`ground_lowdetail_pending`).
void ground_lowdetail_refresh(track *record, int n);
// Block indices (row K + column) whose image the GL side must upload again.
extern std::vector<int> ground_lowdetail_pending;
