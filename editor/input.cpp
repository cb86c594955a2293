// The editor's keys and mouse, its panel of widget records, and the per-step update.
#include "editor/input.h"

#include "editor/brush.h"
#include "editor/decals.h"
#include "editor/dozer_drive.h"
#include "editor/gradient.h"
#include "editor/objects.h"
#include "editor/pov.h"
#include "editor/tilemap.h"
#include "game/loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns key and mouse events into edits, view movement and panel changes, then repeats the action
// of a held button once per update. editor_key finds the hovered widget first and sends the event
// to the panel, to the map tool of the current mode or to the key table. A left press leaves its
// target in editor.left_button: 0 for none, 1 for the map, or a widget index combined with
// editor_left_widget. editor_update reads that value to go on with the same drag or brush stroke
// until the release clears it. Widget indices, mode numbers and the order of the panel's rectangle
// list must agree, because one number serves for all three.
constexpr double zoom_key_step = 0.5;
constexpr double zoom_min = -3;
constexpr double pick_view_fraction = 0.01; // symbols and the pick radius scale with the view
constexpr float pick_floor = 1;
constexpr double pan_key_fraction = 0.25;   // arrow keys move a quarter of the visible height
constexpr int brush_cadence = 32;           // updates between brush applications (0.25 s)
constexpr int snap_cadence = 16;            // Snap (0.125 s)
constexpr int key_tab = 9;
constexpr int key_backspace = 8;
constexpr int key_delete = 127;

const char *const submode_options[] = {"Assign", "Raise Only", "Lower Only"};
const char *const segment_options[] = {"Line", "Curve"};
const char *const orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char *const hide_options[] = {"No", "Yes"};
// Indexed by mode number, so the order must follow the editor's mode constants; a label in the
// wrong place would name a button that selects another mode.
const char *const mode_labels[editor_mode_count] = {
    "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
    "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit",
    "Timing Gate", "Billboards", "Statues", "Tilemap Edit", "Decals",
};
// The modes the keys "1" to "9" select.
const int digit_modes[9] = {
    editor_smooth, editor_snap, editor_linear_paint, editor_linear_add, editor_radial_paint,
    editor_radial_add, editor_gradient_placement, editor_gradient_edit, editor_timing_gate,
};

widget_slider slider(const char *label, double value, double step, double minimum, double maximum)
{
    widget_slider s;
    s.label = label;
    s.value = value;
    s.step = step;
    s.minimum = minimum;
    s.maximum = maximum;
    return s;
}

// The count is deduced from the array, so adding an option needs no second edit. The record refers
// to the array rather than copying it, so the options must outlive the panel.
template <int count> widget_choice choice(const char *label, const char *const (&options)[count], int index)
{
    widget_choice c;
    c.label = label;
    c.options = options;
    c.count = count;
    c.index = index;
    return c;
}

widget_button button(const char *label)
{
    widget_button b;
    b.label = label;
    return b;
}

// Builds a complete panel by value, for startup and for editor_panel_reset. Whatever was changed
// in the live panel since, including slider limits such as those of Tile, is lost on a reset.
editor_panel panel_defaults()
{
    editor_panel p;
    for (int k = 0; k < editor_mode_count; k++)
        p.modes[k] = button(mode_labels[k]);
    p.submode = choice("SubMode", submode_options, 0);
    p.save = button("Save");
    p.zoom = slider("Zoom", 1, 0.125, -3, 8);
    p.strength = slider("Strength", 8, 0.25, 0, 16);
    p.focus = slider("Focus", 0.5, 0.03125, 0, 1);
    p.radius = slider("Radius", 64, 1, 1, 128);
    p.billboard_spacing = slider("Spacing", 1, 0.25, 0.25, 1000);
    p.billboard_height = slider("Height", 0, 0.25, -50, 50);
    p.new_gradient = button("New Gradient");
    p.copy_gradient = button("Copy Gradient");
    p.segment_type = choice("Segment Type", segment_options, 0);
    p.granularity = slider("Granularity", 0, 0.0625, 0, 1);
    p.set_from_terrain = button("Set From Terrain");
    p.flatten = button("Flatten");
    p.tile = slider("Tile", 0, 1, 0, 0);
    p.decal_spacing = slider("Spacing", 0.75, 0.0625, 0.25, 4);
    p.orientation = choice("Orientation", orientation_options, 2);
    p.hide_different = choice("Hide different", hide_options, 0);
    p.dummy = button("dummy");
    return p;
}

// One entry more than there are widgets, for the null that ends the list.
widget_rect *panel_rects[editor_widget_count + 1];

widget_list build_list()
{
    // A widget's position in the list is the index that comes back as editor.hovered, and
    // editor_widget_event switches on it. The mode buttons go first so that their index is the
    // mode number; the rest must follow the order of the editor_widget constants. A new widget
    // therefore has to be added in both places.
    editor_panel &p = editor_widgets;
    int k = 0;
    for (widget_button &b : p.modes)
        panel_rects[k++] = &b.rect;
    for (widget_rect *r : {&p.submode.rect, &p.save.rect, &p.zoom.rect, &p.strength.rect, &p.focus.rect,
                           &p.radius.rect, &p.billboard_spacing.rect, &p.billboard_height.rect,
                           &p.new_gradient.rect, &p.copy_gradient.rect, &p.segment_type.rect,
                           &p.granularity.rect, &p.set_from_terrain.rect, &p.flatten.rect, &p.tile.rect,
                           &p.decal_spacing.rect, &p.orientation.rect, &p.hide_different.rect, &p.dummy.rect})
        panel_rects[k++] = r;
    panel_rects[k] = nullptr;
    return panel_rects;
}

double view_height_feet()
{
    float world = editor.record ? editor.record->world_size : 0;
    // Each whole zoom step halves the visible height: a world of 1024 shows 512 at zoom 1 and 2048
    // at zoom -1. Without a record the height is 0, and every cursor position maps to the centre
    // of the view.
    return world / std::exp2(editor_widgets.zoom.value);
}

// A letter, digit, punctuation or blank of plain ASCII.
bool printable(int code)
{
    return code >= ' ' && code < 127;
}

void echo(int code)
{
    if (printable(code))
        snprintf(editor.echo, sizeof editor.echo, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(editor.echo, sizeof editor.echo, "Pressed 0x%02x", code);
    editor.status = editor.echo;
}

void left_press()
{
    // Makes the first update after the press due at once, instead of somewhere within the cadence
    // of an earlier stroke.
    editor.update_counter = 0;
    editor.left_button = 1;
    float px, pz;
    editor_cursor_to_map(cursor_x, cursor_y, &px, &pz);
    switch (editor.mode) {
    case editor_raise:
    case editor_lower:
    case editor_smooth:
    case editor_snap:
        // Committing at the press and again in left_release sets each sculpting stroke apart from
        // the edits around it.
        editor_commit();
        break;
    case editor_smudge:
        // The smudge needs the place where the stroke began, so the press records it before the
        // first brush step.
        editor.smudge_x = px;
        editor.smudge_z = pz;
        editor_commit();
        break;
    case editor_gradient_placement:
        gradient_placement_press(px, pz, editor_pick_radius());
        break;
    case editor_gradient_edit: {
        int type = gradient_profile_pick(px, pz, editor_pick_radius());
        // The panel then shows the type of the picked segment. When nothing was picked the result
        // is -1 and the choice keeps its setting.
        if (type >= 0)
            editor_widgets.segment_type.index = type == gradient_curve ? 1 : 0;
        break;
    }
    case editor_timing_gate:
        gate_press(px, pz, editor_pick_radius());
        break;
    case editor_billboards:
        billboard_press(px, pz, editor_pick_radius());
        break;
    case editor_statues:
        statue_press(px, pz, editor_pick_radius());
        break;
    case editor_decals:
        decal_pick(px, pz, editor_pick_radius());
        break;
    default: // the gradient paints and tile painting start with the first update
        break;
    }
}

void left_release()
{
    // Only a press that began on the map has something to finish; releasing a widget must not
    // commit.
    if (editor.left_button == 1) {
        // Relies on the sculpting modes being numbered up to editor_snap. The gradient paints are
        // not committed here; the key "u" and a change of mode both do that.
        if (editor.mode <= editor_snap)
            editor_commit();
        else if (editor.mode == editor_gradient_placement)
            gradient_placement_release();
    }
    editor.left_button = 0;
}

// The characters of the key table; 1 when the key has an action in this mode.
int character_key(int code)
{
    editor_panel &p = editor_widgets;
    float world = editor.record ? editor.record->world_size : 0;
    float px, pz;
    editor_cursor_to_map(cursor_x, cursor_y, &px, &pz);
    // The dozer gets each character first, and a key it takes never reaches the table below.
    if (editor_dozer_key(code, px, pz))
        return 1;
    switch (code) {
    case '=':
        p.zoom.value += zoom_key_step;
        return 1;
    case '-':
        p.zoom.value = std::max(p.zoom.value - zoom_key_step, zoom_min);
        return 1;
    case ']':
        // Limited by the world's size rather than by the slider's maximum of 16, so repeated
        // presses go from 8 to 16 to 32. "[" halves again, and a strength of 0 stays 0.
        p.strength.value = std::clamp(2 * p.strength.value, 0.0, (double)world);
        return 1;
    case '[':
        p.strength.value = std::clamp(p.strength.value / 2, 0.0, (double)world);
        return 1;
    case 'f':
        editor_gradient_flatten();
        return 1;
    case 'p':
        editor.status = editor_export_pov() ? "Pov!" : "Pov failed!";
        return 1;
    case 's':
        editor_save_all();
        return 1;
    case 'u':
        editor_commit();
        return 1;
    case key_backspace:
        editor_undo();
        return 1;
    case key_delete:
    case 'x':
        if (editor.mode == editor_billboards)
            billboard_delete(px, pz, editor_pick_radius());
        else if (editor.mode == editor_statues)
            editor_delete_statue(px, pz, editor_pick_radius());
        else if (editor.mode == editor_decals)
            decal_delete(px, pz, editor_pick_radius());
        // Reports the key as used whenever the mode has a delete action, whether or not there was
        // an object under the cursor.
        return editor.mode == editor_billboards || editor.mode == editor_statues || editor.mode == editor_decals;
    case 'X':
        if (editor.mode == editor_decals)
            decal_delete(px, pz, decal_wide_delete);
        return editor.mode == editor_decals;
    case 'd':
        if (editor.mode == editor_statues)
            statue_duplicate(px, pz);
        else if (editor.mode == editor_decals)
            decal_place(px, pz, 1);
        return editor.mode == editor_statues || editor.mode == editor_decals;
    default:
        break;
    }
    // The range test also guards the table index: "1" reads entry 0, which is Smooth, and "9"
    // reads entry 8, the timing gate.
    if (code >= '1' && code <= '9') {
        editor_set_mode(digit_modes[code - '1']);
        return 1;
    }
    return 0;
}

} // namespace

// The rectangle list stores addresses inside this object. Later changes must assign to it in
// place, as editor_panel_reset does, so that those addresses stay valid.
editor_panel editor_widgets = panel_defaults();
widget_list editor_panel_list = build_list();

void editor_panel_reset()
{
    editor_widgets = panel_defaults();
    build_list();
}

void editor_cursor_to_map(int x, int y, float *map_x, float *map_z)
{
    // A window with no height, such as a minimized one, would otherwise divide by zero.
    int h = loop.frame_height > 0 ? loop.frame_height : 1;
    // The scale comes from the height alone and serves both axes, so a pixel covers the same
    // distance in x and z. With 512 feet visible in 512 rows, a cursor 100 pixels right of the
    // centre maps to view_x + 100. The centre pixel maps to the view position itself, which is
    // where editor_new_gradient starts its line.
    double scale = view_height_feet() / h;
    *map_x = (float)((x - loop.frame_width / 2) * scale + editor.view_x);
    *map_z = (float)((y - loop.frame_height / 2) * scale + editor.view_z);
}

float editor_feet_per_pixel()
{
    int h = loop.frame_height > 0 ? loop.frame_height : 1;
    return (float)(view_height_feet() / h);
}

float editor_pick_radius()
{
    // Half of one percent of the visible height, and at least 0.5, so the reach stays about the
    // same on screen while zooming out and does not vanish close up. A view of 512 feet gives
    // 2.56.
    return std::max((float)(view_height_feet() * pick_view_fraction), pick_floor) * 0.5f;
}

void editor_refresh_hover()
{
    // The hit test runs only when the cursor has moved. If the layout changes under a resting
    // cursor, the old index stays until the next movement.
    if (cursor_x == editor.hover_x && cursor_y == editor.hover_y)
        return;
    editor.hover_x = cursor_x;
    editor.hover_y = cursor_y;
    editor.hovered = widget_list_hit(editor_panel_list);
}

void editor_set_mode(int mode)
{
    // Choosing the current mode again must not commit a stroke in progress.
    if (mode == editor.mode)
        return;
    // Edits made in the old mode are closed before the new one takes effect.
    editor_commit();
    editor.mode = mode;
}

int editor_key(int code, int pressed)
{
    // Tab is left to the caller: it is neither echoed nor sent to a widget.
    if (code == key_tab)
        return 0;
    // Runs before the key's own action, so that an action which sets a status, such as "Pov!",
    // replaces the echo.
    if (pressed && code >= 0 && code < 256)
        echo(code);
    editor_refresh_hover();
    if (code == menu_keys[menu_key_cursor_left]) {
        // Handled before the hover test, so a stroke begun on the map also ends when the button
        // comes up over the panel.
        if (!pressed) {
            left_release();
            return 1;
        }
        if (editor.hovered >= 0) {
            editor.update_counter = 0;
            // Stores the widget together with the flag so that editor_update can tell which one
            // was pressed. Index 0 is a valid widget, and the flag keeps it apart from no button
            // at all.
            editor.left_button = editor.hovered | editor_left_widget;
            editor_widget_event(code);
            return 0;
        }
        left_press();
        return 1;
    }
    // Comes before the hover test, so panning starts and stops over the panel as well.
    if (code == menu_keys[menu_key_cursor_right]) {
        editor.pan_held = pressed ? 1 : 0;
        if (pressed) {
            editor.pan_anchor_x = (float)cursor_x;
            editor.pan_anchor_y = (float)cursor_y;
        }
        return 1;
    }
    // While the cursor is over a widget, the remaining keys belong to it. Map shortcuts and arrow
    // panning don't act there, and releases are swallowed.
    if (editor.hovered >= 0) {
        if (pressed)
            editor_widget_event(code);
        return 1;
    }
    // The step follows the zoom: with 512 feet visible, one arrow press moves the view by 128.
    double q = view_height_feet() * pan_key_fraction;
    if (code == menu_keys[menu_key_left] || code == menu_keys[menu_key_right] || code == menu_keys[menu_key_up] ||
        code == menu_keys[menu_key_down]) {
        if (!pressed)
            return 0;
        if (code == menu_keys[menu_key_left])
            editor.view_x -= (float)q;
        else if (code == menu_keys[menu_key_right])
            editor.view_x += (float)q;
        else if (code == menu_keys[menu_key_up])
            editor.view_z -= (float)q;
        else
            editor.view_z += (float)q;
        return 1;
    }
    // Codes from 256 up are not characters. The arrows and mouse buttons are compared above,
    // before this test, because their codes may lie outside the character range.
    if (!pressed || code < 0 || code >= 256)
        return 0;
    return character_key(code);
}

void editor_widget_event(int code)
{
    int k = editor.hovered;
    editor_panel &p = editor_widgets;
    if (k >= 0 && k < editor_mode_count) {
        if (button_event(&p.modes[k], code))
            editor_set_mode(k);
        return;
    }
    switch (k) {
    case editor_widget_submode: choice_event(&p.submode, code); break;
    case editor_widget_orientation: choice_event(&p.orientation, code); break;
    case editor_widget_hide_different: choice_event(&p.hide_different, code); break;
    case editor_widget_segment_type:
        choice_event(&p.segment_type, code);
        // The option index is passed on as the type, so segment_options must stay in the order of
        // the gradient type constants. The call follows each event, and repeating it with the same
        // index changes nothing.
        gradient_set_segment_type(p.segment_type.index);
        break;
    case editor_widget_zoom: slider_event(&p.zoom, code); break;
    case editor_widget_strength: slider_event(&p.strength, code); break;
    case editor_widget_focus: slider_event(&p.focus, code); break;
    case editor_widget_radius: slider_event(&p.radius, code); break;
    case editor_widget_billboard_spacing: slider_event(&p.billboard_spacing, code); break;
    case editor_widget_granularity: slider_event(&p.granularity, code); break;
    case editor_widget_tile: slider_event(&p.tile, code); break;
    case editor_widget_decal_spacing: slider_event(&p.decal_spacing, code); break;
    case editor_widget_billboard_height:
        slider_event(&p.billboard_height, code);
        // Passed on after each event, so a drag on the slider shows on the billboard while the
        // button is still held.
        billboard_set_height((float)p.billboard_height.value);
        break;
    case editor_widget_save:
        if (button_event(&p.save, code))
            editor_save_all();
        break;
    case editor_widget_new_gradient:
        if (button_event(&p.new_gradient, code))
            editor_new_gradient();
        break;
    case editor_widget_copy_gradient:
        if (button_event(&p.copy_gradient, code))
            editor_copy_gradient();
        break;
    case editor_widget_set_from_terrain:
        if (button_event(&p.set_from_terrain, code))
            editor_gradient_from_terrain();
        break;
    case editor_widget_flatten:
        if (button_event(&p.flatten, code))
            editor_gradient_flatten();
        break;
    default: // the panel's background, or nothing hovered
        break;
    }
}

void editor_update()
{
    editor_refresh_hover();
    editor_dozer_step();
    if (editor.pan_held) {
        float k = editor_feet_per_pixel();
        // The view moves against the cursor, so the map seems to stick to it: 10 pixels to the
        // right at 1 foot per pixel takes 10 from view_x. The anchor then moves to the cursor, so
        // each update adds only the latest movement. Panning comes before the tools, which then
        // work with the new view.
        editor.view_x += (editor.pan_anchor_x - cursor_x) * k;
        editor.view_z += (editor.pan_anchor_y - cursor_y) * k;
        editor.pan_anchor_x = (float)cursor_x;
        editor.pan_anchor_y = (float)cursor_y;
    }
    if (editor.left_button == 0)
        return;
    if (editor.left_button & editor_left_widget) {
        // A held widget repeats only while the cursor is on it. Sliding onto another widget does
        // not operate that one, and coming back resumes the first.
        if (editor.hovered == (editor.left_button & ~editor_left_widget))
            editor_widget_event(widget_drag_code);
        return;
    }
    int mode = editor.mode;
    int cadence = mode == editor_snap ? snap_cadence : brush_cadence;
    // Relies on the brush and gradient paint modes having the lowest numbers. These modes and the
    // tilemap act at the slower cadence, while the dragging tools below follow the cursor on every
    // update.
    if (mode <= editor_radial_add || mode == editor_tilemap) {
        // The counter is tested before it grows, so the brush acts at 0, 32, 64 and so on, or at
        // every 16th update for Snap. Since left_press sets it to 0, even a short click acts once
        // if an update falls within it.
        int due = editor.update_counter % cadence == 0;
        editor.update_counter++;
        if (!due)
            return;
        if (mode == editor_tilemap)
            editor_tilemap_step();
        else
            editor_brush_step();
        return;
    }
    float px, pz;
    editor_cursor_to_map(cursor_x, cursor_y, &px, &pz);
    switch (mode) {
    case editor_gradient_placement: gradient_placement_drag(px, pz); break;
    // Granularity is read on each update, so a change of the slider applies from the next
    // movement; 0 turns snapping off.
    case editor_gradient_edit: gradient_profile_drag(px, pz, (float)editor_widgets.granularity.value); break;
    case editor_timing_gate: gate_drag(px, pz); break;
    case editor_billboards: billboard_drag(px, pz, (float)editor_widgets.billboard_spacing.value); break;
    case editor_statues: statue_drag(px, pz); break;
    case editor_decals: decal_drag(px, pz); break;
    default: break;
    }
}
