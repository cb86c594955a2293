// The setup pages (still to be built: no page takes a key).
#include "shell/setup_pages.h"

void menu_graphics_key(int) {}
