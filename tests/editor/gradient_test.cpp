// Gradients: profile evaluation (lines, curves and their tangents, before and past the ends),
// linear and radial distances, gradients of no length, the slope shown for each point, and the
// tools: new, copy, Set From Terrain with its simplification, placement and profile editing.
#include "editor_fixture.h"

#include <cmath>
#include <limits>

namespace {

gradient line_gradient(float x1, float z1, float x2, float z2, std::vector<gradient_point> points,
                       std::vector<unsigned char> types)
{
    gradient g;
    g.x1 = x1;
    g.z1 = z1;
    g.x2 = x2;
    g.z2 = z2;
    g.points = std::move(points);
    g.types = std::move(types);
    return g;
}

TEST(gradient_profile, evaluation_table)
{
    gradient ramp = line_gradient(0, 0, 10, 0, {{0, 0}, {10, 5}}, {0, 0});
    gradient crest = line_gradient(0, 0, 20, 0, {{0, 0}, {10, 10}, {20, 0}}, {1, 1, 0});
    gradient mixed = line_gradient(0, 0, 20, 0, {{0, 0}, {10, 10}, {20, 10}}, {0, 1, 0});
    gradient single = line_gradient(0, 0, 5, 0, {{3, 7}}, {1});
    gradient empty = line_gradient(0, 0, 5, 0, {}, {});
    struct row {
        const char *what;
        const gradient *g;
        float d, h;
    } const rows[] = {
        {"line, middle", &ramp, 5, 2.5f},
        {"line, behind the start", &ramp, -3, 0},
        {"line, past the end", &ramp, 12, 5},
        {"line, on the last point", &ramp, 10, 5},
        {"crest, at its top", &crest, 10, 10},
        // Hermite with tangents 1 and 0 over 10 ft at t = 0.5: 0 + 5 + (30 - 20) / 4 - 10 / 8
        {"crest, rising half", &crest, 5, 6.25f},
        {"crest, falling half", &crest, 15, 6.25f},
        // The Curve after a Line joins with the Line's slope 1; then slope 0 at 20: the same cubic.
        {"curve after a line", &mixed, 15, 10 + 10 * (0.5f + (0 - 2 - 0) * 0.25f + (1 + 0 + 0) * 0.125f)},
        {"one point", &single, -1, 7},
        {"one point, after it", &single, 9, 7},
        {"no points", &empty, 1, 0},
        {"no gradient", nullptr, 1, 0},
        {"not a number", &ramp, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const row &r : rows)
        EXPECT_FLOAT_EQ(gradient_height_at(r.g, r.d), r.h) << r.what;
    EXPECT_FLOAT_EQ(gradient_tangent(&crest, 1), 0) << "two Curves: the mean of +1 and -1";
    EXPECT_FLOAT_EQ(gradient_tangent(&mixed, 1), 1) << "after a Line: the Line's slope";
    EXPECT_FLOAT_EQ(gradient_tangent(&crest, 2), -1) << "the last point: the last segment's";
    EXPECT_FLOAT_EQ(gradient_tangent(&single, 0), 0);
    // The crest is smooth at its top: the heights just either side match.
    EXPECT_NEAR(gradient_height_at(&crest, 9.99f), gradient_height_at(&crest, 10.01f), 1e-3);
}

TEST(gradient_profile, slope_shown_for_each_point)
{
    gradient g = line_gradient(0, 0, 30, 0, {{0, 0}, {10, 10}, {20, 0}, {30, 5}}, {0, 1, 1, 0});
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, 0), 1) << "a Line: its segment's slope";
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, 1), 1) << "a Curve after a Line: the Line's slope";
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, 2), -0.25f) << "a Curve between Curves: the mean of -1 and 0.5";
    // The last point starts no segment: its tangent, read from the points that exist.
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, 3), 0.5f);
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, 4), 0);
    EXPECT_FLOAT_EQ(gradient_point_slope(&g, -1), 0);
    gradient one = line_gradient(0, 0, 1, 0, {{0, 2}}, {0});
    EXPECT_FLOAT_EQ(gradient_point_slope(&one, 0), 0);
}

TEST(gradient_profile, linear_and_radial_distances)
{
    // Along +z from (10, 10): profile height = distance.
    gradient g = line_gradient(10, 10, 10, 30, {{0, 0}, {100, 100}}, {0, 0});
    EXPECT_FLOAT_EQ(gradient_height_linear(&g, 10, 15), 5);
    EXPECT_FLOAT_EQ(gradient_height_linear(&g, 40, 15), 5) << "beside the line: its projection";
    EXPECT_FLOAT_EQ(gradient_height_linear(&g, 10, 7), 0) << "behind the start";
    EXPECT_FLOAT_EQ(gradient_height_radial(&g, 13, 14), 5) << "ahead: the distance from the start";
    EXPECT_FLOAT_EQ(gradient_height_radial(&g, 13, 5), 3) << "5 ft behind and 3 to the side: 3";
    EXPECT_FLOAT_EQ(gradient_height_radial(&g, 10, 5), 0);

    // A line of no length: no direction, so nothing divides by zero.
    gradient point = line_gradient(4, 4, 4, 4, {{0, 3}, {5, 8}}, {0, 0});
    EXPECT_FLOAT_EQ(gradient_length(&point), 0);
    EXPECT_FLOAT_EQ(gradient_height_linear(&point, 9, 1), 3);
    EXPECT_FLOAT_EQ(gradient_height_radial(&point, 7, 8), 8) << "radial: the distance from the start";
    EXPECT_FLOAT_EQ(gradient_height_radial(&point, 6, 4), 5);
    // Its reset profile has two points at distance 0: every evaluation is still a number.
    gradient_profile_reset(&point);
    for (float d : {-1.0f, 0.0f, 1.0f})
        EXPECT_FLOAT_EQ(gradient_height_at(&point, d), 0);
    EXPECT_FLOAT_EQ(gradient_tangent(&point, 0), 0);
    EXPECT_FLOAT_EQ(gradient_point_slope(&point, 1), 0);
}

int flat(int, int)
{
    return 40;
}

// Flat but for one bump at x = 8, between the samples at x = 6 and x = 10 (cells of 2 ft).
int bumpy(int i, int)
{
    return i == 4 ? 50 : 40;
}

// Flat to x = 8, then rising 1 ft per foot (cells of 2 ft).
int kink(int i, int)
{
    return i > 4 ? 2 * (i - 4) : 0;
}

using gradient_tool = editor_track;

TEST_F(gradient_tool, new_and_copy)
{
    load("gr_new", 3, flat, 2.0f); // 32 ft square
    loop.frame_width = 9;         // odd: the centre column is 9 div 2 = 4
    loop.frame_height = 8;
    editor.view_x = 10;
    editor.view_z = 12;
    editor_copy_gradient();
    EXPECT_STREQ(editor.status, "No gradient selected");
    EXPECT_TRUE(editor.gradients.empty());

    gradient *g = editor_new_gradient();
    EXPECT_FLOAT_EQ(g->x1, 10);
    EXPECT_FLOAT_EQ(g->z1, 12);
    EXPECT_FLOAT_EQ(g->x2, 60);
    EXPECT_FLOAT_EQ(g->z2, 12);
    ASSERT_EQ(g->points.size(), 2u);
    EXPECT_FLOAT_EQ(g->points[1].distance, 50);
    for (float x : {0.0f, 30.0f, 100.0f})
        EXPECT_FLOAT_EQ(gradient_height_linear(g, x, 5), 0);
    EXPECT_EQ(editor.selected_gradient, 0);

    g->points = {{0, 0}, {20, 6}, {50, 0}};
    g->types = {1, 1, 0};
    editor_copy_gradient();
    ASSERT_EQ(editor.gradients.size(), 2u);
    const gradient &copy = editor.gradients[1];
    EXPECT_EQ(editor.selected_gradient, 1);
    // Along +x the side is -z: (ez * 10, -ex * 10) = (0, -10).
    EXPECT_FLOAT_EQ(copy.x1, 10);
    EXPECT_FLOAT_EQ(copy.z1, 2);
    EXPECT_FLOAT_EQ(copy.x2, 60);
    EXPECT_FLOAT_EQ(copy.z2, 2);
    EXPECT_EQ(copy.types, editor.gradients[0].types);
    ASSERT_EQ(copy.points.size(), 3u);
    EXPECT_FLOAT_EQ(copy.points[1].height, 6);

    // Copying a gradient of no length puts the copy on it.
    editor.gradients[1].x2 = editor.gradients[1].x1;
    editor.gradients[1].z2 = editor.gradients[1].z1;
    editor_copy_gradient();
    EXPECT_FLOAT_EQ(editor.gradients[2].x1, 10);
    EXPECT_FLOAT_EQ(editor.gradients[2].z1, 2);
}

TEST_F(gradient_tool, set_from_terrain)
{
    load("gr_terrain", 3, flat, 2.0f);
    gradient *g = editor_new_gradient();
    g->x1 = 1;
    g->z1 = 5;
    g->x2 = 21;
    g->z2 = 5;
    editor.selected_point = 1;
    editor_gradient_from_terrain();
    // Flat ground: every inner point lies on the chord.
    ASSERT_EQ(g->points.size(), 2u);
    EXPECT_FLOAT_EQ(g->points[0].height, 40);
    EXPECT_FLOAT_EQ(g->points[1].distance, 20);
    EXPECT_FLOAT_EQ(g->points[1].height, 40);
    EXPECT_EQ(g->types[0], gradient_line);
    EXPECT_EQ(editor.selected_point, -1);

    // Over the bump from x = 0: points every 2 ft; those on flat ground that lie on a chord go,
    // the crest stays, and the curve passes through it.
    load("gr_bump", 3, bumpy, 2.0f);
    g = editor_new_gradient();
    g->x1 = 0;
    g->z1 = 4;
    g->x2 = 20;
    g->z2 = 4;
    editor_gradient_from_terrain();
    EXPECT_FLOAT_EQ(gradient_height_at(g, 8), 50);
    EXPECT_FLOAT_EQ(gradient_height_at(g, 0), 40);
    EXPECT_FLOAT_EQ(gradient_height_at(g, 20), 40);
    EXPECT_LT(g->points.size(), 11u);
    for (size_t k = 1; k < g->points.size(); k++)
        EXPECT_LT(g->points[k - 1].distance, g->points[k].distance);
    EXPECT_EQ(g->types.size(), g->points.size());

    // Flat, then a slope: the points on each straight part go, the kink stays, and the
    // segments on either side of it become Lines: (0, 0) Line, (8, 0) Line, (16, 8).
    load("gr_kink", 3, kink, 2.0f);
    g = editor_new_gradient();
    g->x1 = 0;
    g->z1 = 4;
    g->x2 = 16;
    g->z2 = 4;
    editor_gradient_from_terrain();
    ASSERT_EQ(g->points.size(), 3u);
    EXPECT_FLOAT_EQ(g->points[1].distance, 8);
    EXPECT_FLOAT_EQ(g->points[1].height, 0);
    EXPECT_FLOAT_EQ(g->points[2].height, 8);
    EXPECT_EQ(g->types[0], gradient_line);
    EXPECT_EQ(g->types[1], gradient_line);
    EXPECT_FLOAT_EQ(gradient_height_at(g, 12), 4);

    // A line far longer than the terrain stops growing its profile; one of no length gets
    // its one point.
    g->x2 = 1e30f;
    editor_gradient_from_terrain();
    EXPECT_LE(g->points.size(), (size_t)(1 << 16) + 1);
    g->x2 = g->x1;
    editor_gradient_from_terrain();
    ASSERT_EQ(g->points.size(), 1u);
    EXPECT_FLOAT_EQ(g->points[0].height, 0);
}

TEST_F(gradient_tool, placement)
{
    load("gr_place", 3, flat, 2.0f);
    gradient *g = editor_new_gradient();
    g->x1 = 10;
    g->z1 = 10;
    g->x2 = 20;
    g->z2 = 10;
    gradient_profile_reset(g);
    // Untouched profile: the start moves alone, and the profile stretches on release.
    gradient_placement_press(10.2f, 10, 0.5f);
    EXPECT_EQ(editor.drag_state, 1);
    gradient_placement_drag(14, 13);
    EXPECT_FLOAT_EQ(g->x1, 14);
    EXPECT_FLOAT_EQ(g->x2, 20);
    gradient_placement_release();
    EXPECT_FLOAT_EQ(g->points.back().distance, 6.7082039f);

    // An edited profile: the start drags the whole line, the end turns it keeping its length.
    g->x1 = 0;
    g->z1 = 0;
    g->x2 = 10;
    g->z2 = 0;
    g->points = {{0, 0}, {5, 3}, {10, 0}};
    g->types = {0, 0, 0};
    gradient_placement_press(0, 0, 0.5f);
    gradient_placement_drag(4, 2);
    EXPECT_FLOAT_EQ(g->x2, 14);
    EXPECT_FLOAT_EQ(g->z2, 2);
    gradient_placement_press(14, 2, 0.5f);
    EXPECT_EQ(editor.drag_state, 2);
    gradient_placement_drag(4, 30);
    EXPECT_FLOAT_EQ(g->x2, 4);
    EXPECT_FLOAT_EQ(g->z2, 12);
    gradient_placement_drag(4, 2); // onto the start: no direction, the end comes to it
    EXPECT_TRUE(std::isfinite(g->x2));
    gradient_placement_release();
    EXPECT_EQ(g->points.size(), 3u) << "an edited profile is kept";

    // A press away from the selected gradient's ends selects every gradient with an end there.
    gradient *other = editor_new_gradient();
    other->x1 = 30;
    other->z1 = 30;
    editor.selected_gradient = 0;
    editor.selected_point = 2;
    gradient_placement_press(30, 30.2f, 0.5f);
    EXPECT_EQ(editor.drag_state, 0);
    EXPECT_EQ(editor.selected_gradient, 1);
    EXPECT_EQ(editor.selected_point, -1);
}

TEST_F(gradient_tool, profile_editing)
{
    load("gr_edit", 3, flat, 2.0f);
    gradient *g = editor_new_gradient();
    g->x1 = 0;
    g->z1 = 20;
    g->points = {{0, 0}, {10, 0}, {20, 0}};
    g->types = {1, 0, 0};
    // Point k is drawn at (x1 + d, z1 - h).
    EXPECT_EQ(gradient_profile_pick(10.1f, 20, 0.5f), 0);
    EXPECT_EQ(editor.selected_point, 1);
    EXPECT_EQ(editor.drag_state, 1);
    gradient_profile_drag(12, 15, 0);
    EXPECT_FLOAT_EQ(g->points[1].distance, 12);
    EXPECT_FLOAT_EQ(g->points[1].height, 5);
    gradient_profile_drag(12.2f, 14.9f, 0.5f);
    EXPECT_FLOAT_EQ(g->points[1].distance, 12);
    EXPECT_FLOAT_EQ(g->points[1].height, 5);
    // Dragged past its right neighbour: deleted.
    gradient_profile_drag(21, 15, 0);
    EXPECT_EQ(g->points.size(), 2u);
    EXPECT_EQ(g->types.size(), 2u);
    EXPECT_EQ(editor.selected_point, -1);
    EXPECT_EQ(editor.drag_state, 0);

    // A press between two points inserts one with the type of the segment it splits.
    EXPECT_EQ(gradient_profile_pick(5, 17, 0.5f), 1);
    ASSERT_EQ(g->points.size(), 3u);
    EXPECT_FLOAT_EQ(g->points[1].distance, 5);
    EXPECT_FLOAT_EQ(g->points[1].height, 3);
    EXPECT_EQ(g->types[1], 1);
    gradient_set_segment_type(0);
    EXPECT_EQ(g->types[1], 0);
    // The end points take only the height.
    EXPECT_EQ(gradient_profile_pick(20, 20, 0.5f), 0);
    gradient_profile_drag(25, 12, 0);
    EXPECT_FLOAT_EQ(g->points[2].distance, 20);
    EXPECT_FLOAT_EQ(g->points[2].height, 8);
    // Beyond the profile: nothing picked.
    EXPECT_EQ(gradient_profile_pick(40, 20, 0.5f), -1);
    EXPECT_EQ(editor.drag_state, 0);
    // No gradient selected: nothing at all.
    editor.selected_gradient = -1;
    EXPECT_EQ(gradient_profile_pick(5, 17, 0.5f), -1);
    gradient_profile_drag(5, 17, 0);
    gradient_set_segment_type(1);
    editor_gradient_flatten();
    editor_gradient_from_terrain();
}

} // namespace
