// The ground renderer without GL: the detail pass and its budget, the active nodes, and the
// fans recorded for many cameras, which must cover the terrain once with no T-junctions.
#include "ground_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

struct fan_report {
    int64_t twice_area = 0;      // in squared samples
    int t_junctions = 0;
    int long_border_edges = 0;   // border edges spanning a whole node side (a midpoint left out)
    int fans = 0;
};

int64_t key(int i, int j) { return (int64_t)j << 32 | (uint32_t)i; }

// Walks the recorded fans: the triangle areas, every sample strictly inside an edge that is a
// vertex of some fan, and the border edges.
fan_report check_fans(const track *r, const std::vector<ground_fan> &fans)
{
    fan_report rep;
    rep.fans = (int)fans.size();
    std::set<int64_t> vertices;
    for (const ground_fan &f : fans)
        for (int k = 0; k < f.count; k++)
            vertices.insert(key(f.i[k], f.j[k]));
    int last = r->grid_size - 1;
    auto edge = [&](int i0, int j0, int i1, int j1, int h) {
        int di = i1 - i0, dj = j1 - j0;
        int steps = std::gcd(std::abs(di), std::abs(dj));
        for (int s = 1; s < steps; s++)
            if (vertices.count(key(i0 + di / steps * s, j0 + dj / steps * s)))
                rep.t_junctions++;
        bool on_border = (i0 == i1 && (i0 == 0 || i0 == last)) || (j0 == j1 && (j0 == 0 || j0 == last));
        if (on_border && std::max(std::abs(di), std::abs(dj)) > h)
            rep.long_border_edges++;
    };
    for (const ground_fan &f : fans) {
        int h = 1 << (r->detail - f.level);
        for (int k = 1; k + 1 < f.count; k++) {
            int ax = f.i[k] - f.i[0], az = f.j[k] - f.j[0], bx = f.i[k + 1] - f.i[0], bz = f.j[k + 1] - f.j[0];
            rep.twice_area += std::llabs((int64_t)ax * bz - (int64_t)az * bx);
            edge(f.i[0], f.j[0], f.i[k], f.j[k], h);
            edge(f.i[k], f.j[k], f.i[k + 1], f.j[k + 1], h);
            edge(f.i[k + 1], f.j[k + 1], f.i[0], f.j[0], h);
        }
    }
    return rep;
}

std::vector<ground_fan> draw_from(track *r, float x, float y, float z, float dx, float dy, float dz)
{
    r->camera_pos[0] = x, r->camera_pos[1] = y, r->camera_pos[2] = z;
    r->camera_dir[0] = dx, r->camera_dir[1] = dy, r->camera_dir[2] = dz;
    ground_frame_prepare(r);
    std::vector<ground_fan> fans;
    ground_fans_collect(r, &fans);
    return fans;
}

} // namespace

// The property the whole renderer stands on: for any camera the fans tile the terrain exactly
// once (areas sum to the square) and no vertex lies inside another fan's edge.
TEST(ground_fans, crack_free_over_many_cameras)
{
    struct terrain_case {
        int detail;
        float threshold;
        float (*height)(int, int);
    };
    auto flat = [](int, int) { return 3.0f; };
    auto gentle = [](int i, int j) { return 4 * std::sin(i * 0.02f) + 0.01f * (float)((i * 7 + j * 13) % 5); };
    // Flat and gentle ground leave the windows to decide; rough ground the radii.
    const terrain_case cases[] = {{5, 0.0025f, ground_fixture_rough}, {6, 0.0025f, ground_fixture_rough},
                                  {7, 0.02f, ground_fixture_rough},   {7, 0.0f, ground_fixture_rough},
                                  {3, 0.01f, ground_fixture_rough},   {7, 0.0025f, flat},
                                  {8, 0.0025f, flat},                 {8, 0.05f, gentle},
                                  {6, 0.2f, gentle},                  {2, 0.0025f, flat},
                                  {1, 0.0025f, ground_fixture_rough}, {0, 0.0025f, flat}};
    std::mt19937 random(20270103);
    for (const terrain_case &c : cases) {
        auto r = ground_fixture(c.detail, 2.0f, c.height, c.threshold);
        float w = r->world_size;
        int64_t whole = 2 * (int64_t)(r->grid_size - 1) * (r->grid_size - 1);
        std::uniform_real_distribution<float> across(-0.25f * w, 1.25f * w);
        for (int shot = 0; shot < 60; shot++) {
            float x = across(random), z = across(random);
            if (shot == 0)
                x = z = 1e9f; // far away
            if (shot == 1)
                x = -1e9f, z = 3;
            if (shot == 2)
                x = z = w / 2;
            // Looking straight down from above culls nothing.
            std::vector<ground_fan> fans = draw_from(r.get(), x, r->max_height + 10, z, 0, -1, 0);
            fan_report rep = check_fans(r.get(), fans);
            SCOPED_TRACE(testing::Message() << "D " << c.detail << " threshold " << c.threshold << " camera " << x
                                            << ", " << z);
            EXPECT_EQ(rep.twice_area, whole);
            EXPECT_EQ(rep.t_junctions, 0);
            EXPECT_EQ(rep.long_border_edges, 0);
            EXPECT_EQ(ground_check_cracks(r.get(), 0, 0, 0), 0);
            int perimeter = 0;
            for (const ground_fan &f : fans)
                perimeter += f.count - 1;
            EXPECT_EQ(r->fan_vertex_count, perimeter);
        }
    }
}

TEST(ground_fans, detail_follows_the_camera)
{
    auto r = ground_fixture(7, 2.0f, ground_fixture_rough, 0.05f);
    // Under the camera the finest nodes are drawn; far from it only coarse ones.
    std::vector<ground_fan> fans = draw_from(r.get(), 100, 50, 100, 0, -1, 0);
    int finest_near = 0, finest_far = 0;
    for (const ground_fan &f : fans)
        if (f.level == r->detail) {
            float x = f.i[0] * r->cell_size, z = f.j[0] * r->cell_size;
            (std::hypot(x - 100, z - 100) < 20 ? finest_near : finest_far)++;
        }
    EXPECT_GT(finest_near, 20);
    EXPECT_LT(finest_far, finest_near * 20);
    // Far away: the coarsest fans only, none finer than the always-active levels need.
    fans = draw_from(r.get(), 1e7f, 50, 1e7f, 0, -1, 0);
    for (const ground_fan &f : fans)
        EXPECT_LE(f.level, 4);
}

TEST(ground_fans, coarsest_fans_of_a_large_terrain_are_level_three)
{
    auto r = ground_fixture(9, 2.0f, [](int, int) { return 0.0f; });
    std::vector<ground_fan> fans = draw_from(r.get(), -1e12f, 100, -1e12f, 0, -1, 0);
    ASSERT_FALSE(fans.empty());
    for (const ground_fan &f : fans)
        EXPECT_EQ(f.level, 3);
    EXPECT_EQ(fans.size(), 64u);
    for (int k = 0; k < ground_level_first(3); k++)
        EXPECT_TRUE(r->split_bits[k >> 3] >> (k & 7) & 1);
}

TEST(ground_fans, nodes_behind_the_eye_are_culled)
{
    auto r = ground_fixture(6, 2.0f, ground_fixture_rough);
    float w = r->world_size;
    // At the low-x edge looking further to -x: the whole terrain is behind the eye plane.
    EXPECT_TRUE(draw_from(r.get(), -1, 10, w / 2, -1, 0, 0).empty());
    // Looking across it: something is drawn, and nothing lies behind the eye.
    std::vector<ground_fan> fans = draw_from(r.get(), w / 2, 10, w / 2, 1, 0, 0);
    ASSERT_FALSE(fans.empty());
    for (const ground_fan &f : fans) {
        int h = 1 << (r->detail - f.level);
        EXPECT_GE((f.i[0] + h) * r->cell_size, w / 2) << "node " << f.level << " " << f.x << " " << f.z;
    }
}

TEST(ground_fans, vertices_and_texture_coordinates)
{
    auto r = ground_fixture(6, 2.0f, ground_fixture_rough);
    std::vector<ground_fan> fans = draw_from(r.get(), 60, 50, 60, 0, -1, 0);
    ASSERT_FALSE(fans.empty());
    for (const ground_fan &f : fans) {
        float p[ground_fan_max][3], uv[ground_fan_max][2];
        ground_fan_vertices(r.get(), f, p, uv);
        for (int k = 0; k < f.count; k++) {
            EXPECT_FLOAT_EQ(p[k][0], f.i[k] * 2.0f);
            EXPECT_FLOAT_EQ(p[k][1], r->heights[(size_t)f.j[k] * r->grid_size + f.i[k]]);
            EXPECT_FLOAT_EQ(p[k][2], f.j[k] * 2.0f);
            // Within the composite of the centre's block, its far edge 1.0.
            EXPECT_GE(uv[k][0], 0.0f);
            EXPECT_LE(uv[k][0], 1.0f);
            EXPECT_GE(uv[k][1], 0.0f);
            EXPECT_LE(uv[k][1], 1.0f);
        }
    }
    // A fixed composite of a D = 6 terrain spans all 128 cells: sample 128 maps to 1.0.
    ground_fan f;
    f.level = 0;
    f.t = ground_fixed_level;
    f.count = 2;
    f.i[0] = 64, f.j[0] = 64, f.i[1] = 128, f.j[1] = 0;
    float p[ground_fan_max][3], uv[ground_fan_max][2];
    ground_fan_vertices(r.get(), f, p, uv);
    EXPECT_FLOAT_EQ(uv[0][0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1][0], 1.0f);
    EXPECT_FLOAT_EQ(uv[1][1], 0.0f);
}

TEST(ground_fans, frame_counter_wraps_to_one)
{
    track r;
    r.ground_frame = 2147483646;
    ground_frame_advance(&r);
    EXPECT_EQ(r.ground_frame, 2147483647);
    ground_frame_advance(&r);
    EXPECT_EQ(r.ground_frame, 1);
}

// The budget only spreads the work: an interrupted pass leaves the old radii in use, and the
// radii it ends with are those of one unlimited pass.
TEST(ground_lod, budgeted_pass_matches_the_full_pass)
{
    auto r = ground_fixture(6, 2.0f, ground_fixture_rough);
    std::vector<float> full = r->lod_radius;
    // The ground changes, then the pass runs in frames.
    for (float &h : r->heights)
        h *= 1.5f;
    r->terrain_version++;
    int calls = 0;
    while (!ground_lod_pass(r.get(), ground_lod_step_budget)) {
        calls++;
        ASSERT_EQ(r->lod_radius, full) << "half-done radii in use after " << calls << " calls";
        ASSERT_LT(calls, 100000);
    }
    EXPECT_GT(calls, 10);
    std::vector<float> stepped = r->lod_radius;
    EXPECT_NE(stepped, full);
    // Once done it stays done until the version moves.
    EXPECT_EQ(ground_lod_pass(r.get(), 1), 1);
    r->terrain_version++;
    EXPECT_EQ(ground_lod_pass(r.get(), ground_lod_unlimited), 1);
    EXPECT_EQ(r->lod_radius, stepped);
}

TEST(ground_lod, radii_cover_error_size_and_neighbours)
{
    // Flat ground: a finest node's radius is half its diagonal.
    auto flat = ground_fixture(6, 2.0f, [](int, int) { return 5.0f; });
    float half = flat->world_size * 0.70710677f / 64;
    EXPECT_NEAR(flat->lod_radius[ground_node_index(6, 10, 10)], half * half, 1e-3f);
    // Every parent reaches at least as far as its children.
    auto r = ground_fixture(6, 2.0f, ground_fixture_rough);
    for (int level = 0; level < 6; level++)
        for (int z = 0; z < (1 << level); z++)
            for (int x = 0; x < (1 << level); x++)
                for (int c = 0; c < 4; c++)
                    EXPECT_GE(r->lod_radius[ground_node_index(level, x, z)],
                              r->lod_radius[ground_node_index(level + 1, 2 * x + (c & 1), 2 * z + (c >> 1))]);
}

// --detail 0 allows no error at all: rough nodes are always refined, and no radius is NaN.
TEST(ground_lod, zero_threshold_gives_no_nan)
{
    for (float threshold : {0.0f, -1.0f, NAN}) {
        auto r = ground_fixture(5, 2.0f, ground_fixture_rough, threshold);
        for (float k : r->lod_radius)
            ASSERT_FALSE(std::isnan(k)) << threshold;
        std::vector<ground_fan> fans = draw_from(r.get(), 30, 100, 30, 0, -1, 0);
        int finest = 0;
        for (const ground_fan &f : fans)
            finest += f.level == r->detail;
        EXPECT_EQ(finest, 1 << (2 * r->detail)) << threshold;
        // A camera beyond any float distance, or not a number at all, still draws the terrain.
        EXPECT_FALSE(draw_from(r.get(), 1e30f, 10, NAN, 0, -1, 0).empty());
        EXPECT_FALSE(draw_from(r.get(), INFINITY, 10, -INFINITY, 0, -1, 0).empty());
    }
    // Geometric detail 0 in the settings divides by zero: any error is allowed, and the camera
    // windows alone refine.
    auto coarse = ground_fixture(5, 2.0f, ground_fixture_rough, INFINITY);
    for (float k : coarse->lod_radius)
        ASSERT_TRUE(std::isfinite(k));
    std::vector<ground_fan> fans = draw_from(coarse.get(), 30, 100, 30, 0, -1, 0);
    EXPECT_LT(fans.size(), 200u);
}
