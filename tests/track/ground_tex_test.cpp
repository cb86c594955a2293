// Ground textures without GL: the ring windows and their schedule, the texture level of a
// node, the decal grid and invalidation, the composite quads, the shading and its dither, and
// the low-detail blocks.
#include "ground_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

struct reduction_guard {
    int saved = ground_texture_reduction;
    explicit reduction_guard(int s) { ground_texture_reduction = s; }
    ~reduction_guard() { ground_texture_reduction = saved; }
};

void look_from(track *r, float x, float z)
{
    r->camera_pos[0] = x;
    r->camera_pos[1] = 20;
    r->camera_pos[2] = z;
}

// Gives every ring slot a distinct texture id, as the GL side does.
void number_rings(track *r)
{
    int id = 1;
    for (auto &level : r->ring_textures)
        for (auto &row : level)
            for (int &slot : row)
                slot = id++;
}

ground_texture_plan plan_frame(track *r)
{
    ground_texture_plan plan;
    ground_textures_plan(r, &plan);
    ground_frame_advance(r);
    return plan;
}

int ready_count(const track *r, int t)
{
    int n = 0;
    for (auto &row : r->ring_ready[t])
        for (int v : row)
            n += v;
    return n;
}

decal make_decal(float x, float z, float size, float aspect = 1, float angle = 0)
{
    return decal{7, x, z, angle, size, aspect, std::sin(angle), std::cos(angle)};
}

} // namespace

TEST(ground_rings, modulo_and_windows_stay_in_range)
{
    EXPECT_EQ(ground_mod(-1, 4), 3);
    EXPECT_EQ(ground_mod(-8, 4), 0);
    EXPECT_EQ(ground_mod(7, 4), 3);
    // D = 6: level 5 has only 2 blocks across, so no window fits there; the others stay inside
    // the tile map wherever the camera is.
    for (int detail : {2, 3, 6, 8}) {
        auto r = ground_fixture(detail, 2.0f, [](int, int) { return 0.0f; });
        int top = ground_ring_top(r.get());
        EXPECT_EQ(top, std::min(5, detail - 2));
        int tiles = 1 << detail;
        for (int cell : {-1000000, -5, 0, 17, 1 << (detail + 1), 1000000})
            for (int t = 0; t <= top; t++) {
                int o = ground_ring_origin(r.get(), t, cell);
                EXPECT_GE(o, 0);
                EXPECT_LE((o + 4) << t, tiles) << "D " << detail << " t " << t << " cell " << cell;
            }
        EXPECT_EQ(ground_fixed_side(r.get()) << ground_fixed_log2(r.get()), tiles);
    }
}

// After a load every fixed composite is due at once, then one ring slot a frame, coarsest
// level first, until all are ready.
TEST(ground_rings, schedule_coarsest_first_one_a_frame)
{
    reduction_guard s(1);
    auto r = ground_fixture(8, 2.0f, [](int, int) { return 0.0f; });
    number_rings(r.get());
    look_from(r.get(), 500, 500);
    ground_texture_plan plan = plan_frame(r.get());
    EXPECT_EQ(plan.fixed.size(), 16u);
    EXPECT_EQ(plan.ring_level, 5);
    EXPECT_EQ(plan.ring_row, 0);
    EXPECT_EQ(plan.ring_column, 0);
    std::vector<int> levels{plan.ring_level};
    for (int frame = 0; frame < 100; frame++) {
        plan = plan_frame(r.get());
        EXPECT_TRUE(plan.fixed.empty());
        if (plan.ring_level < 0)
            break;
        levels.push_back(plan.ring_level);
    }
    // Levels 5..1, 16 slots each, in that order; level 0 is left out by the reduction.
    ASSERT_EQ(levels.size(), 5u * 16u);
    EXPECT_TRUE(std::is_sorted(levels.rbegin(), levels.rend()));
    EXPECT_EQ(levels.back(), 1);
    EXPECT_EQ(ready_count(r.get(), 0), 0);
    EXPECT_EQ(plan_frame(r.get()).ring_level, -1);
}

TEST(ground_rings, a_move_keeps_the_blocks_that_stay)
{
    reduction_guard s(0);
    auto r = ground_fixture(8, 2.0f, [](int, int) { return 0.0f; });
    number_rings(r.get());
    look_from(r.get(), 500, 500);
    for (int frame = 0; frame < 200; frame++)
        plan_frame(r.get());
    for (int t = 0; t <= 5; t++)
        ASSERT_EQ(ready_count(r.get(), t), 16);
    // Which texture holds which block of level 2 (4 tiles = 16 ft a block).
    auto holder = [&](int t, int bx, int bz) {
        int ox = ground_ring_origin(r.get(), t, r->camera_cell[0]), oz = ground_ring_origin(r.get(), t, r->camera_cell[1]);
        int k = bx - ox, row = bz - oz;
        return k >= 0 && k < 4 && row >= 0 && row < 4 ? r->ring_textures[t][row][k] : -1;
    };
    int ox = ground_ring_origin(r.get(), 2, r->camera_cell[0]);
    int oz = ground_ring_origin(r.get(), 2, r->camera_cell[1]);
    int kept = holder(2, ox + 2, oz + 1);
    // One block along +x at level 2.
    look_from(r.get(), 500 + 16, 500);
    ground_texture_plan plan = plan_frame(r.get());
    EXPECT_EQ(ground_ring_origin(r.get(), 2, r->camera_cell[0]), ox + 1);
    EXPECT_EQ(holder(2, ox + 2, oz + 1), kept);
    // The four entering blocks are not ready; this frame composites the first of them.
    EXPECT_EQ(plan.ring_level, 2);
    EXPECT_EQ(plan.ring_row, 0);
    EXPECT_EQ(plan.ring_column, 3);
    EXPECT_EQ(ready_count(r.get(), 2), 13);
    for (int row = 1; row < 4; row++)
        EXPECT_EQ(r->ring_ready[2][row][3], 0);
    // The textures are the same set, only moved.
    std::set<int> ids;
    for (auto &row : r->ring_textures[2])
        ids.insert(row, row + 4);
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(*ids.begin(), 2 * 16 + 1);
    // A jump across the terrain: nothing is kept, and the coarsest missing slots come first.
    look_from(r.get(), 990, 20);
    plan = plan_frame(r.get());
    for (int t = 0; t < 5; t++)
        EXPECT_EQ(ready_count(r.get(), t), 0) << t;
    EXPECT_EQ(plan.ring_level, 5);
}

TEST(ground_rings, texture_level_of_a_node)
{
    reduction_guard s(1);
    auto r = ground_fixture(8, 2.0f, [](int, int) { return 0.0f; });
    look_from(r.get(), 500, 500);
    plan_frame(r.get());
    // Nothing ready but the first level-5 slot: every node takes the fixed composites but those
    // inside that slot's block.
    EXPECT_EQ(ground_texture_level(r.get(), 8, 125, 125), ground_fixed_level);
    for (int frame = 0; frame < 100; frame++)
        plan_frame(r.get());
    // A finest node under the camera: level 1 (0 is reduced away); a level-5 node (8 tiles):
    // ring level 3.
    int tile = 500 / 4;
    EXPECT_EQ(ground_texture_level(r.get(), 8, tile, tile), 1);
    EXPECT_EQ(ground_texture_level(r.get(), 5, tile >> 3, tile >> 3), 3);
    // Far from the camera: the fixed composites.
    EXPECT_EQ(ground_texture_level(r.get(), 8, 0, 0), ground_fixed_level);
    // With the reduction at 6 nothing but fixed composites, and no ring slot is composited.
    ground_texture_reduction = 6;
    EXPECT_EQ(ground_texture_level(r.get(), 8, tile, tile), ground_fixed_level);
    auto fresh = ground_fixture(8, 2.0f, [](int, int) { return 0.0f; });
    look_from(fresh.get(), 500, 500);
    EXPECT_EQ(plan_frame(fresh.get()).ring_level, -1);
}

// A small terrain (D = 6) composites only the levels whose window fits, and every area it asks
// for lies inside the tile map.
TEST(ground_rings, small_terrain_reads_inside_the_map)
{
    reduction_guard s(0);
    auto r = ground_fixture(6, 2.0f, [](int, int) { return 0.0f; });
    for (float x : {-100.0f, 3.0f, 128.0f, 250.0f, 9999.0f}) {
        look_from(r.get(), x, 256 - x);
        for (int frame = 0; frame < 90; frame++) {
            ground_texture_plan plan = plan_frame(r.get());
            if (plan.ring_level < 0)
                break;
            EXPECT_LE(plan.ring_level, 4);
            int x0, z0, m;
            ground_ring_area(r.get(), plan.ring_level, plan.ring_row, plan.ring_column, &x0, &z0, &m);
            EXPECT_GE(x0, 0);
            EXPECT_GE(z0, 0);
            EXPECT_LE(x0 + m, 64);
            EXPECT_LE(z0 + m, 64);
            ground_composite c;
            ground_composite_build(r.get(), x0, z0, m, &c);
            EXPECT_EQ(c.tiles.size(), (size_t)m * m);
            for (const ground_quad &q : c.shading)
                EXPECT_EQ(q.texture, 0u); // the one low-detail block
        }
    }
}

TEST(ground_decals, grid_lists_and_merged_queries)
{
    auto r = ground_fixture(6, 2.0f, [](int, int) { return 0.0f; });
    // 256 ft: a grid cell is 32 ft.
    r->decals = {make_decal(16, 16, 4), make_decal(40, 16, 4), make_decal(32, 32, 20)};
    decal_grid_rebuild(r.get());
    EXPECT_EQ(r->decal_grid[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(r->decal_grid[1], (std::vector<int>{1, 2}));
    EXPECT_EQ(r->decal_grid[8], (std::vector<int>{2}));
    // The same index twice lists it twice in its cells, once in a merged query.
    decal_grid_add(r.get(), 1);
    EXPECT_EQ(r->decal_grid[1], (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(decal_grid_query(r.get(), 0, 0, 63, 63), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(decal_grid_query(r.get(), 33, 1, 60, 30), (std::vector<int>{1, 1, 2}));
    decal_grid_remove(r.get(), 1);
    EXPECT_EQ(r->decal_grid[1], (std::vector<int>{1, 2}));
    // Far and broken boxes land in the border cells.
    EXPECT_EQ(decal_grid_query(r.get(), -1e30f, -1e30f, NAN, -5), (std::vector<int>{0, 2}));
}

TEST(ground_decals, invalidation_flags_what_lies_under)
{
    reduction_guard s(0);
    auto r = ground_fixture(8, 2.0f, [](int, int) { return 0.0f; });
    look_from(r.get(), 100, 100);
    for (int frame = 0; frame < 200; frame++)
        plan_frame(r.get());
    std::fill(r->fixed_dirty.begin(), r->fixed_dirty.end(), 0);
    // On the line between fixed composites 0 and 1 (256 ft), far from the ring windows.
    r->decals = {make_decal(256, 900, 10), make_decal(100, 100, 3)};
    decal_invalidate(r.get(), 0);
    EXPECT_EQ(r->fixed_dirty[1] & 0x30, 0x30); // composites 12 and 13: row 3
    int stale = 0;
    for (auto &level : r->ring_stale)
        for (auto &row : level)
            for (int v : row)
                stale += v != 0;
    EXPECT_EQ(stale, 0);
    // A decal under the camera: stamped with the frame, repaired oldest first, one a frame.
    int frame_now = r->ground_frame;
    decal_invalidate(r.get(), 1);
    EXPECT_EQ(r->ring_stale[0][1][1] == frame_now || r->ring_stale[0][2][2] == frame_now ||
                  r->ring_stale[0][1][2] == frame_now || r->ring_stale[0][2][1] == frame_now,
              true);
    int repaired = 0;
    for (int frame = 0; frame < 40; frame++) {
        ground_texture_plan plan = plan_frame(r.get());
        if (plan.ring_level < 0)
            break;
        repaired++;
    }
    EXPECT_GE(repaired, 6); // one slot on each level at least
    for (auto &level : r->ring_stale)
        for (auto &row : level)
            for (int v : row)
                EXPECT_EQ(v, 0);
}

TEST(ground_composite, tiles_decals_and_shading_quads)
{
    auto r = ground_fixture(9, 2.0f, [](int, int) { return 0.0f; });
    r->decals = {make_decal(100, 100, 1000, 0.5f, 0.3f)};
    decal_grid_rebuild(r.get());
    ground_composite c;
    r->composite_quads = 0;
    ground_composite_build(r.get(), 0, 0, 64, &c);
    ASSERT_EQ(c.tiles.size(), 64u * 64u);
    EXPECT_EQ(c.tiles[1].texture, r->tile_textures[r->tile_map[1]]);
    EXPECT_FLOAT_EQ(c.tiles[0].corner[0][0], -1);
    EXPECT_FLOAT_EQ(c.tiles[0].corner[2][0], -1 + 2.0f / 64);
    EXPECT_FLOAT_EQ(c.tiles[0].st[0][0], 0.0625f);
    EXPECT_FLOAT_EQ(c.tiles[0].st[2][1], 0.9375f);
    ASSERT_EQ(c.decals.size(), 1u);
    EXPECT_EQ(r->composite_quads, 64 * 64 + 1);
    // The decal's centre maps like the tiles: 100 ft = 25 tiles of 64.
    float cu = 0, cv = 0;
    for (auto &p : c.decals[0].corner)
        cu += p[0] / 4, cv += p[1] / 4;
    EXPECT_NEAR(cu, -1 + 2 * 25.0f / 64, 1e-5f);
    EXPECT_NEAR(cv, -1 + 2 * 25.0f / 64, 1e-5f);
    // A decal whose texture did not load is kept but drawn as nothing.
    r->decals.push_back(make_decal(100, 100, 10));
    r->decals.back().texture = 0;
    decal_grid_rebuild(r.get());
    ground_composite_build(r.get(), 0, 0, 64, &c);
    EXPECT_EQ(c.decals.size(), 1u);
    r->decals.pop_back();
    decal_grid_rebuild(r.get());
    // On the renderer with the work-around a decal of 1000 ft goes in 4 x 4 pieces.
    ground_decal_split = 1;
    ground_composite_build(r.get(), 0, 0, 64, &c);
    EXPECT_EQ(c.decals.size(), 16u);
    // However large a decal a file gives, its pieces stay bounded.
    r->decals[0].size = 1e30f;
    ground_composite_build(r.get(), 0, 0, 64, &c);
    EXPECT_EQ(c.decals.size(), 64u * 64u);
    r->decals[0].size = 1000;
    ground_decal_split = 0;
    // Shading: two pieces of 64 cells across, from block 0, texel centres of samples 0 and 64.
    ASSERT_EQ(c.shading.size(), 4u);
    EXPECT_FLOAT_EQ(c.shading[0].st[0][0], 32.5f / 512);
    EXPECT_FLOAT_EQ(c.shading[0].st[1][0], 96.5f / 512);
    // In the last block column (K = 3 for D = 9: 256 texels) the block's own scale.
    ground_composite_build(r.get(), 448, 0, 64, &c);
    ASSERT_FALSE(c.shading.empty());
    EXPECT_EQ(c.shading[0].texture, 2u);
    EXPECT_FLOAT_EQ(c.shading[0].st[0][0], 32.5f / 256);
    EXPECT_FLOAT_EQ(c.shading[0].st[1][0], 96.5f / 256);
    EXPECT_FLOAT_EQ(c.shading[0].st[0][1], 32.5f / 512);
    // Outside the tile map nothing is read.
    ground_composite_build(r.get(), 500, 0, 64, &c);
    EXPECT_TRUE(c.tiles.empty());
}

TEST(ground_shading, vertex_colour_and_dither)
{
    auto r = ground_fixture(6, 2.0f, [](int, int) { return 0.0f; });
    light_values &light = r->light.track_lighting;
    light = light_values{};
    light.sun_vector[0] = 0, light.sun_vector[1] = 1, light.sun_vector[2] = 0;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    int rgb[3];
    ground_shade_vertex(r.get(), 10, 10, rgb);
    EXPECT_EQ(rgb[0], 127);
    EXPECT_EQ(rgb[1], 127);
    EXPECT_EQ(rgb[2], 127);
    // A full shadow leaves the ambient only; indices out of the grid are clamped.
    r->shadows[0] = 255;
    ground_shade_vertex(r.get(), -5, -5, rgb);
    EXPECT_EQ(rgb[0], 0);
    // A slope facing away from the sun is darker.
    auto slope = ground_fixture(6, 2.0f, [](int i, int) { return (float)i; });
    slope->light.track_lighting = light;
    ground_shade_vertex(slope.get(), 10, 10, rgb);
    EXPECT_EQ(rgb[0], (int)(1 / std::sqrt(1.25f) * 0.5f * 255));

    EXPECT_FLOAT_EQ(ground_dither_threshold(0, 0, 0), (float)((12345u >> 16) & 0xFFF) / 4095);
    EXPECT_FLOAT_EQ(ground_dither_threshold(5, 2, 3), ground_dither_threshold(0, 7, 3));
    // Repeated small changes toward an offset do not drift: a quarter step a time reaches it.
    r->shading.assign(r->shading.size(), 127);
    int target[3] = {-40, 0, 40};
    for (int step = 0; step < 400; step++) {
        ground_dither_step = step;
        ground_shade_adjust(r.get(), 20, 20, 0.01f, target);
    }
    ground_dither_step = 0;
    const unsigned char *s = &r->shading[((size_t)20 * r->grid_size + 20) * 3];
    EXPECT_NEAR(s[0], 127 - 40 * (1 - std::pow(0.99, 400)), 4);
    EXPECT_EQ(s[1], 127);
    EXPECT_NEAR(s[2], 127 + 40 * (1 - std::pow(0.99, 400)), 4);
}

TEST(ground_shading, update_and_lowdetail_blocks)
{
    // D = 9: 3 x 3 blocks of 512, 512 and 256 texels; block 1 starts at sample 416.
    auto r = ground_fixture(9, 2.0f, [](int i, int j) { return 0.1f * i + 0.05f * j; });
    auto dirty = [&](int row, int column) {
        int k = row * 3 + column;
        return r->lowdetail_dirty[k >> 3] >> (k & 7) & 1;
    };
    ground_lowdetail_invalidate(r.get(), 100, 100, 120, 120);
    EXPECT_TRUE(dirty(0, 0));
    EXPECT_FALSE(dirty(0, 1));
    // A sample in block 0 near its edge also shows in the border of block 1 (and of block
    // row 1 below).
    r->lowdetail_dirty.assign(r->lowdetail_dirty.size(), 0);
    ground_lowdetail_invalidate(r.get(), 440, 10, 440, 10);
    EXPECT_TRUE(dirty(0, 0));
    EXPECT_TRUE(dirty(0, 1));
    EXPECT_FALSE(dirty(1, 0));
    r->lowdetail_dirty.assign(r->lowdetail_dirty.size(), 0);
    ground_lowdetail_invalidate(r.get(), 480, 470, 480, 470); // past block 0's texels in x
    EXPECT_FALSE(dirty(0, 0));
    EXPECT_TRUE(dirty(0, 1));
    EXPECT_TRUE(dirty(1, 1));

    // The update recomputes the stored colours and flags the blocks.
    r->lowdetail_dirty.assign(r->lowdetail_dirty.size(), 0);
    ground_shading_update(r.get(), 900, 900, 2000, 2000);
    int rgb[3];
    ground_shade_vertex(r.get(), 1000, 1000, rgb);
    EXPECT_EQ(r->shading[((size_t)1000 * r->grid_size + 1000) * 3], rgb[0]);
    EXPECT_NE(rgb[0], 100);
    EXPECT_TRUE(dirty(2, 2));

    // The refresh takes one block a frame, flags the composites over it and queues the upload.
    ground_lowdetail_pending.clear();
    std::fill(r->fixed_dirty.begin(), r->fixed_dirty.end(), 0);
    ground_lowdetail_refresh(r.get(), 1);
    ASSERT_EQ(ground_lowdetail_pending.size(), 1u);
    int b = ground_lowdetail_pending[0];
    EXPECT_FALSE(r->lowdetail_dirty[b >> 3] >> (b & 7) & 1);
    EXPECT_NE(std::count(r->fixed_dirty.begin(), r->fixed_dirty.end(), 0), (long)r->fixed_dirty.size());
    ground_lowdetail_refresh(r.get(), 0);
    int left = 0;
    for (int k = 0; k < 9; k++)
        left += r->lowdetail_dirty[k >> 3] >> (k & 7) & 1;
    EXPECT_EQ(left, 0);
    ground_lowdetail_pending.clear();
}

// Roost erosion: the heights move under ground_deform and the stored shading follows them,
// darkened where the ground was dug; nothing is flagged until something refreshes it.
TEST(ground_shading, deformation_keeps_the_shading_offsets)
{
    auto r = ground_fixture(6, 2.0f, [](int, int) { return 0.0f; });
    for (int j = 0; j < r->grid_size; j++)
        for (int i = 0; i < r->grid_size; i++) {
            int rgb[3];
            ground_shade_vertex(r.get(), i, j, rgb);
            for (int ch = 0; ch < 3; ch++)
                r->shading[((size_t)j * r->grid_size + i) * 3 + ch] = (unsigned char)rgb[ch];
        }
    std::vector<unsigned char> before = r->shading;
    for (int k = 0; k < 50; k++)
        ground_deform(r.get(), 64.5f, 64.5f, -0.2f);
    EXPECT_LT(terrain_height(r.get(), 64.5f, 64.5f), -1);
    const unsigned char *centre = &r->shading[((size_t)32 * r->grid_size + 32) * 3];
    EXPECT_LT(centre[2], before[((size_t)32 * r->grid_size + 32) * 3 + 2]);
    EXPECT_EQ(r->lowdetail_dirty[0], 0);
}
