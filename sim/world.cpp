// The dynamics world and its contact group.
#include "sim/world.h"

// Keeps one ODE world and one contact joint group in globals, creating each only while it is null
// and nulling it on destruction, so world_create can follow world_destroy.
dWorldID ode_world = nullptr;
dJointGroupID contact_group = nullptr;

namespace {
bool ode_ready = false;
}

int world_create() {
    if (!ode_ready) {
        // Not repeated after world_destroy, which leaves the flag set; a failed start leaves it
        // clear, so the next call tries again.
        if (!dInitODE2(0))
            return 0;
        ode_ready = true;
    }
    if (!ode_world) {
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -world_gravity, 0);
    }
    if (!contact_group)
        contact_group = dJointGroupCreate(0);
    return ode_world && contact_group;
}

void world_destroy() {
    if (contact_group)
        dJointGroupDestroy(contact_group);
    contact_group = nullptr;
    if (ode_world)
        dWorldDestroy(ode_world);
    ode_world = nullptr;
}

void world_step() {
    if (!ode_world)
        return;
    dWorldStep(ode_world, sim_step);
    dJointGroupEmpty(contact_group);
}
