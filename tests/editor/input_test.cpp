// The editor's keys, mouse and panel, from tables of input events: what each key does to the
// mode, the panel's values, the view and the status line, which events the editor takes, the
// panel widgets under the mouse (mode buttons, sliders dragged and left), the right-button
// pan and the cadence at which a held left button runs the brushes.
#include "editor_fixture.h"

#include <cmath>

namespace {

int flat(int, int)
{
    return 100;
}

constexpr int frame = 80;

class editor_input : public editor_track {
protected:
    void SetUp() override
    {
        editor_track::SetUp();
        loop.frame_width = frame;
        loop.frame_height = frame;
        load("in_track", 2, flat);
        // A panel of two widgets down the left: the Radius slider and the Smudge button, and
        // the background behind them.
        editor_widgets.radius.rect = {0, 0, 20, 10};
        editor_widgets.radius.bar_start = 10;
        editor_widgets.radius.bar_end = 20;
        editor_widgets.modes[editor_smudge].rect = {0, 10, 20, 20};
        editor_widgets.dummy.rect = {0, 0, 20, 80};
        move(50, 50);
    }
    static void move(int x, int y)
    {
        cursor_x = x;
        cursor_y = y;
    }
    static int key(int code, int pressed = 1) { return editor_key(code, pressed); }
    static int left() { return menu_keys[menu_key_cursor_left]; }
    static int right_button() { return menu_keys[menu_key_cursor_right]; }
};

TEST_F(editor_input, key_table)
{
    struct row {
        const char *what;
        int mode_before;
        int code;
        int taken;
        int mode_after;
        const char *status;
    } const rows[] = {
        {"Tab is never taken", editor_raise, 9, 0, editor_raise, "OK"},
        {"an unknown letter is echoed, not taken", editor_raise, 'w', 0, editor_raise, "Pressed 0x77 ('w')"},
        {"a control character is echoed as a number", editor_raise, 1, 0, editor_raise, "Pressed 0x01"},
        {"a character above 127", editor_raise, 200, 0, editor_raise, "Pressed 0xc8"},
        {"'1' in Smooth: only the echo", editor_smooth, '1', 1, editor_smooth, "Pressed 0x31 ('1')"},
        {"'1' from Raise: Smooth, committed", editor_raise, '1', 1, editor_smooth, "OK"},
        {"'2'", editor_raise, '2', 1, editor_snap, "OK"},
        {"'3'", editor_raise, '3', 1, editor_linear_paint, "OK"},
        {"'4'", editor_raise, '4', 1, editor_linear_add, "OK"},
        {"'5'", editor_raise, '5', 1, editor_radial_paint, "OK"},
        {"'6'", editor_raise, '6', 1, editor_radial_add, "OK"},
        {"'7'", editor_raise, '7', 1, editor_gradient_placement, "OK"},
        {"'8'", editor_raise, '8', 1, editor_gradient_edit, "OK"},
        {"'9'", editor_raise, '9', 1, editor_timing_gate, "OK"},
        {"'0' has no action", editor_raise, '0', 0, editor_raise, "Pressed 0x30 ('0')"},
        {"'u' commits", editor_raise, 'u', 1, editor_raise, "OK"},
        {"Backspace right after the start", editor_raise, 8, 1, editor_raise, "No more undo levels!"},
        {"'x' in Raise has no action", editor_raise, 'x', 0, editor_raise, "Pressed 0x78 ('x')"},
        {"'d' in Statues is the statue tool's", editor_statues, 'd', 1, editor_statues, "Pressed 0x64 ('d')"},
        {"'X' in Decals", editor_decals, 'X', 1, editor_decals, "Pressed 0x58 ('X')"},
        {"DEL in Billboards", editor_billboards, 127, 1, editor_billboards, "Pressed 0x7f"},
        {"'f' with no gradient", editor_raise, 'f', 1, editor_raise, "Pressed 0x66 ('f')"},
        {"a released key other than the buttons", editor_raise, menu_keys[menu_key_esc], 0, editor_raise, "OK"},
    };
    for (const row &r : rows) {
        editor.mode = r.mode_before;
        editor.status = "OK";
        int pressed = r.code != menu_keys[menu_key_esc];
        EXPECT_EQ(key(r.code, pressed), r.taken) << r.what;
        EXPECT_EQ(editor.mode, r.mode_after) << r.what;
        EXPECT_STREQ(editor.status, r.status) << r.what;
    }
}

TEST_F(editor_input, zoom_strength_and_arrows)
{
    for (int k = 0; k < 10; k++)
        key('=');
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, 6);
    for (int k = 0; k < 10; k++)
        key('=');
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, 11) << "no upper bound";
    for (int k = 0; k < 40; k++)
        key('-');
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, -3);

    load("in_big", 3, flat, 8.0f); // 128 ft square
    key(']');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, 16);
    key(']');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, 32) << "past the slider's maximum";
    key('[');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, 16);

    // Arrows move a quarter of the visible height: 8 ft / 2^Zoom x 0.25 = 1 ft at Zoom 1.
    load("in_track", 2, flat);
    editor_widgets.zoom.value = 1;
    editor.view_x = editor.view_z = 4;
    struct arrow {
        int key;
        float x, z;
    } const arrows[] = {{menu_key_right, 5, 4}, {menu_key_down, 5, 5}, {menu_key_left, 4, 5}, {menu_key_up, 4, 4}};
    for (const arrow &a : arrows) {
        EXPECT_EQ(key(menu_keys[a.key]), 1);
        EXPECT_FLOAT_EQ(editor.view_x, a.x);
        EXPECT_FLOAT_EQ(editor.view_z, a.z);
    }
    EXPECT_EQ(key(menu_keys[menu_key_right], 0), 0) << "a released arrow is not taken";
}

TEST_F(editor_input, strength_up_to_the_world_size)
{
    editor_widgets.strength.value = 6;
    key(']');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, 8) << "world_size is 8 ft";
}

TEST_F(editor_input, map_and_mouse_radius)
{
    // Zoom 1 on an 80-pixel window: 4 ft over the height, 0.05 ft per pixel.
    EXPECT_FLOAT_EQ(editor_feet_per_pixel(), 0.05f);
    float x, z;
    editor_cursor_to_map(40, 40, &x, &z);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(z, 4);
    editor_cursor_to_map(60, 0, &x, &z);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(z, 2);
    EXPECT_FLOAT_EQ(editor_pick_radius(), 0.5f) << "the 1 ft floor";
    loop.frame_width = 81; // odd: the centre column is 81 div 2
    editor_cursor_to_map(40, 40, &x, &z);
    EXPECT_FLOAT_EQ(x, 4);
    loop.frame_height = 0; // no window yet: still a number
    editor_cursor_to_map(40, 40, &x, &z);
    EXPECT_TRUE(std::isfinite(x));
}

TEST_F(editor_input, widgets_under_the_mouse)
{
    // Over the Radius slider: arrows step it instead of panning, and are taken.
    move(5, 5);
    float view_x = editor.view_x;
    EXPECT_EQ(key(menu_keys[menu_key_right]), 1);
    EXPECT_DOUBLE_EQ(editor_widgets.radius.value, 65);
    EXPECT_FLOAT_EQ(editor.view_x, view_x);
    EXPECT_EQ(key('w'), 1) << "a key over a widget is always taken";
    // A left press over a widget goes to it and is reported not taken.
    move(15, 5);
    EXPECT_EQ(key(left()), 0);
    EXPECT_EQ(editor.left_button, editor_widget_radius | editor_left_widget);
    EXPECT_DOUBLE_EQ(editor_widgets.radius.value, 1 + 64) << "the click sets the value from the bar";
    // Held and dragged along the bar, the slider follows; off the slider the drag stops.
    move(19, 5);
    editor_update();
    EXPECT_DOUBLE_EQ(editor_widgets.radius.value, 115);
    move(12, 5);
    editor_update();
    EXPECT_DOUBLE_EQ(editor_widgets.radius.value, 1 + 25);
    move(12, 15);
    editor_update();
    EXPECT_DOUBLE_EQ(editor_widgets.radius.value, 26);
    EXPECT_EQ(key(left(), 0), 1);
    EXPECT_EQ(editor.left_button, 0);

    // A mode button: another mode commits and switches; the current mode does not commit.
    the_track.heights[0] = 7;
    editor.commit_pending = 1;
    editor.mode = editor_smudge;
    move(5, 15);
    key(left());
    EXPECT_EQ(editor.commit_pending, 1) << "clicked for the current mode";
    key(left(), 0);
    editor.mode = editor_raise;
    key(left());
    EXPECT_EQ(editor.mode, editor_smudge);
    EXPECT_EQ(editor.commit_pending, 0);
    EXPECT_FLOAT_EQ(editor.working[0], 7);
    key(left(), 0);

    // The panel's background: a press edits nothing, keys are taken without effect.
    move(5, 60);
    std::vector<float> before = heights();
    EXPECT_EQ(key(left()), 0);
    editor_update();
    key(left(), 0);
    EXPECT_EQ(key('='), 1);
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, 1);
    EXPECT_EQ(heights(), before);
}

TEST_F(editor_input, brush_cadence_and_commits)
{
    move(40, 40); // the map point (4, 4)
    int version = the_track.terrain_version;
    EXPECT_EQ(key(left()), 1);
    EXPECT_EQ(editor.left_button, 1);
    for (int k = 0; k < 33; k++)
        editor_update();
    EXPECT_EQ(the_track.terrain_version, version + 2) << "the first update, then the 32nd after it";
    EXPECT_FLOAT_EQ(height(4, 4), 108);
    EXPECT_EQ(editor.levels, 1);
    EXPECT_EQ(key(left(), 0), 1);
    EXPECT_EQ(editor.levels, 2) << "the release commits the stroke";

    // Snap runs twice as often.
    editor.mode = editor_snap;
    version = the_track.terrain_version;
    key(left());
    for (int k = 0; k < 33; k++)
        editor_update();
    EXPECT_EQ(the_track.terrain_version, version + 3);
    key(left(), 0);

    // A gradient paint stays pending after the release: "Update needed!" until 'u'.
    editor_set_mode(editor_linear_paint);
    editor_new_gradient();
    key(left());
    editor_update();
    key(left(), 0);
    EXPECT_EQ(editor.commit_pending, 1);
    EXPECT_STREQ(editor.status, "Update needed!");
    key('u');
    EXPECT_EQ(editor.commit_pending, 0);
    EXPECT_STREQ(editor.status, "OK");

    // The update does nothing without a press.
    version = the_track.terrain_version;
    editor_update();
    EXPECT_EQ(the_track.terrain_version, version);
}

TEST_F(editor_input, brush_settings_from_the_panel)
{
    move(60, 20);
    editor_widgets.radius.value = 40;
    editor_widgets.focus.value = 0.25;
    editor_widgets.strength.value = 3;
    editor_widgets.submode.index = editor_submode_lower_only;
    brush_settings b = editor_brush_settings();
    EXPECT_FLOAT_EQ(b.px, 5);
    EXPECT_FLOAT_EQ(b.pz, 3);
    EXPECT_FLOAT_EQ(b.outer, 2);
    EXPECT_FLOAT_EQ(b.inner, 0.5f);
    EXPECT_FLOAT_EQ(b.strength, 3);
    EXPECT_EQ(b.submode, editor_submode_lower_only);
}

TEST_F(editor_input, right_button_pans)
{
    move(40, 40);
    EXPECT_EQ(key(right_button()), 1);
    move(20, 60);
    editor_update();
    // The map follows the mouse: 20 pixels left and down at 0.05 ft per pixel.
    EXPECT_FLOAT_EQ(editor.view_x, 5);
    EXPECT_FLOAT_EQ(editor.view_z, 3);
    EXPECT_EQ(key(right_button(), 0), 1);
    move(0, 0);
    editor_update();
    EXPECT_FLOAT_EQ(editor.view_x, 5);
}

TEST_F(editor_input, smudge_press_sets_its_point_and_gradient_modes_pick)
{
    editor.mode = editor_smudge;
    move(60, 40);
    key(left());
    EXPECT_FLOAT_EQ(editor.smudge_x, 5);
    EXPECT_FLOAT_EQ(editor.smudge_z, 4);
    std::vector<float> before = heights();
    editor_update();
    EXPECT_EQ(heights(), before) << "a press without moving applies nothing";
    key(left(), 0);

    // Mode 10: a press on a profile point shows its segment type on the panel.
    gradient *g = editor_new_gradient();
    g->x1 = 4;
    g->z1 = 4;
    g->points = {{0, 0}, {1, 0}, {2, 0}};
    g->types = {0, 1, 0};
    editor_set_mode(editor_gradient_edit);
    move(60, 40); // (5, 4): point 1
    key(left());
    EXPECT_EQ(editor.selected_point, 1);
    EXPECT_EQ(editor_widgets.segment_type.index, 1);
    move(60, 20); // (5, 3): height 1
    editor_update();
    EXPECT_FLOAT_EQ(g->points[1].height, 1);
    key(left(), 0);
}

TEST_F(editor_input, panel_buttons_and_choices)
{
    // Each widget in a row of its own, 10 pixels high, down the panel.
    editor_panel &p = editor_widgets;
    struct placed {
        widget_rect *rect;
        int row;
    } const rows[] = {
        {&p.submode.rect, 0}, {&p.new_gradient.rect, 1}, {&p.copy_gradient.rect, 2}, {&p.segment_type.rect, 3},
        {&p.flatten.rect, 4}, {&p.set_from_terrain.rect, 5}, {&p.orientation.rect, 6}, {&p.zoom.rect, 7},
    };
    editor_widgets.radius.rect = {};
    editor_widgets.modes[editor_smudge].rect = {};
    for (const placed &r : rows)
        *r.rect = {0, r.row * 10, 20, r.row * 10 + 10};
    auto click = [&](int row) {
        move(5, row * 10 + 5);
        int taken = key(left());
        key(left(), 0);
        return taken;
    };

    EXPECT_EQ(click(2), 0) << "a click on a widget is left to the loop";
    EXPECT_STREQ(editor.status, "No gradient selected");
    click(1);
    ASSERT_EQ(editor.gradients.size(), 1u);
    click(2);
    ASSERT_EQ(editor.gradients.size(), 2u);
    EXPECT_EQ(editor.selected_gradient, 1);

    // SubMode steps forward on a click and wraps; "left" steps back.
    click(0);
    EXPECT_EQ(p.submode.index, 1);
    click(0);
    click(0);
    EXPECT_EQ(p.submode.index, 0);
    move(5, 5);
    key(menu_keys[menu_key_left]);
    EXPECT_EQ(p.submode.index, 2);
    // Orientation starts at "Flow".
    EXPECT_EQ(p.orientation.index, 2);
    click(6);
    EXPECT_EQ(p.orientation.index, 3);

    // Segment Type gives the selected profile point's segment its type.
    gradient *g = editor_selected_gradient();
    g->points = {{0, 0}, {10, 4}, {50, 0}};
    g->types = {0, 0, 0};
    editor.selected_point = 1;
    click(3);
    EXPECT_EQ(p.segment_type.index, 1);
    EXPECT_EQ(g->types[1], gradient_curve);
    // Set From Terrain on the flat track, then Flatten: both leave no point selected.
    click(5);
    EXPECT_EQ(g->points.size(), 2u);
    EXPECT_FLOAT_EQ(g->points[0].height, 100);
    EXPECT_EQ(editor.selected_point, -1);
    click(4);
    EXPECT_FLOAT_EQ(g->points[0].height, 0);
    EXPECT_FLOAT_EQ(g->points[1].distance, 50);
    // "f" flattens too, and Return on a hovered button presses it.
    g->points[0].height = 3;
    move(50, 50);
    key('f');
    EXPECT_FLOAT_EQ(g->points[0].height, 0);
    move(5, 15);
    key(menu_keys[menu_key_enter]);
    EXPECT_EQ(editor.gradients.size(), 3u);
    // The Zoom slider by keys, clamped to its range.
    move(5, 75);
    for (int k = 0; k < 100; k++)
        key(menu_keys[menu_key_right]);
    EXPECT_DOUBLE_EQ(p.zoom.value, 8);
}

TEST_F(editor_input, placement_through_the_mouse)
{
    gradient *g = editor_new_gradient();
    g->x1 = 4;
    g->z1 = 4;
    g->x2 = 6;
    g->z2 = 4;
    editor_set_mode(editor_gradient_placement);
    move(80, 40); // the end, (6, 4)
    key(left());
    EXPECT_EQ(editor.drag_state, 2);
    move(80, 80); // (6, 6)
    editor_update();
    EXPECT_FLOAT_EQ(g->z2, 6);
    key(left(), 0);
    EXPECT_FLOAT_EQ(g->points.back().distance, std::sqrt(8.0f)) << "the release stretches the profile";
}

} // namespace
