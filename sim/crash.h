// Rider contacts and crashes: which collision shapes of a rider are tested against what
// (the terrain, the statues, other riders), which contact makes the rider crash, and the
// crashed rider's tether back onto the bike.
#pragma once

#include "sim/contact.h"
#include "sim/rider.h"

#include <ode/ode.h>

// Which part of a rider a shape touched.
enum {
    rider_part_frame = 1,
    rider_part_front_wheel = 2,
    rider_part_rear_wheel = 4,
    rider_part_fork_upper = 8,
    rider_part_fork_lower = 0x10,
    rider_part_swingarm = 0x20,
    rider_part_rider = 0x40,
    rider_part_front = rider_part_front_wheel | rider_part_fork_lower,
};

// All contacts of one rider with the track for this step: terrain, then nearby statues.
void rider_world_contacts(rider *r);
// The same with the rider's bound as rider_bound gives it this step (bounded its result).
void rider_world_contacts_bounded(rider *r, int bounded, fvec3 centre, float radius);
// Tires and body parts against the terrain; non-zero when anything touched.
int rider_ground_contacts(rider *r);
// Whether rider_ground_contacts would find anything touching where the bodies stand now: 1 or
// 0, and nothing else happens (no joint, force, crash or change to the rider, its shapes or
// the world). For asking, e.g. while a rider is being placed on the ground.
int rider_touches_ground(const rider *r);
// The rider against one collision shape (a statue's has no body); the result bits above.
int rider_object_collide(rider *r, shape *s, dBodyID body, fvec3 position, const contact_rotation orientation);
// The rider's parts against one shape; the result bits above.
int rider_shape_collide(rider *r, shape *s, dBodyID body, fvec3 position, const contact_rotation orientation,
                        int touched, int no_front);
// The parts of rider a against rider b; non-zero when they touched.
int rider_rider_collide(rider *a, rider *b, int no_front);
// The same for a pair whose bounds the caller found might meet, with b's bound as rider_bound
// gave it this collision phase (b_bounded its result): the same contacts, without the bounds again.
int rider_rider_collide_near(rider *a, rider *b, int no_front, int b_bounded, fvec3 cb, float rb);
// 1 when the two riders are too far apart for any part or tire of one to reach the other's
// (their bounding spheres around the frames do not meet); 0 when they might touch.
int rider_riders_apart(const rider *a, const rider *b);
// A sphere around the frame holding the bounding sphere of every part shape and tire torus
// that the rider-pair test looks at; 0 when the rider has no frame. Valid while the bodies
// stay where they are (the whole collision phase of a step).
int rider_bound(const rider *r, fvec3 *centre, float *radius);
// The test of rider_riders_apart on two bounds from rider_bound.
int rider_bounds_apart(fvec3 ca, float ra, fvec3 cb, float rb);
// Sort order for the offline pair loop: the fastest rider first.
int rider_speed_compare(const rider *p, const rider *q);
// The same order on squared frame speeds found beforehand (rider_frame_speed2), so that a sort
// asks each rider's body once: rider_speed_compare(p, q) is
// rider_speed2_compare(rider_frame_speed2(p), rider_frame_speed2(q)).
float rider_frame_speed2(const rider *r);
int rider_speed2_compare(float p, float q);
int rider_step_hook(rider *r);

// The crash: the rider body comes off the bike and the countdown to re-attach starts
// (rider_crash_steps).
void rider_crash(rider *r);
// Crash detection of the physics step (too fast against the frame, too hard a jolt).
void crash_check(rider *r);
// Draws a crashed rider back onto the bike while the countdown runs.
void rider_tether(rider *r);
// A one-sided rope of length max_distance between two body points (a body may be null).
void joint_distance_limit(dBodyID a, fvec3 point_a, dBodyID b, fvec3 point_b, float max_distance);

// The farthest the crash ropes let the rider body's centre be from his seat on the frame:
// the tether's full length, or a shoulder's reach to its grip around the steering.
float rider_rope_reach(const rider *r);
// The distance from the rider body's centre to his seat on the frame (0 while he rides).
float rider_seat_distance(const rider *r);

// What rider_keep_sane did.
enum {
    rider_sane = 0,
    rider_put_back_on_bike = 1, // the rider body alone had gone wrong
    rider_bike_put_back = 2,    // the bike had: it stands again at the rider's last gate
    rider_forces_dropped = 3,   // only the forces for the next world step had: they are dropped
};
// Whatever the dynamics library did, a rider whose bodies are no longer finite, move faster
// than any bike can (rider_sane_speed) or whose body is far beyond the reach of its ropes is
// reset as a crash ends (back on the bike, at rest with it); forces that are not finite are
// dropped; either way this step's contacts and motors on him are left out and a line goes to
// the log, so that the race goes on: the dynamics library ends the program on a body that is
// not finite. Called for every simulated rider before and after every world step.
int rider_keep_sane(rider *r);
constexpr float rider_sane_speed = 300;      // ft/s
constexpr float rider_sane_reach_factor = 4; // rope reaches
