// Between the dynamics library and the game's single-precision vectors: dReal arrays to floats
// and back, and a body's points, axes and point velocities in world or body coordinates. Each
// call asks ODE in double precision and rounds the answer to float once, at the end; the
// arguments are dReal, so a float passed in reaches ODE unchanged.
#pragma once

#include <ode/ode.h>

#include "data/vec.h"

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
