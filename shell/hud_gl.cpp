// HUD and overlay on the GL side (still to be built: nothing is drawn).
#include "shell/hud.h"

void hud_draw() {}

void overlay_draw() {}

void notes_draw(int, int) {}
