// Contact geometry: the pure maths behind the game's own collision detection.
// A tire is a torus (a ring swept by a tube), every other collision volume a sphere,
// and the ground a mesh of triangles. Nothing here touches ODE or any global state.
#pragma once

#include "data/vec.h"

// Three vertices; the face normal (v1 - v0) x (v2 - v0) points out of the solid side.
struct contact_triangle {
    fvec3 v[3];
};

// The point of the ring (centre c, axis a of any length, radius r) nearest to p.
fvec3 ring_closest_point(fvec3 c, fvec3 a, float r, fvec3 p);

// Where the line p0 + s d meets the plane through q with normal n: 1 and *x, or 0 and
// *x = p0 when the line runs parallel to the plane.
int line_plane_intersect(fvec3 p0, fvec3 d, fvec3 q, fvec3 n, fvec3 *x);

// *p = ring_closest_point(c, a, r, *p) - x u.
void ring_point_offset(fvec3 *p, fvec3 u, fvec3 c, fvec3 a, float r, float x);

// Distance from the triangle's edges and vertices to the ring (tube radius `tube`), with a
// contact point and a contact normal (not always of unit length); `ref` orients the normal
// where an edge passes through the ring itself.
float torus_triangle_edge_distance(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                   fvec3 ref, fvec3 *point, fvec3 *normal);

// Room for the rounding of the exact measures around centre c, for a shape of that size: a
// bound a little less tight than the rounding of any of them, for the cheap tests that decide
// that an exact one need not be made.
double contact_rounding_room(fvec3 c, float size);
// The same for a tire's measures against a triangle (centre c, ring radius `ring`), which the
// bounds that skip them keep: every depth they give is the tube less a distance between two
// points, each rounded to floats near the centre, so at most |c|_1 2^-24 from where it would
// lie exactly, on the track's scale (a direction's rounding, on the tire's own scale, stays
// far below the fixed part); the room is four times both points' worth, not the searches'
// wider contact_rounding_room.
double torus_rounding_room(fvec3 c, float ring);

// Depth of the torus in the triangle (positive when they overlap), with the contact point
// and the contact normal that pushes the torus out: of unit length except where the
// triangle's edges or vertices decide (see torus_triangle_edge_distance); the ground search
// normalises it. A ring lying parallel to the triangle gets one contact under its centre.
// Never NaN for finite input.
float torus_triangle_penetration(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                 fvec3 *point, fvec3 *normal);

// The same where the depth comes out above `floor`, to the last bit; a result of floor or
// less may differ (the ground search keeps only depths beyond the best so far, and skips the
// work on edges that cannot get that deep).
float torus_triangle_penetration_over(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                      float floor, fvec3 *point, fvec3 *normal);

// Depth of the sphere (centre s, radius `radius`) in the triangle, with contact point and
// unit normal; a centre sunk below the face is pushed out along the face normal. Never NaN
// for finite input.
float sphere_triangle_penetration(fvec3 s, float radius, const contact_triangle &t, fvec3 *point,
                                  fvec3 *normal);

// Cheap rejections for the ground searches: 1 when the triangle cannot give the torus (or the
// sphere) a positive depth, so the exact test can be skipped; 0 when it might. They keep a
// margin beyond rounding, and never reject a triangle that could lie over the centre's
// vertical line above it (a tire or sphere sunk below the face still gets its deep contact).
// The "below" case relies on the terrain's winding, face normal pointing up.
int torus_triangle_apart(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t);
int sphere_triangle_apart(fvec3 s, float radius, const contact_triangle &t);

// A tire measured against many triangles: what depends on the tire alone, worked out once.
struct torus_probe {
    fvec3 c, a;
    float ring = 0, tube = 0;
    bool measurable = false; // an axis of some length and radii not negative
    double unit[3] = {};     // the axis of unit length
    double reach[3] = {};    // along each world axis: the disc's half extent, the tube and a margin
    double room = 0;         // torus_rounding_room around the centre
};
torus_probe torus_probe_of(fvec3 c, fvec3 a, float ring, float tube);
// torus_triangle_apart and torus_triangle_penetration_over for a probe.
int torus_probe_apart(const torus_probe &p, const contact_triangle &t);
// 1 when torus_probe_apart turns down every triangle whose x-z box is [x0, x1] x [z0, z1]
// by that box alone.
int torus_probe_box_apart(const torus_probe &p, float x0, float x1, float z0, float z1);
float torus_probe_penetration_over(const torus_probe &p, const contact_triangle &t, float floor, fvec3 *point,
                                   fvec3 *normal);
// 1 when both triangles of the terrain cell [x0, x1] x [z0, z1], with corner heights `height`
// [row][column] as terrain_cell_samples gives them, would be turned down by
// torus_probe_apart_noting or come out no deeper than `floor` from
// torus_probe_penetration_over_noted (floor >= 0), told without making them.
int torus_probe_cell_clear(const torus_probe &p, float x0, float x1, float z0, float z1, const float height[2][2],
                           float floor);
// What torus_probe_apart_noting found of a triangle on its way, which
// torus_probe_penetration_over_noted would otherwise find again.
struct torus_triangle_notes {
    int never_under = 0;    // the centre cannot lie under the triangle (0 for a probe not measurable)
    int heights = 0;        // 1 when height holds each vertex's height along the axis, from the centre
    double height[3] = {};
};
int torus_probe_apart_noting(const torus_probe &p, const contact_triangle &t, torus_triangle_notes *notes);
// torus_probe_penetration_over, told what torus_probe_apart_noting noted of the triangle.
float torus_probe_penetration_over_noted(const torus_probe &p, const contact_triangle &t,
                                         const torus_triangle_notes &notes, float floor, fvec3 *point,
                                         fvec3 *normal);
// The same, measured without first asking whether the triangle keeps clear of the tire: for
// the triangle under the tire's lowest point, which nearly always touches it.
float torus_probe_penetration_measured(const torus_probe &p, const contact_triangle &t, float floor,
                                       fvec3 *point, fvec3 *normal);
