// The ground's GL side (still to be built: nothing is drawn).
#include "track/ground.h"

void ground_draw(track *) {}
