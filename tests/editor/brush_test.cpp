// Terrain brushes on small hand-made terrains, against values worked out by hand from the
// brush rules: the falloff, the monotone rule within a stroke, SubMode, a locked track, Smooth's
// disc (against a plain sum over it), Smudge's trailing point, the gradient paints' strength
// fraction, Snap's coarse blocks and the coarse-level heights, and footprints at and past the
// terrain's edges.
#include "editor_fixture.h"

#include "track/ground_tex.h"

#include <cmath>
#include <limits>

namespace {

int flat(int, int)
{
    return 100;
}

int ramp_x(int i, int)
{
    return 10 * i;
}

// Not linear in x, so a coarse block's interpolation differs from the fine samples.
int bowl(int i, int j)
{
    return i * i + 3 * j;
}

brush_settings at(float x, float z, float outer, float inner, float strength, int submode = editor_submode_assign)
{
    brush_settings b;
    b.px = x;
    b.pz = z;
    b.outer = outer;
    b.inner = inner;
    b.strength = strength;
    b.submode = submode;
    return b;
}

float falloff(float d, float inner, float outer)
{
    if (d < inner)
        return 1;
    float t = (d - inner) / (outer - inner);
    return 2 * t * t * t - 3 * t * t + 1;
}

using brush_test = editor_track;

TEST_F(brush_test, raise_with_falloff_and_the_monotone_rule)
{
    load("br_raise", 2, flat);
    the_track.min_height = the_track.max_height = 100;
    int version = the_track.terrain_version;
    brush_apply(editor_raise, at(4, 4, 2, 1, 8));
    EXPECT_STREQ(editor.status, "Update needed!");
    EXPECT_EQ(editor.commit_pending, 1);
    EXPECT_EQ(the_track.modified, 1);
    EXPECT_EQ(the_track.terrain_version, version + 1);
    struct sample {
        int i, j;
        float expected;
    } const samples[] = {
        {4, 4, 108},                                          // inside R_in
        {5, 4, 108}, {4, 3, 108},                             // at R_in: tau 0, weight 1
        {5, 5, 100 + 8 * falloff(std::sqrt(2.0f), 1, 2)},     // between the radii
        {3, 3, 100 + 8 * falloff(std::sqrt(2.0f), 1, 2)},
        {6, 4, 100},                                          // at R_out: left alone
        {0, 0, 100},
    };
    for (const sample &s : samples)
        EXPECT_FLOAT_EQ(height(s.i, s.j), s.expected) << s.i << "," << s.j;
    EXPECT_FLOAT_EQ(the_track.max_height, 108);

    // Held still: nothing more within the stroke.
    std::vector<float> once = heights();
    brush_apply(editor_raise, at(4, 4, 2, 1, 8));
    EXPECT_EQ(heights(), once);
    // Moved: each sample keeps the largest change it received.
    brush_apply(editor_raise, at(5, 4, 2, 1, 8));
    EXPECT_FLOAT_EQ(height(6, 4), 108);
    EXPECT_FLOAT_EQ(height(4, 4), 108);
    // The next stroke raises again.
    editor_commit();
    brush_apply(editor_raise, at(4, 4, 2, 1, 8));
    EXPECT_FLOAT_EQ(height(4, 4), 116);
}

TEST_F(brush_test, lower_focus_extremes_and_submodes)
{
    load("br_lower", 2, flat);
    the_track.min_height = the_track.max_height = 100;
    // Focus 1: every sample inside has weight 1.
    brush_apply(editor_lower, at(4, 4, 2, 2, 3));
    EXPECT_FLOAT_EQ(height(5, 5), 97);
    EXPECT_FLOAT_EQ(height(4, 6), 100);
    EXPECT_FLOAT_EQ(the_track.min_height, 97);
    editor_commit();
    // Focus 0: the falloff from the centre out.
    brush_apply(editor_lower, at(4, 4, 2, 0, 4));
    EXPECT_FLOAT_EQ(height(4, 4), 93);
    EXPECT_FLOAT_EQ(height(5, 4), 97 - 4 * falloff(1, 0, 2));
    editor_commit();

    // Raise with "Lower Only": every value cut back to h0, though the track counts as modified.
    std::vector<float> before = heights();
    the_track.modified = 0;
    brush_apply(editor_raise, at(4, 4, 3, 1, 5, editor_submode_lower_only));
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(the_track.modified, 1);
    // Lower with "Raise Only" likewise.
    brush_apply(editor_lower, at(4, 4, 3, 1, 5, editor_submode_raise_only));
    EXPECT_EQ(heights(), before);
}

TEST_F(brush_test, a_locked_track_is_not_written)
{
    load("br_locked", 2, flat);
    the_track.locked = 1;
    the_track.modified = 0;
    std::vector<float> before = heights();
    for (int mode : {editor_raise, editor_lower, editor_smooth, editor_linear_paint})
        brush_apply(mode, at(4, 4, 3, 1, 8));
    snap_apply(4, 4, 2);
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(the_track.modified, 0);
    EXPECT_STREQ(editor.status, "Update needed!");
    EXPECT_EQ(editor.commit_pending, 1);
}

// The Smooth target by the rule itself: the mean over the disc of r samples, every index
// clamped to the grid.
float disc_mean(int i, int j, int r)
{
    int n = the_track.grid_size;
    double total = 0;
    int count = 0;
    for (int t = -(r - 1); t <= r - 1; t++) {
        int b = (int)std::sqrt((double)r * r - (double)t * t);
        for (int u = -b; u <= b; u++) {
            int x = std::clamp(i + u, 0, n - 1), z = std::clamp(j + t, 0, n - 1);
            total += editor.working[(size_t)z * n + x];
            count++;
        }
    }
    return (float)(total / count);
}

TEST_F(brush_test, smooth_over_its_disc)
{
    load("br_smooth", 2, bowl);
    // Strength below 2: r = 1, the mean of the sample and its two neighbours in x.
    brush_apply(editor_smooth, at(4, 4, 1.5f, 1.5f, 1.5f));
    EXPECT_FLOAT_EQ(height(4, 4), (9 + 16 + 25) / 3.0f + 12);
    EXPECT_FLOAT_EQ(height(4, 5), (9 + 16 + 25) / 3.0f + 15);
    editor_commit();
    // Wider discs, over the whole grid and past its edges (the edge samples repeat).
    for (float strength : {2.0f, 3.5f, 6.0f}) {
        editor_commit();
        std::vector<float> h0 = editor.working;
        brush_apply(editor_smooth, at(4, 4, 20, 20, strength));
        int n = the_track.grid_size;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                float want = disc_mean(i, j, (int)strength);
                float was = h0[(size_t)j * n + i];
                // A sample the mean does not move stays (the monotone rule from a still start).
                float expected = want != was ? want : was;
                EXPECT_NEAR(height(i, j), expected, 1e-3) << strength << " at " << i << "," << j;
            }
    }
}

TEST_F(brush_test, smudge_trails_one_foot_behind)
{
    load("br_smudge", 2, ramp_x);
    editor.smudge_x = 6;
    editor.smudge_z = 4;
    std::vector<float> before = heights();
    brush_apply(editor_smudge, at(6.5f, 4, 1.5f, 1.5f, 1));
    EXPECT_EQ(heights(), before) << "within 1 ft of the smudge point nothing happens";
    EXPECT_FLOAT_EQ(editor.smudge_x, 6);

    // Coming from the left: the point trails 1 ft behind, at x = 7.
    editor.smudge_x = 4;
    brush_apply(editor_smudge, at(8, 4, 1.5f, 1.5f, 1));
    EXPECT_FLOAT_EQ(editor.smudge_x, 7);
    EXPECT_FLOAT_EQ(editor.smudge_z, 4);
    // Strength 1: samples at q = 0 and 0.5 ft toward the point: the ramp's mean 2.5 ft lower.
    EXPECT_FLOAT_EQ(height(8, 4), 77.5f);
    EXPECT_FLOAT_EQ(height(7, 4), 67.5f);
    EXPECT_FLOAT_EQ(height(8, 3), 77.5f);
    EXPECT_FLOAT_EQ(height(6, 4), 60) << "outside the brush";

    // Strength 0: no sample is taken and nothing changes.
    editor_commit();
    before = heights();
    editor.smudge_x = 2;
    brush_apply(editor_smudge, at(4, 4, 2, 2, 0));
    EXPECT_EQ(heights(), before);
}

TEST_F(brush_test, gradient_paint_strength_fraction)
{
    load("br_gradient", 2, flat);
    gradient *g = editor_new_gradient();
    g->x1 = 0;
    g->z1 = 4;
    g->x2 = 8;
    g->z2 = 4;
    g->points = {{0, 100}, {8, 116}};
    g->types = {0, 0};
    // Strength 0.25: a quarter of the way each application, there after four.
    float expected_steps[] = {102, 104, 106, 108, 108};
    for (float want : expected_steps) {
        brush_apply(editor_linear_paint, at(4, 4, 1.5f, 1.5f, 0.25f));
        EXPECT_FLOAT_EQ(height(4, 4), want);
    }
    EXPECT_FLOAT_EQ(height(5, 4), 110);
    EXPECT_FLOAT_EQ(height(3, 3), 106);
    // Repeating the stroke without a commit does not add to itself.
    editor_commit();
    for (int k = 0; k < 3; k++)
        brush_apply(editor_linear_add, at(4, 4, 1.5f, 1.5f, 8));
    EXPECT_FLOAT_EQ(height(4, 4), 108 + 108);

    // Radial: the distance from the start ahead of it.
    editor_commit();
    g->x1 = 4;
    g->z1 = 4;
    g->x2 = 8;
    g->z2 = 4;
    g->points = {{0, 0}, {2, 20}};
    float ahead = height(4, 6), beside = height(5, 4);
    brush_apply(editor_radial_add, at(4, 4, 3, 3, 8));
    EXPECT_FLOAT_EQ(height(4, 6), ahead + 20);
    EXPECT_FLOAT_EQ(height(5, 4), beside + 10);

    // No gradient selected: G is 0, so Paint pulls toward 0 and Add changes nothing.
    editor_commit();
    editor.selected_gradient = -1;
    std::vector<float> before = heights();
    brush_apply(editor_radial_add, at(4, 4, 3, 3, 8));
    EXPECT_EQ(heights(), before);
    brush_apply(editor_linear_paint, at(0, 0, 1.5f, 1.5f, 8));
    EXPECT_FLOAT_EQ(height(0, 0), 0);
}

TEST_F(brush_test, coarse_level_heights)
{
    load("br_level", 2, bowl);
    const track *t = &the_track;
    // At full resolution the coarse terrain is the terrain itself.
    for (float x : {0.0f, 0.3f, 1.5f, 2.75f, 7.9f})
        for (float z : {0.0f, 0.6f, 3.25f, 8.0f})
            EXPECT_NEAR(terrain_level_height(t, t->detail, x, z), editor_terrain_height(t, x, z), 1e-5)
                << x << "," << z;
    // Level D - 1, block (0, 0) of side 2 (even: its diagonal joins (0, 0) and (2, 2)), corners
    // 0, 4, 6 and 10.
    struct cell {
        int i, j;
        float h;
    } const cells[] = {{0, 0, 0}, {1, 0, 2}, {1, 1, 5}, {0, 1, 3}, {1, 2, 8}, {2, 2, 10}};
    for (const cell &c : cells)
        EXPECT_FLOAT_EQ(terrain_level_height_cell(t, t->detail - 1, c.i, c.j), c.h) << c.i << "," << c.j;
    // Block (2, 0) is odd: its diagonal joins (4, 0) and (2, 2); corners 4, 16, 10, 22.
    EXPECT_FLOAT_EQ(terrain_level_height_cell(t, t->detail - 1, 3, 0), 10);
    EXPECT_FLOAT_EQ(terrain_level_height_cell(t, t->detail - 1, 3, 1), 13);
    EXPECT_FLOAT_EQ(terrain_level_height(t, t->detail - 1, 3, 1), 13);
    // Far beyond the square the edge samples continue; nothing is read outside.
    EXPECT_FLOAT_EQ(terrain_level_height(t, t->detail, -1e30f, 1e30f), height(0, 8));
    EXPECT_FLOAT_EQ(terrain_level_height(t, t->detail, std::numeric_limits<float>::quiet_NaN(), 0), height(0, 0));
    EXPECT_TRUE(std::isfinite(terrain_level_height(t, -5, 3, 3)));
}

TEST_F(brush_test, snap_to_coarse_blocks)
{
    load("br_snap", 2, bowl);
    std::vector<float> before = heights();
    // Strength not above the cell size: a 2 x 2 block of samples keeps its heights.
    snap_apply(1.5f, 1.5f, 1);
    EXPECT_EQ(heights(), before);
    EXPECT_STREQ(editor.status, "Update needed!");
    EXPECT_EQ(snap_exponent(&the_track, 1), 0);
    EXPECT_EQ(snap_exponent(&the_track, 2), 1);
    EXPECT_EQ(snap_exponent(&the_track, 2.5f), 2);
    // Strength 2: the 3 x 3 samples of block (0, 0) take its two flat triangles.
    snap_apply(1.5f, 1.5f, 2);
    EXPECT_FLOAT_EQ(height(1, 0), 2);
    EXPECT_FLOAT_EQ(height(1, 1), 5);
    EXPECT_FLOAT_EQ(height(0, 1), 3);
    EXPECT_FLOAT_EQ(height(1, 2), 8);
    EXPECT_FLOAT_EQ(height(3, 0), before[3]) << "outside the block";
    // The last block, and a mouse off the map, stay inside the grid.
    snap_apply(7.9f, 7.9f, 2);
    snap_apply(-50, 1e9f, 4);
    snap_apply(1e30f, -1e30f, 1e30f);
}

TEST_F(brush_test, footprints_past_the_edges)
{
    load("br_edges", 2, flat);
    // A brush centred past a corner reaches only the samples within its radius.
    brush_apply(editor_raise, at(-1, -1, 2, 2, 5));
    EXPECT_FLOAT_EQ(height(0, 0), 105);
    EXPECT_FLOAT_EQ(height(1, 0), 100) << "sqrt(5) ft away";
    // The far edges: the last row and column are brushed.
    brush_apply(editor_raise, at(8, 8, 1.5f, 1.5f, 5));
    EXPECT_FLOAT_EQ(height(8, 8), 105);
    EXPECT_FLOAT_EQ(height(7, 8), 105);
    // Far outside: the box collapses onto the edge samples and the distance test rejects them.
    editor_commit();
    std::vector<float> before = heights();
    for (int mode : {editor_raise, editor_smooth, editor_smudge, editor_radial_paint}) {
        brush_apply(mode, at(500, -400, 3, 1, 8));
        brush_apply(mode, at(1e30f, 1e30f, 1e30f, 0, 8));
    }
    brush_apply(editor_raise, at(std::numeric_limits<float>::quiet_NaN(), 4, 3, 1, 8));
    EXPECT_EQ(heights(), before);
    // A brush larger than the whole terrain covers all of it.
    brush_apply(editor_raise, at(4, 4, 1000, 1000, 1));
    std::vector<float> after = heights();
    for (size_t k = 0; k < after.size(); k++)
        EXPECT_FLOAT_EQ(after[k], before[k] + 1) << k;
}

TEST_F(brush_test, shading_follows_the_box)
{
    load("br_shade", 3, flat);
    ASSERT_EQ(the_track.lowdetail_dirty[0] & 1, 0);
    brush_apply(editor_raise, at(8, 8, 2, 2, 30));
    // The ground textures light the box again: every stored colour in it is the computed one.
    int rgb[3];
    ground_shade_vertex(&the_track, 8, 8, rgb);
    const unsigned char *at_centre = &the_track.shading[((size_t)8 * the_track.grid_size + 8) * 3];
    EXPECT_EQ(at_centre[0], rgb[0]);
    EXPECT_EQ(at_centre[2], rgb[2]);
    EXPECT_NE(the_track.lowdetail_dirty[0] & 1, 0) << "its low-detail block is flagged";
    // Undo flags every block.
    the_track.lowdetail_dirty[0] = 0;
    editor_undo();
    EXPECT_NE(the_track.lowdetail_dirty[0] & 1, 0);
}

} // namespace
