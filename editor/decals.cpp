// The decal tool of the editor.
#include "editor/decals.h"

#include "data/helpers.h"
#include "editor/input.h"
#include "track/ground_tex.h"
#include "track/terrain.h"

#include <cmath>

namespace {

// Lets the mouse pick, move, turn, stamp and delete decals in the_track's list. decal_pick sets
// the selection and editor.drag_state, and decal_drag then acts on that state: 1 moves, 2 turns,
// anything else lays a stroke through decal_place. A new copy becomes the selected decal, which
// makes it the source of the next one. The decal grid has to match the list, so a move or turn is
// wrapped in a remove and an add, and a deletion ends in a rebuild.
constexpr float handle_units = 4;         // the handle sits 4 symbol units from the centre
constexpr float move_threshold = 0.001f;  // smaller moves and turns leave the grid alone
constexpr float uphill_min_slope = 1.0f / 1024; // a flatter normal has no uphill: a random angle
constexpr float pi = 3.14159265f;
constexpr float rand_max15 = 32767;

bool valid(int k)
{
    return k >= 0 && k < (int)the_track.decals.size();
}

bool has_list()
{
    return editor.record && the_track.has_decals;
}

float distance(float ax, float az, float bx, float bz)
{
    float dx = ax - bx, dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

float spacing()
{
    return (float)editor_widgets.decal_spacing.value;
}

// The rear point of a decal: half a spacing back against its heading.
void rear_point(const decal &d, float *x, float *z)
{
    float half = 0.5f * spacing() * d.size;
    *x = d.x - half * d.sin_angle;
    *z = d.z - half * d.cos_angle;
}

float random_angle()
{
    return (float)rand15() / rand_max15 * 2 * pi - pi;
}

// rear_point reads the stored sine and cosine, so an angle written on its own would leave them
// stale.
void set_angle(decal *d, float angle)
{
    d->angle = angle;
    d->sin_angle = std::sin(angle);
    d->cos_angle = std::cos(angle);
}

} // namespace

void decal_handle(int index, float m, float *x, float *z)
{
    const decal &d = the_track.decals[index];
    *x = d.x - handle_units * m * std::sin(d.angle);
    *z = d.z - handle_units * m * std::cos(d.angle);
}

unsigned decal_selected_texture()
{
    return valid(editor.selected_decal) ? the_track.decals[editor.selected_decal].texture : 0;
}

int decal_considered(int k)
{
    return editor_widgets.hide_different.index == 0 || the_track.decals[k].texture == decal_selected_texture();
}

void decal_pick(float px, float pz, float r)
{
    if (!has_list())
        return;
    int count = (int)the_track.decals.size();
    float m = 2 * r;
    // All centres are tried before any handle, and the number of the pass becomes the drag state.
    // A handle sits 4 x 2r = 8r from its centre, so the two pick circles of one decal do not
    // overlap.
    for (int pass = 1; pass <= 2; pass++)
        for (int k = 0; k < count; k++) {
            if (!decal_considered(k))
                continue;
            float x = the_track.decals[k].x, z = the_track.decals[k].z;
            if (pass == 2)
                decal_handle(k, m, &x, &z);
            if (distance(x, z, px, pz) < r) {
                editor.selected_decal = k;
                editor.drag_state = pass;
                return;
            }
        }
    editor.drag_state = 0;
    decal_place(px, pz, 0);
}

void decal_drag(float px, float pz)
{
    if (!has_list() || !valid(editor.selected_decal))
        return;
    decal &d = the_track.decals[editor.selected_decal];
    if (editor.drag_state == 1) {
        if (std::fabs(px - d.x) < move_threshold && std::fabs(pz - d.z) < move_threshold)
            return;
        // The decal leaves the grid while it still has its old position and returns once the new
        // one is set.
        decal_grid_remove(&the_track, editor.selected_decal);
        d.x = px;
        d.z = pz;
        decal_grid_add(&the_track, editor.selected_decal);
    } else if (editor.drag_state == 2) {
        // The inverse of decal_handle: a mouse straight toward -z from the centre gives an angle
        // of 0, and angle 0 puts the handle on that side.
        float a = std::atan2(d.x - px, d.z - pz); // the handle follows the mouse
        if (std::fabs(a - d.angle) < move_threshold)
            return;
        decal_grid_remove(&the_track, editor.selected_decal);
        set_angle(&d, a);
        decal_grid_add(&the_track, editor.selected_decal);
    } else {
        float away = distance(px, pz, d.x, d.z);
        // Flow2 joins decals end to end, so the next copy also waits until the mouse is a spacing
        // away from the rear point.
        if (editor_widgets.orientation.index == decal_flow2) {
            float bx, bz;
            rear_point(d, &bx, &bz);
            away = std::min(away, distance(px, pz, bx, bz));
        }
        if (away > spacing() * d.size)
            decal_place(px, pz, 0);
    }
}

void decal_place(float px, float pz, int toward)
{
    if (!has_list() || !valid(editor.selected_decal))
        return;
    const decal source = the_track.decals[editor.selected_decal]; // the list may move
    decal made = source;
    float step = spacing() * source.size;
    float x = px, z = pz;
    if (toward) {
        float dx = px - source.x, dz = pz - source.z, length = std::sqrt(dx * dx + dz * dz);
        x = source.x, z = source.z;
        if (length > 0) { // the mouse on the decal: no direction to step in
            x += dx / length * step;
            z += dz / length * step;
        }
    }
    switch (editor_widgets.orientation.index) {
    case decal_random:
        set_angle(&made, random_angle());
        break;
    case decal_flow:
        // The heading points from the mouse back to the source, so the copy's rear faces the way
        // the stroke is going.
        set_angle(&made, std::atan2(-(px - source.x), -(pz - source.z)));
        break;
    case decal_flow2: {
        float bx, bz;
        rear_point(source, &bx, &bz);
        set_angle(&made, std::atan2(-(px - bx), -(pz - bz)));
        float g = 0.5f * step * made.sin_angle, h = 0.5f * step * made.cos_angle;
        // With toward, the copy's front end meets the source's rear point; without it, the copy's
        // own rear point lands on the mouse. For a source at (0, 0) with angle 0 and step 10 the
        // rear is (0, -5), and a mouse at (0, -15) gives z = -10 either way.
        if (toward) {
            x = bx - g;
            z = bz - h;
        } else {
            x = px + g;
            z = pz + h;
        }
        break;
    }
    case decal_uphill: {
        float n[3];
        // The normal is taken at the copy's own place, so x and z must be final before this point.
        ground_normal(editor.record, x, z, n);
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= uphill_min_slope)
            set_angle(&made, std::atan2(n[0], n[2]));
        else
            set_angle(&made, random_angle());
        break;
    }
    default: // Copy keeps the angle
        break;
    }
    made.x = x;
    made.z = z;
    the_track.decals.push_back(made);
    editor.selected_decal = (int)the_track.decals.size() - 1;
    decal_grid_add(&the_track, editor.selected_decal);
}

void decal_delete(float px, float pz, float radius)
{
    if (!has_list())
        return;
    // Read before the loop, because deleting the selected decal sets the selection to -1 and its
    // texture could no longer be looked up.
    unsigned texture = decal_selected_texture();
    int hide = editor_widgets.hide_different.index != 0;
    std::vector<decal> &list = the_track.decals;
    int &selected = editor.selected_decal;
    for (int k = 0; k < (int)list.size();) {
        const decal &d = list[k];
        if (distance(d.x, d.z, px, pz) < radius && (!hide || d.texture == texture)) {
            decal_grid_remove(&the_track, k); // its ground textures are redrawn without it
            // k is not advanced afterwards, since the next decal has moved into this slot. The
            // selection follows the shift: with 5 selected, erasing 2 makes it 4.
            list.erase(list.begin() + k);
            if (selected > k)
                selected--;
            else if (selected == k)
                selected = -1;
            continue;
        }
        k++;
    }
    if (!valid(selected)) {
        selected = (int)list.size() - 1; // the last decal, 0 when none is left
        for (int k = (int)list.size() - 1; k >= 0; k--)
            if (list[k].texture == texture) {
                selected = k;
                break;
            }
        if (selected < 0)
            selected = 0;
    }
    decal_grid_rebuild(&the_track); // the later decals moved down: their indices changed
}
