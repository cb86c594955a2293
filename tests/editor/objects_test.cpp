// The timing gate, billboard and statue tools: picks by centre and handle, drags, stamping
// strokes spaced by the Spacing slider, the cyclic billboard search, the delete and duplicate
// keys, the objects the track loader made (never deleted), and a locked track.
#include "editor_fixture.h"

#include "editor/objects.h"
#include "track/gates.h"
#include "track/objects.h"

#include <cmath>

namespace {

int flat(int, int)
{
    return 20;
}

class object_tools : public editor_track {
protected:
    void SetUp() override
    {
        editor_track::SetUp();
        loop.frame_width = loop.frame_height = 80; // Zoom 1: 4 ft over 80 pixels, r = 0.5 ft
        editor_track_files("ob_track", 2, 1.0f, flat);
        fixture_put("ob_track/timing_gates",
                    "checkpoints: 1.5 [2 0 2] [3 0 4] 1.5 [6 0 6] [0 0 1] firstlap: 0 1 normallap: 0 1\n");
        ASSERT_EQ(fixture_load("ob_track"), 1);
        ASSERT_EQ(the_track.gates.checkpoint_count, 2);
    }
    // The mouse over map point (x, z): 20 pixels per foot around the view centre (4, 4).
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
};

TEST_F(object_tools, timing_gates)
{
    editor_set_mode(editor_timing_gate);
    float hx, hz;
    gate_handle(0, &hx, &hz);
    EXPECT_FLOAT_EQ(hx, 2 + 0.6f * 1.5f);
    EXPECT_FLOAT_EQ(hz, 2 + 0.8f * 1.5f);
    // The point: moved to the mouse.
    press(2.1f, 2);
    EXPECT_EQ(editor.selected_checkpoint, 0);
    EXPECT_EQ(editor.drag_state, 1);
    mouse(3, 1);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[0].point[0], 3);
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[0].point[2], 1);
    EXPECT_EQ(the_track.modified, 1);
    // The handle of gate 1 (at (6, 7.5)): vector and length from the mouse, not normalised.
    press(6, 7.5f);
    EXPECT_EQ(editor.selected_checkpoint, 1);
    EXPECT_EQ(editor.drag_state, 2);
    mouse(6, 4);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[1].vector[2], -2);
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[1].length, 2);
    // Nothing there: no gate selected. A locked track does not move.
    press(4, 4);
    EXPECT_EQ(editor.selected_checkpoint, -1);
    release();
    the_track.locked = 1;
    press(3, 1);
    mouse(1, 1);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[0].point[0], 3);
}

TEST_F(object_tools, billboards_stamped_and_deleted)
{
    editor_set_mode(editor_billboards);
    int first = the_track.objects.billboards.count;
    EXPECT_EQ(first, the_track.objects.first_file_billboard);
    int b0 = billboard_add(1, 2, 1, 0.5f, 2, nullptr); // 1 ft wide, 0.5 ft high
    billboard_at(b0)->r = 10;
    editor.selected_billboard = b0;
    // A press on empty ground stamps a copy of the selected one.
    press(3, 3);
    ASSERT_EQ(the_track.objects.billboards.count, first + 2);
    int stamped = editor.last_stamped_billboard;
    EXPECT_EQ(stamped, first + 1);
    EXPECT_FLOAT_EQ(billboard_at(stamped)->x, 3);
    EXPECT_FLOAT_EQ(billboard_at(stamped)->y, 22) << "ground 20 ft plus its offset";
    EXPECT_EQ(billboard_at(stamped)->r, 10);
    // Held: copies at least Spacing x width x height apart (here 2 x 1 x 0.5 = 1 ft).
    editor_widgets.billboard_spacing.value = 2;
    mouse(3.5f, 3);
    editor_update();
    EXPECT_EQ(the_track.objects.billboards.count, first + 2);
    mouse(4.05f, 3);
    editor_update();
    EXPECT_EQ(the_track.objects.billboards.count, first + 3);
    release();

    // A press on a billboard selects it and the Height slider shows its offset.
    press(1, 1);
    EXPECT_EQ(editor.selected_billboard, b0);
    EXPECT_DOUBLE_EQ(editor_widgets.billboard_height.value, 2);
    release();
    billboard_set_height(5);
    EXPECT_FLOAT_EQ(billboard_at(b0)->y, 25);

    // DEL removes the one under the mouse; the loader's billboards (the roost sprites at
    // the origin) stay.
    mouse(3, 3);
    EXPECT_EQ(editor_key(127, 1), 1);
    EXPECT_EQ(the_track.objects.billboards.count, first + 2);
    EXPECT_EQ(the_track.objects.billboard_order.count, 2 * the_track.objects.billboards.count);
    mouse(0, 0);
    editor_key('x', 1);
    EXPECT_EQ(the_track.objects.billboards.count, first + 2);
    EXPECT_EQ(editor_key('X', 1), 0) << "'X' is the decal tool's";
}

// The cyclic searches of an empty list find nothing (and take no remainder by zero).
TEST_F(object_tools, an_empty_billboard_list_finds_nothing)
{
    editor_set_mode(editor_billboards);
    int kept = the_track.objects.billboards.count, kept_order = the_track.objects.billboard_order.count;
    the_track.objects.billboards.count = 0; // the loader's own made out of sight
    the_track.objects.billboard_order.count = 0;
    the_track.objects.first_file_billboard = 0;
    editor.selected_billboard = 5;
    press(3, 3);
    mouse(4, 4);
    editor_update();
    release();
    editor_key('x', 1);
    EXPECT_EQ(the_track.objects.billboards.count, 0);
    EXPECT_EQ(editor.last_stamped_billboard, -1);
    the_track.objects.billboards.count = kept;
    the_track.objects.billboard_order.count = kept_order;
}

TEST_F(object_tools, statues_moved_turned_copied_and_deleted)
{
    editor_set_mode(editor_statues);
    int first = the_track.objects.statues.count;
    int s = statue_add(2, 1, 2, 0, nullptr, nullptr, nullptr);
    int facing = statue_add(6, 0, 2, 4, nullptr, nullptr, nullptr);
    // The handle sits 4 symbol units (m = 1 ft here) toward -z at yaw 0.
    float hx, hz;
    statue_handle(s, 1, &hx, &hz);
    EXPECT_FLOAT_EQ(hx, 2);
    EXPECT_FLOAT_EQ(hz, -2);

    press(2, 2);
    EXPECT_EQ(editor.selected_statue, s);
    EXPECT_EQ(editor.drag_state, 1);
    mouse(3, 4);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(statue_at(s)->x, 3);
    EXPECT_FLOAT_EQ(statue_at(s)->y, 21) << "dropped on the ground with its offset";
    EXPECT_EQ(the_track.modified, 1);
    // Turned by its handle (now at (3, 0)) toward +x: yaw atan2(-1, 0).
    press(3, 0);
    EXPECT_EQ(editor.drag_state, 2);
    mouse(4, 4);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(statue_at(s)->yaw, std::atan2(-1.0f, -0.0f));
    // A statue that faces the camera does not turn; an upright one stays below -2 pi.
    statue_handle(facing, 1, &hx, &hz);
    press(hx, hz);
    mouse(7, 7);
    editor_update();
    release();
    EXPECT_FLOAT_EQ(statue_at(facing)->yaw, 4);
    statue_at(s)->yaw = -7;
    statue_handle(s, 1, &hx, &hz);
    press(hx, hz);
    mouse(5, 4);
    editor_update();
    release();
    EXPECT_LT(statue_at(s)->yaw, -6.2831855f);

    // "d" copies the selected statue at the mouse; DEL deletes the one under the mouse.
    editor.selected_statue = s;
    mouse(1, 6);
    EXPECT_EQ(editor_key('d', 1), 1);
    ASSERT_EQ(the_track.objects.statues.count, first + 3);
    EXPECT_FLOAT_EQ(statue_at(first + 2)->x, 1);
    EXPECT_FLOAT_EQ(statue_at(first + 2)->yaw, statue_at(s)->yaw);
    editor_key(127, 1);
    EXPECT_EQ(the_track.objects.statues.count, first + 2);
    // Locked: nothing moves, nothing is copied or deleted.
    the_track.locked = 1;
    mouse(3, 4);
    editor_key('d', 1);
    editor_key('x', 1);
    EXPECT_EQ(the_track.objects.statues.count, first + 2);
}

} // namespace
