// Between the dynamics library and the game's single-precision vectors: a body's state read
// without a library call, dReal arrays to floats and back, and a body's points, axes and point
// velocities in world or body coordinates. Each call asks ODE in double precision and rounds the
// answer to float once, at the end; the arguments are dReal, so a float passed in reaches ODE
// unchanged.
#pragma once

#include <cstddef>

#include <ode/ode.h>

#include "data/vec.h"

// A body's state as the library's getters hand it out. Each getter returns a pointer to one of
// the body's own fields, at the same offset in every body; the readers add the offsets, learned
// from the getters, and save a library call each (the race step makes thousands). Until a body
// has been learned, or once one disagreed, they ask the getters.
struct ode_body_fields {
    std::ptrdiff_t position = 0, rotation = 0, quaternion = 0, linear_vel = 0, angular_vel = 0, force = 0,
                   torque = 0;
    bool known = false;
};
extern ode_body_fields ode_fields;
// Learns the offsets from a new body's getters, or checks them against it: a body whose getters
// answer other offsets turns the readers back to the getters for good.
void ode_body_fields_learn(dBodyID body);
inline const dReal *ode_field(dBodyID body, std::ptrdiff_t offset)
{
    return reinterpret_cast<const dReal *>(reinterpret_cast<const char *>(body) + offset);
}
inline const dReal *ode_position(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.position) : dBodyGetPosition(b);
}
// Three rows of four.
inline const dReal *ode_rotation(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.rotation) : dBodyGetRotation(b);
}
inline const dReal *ode_quaternion(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.quaternion) : dBodyGetQuaternion(b);
}
inline const dReal *ode_linear_vel(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.linear_vel) : dBodyGetLinearVel(b);
}
inline const dReal *ode_angular_vel(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.angular_vel) : dBodyGetAngularVel(b);
}
// The force and torque gathered for the next world step.
inline const dReal *ode_force(dBodyID b) { return ode_fields.known ? ode_field(b, ode_fields.force) : dBodyGetForce(b); }
inline const dReal *ode_torque(dBodyID b)
{
    return ode_fields.known ? ode_field(b, ode_fields.torque) : dBodyGetTorque(b);
}

inline fvec3 fvec3_from_ode(const dReal *v) { return {float(v[0]), float(v[1]), float(v[2])}; }
inline void ode_to_float(const dReal *v, float out[3])
{
    out[0] = static_cast<float>(v[0]), out[1] = static_cast<float>(v[1]), out[2] = static_cast<float>(v[2]);
}
// The fourth component, which ODE's vectors carry for alignment, is 0.
inline void fvec3_to_ode(fvec3 v, dVector3 out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0;
}

// Where the body's local point (x, y, z) is in the world.
inline void ode_body_point(dBodyID body, dReal x, dReal y, dReal z, float out[3])
{
    dVector3 v;
    dBodyGetRelPointPos(body, x, y, z, v);
    ode_to_float(v, out);
}
inline void ode_body_point(dBodyID body, const float local[3], float out[3])
{
    ode_body_point(body, local[0], local[1], local[2], out);
}
// The same, kept in double precision.
inline void ode_body_point(dBodyID body, const float local[3], dVector3 out)
{
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}
inline fvec3 ode_body_point(dBodyID body, fvec3 local)
{
    dVector3 v;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, v);
    return fvec3_from_ode(v);
}

// Where the world point is in the body's own coordinates.
inline fvec3 ode_body_local_point(dBodyID body, fvec3 world)
{
    dVector3 v;
    dBodyGetPosRelPoint(body, world.x, world.y, world.z, v);
    return fvec3_from_ode(v);
}

// The body's local direction (x, y, z) in world coordinates (its axis for a unit vector).
inline void ode_body_axis(dBodyID body, dReal x, dReal y, dReal z, float out[3])
{
    dVector3 v;
    dBodyVectorToWorld(body, x, y, z, v);
    ode_to_float(v, out);
}
inline fvec3 ode_body_axis(dBodyID body, fvec3 local)
{
    dVector3 v;
    dBodyVectorToWorld(body, local.x, local.y, local.z, v);
    return fvec3_from_ode(v);
}

// A world direction in the body's own axes.
inline void ode_body_local_vector(dBodyID body, const dReal *world, float out[3])
{
    dVector3 v;
    dBodyVectorFromWorld(body, world[0], world[1], world[2], v);
    ode_to_float(v, out);
}

// The velocity of the body at the world point (x, y, z).
inline void ode_point_velocity(dBodyID body, dReal x, dReal y, dReal z, float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, x, y, z, v);
    ode_to_float(v, out);
}
inline void ode_point_velocity(dBodyID body, const float world[3], float out[3])
{
    ode_point_velocity(body, world[0], world[1], world[2], out);
}
inline fvec3 ode_point_velocity(dBodyID body, fvec3 world)
{
    dVector3 v;
    dBodyGetPointVel(body, world.x, world.y, world.z, v);
    return fvec3_from_ode(v);
}
