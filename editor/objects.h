// The editor's tools for the track's timing gates (mode 11), billboards (mode 12) and statues
// (mode 13): a pick on the left-button press, a drag or a stamping stroke while it is held,
// and the delete and duplicate keys. Every test of "under the mouse" takes the pick radius r
// and is strict (distance < r). Gates and statues respect the track's `locked` flag and set
// `modified`; billboards do neither.
#pragma once
#include "editor/editor.h"

// A checkpoint's rotation handle: its point plus unit(vector.x, vector.z) x length.
void gate_handle(int index, float *x, float *z);
// A statue's rotation handle: (x, z) + 4m (-sin yaw, -cos yaw), m the symbol unit (2r).
void statue_handle(int index, float m, float *x, float *z);

// Mode 11: pick a checkpoint by its point (drag 1) or its handle (drag 2); move the point or
// set the vector and length from the mouse.
void gate_press(float px, float pz, float r);
void gate_drag(float px, float pz);

// Mode 12: pick the next billboard under the mouse (cyclically after the selected one), or
// stamp a copy of the selected one at the mouse; the held button stamps copies at least
// Spacing x width x height apart.
void billboard_press(float px, float pz, float r);
void billboard_drag(float px, float pz, float spacing);
// DEL or "x": removes the next billboard under the mouse, unless the track loader made it.
void billboard_delete(float px, float pz, float r);
// The "Height" slider changed: the selected billboard takes it as its offset above the ground.
void billboard_set_height(float height);

// Mode 13: pick a statue by its centre (drag 1) or its handle (drag 2); move it or turn it.
void statue_press(float px, float pz, float r);
void statue_drag(float px, float pz);
// DEL or "x": deletes the first statue from the track's file under the mouse.
void editor_delete_statue(float px, float pz, float r);
// "d": a copy of the selected statue at the mouse (not selected).
void statue_duplicate(float px, float pz);
