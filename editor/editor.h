// The track editor: its state over the loaded track, its keys and per-step update, and its view.
#pragma once

struct track;

// The per-track set-up and tear-down that the track load calls while the editor is on.
void editor_init(track *record);
void editor_free();
// An input event; 1 when the editor took it.
int editor_key(int code, int pressed);
// Once per fixed step in the editor view.
void editor_update();
// Draws the editor's view in place of the race scene (GL side).
void editor_draw();
