// Rider contacts and crashes: the tires and body parts against the terrain and the statues,
// rider against rider with the bump timers, the crash tests, and the tether that draws a
// crashed rider back onto his bike.
#include "sim/crash.h"

#include "media/shape.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/ode_util.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "platform/base.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/objects.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float arcade_grip_loss = 0.375f;
constexpr float upside_down_crash_speed2 = rider_slow_speed * rider_slow_speed;
constexpr float statue_crash_speed2 = 400;         // (20 ft/s)^2
constexpr float crash_relative_speed2 = 961;       // (31 ft/s)^2
constexpr float crash_jolt2 = 1893376;             // (1376 ft/s^2)^2
constexpr float statue_search_reach = 6;           // ft around the frame
// The start gates' flaps stop moving this long after the drop (s), and from then on the riders
// no longer meet them: the dropped flaps lay as humps of steep sphere edges across every lane,
// which the field crossed at full speed each lap, and a bike kicked sideways there at 45 ft/s
// fell alone with the riders behind it piling in. The gates are cleared off the track once
// the field has gone.
constexpr float start_gates_cleared_after = 10;
constexpr int bump_both_fronts = 192, bump_rammer = 256, bump_hit_negative = -640;
constexpr float tether_length = 5, tether_stiffness = 5000, tether_damping = 500;
constexpr int tether_full = 128, tether_span = 384, foot_climb_countdown = 319;

fvec3 vel(dBodyID b) { return fvec3_from_ode(ode_linear_vel(b)); }

// Whether statue `index` is a start gate's, cleared off the track by now.
bool start_gate_cleared(int index)
{
    if ((race.step_counter - race.gate_drop_step) * sim_step <= start_gates_cleared_after)
        return false;
    for (int g = 0; g < the_track.gates.start_gate_count && g < start_gate_max; g++)
        if (the_track.gates.start_gate_statue[g] == index)
            return true;
    return false;
}

void rotation_of(dBodyID b, contact_rotation out) { contact_body_rotation(b, out); }

float speed2(dBodyID b)
{
    fvec3 v = vel(b);
    return fvec3_dot(v, v);
}

fvec3 body_point(dBodyID b, fvec3 local)
{
    if (!b)
        return local;
    return ode_body_point(b, local);
}

// The crash tests only act while the bump timer is not negative.
bool may_crash(const rider *r) { return r->crash_countdown == 0 && r->bump_timer >= 0; }

// A rider without this shape or body gives 0 here, so the callers need no checks of their own for
// missing parts.
int shape_on_body_ground(rider *r, int asset, int body)
{
    shape *s = rider_shape(r, asset);
    dBodyID b = r->bodies[body];
    if (!s || !b)
        return 0;
    contact_rotation rot;
    rotation_of(b, rot);
    return shape_ground_collide(s, b, contact_body_position(b), rot, &the_track);
}

int part_against_shape(rider *r, int asset, int body, shape *other, dBodyID other_body, fvec3 p,
                       const contact_rotation rot, int touched)
{
    shape *s = rider_shape(r, asset);
    dBodyID b = r->bodies[body];
    if (!s || !b || !other)
        return 0;
    // The shape test's own bounding check, made before the rotation is fetched for it.
    fvec3 own_p = contact_body_position(b);
    fvec3 d = p - own_p;
    float reach = s->radius + other->radius;
    // Written as a negated "less than" so that a NaN distance is rejected too. With radii 1 and 2
    // the reach is 3, and centres exactly 3 ft apart (9 against 9) are already out of reach.
    if (!(fvec3_dot(d, d) < reach * reach))
        return 0;
    contact_rotation own;
    rotation_of(b, own);
    return shape_shape_collide(s, b, own_p, own, other, other_body, p, rot, touched);
}

// Kept between calls so that the search reuses its memory. statues_near returns a reference to the
// first vector, so its result holds only until the next call.
std::vector<int> statue_scratch[2];

// The statues whose grid cells lie within reach of the frame, each once, in index order.
const std::vector<int> &statues_near(fvec3 p)
{
    int x0 = statue_grid_cell(p.x - statue_search_reach), x1 = statue_grid_cell(p.x + statue_search_reach);
    int z0 = statue_grid_cell(p.z - statue_search_reach), z1 = statue_grid_cell(p.z + statue_search_reach);
    std::vector<int> &list = statue_scratch[0];
    list.clear();
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            const dyn_array &cell = the_track.objects.statue_grid[z * statue_grid_side + x];
            const int *items = (const int *)cell.items;
            if (!items)
                continue;
            std::vector<int> &merged = statue_scratch[1];
            merged.clear();
            std::set_union(list.begin(), list.end(), items, items + cell.count, std::back_inserter(merged));
            list.swap(merged);
        }
    return list;
}

} // namespace

void rider_crash(rider *r)
{
    dBodyID body = r->bodies[body_rider];
    if (r->joints[joint_rider])
        dJointAttach(r->joints[joint_rider], nullptr, nullptr);
    float feet[2][3];
    rider_feet_positions(r, feet[0], nullptr, feet[1], nullptr);
    for (int side = 0; side < 2; side++) {
        fvec3 p = fvec3_from(feet[side]);
        fvec3_store(p, r->crash_feet[side][0]);
        fvec3_store(body ? ode_point_velocity(body, p) : fvec3{}, r->crash_feet[side][1]);
    }
    r->crash_countdown = rider_crash_steps;
}

int rider_ground_contacts(rider *r)
{
    float grip = 1;
    if (r->flags & flag_arcade) {
        float lean = body_lean_angle(r->bodies[body_frame]);
        grip = 1 - arcade_grip_loss * std::clamp(4 * std::fabs(lean) / pi, 0.0f, 1.0f);
    }
    int touched = wheel_ground_contact(&the_track, &r->front_contact, grip);
    touched |= wheel_ground_contact(&the_track, &r->rear_contact, grip);
    touched |= shape_on_body_ground(r, asset_frame_shape, body_frame);

    int parts = shape_on_body_ground(r, asset_fork_upper_shape, body_steering);
    parts |= shape_on_body_ground(r, asset_fork_lower_shape, body_fork_lower);
    parts |= shape_on_body_ground(r, asset_swingarm_shape, body_swingarm);
    int rider_touched = shape_on_body_ground(r, asset_rider_shape, body_rider);
    parts |= rider_touched;

    dBodyID body = r->bodies[body_rider];
    if (rider_touched && body && may_crash(r)) {
        // A rider landing on his head: his body's y axis points down.
        const dReal *m = ode_rotation(body);
        if (m[5] < 0 && speed2(body) > upside_down_crash_speed2)
            rider_crash(r);
    }
    if (parts && r->failure == 0)
        r->failure = 1;
    return touched | parts;
}

int rider_touches_ground(const rider *r)
{
    fvec3 point, normal;
    float depth;
    if (wheel_find_ground_contact(&the_track, &r->front_contact, &point, &normal, &depth) ||
        wheel_find_ground_contact(&the_track, &r->rear_contact, &point, &normal, &depth))
        return 1;
    static const struct {
        int asset, body;
    } parts[] = {
        {asset_frame_shape, body_frame},           {asset_fork_upper_shape, body_steering},
        {asset_fork_lower_shape, body_fork_lower}, {asset_swingarm_shape, body_swingarm},
        {asset_rider_shape, body_rider},
    };
    for (const auto &part : parts) {
        const shape *s = rider_shape(r, part.asset);
        dBodyID b = r->bodies[part.body];
        if (!s || !b)
            continue;
        contact_rotation rot;
        rotation_of(b, rot);
        if (shape_touches_ground(s, contact_body_position(b), rot, &the_track))
            return 1;
    }
    return 0;
}

void rider_world_contacts(rider *r)
{
    fvec3 centre;
    float radius;
    int bounded = rider_bound(r, &centre, &radius);
    rider_world_contacts_bounded(r, bounded, centre, radius);
}

void rider_world_contacts_bounded(rider *r, int bounded, fvec3 centre, float radius)
{
    rider_ground_contacts(r);
    dBodyID frame = r->bodies[body_frame];
    if (!frame || !the_track.objects.statues.items)
        return;
    const std::vector<int> &near = statues_near(contact_body_position(frame));
    static const contact_rotation identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // One test against the whole rider first: a statue out of reach of all of him touches
    // none of his parts and tires (the start gate's flaps stand beside every rider there).
    for (int index : near) {
        if (index < 0 || index >= the_track.objects.statues.count)
            continue;
        statue *s = statue_at(index);
        if (!s->shape || start_gate_cleared(index))
            continue;
        if (bounded && rider_bounds_apart({s->x, s->y, s->z}, s->shape->radius, centre, radius))
            continue;
        const float *orientation = s->facing_distance != 0 ? identity : s->orientation;
        if (rider_object_collide(r, s->shape, nullptr, {s->x, s->y, s->z}, orientation))
            s->last_contact_step = race.step_counter;
    }
}

// Collides the whole rider with one object, and crashes him only if his own body shape was hit. A
// wheel or the frame striking it at any speed does not crash him here.
int rider_object_collide(rider *r, shape *s, dBodyID body, fvec3 position, const contact_rotation orientation)
{
    int result = rider_shape_collide(r, s, body, position, orientation, 0, 0);
    dBodyID own = r->bodies[body_rider];
    if ((result & rider_part_rider) && own && may_crash(r)) {
        fvec3 v = vel(own);
        // Speed counts relative to a moving object, so riding along with it at 30 ft/s is no
        // crash. A shape without a body is taken as standing still.
        if (body)
            v = v - vel(body);
        if (fvec3_dot(v, v) > statue_crash_speed2)
            rider_crash(r);
    }
    return result;
}

// Runs the wheels as tori and the other parts as shapes against s, and sets one bit for each part
// of r that touched. With no_front set, the front wheel and both fork parts are left out, so their
// bits stay clear.
int rider_shape_collide(rider *r, shape *s, dBodyID body, fvec3 position, const contact_rotation orientation,
                        int touched, int no_front)
{
    if (!s)
        return 0;
    int result = 0;
    if (!no_front && shape_wheel_collide(s, body, position, orientation, &r->front_contact, touched))
        result |= rider_part_front_wheel;
    if (shape_wheel_collide(s, body, position, orientation, &r->rear_contact, touched))
        result |= rider_part_rear_wheel;
    if (part_against_shape(r, asset_frame_shape, body_frame, s, body, position, orientation, touched))
        result |= rider_part_frame;
    if (!no_front) {
        if (part_against_shape(r, asset_fork_upper_shape, body_steering, s, body, position, orientation, touched))
            result |= rider_part_fork_upper;
        if (part_against_shape(r, asset_fork_lower_shape, body_fork_lower, s, body, position, orientation,
                               touched))
            result |= rider_part_fork_lower;
    }
    if (part_against_shape(r, asset_swingarm_shape, body_swingarm, s, body, position, orientation, touched))
        result |= rider_part_swingarm;
    if (part_against_shape(r, asset_rider_shape, body_rider, s, body, position, orientation, touched))
        result |= rider_part_rider;
    return result;
}

namespace {

// Beyond the rounding of the shape tests' own bounding checks, in ft.
constexpr float rider_bound_margin = 1.0f / 16;

} // namespace

int rider_bound(const rider *r, fvec3 *centre, float *radius)
{
    dBodyID frame = r->bodies[body_frame];
    if (!frame)
        return 0;
    fvec3 c = contact_body_position(frame);
    float reach = 0;
    auto hold = [&](dBodyID body, float extent) {
        if (body)
            reach = std::max(reach, fvec3_length(contact_body_position(body) - c) + extent);
    };
    static const struct {
        int asset, body;
    } parts[] = {
        {asset_front_wheel_shape, body_front_wheel}, {asset_rear_wheel_shape, body_rear_wheel},
        {asset_frame_shape, body_frame},             {asset_fork_upper_shape, body_steering},
        {asset_fork_lower_shape, body_fork_lower},   {asset_swingarm_shape, body_swingarm},
        {asset_rider_shape, body_rider},
    };
    for (const auto &p : parts)
        if (const shape *s = rider_shape(r, p.asset))
            hold(r->bodies[p.body], s->radius);
    for (const wheel_contact *w : {&r->front_contact, &r->rear_contact})
        hold(w->body, w->ring_radius + w->tube_radius);
    if (!std::isfinite(reach) || !fvec3_finite(c))
        return 0;
    *centre = c;
    *radius = reach;
    return 1;
}

// Compares squared distances with a margin on top: two riders of radius 4 are apart only beyond
// 8.0625 ft. A NaN distance gives 0, so the exact tests still run.
int rider_bounds_apart(fvec3 ca, float ra, fvec3 cb, float rb)
{
    fvec3 d = cb - ca;
    float reach = ra + rb + rider_bound_margin;
    return fvec3_dot(d, d) > reach * reach;
}

int rider_riders_apart(const rider *a, const rider *b)
{
    fvec3 ca, cb;
    float ra, rb;
    if (!rider_bound(a, &ca, &ra) || !rider_bound(b, &cb, &rb))
        return 0;
    return rider_bounds_apart(ca, ra, cb, rb);
}

int rider_rider_collide(rider *a, rider *b, int no_front)
{
    // Riders too far apart for any of their parts to touch: no contact and nothing changes.
    if (rider_riders_apart(a, b))
        return 0;
    fvec3 cb;
    float rb;
    int b_bounded = rider_bound(b, &cb, &rb);
    return rider_rider_collide_near(a, b, no_front, b_bounded, cb, rb);
}

int rider_rider_collide_near(rider *a, rider *b, int no_front, int b_bounded, fvec3 cb, float rb)
{
    int touched = race.step_counter == a->last_rider_contact_step || race.step_counter == b->last_rider_contact_step;
    struct part {
        int asset, body, no_front, bit;
    } parts[] = {
        {asset_front_wheel_shape, body_front_wheel, 0, rider_part_front_wheel},
        {asset_rear_wheel_shape, body_rear_wheel, no_front, rider_part_rear_wheel},
        {asset_frame_shape, body_frame, no_front, rider_part_frame},
        {asset_fork_upper_shape, body_steering, 0, rider_part_fork_upper},
        {asset_fork_lower_shape, body_fork_lower, 0, rider_part_fork_lower},
        {asset_swingarm_shape, body_swingarm, no_front, rider_part_swingarm},
        {asset_rider_shape, body_rider, no_front, rider_part_rider},
    };
    int bits_a = 0, bits_b = 0;
    for (const part &p : parts) {
        shape *s = rider_shape(a, p.asset);
        dBodyID body = a->bodies[p.body];
        if (!s || !body)
            continue;
        // A part out of reach of all of b touches nothing of his.
        if (b_bounded && rider_bounds_apart(contact_body_position(body), s->radius, cb, rb))
            continue;
        contact_rotation rot;
        rotation_of(body, rot);
        int hit = rider_shape_collide(b, s, body, contact_body_position(body), rot, touched, p.no_front);
        if (hit)
            bits_a |= p.bit;
        bits_b |= hit;
    }
    if (!bits_a && !bits_b)
        return 0;

    // A robot's bike is not unsettled by its own rams. Where a pack closed up behind riders
    // braking hard for a turn, a robot's front touched the rider ahead, the timer turned its
    // steering's stabilising term round and held off the righting, its lean ran away and it
    // fell at 20 ft/s, and the riders behind piled into it: most robots' falls in a 40-rider
    // race began so. Humans keep the timer.
    auto moving = [](const rider *r) {
        return r->personality == 0 && r->bodies[body_frame] &&
               speed2(r->bodies[body_frame]) >= rider_slow_speed * rider_slow_speed;
    };
    // The one who rams with his front gets the timer; the one hit keeps his (a negative
    // timer of the rider hit goes further down).
    auto hit_rider = [](rider *r) {
        if (r->bump_timer < 0)
            r->bump_timer = std::min(r->bump_timer, float(bump_hit_negative));
    };
    if ((bits_a & rider_part_front) && (bits_b & rider_part_front)) {
        for (rider *r : {a, b})
            if (moving(r))
                r->bump_timer = std::max(r->bump_timer, float(bump_both_fronts));
    } else if (bits_a & rider_part_front) {
        if (moving(a))
            a->bump_timer = std::max(a->bump_timer, float(bump_rammer));
        hit_rider(b);
    } else if (bits_b & rider_part_front) {
        if (moving(b))
            b->bump_timer = std::max(b->bump_timer, float(bump_rammer));
        hit_rider(a);
    }
    for (rider *r : {a, b}) {
        r->last_rider_contact_step = race.step_counter;
        std::fill(std::begin(r->segment_lanes), std::end(r->segment_lanes), 0);
    }
    return 1;
}

float rider_frame_speed2(const rider *r) { return speed2(r->bodies[body_frame]); }

int rider_speed2_compare(float p, float q) { return p > q ? -1 : (p < q ? 1 : 0); }

int rider_speed_compare(const rider *p, const rider *q)
{
    return rider_speed2_compare(rider_frame_speed2(p), rider_frame_speed2(q));
}

int rider_step_hook(rider *) { return 0; }

void crash_check(rider *r)
{
    if (!may_crash(r))
        return;
    dBodyID body = r->bodies[body_rider], frame = r->bodies[body_frame];
    if (!body || !frame)
        return;
    fvec3 v = vel(body);
    fvec3 relative = v - ode_point_velocity(frame, contact_body_position(body));
    if (fvec3_dot(relative, relative) > crash_relative_speed2) {
        rider_crash(r);
        return;
    }
    int slot = ((race.step_counter % 4) + 4) % 4;
    fvec3 jolt = (v - fvec3_from(r->velocity_ring[slot])) * (0.25f / sim_step_f) + fvec3{0, world_gravity, 0};
    if (fvec3_dot(jolt, jolt) > crash_jolt2)
        rider_crash(r);
}

void joint_distance_limit(dBodyID a, fvec3 point_a, dBodyID b, fvec3 point_b, float max_distance)
{
    fvec3 pa = body_point(a, point_a), pb = body_point(b, point_b);
    fvec3 d = pb - pa;
    float length = fvec3_length(d);
    if (!(length > max_distance))
        return;
    dContact c = {};
    c.surface.mode = contact_soft_mode;
    c.surface.mu = 0;
    float erp, cfm;
    if (!contact_soft_params(tether_stiffness, tether_damping, &erp, &cfm))
        return;
    c.surface.soft_erp = erp;
    c.surface.soft_cfm = cfm;
    // The normal is d itself, not a unit vector: ODE takes it as it is, and its length is
    // part of how hard the rope pulls a towards b.
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = (&pa.x)[i];
        c.geom.normal[i] = (&d.x)[i];
    }
    c.geom.depth = length - max_distance;
    contact_joint_add(&c, a, b, nullptr);
}

// Ties the rider body to the frame with three ropes that shorten as the countdown falls, and moves
// one foot towards its peg near the end.
void rider_tether(rider *r)
{
    dBodyID frame = r->bodies[body_frame], body = r->bodies[body_rider];
    if (!frame || !body)
        return;
    // The rider's place relative to the frame on the assembled bike, used as a point in the
    // frame's own coordinates.
    fvec3 seat = fvec3_from(r->info.rider_pos) - fvec3_from(r->info.frame_pos);
    // Full length from a countdown of 512 upward, half of it (2.5 ft) at 320, and zero from 128
    // down, where the points are held together.
    float length =
        tether_length * std::clamp(float(r->crash_countdown - tether_full) / tether_span, 0.0f, 1.0f);
    // Three points that do not lie on one line also turn the body back to its riding attitude; a
    // single rope would leave it free to spin.
    joint_distance_limit(frame, seat, body, {0, 0, 0}, length);
    joint_distance_limit(frame, seat + fvec3{-5, 10, 0}, body, {-5, 10, 0}, length);
    joint_distance_limit(frame, seat + fvec3{5, 10, 0}, body, {5, 10, 0}, length);

    if (r->crash_countdown > foot_climb_countdown)
        return;
    // One foot climbs back to its peg.
    int side = body_lean_angle(frame) < 0 ? 0 : 1;
    fvec3 target = body_point(frame, fvec3_from(r->info.pegs[side]) + fvec3{0, 3, 1});
    // The scaling and the cap at length 1 make a foot more than 1/32 ft away move at 4 ft/s and a
    // nearer one slow down in proportion: at 1/64 ft it moves at 2 ft/s, so it does not overshoot.
    fvec3 d = (target - fvec3_from(r->crash_feet[side][0])) * 32;
    if (d.x == 0 && d.y == 0 && d.z == 0)
        return;
    float len = fvec3_length(d);
    if (len > 1)
        d = d * (1 / len);
    fvec3_store(d * 4, r->crash_feet[side][1]);
}

namespace {

// The seat: the frame's body point where the rider body rides.
fvec3 seat_point(const rider *r)
{
    return fvec3_from(r->info.rider_pos) - fvec3_from(r->info.frame_pos);
}

// The sum of each of the three values, as a float, times 0: a sum of zeros when all three are
// finite as floats, NaN when one is not. The sane tests add these up and look once.
float zero_unless_infinite(const dReal *v)
{
    return float(v[0]) * 0.0f + float(v[1]) * 0.0f + float(v[2]) * 0.0f;
}

// Position, velocities (as floats) and orientation (as doubles) all finite, and the body no
// faster than any bike can go.
bool body_sane(dBodyID b)
{
    if (!b)
        return true;
    const dReal *q = ode_quaternion(b);
    fvec3 v = vel(b);
    double zero = q[0] * 0.0 + q[1] * 0.0 + q[2] * 0.0 + q[3] * 0.0;
    float zeros = zero_unless_infinite(ode_position(b)) + (v.x * 0.0f + v.y * 0.0f + v.z * 0.0f) +
                  zero_unless_infinite(ode_angular_vel(b));
    return zeros == 0 && zero == 0 && fvec3_dot(v, v) <= rider_sane_speed * rider_sane_speed;
}

bool forces_finite(dBodyID b)
{
    return !b || zero_unless_infinite(ode_force(b)) + zero_unless_infinite(ode_torque(b)) == 0;
}

void forces_clear(rider *r)
{
    for (dBodyID b : r->bodies)
        if (b) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
}

// The contacts and motors of this step that hold the rider's bodies (not his own six joints)
// were made from the state that went wrong: the world step leaves them out.
void disable_step_joints(rider *r)
{
    for (dBodyID b : r->bodies) {
        if (!b)
            continue;
        for (int i = 0, n = dBodyGetNumJoints(b); i < n; i++) {
            dJointID j = dBodyGetJoint(b, i);
            bool own = std::find(std::begin(r->joints), std::end(r->joints), j) != std::end(r->joints);
            int type = dJointGetType(j);
            if (!own && (type == dJointTypeContact || type == dJointTypeAMotor))
                dJointDisable(j);
        }
    }
}

// Controls that are not finite (a driver that computed from such a state) become none.
void controls_sane(rider *r)
{
    for (float *c : {&r->throttle, &r->clutch, &r->front_brake, &r->rear_brake, &r->steer, &r->sit, &r->back_up,
                     &r->lean, &r->dab_blend, &r->robot_throttle})
        if (!std::isfinite(*c))
            *c = 0;
    if (!std::isfinite(r->engine_speed) || !std::isfinite(r->drive_angle))
        r->engine_speed = r->drive_angle = 0;
}

void body_at_rest(dBodyID b, fvec3 at, const dMatrix3 rotation)
{
    dBodySetPosition(b, at.x, at.y, at.z);
    dBodySetRotation(b, rotation);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
}

// The bike at rest at its rest pose, turned by yaw and standing at (x, y, z); progress,
// controls and robot state stay as they are.
void bike_stand(rider *r, float x, float y, float z, float yaw)
{
    const bike_info &b = r->info;
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, yaw);
    const struct {
        int body;
        const float *pos;
    } parts[] = {
        {body_steering, b.steering_pos}, {body_fork_lower, b.fork_lower_pos}, {body_swingarm, b.swingarm_pos},
        {body_frame, b.frame_pos},       {body_front_wheel, b.front_wheel.pos}, {body_rear_wheel, b.rear_wheel.pos},
    };
    for (const auto &p : parts) {
        dBodyID body = r->bodies[p.body];
        if (!body)
            continue;
        dVector3 q, rest = {p.pos[0], p.pos[1], p.pos[2], 0};
        dMultiply0_331(q, turn, rest);
        body_at_rest(body, {float(q[0]) + x, float(q[1]) + y, float(q[2]) + z}, turn);
    }
    r->drive_angle = 0;
    r->engine_speed = 0;
}

} // namespace

float rider_rope_reach(const rider *r)
{
    const bike_info &b = r->info;
    float reach = 0.875f * (b.upper_arm + b.forearm);
    // A grip lies within its own length of the steering body's origin however the bars turn.
    fvec3 steering = fvec3_from(b.steering_pos) - fvec3_from(b.rider_pos);
    float hands = 0;
    for (int side = 0; side < 2; side++)
        hands = std::max(hands, fvec3_length(fvec3_from(b.shoulders[side])) + reach +
                                    fvec3_length(fvec3_from(b.grips[side])) + fvec3_length(steering));
    return std::max(tether_length, hands);
}

float rider_seat_distance(const rider *r)
{
    dBodyID frame = r->bodies[body_frame], body = r->bodies[body_rider];
    if (!frame || !body)
        return 0;
    return fvec3_length(contact_body_position(body) - body_point(frame, seat_point(r)));
}

int rider_keep_sane(rider *r)
{
    dBodyID frame = r->bodies[body_frame], body = r->bodies[body_rider];
    if (!frame || !body)
        return rider_sane;
    bool bike = true;
    for (int i = 0; i < rider_body_count; i++)
        if (i != body_rider)
            bike = bike && body_sane(r->bodies[i]);
    float distance = rider_seat_distance(r);
    // The rope never reaches less than the tether: within that the bike data need not be asked.
    bool rider_ok = body_sane(body) && (distance <= rider_sane_reach_factor * tether_length ||
                                        distance <= rider_sane_reach_factor * rider_rope_reach(r));
    bool forces = true;
    for (dBodyID b : r->bodies)
        forces = forces && forces_finite(b);
    controls_sane(r);
    if (bike && rider_ok && forces)
        return rider_sane;
    disable_step_joints(r);
    forces_clear(r);
    r->sane_resets++;
    if (bike && rider_ok) {
        // Sound bodies with forces that are not finite: this step goes without them.
        tavl_log("Rider %s: forces gone wrong; left out of this step\n", r->number);
        return rider_forces_dropped;
    }

    int result = rider_put_back_on_bike;
    if (!bike) {
        // Back at the last gate he passed (the first before any), facing the way the course runs.
        result = rider_bike_put_back;
        fvec3 at = fvec3_from(r->saved_positions[body_frame]) - fvec3_from(r->info.frame_pos);
        float yaw = 0;
        if (timing_course.checkpoints && timing_course.checkpoint_count > 0) {
            int passed = std::max(r->checkpoints_passed - 1, 0);
            const checkpoint &c = timing_course.checkpoints[checkpoint_of_passage(passed)];
            at = {c.point[0], 0, c.point[2]};
            if (c.vector[0] != 0 || c.vector[2] != 0)
                yaw = std::atan2(-c.vector[0], -c.vector[2]);
        }
        if (!fvec3_finite(at))
            at = {};
        float ground = !the_track.heights.empty() ? terrain_height(&the_track, at.x, at.z) : 0;
        bike_stand(r, at.x, std::isfinite(ground) ? ground + 0.5f : at.y, at.z, yaw);
    }
    // As at the end of a crash: the rider on his seat, attached, moving with the bike.
    bike_rider_reattach(r);
    fvec3 seat = contact_body_position(body);
    fvec3 v = ode_point_velocity(frame, seat);
    dBodySetLinearVel(body, v.x, v.y, v.z);
    const dReal *w = ode_angular_vel(frame);
    dBodySetAngularVel(body, w[0], w[1], w[2]);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
    r->crash_countdown = 0;
    r->bump_timer = 0;
    r->landing_damping = 1;
    for (auto &slot : r->velocity_ring)
        fvec3_store(v, slot);
    for (auto &foot : r->crash_feet) {
        fvec3_store(seat, foot[0]);
        fvec3_store(v, foot[1]);
    }
    tavl_log("Rider %s: %s gone wrong (%.1f ft from his seat); %s\n", r->number, bike ? "rider body" : "bike",
             distance, bike ? "put back on his bike" : "bike put back at his last gate");
    return result;
}
