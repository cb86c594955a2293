// Wheel and sphere contacts: the game finds its own contacts (tires and collision spheres
// against the terrain triangles, spheres against spheres) and hands each one to ODE as a
// contact joint, in the world's contact group, that lives for exactly one world step.
#pragma once

#include "sim/contact_geom.h"

#include <ode/ode.h>

#include "sim/ode_util.h"

struct track;
struct shape;
struct collision_sphere;

// The contact of one wheel: the rider record holds one per wheel. Plain float triples, as
// the rest of the rider record keeps its vectors.
struct wheel_contact {
    dBodyID body = nullptr;            // the wheel body
    float axle[3] = {1, 0, 0};         // spin axis in the body's own coordinates
    float ring_radius = 0;             // ft
    float tube_radius = 0;             // ft
    float point[3] = {0, 0, 0};        // world contact point of this step
    float point_velocity[3] = {0, 0, 0}; // wheel body's world velocity at the point
    float normal[3] = {0, 1, 0};       // unit; y never negative for a ground contact
    float depth = 0;                   // ft; 0 = no ground contact this step
    dJointFeedback feedback = {};      // of the wheel's ground contact joint, written by the world step
};

// The point-to-feedback part of a wheel contact, filled by sphere_sphere_contact.
struct contact_record {
    float point[3] = {0, 0, 0};
    float point_velocity[3] = {0, 0, 0};
    float normal[3] = {0, 1, 0};
    float depth = 0;
    dJointFeedback feedback = {};
};


// A rotation is a 3 x 3 matrix row by row (see mat3_apply): world = rotation x local + position.
using contact_rotation = float[9];

// Tire stiffness and damping grow with the cube of the sink, from these at no sink to
// these plus the full values at a sink of one tube radius.
constexpr float tire_stiffness_base = 1000, tire_stiffness_sink = 24000;
constexpr float tire_damping_base = 200, tire_damping_sink = 2300;
// Sphere-against-ground contacts use fixed values, not the sphere's own.
constexpr float sphere_ground_stiffness = 2500, sphere_ground_damping = 250;
// A tire tested against collision spheres acts as a sphere of the tube radius.
constexpr float tire_sphere_friction = 1, tire_sphere_stiffness = 25000, tire_sphere_damping = 2500;
// Spring-mode forces between riders stay within this many lbf.
constexpr float contact_spring_limit = 1000;

// Soft ERP and CFM for a stiffness k (lbf/ft) and a damping c (lbf s/ft) at the fixed step:
// ERP = dt k / (dt k + c), CFM = 1 / (dt k + c). 0 (and nothing written) when dt k + c is not
// a positive finite number: such a contact would hand ODE an infinite CFM, so none is made.
int contact_soft_params(float k, float c, float *erp, float *cfm);
// The surface mode of every contact joint here, before the friction direction and mu2.
constexpr int contact_soft_mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;

// The seam: when set, called with every contact just before it becomes a joint (b1 and b2 as
// attached; null is the static world). Tests watch the contacts through it.
using contact_observer_fn = void (*)(const dContact *contact, dBodyID b1, dBodyID b2);
extern contact_observer_fn contact_observer;

// Hands one contact to ODE as a joint in the contact group, attached (b1, b2), with the
// feedback record when given; passes the observer first. A contact with any non-finite
// number, or between two static sides, is dropped.
void contact_joint_add(dContact *contact, dBodyID b1, dBodyID b2, dJointFeedback *feedback);

// Friction coefficient of a tile type at squared sliding speed v2; its rolling resistance
// (a at no sink, b at full sink) at speed q.
float contact_tile_friction(const track *t, int tile, float v2);
void contact_tile_roll_resist(const track *t, int tile, float q, float *a, float *b);
// The tile type under a world point is terrain_tile_at (track/terrain.h).

// A ground contact's normal as the ground searches give it: one that points down is laid flat
// (or made straight up when nearly vertical), then made of unit length.
fvec3 contact_ground_normal(fvec3 found);

int wheel_find_ground_contact(const track *t, const wheel_contact *wheel, fvec3 *point, fvec3 *normal,
                              float *depth);
int wheel_ground_contact(const track *t, wheel_contact *wheel, float grip);
int sphere_find_ground_contact(const track *t, fvec3 centre, float radius, fvec3 *point, fvec3 *normal,
                               float *depth);
int sphere_ground_contact_plain(const track *t, fvec3 centre, float radius, float mu, dBodyID body);
int sphere_ground_joint(const track *t, fvec3 centre, float radius, float mu, float mu2, fvec3 direction,
                        dBodyID body);
int sphere_sphere_contact(const collision_sphere &a, dBodyID body_a, const collision_sphere &b, dBodyID body_b,
                          int spring, contact_record *record);
int shape_shape_collide(shape *a, dBodyID body_a, fvec3 pa, const contact_rotation ra, shape *b, dBodyID body_b,
                        fvec3 pb, const contact_rotation rb, int spring);
int shape_wheel_collide(shape *s, dBodyID body, fvec3 p, const contact_rotation r, wheel_contact *wheel,
                        int spring);
int shape_ground_collide(shape *s, dBodyID body, fvec3 p, const contact_rotation r, const track *t);
// Whether shape_ground_collide would find any contact for the shape placed at (p, r): the
// same spheres and the same search, but the shape's spheres stay where they were and no
// joint is made.
int shape_touches_ground(const shape *s, fvec3 p, const contact_rotation r, const track *t);
// Writes the instance's world-space spheres from its template: centre = r x local + p.
// A shape without a template keeps its spheres as they are.
void shape_place(shape *s, fvec3 p, const contact_rotation r);

// A body's position and rotation in the contact code's form.
fvec3 contact_body_position(dBodyID body);
void contact_body_rotation(dBodyID body, contact_rotation out);
