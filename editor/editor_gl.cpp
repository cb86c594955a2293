// The editor's view on the GL side (still to be built: nothing is drawn).
#include "editor/editor.h"

void editor_draw() {}
