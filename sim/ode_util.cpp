// The offsets of a body's fields that the inline readers of ode_util.h add, learned from the
// library's own getters.
#include "sim/ode_util.h"

ode_body_fields ode_fields;

namespace {

// Once set, ode_body_fields_learn returns at once and the readers stay with the getters.
bool ode_fields_failed = false;

bool same_fields(const ode_body_fields &a, const ode_body_fields &b)
{
    return a.position == b.position && a.rotation == b.rotation && a.quaternion == b.quaternion &&
           a.linear_vel == b.linear_vel && a.angular_vel == b.angular_vel && a.force == b.force && a.torque == b.torque;
}

} // namespace

void ode_body_fields_learn(dBodyID body)
{
    if (!body || ode_fields_failed)
        return;
    const char *base = reinterpret_cast<const char *>(body);
    // Distance in bytes from the start of the body, the form in which ode_field adds it back.
    auto offset = [base](const dReal *field) { return reinterpret_cast<const char *>(field) - base; };
    ode_body_fields seen;
    seen.position = offset(dBodyGetPosition(body));
    seen.rotation = offset(dBodyGetRotation(body));
    seen.quaternion = offset(dBodyGetQuaternion(body));
    seen.linear_vel = offset(dBodyGetLinearVel(body));
    seen.angular_vel = offset(dBodyGetAngularVel(body));
    seen.force = offset(dBodyGetForce(body));
    seen.torque = offset(dBodyGetTorque(body));
    seen.known = true;
    // The first body supplies the offsets and each later one must agree with them.
    if (!ode_fields.known) {
        ode_fields = seen;
    } else if (!same_fields(seen, ode_fields)) {
        // Resetting clears `known` too, which sends the inline readers back to the library; the
        // flag keeps a later body from teaching them again.
        ode_fields = {};
        ode_fields_failed = true;
    }
}
