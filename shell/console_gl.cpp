// The console page on the GL side (still to be built: nothing is drawn).
#include "shell/console.h"

void console_draw() {}
