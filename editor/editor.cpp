// The track editor (still to be built: it takes no key and changes nothing).
#include "editor/editor.h"

void editor_init(track *) {}

void editor_free() {}

int editor_key(int, int)
{
    return 0;
}

void editor_update() {}
