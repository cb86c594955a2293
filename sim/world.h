// The dynamics world the riders live in: gravity (0, -32, 0) ft/s^2, one contact group whose
// joints live for exactly one world step, stepped at the fixed step of 1/128 s.
#pragma once

#include <ode/ode.h>

constexpr double sim_step = 1.0 / 128.0;
constexpr float sim_step_f = 1.0f / 128.0f;
constexpr float world_gravity = 32.0f; // ft/s^2, along -y

extern dWorldID ode_world;
extern dJointGroupID contact_group;

// Initialises ODE (once per process) and creates the world and its contact group; 1 on
// success, also when they already exist.
int world_create();
// Destroys the contact group and the world (the riders must be freed first).
void world_destroy();
// One world step of sim_step, then the contact group is emptied.
void world_step();
