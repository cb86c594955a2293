// The editor's keys, mouse and panel: `editor_key` for every input event while the editor view
// is shown, the panel of 35 widget records down the left of the window and what each does
// (`editor_widget_event`), and the per-step update that pans the view, drags panel sliders and
// runs the tool of the mode while the left button is held on the map.
#pragma once
#include "editor/editor.h"
#include "media/widget.h"

// The panel, in the order of its widget list (the index is the widget's number everywhere in
// the editor). The values are program state: kept across tracks, never written to "config".
struct editor_panel {
    widget_button modes[editor_mode_count];
    widget_choice submode;          // 16
    widget_button save;             // 17
    widget_slider zoom;             // 18: the view shows world_size / 2^Zoom feet
    widget_slider strength;         // 19
    widget_slider focus;            // 20
    widget_slider radius;           // 21: window pixels
    widget_slider billboard_spacing; // 22
    widget_slider billboard_height; // 23
    widget_button new_gradient;     // 24
    widget_button copy_gradient;    // 25
    widget_choice segment_type;     // 26
    widget_slider granularity;      // 27
    widget_button set_from_terrain; // 28
    widget_button flatten;          // 29
    widget_slider tile;             // 30: its maximum is set at each editor start
    widget_slider decal_spacing;    // 31
    widget_choice orientation;      // 32
    widget_choice hide_different;   // 33
    widget_button dummy;            // 34: the panel's background, never drawn
};

enum editor_widget_index {
    editor_widget_submode = 16, editor_widget_save, editor_widget_zoom, editor_widget_strength,
    editor_widget_focus, editor_widget_radius, editor_widget_billboard_spacing,
    editor_widget_billboard_height, editor_widget_new_gradient, editor_widget_copy_gradient,
    editor_widget_segment_type, editor_widget_granularity, editor_widget_set_from_terrain,
    editor_widget_flatten, editor_widget_tile, editor_widget_decal_spacing,
    editor_widget_orientation, editor_widget_hide_different, editor_widget_dummy,
    editor_widget_count
};

extern editor_panel editor_widgets;
// The hit rectangles of the panel in widget order, null-terminated.
extern widget_list editor_panel_list;
// Puts every panel value back to its default (start-up, tests).
void editor_panel_reset();

// The mouse is cursor_x, cursor_y (media/widget.h), the window loop.frame_width x
// loop.frame_height (game/loop.h).
// The map point under window point (x, y): the view centre at the window centre, the window
// height showing world_size / 2^Zoom feet.
void editor_cursor_to_map(int x, int y, float *map_x, float *map_z);
// Feet per window pixel, k = world_size / (2^Zoom x frame height).
float editor_feet_per_pixel();
// The radius of every "under the mouse" test: max(world_size / 2^Zoom x 0.01, 1) x 0.5.
float editor_pick_radius();

// A key or click on the hovered panel widget.
void editor_widget_event(int code);
// Finds the hovered widget again when the mouse moved since it was last found.
void editor_refresh_hover();
// Changes the tool, committing a pending stroke first when the mode differs.
void editor_set_mode(int mode);
