// The bulldozer driven from the editor's keys, in a dynamics world of its own.
#include "editor/dozer_drive.h"

#include "editor/dozer.h"
#include "editor/editor.h"
#include "sim/world.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int dozer_status_text_size = 96;

// The functions below test d to tell whether a bulldozer runs. world and contacts are created
// before d and destroyed after it, so a start that stops halfway is cleared by the same
// editor_dozer_free.
struct dozer_run {
    dozer *d = nullptr;
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    float speed = 0;
    char status[dozer_status_text_size] = {};
} run;

// The dozer's calls go to the current world and contact group: its own, while they run.
struct world_swap {
    // These initialisers save the two globals before the constructor's body replaces them, and the
    // destructor puts them back on every way out of the scope. run.world and run.contacts must be
    // set before a swap is made, because it copies them once.
    dWorldID world = ode_world;
    dJointGroupID contacts = contact_group;
    world_swap()
    {
        ode_world = run.world;
        contact_group = run.contacts;
    }
    ~world_swap()
    {
        ode_world = world;
        contact_group = contacts;
    }
};

const char *mode_names[] = {"Cut and Push", "Cut", "Fill", "Smooth"};

void report()
{
    // The status line points at this buffer, not at a copy, so the text must live in run rather
    // than on the stack.
    snprintf(run.status, sizeof run.status, "Bulldozer: speed %.0f, steer %.1f, blade %.3f, %s", run.speed,
             run.d->steer, run.d->blade_target, mode_names[std::clamp(run.d->mode, 0, 3)]);
    editor.status = run.status;
}

void start(float px, float pz)
{
    track *t = editor.record;
    if (!t || !world_create()) // the dynamics library set up
        return;
    run.world = dWorldCreate();
    dWorldSetGravity(run.world, 0, -world_gravity, 0);
    run.contacts = dJointGroupCreate(0);
    world_swap swap;
    run.d = dozer_create();
    // editor_dozer_free makes a nested swap that puts back the bulldozer's own world, which it
    // then destroys; the outer swap restores the race's world and group on return.
    if (!run.d) {
        editor_dozer_free();
        return;
    }
    float ground = terrain_height(t, px, pz);
    dozer_move(run.d, px, ground, pz); // its wheels on the ground
    run.speed = 0;
    report();
}

} // namespace

int editor_dozer_running()
{
    return run.d != nullptr;
}

void editor_dozer_place(float *x, float *z, float *heading)
{
    *x = *z = *heading = 0;
    if (!run.d)
        return;
    dBodyID chassis = dozer_chassis_body(run.d);
    const dReal *p = dBodyGetPosition(chassis);
    const dReal *r = dBodyGetRotation(chassis); // rows of 4; the body's -z axis is the front
    *x = (float)p[0];
    *z = (float)p[2];
    // The front is the negated third column of the rotation, elements 2 and 10 in ODE's layout.
    // Unrotated, that gives x 0 and z -1, so the heading below is atan2(0, 1) = 0, facing up the
    // map.
    float fx = -(float)r[2], fz = -(float)r[10];
    *heading = std::atan2(-fx, -fz);
}

int editor_dozer_key(int code, float px, float pz)
{
    if (code == 'b') {
        if (run.d) {
            editor_dozer_free();
            editor.status = "Bulldozer off";
        } else {
            start(px, pz);
        }
        // The key counts as taken even when the start fails, so nothing else acts on it.
        return 1;
    }
    if (!run.d)
        return 0;
    dozer *d = run.d;
    switch (code) {
    // From rest, ten presses of 2 reach the limit of 20; further presses change nothing.
    case 'i': run.speed = std::min(run.speed + dozer_speed_step, dozer_speed_max); break;
    case 'k': run.speed = std::max(run.speed - dozer_speed_step, -dozer_speed_max); break;
    case 'j': dozer_set_steer(d, d->steer - dozer_steer_step); break;
    case 'l': dozer_set_steer(d, d->steer + dozer_steer_step); break;
    case ' ':
        run.speed = 0;
        dozer_set_steer(d, 0);
        break;
    case 'h': dozer_set_blade_target(d, std::min(d->blade_target + dozer_blade_step, 1.0f)); break;
    case 'n': dozer_set_blade_target(d, std::max(d->blade_target - dozer_blade_step, -1.0f)); break;
    case 'm': dozer_set_mode(d, (d->mode + 1) % 4); break;
    // Returns before the motors and the status line are touched, leaving the key to the caller.
    default: return 0;
    }
    // A positive motor speed drives the front (-z) forwards.
    dozer_drive(d, run.speed);
    report();
    return 1;
}

void editor_dozer_step()
{
    track *t = editor.record;
    if (!run.d || !t)
        return;
    world_swap swap;
    int version = t->terrain_version;
    dozer_dig(run.d, t);
    dozer_blade_update(run.d);
    dWorldStep(run.world, sim_step);
    // The contact joints hold for one step only. Without this they would pile up and keep holding
    // the wheels at old ground points.
    dJointGroupEmpty(run.contacts);
    if (t->terrain_version != version)
        editor.commit_pending = 1; // the next commit takes the dozer's work into the undo ring
}

void editor_dozer_free()
{
    // The bulldozer goes first, while its world still exists and is the current one.
    if (run.world) {
        world_swap swap;
        dozer_free(run.d);
    }
    if (run.contacts)
        dJointGroupDestroy(run.contacts);
    if (run.world)
        dWorldDestroy(run.world);
    // Back to nulls, so a second call destroys nothing and editor_dozer_running gives 0.
    run = dozer_run{};
}
