// The bulldozer: a chassis on eight motor-driven wheels in the dynamics world, with a blade in
// front that cuts, fills or smooths the heightfield and repaints the tiles it touches. Nothing
// in the game starts it; it is driven through these calls.
#pragma once
#include <ode/ode.h>

#include "data/vec.h"

struct track;

constexpr int dozer_wheels = 8;
enum dozer_mode { dozer_cut_push = 0, dozer_cut = 1, dozer_fill = 2, dozer_smooth = 3 };

struct dozer {
    dBodyID wheels[dozer_wheels] = {}; // even: left, odd: right
    dBodyID chassis = nullptr;
    dJointID hinges[dozer_wheels] = {};
    float steer = 0;        // differential wheel speed
    float blade_height = 0.5f; // tilt of the blade's reach, -1..1
    float blade_target = 0.5f;
    float blade_rate = 0;   // manual change of the blade height per second
    int mode = dozer_cut_push;
};

// In the current dynamics world; null when memory runs out.
dozer *dozer_create();
void dozer_free(dozer *d);
void dozer_reset(dozer *d);
void dozer_move(dozer *d, float dx, float dy, float dz);
// Skid steering: each side's motors at speed -/+ steer.
void dozer_drive(dozer *d, float speed);
void dozer_set_steer(dozer *d, float steer);
void dozer_set_blade_target(dozer *d, float target);
void dozer_set_blade_rate(dozer *d, float rate);
void dozer_set_mode(dozer *d, int mode);
dBodyID dozer_chassis_body(const dozer *d);
// Once per step: the blade height moves toward its target with the vehicle's speed.
void dozer_blade_update(dozer *d);
// Once per step before the world step: the wheels' ground contacts and the blade's work.
void dozer_dig(dozer *d, track *t);
// Lets `amount` of dirt run downhill from sample (i, j) in the direction's quadrant; the first
// pass only moves on when skip_first is set. Stops at the edge of the grid.
void ground_spill(track *t, int i, int j, fvec3 direction, float amount, int skip_first);
// Paints tile cell (a, b) and refits its eight neighbours.
void dozer_tile_paint(track *t, int a, int b, int type);
