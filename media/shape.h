// Collision shapes: everything solid is, for collisions, a set of spheres with their own
// friction, stiffness and damping, read from a ".shp" file once into a template kept for
// the run. Every user gets its own instance, whose sphere centres the contact code
// overwrites with world-space ones each step while the template keeps the shape's own.
#pragma once

struct collision_sphere {
    float x = 0, y = 0, z = 0; // centre, feet, in the shape's own frame
    float radius = 0;
    float friction = 0;
    float stiffness = 0;
    float damping = 0;
};

struct shape {
    const char *name = nullptr; // the name it was loaded by
    int count = 0;
    collision_sphere *spheres = nullptr;
    const shape *template_shape = nullptr; // null in a template; the template in an instance
    float radius = 0; // largest |centre| + radius, 0 without spheres
};

// A fresh instance of the named shape (the template read and cached on first use); the
// spheres and the name share the record's allocation, so the caller frees it with free().
// Null when the file is missing or rejected; nothing is printed.
shape *shape_load(const char *name);
// Frees every template, so the next load reads its file afresh (the fuzz target); instances
// made before keep their spheres but must no longer look at their template.
void shape_cache_clear();
const char *shape_name(const shape *s);
float shape_radius(const shape *s);
