// Cameras (still to be built: they stay where they are).
#include "game/camera.h"

float free_cam_yaw = 0, free_cam_pitch = 0, free_cam_yaw_rate = 0, free_cam_pitch_rate = 0;

void camera_place(rider *) {}

void camera_steer(const float *) {}
