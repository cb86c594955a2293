// Cameras: the chase camera behind the viewed rider and the free camera, placed and steered
// from plain values; the scene draws from `current_camera`.
#pragma once
#include "game/config.h"

struct rider;

// The free camera's aim (radians) and turn rates, which the console's "camangle" sets.
extern float free_cam_yaw, free_cam_pitch, free_cam_yaw_rate, free_cam_pitch_rate;

// The free camera over a rider (after a race reset).
void camera_place(rider *r);
// The free and chase cameras steered by the controls while the viewed rider is not local.
void camera_steer(const float controls[control_count]);
