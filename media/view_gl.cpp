// Projection and loading screen on the GL side (still to be built: nothing is drawn).
#include "media/view.h"

void projection_set() {}

void loading_screen_draw(const char *) {}
