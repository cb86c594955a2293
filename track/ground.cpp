// The ground renderer's detail pass (still to be built: every node stays as loaded).
#include "track/ground.h"

void ground_lod_full(track *) {}

void ground_lod_step(track *) {}
