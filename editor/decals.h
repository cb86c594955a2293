// The editor's decal tool (mode 15): a pick by centre or rotation handle on the left-button
// press, a move, a turn or a stamping stroke while it is held (the stroke lays a chain of
// copies of the selected decal Spacing x size apart, turned by the Orientation setting), the
// copy key "d" and the delete keys. "Hide different" "Yes" limits the picks and the deletes to
// decals with the selected decal's texture. Decals ignore the track's `locked` flag and leave
// `modified` alone; every change keeps the decal grid in step.
#pragma once
#include "editor/editor.h"

// The Orientation choices, in the panel's order.
enum decal_orientation { decal_copy, decal_random, decal_flow, decal_flow2, decal_uphill };

constexpr float decal_wide_delete = 50; // "X" deletes every decal this near the mouse

// A decal's rotation handle: (x, z) + 4m (-sin angle, -cos angle), m the symbol unit (2r).
void decal_handle(int index, float m, float *x, float *z);
// The texture the tools compare with: the selected decal's, 0 when none is selected.
unsigned decal_selected_texture();
// Whether "Hide different" leaves decal k among those shown and picked.
int decal_considered(int k);

// The press: pick a decal by its centre (drag 1) or its handle (drag 2); on empty ground
// start a stroke with a copy of the selected decal at the mouse.
void decal_pick(float px, float pz, float r);
// Held: move, turn, or stamp the next copy once the mouse is a spacing away.
void decal_drag(float px, float pz);
// A copy of the selected decal, which becomes the selected one: toward 1 one spacing from the
// selected decal toward the mouse (the key "d"), 0 at the mouse; nothing without a selection.
void decal_place(float px, float pz, int toward);
// Deletes every (considered) decal nearer the mouse than radius; then the selection falls on
// the last decal with the same texture, or the last decal.
void decal_delete(float px, float pz, float radius);
