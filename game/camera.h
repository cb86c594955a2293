// Cameras: the chase camera behind the viewed rider and the free camera, steered by the
// controls once a step while the viewed rider is not the local player, and turned into a
// position and rotation each frame for the scene. Plain values in, plain values out.
#pragma once
#include "data/vec.h"
#include "game/config.h"

struct rider;

// A camera as the scene takes it: a position and a rotation whose columns are the camera's
// right, up and backward axes in world coordinates (it looks along minus the third).
struct camera {
    float position[3] = {};
    float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // [row][column]
};

// The chase camera's state, for the whole run.
struct chase_camera_state {
    float chase_yaw = 0;        // radians, while the viewed rider is not local
    float chase_distance = 10;  // feet
    float chase_height = 5;     // feet
    float chase_center[3] = {0, 2.52f, 0.52f}; // the target, in the frame body's coordinates
};
extern chase_camera_state chase_cam;

// The free camera: where it is, where it looks (radians), how fast it turns and flies.
extern float free_cam_pos[3];
extern float free_cam_yaw, free_cam_pitch, free_cam_yaw_rate, free_cam_pitch_rate;
extern float free_cam_speed; // feet per second

// The camera the scene last drew from (and the engine sound listens from).
extern camera current_camera;

// The free camera 5 ft above a rider's frame body (after a race reset).
void camera_place(rider *r);
// One step of the current view's camera, steered by the controls.
void camera_steer(const float controls[control_count]);
// One step of each camera. `r` is the viewed rider, or null.
void chase_camera_step(const float controls[control_count]);
void free_camera_step(const float controls[control_count], const rider *r, int paused);

// The chase camera behind rider r this frame: `local` when he is the local player, `rigid`
// for "Rigid 3rd person camera". Finite whatever the bike's attitude.
camera chase_camera(const rider *r, int local, int rigid);
camera free_camera();

// Angles wrapped into (-pi, pi).
float camera_wrap(float angle);
