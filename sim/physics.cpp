// The bike physics step and its assists.
#include "sim/physics.h"

#include <cmath>

#include "data/vec.h"
#include "media/shape.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/contact.h"
#include "sim/crash.h"
#include "sim/engine.h"
#include "sim/ode_util.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

constexpr float pi_f = static_cast<float>(M_PI);


// Angular velocity in the body's own axes.
void local_angular_velocity(dBodyID body, float out[3]) { ode_body_local_vector(body, ode_angular_vel(body), out); }

float body_speed(dBodyID body) {
    float v[3];
    ode_to_float(ode_linear_vel(body), v);
    return vec3_length(v);
}

bool touches(const wheel_contact &c) { return c.depth > 0; }

// A positive steer input turns the bars to the left, which at speed leans the bike to the
// right and turns it right (the lean angle is negative to the right); the lean, yaw and
// bar-angle targets of the assists therefore follow -steer. With the default Reversed
// Steering the frame loop negates the Left key's +1, so that key turns the bike left.
float turn_input(const rider *r) { return -r->steer; }

// The countdown runs from rider_crash_steps down to 0, and 0 means he is riding.
bool crashed(const rider *r) { return r->crash_countdown > 0; }

// The frame's body point at the rider's seat.
void seat_offset(const rider *r, float out[3]) {
    for (int k = 0; k < 3; k++)
        out[k] = r->info.rider_pos[k] - r->info.frame_pos[k];
}

void handle_crash(rider *r) {
    const bike_info &b = r->info;
    dBodyID body = r->bodies[body_rider], steering = r->bodies[body_steering];
    float v[3];
    ode_to_float(ode_linear_vel(body), v);
    // Squared speed, so the limit is 2. The countdown falls in the slow branch alone: a rider
    // still sliding is not put back on the bike however long it takes.
    if (vec3_dot(v, v) >= 4) {
        // Still tumbling: the hands hold the bars, and on the crash step a long rope keeps him
        // near. The ropes take body points: joint_distance_limit puts them in the world.
        float reach = 0.875f * (b.upper_arm + b.forearm);
        // The ropes are 7/8 of the arm's length, so the arms stay a little bent.
        for (int side = 0; side < 2; side++)
            joint_distance_limit(body, fvec3_from(b.shoulders[side]), steering, fvec3_from(b.grips[side]), reach);
        // The countdown has its full value until he first slows down. The rope's far end lies 10
        // behind the grips, as +z is the bike's back.
        if (r->crash_countdown == rider_crash_steps)
            joint_distance_limit(body, fvec3{0, b.hips[1][1], b.hips[1][2]}, steering,
                                 fvec3{0, b.grips[1][1], b.grips[1][2] + 10}, 8);
        shape *rider_solid = rider_shape(r, asset_rider_shape);
        if (rider_solid) {
            contact_rotation rr;
            contact_body_rotation(body, rr);
            fvec3 rp = contact_body_position(body);
            const struct {
                int asset, body;
            } parts[] = {{asset_frame_shape, body_frame}, {asset_fork_upper_shape, body_steering}};
            for (const auto &p : parts) {
                shape *s = rider_shape(r, p.asset);
                if (!s)
                    continue;
                contact_rotation sr;
                contact_body_rotation(r->bodies[p.body], sr);
                // While he tumbles his solid is collided with the frame and the steering, so that
                // he does not pass through his own bike.
                shape_shape_collide(rider_solid, body, rp, rr, s, r->bodies[p.body],
                                    contact_body_position(r->bodies[p.body]), sr, 0);
            }
        }
    } else {
        r->crash_countdown--;
    }
    // The tether takes over once the countdown has begun to fall.
    if (r->crash_countdown < rider_crash_steps)
        rider_tether(r);
    if (r->crash_countdown == 0)
        bike_rider_reattach(r);
}

void back_up_assist(rider *r, float speed) {
    dBodyID frame = r->bodies[body_frame];
    r->sit = crashed(r) ? 0 : 1;
    float back[3];
    ode_body_axis(frame, 0, 0, 1, back);
    // Dividing by 127 puts steps 0 and 127 of each 128-step cycle at the same phase. The pulse
    // swings between 0 and 4 along the back axis, 2 on average, like a rider paddling with his
    // feet.
    float phase = static_cast<float>(race.step_counter % 128) * 2 * pi_f / 127;
    float pulse = 2 * (1 + std::sin(phase));
    float target[3] = {back[0] * pulse, back[1] * pulse, back[2] * pulse};
    body_pull_toward(frame, 2000, target);
    const float up[3] = {0, 1, 0};
    frame_angular_motor(r, up, turn_input(r) * pi_f / 4, 2000);
    (void)speed;
}

void auto_dab(rider *r, float speed, float lean) {
    float vd = r->max_dab_speed;
    if (r->bump_timer <= -512)
        vd = std::fmax(vd, 75.0f);
    // Written as a negation so that a speed that is not a number returns too.
    if (!(speed <= vd))
        return;
    // No dab while the bike drives under power, is not too slow and leans by no more than pi/16
    // (11.25 degrees).
    if (r->throttle != 0 && r->clutch != 0 && speed >= rider_slow_speed && std::fabs(lean) <= pi_f / 16)
        return;
    // The slower the bike, the further he sits: 0 at vd, 0.5 at half of it. A higher sit already
    // asked for is kept, and a crashed rider gets 0.
    r->sit = crashed(r) ? 0 : clampf(std::fmax(r->sit, clampf(1 - speed / vd, 0, 1)), 0, 1);
    if (speed < rider_slow_speed && (r->throttle == 0 || r->clutch == 0) && touches(r->front_contact) &&
        touches(r->rear_contact)) {
        // The brakes set here last for this step: bike_step puts the rider's own values back once
        // the engine and the assists have run.
        r->front_brake = 1;
        r->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        body_pull_toward(r->bodies[body_frame], 1000, still);
    }
}

void rider_springs(rider *r) {
    dBodyID frame = r->bodies[body_frame], body = r->bodies[body_rider];
    float seat[3], t[3], p[3], up[3], back[3];
    seat_offset(r, seat);
    ode_body_point(frame, seat[0], seat[1], seat[2], t);
    ode_to_float(ode_position(body), p);
    ode_body_axis(frame, 0, 1, 0, up);
    ode_body_axis(frame, 0, 0, 1, back);
    float d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
    // The seat's place relative to the rider: h is positive when he is below it, f when he is
    // ahead of it.
    float h = vec3_dot(d, up), f = vec3_dot(d, back);

    // The fore-and-aft place he should take: it follows his height, fully when seated and by half
    // when standing, and his lean input moves it, within 0.75 either way.
    float g = clampf(h * (0.5f + 0.5f * r->sit) - r->lean, -0.75f, 0.75f);
    float e = f - g;
    float k, c;
    // Past 0.75 from the seat a stiff, damped stop takes over. Inside, the spring stiffens with
    // the error and has no damping of its own; that comes from the hinge's suspension below.
    if (f < -0.75f || f > 0.75f)
        k = 2500, c = 2500;
    else
        k = 600 * r->rider_zspring + 100 * std::fabs(e), c = 0;
    if (k > 0) {
        float n[3] = {back[0], back[1], back[2]};
        // A contact pushes one way only, along its normal, so the normal is turned to the side
        // that reduces the error and the depth is its size.
        if (e < 0)
            n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        soft_contact(body, frame, p, n, std::fabs(e), k, c);
    }

    // Standing puts him 0.125 above the seat point and full sit 0.375 below it, as e is 0 at h =
    // 0.5 * sit - 0.125.
    e = h + 0.125f - 0.5f * r->sit;
    if (h > 0.5f || h < -0.75f)
        k = 2500, c = 2500;
    else
        k = 400 * r->rider_yspring, c = 100 * r->rider_ydamping;
    // soft_contact divides by step * k + c, so a setup with neither spring nor damping adds no
    // contact.
    if (k + c > 0) {
        float n[3] = {up[0], up[1], up[2]};
        if (e < 0)
            n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        soft_contact(body, frame, p, n, std::fabs(e), k, c);
    }
    dJointSetHinge2Param(r->joints[joint_rider], dParamSuspensionERP, 0);
    // With ERP 0 the suspension corrects no position error and acts as a pure damper of strength
    // 30 * rider_zdamping + 5. The 5 keeps the division valid at zero damping.
    dJointSetHinge2Param(r->joints[joint_rider], dParamSuspensionCFM, 1.0f / (30 * r->rider_zdamping + 5));
}

void fork_force(rider *r) {
    dJointID fork = r->joints[joint_fork];
    float travel = r->info.fork_travel;
    float x = static_cast<float>(dJointGetSliderPosition(fork));
    float v = static_cast<float>(dJointGetSliderPositionRate(fork));
    // The slider is negative when compressed, so `in` is the travel used up.
    float in = clampf(-x, 0, travel);
    float volume = travel + r->fork_oil_level;
    // Spring, damping (rebound while extending, compression otherwise) and a trapped-air term that
    // climbs as the fork closes: with travel 1, oil level 0.25 and 0.5 used, 1.25 / 0.75 - 1 =
    // 0.667 of 82.46. A positive oil level keeps the divisor above 0 at full travel.
    float f = (r->fork_preload - x) * r->fork_spring - v * (v >= 0 ? r->fork_rebound : r->fork_compression) +
              82.46169f * (volume / (volume - in) - 1);
    // Fades the force in over the first 1/32 of the travel, so the fork does not push against its
    // own top stop.
    f *= clampf(-32 * x / travel, 0, 1);
    // The joint motor serves as a force source: it chases a speed it will not reach, so it spends
    // its whole FMax. The sign goes into the speed, the size into FMax.
    dJointSetSliderParam(fork, dParamVel, f >= 0 ? 1000 : -1000);
    dJointSetSliderParam(fork, dParamFMax, std::fabs(f));
}

void shock_force(rider *r) {
    const bike_info &b = r->info;
    dJointID pivot = r->joints[joint_swingarm];
    float a = static_cast<float>(dJointGetHingeAngle(pivot));
    float w = static_cast<float>(dJointGetHingeAngleRate(pivot));
    float range = b.swingarm_range;
    float s = -a / range;
    float ls = b.linkage_start, le = b.linkage_end;
    float ratio = ls + s * (le - ls) / range;
    // The integral of ratio over s, so spring length and leverage agree. With linkage 2 to 3,
    // range 1 and s = 0.5 the ratio is 2.5 and x is 1.125.
    float x = ls * s + 0.5f * s * s * (le - ls) / range;
    float z = -w * (w >= 0 ? r->shock_rebound : r->shock_compression);
    // The leverage enters once for the spring but twice for the damping, since it scales both the
    // shaft's speed and the force's arm. The last factor fades the torque in over s from 0 to
    // 1/32.
    float t = (ratio * (x + r->shock_preload) * r->shock_spring + ratio * ratio * z) * clampf(32 * s, 0, 1);
    dJointSetHingeParam(pivot, dParamVel, t >= 0 ? 1000 : -1000);
    dJointSetHingeParam(pivot, dParamFMax, std::fabs(t));
}

void arcade_steering(rider *r, float lean) {
    dBodyID frame = r->bodies[body_frame];
    float target = turn_input(r) * pi_f / 4;
    float n = clampf((r->roll_damping - 40) * 0.025f, 0, 1);
    // The rate is proportional to the error up to 1/16 rad and constant beyond. More roll damping
    // slows it, from 1.5 rad/s at 40 or less to 1 at 80 or more; at 60, an error of 1/32 gives
    // 0.625.
    float rate = (1.5f - 0.5f * n) * 16 * std::fmin(std::fabs(lean - target), 1.0f / 16);
    float back[3];
    ode_body_axis(frame, 0, 0, 1, back);
    frame_angular_motor(r, back, lean < target ? rate : -rate, 1000);
    // The bars are steered towards the angle at which the wheel follows its own travel, plus half
    // the turn input.
    steer_torque_apply(r, steer_control(r, self_steer_angle(r) + 0.5f * turn_input(r)) * r->steering_strength);
    // Drag is applied 20 behind the frame, so it mostly damps swinging round and keeps the bike in
    // line with its travel.
    float drag_point[3];
    ode_body_point(frame, 0, 0, 20, drag_point);
    dVector3 v;
    dBodyGetPointVel(frame, drag_point[0], drag_point[1], drag_point[2], v);
    dBodyAddForceAtPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], drag_point[0], drag_point[1], drag_point[2]);
}

void roll_steering(rider *r, float lean, float speed) {
    dBodyID frame = r->bodies[body_frame];
    // The share of the rider's own input that acts straight on the bars.
    float u = r->steering_strength * r->steer * r->direct_steering;
    float t;
    float front_rate = static_cast<float>(dJointGetHingeAngleRate(r->joints[joint_front_axle]));
    // Steering can balance the bike only while the front wheel is loaded and turning; otherwise
    // the else branch centres the bars.
    if (touches(r->front_contact) && std::fabs(front_rate) > pi_f / 4) {
        float w[3];
        local_angular_velocity(frame, w);
        float q = w[2];
        float dm = q * r->roll_damping * r->landing_damping;
        if (r->landing_damping > 1) {
            if (r->land_damping_falloff == 0)
                r->landing_damping = 1;
            else
                r->landing_damping = std::fmax(
                    1.0f, r->landing_damping - (r->land_damping_factor - 1) * sim_step_f / r->land_damping_falloff);
        }
        float lv = lean * r->leveling;
        // At low speed both terms shrink, down to slow_damping_factor at standstill. A
        // slow_damping_speed of 0 does not get here, so the division is valid.
        if (speed < r->slow_damping_speed) {
            float s = r->slow_damping_factor +
                      clampf(speed / r->slow_damping_speed, 0, 1) * (1 - r->slow_damping_factor);
            dm *= s;
            lv *= s;
        }
        // Extra damping when the bike is past its roll limit and still rolling further over, not
        // when it is coming back.
        if (((q > 0 && lean > 0) || (q < 0 && lean < 0)) && std::fabs(lean) > r->roll_limit_angle)
            dm *= 1 + (std::fabs(lean) - r->roll_limit_angle) * r->roll_limit_factor;
        t = lv + dm;
        if (r->direct_steering < 1) {
            float m = lean_allowance(r, speed, 4);
            // The wanted roll rate: 2.5 per radian between the lean asked for and the present one.
            // The cap towards upright is five times the other, so the bike recovers faster than it
            // leans in.
            float y = (turn_input(r) * m - lean) * 2.5f;
            bool towards_upright = (y < 0) != (lean < 0) && y != 0;
            float cap = towards_upright ? 25 * pi_f / 8 : 5 * pi_f / 4;
            y = clampf(y, -cap, cap);
            // No correction within 0.125 of the wanted rate, and full correction from 0.375 on.
            // With y = 0.5 and q = 0.2, dq is 0.125 and o = 4 * (0.2 - 0.375) = -0.7.
            float dq = clampf(y - q, -0.125f, 0.125f);
            float o = clampf(4 * (q - (y - dq)), -1, 1);
            // At direct_steering 0 the lean control steers alone; towards 1 the rider's direct
            // torque takes over.
            u = o * r->steering_strength + (u - o * r->steering_strength) * r->direct_steering;
        }
    } else {
        // Rearmed while the wheel is unloaded, so the next touchdown starts with the full landing
        // damping.
        r->landing_damping = r->land_damping_factor;
        t = -50 * static_cast<float>(dJointGetHingeAngle(r->joints[joint_steering]));
        if (!(r->flags & flag_direct_unloaded))
            u = 0;
    }
    float b = r->bump_timer;
    if (b > 192)
        t = -t * clampf((b - 192) / 64, 0, 1);
    else if (b > 0) {
        float cap = 200 * clampf((192 - b) / 192, 0, 1);
        t = clampf(t, -cap, cap);
    }
    steer_torque_apply(r, clampf(1.5f * (t + u), -r->max_steering_force, r->max_steering_force));
}

void steering_damping(rider *r) {
    dBodyID wheel = r->bodies[body_front_wheel];
    float w[3], a[3];
    ode_to_float(ode_angular_vel(wheel), w);
    ode_body_axis(wheel, 1, 0, 0, a);
    // The wheel's spin about its axle is taken out of the damping, so wobble and steering are
    // slowed but not the rolling. The frame takes the opposite torque, which leaves the bike's
    // total turning unchanged.
    float wa = vec3_dot(w, a);
    float d[3];
    for (int k = 0; k < 3; k++)
        d[k] = r->steering_damping * (a[k] * wa - w[k]);
    dBodyAddTorque(wheel, d[0], d[1], d[2]);
    dBodyAddTorque(r->bodies[body_frame], -d[0], -d[1], -d[2]);
}

// Steps 1 and 3 of the aim: a checkpoint's point, or a point ahead of the bike.
void aim_at_checkpoint(const rider *r, float out[3]) {
    if (the_track.gates.checkpoints && the_track.gates.checkpoint_count > 0 && the_track.gates.lap_lists && the_track.gates.lap_length > 0) {
        // Before the first passage the count may be negative; the first lap entry is aimed at
        // then.
        int p = r->checkpoints_passed < 0 ? 0 : r->checkpoints_passed;
        int entry = lap_entry(p);
        // A marked entry is the checkpoint's index plus lap_entry_pass_only; taking that off gives
        // the index.
        if (entry >= lap_entry_pass_only)
            entry -= lap_entry_pass_only;
        if (entry >= 0 && entry < the_track.gates.checkpoint_count) {
            for (int k = 0; k < 3; k++)
                out[k] = the_track.gates.checkpoints[entry].point[k];
            return;
        }
    }
    // No timing on this track: aim 20 ft ahead along the bike's heading.
    dBodyID frame = r->bodies[body_frame];
    float p[3], back[3];
    ode_to_float(ode_position(frame), p);
    ode_body_axis(frame, 0, 0, 1, back);
    float h = std::sqrt(back[0] * back[0] + back[2] * back[2]);
    // A bike pointing straight up or down has no heading on the ground, and -z stands in for it.
    float fx = 0, fz = -1;
    if (h > 1e-6f)
        fx = -back[0] / h, fz = -back[2] / h;
    out[0] = p[0] + 20 * fx, out[1] = p[1], out[2] = p[2] + 20 * fz;
}

// The fastest non-empty lane of a line row, or null.
const lane *fastest_lane(int row) {
    if (!lines || row < 0 || row >= the_track.gates.first_segments + the_track.gates.lap_segments)
        return nullptr;
    const lane *row_lanes = lines + row * lanes_per_segment;
    // In a row without points the result is this first, empty lane rather than null, so callers
    // must test point_count as well. On equal times the earlier lane stays.
    const lane *best = &row_lanes[0];
    for (int i = 1; i < lanes_per_segment; i++) {
        const lane &l = row_lanes[i];
        if (l.point_count > 0 && (best->point_count == 0 || l.time_a < best->time_a))
            best = &l;
    }
    return best;
}

void copy_point(const line_point &p, float out[3]) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }

} // namespace


void soft_contact(dBodyID a, dBodyID b, const float pos[3], const float normal[3], float depth, float k, float c) {
    if (!ode_world || !contact_group)
        return;
    dContact contact{};
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    // No friction: the contact acts along its normal alone.
    contact.surface.mu = 0;
    float dtk = sim_step_f * k;
    // The standard ODE form of a spring k with damper c over one step. Without damping the ERP is
    // 1. The caller must see that step * k + c is above 0.
    contact.surface.soft_erp = dtk / (dtk + c);
    contact.surface.soft_cfm = 1 / (dtk + c);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    // Through the one gate of contact joints: nothing that is not finite reaches the world step.
    contact_joint_add(&contact, a, b, nullptr);
}

void frame_angular_motor(rider *r, const float axis[3], float velocity, float max_force) {
    if (!ode_world || !contact_group)
        return;
    // A motor that is not finite would make the world step's bodies not finite.
    if (!std::isfinite(axis[0]) || !std::isfinite(axis[1]) || !std::isfinite(axis[2]) || !std::isfinite(velocity) ||
        !std::isfinite(max_force))
        return;
    // The motor joins contact_group with the step's contacts and ties the frame to the world, as
    // the second body is null. The axis is in world coordinates.
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, r->bodies[body_frame], nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(m, dParamVel, velocity);
    dJointSetAMotorParam(m, dParamFMax, max_force);
}

void frame_turn_on_spot(rider *r, float rate, float max_force) {
    const float up[3] = {0, 1, 0};
    frame_angular_motor(r, up, rate, max_force);
    // Each touching wheel is pushed up, which takes load off the tyres so that their grip holds
    // the turn back less.
    if (touches(r->rear_contact))
        dBodyAddForce(r->bodies[body_rear_wheel], 0, 32 * r->total_mass, 0);
    if (touches(r->front_contact))
        dBodyAddForce(r->bodies[body_front_wheel], 0, 32 * r->total_mass, 0);
}

float lean_allowance(const rider *r, float v, int exponent) {
    float vd = r->max_dab_speed;
    if (!(v > 0))
        return 0;
    if (v <= rider_dab_speed_base) {
        float x = clampf(v * v / (vd * vd), 0, 1);
        // Rises from 0 to the roll limit. A larger exponent gets there sooner: at half of vd, x is
        // 0.25, and exponent 4 gives 0.68 of the limit where 32 gives nearly all of it.
        return r->roll_limit_angle * (1 - std::pow(1 - x, static_cast<float>(exponent)));
    }
    if (v < vd)
        return r->roll_limit_angle +
               clampf((v * v - 225) / (vd * vd - 225), 0, 1) * (2 * pi_f - r->roll_limit_angle);
    return 2 * pi_f;
}

void steer_torque_apply(rider *r, float tau) {
    const bike_info &b = r->info;
    // The steering axis, from the lower fork to the steering head as the bike was modelled; it
    // must not have zero length.
    float a[3] = {b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                  b.steering_pos[2] - b.fork_lower_pos[2]};
    float len = vec3_length(a);
    float w[3];
    ode_body_axis(r->bodies[body_frame], a[0] / len, a[1] / len, a[2] / len, w);
    // Equal and opposite torques on wheel and frame: steering adds no net turning to the whole
    // bike.
    dBodyAddTorque(r->bodies[body_front_wheel], tau * w[0], tau * w[1], tau * w[2]);
    dBodyAddTorque(r->bodies[body_frame], -tau * w[0], -tau * w[1], -tau * w[2]);
}

float self_steer_angle(const rider *r) {
    const bike_info &b = r->info;
    float a[3] = {b.steering_pos[0] - b.fork_lower_pos[0], b.steering_pos[1] - b.fork_lower_pos[1],
                  b.steering_pos[2] - b.fork_lower_pos[2]};
    float len = vec3_length(a);
    for (float &x : a)
        x /= len;
    float v[3];
    ode_body_local_vector(r->bodies[body_steering], ode_linear_vel(r->bodies[body_front_wheel]), v);
    float lateral = v[0];
    // The wheel's velocity along the direction square to the steering axis in the bike's middle
    // plane, positive to the back. The sign is turned for the arctangent.
    float longitudinal = v[1] * -a[2] + v[2] * a[1];
    // At a speed of 1 or less the direction of travel is mostly noise, so no angle is given.
    if (lateral * lateral + longitudinal * longitudinal <= 1)
        return 0;
    return -std::atan2(lateral, -longitudinal);
}

float steer_control(const rider *r, float target) {
    dJointID j = r->joints[joint_steering];
    float e = target - static_cast<float>(dJointGetHingeAngle(j));
    float w = static_cast<float>(dJointGetHingeAngleRate(j));
    float d;
    if (e < -0.25f) {
        // The same value as 8 * (e + 1/32) at e = -0.25, so the wanted bar speed is held at -1.75,
        // just as the cap on e below holds it at 1.75 on the other side.
        d = -1.75f - w;
    } else {
        e = std::fmin(e, 0.25f);
        // Within 1/32 rad of the target nothing pulls the bars; their turning is merely damped.
        if (e < -1.0f / 32)
            d = 8 * (e + 1.0f / 32) - w;
        else if (e >= 1.0f / 32)
            d = 8 * (e - 1.0f / 32) - w;
        else
            d = -w;
    }
    constexpr float dead = 1.0f / 2400;
    // A small dead band, subtracted rather than cut off, so that the output starts from 0 without
    // a jump.
    float out = d >= dead ? d - dead : (d <= -dead ? d + dead : 0);
    return clampf(0.5f * out, -2.0f / 3, 2.0f / 3);
}

void joint_feedback_correction(rider *r) {
    // The feedback stems from a world step already made, so the first steps have none to use.
    if (race.step_counter < 2 || crashed(r))
        return;
    float p[3];
    ode_to_float(ode_position(r->bodies[body_frame]), p);
    // A joint should act on its two bodies with opposite forces, giving a sum of 0. What is left
    // over would push the bike from nothing, so it is summed over the joints, with the torques
    // taken about the frame, and its opposite is put on the frame.
    double force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
    for (int i = 0; i < rider_joint_count; i++) {
        dJointID j = r->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        // A joint without both its bodies ends the correction before anything is applied, so no
        // partial sum reaches the frame.
        if (!b1 || !b2)
            return;
        const dJointFeedback &fb = r->joint_feedback[i];
        const dReal *p1 = ode_position(b1), *p2 = ode_position(b2);
        double r1[3] = {p1[0] - p[0], p1[1] - p[1], p1[2] - p[2]};
        double r2[3] = {p2[0] - p[0], p2[1] - p[1], p2[2] - p[2]};
        for (int k = 0; k < 3; k++) {
            force[k] += fb.f1[k] + fb.f2[k];
            torque[k] += fb.t1[k] + fb.t2[k];
        }
        torque[0] += r1[1] * fb.f1[2] - r1[2] * fb.f1[1] + r2[1] * fb.f2[2] - r2[2] * fb.f2[1];
        torque[1] += r1[2] * fb.f1[0] - r1[0] * fb.f1[2] + r2[2] * fb.f2[0] - r2[0] * fb.f2[2];
        torque[2] += r1[0] * fb.f1[1] - r1[1] * fb.f1[0] + r2[0] * fb.f2[1] - r2[1] * fb.f2[0];
    }
    dBodyID frame = r->bodies[body_frame];
    dBodyAddForce(frame, -force[0], -force[1], -force[2]);
    dBodyAddTorque(frame, -torque[0], -torque[1], -torque[2]);
}

void aim_point(const rider *r, float out[3], int depth) {
    // A robot aims at its own path while points remain, and at the checkpoint after that.
    if (r->personality != 0 && r->robot_path.items && r->robot_point < r->robot_path.count) {
        int i = r->robot_point < 0 ? 0 : r->robot_point;
        copy_point(static_cast<const line_point *>(r->robot_path.items)[i], out);
        return;
    }
    // A human gets the fastest lane of his segment. depth lets the search move on by one segment
    // and ends the recursion there.
    if (r->personality == 0 && lines && the_track.gates.checkpoint_count > 0 && depth < 2) {
        int segment = checkpoint_segment(r->checkpoints_passed) + depth;
        const lane *chosen = fastest_lane(checkpoint_row(segment));
        if (chosen && chosen->point_count >= 2 && chosen->points) {
            float p[3];
            ode_to_float(ode_position(r->bodies[body_frame]), p);
            int nearest = 0;
            float best = INFINITY;
            for (int i = 0; i < chosen->point_count; i++) {
                const line_point &q = chosen->points[i];
                float dx = q.x - p[0], dy = q.y - p[1], dz = q.z - p[2];
                float d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < best)
                    best = d2, nearest = i;
            }
            // At the last point this lane has nothing ahead, so the next segment's lane is
            // searched from its own nearest point.
            if (nearest == chosen->point_count - 1) {
                aim_point(r, out, depth + 1);
                return;
            }
            // Four points ahead, about 128 steps of riding for a path sampled every 32.
            if (nearest + 4 < chosen->point_count) {
                copy_point(chosen->points[nearest + 4], out);
                return;
            }
            const lane *next = fastest_lane(checkpoint_row(segment + 1));
            if (next && next->point_count > 0 && next->points) {
                // The look-ahead runs over into the next lane: nearest 18 of 20 points gives 22 -
                // 20 = 2, its third point. A shorter lane gives its last point.
                int i = nearest + 4 - chosen->point_count;
                i = i < next->point_count - 1 ? i : next->point_count - 1;
                copy_point(next->points[i], out);
            } else {
                copy_point(chosen->points[nearest], out);
            }
            return;
        }
    }
    aim_at_checkpoint(r, out);
}

void righting_assist(rider *r) {
    if (crashed(r)) {
        // The dab comes in fully within 1/8 of a second. A crashed rider gets the pose but no
        // force to right the bike.
        r->dab_blend = std::fmin(1.0f, r->dab_blend + 8 * sim_step_f);
        return;
    }
    if (r->sit == 0)
        return;
    dBodyID frame = r->bodies[body_frame];
    // With the front wheel up he can still put a foot down if the ground is within his seat height
    // plus 1 of him.
    if (!touches(r->front_contact)) {
        fvec3 point, normal;
        float depth = 0;
        fvec3 centre = contact_body_position(r->bodies[body_rider]);
        if (the_track.heights.empty() ||
            !sphere_find_ground_contact(&the_track, centre, r->info.rider_pos[1] + 1, &point, &normal, &depth))
            return;
    }
    float speed = body_speed(frame);
    float vd = r->max_dab_speed;
    if (r->bump_timer <= -512)
        vd = std::fmax(vd, 75.0f);
    float lean = rider_lean_angle(r);
    bool both = touches(r->front_contact) && touches(r->rear_contact);
    // At walking pace any lean qualifies; up to vd both wheels must touch and the lean be at least
    // 3 pi/16 (33.75 degrees).
    if (!(speed <= vd && (speed <= rider_dab_speed_base || (both && std::fabs(lean) >= 3 * pi_f / 16))))
        return;
    r->dab_blend = std::fmin(1.0f, r->dab_blend + 8 * sim_step_f);
    if ((r->flags & flag_arcade) || r->bump_timer > 0)
        return;

    // Nearly stopped and leaning between 22.5 and 63 degrees: the bike is also swung round towards
    // its aim, so that it sets off the right way.
    if (speed < rider_slow_speed && std::fabs(lean) > pi_f / 8 && std::fabs(lean) < 0.35f * pi_f &&
        the_track.gates.checkpoint_count > 0 && r->checkpoints_passed > 0 && !r->finished && !rider_check_finished(r) &&
        (r->flags & flag_dab_when_stopped) && r->back_up <= 0.125f) {
        float yaw = r->bump_timer < 0 ? pi_f : pi_f / 2;
        float aim[3], p[3], back[3];
        aim_point(r, aim, 0);
        ode_to_float(ode_position(frame), p);
        ode_body_axis(frame, 0, 0, 1, back);
        float bl = back[0] * back[0] + back[2] * back[2];
        if (bl > 1.0f / 1024) {
            float inv = 1 / std::sqrt(bl);
            float bx = back[0] * inv, bz = back[2] * inv;
            float dx = aim[0] - p[0], dz = aim[2] - p[2];
            // Measured against the back axis: along is negative for an aim ahead, and across is
            // positive for one to the right, which needs a negative turn about the up axis.
            float along = dx * bx + dz * bz;
            float across = dx * bz - dz * bx;
            float fmax = 320 * r->total_mass;
            const float up[3] = {0, 1, 0};
            float target = across >= 0 ? -yaw : yaw;
            // An aim behind, or off by more than a quarter of its distance ahead, is turned to on
            // the spot and nothing else is done this step. With the aim 20 ahead, 6 across does
            // so, while 2 across turns with 2/5 of the force and goes on to the righting below.
            if (along >= 0 || -0.25f * along <= std::fabs(across)) {
                frame_turn_on_spot(r, target, fmax);
                return;
            }
            frame_angular_motor(r, up, target, std::fabs(across / (0.25f * along)) * fmax);
        }
    }

    float w[3];
    local_angular_velocity(frame, w);
    float q = w[2];
    // The roll rate wanted back towards upright, fading to 0 in the last pi/16 so that the bike
    // does not swing over to the other side.
    float h = lean >= 0 ? -pi_f / 8 : pi_f / 8;
    if (std::fabs(lean) < pi_f / 16)
        h *= std::fabs(lean) * 16 / pi_f;
    if ((r->flags & flag_dab_when_stopped) && r->bump_timer < 0)
        h *= 3;
    float g = 0;
    // Pushes only while the bike comes up slower than wanted; it does not brake a bike that rises
    // faster.
    if (h > 0 && q < h)
        g = -400;
    else if (h < 0 && q > h)
        g = 400;
    if (std::fabs(lean) < pi_f / 32)
        g *= std::fabs(lean) * 32 / pi_f;
    float f = lean_allowance(r, speed, 32);
    // ls grows as the rider steers towards upright by more than half. m grows with the lean past
    // 1.25 times the allowance: at 0.4 it starts at 0.5 and is full at 0.75. At lean 0.6 with ls
    // 0.5, m is 0.4 and the push is 0.4 + 0.3 = 0.7 of its strength.
    float ls = clampf(2 * ((h >= 0 ? turn_input(r) : -turn_input(r)) - 0.5f), 0, 1);
    float m = clampf((std::fabs(lean) - 1.25f * f) / 0.25f, 0, 1);
    g *= m + ls * (1 - m);
    if (g == 0)
        return;
    float up[3], at[3];
    ode_body_axis(frame, 0, 1, 0, up);
    ode_body_point(frame, 0, 4, 0, at);
    // Within about 45 degrees of upright a sideways push in the frame's axes rights the bike, with
    // a small lift. Lying flatter, it is lifted straight up by a point above its middle.
    if (up[1] >= 0.707f) {
        dBodyAddForceAtPos(frame, 0, std::fabs(g) / 8, 0, at[0], at[1], at[2]);
        dBodyAddRelForceAtPos(frame, g, 0, 0, at[0], at[1], at[2]);
    } else {
        dBodyAddForceAtPos(frame, 0, std::fabs(g), 0, at[0], at[1], at[2]);
    }
}

void bike_step(rider *r, int simulate) {
    // Forces already gathered are dropped, so the next world step does not act on them.
    if (!simulate) {
        for (dBodyID b : r->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        return;
    }
    // Counts towards 0 from either side, one a step.
    if (r->bump_timer > 1)
        r->bump_timer -= 1;
    else if (r->bump_timer < -1)
        r->bump_timer += 1;
    else
        r->bump_timer = 0;

    crash_check(r);
    if (crashed(r))
        handle_crash(r);

    // Backing up and the dab overwrite these for the current step. Kept here, they are put back
    // after the engine and the assists have used them, so the rider's input is not lost.
    float saved_sit = r->sit, saved_front = r->front_brake, saved_rear = r->rear_brake;
    dBodyID frame = r->bodies[body_frame];
    float speed = body_speed(frame);
    float lean = rider_lean_angle(r);
    // Backing up comes before the dab; the two do not run in the same step.
    if (r->back_up > 0 && speed < rider_slow_speed)
        back_up_assist(r, speed);
    else if (r->flags & flag_dab_when_stopped)
        auto_dab(r, speed, lean);

    rider_springs(r);
    fork_force(r);
    shock_force(r);
    if (r->flags & flag_arcade)
        arcade_steering(r, lean);
    else if (!crashed(r))
        roll_steering(r, lean, speed);
    engine_step(r);
    steering_damping(r);
    joint_feedback_correction(r);
    righting_assist(r);
    r->sit = saved_sit;
    r->front_brake = saved_front;
    r->rear_brake = saved_rear;
    rider_feet_step(r);
    float v[3];
    ode_to_float(ode_linear_vel(r->bodies[body_rider]), v);
    // The rider's last four velocities, one slot a step; the oldest is overwritten.
    int slot = ((race.step_counter % 4) + 4) % 4;
    for (int k = 0; k < 3; k++)
        r->velocity_ring[slot][k] = v[k];
}
