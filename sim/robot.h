// The robot driver: a rider record whose controls are set every step from its own path, a
// chain of lanes it extends one segment at a time; the start-gate routine, the lean and
// pursuit controllers with their grip, slope and traffic limits, and the recovery when stuck.
#pragma once
#include <ode/ode.h>

#include "sim/planner.h"

struct rider;

struct autopilot_personality {
    const char *name;
    int cost_type;
    int cost_type_leading;
    float lead_threshold; // seconds
    float reaction_min, reaction_max;
};
extern const autopilot_personality autopilot_personalities[5];

// A rider's three axes as its velocity gives them: first (right, horizontal), second (up),
// third (backwards).
struct robot_axes {
    float first[3], second[3], third[3];
};
robot_axes robot_axes_of(const rider *r);

// A robot passes its next path point once the point lies this near horizontally (ft), in
// recovery too.
constexpr float robot_point_reach = 60;

void autopilot_step(rider *r);
void autopilot_control(rider *r);
void autopilot_speed_control(rider *r, float v, float target);
void autopilot_launch(rider *r, float x);
float path_progress(const rider *r);
float pursuit_curvature(const rider *r, const float target[3], float x, const robot_axes &axes);
void box_corners(float out[4][3], const float centre[3], const robot_axes &axes, float a, float b, float c, float d);
float follow_speed_limit(rider *r, float rc, const robot_axes &axes, float v, float t, const rider *other);
// Turning radius for a speed and lean at load factor g: finite for any lean (a bike upright
// or nearly so turns on a radius of 1e6 ft).
float robot_turn_radius(float v, float lean, float g);
// Two robots both in their stuck recovery pass through each other: robots locked together (one
// bike wedged on the other after a collision) would otherwise hold each other for the rest of
// the race. 1 when robots a and b make no contacts with each other this step.
int autopilot_robots_pass(const rider *a, const rider *b);
// The lane pick for the robot's next segment; 1 when a lane was spliced onto its path.
int autopilot_pick_lane(rider *r);
