// Menus on the GL side (still to be built: nothing is drawn).
#include "shell/menu.h"

void menu_draw() {}
