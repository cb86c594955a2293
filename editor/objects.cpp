// The timing gate, billboard and statue tools of the editor.
#include "editor/objects.h"

#include "editor/brush.h"
#include "editor/input.h"
#include "track/gates.h"
#include "track/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Together with the symbol unit of 2r that statue_press passes, this puts a handle 8r from its
// statue's centre, so the pick circles of radius r around the two cannot overlap.
constexpr float statue_handle_units = 4; // the handle sits 4 symbol units from the centre
constexpr float two_pi = 6.2831855f;

// The test is strict, so a radius of 0 matches nothing, and a NaN coordinate compares false and
// counts as outside.
bool within(float ax, float az, float bx, float bz, float r)
{
    float dx = ax - bx, dz = az - bz;
    return std::sqrt(dx * dx + dz * dz) < r;
}

bool statue_valid(int k)
{
    return k >= 0 && k < the_track.objects.statues.count;
}

bool billboard_valid(int k)
{
    return k >= 0 && k < the_track.objects.billboards.count;
}

// The first billboard within r, searched once round from the one after the selected one.
int billboard_next_under(float px, float pz, float r)
{
    // An empty list must leave here: the clamp below needs count - 1 >= 0 and the remainder needs
    // a non-zero divisor.
    int count = the_track.objects.billboards.count;
    if (count <= 0)
        return -1;
    // With 5 billboards and number 3 selected the order is 4, 0, 1, 2, 3. The selected one comes
    // last, so repeated clicks step through billboards that overlap. A selection of -1 is clamped
    // to 0 and the search starts at 1.
    int start = (std::clamp(editor.selected_billboard, 0, count - 1) + 1) % count;
    for (int k = 0; k < count; k++) {
        int i = (start + k) % count;
        const billboard *b = billboard_at(i);
        if (within(b->x, b->z, px, pz, r))
            return i;
    }
    return -1;
}

// A copy of the selected billboard at (px, pz); its index, or -1 without one selected.
int billboard_stamp(float px, float pz)
{
    if (!billboard_valid(editor.selected_billboard))
        return -1;
    billboard source = *billboard_at(editor.selected_billboard); // the list may move
    // The offset above the ground is passed, not the absolute y, so the copy follows the terrain
    // at its own place. The call takes no colour, which is why r, g and b are copied afterwards.
    int made = billboard_add(px, source.y_offset, pz, source.size, source.aspect, source.texture_file);
    billboard *b = billboard_at(made);
    b->r = source.r;
    b->g = source.g;
    b->b = source.b;
    return made;
}

// Closes the gap by moving the tail down one place, keeping the order: with count 5 and k 1, three
// elements move. Requires 0 <= k < count. Nothing the element points to is freed, so the caller
// must release that first.
void remove_at(dyn_array *a, int k)
{
    char *items = (char *)a->items;
    size_t size = (size_t)a->element_size;
    memmove(items + k * size, items + (k + 1) * size, (size_t)(a->count - k - 1) * size);
    a->count--;
}

} // namespace

void gate_handle(int index, float *x, float *z)
{
    const checkpoint &c = the_track.gates.checkpoints[index];
    float vx = c.vector[0], vz = c.vector[2];
    float l = std::sqrt(vx * vx + vz * vz);
    *x = c.point[0];
    *z = c.point[2];
    // A zero, overflowing or NaN vector has no usable direction; the handle then stays on the
    // checkpoint's point.
    if (l > 0 && std::isfinite(l)) {
        *x += vx / l * c.length;
        *z += vz / l * c.length;
    }
}

void statue_handle(int index, float m, float *x, float *z)
{
    const statue *s = statue_at(index);
    *x = s->x - statue_handle_units * m * std::sin(s->yaw);
    *z = s->z - statue_handle_units * m * std::cos(s->yaw);
}

// The lowest-numbered gate with its point or handle in reach wins. The drag state set here selects
// the branch gate_drag takes while the button is held.
void gate_press(float px, float pz, float r)
{
    for (int j = 0; j < the_track.gates.checkpoint_count; j++) {
        float hx, hz;
        gate_handle(j, &hx, &hz);
        bool on_point = within(the_track.gates.checkpoints[j].point[0], the_track.gates.checkpoints[j].point[2], px, pz, r);
        if (on_point || within(hx, hz, px, pz, r)) {
            editor.selected_checkpoint = j;
            // Where point and handle are both in reach, as with a very short gate, the point wins
            // and the gate is moved rather than turned.
            editor.drag_state = on_point ? 1 : 2;
            return;
        }
    }
    editor.drag_state = 0;
    editor.selected_checkpoint = -1;
}

void gate_drag(float px, float pz)
{
    track *t = editor.record;
    int j = editor.selected_checkpoint;
    if (!t || t->locked || j < 0 || j >= the_track.gates.checkpoint_count)
        return;
    checkpoint &c = the_track.gates.checkpoints[j];
    if (editor.drag_state == 1) {
        c.point[0] = px;
        c.point[1] = 0;
        c.point[2] = pz;
    } else if (editor.drag_state == 2) {
        c.vector[0] = px - c.point[0];
        c.vector[1] = 0;
        c.vector[2] = pz - c.point[2];
        // Length and vector are set together, so gate_handle returns the mouse position. A mouse
        // exactly on the point gives length 0.
        c.length = std::sqrt(c.vector[0] * c.vector[0] + c.vector[2] * c.vector[2]);
    } else {
        return;
    }
    t->modified = 1;
}

void billboard_press(float px, float pz, float r)
{
    int found = billboard_next_under(px, pz, r);
    if (found >= 0) {
        editor.selected_billboard = found;
        // With no last stamp billboard_drag returns at once, so holding the button after a pick
        // does not start stamping.
        editor.last_stamped_billboard = -1;
        // The slider takes over the picked billboard's offset, so the panel shows the value that a
        // height change will replace.
        editor_widgets.billboard_height.value = billboard_at(found)->y_offset;
        return;
    }
    // The copy does not become the selection: further stamps of the stroke still copy the same
    // source.
    int made = billboard_stamp(px, pz);
    if (made >= 0)
        editor.last_stamped_billboard = made;
}

void billboard_drag(float px, float pz, float spacing)
{
    int last = editor.last_stamped_billboard;
    if (!billboard_valid(editor.selected_billboard) || !billboard_valid(last))
        return;
    const billboard *l = billboard_at(last);
    // Size times aspect is the width and size the height: spacing 2, size 10 and aspect 0.5 give 2
    // x 5 x 10 = 100 feet.
    float reach = spacing * (l->size * l->aspect) * l->size;
    if (within(l->x, l->z, px, pz, reach))
        return;
    // The stroke also keeps this distance from billboards that were there before it, not just from
    // its own last stamp.
    for (int k = 0; k < the_track.objects.billboards.count; k++)
        if (within(billboard_at(k)->x, billboard_at(k)->z, px, pz, reach))
            return;
    editor.last_stamped_billboard = billboard_stamp(px, pz);
}

void billboard_delete(float px, float pz, float r)
{
    int found = billboard_next_under(px, pz, r);
    if (found < the_track.objects.first_file_billboard) // none, or one the track loader made
        return;
    remove_at(&the_track.objects.billboards, found);
    // The scene's sort buffer keeps two entries per billboard.
    if (the_track.objects.billboard_order.count >= 2)
        the_track.objects.billboard_order.count -= 2;
}

void billboard_set_height(float height)
{
    if (!billboard_valid(editor.selected_billboard) || !editor.record)
        return;
    billboard *b = billboard_at(editor.selected_billboard);
    b->y_offset = height;
    // The absolute y is stored beside the offset and both must change together: ground at 120 and
    // a height of 8 give y 128.
    b->y = editor_terrain_height(editor.record, b->x, b->z) + height;
}

void statue_press(float px, float pz, float r)
{
    float m = 2 * r;
    for (int k = 0; k < the_track.objects.statues.count; k++)
        if (within(statue_at(k)->x, statue_at(k)->z, px, pz, r)) {
            editor.selected_statue = k;
            editor.drag_state = 1;
            return;
        }
    // Handles are tried after every centre has failed, so a centre under the mouse wins over
    // another statue's handle, whatever their order in the list.
    for (int k = 0; k < the_track.objects.statues.count; k++) {
        float hx, hz;
        statue_handle(k, m, &hx, &hz);
        if (within(hx, hz, px, pz, r)) {
            editor.selected_statue = k;
            editor.drag_state = 2;
            return;
        }
    }
    editor.drag_state = 0;
    editor.selected_statue = -1;
}

void statue_drag(float px, float pz)
{
    track *t = editor.record;
    if (!t || t->locked || !statue_valid(editor.selected_statue))
        return;
    statue *s = statue_at(editor.selected_statue);
    if (editor.drag_state == 1) {
        s->x = px;
        s->y = 0;
        s->z = pz;
        statue_drop(s);
        // The grid is rebuilt after a change of position; the turning branch below leaves x and z
        // alone and skips it.
        statue_grid_rebuild();
    } else if (editor.drag_state == 2) {
        if (s->yaw >= statue_facing_yaw) // it turns to face the camera by itself
            return;
        // This inverts statue_handle, so the handle points towards the mouse. The angle lies
        // within -pi to pi; subtracting 4 pi for an upright statue keeps it below -2 pi without
        // changing its direction: 1 becomes about -11.57.
        float a = std::atan2(-(px - s->x), -(pz - s->z));
        // An upright statue keeps its yaw below -2 pi.
        s->yaw = s->yaw > -two_pi ? a : a - 2 * two_pi;
        statue_drop(s);
    } else {
        return;
    }
    t->modified = 1;
}

void editor_delete_statue(float px, float pz, float r)
{
    track *t = editor.record;
    if (!t || t->locked)
        return;
    for (int k = the_track.objects.first_file_statue; k < the_track.objects.statues.count; k++)
        if (within(statue_at(k)->x, statue_at(k)->z, px, pz, r)) {
            // The shape must be freed before remove_at overwrites the slot that holds its pointer.
            free(statue_at(k)->shape);
            remove_at(&the_track.objects.statues, k);
            statue_grid_rebuild();
            t->modified = 1;
            return;
        }
}

void statue_duplicate(float px, float pz)
{
    track *t = editor.record;
    if (!t || t->locked || !statue_valid(editor.selected_statue))
        return;
    statue source = *statue_at(editor.selected_statue); // the list may move
    // The yaw is passed unchanged, so a copy of an upright or camera-facing statue stays one.
    statue_add(px, source.y_offset, pz, source.yaw, source.model_file, source.texture_file, source.shape_file);
    statue_grid_rebuild();
    t->modified = 1;
}
