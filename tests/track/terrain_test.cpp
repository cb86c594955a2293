// Terrain: the triangle rule, heights and normals on small hand-made grids, the shared height
// routine on wild coordinates, deformation, the loader on good and damaged track folders,
// and saving (round trips, a flat terrain, failed writes that must keep the old files).
#include "track_fixture.h"

#include "media/image.h"
#include "tests/data/allocation_watch.h"
#include "track/terrain.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// A record holding only a heightfield of detail d (n = 2^(d+1) + 1), heights from f(i, j).
std::unique_ptr<track> make_grid(int d, float cell, const std::function<float(int, int)> &f)
{
    // Only the fields a height query needs are filled in. The height range, shading and tiles keep
    // their defaults, so tests that look at those set them afterwards.
    auto t = std::make_unique<track>();
    t->detail = d;
    // With d = 1 that is 5 samples and 4 cells to a side; a tile is two cells wide, and with 1 ft
    // cells the world is 4 ft.
    t->grid_size = (1 << (d + 1)) + 1;
    t->cell_size = cell;
    t->tile_size = 2 * cell;
    t->world_size = (1 << (d + 1)) * cell;
    int n = t->grid_size;
    // Samples are stored row by row, z outside and x inside: sample (i, j) is heights[j * n + i].
    t->heights.assign((size_t)n * n, 0.0f);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            t->heights[j * n + i] = f(i, j);
    return t;
}

// Calls terrain_free() when a test ends, on an early return from an ASSERT too. Declare it after
// the unique_ptr: locals are destroyed in reverse order, so the record still exists when this
// runs. It does not delete the record.
struct grid_free {
    track *t;
    ~grid_free() { terrain_free(t); }
};

// A single bump of 4 ft at sample (1, 1) of a 5 x 5 grid with 1 ft cells.
float bump(int i, int j)
{
    return i == 1 && j == 1 ? 4.0f : 0.0f;
}

TEST(terrain_grid, triangle_rule_on_a_bump)
{
    auto t = make_grid(1, 1.0f, bump);
    grid_free release{t.get()};
    // Only the corner at (1, 1) is raised, so a wrong diagonal shows at once: the middle of a cell
    // is 2 when the diagonal ends at the bump and 0 when it runs between the two others. Off the
    // diagonal, (0.75, 0.25) lies in the triangle (0, 0), (1, 0), (1, 1), where the height is 4 *
    // z = 1.
    struct point {
        const char *what;
        float x, z, height;
    } const points[] = {
        {"on the sample", 1, 1, 4},
        {"on the neighbour sample", 2, 1, 0},
        // Cell (0, 0) is even: its diagonal joins (0, 0) and (1, 1), so its middle is on it.
        {"even cell, on the diagonal", 0.5f, 0.5f, 2},
        {"even cell, lower triangle", 0.75f, 0.25f, 1},
        {"even cell, upper triangle", 0.25f, 0.75f, 1},
        // Cell (1, 0) is odd: its diagonal joins (2, 0) and (1, 1).
        {"odd cell, on the diagonal", 1.5f, 0.5f, 2},
        {"odd cell, near triangle", 1.25f, 0.25f, 1},
        {"odd cell, far triangle", 1.75f, 0.75f, 1},
        // Cell (1, 1) is even again: diagonal (1, 1)-(2, 2).
        {"even cell (1, 1), on the diagonal", 1.5f, 1.5f, 2},
        {"even cell (1, 1), off the diagonal", 1.75f, 1.25f, 1},
        {"even cell (1, 1), other corner", 1.25f, 1.75f, 1},
    };
    for (const point &p : points)
        EXPECT_FLOAT_EQ(terrain_height(t.get(), p.x, p.z), p.height) << p.what;
}

TEST(terrain_grid, diagonals_agree_from_both_triangles)
{
    // The remainder makes the surface uneven, so the two triangles of a cell generally lie in
    // different planes.
    auto t = make_grid(2, 2.5f, [](int i, int j) { return (float)((i * 7 + j * 13) % 5) - 1.5f * j; });
    grid_free release{t.get()};
    const float c = 2.5f;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            bool even = ((i + j) & 1) == 0;
            for (float s : {0.25f, 0.5f, 0.75f}) {
                // The point on the diagonal and points just either side of it.
                float x = even ? (i + s) * c : (i + 1 - s) * c, z = (j + s) * c;
                float on = terrain_height(t.get(), x, z);
                // The two shifted points fall in the two triangles. One step in i changes the
                // height by 3 at most, so over 1e-4 ft the slope accounts for about 1.2e-4; a
                // difference above 2e-3 would be a jump at the shared edge.
                float a = terrain_height(t.get(), x + 1e-4f, z), b = terrain_height(t.get(), x - 1e-4f, z);
                EXPECT_NEAR(on, a, 2e-3f) << i << "," << j;
                EXPECT_NEAR(on, b, 2e-3f) << i << "," << j;
            }
        }
}

TEST(terrain_grid, edges_continue_beyond_the_square)
{
    // The tens of a height tell the column and the units the row, so a result shows which samples
    // it came from.
    auto t = make_grid(1, 2.0f, [](int i, int j) { return (float)(i * 10 + j); });
    grid_free release{t.get()};
    const float w = t->world_size; // 8
    // The coordinate outside is clamped while the other still interpolates. At (-5, 3) column 0 is
    // used halfway between rows 1 and 2, giving 1.5; at (15, 2) it is column 4 in row 1, giving
    // 41.
    struct point {
        const char *what;
        float x, z, height;
    } const points[] = {
        {"beyond x = 0 follows column 0", -5, 3, 1.5f},
        {"beyond x = w follows column 4", w + 7, 2, 41},
        {"beyond z = 0 follows row 0", 3, -1, 15},
        {"beyond z = w follows row 4", 4, w + 3, 24},
        {"beyond the corner (0, 0)", -3, -9, 0},
        {"beyond the corner (w, w)", w + 1, w + 100, 44},
        {"far beyond a corner", -1e30f, 1e30f, 4},
    };
    for (const point &p : points)
        EXPECT_FLOAT_EQ(terrain_height(t.get(), p.x, p.z), p.height) << p.what;
}

TEST(terrain_grid, wild_coordinates_are_clamped_before_integers)
{
    auto t = make_grid(1, 2.0f, [](int i, int j) { return (float)(i * 10 + j); });
    grid_free release{t.get()};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Converting a float to an int is undefined in C++ when the value does not fit, and so it is
    // for NaN and infinity. The clamp therefore has to come first, and each of these values would
    // reach the conversion without it.
    const float wild[] = {nan, inf, -inf, 3e38f, -3e38f, 1e10f};
    for (float x : wild)
        for (float z : wild) {
            float h = terrain_height(t.get(), x, z);
            EXPECT_TRUE(std::isfinite(h)) << x << "," << z;
            // Interpolation cannot leave the range of the samples, which runs from 0 at sample (0,
            // 0) to 4 * 10 + 4 = 44 at the opposite corner.
            EXPECT_GE(h, 0);
            EXPECT_LE(h, 44);
            float n[3];
            ground_normal(t.get(), x, z, n);
            // The normal is not scaled to length 1: its y is the cell size squared, 2 * 2,
            // whatever the slope.
            EXPECT_FLOAT_EQ(n[1], 4.0f);
            EXPECT_TRUE(std::isfinite(ground_height_average(t.get(), x, z, 3)));
            ground_deform(t.get(), x, z, 1.0f); // far away: touches no sample, writes nothing outside
        }
    // A deformation that reaches no sample must not mark the track as changed.
    EXPECT_EQ(t->modified, 0);
    // NaN counts as beyond the far edge in x, not as 0: both sides read column 4 at z = 5, which
    // is 42.5.
    EXPECT_FLOAT_EQ(terrain_height(t.get(), nan, 5), terrain_height(t.get(), t->world_size + 1, 5));
}

TEST(terrain_grid, normals_of_a_plane)
{
    // h = 0.5 i - 0.25 j per sample: the normal is (-0.5 c, c^2, 0.25 c) on every triangle.
    const float c = 2.0f;
    // With c = 2 the expected normal is (-1, 4, 0.5) at every point, so choosing the wrong
    // triangle of a cell would pass here; the tests on uneven grids cover that choice.
    auto t = make_grid(2, c, [](int i, int j) { return 0.5f * i - 0.25f * j; });
    grid_free release{t.get()};
    for (float x = 0.1f; x < t->world_size; x += 0.7f)
        for (float z = 0.3f; z < t->world_size; z += 0.9f) {
            float n[3];
            ground_normal(t.get(), x, z, n);
            EXPECT_NEAR(n[0], -0.5f * c, 1e-5f);
            EXPECT_FLOAT_EQ(n[1], c * c);
            EXPECT_NEAR(n[2], 0.25f * c, 1e-5f);
            EXPECT_NEAR(terrain_height(t.get(), x, z), 0.5f * x / c - 0.25f * z / c, 1e-5f);
        }
}

// Height of the plane through a triangle at (x, z), and whether (x, z) lies inside it.
bool plane_height(const float v[3][3], float x, float z, float *h)
{
    // Solves for the weights s and u of corners 1 and 2 in the x-z plane; corner 0 gets 1 - s - u.
    // For corners (0, 0), (1, 0), (0, 1) and the point (0.25, 0.5), det is 1, s is 0.25 and u is
    // 0.5. Dividing by det cancels its sign, so either winding works, but a triangle with no area
    // seen from above would divide by zero.
    float ax = v[1][0] - v[0][0], az = v[1][2] - v[0][2], bx = v[2][0] - v[0][0], bz = v[2][2] - v[0][2];
    float det = ax * bz - az * bx;
    float px = x - v[0][0], pz = z - v[0][2];
    float s = (px * bz - pz * bx) / det, u = (ax * pz - az * px) / det;
    // The small slack lets points on an edge count as inside despite rounding, so a point on the
    // diagonal cannot miss both triangles. The height is left unwritten when the answer is false.
    if (s < -1e-6f || u < -1e-6f || s + u > 1 + 1e-6f)
        return false;
    *h = v[0][1] + s * (v[1][1] - v[0][1]) + u * (v[2][1] - v[0][1]);
    return true;
}

TEST(terrain_grid, contact_triangles_match_the_height_query)
{
    auto t = make_grid(2, 1.5f, [](int i, int j) { return (float)((i * i + 3 * j) % 7); });
    grid_free release{t.get()};
    const float c = 1.5f;
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++) {
            float tri[2][3][3];
            terrain_cell_triangles(t.get(), x, z, tri);
            for (auto &v : tri) {
                float e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
                float e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
                // This is the y component of the cross product of the two edges. It is positive
                // only if the corners are listed in the order that makes the face point up, so
                // reordering them in terrain_cell_triangles() would fail here.
                EXPECT_GT(e1[2] * e2[0] - e1[0] * e2[2], 0) << "face normal points up";
            }
            // The pair 0.5, 0.5 is on the diagonal of either kind of cell; the others lie on both
            // sides of it.
            for (float fx : {0.2f, 0.5f, 0.8f})
                for (float fz : {0.15f, 0.5f, 0.9f}) {
                    float px = (x + fx) * c, pz = (z + fz) * c, h = 0;
                    // The second triangle is tried only when the first does not hold the point. On
                    // the shared edge either gives the same height.
                    bool found = plane_height(tri[0], px, pz, &h) || plane_height(tri[1], px, pz, &h);
                    ASSERT_TRUE(found) << x << "," << z;
                    EXPECT_NEAR(h, terrain_height(t.get(), px, pz), 1e-4f) << x << "," << z;
                    // Compared for equality and not with a tolerance: the rider's height query
                    // must return the very same float as the general one.
                    EXPECT_EQ(terrain_height(t.get(), px, pz), rider_terrain_height(t.get(), px, pz));
                }
        }
}

// Every corner of a cell's triangles is the grid sample at its indices, off the grid's edges
// too (where the samples are clamped), in both diagonals.
TEST(terrain_grid, contact_triangle_corners_are_the_samples)
{
    auto t = make_grid(2, 1.5f, [](int i, int j) { return (float)((i * 7 + j * 3) % 11) - 4.5f; });
    grid_free release{t.get()};
    const float c = 1.5f;
    // The grid has cells 0 to 7, so these loops go three or more cells past each edge. There the
    // heights repeat the edge samples, but x and z must go on at the true positions, not stop at
    // the edge.
    for (int z = -3; z < 12; z++)
        for (int x = -3; x < 12; x++) {
            float tri[2][3][3];
            terrain_cell_triangles(t.get(), x, z, tri);
            for (auto &v : tri)
                for (auto &corner : v) {
                    // Recovers the sample indices from the position. Rounding, not truncating, is
                    // needed for negative indices and for quotients a hair under a whole number.
                    int i = (int)std::lround(corner[0] / c), j = (int)std::lround(corner[2] / c);
                    ASSERT_TRUE(i - x == 0 || i - x == 1) << x << "," << z;
                    ASSERT_TRUE(j - z == 0 || j - z == 1) << x << "," << z;
                    // Exact equality holds because small multiples of 1.5 have exact float values.
                    EXPECT_EQ(corner[0], i * c);
                    EXPECT_EQ(corner[2], j * c);
                    EXPECT_EQ(corner[1], terrain_sample(t.get(), i, j)) << x << "," << z;
                }
        }
}

// The contact triangles and the height query are one triangulation: at every corner of every
// triangle, and along the split diagonal of every cell, they give the same height (exactly,
// with a cell of 2 ft, where every coordinate is a binary fraction). Heights are chosen so
// that the other diagonal would give a different height at the cell's centre.
TEST(terrain_grid, contact_triangles_and_heights_agree_on_corners_and_diagonals)
{
    auto t = make_grid(2, 2.0f, [](int i, int j) { return (float)((i * 5 + j * j * 3) % 8); });
    grid_free release{t.get()};
    for (int z = 0; z < 8; z++)
        for (int x = 0; x < 8; x++) {
            float tri[2][3][3];
            terrain_cell_triangles(t.get(), x, z, tri);
            for (auto &v : tri)
                for (auto &corner : v)
                    EXPECT_EQ(terrain_height(t.get(), corner[0], corner[2]), corner[1]) << x << "," << z;
            // The diagonal is the edge the two triangles share: (x, z + 1) and (x + 1, z + d).
            int d = terrain_cell_diagonal(x, z);
            // In the first triangle the shared edge ends at corner 2, and starts at corner 0 or
            // corner 1 depending on the diagonal. The test relies on that corner order, so it has
            // to change along with terrain_cell_triangles().
            const float *a = d ? tri[0][0] : tri[0][1];
            const float *b = tri[0][2];
            for (float s : {0.25f, 0.5f, 0.75f}) {
                float px = a[0] + s * (b[0] - a[0]), pz = a[2] + s * (b[2] - a[2]);
                // Quarter steps between small whole heights on a 2 ft cell are exact in binary, so
                // both sides must be the same float.
                EXPECT_EQ(terrain_height(t.get(), px, pz), a[1] + s * (b[1] - a[1])) << x << "," << z << " " << s;
            }
        }
    // The rule itself: a chessboard, split (i, j)-(i+1, j+1) where i + j is even.
    EXPECT_EQ(terrain_cell_diagonal(0, 0), 1);
    EXPECT_EQ(terrain_cell_diagonal(1, 0), 0);
    EXPECT_EQ(terrain_cell_diagonal(3, 5), 1);
}

TEST(terrain_grid, height_average)
{
    auto t = make_grid(2, 2.0f, [](int i, int j) { return (float)(i + 3 * j); });
    grid_free release{t.get()};
    // Radius 0 on a sample weighs only that sample.
    EXPECT_FLOAT_EQ(ground_height_average(t.get(), 4, 6, 0), 2 + 9);
    // A symmetric window around an inner sample of a plane gives that sample's height.
    EXPECT_NEAR(ground_height_average(t.get(), 8, 8, 3), 4 + 12, 1e-4f);
    auto flat = make_grid(1, 2.0f, [](int, int) { return 7.5f; });
    grid_free release_flat{flat.get()};
    // The window reaches past the edge of the 8 ft square. The result stays 7.5 only if the
    // weighted sum is divided by the weights really used.
    EXPECT_FLOAT_EQ(ground_height_average(flat.get(), 1, 2, 5), 7.5f);
}


// A flat 9 x 9 field at height 1 with 2 ft cells, freshly made for every test, so that any change
// to the heights shows in total().
struct deform : ::testing::Test {
    std::unique_ptr<track> t;
    void SetUp() override
    {
        t = make_grid(2, 2.0f, [](int, int) { return 1.0f; });
        // make_grid() does not set the range. It must match the heights here, since the tests
        // check that a deformation widens it.
        t->min_height = t->max_height = 1;
        int n = t->grid_size;
        t->shading.assign((size_t)n * n * 3, 100);
    }
    void TearDown() override
    {
        terrain_free(t.get());
    }
    // Summed in double, so that rounding over the 81 samples stays well under the 1e-5 the tests
    // allow.
    double total()
    {
        double sum = 0;
        for (int k = 0; k < t->grid_size * t->grid_size; k++)
            sum += t->heights[k];
        return sum;
    }
};

TEST_F(deform, raises_by_the_amount_and_flags_the_track)
{
    double before = total();
    // The amount is the sum of what all touched samples gain, not the height of the hill: 2 is
    // spread over the samples near the point, even for a point between samples.
    ground_deform(t.get(), 7.3f, 8.9f, 2.0f);
    EXPECT_NEAR(total() - before, 2.0, 1e-5);
    EXPECT_EQ(t->modified, 1);
    EXPECT_GT(t->max_height, 1.0f);
    ground_deform(t.get(), 7.3f, 8.9f, -6.0f);
    // The second call works on the raised ground, so the sum against the start is 2 - 6 = -4.
    EXPECT_NEAR(total() - before, -4.0, 1e-5);
    EXPECT_LT(t->min_height, 1.0f);
}

// The height bound says "above for sure" only where the exact height agrees: rough heights of
// both signs, points inside, on block edges and beyond the square, heights just under and over
// the ground; again after the ground is raised; never over heights it was not built from.
TEST(terrain_grid, height_bound_never_claims_a_point_under_the_ground)
{
    // A fixed seed and a generator written out here give the same heights on every run and
    // platform; unsigned overflow wraps by definition. The values go from -120 up to just under
    // 180.
    unsigned seed = 12345;
    auto rough = [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f * 300.0f - 120.0f;
    };
    auto t = make_grid(4, 1.5f, rough);
    grid_free release{t.get()};
    // An answer of 0 means "not known to be above", not "below", so the caller has to compare with
    // the exact height. That is the answer even a million feet up while there is no bound.
    EXPECT_EQ(terrain_surely_above(t.get(), 5, 1e6f, 5), 0) << "no bound built yet";
    terrain_height_bound_build(t.get());
    ASSERT_GT(t->height_bound_side, 0);
    int above = 0, exact = 0;
    auto check = [&](float x, float z) {
        float h = terrain_height(t.get(), x, z);
        // The offsets 0x1p-12, about 0.00024 ft, test points just over and under the ground;
        // heights of this size still have float steps smaller than that. Only a claim of "above"
        // is checked against the exact height, as a missed claim costs time but is not wrong.
        for (float dy : {-0.5f, -0x1p-12f, 0.0f, 0x1p-12f, 0.25f, 4.0f, 60.0f, 400.0f}) {
            float y = h + dy;
            if (terrain_surely_above(t.get(), x, y, z)) {
                above++;
                EXPECT_GT(y, h) << x << " " << z << " " << dy;
            } else {
                exact++;
            }
        }
        // NaN is above nothing, so it must never be claimed.
        EXPECT_EQ(terrain_surely_above(t.get(), x, std::nanf(""), z), 0);
    };
    float w = t->world_size;
    for (float x = -6; x <= w + 6; x += 0.37f)
        for (float z = -6; z <= w + 6; z += 0.41f)
            check(x, z);
    // Exactly on the samples, block edges among them.
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            check(i * t->cell_size, j * t->cell_size);
    // Both answers have to occur; a bound that always says 0 would otherwise pass every check.
    EXPECT_GT(above, 0);
    EXPECT_GT(exact, 0);
    // A hill raised on a block edge: the bound follows it.
    t->max_height = 180;
    t->min_height = -120;
    // Sample (8, 16) lies on the edge of blocks of 8 cells, so the raise must reach every block
    // that shares it. Had one kept its old highest, the checks around the hill would find claims
    // under the new ground.
    float hill_x = 8 * 1.5f, hill_z = 16 * 1.5f;
    ground_deform(t.get(), hill_x, hill_z, 2000);
    ASSERT_GT(terrain_height(t.get(), hill_x, hill_z), 200);
    for (float dx = -3; dx <= 3; dx += 0.25f)
        for (float dz = -3; dz <= 3; dz += 0.25f)
            check(hill_x + dx, hill_z + dz);
    // Another grid in the same array: the old bound is not used.
    t->grid_size = 17;
    EXPECT_EQ(terrain_surely_above(t.get(), 5, 1e6f, 5), 0);
    t->grid_size = 33;
    // Heights put in afresh: the old bound is not used.
    t->heights = std::vector<float>(t->heights.size(), 1000.0f);
    EXPECT_EQ(terrain_surely_above(t.get(), 5, 500, 5), 0);
    terrain_height_bound_build(t.get());
    // After the rebuild the answers come from the new heights: 500 is under the flat 1000, and
    // 1001 is over it.
    EXPECT_EQ(terrain_surely_above(t.get(), 5, 500, 5), 0);
    EXPECT_EQ(terrain_surely_above(t.get(), 5, 1001, 5), 1);
}

// The bound's highest over a rectangle of samples is never below any sample in it (indices
// beyond the grid clamped, rectangles ending on block edges among them), nor above the blocks
// that hold them; it is given up, as infinity, where the bound was not built from the heights.
TEST(terrain_grid, height_bound_highest_over_a_rectangle_holds_every_sample)
{
    unsigned seed = 4321;
    auto rough = [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f * 300.0f - 120.0f;
    };
    auto t = make_grid(4, 1.5f, rough);
    grid_free release{t.get()};
    const int n = t->grid_size;
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity is the answer that claims nothing: no height can be above it, so callers fall back
    // on the exact test.
    EXPECT_EQ(terrain_bound_highest(t.get(), 0, 3, 0, 3), inf) << "no bound built yet";
    terrain_height_bound_build(t.get());
    auto sample = [&](int i, int j) { return terrain_sample(t.get(), i, j); };
    // Compares the bound with a plain search of each rectangle. It must not be below the highest
    // sample inside, and not above the highest of the whole grid, which also rules out infinity as
    // an easy answer.
    auto check_all = [&]() {
        float top = -inf;
        for (float h : t->heights)
            top = std::max(top, h);
        // Rectangles are up to 19 samples wide, enough to span several blocks, and begin and end
        // up to three samples outside. The rows are picked on and beside the block edges at 8 and
        // 16 and at both borders.
        for (int i0 = -3; i0 < n + 3; i0++)
            for (int i1 = i0; i1 < std::min(i0 + 19, n + 3); i1++)
                for (int j0 : {-2, 0, 7, 8, 9, 16, n - 2, n + 1})
                    for (int j1 : {j0, j0 + 1, j0 + 8, j0 + 9}) {
                        float highest = -inf;
                        for (int j = j0; j <= j1; j++)
                            for (int i = i0; i <= i1; i++)
                                highest = std::max(highest, sample(i, j));
                        float bound = terrain_bound_highest(t.get(), i0, i1, j0, j1);
                        ASSERT_GE(bound, highest) << i0 << " " << i1 << " " << j0 << " " << j1;
                        ASSERT_LE(bound, top);
                    }
    };
    check_all();
    // One block's samples, its edges included: the block's own highest.
    float block = -inf;
    // Nine samples a side for a block of 8 cells: neighbouring blocks share their edge samples. A
    // rectangle that matches one block has to give its highest exactly, without taking in the
    // neighbours.
    for (int j = 8; j <= 16; j++)
        for (int i = 8; i <= 16; i++)
            block = std::max(block, sample(i, j));
    EXPECT_EQ(terrain_bound_highest(t.get(), 8, 16, 8, 16), block);
    // A hill raised on a block corner: the bound follows it.
    ground_deform(t.get(), 8 * 1.5f, 16 * 1.5f, 2000);
    ASSERT_GT(terrain_bound_highest(t.get(), 8, 8, 16, 16), 400);
    check_all();
    // A sample gone NaN spoils every rectangle over it.
    t->heights[(size_t)9 * n + 9] = std::nanf("");
    terrain_height_bound_raise(t.get(), 9, 9, t->heights[(size_t)9 * n + 9]);
    EXPECT_TRUE(std::isnan(terrain_bound_highest(t.get(), 0, 12, 5, 9)));
    // Columns 17 to 20 and rows 0 to 7 do not touch the block holding sample (9, 9), so the NaN
    // must not spread to them.
    EXPECT_FALSE(std::isnan(terrain_bound_highest(t.get(), 17, 20, 0, 7)));
    // Another grid in the same array, or heights put in afresh: the old bound is not used.
    t->grid_size = 17;
    EXPECT_EQ(terrain_bound_highest(t.get(), 0, 3, 0, 3), inf);
    t->grid_size = 33;
    t->heights = std::vector<float>(t->heights.size(), 1000.0f);
    EXPECT_EQ(terrain_bound_highest(t.get(), 0, 3, 0, 3), inf);
}

TEST_F(deform, locked_track_keeps_its_heights)
{
    // The lock has to stop the deformation before anything is written, the modified flag included;
    // the sums are compared exactly.
    t->locked = 1;
    double before = total();
    ground_deform(t.get(), 8, 8, 3.0f);
    EXPECT_EQ(total(), before);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(deform, nothing_for_zero_or_wild_input_and_only_inside_at_the_edge)
{
    double before = total();
    // Four calls that must change nothing: an amount of zero, a NaN position, an infinite amount,
    // which would ruin every sample it reached, and a point far outside the field.
    ground_deform(t.get(), 8, 8, 0);
    ground_deform(t.get(), std::nanf(""), 8, 1);
    ground_deform(t.get(), 8, 8, std::numeric_limits<float>::infinity());
    ground_deform(t.get(), -1e30f, 1e30f, 1);
    EXPECT_EQ(total(), before);
    EXPECT_EQ(t->modified, 0);
    // At the corner only the samples inside the grid change: less than the amount.
    ground_deform(t.get(), 0, 0, 1);
    EXPECT_GT(total() - before, 0.1);
    EXPECT_LT(total() - before, 1.0);
}

TEST(terrain_grid, lowdetail_blocks_of_a_large_field)
{
    auto t = std::make_unique<track>();
    // The side depends on the detail alone, so no heights are needed. Levels 0 and 1 both give
    // 512, and level 2 gives half of that.
    t->detail = 9;
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 0), 512);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 1), 512);
    EXPECT_EQ(terrain_lowdetail_side(t.get(), 2), 256);
}

// ---- Track folders ----

constexpr int small_detail = 2;
constexpr int small_grid = 9; // 2^3 + 1
// A tile covers 2 x 2 cells, so the 8 x 8 cells make 4 x 4 tiles, one byte each in "tilemap".
constexpr int small_tiles = 16;

// Writes the low byte first whatever the machine's own byte order, as the inline heights in
// terrain.hf are stored.
std::string le16(const std::vector<uint16_t> &values)
{
    std::string bytes;
    for (uint16_t v : values) {
        bytes += (char)(v & 255);
        bytes += (char)(v >> 8);
    }
    return bytes;
}

// Values spanning the whole 16-bit range, so a save keeps the same height range.
std::vector<uint16_t> small_values(size_t count = small_grid * small_grid)
{
    std::vector<uint16_t> v(count);
    // Multiplying by an odd constant modulo 65536 scatters the values: k = 2 gives 81006 - 65536 =
    // 15470. The first two are then replaced by the smallest and largest value, so the heights
    // reach both ends of the range.
    for (size_t k = 0; k < count; k++)
        v[k] = (uint16_t)((k * 40503u) % 65536u);
    v[0] = 0;
    if (count > 1)
        v[1] = 65535;
    return v;
}

std::string ppm(int w, int h, unsigned char fill)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + std::string((size_t)w * h * 3, (char)fill);
}

std::map<std::string, std::string> small_track()
{
    // A complete small track that loads without errors; each test alters a copy. The header of
    // terrain.hf gives detail 2, cell size 1.5 and heights from -3 to 5, and the colon announces
    // inline samples. Every tile byte is 1, the second of the two types.
    return {
        {"terrain.hf", "2 1.5 -3 5\n:" + le16(small_values())},
        {"shading.ppm", ppm(small_grid, small_grid, 201)},
        {"texturelist", "dirt.png\ngrass.png\n"},
        {"tilemap", std::string(small_tiles, '\1')},
    };
}

int folder_count = 0;
std::string put_folder(const std::map<std::string, std::string> &files)
{
    // Each call makes a new folder, so files that one case writes or leaves out cannot affect the
    // next.
    std::string dir = "terrain_case_" + std::to_string(folder_count++);
    std::filesystem::remove_all(fixture_path(dir)); // the home folder outlives a run
    for (const auto &[name, bytes] : files)
        fixture_put(dir + "/" + name, bytes);
    return dir;
}

// Owns a record and frees its terrain when it goes out of scope, also after a failed load or an
// ASSERT that leaves the test early.
struct loaded {
    std::unique_ptr<track> t = std::make_unique<track>();
    ~loaded() { terrain_free(t.get()); }
    int load(const std::string &dir) { return terrain_load(t.get(), ("@" + dir).c_str()); }
};

std::string shown(int k)
{
    // Building a std::string from a null pointer is undefined, so a missing console line becomes
    // an empty string.
    const char *line = console_shown_line(k);
    return line ? line : "";
}

TEST(terrain_load, folders_good_and_damaged)
{
    // Each case damages or swaps files of the good set and names the expected result. A null
    // message means the console is not checked, not that it must be silent.
    struct load_case {
        const char *what;
        std::function<void(std::map<std::string, std::string> &)> change;
        int result;
        const char *message;  // the last console line, "%s" standing for the folder
        const char *previous; // the line before it
    };
    const std::string bad = "Bad height field parameters", heights = "Error reading heights";
    const load_case cases[] = {
        {"inline heights, shading.ppm, texturelist and tilemap", [](auto &) {}, 1, nullptr, nullptr},
        {"shadingx2.ppm instead of shading.ppm",
         [](auto &f) {
             f.erase("shading.ppm");
             f["shadingx2.ppm"] = ppm(small_grid, small_grid, 9);
         },
         1, nullptr, nullptr},
        {"tileinfo instead of texturelist",
         [](auto &f) {
             f.erase("texturelist");
             f["tileinfo"] = "texture @a.png\naddtile\ntexture @b.png\naddtile\n";
         },
         1, nullptr, nullptr},
        {"tileinfo without any type", [](auto &f) { f["tileinfo"] = "friction 1 2\n"; }, 1, nullptr, nullptr},
        {"short tilemap", [](auto &f) { f["tilemap"] = "\1\1\1"; }, 1, nullptr, nullptr},
        {"empty tilemap", [](auto &f) { f["tilemap"] = ""; }, 1, nullptr, nullptr},
        {"no terrain.hf", [](auto &f) { f.erase("terrain.hf"); }, 0, "Can't open '@%s/terrain.hf'", nullptr},
        {"three header numbers", [](auto &f) { f["terrain.hf"] = "2 1.5 -3\n"; }, 0, "Error reading heights",
         "Bad height field parameters"},
        {"empty terrain.hf", [](auto &f) { f["terrain.hf"] = ""; }, 0, "Error reading heights",
         "Bad height field parameters"},
        {"detail whose grid overflows", [](auto &f) { f["terrain.hf"] = "40 1.5 -3 5\n:"; }, 0,
         "Error reading heights", "Bad height field parameters"},
        {"detail far beyond int", [](auto &f) { f["terrain.hf"] = "2147483647 1.5 -3 5\n:"; }, 0,
         "Error reading heights", "Bad height field parameters"},
        {"negative detail", [](auto &f) { f["terrain.hf"] = "-1 1.5 -3 5\n:"; }, 0, "Error reading heights",
         "Bad height field parameters"},
        {"zero cell size", [](auto &f) { f["terrain.hf"] = "2 0 -3 5\n:" + le16(small_values()); }, 0,
         "Error reading heights", "Bad height field parameters"},
        {"negative cell size", [](auto &f) { f["terrain.hf"] = "2 -1.5 -3 5\n:" + le16(small_values()); }, 0,
         "Error reading heights", "Bad height field parameters"},
        {"infinite cell size", [](auto &f) { f["terrain.hf"] = "2 1e999 -3 5\n:" + le16(small_values()); }, 0,
         "Error reading heights", "Bad height field parameters"},
        {"infinite height range", [](auto &f) { f["terrain.hf"] = "2 1.5 -3 1e999\n:" + le16(small_values()); },
         0, "Error reading heights", "Bad height field parameters"},
        {"inline heights one sample short",
         [](auto &f) { f["terrain.hf"] = "2 1.5 -3 5\n:" + le16(small_values(small_grid * small_grid - 1)); }, 0,
         "Error reading heights", nullptr},
        {"inline heights one byte short",
         [](auto &f) {
             f["terrain.hf"] = "2 1.5 -3 5\n:" + le16(small_values());
             f["terrain.hf"].pop_back();
         },
         0, "Error reading heights", nullptr},
        {"no shading file", [](auto &f) { f.erase("shading.ppm"); }, 0, "Can't open '@%s/shading.ppm'", nullptr},
        {"shading of the wrong size", [](auto &f) { f["shading.ppm"] = ppm(3, 3, 0); }, 0,
         "Bad shading dimensions (3x3)", nullptr},
        {"shading that is no image", [](auto &f) { f["shading.ppm"] = "XX 1 2"; }, 0, "Error reading shading",
         nullptr},
        {"neither tileinfo nor texturelist", [](auto &f) { f.erase("texturelist"); }, 0,
         "Can't open '@%s/texturelist'", nullptr},
        {"no tilemap", [](auto &f) { f.erase("tilemap"); }, 0, "Can't open '@%s/tilemap'", nullptr},
        {"shadows that are no image", [](auto &f) { f["shadows.pgm"] = "P9"; }, 0, "Error reading shadows",
         nullptr},
        {"shadows of the wrong size", [](auto &f) { f["shadows.pgm"] = "P5\n2 2\n255\nabcd"; }, 0, nullptr,
         nullptr},
    };
    for (const load_case &c : cases) {
        // A fresh copy for every case, so the damage does not add up.
        auto files = small_track();
        c.change(files);
        std::string dir = put_folder(files);
        console_clear();
        loaded l;
        EXPECT_EQ(l.load(dir), c.result) << c.what;
        auto expand = [&](const char *text) {
            std::string s = text;
            size_t at = s.find("%s");
            if (at != std::string::npos)
                s.replace(at, 2, dir);
            return s;
        };
        if (c.message) {
            EXPECT_EQ(shown(1), expand(c.message)) << c.what;
        }
        if (c.previous) {
            EXPECT_EQ(shown(2), expand(c.previous)) << c.what;
        }
        // A failed load must leave no partly filled arrays, however far it got: terrain.hf is read
        // without error in the shading and tile cases, yet the heights have to be gone.
        if (c.result == 0) {
            EXPECT_TRUE(l.t->heights.empty()) << c.what << ": released";
            EXPECT_TRUE(l.t->shading.empty()) << c.what;
            EXPECT_TRUE(l.t->tile_map.empty()) << c.what;
        } else {
            EXPECT_GE(l.t->tile_count, 1) << c.what;
            // Tile bytes are used as indices into the tile types, so each must be below
            // tile_count, even where the file was short or named a type that does not exist.
            for (int k = 0; k < small_tiles; k++)
                ASSERT_LT(l.t->tile_map[k], l.t->tile_count) << c.what;
        }
    }
}

TEST(terrain_load, what_the_record_holds)
{
    auto files = small_track();
    // The length is given because the first byte is zero and would otherwise end the string. The
    // bytes 0, 1, 7 and 255 meet two tile types, so 7 and 255 are lowered to 1.
    files["tilemap"] = std::string("\0\1\7\xff", 4) + std::string(12, '\1');
    files["shadows.pgm"] = "P5\n9 9\n255\n" + std::string(81, (char)55);
    loaded l;
    ASSERT_EQ(l.load(put_folder(files)), 1);
    const track &t = *l.t;
    EXPECT_EQ(t.detail, small_detail);
    EXPECT_EQ(t.grid_size, small_grid);
    EXPECT_FLOAT_EQ(t.cell_size, 1.5f);
    EXPECT_FLOAT_EQ(t.tile_size, 3.0f);
    // Eight cells of 1.5 ft; the ninth sample closes the last cell and adds no width.
    EXPECT_FLOAT_EQ(t.world_size, 12.0f);
    EXPECT_FLOAT_EQ(t.min_height, -3);
    EXPECT_FLOAT_EQ(t.max_height, 5);
    EXPECT_FLOAT_EQ(t.heights[0], -3) << "value 0 is the minimum";
    EXPECT_FLOAT_EQ(t.heights[1], 5) << "value 65535 is the maximum";
    // x = 1.5 is exactly sample 1, which ties the order of the stored values to the direction of
    // x.
    EXPECT_FLOAT_EQ(terrain_height(&t, 1.5f, 0), 5);
    // 201 / 2 in whole numbers; the lowest bit is lost.
    EXPECT_EQ(t.shading[0], 100) << "shading.ppm is stored halved";
    EXPECT_EQ(t.shadows[40], 200) << "shadows are 255 minus the grey";
    EXPECT_EQ(t.tile_count, 2);
    const unsigned char tiles[] = {0, 1, 1, 1};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(t.tile_map[k], tiles[k]) << "tile bytes above the last type are lowered to it";
    EXPECT_EQ(t.lowdetail_count, 1);
    EXPECT_FLOAT_EQ(t.lowdetail_scale, 1.0f / 128);
    EXPECT_EQ(t.camera_cell[0], camera_cell_none);
    EXPECT_EQ(t.terrain_version, 1);
    EXPECT_EQ(t.lod_level, small_detail);
    EXPECT_EQ(t.ground_tex_size, 128);
    EXPECT_EQ(t.has_decals, 0) << "no decals file, no decal list";
    EXPECT_FALSE(t.fixed_dirty.empty());
    EXPECT_EQ(t.modified, 0);
}

TEST(terrain_load, short_tilemap_is_zero_filled_and_shadingx2_is_kept)
{
    auto files = small_track();
    files["tilemap"] = "\1\1\1";
    files.erase("shading.ppm");
    files["shadingx2.ppm"] = ppm(small_grid, small_grid, 255);
    loaded l;
    ASSERT_EQ(l.load(put_folder(files)), 1);
    for (int k = 0; k < small_tiles; k++)
        EXPECT_EQ(l.t->tile_map[k], k < 3 ? 1 : 0) << k;
    // Values from shadingx2.ppm are kept as they are; halving them as for shading.ppm would give
    // 127.
    EXPECT_EQ(l.t->shading[5], 255);
}

TEST(terrain_load, no_tile_types_gives_one_default_type)
{
    auto files = small_track();
    files.erase("texturelist");
    // Without an "addtile" line these settings belong to no type. The one default type has
    // friction 1 and not the 0.5 of the file, and the tile bytes of 1 are all lowered to 0.
    files["tileinfo"] = "texture @mud.png\nfriction 0.5 1\n";
    loaded l;
    ASSERT_EQ(l.load(put_folder(files)), 1);
    EXPECT_EQ(l.t->tile_count, 1);
    EXPECT_FLOAT_EQ(l.t->tile_friction[0][0], 1.0f);
    EXPECT_FLOAT_EQ(l.t->tile_friction_keys[0][0], 1.0f);
    for (int k = 0; k < small_tiles; k++)
        EXPECT_EQ(l.t->tile_map[k], 0);
}

TEST(terrain_load, decals_file_makes_the_decal_array)
{
    auto files = small_track();
    // Headless no texture can be had: the decal is kept with texture 0 and its name as read;
    // a non-finite one is skipped, and a damaged line ends the file.
    files["decals"] = "[ 1 2 ] 0.5 1 1 @decal.png\n[ 1 2 ] 0 1e999 1 @big.png\n[ 1 2 ] 3\n[ 4 4 ] 0 1 1 @late.png\n";
    loaded l;
    ASSERT_EQ(l.load(put_folder(files)), 1);
    EXPECT_EQ(l.t->has_decals, 1);
    ASSERT_EQ(l.t->decals.size(), 1u);
    const decal &d = l.t->decals[0];
    EXPECT_EQ(d.texture, 0u);
    EXPECT_STREQ(d.texture_file, "@decal.png");
    EXPECT_FLOAT_EQ(d.x, 1);
    EXPECT_FLOAT_EQ(d.z, 2);
    // The record keeps the sine of the angle in the file.
    EXPECT_FLOAT_EQ(d.sin_angle, sinf(0.5f));
}

// Headers that declare far more than their files hold, as fuzzing found them: each load fails
// with the Part's message before anything of the declared size is allocated.
TEST(terrain_load, headers_that_lie_fail_before_allocating)
{
    struct lie_case {
        const char *what;
        std::function<void(std::map<std::string, std::string> &)> change;
        const char *message;
    };
    // The declared sizes are large: detail 12 means 8193 x 8193 samples, about 268 MB as floats,
    // and a 20000 x 20000 colour image takes 1.2 GB. The files hold a few bytes, so the loader has
    // to compare sizes before it allocates.
    const lie_case cases[] = {
        {"detail 12 without inline heights or terrain.png", [](auto &f) { f["terrain.hf"] = "12 1 0 1\n"; },
         "Error reading heights"},
        {"detail 12 with inline heights missing", [](auto &f) { f["terrain.hf"] = "12 1 0 1\n:" + std::string(100, 'x'); },
         "Error reading heights"},
        {"detail 10 whose terrain.png is too small for it",
         [](auto &f) {
             f["terrain.hf"] = "10 1 0 1\n";
             f["terrain.png"] = "";
         },
         "Error reading heights"},
        {"shading.ppm of 20000 x 20000", [](auto &f) { f["shading.ppm"] = "P6\n20000 20000\n255\n"; },
         "Bad shading dimensions (20000x20000)"},
        {"text shading.ppm of 20000 x 20000", [](auto &f) { f["shading.ppm"] = "P3\n20000 20000\n255\n"; },
         "Bad shading dimensions (20000x20000)"},
        {"Q6 shading of 20000 x 20000", [](auto &f) { f["shading.ppm"] = "Q6\n20000 20000\n"; },
         "Bad shading dimensions (20000x20000)"},
        {"shadows.pgm of 30000 x 30000", [](auto &f) { f["shadows.pgm"] = "P5\n30000 30000\n255\n"; }, nullptr},
    };
    for (const lie_case &c : cases) {
        auto files = small_track();
        c.change(files);
        std::string dir = put_folder(files);
        // An empty terrain.png in the table is a marker: it is replaced here by a real 100 x 100
        // image, far too small for the 2049 x 2049 samples of detail 10.
        if (files.count("terrain.png") && files["terrain.png"].empty()) {
            std::vector<uint16_t> image(100 * 100, 7);
            ASSERT_EQ(png_write_gray16(("@" + dir + "/terrain.png").c_str(), image.data(), 100, 100), 1);
        }
        console_clear();
        loaded l;
        allocation_watch watch;
        EXPECT_EQ(l.load(dir), 0) << c.what;
        // Looks at the largest single allocation. A load that allocated the declared size and only
        // then failed would give the right message but be caught here.
        EXPECT_LT(allocation_watch::largest, allocation_small) << c.what;
        if (c.message) {
            EXPECT_EQ(shown(1), c.message) << c.what;
        }
        EXPECT_TRUE(l.t->heights.empty()) << c.what;
    }
}

TEST(terrain_load, heights_from_terrain_png)
{
    // A 5 x 3 image for a 9 x 9 grid: the last row and column repeat.
    std::vector<uint16_t> image(15);
    for (int k = 0; k < 15; k++)
        image[k] = (uint16_t)(k * 4369); // 0 .. 61166
    auto files = small_track();
    // With a range of 0 to 65535 each height equals the 16-bit value itself, so image and heights
    // can be compared directly.
    files["terrain.hf"] = "2 1.0 0 65535\n";
    std::string dir = put_folder(files);
    ASSERT_EQ(png_write_gray16(("@" + dir + "/terrain.png").c_str(), image.data(), 5, 3), 1);
    loaded l;
    ASSERT_EQ(l.load(dir), 1);
    const int n = small_grid;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            ASSERT_FLOAT_EQ(l.t->heights[j * n + i], image[std::min(j, 2) * 5 + std::min(i, 4)]) << i << "," << j;

    // Without the image the terrain is flat at the minimum height, and that is no error.
    files["terrain.hf"] = "2 1.0 -7 65535\n";
    loaded flat;
    // The image was written straight into the first folder and is not in the table, so this new
    // folder has none. A small grid may go without, while detail 12 without any height data is
    // refused.
    ASSERT_EQ(flat.load(put_folder(files)), 1);
    for (int k = 0; k < n * n; k++)
        ASSERT_FLOAT_EQ(flat.t->heights[k], -7);
}

// ---- Saving ----

struct save : ::testing::Test {
    std::string dir;
    void use(const std::map<std::string, std::string> &files)
    {
        // terrain_save() takes no folder: it writes to the_track.track_dir, even though the record
        // saved is the test's own. Call use() before saving; TearDown() resets the pointer, so
        // later tests do not write here.
        dir = put_folder(files);
        the_track.track_dir = string_intern(dir.c_str());
    }
    void TearDown() override { the_track.track_dir = nullptr; }
    std::string get(const char *file) { return fixture_get(dir + "/" + file); }
    // Savers write to a ".tmp" name and then rename, so any such name still there means a save did
    // not finish or clean up.
    bool temporaries_left()
    {
        for (const char *f : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"})
            if (fixture_exists(dir + "/" + f + ".tmp"))
                return true;
        return false;
    }
};

TEST_F(save, round_trip_keeps_every_value)
{
    auto files = small_track();
    files["tilemap"] = std::string("\0\1\1\0\1\0\0\1\1\1\0\0\0\1\0\1", small_tiles);
    use(files);
    loaded first;
    ASSERT_EQ(first.load(dir), 1);
    // Doubling 200 gives 400, which a byte cannot hold, so shading.ppm alone would lose the value.
    // The second load gets 200 back, which shows that it prefers shadingx2.ppm when both files
    // exist.
    first.t->shading[7] = 200; // stored halved: the saved shading.ppm holds 255 at most
    ASSERT_EQ(terrain_save(first.t.get()), 1);
    EXPECT_FALSE(temporaries_left());
    // The header has no colon any more: the samples have moved to terrain.png.
    EXPECT_EQ(get("terrain.hf"), "2 1.500000 -3.000000 5.000000\n");
    std::string shading = get("shading.ppm"), doubled = get("shadingx2.ppm");
    const std::string header = "P6\n9 9\n255\n";
    ASSERT_EQ(shading.size(), header.size() + 243);
    EXPECT_EQ(shading.substr(0, header.size()), header);
    EXPECT_EQ((unsigned char)shading[header.size()], 200) << "100 doubled";
    EXPECT_EQ((unsigned char)shading[header.size() + 7], 255) << "doubling stops at 255";
    EXPECT_EQ((unsigned char)doubled[header.size() + 7], 200) << "shadingx2 is stored unchanged";
    EXPECT_EQ(get("tilemap"), files["tilemap"]);

    loaded second;
    ASSERT_EQ(second.load(dir), 1);
    const int n = small_grid;
    for (int k = 0; k < n * n; k++)
        ASSERT_EQ(second.t->heights[k], first.t->heights[k]) << k;
    EXPECT_EQ(memcmp(second.t->shading.data(), first.t->shading.data(), n * n * 3), 0);
    EXPECT_EQ(memcmp(second.t->tile_map.data(), first.t->tile_map.data(), small_tiles), 0);

    // Saving what was loaded from the saved files gives the same bytes again.
    std::string png = get("terrain.png");
    ASSERT_EQ(terrain_save(second.t.get()), 1);
    EXPECT_EQ(get("terrain.png"), png);
    EXPECT_EQ(get("shadingx2.ppm"), doubled);
}

TEST_F(save, decals_whose_texture_did_not_load_are_written_back)
{
    // Headless no texture loads; the first save must not empty the track's "decals".
    auto files = small_track();
    files["decals"] = "[1.5 2] 0.25 4 0.5 @skid.png\n[3 4] 0 2 1 @ground/mark.png\n";
    use(files);
    loaded first;
    ASSERT_EQ(first.load(dir), 1);
    ASSERT_EQ(first.t->decals.size(), 2u);
    ASSERT_EQ(terrain_save(first.t.get()), 1);
    // The numbers come back with six decimals, in the order of the file, and the names as they
    // were read although the textures are 0.
    EXPECT_EQ(get("decals"), "[1.500000 2.000000] 0.250000 4.000000 0.500000 @skid.png\n"
                             "[3.000000 4.000000] 0.000000 2.000000 1.000000 @ground/mark.png\n");
    loaded second;
    ASSERT_EQ(second.load(dir), 1);
    EXPECT_EQ(second.t->decals.size(), 2u);
}

TEST_F(save, deformed_heights_survive_a_save)
{
    use(small_track());
    loaded first;
    ASSERT_EQ(first.load(dir), 1);
    ground_deform(first.t.get(), 6, 6, 20);
    ASSERT_EQ(terrain_save(first.t.get()), 1);
    loaded second;
    ASSERT_EQ(second.load(dir), 1);
    // The range is taken after the deformation, which may have widened it. Saving rounds each
    // height to one of 65536 levels, so it may move by up to one step, and no more.
    float step = (first.t->max_height - first.t->min_height) / 65535;
    for (int k = 0; k < small_grid * small_grid; k++)
        ASSERT_NEAR(second.t->heights[k], first.t->heights[k], step) << k;
}

TEST_F(save, flat_terrain_saves_zeros_without_dividing_by_zero)
{
    auto files = small_track();
    // Lowest and highest are both 4, so scaling by (height - min) / (max - min) would be 0 / 0.
    // The samples have to be saved as 0 and read back as the minimum.
    files["terrain.hf"] = "2 1.5 4 4\n:" + le16(std::vector<uint16_t>(small_grid * small_grid, 0));
    use(files);
    loaded first;
    ASSERT_EQ(first.load(dir), 1);
    ASSERT_EQ(terrain_save(first.t.get()), 1);
    EXPECT_EQ(get("terrain.hf"), "2 1.500000 4.000000 4.000000\n");
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(png_read_gray16(("@" + dir + "/terrain.png").c_str(), &samples, &w, &h), 1);
    ASSERT_EQ(w, small_grid);
    ASSERT_EQ(h, small_grid);
    for (int k = 0; k < w * h; k++)
        EXPECT_EQ(samples[k], 0);
    // png_read_gray16() hands over a buffer that the caller releases with free().
    free(samples);
    loaded second;
    ASSERT_EQ(second.load(dir), 1);
    for (int k = 0; k < small_grid * small_grid; k++)
        ASSERT_FLOAT_EQ(second.t->heights[k], 4);
}

TEST_F(save, a_failed_write_keeps_the_old_files)
{
    // One file is blocked per case, and "unchanged" lists what must still have its old bytes. A
    // new terrain.hf next to the old terrain.png would scale the old samples by the wrong range,
    // so the header may be replaced only once the picture is written. Blocking shading.ppm also
    // leaves the files that follow it alone.
    struct blocked_case {
        const char *what;
        const char *blocked; // a folder stands where the temporary file would go
        const char *message;
        std::vector<const char *> unchanged;
    } const cases[] = {
        {"terrain.hf", "terrain.hf.tmp", "Can't open 'terrain.hf'", {"terrain.hf"}},
        {"terrain.png keeps terrain.hf too", "terrain.png.tmp", "Error writing 'terrain.png'",
         {"terrain.hf", "terrain.png"}},
        {"shading.ppm", "shading.ppm.tmp", "Can't open 'shading.ppm'", {"shading.ppm", "shadingx2.ppm", "tilemap"}},
        {"tilemap", "tilemap.tmp", "Can't open 'tilemap'", {"tilemap"}},
    };
    for (const blocked_case &c : cases) {
        auto files = small_track();
        // This is no image, but the load still works: terrain.hf has inline heights, so the
        // picture is not needed.
        files["terrain.png"] = "old picture";
        files["shadingx2.ppm"] = ppm(small_grid, small_grid, 3);
        use(files);
        loaded l;
        ASSERT_EQ(l.load(dir), 1) << c.what;
        for (int k = 0; k < small_grid * small_grid; k++)
            l.t->heights[k] += 1; // so a save would change every file
        // Shading and tiles are changed too, so a file wrongly replaced cannot happen to match the
        // old one.
        memset(l.t->shading.data(), 77, small_grid * small_grid * 3);
        memset(l.t->tile_map.data(), 0, small_tiles);
        std::string path = fixture_path(dir + "/" + c.blocked);
        // A folder cannot be opened for writing, which makes the save fail for any user, root
        // included, where file permissions would not.
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
        console_clear();
        EXPECT_EQ(terrain_save(l.t.get()), 0) << c.what;
        EXPECT_EQ(shown(1), c.message) << c.what;
        for (const char *f : c.unchanged)
            EXPECT_EQ(get(f), files[f]) << c.what << ": " << f;
        // The blocking folder has the name of a temporary file, so it must go before
        // temporaries_left() looks for leftovers.
        rmdir(path.c_str());
        EXPECT_FALSE(temporaries_left()) << c.what;
    }
}

} // namespace

// ---- The tracks of the generated data set ----

TEST(terrain_data_set, sample_tracks_load_and_save_back)
{
    for (const char *dir : {"copperhollow", "pebblepit"}) {
        loaded l;
        console_clear();
        ASSERT_EQ(l.load(dir), 1) << dir << ": " << shown(1);
        const track &t = *l.t;
        const int n = t.grid_size;
        // The grid formula must hold for full tracks as well, since the loops below take their
        // limits from it.
        ASSERT_EQ(n, (1 << (t.detail + 1)) + 1) << dir;
        for (int k = 0; k < n * n; k++) {
            ASSERT_GE(t.heights[k], t.min_height) << dir;
            ASSERT_LE(t.heights[k], t.max_height) << dir;
        }
        for (int k = 0; k < (1 << (2 * t.detail)); k++)
            ASSERT_LT(t.tile_map[k], t.tile_count) << dir;
        // Steps of 1/37 and 1/41 of the width put most points between samples, and the 10 ft
        // margin on each side includes the clamped area outside.
        for (float x = -10; x < t.world_size + 10; x += t.world_size / 37)
            for (float z = -10; z < t.world_size + 10; z += t.world_size / 41)
                ASSERT_TRUE(std::isfinite(terrain_height(&t, x, z))) << dir;

        // Saved into the home folder, the track reads back with the same heights (to within
        // the 16-bit steps), shading and tiles.
        the_track.track_dir = string_intern(dir);
        ASSERT_EQ(terrain_save(l.t.get()), 1) << dir;
        the_track.track_dir = nullptr;
        loaded back;
        ASSERT_EQ(back.load(dir), 1) << dir;
        float step = (t.max_height - t.min_height) / 65535;
        for (int k = 0; k < n * n; k++)
            ASSERT_NEAR(back.t->heights[k], t.heights[k], step) << dir << " " << k;
        EXPECT_EQ(memcmp(back.t->shading.data(), t.shading.data(), (size_t)n * n * 3), 0) << dir;
        // One byte per tile, 2^detail to a side, so 4^detail in all. Shading and tiles are stored
        // without rounding and must match exactly, unlike the heights.
        EXPECT_EQ(memcmp(back.t->tile_map.data(), t.tile_map.data(), (size_t)1 << (2 * t.detail)), 0) << dir;
        EXPECT_EQ(back.t->tile_count, t.tile_count) << dir;
    }
}
