// Small geometric services around the rider: how far a body leans, a horizontal pull on a
// body's velocity, where the rider's feet are (on the pegs, put down while dabbing, or flying
// free after a crash) and the per-step motion of a crashed rider's feet.
#pragma once

#include <ode/ode.h>

struct rider;

// Lean angle in radians, negative when the body leans to its right; finite for any
// orientation (a body pointing straight up or down leans by its right axis).
float body_lean_angle(dBodyID body);
// The same for the rider's frame, measured again only when the frame has turned since.
float rider_lean_angle(rider *r);
// A horizontal force that pulls the body's velocity towards the target velocity.
void body_pull_toward(dBodyID body, float gain, const float target[3]);
// World positions of both feet and how far each is put down; a weight pointer may be null.
void rider_feet_positions(const rider *r, float left[3], float *left_weight, float right[3], float *right_weight);
// The end of every physics step: the dab fades, a crashed rider's feet move as particles.
void rider_feet_step(rider *r);
// Keeps a foot within max_length of the body point anchor (world), and on the positive
// side of the plane (world point and normal).
void foot_distance_limit(dBodyID body, const float anchor[3], float max_length, float position[3], float velocity[3]);
void foot_plane_limit(dBodyID body, const float point[3], const float normal[3], float position[3], float velocity[3]);
// The ground height under (x, z) for the rider code; 0 while no track is loaded.
float rider_ground_height(float x, float z);
