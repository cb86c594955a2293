// The decal tool: picks by centre and handle, moves and turns, the stamping stroke spaced by
// Spacing x size, the copy key with each Orientation, the delete keys with "Hide different",
// the selection after a delete, the grid kept in step, and a locked track (decals still move).
#include "editor_fixture.h"

#include "data/helpers.h"
#include "editor/decals.h"
#include "track/ground_tex.h"

#include <cmath>

namespace {

constexpr float pi = 3.14159265f;

int flat(int, int)
{
    return 20;
}

decal make_decal(float x, float z, float angle, unsigned texture, float size = 1)
{
    return decal{texture, x, z, angle, size, 1, std::sin(angle), std::cos(angle)};
}

class decal_tool : public editor_track {
protected:
    void SetUp() override
    {
        editor_track::SetUp();
        loop.frame_width = loop.frame_height = 80; // Zoom 1: 4 ft over 80 pixels, r = 0.5 ft, m = 1
        editor_track_files("dc_track", 2, 1.0f, flat);
        ASSERT_EQ(fixture_load("dc_track"), 1);
        // Decals of the file need their textures, which load only with GL: these stand in.
        the_track.has_decals = 1;
        the_track.decals = {make_decal(4, 5, 0, 7), make_decal(2, 2, pi / 2, 8), make_decal(6, 6, 0, 7)};
        decal_grid_rebuild(&the_track);
        editor_set_mode(editor_decals);
        editor.selected_decal = 0;
    }
    static void mouse(float x, float z)
    {
        cursor_x = (int)std::lround((x - 4) * 20) + 40;
        cursor_y = (int)std::lround((z - 4) * 20) + 40;
    }
    static void press(float x, float z)
    {
        mouse(x, z);
        editor_key(menu_keys[menu_key_cursor_left], 1);
    }
    static void release() { editor_key(menu_keys[menu_key_cursor_left], 0); }
    static void drag_to(float x, float z)
    {
        mouse(x, z);
        editor_update();
    }
    static const decal &at(int k) { return the_track.decals[k]; }
};

TEST_F(decal_tool, pick_move_and_turn_even_on_a_locked_track)
{
    the_track.locked = 1;
    press(4.1f, 5);
    EXPECT_EQ(editor.selected_decal, 0);
    EXPECT_EQ(editor.drag_state, 1);
    drag_to(3, 6);
    release();
    EXPECT_FLOAT_EQ(at(0).x, 3);
    EXPECT_FLOAT_EQ(at(0).z, 6);
    EXPECT_EQ(the_track.modified, 0) << "decal edits leave the flag alone";

    // Decal 1 at (2, 2) heads +x: its handle is 4 m behind, at (-2, 2), off the view; turn decal
    // 2 instead, whose handle is at (6, 2).
    press(6, 2.2f);
    EXPECT_EQ(editor.selected_decal, 2);
    EXPECT_EQ(editor.drag_state, 2);
    drag_to(2, 6); // the handle follows the mouse: it now lies toward -x
    release();
    EXPECT_NEAR(at(2).angle, pi / 2, 1e-5);
    EXPECT_NEAR(at(2).sin_angle, 1, 1e-5);
    float hx, hz;
    decal_handle(2, 1, &hx, &hz);
    EXPECT_NEAR(hx, 2, 1e-4);
    EXPECT_NEAR(hz, 6, 1e-4);
    EXPECT_EQ(the_track.decals.size(), 3u) << "picks place nothing";
}

TEST_F(decal_tool, a_stroke_lays_a_chain_spaced_by_spacing_times_size)
{
    editor_widgets.orientation.index = decal_copy;
    editor_widgets.decal_spacing.value = 1;
    press(1, 5); // empty ground: a copy of decal 0 at the mouse, selected
    ASSERT_EQ(the_track.decals.size(), 4u);
    EXPECT_EQ(editor.selected_decal, 3);
    EXPECT_FLOAT_EQ(at(3).x, 1);
    EXPECT_EQ(at(3).texture, 7u);
    drag_to(1.5f, 5); // within one spacing: nothing
    EXPECT_EQ(the_track.decals.size(), 4u);
    drag_to(2.1f, 5);
    drag_to(2.5f, 5);
    drag_to(3.2f, 5);
    release();
    ASSERT_EQ(the_track.decals.size(), 6u);
    EXPECT_FLOAT_EQ(at(4).x, 2.1f);
    EXPECT_FLOAT_EQ(at(5).x, 3.2f);
    EXPECT_EQ(editor.selected_decal, 5);
    // The grid knows the new decals.
    const std::vector<int> &found = decal_grid_query(&the_track, 3, 4.5f, 3.5f, 5.5f);
    EXPECT_NE(std::find(found.begin(), found.end(), 5), found.end());
}

TEST_F(decal_tool, copy_key_with_each_orientation)
{
    editor_widgets.decal_spacing.value = 2;
    struct {
        int orientation;
        float mouse_x, mouse_z;
        float x, z, angle;
    } cases[] = {
        // From decal 0 at (4, 5) heading 0: one spacing (2 ft) toward the mouse.
        {decal_copy, 4, 1, 4, 3, 0},
        {decal_flow, 7, 5, 6, 5, std::atan2(-3.0f, 0.0f)},
        // Flow2: the rear point B = (4, 4); the heading from B to the mouse, P half a spacing on.
        {decal_flow2, 4, 8, 4, 5, std::atan2(-0.0f, -4.0f)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        editor.selected_decal = 0;
        editor_widgets.orientation.index = c.orientation;
        mouse(c.mouse_x, c.mouse_z);
        EXPECT_EQ(editor_key('d', 1), 1);
        const decal &d = the_track.decals.back();
        EXPECT_EQ(editor.selected_decal, (int)the_track.decals.size() - 1);
        EXPECT_NEAR(d.x, c.x, 1e-4);
        EXPECT_NEAR(d.z, c.z, 1e-4);
        EXPECT_NEAR(d.angle, c.angle, 1e-5);
        EXPECT_NEAR(d.sin_angle, std::sin(c.angle), 1e-5);
    }
    // Random: the 15-bit generator over -pi..pi.
    editor_widgets.orientation.index = decal_random;
    rand15_seed(99);
    int r = rand15();
    rand15_seed(99);
    editor.selected_decal = 0;
    mouse(4, 1);
    editor_key('d', 1);
    EXPECT_NEAR(the_track.decals.back().angle, (float)r / 32767 * 2 * pi - pi, 1e-5);
    // Uphill on flat ground: straight up has no heading; the angle is one of the zeros'.
    editor_widgets.orientation.index = decal_uphill;
    editor.selected_decal = 0;
    editor_key('d', 1);
    EXPECT_NEAR(the_track.decals.back().sin_angle, 0, 1e-6);
    // The mouse on the decal itself: the copy lands on it, no division by zero.
    editor_widgets.orientation.index = decal_copy;
    editor.selected_decal = 0;
    mouse(4, 5);
    editor_key('d', 1);
    EXPECT_FLOAT_EQ(the_track.decals.back().x, 4);
    EXPECT_FLOAT_EQ(the_track.decals.back().z, 5);
}

TEST_F(decal_tool, deletes_near_the_mouse_and_moves_the_selection)
{
    // "x": within r (0.5 ft) only; the selection above the deleted one moves down.
    editor.selected_decal = 2;
    mouse(2.2f, 2);
    EXPECT_EQ(editor_key('x', 1), 1);
    ASSERT_EQ(the_track.decals.size(), 2u);
    EXPECT_EQ(editor.selected_decal, 1);
    EXPECT_FLOAT_EQ(at(1).x, 6);

    // "X" with "Hide different": every decal of the selected one's texture within 50 ft.
    the_track.decals.push_back(make_decal(1, 1, 0, 8));
    decal_grid_rebuild(&the_track);
    editor_widgets.hide_different.index = 1;
    editor.selected_decal = 2; // texture 8
    mouse(4, 4);
    editor_key('X', 1);
    ASSERT_EQ(the_track.decals.size(), 2u);
    EXPECT_EQ(at(0).texture, 7u);
    EXPECT_EQ(at(1).texture, 7u);
    EXPECT_EQ(editor.selected_decal, 1) << "the selected one gone: the last decal";

    // Without it: all of them; the list empty, selection 0.
    editor_widgets.hide_different.index = 0;
    editor_key('X', 1);
    EXPECT_TRUE(the_track.decals.empty());
    EXPECT_EQ(editor.selected_decal, 0);
    EXPECT_TRUE(decal_grid_query(&the_track, 0, 0, 8, 8).empty());
    // An empty list: picks, strokes and keys do nothing.
    press(4, 4);
    drag_to(6, 6);
    release();
    editor_key('d', 1);
    editor_key('x', 1);
    EXPECT_TRUE(the_track.decals.empty());
}

TEST_F(decal_tool, hide_different_limits_the_pick)
{
    editor_widgets.hide_different.index = 1;
    editor.selected_decal = 1; // texture 8: decal 0 (texture 7) under the mouse is not picked
    editor_widgets.orientation.index = decal_copy;
    press(4, 5);
    EXPECT_EQ(editor.drag_state, 0);
    ASSERT_EQ(the_track.decals.size(), 4u) << "a copy of the selected decal instead";
    EXPECT_EQ(at(3).texture, 8u);
    release();
}

} // namespace
