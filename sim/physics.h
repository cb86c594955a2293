// The bike physics step: once per simulation step, after the world step, it handles the
// crashed rider, the back-up assist and the automatic dab, keeps the rider on the bike with
// spring contacts, drives the suspension, steers, runs the engine and brakes, and stands a
// slow bike up. Everything it sets acts in the next world step.
#pragma once

#include <ode/ode.h>

struct rider;

// simulate = 0 (riders posed from outside): zero the force accumulators and nothing else.
void bike_step(rider *r, int simulate);

// The steps of bike_step.
void steer_torque_apply(rider *r, float torque);
float self_steer_angle(const rider *r);
float steer_control(const rider *r, float target);
void joint_feedback_correction(rider *r);
// Where the rider is heading: his robot path, the fastest lane, his next checkpoint, or
// (on a track without checkpoints) a point ahead of the bike. Always finite.
void aim_point(const rider *r, float out[3], int depth);
void righting_assist(rider *r);

// The lean allowance of the lean controller (exponent 4) and the righting assist (32).
float lean_allowance(const rider *r, float speed, int exponent);

// Soft contact joint in the contact group from body a (null: the world) to body b.
void soft_contact(dBodyID a, dBodyID b, const float pos[3], const float normal[3], float depth, float k, float c);
// Angular motor on the frame about a world axis, for one world step.
void frame_angular_motor(rider *r, const float axis[3], float velocity, float max_force);
// Turns a rider at a stand on the spot: the frame about the vertical at `rate` (rad/s) with at
// most `max_force`, each wheel on the ground lightened by the bike and rider's weight.
void frame_turn_on_spot(rider *r, float rate, float max_force);
