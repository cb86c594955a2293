// Cameras (still to be built: they stay where they are).
#include "game/camera.h"

void camera_place(rider *) {}

void camera_steer(const float *) {}
