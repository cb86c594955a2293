// The setup pages on the GL side (still to be built: nothing is drawn).
#include "shell/setup_pages.h"

void menu_controls_draw() {}

void menu_graphics_draw() {}
