// Engine, clutch, gearbox and brakes.
#include "sim/engine.h"

#include <cmath>

#include "data/vec.h"
#include "sim/checkpoint.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// Advances one rider's drivetrain by a physics step, turning throttle, clutch and brake inputs
// into torques on the ODE bodies and limits for the axle motors. engine_step settles the gear
// first, since the ratio used later in the step depends on it. It then reads the torque curves,
// loads the spring and clutch between engine and rear wheel, and integrates the engine speed. The
// gear, engine_speed and drive_angle stay in the rider and carry over to the next step.
constexpr float pi_f = static_cast<float>(M_PI);


bool touches(const wheel_contact &c) { return c.depth > 0; }
// Compares the squared speed, so a contact slips when its point moves faster than 2.
bool slips(const wheel_contact &c) {
    const float *v = c.point_velocity;
    return vec3_dot(v, v) > 4;
}

float wrap_angle(float a) {
    // Infinity would never leave the loops below and NaN would pass through both, so either
    // becomes 0.
    if (!std::isfinite(a))
        return 0;
    while (a > pi_f)
        a -= 2 * pi_f;
    while (a < -pi_f)
        a += 2 * pi_f;
    return a;
}

// Nose-up pitch rate: the frame's angular velocity about its own x axis.
float pitch_rate(dBodyID frame) {
    float local[3];
    ode_body_local_vector(frame, ode_angular_vel(frame), local);
    return local[0];
}

} // namespace

int engine_curve_index(float rpm) {
    // Clamped as a float first: a huge or non-finite rpm must not overflow the conversion.
    float x = rpm * 0.002f + 0.5f;
    // Written as a negation so that NaN also ends at point 0.
    if (!(x >= 0))
        return 0;
    if (x >= torque_curve_points - 1)
        return torque_curve_points - 1;
    // Points lie 500 rpm apart: 1200 rpm gives 2.9 and point 2, 1300 rpm gives 3.1 and point 3.
    return static_cast<int>(x);
}

float engine_rpm(const rider *r) { return r->engine_speed * static_cast<float>(30.0 / M_PI); }

float engine_gear_ratio(const rider *r) {
    int g = r->gear < 0 ? 0 : (r->gear > gear_count - 1 ? gear_count - 1 : r->gear);
    return r->info.primary_ratio * r->info.gear_ratios[g] * r->final_ratio;
}

float engine_torque(const rider *r) {
    int i = engine_curve_index(engine_rpm(r));
    float t = r->info.torque_closed[i] + (r->info.torque_open[i] - r->info.torque_closed[i]) * r->throttle;
    // The cut caps torque at zero instead of setting it, so engine braking stays.
    if ((r->flags & flag_stop_wheelie_rear) && !touches(r->front_contact) && touches(r->rear_contact) &&
        r->bodies[body_frame] && pitch_rate(r->bodies[body_frame]) > -1.0f / 32)
        t = std::fmin(t, 0.0f);
    return t;
}

void engine_step(rider *r) {
    const bike_info &b = r->info;
    dJointID rear_axle = r->joints[joint_rear_axle];
    float w = static_cast<float>(dJointGetHingeAngleRate(rear_axle));

    // The shift step first: the swingarm's angle costs more than all the rest of the test.
    if ((r->flags & flag_auto_shift) && race.step_counter % 32 == 0 &&
        dJointGetHingeAngle(r->joints[joint_swingarm]) < -0.01 && !(touches(r->rear_contact) && slips(r->rear_contact))) {
        // Taken from the wheel, not from engine_speed, so a slipping clutch cannot cause a shift.
        float wheel_rpm = w * engine_gear_ratio(r) * static_cast<float>(30.0 / M_PI);
        int g = r->gear;
        if (wheel_rpm < b.downshift_rpm)
            g = g - 1 < 0 ? 0 : g - 1;
        else if (wheel_rpm > b.upshift_rpm)
            g = g + 1 > gear_count - 1 ? gear_count - 1 : g + 1;
        // Passes down over gears without a positive ratio; gear 0 is accepted as it is.
        while (g > 0 && !(b.gear_ratios[g] > 0))
            g--;
        r->gear = g;
    }

    float rpm = engine_rpm(r);
    float torque = engine_torque(r);
    float gear = engine_gear_ratio(r);
    float rear_angle = static_cast<float>(dJointGetHingeAngle(rear_axle));
    // Wind-up of the driveline spring, taken the short way round: 3.1 against -3.1 is about -0.08,
    // not 6.2.
    float u = wrap_angle(r->drive_angle - rear_angle);

    float c_in = r->clutch;
    // With auto_clutch_rpms at 2000, 3000 rpm allows at most half engagement, and the rider's own
    // clutch can only lower that.
    float c = rpm > r->auto_clutch_rpms + 2000 ? c_in
                                                : std::fmin(clampf((rpm - r->auto_clutch_rpms) / 2000, 0, 1), c_in);
    float slip = r->engine_speed - w * gear;
    float j = clampf(slip, -500, 500) + r->engine_inertia * 1000000 * u;
    float clutch = j < 0 ? c_in : c; // engine braking is not held back by the automatic clutch
    float k = clampf(j, -1000, 1000);
    // Full clutch lets the spring hold an eighth of a turn; an open clutch pins drive_angle to the
    // wheel, so no wind-up is stored.
    float limit = clutch * pi_f / 4;
    if (u > limit)
        r->drive_angle = rear_angle + limit;
    else if (u < -limit)
        r->drive_angle = rear_angle - limit;

    float tau = k * clutch * clutch;
    // The frame takes the opposite torque, which is what lifts or drops the nose under drive and
    // engine braking.
    dBodyAddRelTorque(r->bodies[body_rear_wheel], -tau, 0, 0);
    dBodyAddRelTorque(r->bodies[body_frame], tau, 0, 0);

    r->engine_speed += sim_step_f * (torque - tau / gear) / r->engine_inertia;
    // A zero ratio makes the division above non-finite; the engine then restarts from 0, and
    // wrap_angle turns the 0 / 0 below into 0.
    if (!std::isfinite(r->engine_speed))
        r->engine_speed = 0;
    r->drive_angle = wrap_angle(r->drive_angle + sim_step_f * r->engine_speed / gear);

    float front = r->brake_torque * r->front_brake;
    if ((r->flags & flag_front_antilock) && touches(r->front_contact) && slips(r->front_contact))
        front = 0;
    if ((r->flags & flag_stop_wheelie_front) && touches(r->front_contact) && !touches(r->rear_contact))
        front = 0;
    // A hinge motor aiming at speed 0 acts as a brake, with FMax as the most torque it may use; an
    // FMax of 0 lets the wheel turn freely.
    dJointSetHingeParam(r->joints[joint_front_axle], dParamVel, 0);
    dJointSetHingeParam(r->joints[joint_front_axle], dParamFMax, front);

    float rear = r->rear_brake_torque * r->rear_brake;
    if ((r->flags & flag_rear_antilock) && touches(r->rear_contact) && slips(r->rear_contact))
        rear = 0;
    dJointSetHingeParam(rear_axle, dParamVel, 0);
    dJointSetHingeParam(rear_axle, dParamFMax, rear);
}
