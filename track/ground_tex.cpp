// Ground textures and shading, the headless half: which composites are due (the ring
// schedule and the dirty fixed composites), the quads each composite is drawn from, the decal
// grid, the per-sample shading and the invalidation of the low-detail shading blocks.
#include "track/ground_tex.h"

#include "data/helpers.h"
#include "track/ground.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

// Change flows one way here: a repainted decal or a rebuilt low-detail shading block flags the
// cells it covers, the flags become dirty bits on the fixed composites and age stamps on the ring
// slots, and ground_textures_plan turns them into a frame's work. ground_composite_build then
// lists the quads of each planned area, with ground_ring_area or ground_fixed_area giving its
// tiles. The plan clears a flag before any drawing happens, so a composite that could not be drawn
// has to be handed back through the retry functions. Ring slots are relative to the camera cell
// stored in the record, which the plan updates, so areas are to be asked for after it.
int ground_texture_reduction = 1;
int ground_dither_step = 0;
int ground_decal_split = 0;
std::vector<int> ground_lowdetail_pending;

namespace {

// A divisor of the 448 cells between low-detail blocks (7 x 64), so a shading piece never
// straddles two blocks and can be drawn from a single texture.
constexpr int shading_piece_cells = 64;
constexpr float lowdetail_texel_inverse = 1.0f / lowdetail_max_side;
constexpr int ring_window_blocks = ground_ring_side;
constexpr int decal_split_pieces_max = 64; // a decal from a file may be any size
// The shading dither: a linear congruential step of the sample's place and the step counter.
constexpr uint32_t dither_multiplier = 1103515245u;
constexpr uint32_t dither_increment = 12345u;
constexpr int dither_shift = 16;
// Keeps 12 bits of the mixed value, which gives 4096 possible thresholds.
constexpr uint32_t dither_mask = 0xFFF;

int bit_get(const std::vector<unsigned char> &bits, int k) { return (bits[k >> 3] >> (k & 7)) & 1; }
void bit_set(std::vector<unsigned char> &bits, int k) { bits[k >> 3] |= (unsigned char)(1 << (k & 7)); }
void bit_clear(std::vector<unsigned char> &bits, int k) { bits[k >> 3] &= (unsigned char)~(1 << (k & 7)); }

// The finest ring level that gets composites. At 1, level 0 is neither planned nor marked stale; a
// negative setting counts as 0.
int reduction() { return std::max(ground_texture_reduction, 0); }

// The stamp of a change: never 0, which means "up to date".
int stale_stamp(const track *r) { return r->ground_frame > 0 ? r->ground_frame : 1; }

// Only the first change stamps a slot. A slot stale since frame 5 and touched again at frame 9
// keeps 5, so steady editing cannot push it back in the queue, which serves the oldest stamp
// first.
void mark_stale(track *r, int t, int row, int column)
{
    if (r->ring_stale[t][row][column] == 0)
        r->ring_stale[t][row][column] = stale_stamp(r);
}

// Flags the fixed composites and ring slots whose cells meet [cx0, cx1] x [cz0, cz1] (cells,
// the far edge included).
void invalidate_cells(track *r, int cx0, int cz0, int cx1, int cz1)
{
    // No dirty bits means there are no composites to flag, and the indexing below would have
    // nothing to write to.
    if (r->fixed_dirty.empty())
        return;
    int fside = ground_fixed_side(r);
    int fcells_log2 = ground_fixed_log2(r) + 1;
    // Clamping keeps the bit index valid for a range that sticks out of the terrain; such a range
    // flags the composites at the border.
    int fx0 = std::clamp(cx0 >> fcells_log2, 0, fside - 1), fx1 = std::clamp(cx1 >> fcells_log2, 0, fside - 1);
    int fz0 = std::clamp(cz0 >> fcells_log2, 0, fside - 1), fz1 = std::clamp(cz1 >> fcells_log2, 0, fside - 1);
    for (int z = fz0; z <= fz1; z++)
        for (int x = fx0; x <= fx1; x++)
            bit_set(r->fixed_dirty, z * fside + x);
    int top = ground_ring_top(r);
    for (int t = reduction(); t <= top; t++) {
        int ox = ground_ring_origin(r, t, r->camera_cell[0]), oz = ground_ring_origin(r, t, r->camera_cell[1]);
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++) {
                // Block edges in cells: a block of level t is 2^t tiles, or 2^(t+1) cells. The
                // test below is inclusive at both ends, so a change at cell 4 marks both level 1
                // blocks that meet there, 0..4 and 4..8.
                int bx0 = (ox + column) << (t + 1), bx1 = (ox + column + 1) << (t + 1);
                int bz0 = (oz + row) << (t + 1), bz1 = (oz + row + 1) << (t + 1);
                if (bx0 <= cx1 && cx0 <= bx1 && bz0 <= cz1 && cz0 <= bz1)
                    mark_stale(r, t, row, column);
            }
    }
}

// Half extents of the axis-aligned box around a rotated decal. With size 10, aspect 0.5 and angle
// 0 (sine 0, cosine 1) hx is 2.5 and hz is 5.
struct decal_box {
    float hx, hz;
};
decal_box box_of(const decal &d)
{
    return {std::fabs(d.size * d.sin_angle / 2) + std::fabs(d.aspect * d.size * d.cos_angle / 2),
            std::fabs(d.size * d.cos_angle / 2) + std::fabs(d.aspect * d.size * d.sin_angle / 2)};
}

// A coordinate's decal-grid cell, clamped as a float so far or broken values stay defined.
int grid_cell(const track *r, float v)
{
    // Without a world size everything falls in cell 0. In the clamp that follows fmin and fmax
    // pass over a NaN, so a broken coordinate lands in the last cell and the conversion to int
    // stays defined.
    float f = r->world_size > 0 ? std::floor(v / r->world_size * decal_grid_side) : 0;
    f = std::fmax(0.0f, std::fmin(f, (float)(decal_grid_side - 1)));
    return (int)f;
}

// Feet to whole cells, clamped before the conversion.
int cell_of(const track *r, float v)
{
    // The range runs slightly past the terrain on both sides, -1 to grid_size + 1, since
    // invalidate_cells copes with cells outside it. What matters is that the float is small enough
    // to convert to int.
    float limit = (float)(r->grid_size + 1);
    float f = v / r->cell_size;
    f = std::fmax(-1.0f, std::fmin(f, limit));
    return (int)f;
}

template <typename T> void append(std::vector<T> &v, const T &item)
{
    // Running out of memory ends the program here, so callers need no path for a half-built list.
    try {
        v.push_back(item);
    } catch (const std::bad_alloc &) {
        out_of_memory_exit();
    }
}

// Needs n > 0: with n = 0 the result could be -1. The callers return early on an empty grid before
// they get here.
int clamp_index(int k, int n) { return k < 0 ? 0 : (k >= n ? n - 1 : k); }

} // namespace

// The coarsest ring level in use. On a small terrain it is limited by D - 2, so D = 5 allows at
// most level 3, and D = 1 gives -1, which makes the ring loops run zero times and leaves the
// ground to the fixed composites.
int ground_ring_top(const track *r)
{
    // A window needs 4 blocks of 2^t tiles across the terrain's 2^D.
    return std::min(ground_ring_top_level, r->detail - 2);
}

// Log2 of the tiles along one side of a fixed composite. A terrain smaller than the usual
// composite gets a single one that covers just its own tiles.
int ground_fixed_log2(const track *r)
{
    return std::min(fixed_texture_tiles_log2, std::max(r->detail, 0));
}

// Fixed composites per side. This times 2^ground_fixed_log2 is again the terrain's 2^D tiles, so
// together they cover it exactly.
int ground_fixed_side(const track *r)
{
    return 1 << (std::max(r->detail, 0) - ground_fixed_log2(r));
}

// First block of the four-block window around a camera cell, along one axis. Subtracting half a
// block before the shift makes the window step when the camera passes the middle of a block: at t
// = 0 cell 10 gives (9 >> 1) - 1 = 3, cells 6..13, and cell 11 gives 4, cells 8..15. The clamp
// holds the window inside the terrain, so near a border the camera is no longer in its middle.
int ground_ring_origin(const track *r, int t, int cell)
{
    int blocks = 1 << std::max(r->detail - t, 0);
    int upper = std::max(blocks - ring_window_blocks, 0);
    return std::clamp(((cell - (1 << t)) >> (t + 1)) - 1, 0, upper);
}

// Turns a slot into tiles through the window's present origin, so the same row and column mean
// another place once the camera cell has moved.
void ground_ring_area(const track *r, int t, int row, int column, int *x0, int *z0, int *m)
{
    *x0 = (ground_ring_origin(r, t, r->camera_cell[0]) + column) << t;
    *z0 = (ground_ring_origin(r, t, r->camera_cell[1]) + row) << t;
    *m = 1 << t;
}

// Indices run row by row: with 4 composites per side, index 6 is column 2 of row 1.
void ground_fixed_area(const track *r, int index, int *x0, int *z0, int *m)
{
    int f = ground_fixed_log2(r), side = ground_fixed_side(r);
    *x0 = (index % side) << f;
    *z0 = (index / side) << f;
    *m = 1 << f;
}

// Undoes the early ready mark of the plan. Until the slot is composited, ground_texture_level
// passes over it and the nodes there use a coarser texture; the next plans treat it as missing,
// ahead of slots that are merely stale.
void ground_ring_retry(track *r, int t, int row, int column)
{
    r->ring_ready[t][row][column] = 0;
}

// The bound counts bits, eight to each byte of fixed_dirty.
void ground_fixed_retry(track *r, int index)
{
    if (index >= 0 && (size_t)index < r->fixed_dirty.size() * 8)
        bit_set(r->fixed_dirty, index);
}

// Takes all dirty fixed composites but at most one ring slot per call, which spreads the ring's
// cost over frames. The old window origins have to be read before the camera cell is overwritten,
// because the shift of the slots is the difference between the two.
void ground_textures_plan(track *r, ground_texture_plan *plan)
{
    plan->fixed.clear();
    plan->ring_level = -1;
    if (r->heights.empty() || r->detail < 0)
        return;
    // After ground_lod_full has reset the camera cell there is no old window to keep; the origins
    // are set to the same marker, so the levels count as moved and their slots are composited
    // anew.
    int had_camera = r->camera_cell[0] > camera_cell_none + 1;
    int old_origin[ground_ring_levels][2];
    for (int t = 0; t < ground_ring_levels; t++)
        for (int a = 0; a < 2; a++)
            old_origin[t][a] = had_camera ? ground_ring_origin(r, t, r->camera_cell[a]) : camera_cell_none;

    int fixed_count = ground_fixed_side(r) * ground_fixed_side(r);
    for (int k = 0; k < fixed_count && (size_t)k < r->fixed_dirty.size() * 8; k++)
        if (bit_get(r->fixed_dirty, k)) {
            // Cleared on planning, so a change that arrives later sets the bit again; a failed
            // drawing has to set it through ground_fixed_retry.
            bit_clear(r->fixed_dirty, k);
            plan->fixed.push_back(k);
        }

    // Starts the count of quads that ground_composite_build adds to for each planned composite.
    r->composite_quads = 0;
    float cell_limit = (float)(1 << 24);
    for (int a = 0; a < 2; a++) {
        float f = std::floor(r->camera_pos[a == 0 ? 0 : 2] / r->cell_size);
        r->camera_cell[a] = (int)std::fmax(-cell_limit, std::fmin(f, cell_limit));
    }

    int top = ground_ring_top(r);
    // Goes down to level 0 even when the reduction leaves fine levels unused, so their slots still
    // match the window if the setting is lowered later.
    for (int t = top; t >= 0; t--) {
        int ox = ground_ring_origin(r, t, r->camera_cell[0]), oz = ground_ring_origin(r, t, r->camera_cell[1]);
        int dx = ox - old_origin[t][0], dz = oz - old_origin[t][1];
        if (dx == 0 && dz == 0)
            continue;
        int textures[ground_ring_side][ground_ring_side], ready[ground_ring_side][ground_ring_side],
            stale[ground_ring_side][ground_ring_side];
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++) {
                // The window moved by (dx, dz) blocks, so a picture still inside it moves to
                // another slot instead of being redrawn. With dx = 1, column 0 takes the texture
                // of column 1, and column 3 wraps round to the one column 0 gave up. The wrap
                // makes this a permutation: no texture id is lost or used twice.
                int from_row = ground_mod(row + dz, ground_ring_side), from_column = ground_mod(column + dx, ground_ring_side);
                textures[row][column] = r->ring_textures[t][from_row][from_column];
                // A slot filled by wrapping holds the picture of a place that left the window, so
                // only its texture id is reused and it starts as not ready.
                int stays = row + dz >= 0 && row + dz < ground_ring_side && column + dx >= 0 &&
                            column + dx < ground_ring_side;
                ready[row][column] = stays ? r->ring_ready[t][from_row][from_column] : 0;
                stale[row][column] = stays ? r->ring_stale[t][from_row][from_column] : 0;
            }
        // Written back from the copies, since shifting in place would overwrite slots that are
        // still to be read.
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++) {
                r->ring_textures[t][row][column] = textures[row][column];
                r->ring_ready[t][row][column] = ready[row][column];
                r->ring_stale[t][row][column] = stale[row][column];
            }
    }

    int first = reduction();
    // Missing slots come before stale ones, coarsest level first, so a wide area gets a usable
    // ring texture before the detail near the camera is filled in.
    for (int t = top; t >= first; t--)
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++)
                if (!r->ring_ready[t][row][column]) {
                    // Marked ready before it is drawn, which obliges the caller to composite it
                    // before the ground is drawn or to call ground_ring_retry.
                    r->ring_ready[t][row][column] = 1;
                    r->ring_stale[t][row][column] = 0;
                    plan->ring_level = t;
                    plan->ring_row = row;
                    plan->ring_column = column;
                    return;
                }
    // With no slot missing, the oldest change is served. The comparison is strict, so among equal
    // stamps the finest level wins, as it is visited first. Meanwhile a stale slot goes on being
    // drawn with its old picture.
    int best = 0;
    for (int t = first; t <= top; t++)
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++) {
                int s = r->ring_stale[t][row][column];
                if (s > 0 && (best == 0 || s < best)) {
                    best = s;
                    plan->ring_level = t;
                    plan->ring_row = row;
                    plan->ring_column = column;
                }
            }
    if (plan->ring_level >= 0)
        r->ring_stale[plan->ring_level][plan->ring_row][plan->ring_column] = 0;
}

void ground_composite_build(track *r, int x0, int z0, int m, ground_composite *out)
{
    out->tiles.clear();
    out->decals.clear();
    out->shading.clear();
    // The area must lie wholly on the terrain, otherwise the three lists stay empty.
    int tiles = 1 << r->detail;
    if (m <= 0 || r->tile_map.empty() || x0 < 0 || z0 < 0 || x0 + m > tiles || z0 + m > tiles)
        return;
    // Corners are in viewport units from -1 to 1 over the m tiles: with m = 4 a tile is 0.5 wide
    // and the first one spans -1 to -0.5.
    float scale = 2.0f / (float)m;
    out->tiles.reserve((size_t)m * m);
    for (int row = 0; row < m; row++)
        for (int k = 0; k < m; k++) {
            ground_quad q;
            unsigned type = r->tile_map[(size_t)(z0 + row) * tiles + x0 + k];
            q.texture = r->tile_textures[type];
            float u0 = -1 + scale * (float)k, u1 = -1 + scale * (float)(k + 1);
            float v0 = -1 + scale * (float)row, v1 = -1 + scale * (float)(row + 1);
            const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            const float st[4][2] = {{ground_tile_inset, ground_tile_inset},
                                    {1 - ground_tile_inset, ground_tile_inset},
                                    {1 - ground_tile_inset, 1 - ground_tile_inset},
                                    {ground_tile_inset, 1 - ground_tile_inset}};
            std::copy(&corners[0][0], &corners[0][0] + 8, &q.corner[0][0]);
            std::copy(&st[0][0], &st[0][0] + 8, &q.st[0][0]);
            out->tiles.push_back(q);
        }
    r->composite_quads += m * m;

    if (r->has_decals || !r->decals.empty()) {
        float ts = r->tile_size;
        // The list may be one of the query's scratch lists, so it holds only until the next query.
        // It comes sorted by index, which gives overlapping decals a fixed order.
        const std::vector<int> &list = decal_grid_query(r, x0 * ts, z0 * ts, (x0 + m) * ts, (z0 + m) * ts);
        for (int index : list) {
            if (index < 0 || (size_t)index >= r->decals.size())
                continue;
            const decal &d = r->decals[index];
            if (!d.texture) // kept for saving back, drawn as nothing
                continue;
            float cu = -1 + scale * (d.x / ts - (float)x0), cv = -1 + scale * (d.z / ts - (float)z0);
            // Half axes in viewport units: the width along (cos, -sin), the length along (sin, cos).
            float w = d.aspect * d.size / 2 / ts * scale, l = d.size / 2 / ts * scale;
            float wu = d.cos_angle * w, wv = -d.sin_angle * w, lu = d.sin_angle * l, lv = d.cos_angle * l;
            int pieces = 1;
            if (ground_decal_split && d.size > decal_split_size) {
                // Doubles the pieces per side until each is small enough or the limit is reached.
                // A decal 5 times the split size goes 2, 4, 8, which makes 64 quads.
                pieces = 2;
                while (d.size / (float)pieces > decal_split_size && pieces < decal_split_pieces_max)
                    pieces *= 2;
            }
            for (int pj = 0; pj < pieces; pj++)
                for (int pi = 0; pi < pieces; pi++) {
                    ground_quad q;
                    q.texture = d.texture;
                    const float s[4][2] = {{(float)pi, (float)pj},
                                           {(float)(pi + 1), (float)pj},
                                           {(float)(pi + 1), (float)(pj + 1)},
                                           {(float)pi, (float)(pj + 1)}};
                    for (int c = 0; c < 4; c++) {
                        // Neighbouring pieces compute a shared edge from the same fractions, so
                        // their corners coincide.
                        float ss = s[c][0] / (float)pieces, tt = s[c][1] / (float)pieces;
                        float a = 2 * ss - 1, b = 2 * tt - 1; // -1 .. 1 along width and length
                        q.corner[c][0] = cu + a * wu + b * lu;
                        q.corner[c][1] = cv + a * wv + b * lv;
                        q.st[c][0] = ss;
                        q.st[c][1] = tt;
                    }
                    out->decals.push_back(q);
                }
        }
        r->composite_quads += (int)list.size();
    }

    // The shading, from the low-detail block of each 64-cell piece.
    int k_blocks = r->lowdetail_count;
    if (k_blocks <= 0)
        return;
    int cx0 = 2 * x0, cz0 = 2 * z0, cx1 = 2 * (x0 + m), cz1 = 2 * (z0 + m);
    float cell_scale = 1.0f / (float)(2 * m) * 2.0f;
    // Steps to the next multiple of 64 rather than by 64, so pieces keep to the terrain's grid
    // even if the area starts between two multiples.
    for (int pz = cz0; pz < cz1; pz = (pz / shading_piece_cells + 1) * shading_piece_cells) {
        int pz1 = std::min(cz1, (pz / shading_piece_cells + 1) * shading_piece_cells);
        // Cells past the start of the last block still belong to it, hence the limit. That block
        // has a texel scale of its own, which is why the scale is chosen per row and per column.
        int block_row = std::min(pz / lowdetail_block_cells, k_blocks - 1);
        float t_scale = block_row == k_blocks - 1 ? r->lowdetail_scale : lowdetail_texel_inverse;
        for (int px = cx0; px < cx1; px = (px / shading_piece_cells + 1) * shading_piece_cells) {
            int px1 = std::min(cx1, (px / shading_piece_cells + 1) * shading_piece_cells);
            int block_column = std::min(px / lowdetail_block_cells, k_blocks - 1);
            float s_scale = block_column == k_blocks - 1 ? r->lowdetail_scale : lowdetail_texel_inverse;
            ground_quad q;
            // Here the field holds the number of the low-detail block, row by row, and not a
            // texture id as in the tile and decal quads.
            q.texture = (unsigned)(block_row * k_blocks + block_column);
            const int cells[4][2] = {{px, pz}, {px1, pz}, {px1, pz1}, {px, pz1}};
            for (int c = 0; c < 4; c++) {
                q.corner[c][0] = -1 + cell_scale * (float)(cells[c][0] - cx0);
                q.corner[c][1] = -1 + cell_scale * (float)(cells[c][1] - cz0);
                // The border shifts the block's first cell inwards, and the half aims at the
                // centre of the texel, so a cell corner reads exactly its own sample.
                float texel_s = (float)(cells[c][0] - lowdetail_block_cells * block_column + lowdetail_border) + 0.5f;
                float texel_t = (float)(cells[c][1] - lowdetail_block_cells * block_row + lowdetail_border) + 0.5f;
                q.st[c][0] = texel_s * s_scale;
                q.st[c][1] = texel_t * t_scale;
            }
            out->shading.push_back(q);
        }
    }
}

// Works from the decal's present place and size, so a decal that is moved or resized needs it
// before and after the change. The test on cell_size also turns away NaN before the division.
void decal_invalidate(track *r, int index)
{
    if (index < 0 || (size_t)index >= r->decals.size() || !(r->cell_size > 0))
        return;
    const decal &d = r->decals[index];
    decal_box b = box_of(d);
    invalidate_cells(r, cell_of(r, d.x - b.hx), cell_of(r, d.z - b.hz), cell_of(r, d.x + b.hx),
                     cell_of(r, d.z + b.hz));
}

namespace {
// The grid cells a decal's box covers, each handed to visit.
template <typename F> void decal_cells(track *r, const decal &d, F visit)
{
    decal_box b = box_of(d);
    int x0 = grid_cell(r, d.x - b.hx), x1 = grid_cell(r, d.x + b.hx);
    int z0 = grid_cell(r, d.z - b.hz), z1 = grid_cell(r, d.z + b.hz);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            visit(r->decal_grid[z * decal_grid_side + x]);
}
} // namespace

// Keeps each cell's list in ascending order, which the merge in decal_grid_query relies on. An
// index already present is not looked for, and removal erases one entry per cell, so each add
// needs its own remove.
void decal_grid_add(track *r, int index)
{
    if (index < 0 || (size_t)index >= r->decals.size())
        return;
    decal_invalidate(r, index);
    decal_cells(r, r->decals[index], [index](std::vector<int> &cell) {
        auto at = std::upper_bound(cell.begin(), cell.end(), index);
        try {
            cell.insert(at, index);
        } catch (const std::bad_alloc &) {
            out_of_memory_exit();
        }
    });
}

// Finds the cells from the decal's current box, so it has to run while the decal still has the
// values it was added with; otherwise entries stay behind in the old cells. Higher indices are not
// renumbered.
void decal_grid_remove(track *r, int index)
{
    if (index < 0 || (size_t)index >= r->decals.size())
        return;
    decal_invalidate(r, index);
    decal_cells(r, r->decals[index], [index](std::vector<int> &cell) {
        auto at = std::find(cell.begin(), cell.end(), index);
        if (at != cell.end())
            cell.erase(at);
    });
}

// Going through decal_grid_add also flags the composites under each decal.
void decal_grid_rebuild(track *r)
{
    for (std::vector<int> &cell : r->decal_grid)
        cell.clear();
    for (int k = 0; k < (int)r->decals.size(); k++)
        decal_grid_add(r, k);
}

// Works by whole grid cells, so the result can hold decals outside the rectangle. The reference
// points into the grid or a scratch list and is good only until the grid changes or the next query
// runs.
const std::vector<int> &decal_grid_query(track *r, float x0, float z0, float x1, float z1)
{
    int cx0 = grid_cell(r, std::min(x0, x1)), cx1 = grid_cell(r, std::max(x0, x1));
    int cz0 = grid_cell(r, std::min(z0, z1)), cz1 = grid_cell(r, std::max(z0, z1));
    if (cx0 == cx1 && cz0 == cz1)
        return r->decal_grid[cz0 * decal_grid_side + cx0];
    // Merge cell by cell through the two scratch lists: a sorted union without duplicates.
    int now = 0;
    r->decal_query[0].clear();
    for (int z = cz0; z <= cz1; z++)
        for (int x = cx0; x <= cx1; x++) {
            const std::vector<int> &cell = r->decal_grid[z * decal_grid_side + x];
            std::vector<int> &from = r->decal_query[now], &to = r->decal_query[1 - now];
            to.clear();
            size_t a = 0, b = 0;
            while (a < from.size() || b < cell.size()) {
                int next;
                // On a tie the entry gathered so far goes first, and its equal from the cell is
                // then dropped by the comparison with the last one written: {1, 4} and {2, 4} give
                // {1, 2, 4}.
                if (b >= cell.size() || (a < from.size() && from[a] <= cell[b]))
                    next = from[a++];
                else
                    next = cell[b++];
                if (to.empty() || to.back() != next)
                    append(to, next);
            }
            // The list just written becomes the input for the next cell, and after the last cell
            // it is the result.
            now = 1 - now;
        }
    return r->decal_query[now];
}

// Computes light from the heights around a sample without touching the stored shading, so it can
// also serve as the reference that painted changes are measured against.
void ground_shade_vertex(const track *r, int i, int j, int out[3])
{
    int n = r->grid_size;
    if (r->heights.empty() || n <= 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    i = clamp_index(i, n);
    j = clamp_index(j, n);
    float c = r->cell_size;
    float p[3] = {(float)i * c, terrain_sample(r, i, j), (float)j * c};
    // The neighbours in order around the sample, so that each one and its successor form a
    // triangle with it; the mask in the loop below closes the circle from 7 to 0.
    static const int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    float v[8][3];
    for (int k = 0; k < 8; k++) {
        int di = around[k][0], dj = around[k][1];
        v[k][0] = (float)(i + di) * c - p[0];
        v[k][1] = terrain_sample(r, i + di, j + dj) - p[1];
        v[k][2] = (float)(j + dj) * c - p[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float *a = v[k], *b = v[(k + 1) & 7];
        // (b - P) x (a - P), normalised.
        float nx = b[1] * a[2] - b[2] * a[1], ny = b[2] * a[0] - b[0] * a[2], nz = b[0] * a[1] - b[1] * a[0];
        // Each triangle's normal is brought to length 1, so steep, large triangles weigh no more
        // than flat ones. On level ground the first pair gives (0, c * c, 0), pointing up.
        float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) {
            sum[0] += nx / len;
            sum[1] += ny / len;
            sum[2] += nz / len;
        }
    }
    float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    const light_values &light = r->light.track_lighting;
    float d = 0;
    if (len > 0)
        d = (sum[0] * light.sun_vector[0] + sum[1] * light.sun_vector[1] + sum[2] * light.sun_vector[2]) / len;
    d = std::clamp(d, 0.0f, 1.0f);
    // A shadow value of 255 removes the sun entirely and 0 leaves it whole; the ambient part is
    // not affected.
    if (!r->shadows.empty())
        d *= 1 - (float)r->shadows[(size_t)j * n + i] / 255;
    for (int ch = 0; ch < 3; ch++) {
        // The half leaves headroom: sun and ambient adding up to 1 give 127, and 2 is needed for
        // 255.
        float lit = (light.sun_color[ch] * d + light.ambient[ch]) * 0.5f * 255;
        lit = std::fmax(0.0f, std::fmin(lit, 255.0f)); // NaN too
        out[ch] = (int)lit;
    }
}

// A repeatable threshold from 0 to 1 inclusive: the same step and sample give the same value. A
// sum of 0 yields 12345 >> 16 = 0, and a sum of 1 yields 454 / 4095, about 0.11.
float ground_dither_threshold(int step, int i, int j)
{
    uint32_t seed = (uint32_t)step + (uint32_t)i + (uint32_t)j;
    uint32_t mixed = seed * dither_multiplier + dither_increment; // wraps modulo 2^32
    return (float)((mixed >> dither_shift) & dither_mask) / (float)dither_mask;
}

// Moves a sample's painted offset, the stored colour less the computed one, towards the target by
// the given share. It flags no low-detail block, so that is left to the caller.
void ground_shade_adjust(track *r, int i, int j, float strength, const int target[3])
{
    int n = r->grid_size;
    if (r->shading.empty() || n <= 0 || !std::isfinite(strength))
        return;
    i = clamp_index(i, n);
    j = clamp_index(j, n);
    int computed[3];
    ground_shade_vertex(r, i, j, computed);
    unsigned char *stored = r->shading.data() + ((size_t)j * n + i) * 3;
    float threshold = ground_dither_threshold(ground_dither_step, i, j);
    for (int ch = 0; ch < 3; ch++) {
        int offset = stored[ch] - computed[ch];
        // With 100 stored, 90 computed, a target of 20 and strength 0.25 the change is (20 - 10) *
        // 0.25 = 2.5. Two is added for certain and one more where the threshold is below 0.5, so
        // fractions that a byte cannot hold survive on average over many samples. At the target
        // the change is 0 and nothing drifts.
        float change = (float)(target[ch] - offset) * strength;
        float whole = std::floor(change);
        int add = (int)std::fmax(-512.0f, std::fmin(whole, 512.0f));
        if (change - whole > threshold)
            add++;
        stored[ch] = (unsigned char)std::clamp(stored[ch] + add, 0, 255);
    }
}

// Overwrites the stored colours with computed ones, which drops offsets painted by
// ground_shade_adjust. A sample's light depends on its eight neighbours, so after a height change
// the range should reach one sample further on each side.
void ground_shading_update(track *r, int x0, int z0, int x1, int z1)
{
    int n = r->grid_size;
    if (r->shading.empty() || n <= 0)
        return;
    x0 = clamp_index(x0, n), x1 = clamp_index(x1, n), z0 = clamp_index(z0, n), z1 = clamp_index(z1, n);
    if (x0 > x1)
        std::swap(x0, x1);
    if (z0 > z1)
        std::swap(z0, z1);
    for (int j = z0; j <= z1; j++)
        for (int i = x0; i <= x1; i++) {
            int rgb[3];
            ground_shade_vertex(r, i, j, rgb);
            unsigned char *stored = r->shading.data() + ((size_t)j * n + i) * 3;
            for (int ch = 0; ch < 3; ch++)
                stored[ch] = (unsigned char)rgb[ch];
        }
    ground_lowdetail_invalidate(r, x0, z0, x1, z1);
}

void ground_lowdetail_invalidate(track *r, int x0, int z0, int x1, int z1)
{
    int k = r->lowdetail_count;
    if (k <= 0 || r->lowdetail_dirty.empty())
        return;
    if (x0 > x1)
        std::swap(x0, x1);
    if (z0 > z1)
        std::swap(z0, z1);
    // A block shows the samples from 448 j - 32 on for its side in texels, so a sample near a
    // block edge is also in the border of the neighbouring block.
    auto covers = [&](int index, int lo, int hi) {
        // Block 1 begins at 448 - 32 = 416, so a change at sample 430 flags it although its own
        // cells start at 448.
        int first = lowdetail_block_cells * index - lowdetail_border;
        int last = first + terrain_lowdetail_side(r, index) - 1;
        return first <= hi && lo <= last;
    };
    for (int row = 0; row < k; row++) {
        if (!covers(row, z0, z1))
            continue;
        for (int column = 0; column < k; column++)
            if (covers(column, x0, x1))
                bit_set(r->lowdetail_dirty, row * k + column);
    }
}

// Rebuilds up to n dirty blocks, or all of them when n is 0 or less. The cursor is kept in the
// record, so successive calls with n = 1 go round the blocks in turn and one that is dirtied
// repeatedly cannot starve the rest.
void ground_lowdetail_refresh(track *r, int n)
{
    int k = r->lowdetail_count;
    if (k <= 0 || r->lowdetail_dirty.empty())
        return;
    int blocks = k * k;
    if (n <= 0)
        n = blocks;
    int rebuilt = 0;
    // One full round at most, so the loop ends even when fewer than n blocks are dirty.
    for (int examined = 0; examined < blocks && rebuilt < n; examined++) {
        int b = ground_mod(r->lowdetail_cursor, blocks);
        r->lowdetail_cursor = (b + 1) % blocks;
        if (!bit_get(r->lowdetail_dirty, b))
            continue;
        bit_clear(r->lowdetail_dirty, b);
        int row = b / k, column = b % k;
        int cx0 = lowdetail_block_cells * column, cz0 = lowdetail_block_cells * row;
        // The shading is part of the ground composites, so those over the block's cells have to be
        // drawn again as well.
        invalidate_cells(r, cx0, cz0, cx0 + lowdetail_block_cells, cz0 + lowdetail_block_cells);
        // A block may turn dirty again before its upload; it then stays queued once.
        if (std::find(ground_lowdetail_pending.begin(), ground_lowdetail_pending.end(), b) ==
            ground_lowdetail_pending.end())
            append(ground_lowdetail_pending, b);
        rebuilt++;
    }
}
