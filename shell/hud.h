// The heads-up display and the overlay: times, laps, position, gaps, penalties, the
// tachometer and shifter, the map, and the render statistics.
#pragma once

void hud_draw();
void overlay_draw();
// "Paused" and "Warmup mode - collisions disabled".
void notes_draw(int paused_note, int warmup_note);
