// Rider drawing on the GL side (still to be built: nothing is drawn).
#include "shell/rider_draw.h"

void rider_draw(const rider *, int, const float[3]) {}
