// The robot driver. Lengths in feet, speeds in ft/s, times in seconds of race clock unless a
// name says steps; the forward axis of a bike is its frame's -z axis.
#include "sim/robot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/helpers.h"
#include "data/vec.h"
#include "sim/grip_angle.h"
#include "sim/lean_window.h"
#include "sim/checkpoint.h"
#include "sim/ode_util.h"
#include "sim/physics.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/traffic.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

// Rows are indexed by rider::personality clamped to 0..4. Row 0 is never driven, because
// autopilot_step returns at once for personality 0.
const autopilot_personality autopilot_personalities[5] = {
    {"empty", 0, 0, 0, 0, 0},
    {"bram", 0, 0, 1, 0.2f, 0.4f},
    {"corvin", 2, 1, 10, 0.2f, 0.4f},
    {"olan", 1, 0, 10, 0.0f, 0.1f},
    {"tester", 3, 3, 1, 0.2f, 0.4f},
};

namespace {

constexpr float step = sim_step_f;
constexpr float pi = 3.14159265f;
constexpr float five = 5.0f; // the five-second mark of the race clock
constexpr float gravity = 32;
// A bike leaning more than this, nearly at a stand, has fallen over; it is stood up at this
// roll rate (rad/s) with at most this torque per unit of the rider's mass.
constexpr float fallen_lean = 1.0f;
constexpr float fallen_speed = 5;
constexpr float stood_lean = 0.15f; // until it leans less than this
constexpr float righting_rate = 1.5f;
constexpr float righting_force = 100;
// The recovery crawl, ft/s: at 5 the three path points it must pass took ten seconds and more.
constexpr float recovery_speed = 10;
// Below this a robot sits with a foot down in normal driving too, as recovery has it (ft/s).
constexpr float crawl_sit_speed = 10;
// A recovering robot that has not got going forward (ft/s) backs off for backing_time in
// every backing_period seconds, from backing_from seconds without progress on.
constexpr float wedged_speed = 2;
constexpr float backing_from = 5;
constexpr float backing_period = 4;
constexpr float backing_time = 1.5f;
// A recovering robot whose point lies behind it within this slope (lateral over backward
// offset) of straight behind turns the way it leans.
constexpr float behind_cone = 0.5f;
// A recovering robot at a stand facing more than pivot_angle (rad) away from where it steers
// for turns on the spot at pivot_rate (rad/s) with at most pivot_torque per unit of its mass,
// the wheels lightened by its weight each, as the bike's turn assist turns a stopped rider.
constexpr float pivot_speed = 3;
constexpr float pivot_angle = pi / 4;
constexpr float pivot_rate = pi / 2;
constexpr float pivot_torque = 320;
// A recovering robot steers past a rider standing in its way nearer than go_round_reach (ft),
// for a point go_round_offset to his side.
constexpr float go_round_reach = 15;
constexpr float go_round_offset = 5;
// Nearer than this (ft, frame to frame) the bike has no room to turn past him: it backs off first.
constexpr float go_round_room = 10;
// A launching robot closing on a rider nearer than this (ft, frame to frame) rolls off.
constexpr float launch_gap = 13;
// Below this a rider stands, for the traffic rule: his bike's heading gives his axes.
constexpr float standing_speed = 1;
// A robot whose next path point lies further off its heading than askew_angle (rad) rides
// no faster than askew_speed (ft/s) until it has turned back towards it.
constexpr float askew_angle = 1.0f;
constexpr float askew_speed = 15;
constexpr float askew_radius = 20; // ft: the circle it turns back on
// A rider standing or lying on the robot's path (slower than rider_slow_speed) within
// pass_reach ft ahead is passed pass_clearance ft to his side, at no more than pass_speed ft/s
// when level with him and what braking at pass_decel ft/s^2 leaves before that. Nearer than
// pass_hold ft with less than pass_gap ft between them sideways, the follow rule holds.
constexpr float pass_reach = 60;
constexpr float pass_clearance = 6;
constexpr float pass_speed = 20;
constexpr float pass_decel = 16;
constexpr float pass_hold = 12;
constexpr float pass_gap = 3.5f;
constexpr int pass_points = 10; // path points ahead searched for him
// A robot is over a jump while one of its path points from flight_points_behind before its
// progress to flight_points_ahead after it was ridden in the air.
constexpr int flight_points_behind = 2;
constexpr int flight_points_ahead = 1;

float uniform() { return (float)((random_next() & 0x7fffffffu) * (1.0 / 2147483648.0)); }
float now() { return race.step_counter * step; }
float drop() { return race.gate_drop_step * step; }
bool crashed(const rider *r) { return r->crash_countdown > 0; }

line_point *path_points(const rider *r) { return (line_point *)r->robot_path.items; }
int path_count(const rider *r) { return r->robot_path.count; }
// Indexes past either end repeat the end point, so callers may look several points ahead without a
// bounds check. The path must hold at least one point, since the clamp has no valid range for n =
// 0.
const line_point &path_at(const rider *r, int i)
{
    int n = path_count(r);
    return path_points(r)[std::clamp(i, 0, n - 1)];
}

fvec3 vec_of(const line_point &p) { return {p.x, p.y, p.z}; }

fvec3 frame_pos(const rider *r) { return fvec3_from_ode(ode_position(r->bodies[body_frame])); }
fvec3 frame_vel(const rider *r) { return fvec3_from_ode(ode_linear_vel(r->bodies[body_frame])); }
// Column k of the frame's rotation: its local axis k in world coordinates.
fvec3 frame_axis(const rider *r, int k)
{
    const dReal *m = ode_rotation(r->bodies[body_frame]);
    return {(float)m[k], (float)m[4 + k], (float)m[8 + k]};
}
fvec3 frame_forward(const rider *r) { return frame_axis(r, 2) * -1.0f; }

// The path position at fractional index p, interpolated between points.
fvec3 path_position(const rider *r, float p)
{
    int i = (int)std::floor(p);
    float f = p - i;
    fvec3 a = vec_of(path_at(r, i)), b = vec_of(path_at(r, i + 1));
    return a + (b - a) * f;
}

// A ratio of -1 marks a gear the bike lacks, and index 0 is first gear, so a single-speed bike
// falls back to first.
int second_gear(const rider *r) { return r->info.gear_ratios[1] > 0 ? 1 : 0; }

// Keeps the bike still at the gate: both brakes full, clutch at 0 so the engine can rev without
// driving, and the starting gear already selected. Throttle is left to the caller.
void hold(rider *r)
{
    rider_set_sit(r, crashed(r) ? 0 : 1);
    // autopilot_step sets the auto-shift flag again at every step, so it has to be cleared here
    // each time or the chosen gear could be changed.
    rider_set_auto_shift(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    r->gear = second_gear(r);
}

const rider *rider_ahead(const rider *r, const robot_axes &axes, float v);
robot_axes axes_at(const rider *r, fvec3 v, float s);

// Launched with the bars straight, a bike leaning a few hundredths of a radian turned that way
// by as much in the launch's two seconds: neighbours in the files 6 ft apart met within 50 ft of
// the gate at 30 ft/s, touched and fell, and the riders of their files piled into them. The
// launch steers for its path with the driving's lean controller as before the first checkpoint
// (its aim four points on, upright below 7.5 ft/s); the throttle, clutch and gear stay the launch's.
void launch_steering(rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    fvec3 vel = frame_vel(r);
    float v = fvec3_length(vel);
    float lean = rider_lean_angle(r);
    float load = (r->front_contact.feedback.f1[1] + r->rear_contact.feedback.f1[1]) / (gravity * std::max(r->total_mass, 1e-3f));
    float g = std::max(1.0f, load - 1);
    if (!std::isfinite(g))
        g = 1;
    float lean_rate = pi / g;
    robot_axes axes = axes_at(r, vel, v);
    fvec3 aim = path_position(r, path_progress(r) + 4);
    float aim_p[3] = {aim.x, aim.y, aim.z};
    float want = std::atan2(-v * v / pursuit_curvature(r, aim_p, robot_turn_radius(v, lean, g), axes), gravity * g);
    if (v < 7.5f)
        want = 0;
    else if (v < 10)
        want *= (v - 7.5f) * 0.4f;
    float slide = r->front_contact.depth > 0 ? fvec3_length(fvec3_from(r->front_contact.point_velocity)) : 0;
    float roll_rate = fvec3_dot(fvec3_from_ode(ode_angular_vel(frame)), frame_axis(r, 2));
    float c = (want - lean) * 4;
    float limit = (c * lean < 0) ? 2 * lean_rate : lean_rate;
    c = clampf(c, -limit, limit);
    float delta = clampf(c - roll_rate, -0.125f, 0.125f);
    float a = steer_control(r, self_steer_angle(r));
    float steer = a;
    if (r->front_contact.depth > 0)
        steer = a + (4 * (roll_rate - (c - delta)) - a) * clampf((4 - slide) / 4, 0, 1);
    rider_set_steer(r, std::isfinite(steer) ? clampf(steer, -1, 1) : 0);
}

// Launching with full throttle and the bars straight, a robot that got away sooner than the
// rider in front (the rows stand 10 ft apart, a bike's length and a few feet) rode into him
// within a second, and the first rows of a full grid went down in a heap. It rolls off the
// throttle while it closes on a rider close ahead.
void launch_traffic(rider *r)
{
    fvec3 v = frame_vel(r);
    robot_axes axes = robot_axes_of(r);
    const rider *ahead = rider_ahead(r, axes, fvec3_length(v));
    if (!ahead)
        return;
    fvec3 forward = fvec3_from(axes.third) * -1.0f;
    float closing = fvec3_dot(v - frame_vel(ahead), forward);
    if (closing > 0 && fvec3_length(frame_pos(ahead) - frame_pos(r)) < launch_gap)
        rider_set_throttle(r, 0);
}

// 1 when the start routine has set this step's controls.
bool start_routine(rider *r)
{
    const autopilot_personality &p = autopilot_personalities[std::clamp(r->personality, 0, 4)];
    float t = now();
    if (r->robot_timer == 0)
        r->robot_timer = 2 * uniform();
    if (t < five) {
        hold(r);
        if (r->robot_timer > 0) {
            rider_set_throttle(r, 0);
            if (t > r->robot_timer)
                r->robot_timer = -(t + 0.25f + 0.5f * uniform());
        } else {
            rider_set_throttle(r, crashed(r) ? 0 : 1);
            if (t > -r->robot_timer)
                r->robot_timer = std::min(t + 2 + 0.5f * uniform(), five);
        }
        return true;
    }
    if (r->robot_timer <= five)
        r->robot_timer = five + 0.125f + 0.375f * uniform();
    if (r->robot_timer < drop()) {
        if (t < r->robot_timer) {
            hold(r);
            rider_set_throttle(r, 0);
            return true;
        }
        r->robot_timer = drop() + p.reaction_min + (p.reaction_max - p.reaction_min) * uniform();
    }
    if (t < r->robot_timer) {
        hold(r);
        rider_set_throttle(r, crashed(r) ? 0 : 1);
        return true;
    }
    if (t < r->robot_timer + 2) {
        autopilot_launch(r, t - r->robot_timer);
        launch_traffic(r);
        launch_steering(r);
        return true;
    }
    return false;
}

void recovery(rider *r)
{
    int n = path_count(r);
    if ((race.step_counter - r->robot_words[0]) * step > 40) {
        r->robot_words[1] = 3;
        r->robot_point = n > 0 ? race.step_counter % n : 0;
        r->robot_words[0] = race.step_counter;
    }
    fvec3 target = vec_of(path_at(r, r->robot_point));
    fvec3 v = frame_vel(r);
    float speed = fvec3_length(v);
    float roll_rate = fvec3_dot(fvec3_from_ode(ode_angular_vel(r->bodies[body_frame])), frame_axis(r, 2));
    if ((race.step_counter - r->robot_words[0]) * step <= 19) {
        rider_set_sit(r, speed < 10 ? 1 : 0);
        float limit = speed >= 20 ? 0.5f : (speed < 10 ? 1.0f / 6 : 1.0f / 6 + (0.5f - 1.0f / 6) * (speed - 10) / 10);
        fvec3 off = target - frame_pos(r);
        float x = fvec3_dot(off, frame_axis(r, 0)), z = fvec3_dot(off, frame_axis(r, 2));
        // Where it steers for: its path point, or past the side of a rider standing in the way
        // nearer than the point (straight for the point, it rode into him again and again).
        float ax = x, az = z;
        bool no_room = false;
        if (const rider *in_way = rider_ahead(r, robot_axes_of(r), speed);
            in_way && fvec3_length(frame_vel(in_way)) < rider_slow_speed) {
            fvec3 o = frame_pos(in_way) - frame_pos(r);
            float ox = fvec3_dot(o, frame_axis(r, 0)), oz = fvec3_dot(o, frame_axis(r, 2));
            if (oz < 0 && ox * ox + oz * oz < std::min(x * x + z * z, go_round_reach * go_round_reach)) {
                ax = ox + (x >= ox ? go_round_offset : -go_round_offset);
                az = oz;
                // Stopped a bike's length behind him, it turned out at full lock, caught his rear
                // wheel and fell, then pushed its nose against him until the backing began.
                no_room = ox * ox + oz * oz < go_round_room * go_round_room;
            }
        }
        float lean = rider_lean_angle(r);
        float wanted;
        if (std::fabs(ax) <= -az)
            wanted = clampf(0.5f * ax / az, -limit, limit);
        else if (az > 0 && std::fabs(ax) < az * behind_cone)
            // Its point nearly straight behind, the side of it flickered from step to step: the
            // robot leant neither way and crawled straight on, 200 ft away from its path. It
            // turns the way it already leans.
            wanted = lean >= 0 ? limit : -limit;
        else
            wanted = ax >= 0 ? -limit : limit;
        // Only a point off its heading holds the robot in recovery, a jump ahead no longer does:
        // held until past it, robots crawled at the recovery's pace up to the take-off and over the
        // table, 10 s and more, and the ones behind queued at the same crawl. Back to driving, the
        // jump approach lines the bike up with the face and brings its speed up for it.
        if (-z < 4 * std::fabs(x))
            r->robot_words[1] = 3;
        float e = clampf((wanted - lean) * 4, -4, 4);
        float since = (race.step_counter - r->robot_words[0]) * step;
        // Righted after a fall facing away from its path, the robot rode a loop 30 ft across at
        // the crawl to come round, 5 s and more, often out into the bales. Robots ride without
        // the foot down that gives a stopped rider the bike's turn assist: it turns on the spot.
        if (speed < pivot_speed && !crashed(r) && !no_room && std::atan2(std::fabs(ax), -az) > pivot_angle) {
            frame_turn_on_spot(r, ax >= 0 ? -pivot_rate : pivot_rate, pivot_torque * r->total_mass);
            rider_set_steer(r, 0);
            rider_set_throttle(r, 0);
            rider_set_clutch(r, 0);
            rider_set_front_brake(r, 0);
            rider_set_rear_brake(r, 0);
            rider_set_sit(r, 1);
            return;
        }
        if (fvec3_dot(v, frame_forward(r)) < wedged_speed &&
            (no_room || (since > backing_from && std::fmod(since, backing_period) >= backing_period - backing_time))) {
            // Wedged, its nose against a statue, a bike or a bank, the crawl's throttle could
            // not move it, and it stood there through the drag too. It backs off now and then,
            // turning its nose towards the point.
            rider_set_backup(r, 1);
            rider_set_steer(r, clampf(std::atan2(ax, -az) * 2, -1, 1));
            rider_set_throttle(r, 0);
            rider_set_clutch(r, 0);
            rider_set_front_brake(r, 0);
            rider_set_rear_brake(r, 0);
            return;
        }
        rider_set_steer(r, clampf(2 * (roll_rate - e), -1, 1));
        autopilot_speed_control(r, speed, recovery_speed);
        return;
    }
    // Long stuck: pull the front wheel towards the path and lighten the bike.
    fvec3 wheel = fvec3_from_ode(ode_position(r->bodies[body_front_wheel]));
    fvec3 to = target - wheel;
    to.y = 0;
    float d = fvec3_length(to);
    float want[3] = {0, 0, 0};
    if (d > 1e-6f) {
        want[0] = to.x / d * 5;
        want[2] = to.z / d * 5;
    }
    body_pull_toward(r->bodies[body_front_wheel], 2000, want);
    dBodyAddForce(r->bodies[body_frame], 0, 16 * r->total_mass, 0);
    float angle = 0, rate = 0;
    if (r->joints[joint_steering]) {
        angle = (float)dJointGetHingeAngle(r->joints[joint_steering]);
        rate = (float)dJointGetHingeAngleRate(r->joints[joint_steering]);
    }
    rider_set_steer(r, clampf((-angle - rate) * 0.25f, -1, 1));
    rider_set_sit(r, crashed(r) ? 0 : 1);
    rider_set_throttle(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
}

// A robot whose bike lies on its side with him still on it (knocked over by another rider, or
// left so by a crash) stands it up: it cannot ride out of that, and it lay there until the
// long-stuck help, 20 s and more. 1 when it did this step.
bool right_fallen_bike(rider *r)
{
    float lean = rider_lean_angle(r);
    if (crashed(r) || !std::isfinite(lean) || fvec3_length(frame_vel(r)) > fallen_speed)
        r->robot_righting = 0;
    else if (std::fabs(lean) > fallen_lean)
        r->robot_righting = 1;
    else if (std::fabs(lean) < stood_lean)
        r->robot_righting = 0;
    if (!r->robot_righting)
        return false;
    // Standing still while it does is progress enough: no recovery for it.
    r->robot_words[0] = race.step_counter;
    float back[3];
    fvec3_store(frame_axis(r, 2), back);
    frame_angular_motor(r, back, lean > 0 ? -righting_rate : righting_rate, righting_force * r->total_mass);
    rider_set_throttle(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    rider_set_sit(r, 1);
    return true;
}

void rider_box(const rider *r, const robot_axes &axes, float speed, float out[4][3])
{
    fvec3 p = frame_pos(r);
    float centre[3] = {p.x, p.y, p.z};
    box_corners(out, centre, axes, -2, 4, 2, -(4 + speed));
}

// Whether an edge of one box crosses an edge of the other across the ground: each line
// separates the other edge's ends (line_separates, both ways round). Each corner's side of
// an edge's line is found once, and only where the other half of its pair has passed.
bool boxes_cross(float a[4][3], float b[4][3])
{
    // The side of x against the line from p to q, as line_separates finds it.
    auto below = [](const float *p, const float *q, const float *x) {
        return (p[2] - q[2]) * (x[0] - p[0]) + (q[0] - p[0]) * (x[2] - p[2]) < 0;
    };
    // b's corners against a's edges as below finds them, each edge's two differences made
    // once and the four corners taken in one go.
    float bx[4], bz[4];
    for (int k = 0; k < 4; k++) {
        bx[k] = b[k][0];
        bz[k] = b[k][2];
    }
    bool b_below[4][4]; // b's corner k against a's edge i
    for (int i = 0; i < 4; i++) {
        const float *p = a[i], *q = a[(i + 1) % 4];
        const float across = p[2] - q[2], along = q[0] - p[0];
        float e[4];
        for (int k = 0; k < 4; k++)
            e[k] = across * (bx[k] - p[0]) + along * (bz[k] - p[2]);
        for (int k = 0; k < 4; k++)
            b_below[i][k] = e[k] < 0;
    }
    for (int j = 0; j < 4; j++) {
        int a_below = -1; // a's corners against b's edge j, made when first needed
        bool side[4];
        for (int i = 0; i < 4; i++) {
            if (b_below[i][j] == b_below[i][(j + 1) % 4])
                continue;
            if (a_below < 0) {
                for (int k = 0; k < 4; k++)
                    side[k] = below(b[j], b[(j + 1) % 4], a[k]);
                a_below = 1;
            }
            if (side[i] != side[(i + 1) % 4])
                return true;
        }
    }
    return false;
}

// The axes of a rider moving at velocity v of length s.
robot_axes axes_at(const rider *r, fvec3 v, float s)
{
    robot_axes a{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (s < standing_speed) {
        // At a stand the velocity is the jitter of the contacts and points anywhere: a rider
        // standing in the way flickered between ahead and not ahead, and robots rode into
        // him. Standing, the bike's heading gives the axes.
        fvec3 f = frame_forward(r);
        f.y = 0;
        float l = fvec3_length(f);
        if (l > 1e-3f) {
            a.third[0] = -f.x / l;
            a.third[1] = 0;
            a.third[2] = -f.z / l;
            a.first[0] = -f.z / l;
            a.first[1] = 0;
            a.first[2] = f.x / l;
        }
    } else {
        a.third[0] = -v.x / s;
        a.third[1] = -v.y / s;
        a.third[2] = -v.z / s;
        a.first[0] = -v.z / s;
        a.first[1] = 0;
        a.first[2] = v.x / s;
    }
    return a;
}

// The nearest other rider ahead whose traffic box meets this robot's, or null, found in slot
// order keeping the nearest so far: rider_ahead's answer where a distance is not a number,
// which no order can place.
const rider *rider_ahead_in_slot_order(const rider *r, const robot_axes &axes, float v)
{
    fvec3 x = frame_pos(r);
    float mine[4][3];
    rider_box(r, axes, v, mine);
    const rider *ahead = nullptr;
    float nearest = 0;
    const traffic_entry *table = traffic_entries();
    for (int slot = 0; slot < race_slots; slot++) {
        const rider *o = race.riders[slot];
        if (!o || o == r)
            continue;
        traffic_motion m;
        if (table[slot].who == o)
            m = table[slot].motion;
        else if (!traffic_motion_of(slot, o, &m))
            continue;
        fvec3 op = m.position;
        float d2 = fvec3_dot(op - x, op - x);
        // The cheap tests first: one no nearer than the nearest so far, out of reach, or not
        // ahead, is not taken.
        if (ahead && !(d2 < nearest))
            continue;
        fvec3 ov = m.velocity;
        float os = m.speed;
        float reach = 16 + v + os;
        if (d2 > reach * reach)
            continue;
        robot_axes oa = axes_at(o, ov, os);
        if (!(fvec3_dot(op - x, fvec3_from(axes.third)) < fvec3_dot(x - op, fvec3_from(oa.third))))
            continue;
        float theirs[4][3];
        rider_box(o, oa, os, theirs);
        if (!boxes_cross(mine, theirs))
            continue;
        ahead = o;
        nearest = d2;
    }
    return ahead;
}

// Whether rider o, moving as m, is in the way of the robot at x with these axes and box.
bool in_way(const rider *o, const traffic_motion &m, fvec3 x, const robot_axes &axes, float mine[4][3])
{
    fvec3 op = m.position;
    robot_axes oa = axes_at(o, m.velocity, m.speed);
    if (!(fvec3_dot(op - x, fvec3_from(axes.third)) < fvec3_dot(x - op, fvec3_from(oa.third))))
        return false;
    float theirs[4][3];
    rider_box(o, oa, m.speed, theirs);
    return boxes_cross(mine, theirs);
}

// The nearest other rider ahead whose traffic box meets this robot's, or null; of equally
// near ones the first in slot order.
const rider *rider_ahead(const rider *r, const robot_axes &axes, float v)
{
    fvec3 x = frame_pos(r);
    float mine[4][3];
    rider_box(r, axes, v, mine);
    // The riders in reach are tried nearest first (equally near ones in slot order): the first
    // of them in the way is the one. In a packed field most riders are in reach and one of the
    // nearest few settles it, so each next one is picked from the rest rather than all sorted.
    // A distance is never negative (nor NaN here): its bits order as its value, and the slot
    // below them orders equal ones.
    std::uint64_t keys[race_slots];
    int n = 0;
    const traffic_entry *table = traffic_entries();
    // The table's entry is read where it stands; a rider it does not hold is read into this.
    traffic_motion read;
    auto motion_of = [&](int slot, const rider *o) -> const traffic_motion * {
        if (table[slot].who == o)
            return &table[slot].motion;
        return traffic_motion_of(slot, o, &read) ? &read : nullptr;
    };
    for (int slot = 0; slot < race_slots; slot++) {
        const rider *o = race.riders[slot];
        if (!o || o == r)
            continue;
        const traffic_motion *m = motion_of(slot, o);
        if (!m)
            continue;
        fvec3 op = m->position;
        float d2 = fvec3_dot(op - x, op - x);
        float reach = 16 + v + m->speed;
        if (d2 > reach * reach)
            continue;
        if (!(d2 == d2))
            return rider_ahead_in_slot_order(r, axes, v); // no order without a distance
        std::uint32_t bits;
        std::memcpy(&bits, &d2, sizeof bits);
        keys[n++] = (std::uint64_t)bits << 32 | (std::uint32_t)slot;
    }
    while (n > 0) {
        int best = 0;
        for (int k = 1; k < n; k++)
            if (keys[k] < keys[best])
                best = k;
        const int slot = (int)(keys[best] & 0xffffffffu);
        keys[best] = keys[--n];
        const rider *o = race.riders[slot];
        const traffic_motion *m = motion_of(slot, o); // as read before: the bodies have not moved since
        if (m && in_way(o, *m, x, axes, mine))
            return o;
    }
    return nullptr;
}

// How a robot passes a rider standing or lying on its path: who, his distance ahead along the
// robot's heading, and the sideways shift (ft, along the path's right-hand normal there) of the
// line it takes by him.
struct pass_plan {
    const rider *who = nullptr;
    float ahead = 0;
    float shift = 0;
    fvec3 normal;
};

// The nearest rider slower than rider_slow_speed within pass_reach ahead whose frame lies within
// pass_clearance of the path's next points from index i, and the way round him: the nearer side
// unless another such rider stands there, else the far side; no plan when both are blocked.
pass_plan plan_pass(const rider *r, fvec3 x, fvec3 fwd, int i)
{
    pass_plan plan;
    int n = path_count(r);
    if (n < 2)
        return plan;
    struct stander {
        fvec3 at;
        const rider *who;
    } standing[race_slots];
    int count = 0;
    const float reach2 = (pass_reach + pass_clearance) * (pass_reach + pass_clearance);
    // Riders the table holds moving could not be slow: only the other slots are looked at.
    uint64_t look = ~traffic_moving_slots() & ((uint64_t{1} << race_slots) - 1);
    for (; look; look &= look - 1) {
        int slot = std::countr_zero(look);
        const rider *o = race.riders[slot];
        if (!o || o == r)
            continue;
        traffic_motion m;
        if (!traffic_motion_of(slot, o, &m))
            continue;
        if (m.speed < rider_slow_speed && fvec3_ground_distance2(m.position, x) < reach2)
            standing[count++] = {m.position, o};
    }
    float nearest = pass_reach, side = 0;
    fvec3 foot, normal;
    for (int k = 0; k < count; k++) {
        fvec3 at = standing[k].at;
        float f = (at.x - x.x) * fwd.x + (at.z - x.z) * fwd.z;
        if (!(f > 0 && f < nearest))
            continue;
        // The nearest point of the path's next stretch to him, across the ground.
        float near2 = pass_clearance * pass_clearance;
        bool on_path = false;
        for (int j = i; j < i + pass_points && j + 1 < n; j++) {
            const line_point &a = path_at(r, j), &b = path_at(r, j + 1);
            float sx = b.x - a.x, sz = b.z - a.z, len2 = sx * sx + sz * sz;
            if (!(len2 > 1e-6f))
                continue;
            float u = clampf(((at.x - a.x) * sx + (at.z - a.z) * sz) / len2, 0, 1);
            float ex = at.x - (a.x + sx * u), ez = at.z - (a.z + sz * u);
            float e2 = ex * ex + ez * ez;
            if (e2 < near2) {
                near2 = e2;
                on_path = true;
                float len = std::sqrt(len2);
                // The path's right-hand side, as a bike facing along it has it.
                normal = {-sz / len, 0, sx / len};
                foot = {at.x - ex, at.y, at.z - ez};
                side = ex * normal.x + ez * normal.z;
            }
        }
        if (!on_path)
            continue;
        nearest = f;
        plan.who = standing[k].who;
        plan.ahead = f;
        plan.normal = normal;
    }
    if (!plan.who)
        return plan;
    float near_way = side >= 0 ? side - pass_clearance : side + pass_clearance;
    float far_way = side >= 0 ? side + pass_clearance : side - pass_clearance;
    for (float shift : {near_way, far_way}) {
        fvec3 by = foot + plan.normal * shift;
        bool blocked = false;
        for (int k = 0; k < count && !blocked; k++)
            blocked = standing[k].who != plan.who &&
                      fvec3_ground_distance2(standing[k].at, by) < pass_clearance * pass_clearance;
        if (!blocked) {
            plan.shift = shift;
            return plan;
        }
    }
    return pass_plan{};
}

} // namespace

robot_axes robot_axes_of(const rider *r)
{
    fvec3 v = frame_vel(r);
    return axes_at(r, v, fvec3_length(v));
}

int autopilot_robots_pass(const rider *a, const rider *b)
{
    if (!a || !b || a->personality == 0 || b->personality == 0)
        return 0;
    return a->robot_words[1] != 0 && b->robot_words[1] != 0;
}

// Radius of a balanced turn, from tan(lean) = v^2 / (r * g * 32), with g as a multiple of gravity.
// Positive radii turn right, negative ones left: v = 32, lean = -45 degrees and g = 1 give 1024 /
// 32 = 32 ft. Near-zero lean gives 1e6, which stands for straight on.
float robot_turn_radius(float v, float lean, float g)
{
    float d = std::tan(lean) * g * gravity;
    if (!std::isfinite(d))
        return 0;
    float r = std::fabs(d) < 1e-6f ? 1e6f : -v * v / d;
    if (!std::isfinite(r) || std::fabs(r) > 1e6f)
        r = std::copysign(1e6f, std::isfinite(r) ? r : -d);
    return r;
}

float path_progress(const rider *r)
{
    int n = path_count(r);
    if (r->robot_point == 0 || n == 0)
        return 0;
    fvec3 x = frame_pos(r), f = frame_forward(r);
    auto d = [&](int i) { return fvec3_dot(vec_of(path_at(r, i)) - x, f); };
    int i = std::min(r->robot_point, n) - 1;
    while (i >= 0 && d(i) >= 0)
        i--;
    if (i >= 0 && i + 1 < n) {
        float di = d(i), dn = d(i + 1);
        if (dn > 0)
            return (i + 1) + clampf(-di / (dn - di), 0, 1);
    }
    return (float)(i + 1);
}

float pursuit_curvature(const rider *r, const float target[3], float x, const robot_axes &axes)
{
    fvec3 off = fvec3_from(target) - frame_pos(r);
    float y = fvec3_dot(off, fvec3_from(axes.first));
    float w = -fvec3_dot(off, fvec3_from(axes.third));
    if (w <= 0)
        return y >= 0 ? 10 : -10;
    float ax = std::fabs(x);
    float n = 1 / std::sqrt((x - y) * (x - y) + w * w);
    float qy = x - ax * (x - y) * n, qw = ax * w * n;
    float ty = 3 * y - 2 * qy, tw = 3 * w - 2 * qw;
    if (std::fabs(ty) < 1e-6f)
        ty = std::copysign(1e-6f, ty);
    return (ty * ty + tw * tw) / (2 * ty);
}

// a and c are offsets along first, b and d along third. The corners come out in order round the
// box, which boxes_cross needs because it treats successive corners as edges.
void box_corners(float out[4][3], const float centre[3], const robot_axes &axes, float a, float b, float c, float d)
{
    const float o[4] = {a, a, c, c}, q[4] = {b, d, d, b};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++)
            out[k][i] = centre[i] + o[k] * axes.first[i] + q[k] * axes.third[i];
}

float follow_speed_limit(rider *r, float rc, const robot_axes &axes, float v, float t, const rider *other)
{
    float since = std::min(100.0f, now() - drop());
    float kf = clampf((since - 3) / 2, 0, 1) * clampf((120 - since) / 100, 0, 1);
    float reach = 8 * kf + 12;
    fvec3 me = frame_pos(r), him = frame_pos(other);
    fvec3 centre = me + fvec3_from(axes.first) * rc;
    fvec3 vo = frame_vel(other);
    fvec3 radial = him - centre;
    float rl = fvec3_length(radial);
    fvec3 tangential = vo;
    if (rl > 1e-6f)
        tangential = vo - radial * (fvec3_dot(vo, radial) / (rl * rl));
    fvec3 forward = fvec3_from(axes.third) * -1.0f;
    float s = fvec3_dot(tangential, forward) > 0 ? fvec3_length(tangential) : 0;
    float dist = fvec3_length(him - me);
    if (dist >= reach && s < t) {
        float g = (v - s) / 5;
        float x = (v * g - 2.5f * g * g) - (s * g + dist);
        if (x > -reach) {
            t = t + (s - t) * clampf((x + reach) / 3, 0, 1);
            for (int &id : r->segment_lanes)
                id = 0;
        }
    } else if (dist < reach) {
        t = std::min(t, (1 - 0.25f * kf) * s);
    }
    return t;
}

void autopilot_launch(rider *r, float x)
{
    // The clutch comes in over a quarter of a second while the rider stands up. At x = 0.1 the
    // clutch is 0.4 and sit is 0.6. The starting gear is pinned until a reaches 0.75, when
    // automatic shifting takes over.
    float a = clampf(4 * x, 0, 1);
    if (a < 0.75f) {
        rider_set_auto_shift(r, 0);
        r->gear = second_gear(r);
    } else {
        rider_set_auto_shift(r, 1);
    }
    rider_set_throttle(r, crashed(r) ? 0 : 1);
    rider_set_sit(r, crashed(r) ? 0 : 1 - a);
    rider_set_clutch(r, a);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    rider_set_steer(r, 0);
}

void autopilot_speed_control(rider *r, float v, float target)
{
    if (r->rear_contact.depth <= 0) {
        rider_set_front_brake(r, 0);
        rider_set_rear_brake(r, 0);
        rider_set_clutch(r, 1);
        float pitch = fvec3_dot(fvec3_from_ode(ode_angular_vel(r->bodies[body_frame])), frame_axis(r, 0));
        float front = (float)ode_position(r->bodies[body_front_wheel])[1];
        float rear = (float)ode_position(r->bodies[body_rear_wheel])[1];
        if ((front >= rear || pitch >= 0) && pitch >= -pi / 4) {
            rider_set_throttle(r, 0);
            if (front - rear > 1 && pitch >= -pi / 8) {
                rider_set_clutch(r, 0);
                rider_set_rear_brake(r, 1);
            } else {
                rider_set_clutch(r, 0.125f);
            }
        } else {
            rider_set_throttle(r, crashed(r) ? 0 : 1);
            rider_set_clutch(r, 0.125f);
        }
        return;
    }
    if (v < target) {
        rider_set_throttle(r, crashed(r) ? 0 : (v < target - 1 ? 1 : target - v));
        rider_set_front_brake(r, 0);
        rider_set_rear_brake(r, 0);
    } else {
        rider_set_throttle(r, 0);
        rider_set_front_brake(r, clampf(v - target, 0, 1));
        rider_set_rear_brake(r, clampf(v - target, 0, 1));
    }
    if (r->gear != 0) {
        rider_set_clutch(r, 1);
    } else {
        float rpm = r->engine_speed * 60 / (2 * pi);
        rider_set_clutch(r, clampf((rpm - (r->info.downshift_rpm - 1000)) / 1000, 0, 1));
    }
}

void autopilot_control(rider *r)
{
    if ((race.step_counter - r->robot_words[0]) * step > 3) {
        r->robot_words[1] = 3;
        return;
    }
    int n = path_count(r);
    float p = path_progress(r);
    int i = (int)p;
    fvec3 x = frame_pos(r);
    fvec3 vel = frame_vel(r);
    float v = fvec3_length(vel);
    // Crawling, the rider puts a foot down as in recovery, so the bike's righting holds it up:
    // standing on the pegs, a robot that traffic slowed to a walk toppled over.
    rider_set_sit(r, v < crawl_sit_speed ? 1 : 0);
    float si = std::fabs(path_at(r, i).speed), sn = std::fabs(path_at(r, i + 1).speed);
    float target = si + (sn - si) * (p - i);

    int jump = -1;
    float tj = 1000000;
    for (int j = i; j < std::min(i + 20, n) - 1; j++)
        if (path_at(r, j).speed < 0 && path_at(r, j + 1).speed < 0) {
            jump = j;
            tj = (j - i) * 0.25f + fvec3_length(vec_of(path_at(r, i)) - x) / std::max(v, 0.1f);
            break;
        }

    dBodyID frame = r->bodies[body_frame];
    float lean = rider_lean_angle(r);
    float load = (r->front_contact.feedback.f1[1] + r->rear_contact.feedback.f1[1]) / (gravity * std::max(r->total_mass, 1e-3f));
    float g = std::max(1.0f, (float)load - 1);
    if (!std::isfinite(g))
        g = 1;
    float lean_rate = pi / g;
    float rc = robot_turn_radius(v, lean, g);

    // Traffic: the nearest rider ahead whose box meets ours.
    robot_axes axes = axes_at(r, vel, v);
    const rider *ahead = rider_ahead(r, axes, v);
    // A rider down or standing on its line: the follow rule brought the robot to a stand behind
    // him (the traffic box saw him a second ahead, too late to stop short at racing speed), it
    // waited there for its recovery, and the riders behind rode into the heap, which grew for
    // twenty seconds and more. It rides round him instead, slowing for him, and the follow rule
    // holds only when it is close behind him with no room to the side.
    pass_plan pass = r->finished ? pass_plan{} : plan_pass(r, x, frame_forward(r), i);
    if (pass.who) {
        target = std::min(target, std::sqrt(pass_speed * pass_speed + 2 * pass_decel * pass.ahead));
        if (ahead == pass.who) {
            fvec3 o = frame_pos(ahead) - x;
            float side = std::fabs(fvec3_dot(o, fvec3_from(axes.first)));
            if (!(fvec3_length(o) < pass_hold && side < pass_gap))
                ahead = nullptr;
        }
    }
    if (ahead)
        target = follow_speed_limit(r, rc, axes, v, target, ahead);

    // Aim point and gains.
    float gain = 4;
    fvec3 aim;
    if (r->checkpoints_passed == 0) {
        aim = path_position(r, p + 4);
    } else {
        fvec3 fwd = frame_forward(r), right = frame_axis(r, 0);
        int k = 0;
        for (int j = i + 1; j <= i + 6; j++) {
            fvec3 off = vec_of(path_at(r, j)) - x;
            float f = fvec3_dot(off, fwd);
            if (f <= 0 || std::fabs(fvec3_dot(off, right)) > f / 8)
                break;
            k++;
        }
        float f = clampf((20 - k) / 17.0f, 0, 1);
        gain = 4 * f;
        lean_rate *= f;
        if (tj >= 2) {
            aim = path_position(r, k > 4 && std::fabs(lean) < pi / 8 ? p + 3 : p + 2);
        } else {
            float e = clampf((2 - tj) * 2, 0, 1);
            fvec3 a = vec_of(path_at(r, i + 3));
            fvec3 lined = x + vec_of(path_at(r, jump + 3)) - vec_of(path_at(r, jump));
            aim = a + (lined - a) * e;
        }
    }
    // By a rider in the way: the same line shifted to his side.
    if (pass.who)
        aim = aim + pass.normal * pass.shift;
    bool askew = false;
    // Knocked askew in a tangle, a robot opened the throttle to its lane's speed before it
    // had turned back to its path, ran 40 ft and more wide on a circle it could not tighten,
    // and cut back across the pack or fell on the grass outside.
    {
        fvec3 to = vec_of(path_at(r, r->robot_point)) - x, fwd = frame_forward(r);
        float ahead_part = to.x * fwd.x + to.z * fwd.z;
        float side_part = std::fabs(to.x * fwd.z - to.z * fwd.x);
        // Within 0.98 rad of the heading (side at most 1.5 times ahead) the answer is known
        // without the arc tangent.
        static_assert(askew_angle > 0.99f);
        askew = !(ahead_part > 0 && side_part <= 1.5f * ahead_part) && std::atan2(side_part, ahead_part) > askew_angle;
        if (askew && target > askew_speed) {
            target = askew_speed;
            r->robot_progress_step = race.step_counter;
        }
    }
    float aim_p[3] = {aim.x, aim.y, aim.z};
    float radius = pursuit_curvature(r, aim_p, rc, axes);
    // Askew, the arc to an aim point 60 ft off swung it wider still, out past the track's edge
    // where it missed the next gate: it turns back on a tight circle.
    if (askew && std::fabs(radius) > askew_radius)
        radius = std::copysign(askew_radius, radius);
    float want = std::atan2(-v * v / radius, gravity * g);

    // Grip and slope limits along the next points and under the front wheel a moment ahead.
    fvec3 fw = fvec3_from_ode(ode_position(r->bodies[body_front_wheel])) + fvec3_from_ode(ode_linear_vel(r->bodies[body_front_wheel])) * 0.25f;
    if (!the_track.heights.empty()) {
        fvec3 side_axis = frame_axis(r, 0), up_axis = frame_axis(r, 1);
        for (int k = 5; k >= 0; k--) {
            fvec3 at = k > 0 ? vec_of(path_at(r, i + k - 1)) : fw;
            float nw[3];
            int tile;
            if (k > 0) {
                path_ground_at(&r->robot_ground, i + k - 1, at.x, at.z, nw, &tile);
            } else {
                ground_normal(&the_track, at.x, at.z, nw);
                tile = terrain_tile_at(&the_track, at.x, at.z);
            }
            fvec3 nv = fvec3_from(nw);
            float side_y = fvec3_dot(nv, side_axis), side_x = fvec3_dot(nv, up_axis);
            float grip = std::min(grip_angle_of_tile(tile, the_track.tile_friction[tile & 255][0]), 1.1780972f);
            if (lean_window_holds(want, lean, side_y, side_x, grip))
                continue; // well inside: the exact side angle would change nothing
            float side = std::atan2(side_y, side_x);
            float clamped = clampf(want, lean - side - grip, lean - side + grip);
            if (clamped != want) {
                want = clamped;
                target = std::min(target, std::sqrt(std::tan(std::fabs(want)) * g * std::fabs(radius) * gravity));
                r->robot_progress_step = race.step_counter;
            }
        }
    }

    float q = 1, s = 0;
    if (r->front_contact.depth > 0) {
        s = fvec3_length(fvec3_from(r->front_contact.point_velocity));
        q = clampf((16 - s) / 16, 0, 1);
    }
    if (v < 7.5f) {
        want = 0;
        q = 1;
    } else if (v < 10) {
        float h = (v - 7.5f) * 0.4f;
        want *= h;
        q = 1 - (1 - q) * h;
    }
    if (tj < 3) {
        float e = clampf((3 - tj) / 2, 0, 1);
        q += (1 - q) * e;
        target += (std::max(v, si + 2) - target) * e;
        float lim = pi / 2 - 7 * pi / 16 * e;
        want = clampf(want, -lim, lim);
        lean_rate += (pi / 8 - lean_rate) * clampf((3 - tj) / 3, 0, 1);
    }

    float roll_rate = fvec3_dot(fvec3_from_ode(ode_angular_vel(frame)), frame_axis(r, 2));
    float c = (want - lean) * gain;
    float limit = (c * lean < 0) ? 2 * lean_rate : lean_rate;
    c = clampf(c, -limit, limit);
    float delta = clampf(c - roll_rate, -0.125f, 0.125f);
    float a = steer_control(r, self_steer_angle(r));
    float steer = a;
    // Over a jump the lean is steered only with both wheels down. Landing front wheel first on
    // the table, the rear still in the air, the robot steered for the lean it wanted as on the
    // ground, at full lock: the bike pivoted on its front wheel, flew off the table rolling at a
    // radian a second, landed leaning half a radian and ran wide into the bales. There, on its
    // front wheel alone, the bars follow the wheel as in the air.
    bool over_jump = false;
    for (int j = i - flight_points_behind; j <= i + flight_points_ahead && !over_jump; j++)
        over_jump = j >= 0 && j < n && path_at(r, j).speed < 0;
    if (r->front_contact.depth > 0 && (r->rear_contact.depth > 0 || !over_jump))
        steer = a + (4 * (roll_rate - (c - delta)) - a) * clampf((4 - s) / 4, 0, 1);
    if (!std::isfinite(steer))
        steer = 0;
    rider_set_steer(r, clampf(steer, -1, 1));

    autopilot_speed_control(r, v, target);

    float th = q * r->throttle;
    if ((race.step_counter - r->robot_progress_step) * step >= 0.125f)
        th = clampf(th, r->robot_throttle - 1.0f / 32, 1);
    else
        th = clampf(th, 0, r->robot_throttle + 1.0f / 32);
    // Past the first checkpoint and away from the jumps the throttle closes while the front
    // wheel is up: opening it wide at 15-30 ft/s out of Pebble Pit's last turn and on the
    // straight, robots lifted the front for half a second, the lean went unsteered (the bars
    // only steer the lean through the front tyre) and the bike fell over sideways, alone on the
    // flat. In the crowd off the start the front may rise: closing there held the back rows up.
    if (r->front_contact.depth <= 0 && r->rear_contact.depth > 0 && !over_jump && r->checkpoints_passed > 0)
        th = 0;
    r->robot_throttle = th;
    rider_set_throttle(r, crashed(r) ? 0 : th);
}

int autopilot_pick_lane(rider *r)
{
    int s = r->robot_segment;
    int row = checkpoint_row(s);
    lane *lanes = lines_lane(row, 0);
    if (!lanes)
        return 0;
    bool any = false;
    for (int k = 0; k < lanes_per_segment; k++)
        any = any || lanes[k].point_count > 0;
    if (!any)
        return 0;
    const autopilot_personality &pers = autopilot_personalities[std::clamp(r->personality, 0, 4)];

    // Lead over the second rider.
    int lead = 0;
    if (race.classification_count > 1 && race.classification[0].slot == r->slot) {
        const rider *second = race.classification[1].slot >= 0 && race.classification[1].slot < race_slots
                                  ? race.riders[race.classification[1].slot]
                                  : nullptr;
        if (second) {
            int k = second->checkpoints_passed - 1;
            int his = rider_checkpoint_step(second, k), mine = rider_checkpoint_step(r, k);
            if (his >= 1 && mine >= 1 && his > mine)
                lead = his - mine;
        }
    }
    int type = lead * step <= pers.lead_threshold ? pers.cost_type : pers.cost_type_leading;

    int bx[lanes_per_segment];
    lines_lane_reach(s, 8, type, bx);
    float w[lanes_per_segment];
    int best = plan_unreachable;
    for (int x = 0; x < lanes_per_segment; x++)
        best = std::min(best, bx[x]);
    float f = clampf((now() - 40) * 0.05f, 0, 1);
    int best_id = type <= 2 ? best_line_id(type, row) : 0;
    for (int x = 0; x < lanes_per_segment; x++) {
        w[x] = bx[x] <= 0 ? 1 : (float)best / (float)bx[x];
        if (best_id != 0 && lanes[x].id == best_id)
            w[x] += (1 - w[x]) * f;
        if (row == 0)
            w[x] = 0.8f + 0.2f * w[x];
    }

    int n = path_count(r);
    fvec3 x = frame_pos(r);
    int chosen = 0;
    float chosen_score = -1;
    for (int k = 0; k < lanes_per_segment; k++) {
        const lane &l = lanes[k];
        float m = 0;
        if (n < 3) {
            // An empty lane has no match: it must never look like the nearest one.
            if (l.point_count > 0) {
                float c = clampf((100 - fvec3_length(vec_of(l.points[0]) - x)) / 96, 0, 1);
                m = 10 * c * c * c;
            }
        } else if (l.point_count >= 2) {
            const line_point *pts = path_points(r);
            plan_point c = circle_center_xz(pts[n - 3], pts[n - 2], pts[n - 1]);
            fvec3 cv{c.x, c.y, c.z};
            float r0 = std::sqrt(fvec3_ground_distance2(cv, vec_of(pts[n - 1])));
            float ve = std::fabs(pts[n - 1].speed);
            float d1 = std::sqrt(fvec3_ground_distance2(cv, vec_of(l.points[0]))), d2 = std::sqrt(fvec3_ground_distance2(cv, vec_of(l.points[1])));
            float a = clampf((15 + std::fabs(l.points[0].speed) - ve) / 5, 0, 1);
            float b = clampf((5 - std::fabs(r0 - d1)) * 2 / 7, 0, 1);
            float cc = clampf((3 - std::fabs(d2 - d1)) / 2, 0, 1);
            float bc = b * cc;
            m = a * bc * bc * bc;
        }
        float fresh = clampf((race.step_counter - l.last_picked) * step / 3, 0, 1);
        float score = w[k] * fresh + m;
        if (score > chosen_score) {
            chosen = k;
            chosen_score = score;
        }
        if (debug_level > 0)
            tavl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", k, w[k], m,
                     (race.step_counter - l.last_picked) * step);
    }
    lane &pick = lanes[chosen];
    pick.last_picked = race.step_counter;
    if (pick.point_count > 0) {
        const line_point &end = pick.points[pick.point_count - 1];
        for (int k = 0; k < lanes_per_segment; k++) {
            lane &o = lanes[k];
            if (o.point_count <= 0)
                continue;
            const line_point &e = o.points[o.point_count - 1];
            float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
            if (dx * dx + dy * dy + dz * dz < 9)
                o.last_picked = race.step_counter;
        }
    }
    if (pick.point_count <= 0)
        return 0;
    r->segment_lanes[((s % 4) + 4) % 4] = pick.id;
    r->robot_segment = s + 1;

    // Trim the path behind the bike.
    if (r->robot_point > 30) {
        int cut = r->robot_point - 30;
        if (cut >= n) {
            r->robot_path.count = 0;
        } else {
            memmove(path_points(r), path_points(r) + cut, sizeof(line_point) * (n - cut));
            r->robot_path.count = n - cut;
        }
        r->robot_point = 30;
    }
    if (r->robot_path.count == 0)
        for (int k = 0; k < 5; k++)
            if (!tavl_array_append(&r->robot_path, &pick.points[0]))
                return 0;
    int na = r->robot_path.count;
    for (int k = 0; k < pick.point_count; k++)
        if (!tavl_array_append(&r->robot_path, &pick.points[k]))
            break;
    int total = r->robot_path.count;
    line_point *pts = path_points(r);
    int j0 = std::max(na - 5, r->robot_point);
    if (j0 < na && na + 1 < total && pts[j0].speed >= 0 && pts[na].speed >= 0) {
        fvec3 p0 = vec_of(pts[j0]), p1 = vec_of(pts[na]);
        float span = (float)(na - j0);
        fvec3 t0 = j0 > 0 ? (vec_of(pts[j0]) - vec_of(pts[j0 - 1])) * span : frame_forward(r) * (7.5f * na);
        fvec3 t1 = (vec_of(pts[na + 1]) - vec_of(pts[na])) * span;
        float s0 = pts[j0].speed, s1 = pts[na].speed, l0 = pts[j0].lean, l1 = pts[na].lean;
        for (int j = j0 + 1; j < na; j++) {
            float tau = (j - j0) / span;
            fvec3 pos = p0 + t0 * tau + (((p1 - p0) * 3) - t0 * 2 - t1) * (tau * tau) +
                      (((p0 - p1) * 2) + t0 + t1) * (tau * tau * tau);
            pts[j].x = pos.x;
            pts[j].y = pos.y;
            pts[j].z = pos.z;
            pts[j].speed = std::min(pts[j].speed, s0 + (s1 - s0) * tau);
            pts[j].lean = l0 + (l1 - l0) * tau;
        }
    }
    if (s == 0) {
        int k = 1;
        for (; k < total; k++)
            if (fvec3_length(vec_of(pts[k]) - vec_of(pts[0])) > 10)
                break;
        r->robot_point = k;
        r->robot_words[0] = 3840;
    }
    return 1;
}

void autopilot_step(rider *r)
{
    if (!r || r->personality == 0 || !r->bodies[body_frame])
        return;
    r->flags |= robot_flags;
    rider_set_backup(r, 0); // only the recovery backs off
    int n = path_count(r);
    if (r->robot_point >= 0 && r->robot_point < n) {
        fvec3 x = frame_pos(r);
        const line_point &pp = path_points(r)[r->robot_point];
        float d2 = fvec3_ground_distance2(vec_of(pp), x);
        // Recovery keeps the driving reach rather than halving it: a robot stopped in a jam
        // had its point some 60 ft ahead, and at half the reach it crawled 30 ft before the
        // first of the three points that end its recovery, often round in circles. Its
        // recovery still counts down only while the point lies ahead in a narrow cone.
        const float reach = robot_point_reach;
        if (d2 < reach * reach) {
            bool wait = false;
            if (d2 > 16 && r->robot_point > 0) {
                const line_point &q = path_points(r)[r->robot_point - 1];
                float dx = pp.x - q.x, dz = pp.z - q.z;
                fvec3 f = frame_forward(r);
                if (dx * dx + dz * dz > 1 && dx * f.x + dz * f.z < 0)
                    wait = true;
            }
            if (!wait) {
                r->robot_point++;
                r->robot_words[0] = race.step_counter;
                if (r->robot_words[1] > 0)
                    r->robot_words[1]--;
                if (r->robot_point >= n) {
                    r->robot_path.count = 0;
                    r->robot_point = 0;
                }
            }
        }
    }
    if (r->robot_point >= path_count(r) - 10 && lines && !r->finished)
        autopilot_pick_lane(r);
    if (r->robot_point >= path_count(r)) {
        rider_set_throttle(r, 0);
        rider_set_clutch(r, 0);
        rider_set_front_brake(r, 1);
        rider_set_rear_brake(r, 1);
        rider_set_steer(r, 0);
        rider_set_sit(r, 1);
        return;
    }
    if (now() < drop() + 5 && start_routine(r))
        return;
    if (right_fallen_bike(r))
        return;
    if (r->robot_words[1] == 0)
        autopilot_control(r);
    else
        recovery(r);
}
