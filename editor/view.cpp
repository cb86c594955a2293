// The editor's view as plain records: the overlay of each mode and the panel, with the hit
// rectangles of the panel's widgets.
#include "editor/view.h"

#include "editor/brush.h"
#include "editor/decals.h"
#include "editor/dozer_drive.h"
#include "editor/gradient.h"
#include "editor/input.h"
#include "editor/objects.h"
#include "game/loop.h"
#include "media/texture.h"
#include "media/view.h"
#include "track/ground_tex.h"
#include "track/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns the editor's state and the mouse position into one frame of drawing records: rings, paths,
// quads and labels in map feet, and a drawing list for the panel. The build function first sets
// the point under the mouse, the feet per pixel, the pick radius and the symbol unit, because the
// overlay and panel code scale by them. The overlay code then picks helpers by mode, which read
// the track and the editor state and append to the frame. The panel code lays out its rows from
// the top and also writes the widgets' hit rectangles, so building a frame changes shared widget
// state.
constexpr float pi = 3.14159265f;
// A half circle is 32 of these steps, which the gate overlay's loop relies on to end exactly
// opposite its start.
constexpr float arc_step = pi / 32;
constexpr float outer_band = 0.375f; // ring bands in symbol units: the outer and inner strokes
constexpr float inner_band = 0.25f;
// Centre-to-handle distance in symbol units; as the unit is twice the pick radius, the handle lies
// 8 pick radii away.
constexpr float handle_units = 4;
constexpr float cross_units = 4;     // a gradient's start cross, in pick radii
constexpr float gate_label_scale = 25;
constexpr float gradient_dim = 0.25f;
constexpr float profile_top = 100;   // the profile graph's height range, feet
constexpr float profile_grid = 10;
constexpr float profile_fine_grid = 2.5f;
constexpr float curve_sample = 0.25f;
constexpr float value_split = 0.5f;  // choices and sliders: label, then value at half width
constexpr float profile_gap = 3;
constexpr float tile_swatch = 4;

const view_color white{1, 1, 1, 1};
const view_color black{0, 0, 0, 1};
const view_color grey{0.5f, 0.5f, 0.5f, 1};

view_color alpha(view_color c, float a)
{
    c.a = a;
    return c;
}

void ring(editor_frame *f, float x, float z, float radius, float width, view_color c)
{
    f->rings.push_back({x, z, radius, width, c});
}

// Two rings: the wide one in the outer colour under the narrow one in the inner colour.
void double_ring(editor_frame *f, float x, float z, float radius, view_color outer, view_color inner)
{
    // Both bands are centred on the same radius, so the outer colour shows on both sides of the
    // inner one. With m = 1 the wide band reaches 0.1875 either way and the narrow one 0.125,
    // leaving edges of 0.0625.
    ring(f, x, z, radius, outer_band * f->m, outer);
    ring(f, x, z, radius, inner_band * f->m, inner);
}

void line(editor_frame *f, float x0, float z0, float x1, float z1, view_color c)
{
    view_path p;
    p.xz = {x0, z0, x1, z1};
    p.color = c;
    f->paths.push_back(std::move(p));
}

void circle(editor_frame *f, float x, float z, float radius, view_color c)
{
    view_path p;
    editor_circle(&p, x, z, radius);
    p.color = c;
    f->paths.push_back(std::move(p));
}

// The statue and decal symbol: rings at the centre and at the handle, joined by a bar with an
// arrowhead, turned by the angle and scaled by m; drawn as an outer and an inner stroke.
void glyph(editor_frame *f, float x, float z, float angle, view_color outer, view_color inner)
{
    float s = std::sin(angle), c = std::cos(angle), m = f->m;
    // Local (u, w): w = -1 points at the handle, as (-sin, -cos) does on the map.
    auto place = [&](float u, float w, float *out) {
        // With angle 0 the handle at (0, -4) lands at (x, z - 4m); with a quarter turn it lands at
        // (x - 4m, z).
        out[0] = x + m * (u * c + w * s);
        out[1] = z + m * (-u * s + w * c);
    };
    float handle[2];
    place(0, -handle_units, handle);
    for (int pass = 0; pass < 2; pass++) {
        float band = pass == 0 ? outer_band : inner_band;
        view_color colour = pass == 0 ? outer : inner;
        ring(f, x, z, 0.5f, band * m, colour);
        ring(f, handle[0], handle[1], 0.5f, band * m, colour);
        // Half the band, so that the bar is as wide as the ring strokes it joins.
        float h = band / 2;
        view_quad bar;
        // The corners run round the bar in order, from 0.5 units outside the centre to 0.5 units
        // short of the handle.
        place(-h, -0.5f, bar.xz);
        place(h, -0.5f, bar.xz + 2);
        place(h, -handle_units + 0.5f, bar.xz + 4);
        place(-h, -handle_units + 0.5f, bar.xz + 6);
        bar.color = colour;
        f->quads.push_back(bar);
        view_quad head; // a triangle: its last corner repeated
        // The wings and the tip grow with h, so the outer pass sticks out round the inner one:
        // wings of 0.6875 against 0.625, and a tip at -3.6875 against -3.625.
        float tip = -handle_units + 0.5f, base = tip + 1, wing = 0.5f + h;
        place(-wing, base, head.xz);
        place(wing, base, head.xz + 2);
        place(0, tip - h, head.xz + 4);
        place(0, tip - h, head.xz + 6);
        head.color = colour;
        f->quads.push_back(head);
    }
}

// Draws one gradient as its line, a cross at the start and rings at both ends. Full opacity is
// kept for the selected gradient in placement mode; otherwise the symbol is dimmed to a quarter.
void gradient_symbol(editor_frame *f, int index, int mode)
{
    const gradient &g = editor.gradients[index];
    bool selected = index == editor.selected_gradient;
    float a = selected && mode == editor_gradient_placement ? 1 : gradient_dim;
    line(f, g.x1, g.z1, g.x2, g.z2, alpha(white, a));
    float c = cross_units * f->r;
    line(f, g.x1 - c, g.z1, g.x1 + c, g.z1, alpha(white, a));
    line(f, g.x1, g.z1 - c, g.x1, g.z1 + c, alpha(white, a));
    for (int end = 0; end < 2; end++)
        double_ring(f, end ? g.x2 : g.x1, end ? g.z2 : g.z1, f->r, alpha(black, a), alpha(white, a));
    if (selected) {
        // The circle round the start shows the gradient's whole length, or in edit mode the
        // distance of the selected point. The index is checked first, since it may be negative or
        // past the end of this gradient's points.
        float radius = gradient_length(&g);
        if (mode == editor_gradient_edit && editor.selected_point >= 0 && editor.selected_point < (int)g.points.size())
            radius = g.points[editor.selected_point].distance;
        circle(f, g.x1, g.z1, radius, alpha(white, gradient_dim));
    }
}

// Mode 10: the selected gradient's profile, distance along +x and height along -z from its start.
void profile_graph(editor_frame *f)
{
    const gradient *g = editor_selected_gradient();
    if (!g || g->points.empty())
        return;
    float x = g->x1, z = g->z1;
    // The first and last points are taken as the ends of the range, so the points must be in order
    // of distance.
    float d0 = g->points.front().distance, d1 = g->points.back().distance;
    view_quad back;
    float corners[8] = {x + d0, z, x + d1, z, x + d1, z - profile_top, x + d0, z - profile_top};
    std::copy(corners, corners + 8, back.xz);
    back.color = alpha(white, gradient_dim);
    f->quads.push_back(back);
    for (float h = 0; h <= profile_top; h += profile_grid)
        line(f, x + d0, z - h, x + d1, z - h, alpha(black, 0.25f));
    // Starts at the first multiple of 2.5 at or after d0, so the grid stays tied to distance zero:
    // d0 = 6 gives ceil(2.4) * 2.5 = 7.5, then 10, which is a major line.
    for (float d = std::ceil(d0 / profile_fine_grid) * profile_fine_grid; d <= d1; d += profile_fine_grid) {
        // fabs lets distances before the start use the same test, for which a remainder near zero
        // marks a multiple of 10.
        bool major = std::fmod(std::fabs(d), profile_grid) < 1e-3f;
        line(f, x + d, z, x + d, z - profile_top, alpha(black, major ? 0.25f : 0.0625f));
    }
    view_path p;
    p.closed = 1;
    p.color = black;
    // The outline starts on the base line below the first point and returns to it below the last,
    // so closing the path draws the base.
    p.xz = {x + d0, z};
    for (size_t k = 0; k < g->points.size(); k++) {
        p.xz.push_back(x + g->points[k].distance);
        p.xz.push_back(z - g->points[k].height);
        // types[k] describes the segment from point k to point k + 1, so the last point has no
        // entry to read. Curves get extra samples every 0.25 ft strictly between their ends, as
        // the ends are pushed as points themselves; other segments need just their two ends.
        if (k + 1 < g->points.size() && g->types[k] == gradient_curve)
            for (float d = g->points[k].distance + curve_sample; d < g->points[k + 1].distance; d += curve_sample) {
                p.xz.push_back(x + d);
                p.xz.push_back(z - gradient_height_at(g, d));
            }
    }
    p.xz.push_back(x + d1);
    p.xz.push_back(z);
    f->paths.push_back(std::move(p));
    for (size_t k = 0; k < g->points.size(); k++) {
        bool chosen = (int)k == editor.selected_point;
        float radius = 0.5f * f->m;
        double_ring(f, x + g->points[k].distance, z - g->points[k].height, radius, chosen ? black : grey,
                    chosen ? white : black);
    }
}

// Draws every gate as a half disc outline with rings at its point and at its handle, and its index
// as a label. The selected gate is white, the others black.
void gate_overlay(editor_frame *f)
{
    for (int j = 0; j < the_track.gates.checkpoint_count; j++) {
        const checkpoint &c = the_track.gates.checkpoints[j];
        view_color colour = j == editor.selected_checkpoint ? white : black;
        // The gate's direction as a yaw, zero along +z and growing towards +x, to match the sin
        // and cos used for the arc.
        float a = std::atan2(c.vector[0], c.vector[2]);
        view_path half;
        half.closed = 1;
        half.color = colour;
        // Starting at the centre makes the closed path run out to one end of the arc and back from
        // the other, which draws the straight side too.
        half.xz = {c.point[0], c.point[2]};
        for (int s = 0; s <= 32; s++) {
            // Sweeps from a quarter turn before the direction to a quarter turn after it, in 33
            // points. A vector along +x gives a = pi/2, so the arc goes from +z through +x to -z.
            float t = a - pi / 2 + s * arc_step;
            half.xz.push_back(c.point[0] + c.length * std::sin(t));
            half.xz.push_back(c.point[2] + c.length * std::cos(t));
        }
        f->paths.push_back(std::move(half));
        float hx, hz;
        gate_handle(j, &hx, &hz);
        for (int end = 0; end < 2; end++) {
            float x = end ? hx : c.point[0], z = end ? hz : c.point[2];
            ring(f, x, z, f->r, outer_band * f->m, colour);
            ring(f, x, z, f->r, inner_band * f->m, colour);
        }
        // Room for a 32-bit int with its sign and the terminator, 12 characters at most.
        char text[16];
        snprintf(text, sizeof text, "%d", j);
        f->labels.push_back({c.point[0], c.point[2], gate_label_scale, text, colour});
    }
}

void billboard_overlay(editor_frame *f)
{
    int count = the_track.objects.billboards.count;
    // Billboards before first_file_billboard get no symbol here.
    for (int k = the_track.objects.first_file_billboard; k < count; k++) {
        const billboard *b = billboard_at(k);
        circle(f, b->x, b->z, b->size * b->aspect * b->size / 2, grey);
        double_ring(f, b->x, b->z, f->r, grey, black);
    }
    // The selection is checked against the current count before the lookup. Its white rings are
    // appended after the grey ones of the loop, so they come later in the list.
    if (editor.selected_billboard >= 0 && editor.selected_billboard < count) {
        const billboard *b = billboard_at(editor.selected_billboard);
        double_ring(f, b->x, b->z, f->r, white, black);
    }
}

void statue_overlay(editor_frame *f)
{
    for (int k = 0; k < the_track.objects.statues.count; k++) {
        const statue *s = statue_at(k);
        bool chosen = k == editor.selected_statue;
        glyph(f, s->x, s->z, s->yaw, chosen ? black : grey, chosen ? white : black);
    }
}

// The grid is asked for the square round the mouse, then the distance test trims it to a circle: a
// decal 90 ft away on both axes is inside the square but about 127 ft off, so it is dropped.
void decal_overlay(editor_frame *f)
{
    float reach = editor_decal_view_reach;
    for (int k : decal_grid_query(&the_track, f->px - reach, f->pz - reach, f->px + reach, f->pz + reach)) {
        // An index from the grid that the decal list does not hold is skipped before it is used.
        if (k < 0 || k >= (int)the_track.decals.size())
            continue;
        const decal &d = the_track.decals[k];
        float dx = d.x - f->px, dz = d.z - f->pz;
        if (std::sqrt(dx * dx + dz * dz) >= editor_decal_view_reach || !decal_considered(k))
            continue;
        bool chosen = k == editor.selected_decal;
        glyph(f, d.x, d.z, d.angle, chosen ? black : grey, chosen ? white : black);
    }
}

void brush_overlay(editor_frame *f)
{
    const editor_panel &p = editor_widgets;
    // The radius slider counts pixels and k turns them into feet; focus is the inner circle's
    // share of the radius. Radius 40, focus 0.5 and k = 0.25 give circles of 10 and 5 ft.
    float outer = (float)p.radius.value * f->k, inner = (float)(p.radius.value * p.focus.value) * f->k;
    if (p.focus.value > 0)
        circle(f, f->px, f->pz, inner, white);
    circle(f, f->px, f->pz, outer, white);
}

void snap_overlay(editor_frame *f)
{
    if (!editor.record)
        return;
    // The block is the cell size times a power of two that snap_exponent takes from the strength
    // slider.
    float side = editor.record->cell_size * std::exp2((float)snap_exponent(editor.record, (float)editor_widgets.strength.value));
    // floor, not a cast, keeps the mouse inside the block on the negative side too: side 8 and px
    // = -3 give a block from -8 to 0.
    float x = side * std::floor(f->px / side), z = side * std::floor(f->pz / side);
    view_path p;
    p.closed = 1;
    p.color = white;
    p.xz = {x, z, x + side, z, x + side, z + side, x, z + side};
    f->paths.push_back(std::move(p));
}

void map_overlay(editor_frame *f)
{
    if (editor_dozer_running()) { // the bulldozer in every mode, pointing where it drives
        float x, z, heading;
        editor_dozer_place(&x, &z, &heading);
        glyph(f, x, z, heading, black, white);
    }
    int mode = editor.mode;
    int gradients = (int)editor.gradients.size();
    // The gradients are added here for the paint modes, which then reach the switch's default for
    // their brush circles. The range test needs these modes to stay consecutive in the enum.
    if (mode >= editor_linear_paint && mode <= editor_radial_add)
        for (int k = 0; k < gradients; k++)
            gradient_symbol(f, k, mode);
    switch (mode) {
    case editor_snap: snap_overlay(f); break;
    case editor_gradient_placement:
    case editor_gradient_edit:
        for (int k = 0; k < gradients; k++)
            gradient_symbol(f, k, mode);
        if (mode == editor_gradient_edit)
            profile_graph(f);
        break;
    case editor_timing_gate: gate_overlay(f); break;
    case editor_billboards: billboard_overlay(f); break;
    case editor_statues: statue_overlay(f); break;
    case editor_decals: decal_overlay(f); break;
    default: brush_overlay(f); break; // the brushes, the gradient paints and the tile brush
    }
}

// The panel: rows down the left drawn with the widget kit, which records each widget's hit
// rectangle where it lands.
struct panel_pen {
    ui_draw *d;
    // Grows downwards while the canvas's y grows upwards, hence the minus sign where a row starts.
    float y = 0; // units from the top
};

// The pen at the start of the next row.
void row_start(panel_pen &pen)
{
    ui_push(pen.d);
    ui_translate(pen.d, editor_panel_margin, -pen.y);
}

void row_end(panel_pen &pen)
{
    ui_pop(pen.d);
    pen.y += editor_row_height;
}

void label_row(panel_pen &pen, const std::string &text)
{
    row_start(pen);
    ui_text(pen.d, ui_white, 1, 0, 0, text.c_str());
    row_end(pen);
}

int hovered(const widget_rect &r)
{
    return widget_under_mouse(&r);
}

// A nonzero current lights the button as if the mouse were over it, which marks the active mode.
void button_row(panel_pen &pen, widget_button &b, int current = 0)
{
    row_start(pen);
    button_draw(pen.d, &b, hovered(b.rect) || current, editor_widget_width, 0);
    row_end(pen);
}

void choice_row(panel_pen &pen, widget_choice &c)
{
    row_start(pen);
    choice_draw(pen.d, &c, hovered(c.rect), editor_widget_width, 0, value_split);
    row_end(pen);
}

void slider_row(panel_pen &pen, widget_slider &s)
{
    row_start(pen);
    slider_draw(pen.d, &s, hovered(s.rect), editor_widget_width, 0, value_split);
    row_end(pen);
}

// The format may hold up to three conversions, all for doubles; arguments it does not use are
// ignored. Text beyond 95 characters is cut off.
std::string formatted(const char *format, double a, double b = 0, double c = 0)
{
    char text[96];
    snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The order of the row calls is the layout: the rows common to all modes come first, then those of
// the current mode, then position and status.
void panel(editor_frame *f)
{
    editor_panel &p = editor_widgets;
    // A window without height, or view sizes not yet set, fall back to values that keep the
    // divisions below away from zero.
    int h = loop.frame_height > 0 ? loop.frame_height : 1;
    float half_h = view_half_height > 0 ? view_half_height : 1;
    float half_w = view_half_width > 0 ? view_half_width : half_h * (float)loop.frame_width / h;
    f->panel = ui_draw_for(half_w, half_h, loop.frame_width, h);
    ui_draw *d = &f->panel;
    ui_begin_overlay(d, editor_view_units);
    // The box from the top of the window: the overlay's origin is one line below it.
    ui_push(d);
    ui_translate(d, 0, 1);
    ui_color shade = ui_black;
    shade.a = 0.5f;
    ui_fill_rect(d, shade, 0, -editor_view_units, editor_panel_width, 0);
    // Same colour with no opacity, so the strip fades from half black to nothing between 21 and
    // 21.25 units.
    ui_color clear = shade;
    clear.a = 0;
    float x0 = editor_panel_width, x1 = editor_panel_width + editor_panel_fade;
    ui_shape_add(d, ui_shape_quad_strip, 0,
                 {{x0, 0, 0, 0, shade}, {x1, 0, 0, 0, clear}, {x0, -editor_view_units, 0, 0, shade},
                  {x1, -editor_view_units, 0, 0, clear}});
    ui_pop(d);
    // Pixels per text line: a window 1280 pixels high gives 20, so the hit strip is 400 pixels
    // wide.
    float unit = (float)h / editor_view_units;
    p.dummy.rect = {0, 0, (int)(editor_panel_hit_width * unit), h};

    // Everything the mode does not show is hidden first.
    for (widget_rect *r : {&p.billboard_spacing.rect, &p.billboard_height.rect, &p.new_gradient.rect,
                           &p.copy_gradient.rect, &p.segment_type.rect, &p.granularity.rect,
                           &p.set_from_terrain.rect, &p.flatten.rect, &p.tile.rect, &p.decal_spacing.rect,
                           &p.orientation.rect, &p.hide_different.rect})
        widget_hide(r);

    panel_pen pen{d};
    for (int k = 0; k < editor_mode_count; k++)
        button_row(pen, p.modes[k], k == editor.mode);
    choice_row(pen, p.submode);
    button_row(pen, p.save);
    slider_row(pen, p.zoom);
    slider_row(pen, p.strength);
    slider_row(pen, p.focus);
    slider_row(pen, p.radius);
    float outer = (float)p.radius.value * f->k, inner = (float)(p.radius.value * p.focus.value) * f->k;
    label_row(pen, formatted("Actual Radius: %.2f (%.2f)", outer, inner));

    switch (editor.mode) {
    case editor_billboards: {
        slider_row(pen, p.billboard_spacing);
        slider_row(pen, p.billboard_height);
        const char *name = nullptr;
        if (editor.selected_billboard >= 0 && editor.selected_billboard < the_track.objects.billboards.count) {
            const billboard *b = billboard_at(editor.selected_billboard);
            // The loaded texture's name comes first; the billboard's own file name stands in when
            // there is no texture or it has no name.
            name = b->texture ? texture_name(b->texture) : nullptr;
            if (!name)
                name = b->texture_file;
        }
        label_row(pen, name ? name : "[none]");
        break;
    }
    case editor_gradient_placement:
        button_row(pen, p.new_gradient);
        button_row(pen, p.copy_gradient);
        if (const gradient *g = editor_selected_gradient())
            label_row(pen, formatted("Length: %.2f", gradient_length(g)));
        break;
    case editor_gradient_edit: {
        choice_row(pen, p.segment_type);
        slider_row(pen, p.granularity);
        pen.y += profile_gap;
        button_row(pen, p.set_from_terrain);
        button_row(pen, p.flatten);
        const gradient *g = editor_selected_gradient();
        int k = editor.selected_point;
        // Slope and height rows appear when the selected point exists in the selected gradient.
        if (g && k >= 0 && k < (int)g->points.size()) {
            label_row(pen, formatted("Slope: %.3f", gradient_point_slope(g, k)));
            label_row(pen, formatted("Height: %.2f", g->points[k].height));
        }
        break;
    }
    case editor_tilemap: {
        slider_row(pen, p.tile);
        // Drops the fraction, so 3.7 picks tile 3, and clamps so that the index stays inside the
        // texture table whatever the slider holds.
        int t = (int)std::clamp(std::trunc(p.tile.value), 0.0, (double)(tile_type_max - 1));
        unsigned texture = editor.record ? editor.record->tile_textures[t] : 0;
        row_start(pen);
        if (texture)
            ui_textured_rect(d, texture, ui_white, 0, 1 - tile_swatch, tile_swatch, 1, 0, 1, 1, 0);
        row_end(pen);
        // The swatch is 4 units high and row_end has already moved 1.5, so this adds the other
        // 2.5. The space is taken even when there is no texture, which keeps the rows below in
        // place.
        pen.y += tile_swatch - editor_row_height;
        break;
    }
    case editor_decals:
        slider_row(pen, p.decal_spacing);
        choice_row(pen, p.orientation);
        choice_row(pen, p.hide_different);
        break;
    default:
        break;
    }
    float ground = editor.record ? editor_terrain_height(editor.record, f->px, f->pz) : 0;
    label_row(pen, formatted("%.2f %.2f %.2f", f->px, ground, f->pz));
    // A std::string cannot be built from a null pointer, so a missing status becomes an empty row.
    label_row(pen, editor.status ? editor.status : "");
    ui_end(d);
}

} // namespace

// Replaces whatever the path held. The last point repeats the first, one full turn later, so the
// path is left open and still joins up.
void editor_circle(view_path *out, float cx, float cz, float radius)
{
    out->xz.clear();
    out->closed = 0;
    for (int s = 0; s <= editor_circle_segments; s++) {
        float t = s * 2 * pi / editor_circle_segments;
        out->xz.push_back(cx + radius * std::sin(t));
        out->xz.push_back(cz + radius * std::cos(t));
    }
}

void editor_frame_build(editor_frame *f)
{
    *f = editor_frame{};
    // These values come before the overlay and panel calls, which read them from the frame.
    editor_cursor_to_map(cursor_x, cursor_y, &f->px, &f->pz);
    f->k = editor_feet_per_pixel();
    f->r = editor_pick_radius();
    f->m = 2 * f->r;
    f->view_x = editor.view_x;
    f->view_z = editor.view_z;
    float world = editor.record ? editor.record->world_size : 0;
    // With zoom 3 and a world of 1024 ft this is 8 * 2 / 1024 = 1/64. Without a track it stays 0
    // instead of dividing by zero.
    f->scale = world > 0 ? (float)(std::exp2(editor_widgets.zoom.value) * 2 / world) : 0;
    f->texture_passes = editor.mode == editor_decals ? 4 : 1;
    f->keep_texture_reduction = editor.mode == editor_decals;
    map_overlay(f);
    panel(f);
}
