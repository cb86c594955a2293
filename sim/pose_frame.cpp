// Pose frames: packing, applying, blending and the per-slot history.
#include "sim/pose_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ode/ode.h>

#include "data/vec.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/ode_util.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "track/terrain.h"

// Packing and applying both take their position range from here through pose_scale_of, so a frame
// lands in the right place only under the world_size and min_height it was packed with.
pose_terrain pose_world;
pose_history pose_histories[pose_history_slots];

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float rider_offset_range = 16; // ft either way
constexpr float rpm_range = 32768;
// Added in rider_apply_pose_frame after rider_feet_step has taken 4 * sim_step_f off dab_blend, so
// it has to be the larger of the two for the feet to go down.
constexpr float crashed_dab_rise = 8.0f / 128.0f;

// Byte offsets of the version-5 layout.
enum {
    // Bytes 0 to 19 mean the same in both versions. The two-byte engine speed at 37 ends the frame
    // at 39 bytes, and at 24 it ends the version-4 frame at 26.
    at_frame_x = 0, at_frame_y = 3, at_frame_z = 6, at_frame_quat = 9,
    at_steer = 17, at_swingarm = 18, at_fork = 19,
    at_rider_offset = 20, at_rider_quat = 26,
    at_front_wheel = 34, at_rear_wheel = 35, at_state = 36, at_engine = 37,
};
// Version 4 moves the tail up.
enum { v4_slide = 20, v4_front_wheel = 21, v4_rear_wheel = 22, v4_state = 23, v4_engine = 24 };


uint32_t max_code(int bytes) { return bytes == 3 ? 0xffffffu : (bytes == 2 ? 0xffffu : 0xffu); }

// Stores the lowest byte first whatever the host's byte order, so frames can move between
// machines: 0x123456 in three bytes becomes 56 34 12. Bits above the width are dropped.
void put_code(uint8_t *at, int bytes, uint32_t code)
{
    for (int i = 0; i < bytes; i++)
        at[i] = (uint8_t)(code >> (8 * i));
}

uint32_t get_code(const uint8_t *at, int bytes)
{
    uint32_t code = 0;
    for (int i = 0; i < bytes; i++)
        code |= (uint32_t)at[i] << (8 * i);
    return code;
}

// f in [0, 1] as floor(f (2^n - 1)).
void put_fraction(uint8_t *at, int bytes, float f)
{
    // The clamp keeps the code within its width. The product is taken in double because a float
    // cannot hold f times 0xffffff exactly. Flooring makes values come back slightly low: 0.5 in
    // one byte is 127.5, stored as 127 and read as 0.498.
    f = clampf(f, 0, 1);
    put_code(at, bytes, (uint32_t)std::floor((double)f * max_code(bytes)));
}

float get_fraction(const uint8_t *at, int bytes) { return (float)get_code(at, bytes) / (float)max_code(bytes); }

// Maps each component from -1..1 onto 0..1. Zero falls on 32767.5 and is floored to 32767, which
// get_quat reads as about -0.000015, so a decoded quaternion is only nearly of unit length.
void put_quat(uint8_t *at, const float q[4])
{
    for (int i = 0; i < 4; i++)
        put_fraction(at + 2 * i, 2, (clampf(q[i], -1, 1) + 1) * 0.5f);
}

void get_quat(const uint8_t *at, float q[4])
{
    for (int i = 0; i < 4; i++)
        q[i] = 2 * get_fraction(at + 2 * i, 2) - 1;
}

// Puts -pi at 0, straight ahead at 0.5 and pi at 1. The two ends are the same wheel position,
// which is why pose_frame_lerp has to treat wheels as circular.
float wheel_fraction(float a) { return (clampf(a, -pi, pi) + pi) / (2 * pi); }
float wheel_angle(float f) { return 2 * pi * f - pi; }

// Low three bits hold the gear, bit 3 the dab and the high four bits the throttle. Gear stops at 6
// because 7 marks a crash, and then the high bits carry the countdown instead.
uint8_t state_byte(const pose_values &v)
{
    // Squeezes countdown 1..128 into 0..15. For 64 it is 945 / 127 = 7, giving the byte 0x77, and
    // read_state turns that back into 7 * 127 / 15 + 1 = 60. The + 1 there keeps a crash from
    // decoding as 0, which means riding.
    if (v.crash_countdown >= 1)
        return (uint8_t)(7 | std::min(15, (v.crash_countdown * 15 - 15) / 127) << 4);
    int gear = std::clamp(v.gear, 0, 6);
    // Truncates to sixteenths of the nibble's range: 0.5 becomes 7 and is read back as 7 / 15,
    // about 0.467. Full throttle survives exactly as 15.
    int throttle = std::clamp((int)(v.throttle * 15), 0, 15);
    return (uint8_t)(gear | (v.dab ? 8 : 0) | throttle << 4);
}

void read_state(uint8_t state, pose_values *v)
{
    int high = state >> 4;
    if ((state & 7) == 7) {
        v->crash_countdown = (high * 127) / 15 + 1;
        v->gear = 0;
        v->dab = 0;
        v->throttle = 0;
        return;
    }
    v->crash_countdown = 0;
    v->gear = state & 7;
    v->dab = (state & 8) != 0;
    v->throttle = clampf(high / 15.0f, 0, 1);
}


// Rotation (as an ODE quaternion) about a body-frame axis.
void axis_quat(dQuaternion q, const float axis[3], float angle)
{
    dQFromAxisAndAngle(q, axis[0], axis[1], axis[2], angle);
}

// The product goes through a temporary, so out may be the same array as a or b.
void quat_mul(dQuaternion out, const dReal *a, const dQuaternion b)
{
    dQuaternion result;
    dQMultiply0(result, a, b);
    memcpy(out, result, sizeof result);
}


} // namespace

// Marks the entries empty through their steps alone and leaves the frame bytes as they are. It has
// to run before the first lookup, because the zero-filled globals would otherwise read as frames
// received for step 0.
void pose_history_reset()
{
    for (pose_history &h : pose_histories) {
        h.newest = 0;
        for (int &s : h.steps)
            s = -1;
    }
}

// Overwrites the oldest entry once the ring is full. Callers should append in rising step order,
// since pose_frame_at_step walks back from the newest entry and stops at the first smaller step.
void pose_history_append(int slot, int step, const pose_frame &frame)
{
    if (slot < 0 || slot >= pose_history_slots)
        return;
    pose_history &h = pose_histories[slot];
    // The double modulo brings even a negative index into 0..127. After a reset newest is 0, so
    // the first frame goes into entry 1 and entry 0 stays empty until the ring wraps.
    h.newest = ((h.newest + 1) % pose_history_size + pose_history_size) % pose_history_size;
    h.steps[h.newest] = step;
    h.frames[h.newest] = frame;
}

// Scales each value to a fraction of its range and floors it to a code, clamping what lies
// outside. The scale's world_size, swingarm_range and fork_travel are divisors and must not be
// zero; pose_scale_of sees to that.
void pose_frame_encode(const pose_values &v, const pose_scale &s, uint8_t out[pose_frame_size])
{
    const float size = s.world_size;
    put_fraction(out + at_frame_x, 3, clampf(v.frame_pos[0], 0, size) / size);
    put_fraction(out + at_frame_y, 3, (clampf(v.frame_pos[1], s.min_height, s.min_height + size) - s.min_height) / size);
    put_fraction(out + at_frame_z, 3, clampf(v.frame_pos[2], 0, size) / size);
    put_quat(out + at_frame_quat, v.frame_quat);
    // Steering covers 45 degrees either way, so adding pi/4 and multiplying by 2/pi gives 0..1.
    // Straight ahead is stored as 127 and comes back as about -0.003 rad.
    put_fraction(out + at_steer, 1, (clampf(v.steer, -pi / 4, pi / 4) + pi / 4) * (2 / pi));
    // Swingarm and fork run from minus their full range up to 0, so code 0 is the far end of the
    // range and 255 is the zero position.
    put_fraction(out + at_swingarm, 1, (clampf(v.swingarm, -s.swingarm_range, 0) + s.swingarm_range) / s.swingarm_range);
    put_fraction(out + at_fork, 1, (clampf(v.fork, -s.fork_travel, 0) + s.fork_travel) / s.fork_travel);
    for (int i = 0; i < 3; i++)
        put_fraction(out + at_rider_offset + 2 * i, 2,
                     (clampf(v.rider_offset[i], -rider_offset_range, rider_offset_range) + rider_offset_range) /
                         (2 * rider_offset_range));
    put_quat(out + at_rider_quat, v.rider_quat);
    put_fraction(out + at_front_wheel, 1, wheel_fraction(v.front_wheel));
    put_fraction(out + at_rear_wheel, 1, wheel_fraction(v.rear_wheel));
    out[at_state] = state_byte(v);
    // Converts rad/s to revolutions per minute for packing. Negative speeds are stored as 0.
    float rpm = v.engine_speed * 60 / (2 * pi);
    put_fraction(out + at_engine, 2, clampf(rpm, 0, rpm_range) / rpm_range);
}

// Inverts pose_frame_encode with the same scale. An unknown version returns 0 before touching the
// output; the caller must supply as many bytes as the version's layout takes, as no length is
// checked here.
int pose_frame_decode(const uint8_t *f, int version, const pose_scale &s, pose_values *v)
{
    if (version != 4 && version != 5)
        return 0;
    const float size = s.world_size;
    v->frame_pos[0] = size * get_fraction(f + at_frame_x, 3);
    v->frame_pos[1] = s.min_height + size * get_fraction(f + at_frame_y, 3);
    v->frame_pos[2] = size * get_fraction(f + at_frame_z, 3);
    get_quat(f + at_frame_quat, v->frame_quat);
    v->steer = get_fraction(f + at_steer, 1) * pi / 2 - pi / 4;
    v->swingarm = s.swingarm_range * get_fraction(f + at_swingarm, 1) - s.swingarm_range;
    v->fork = s.fork_travel * get_fraction(f + at_fork, 1) - s.fork_travel;
    if (version == 5) {
        for (int i = 0; i < 3; i++)
            v->rider_offset[i] = 2 * rider_offset_range * get_fraction(f + at_rider_offset + 2 * i, 2) - rider_offset_range;
        get_quat(f + at_rider_quat, v->rider_quat);
        v->front_wheel = wheel_angle(get_fraction(f + at_front_wheel, 1));
        v->rear_wheel = wheel_angle(get_fraction(f + at_rear_wheel, 1));
        read_state(f[at_state], v);
        v->engine_speed = rpm_range * get_fraction(f + at_engine, 2) * 2 * pi / 60;
        v->slide = 0;
    } else {
        v->slide = get_fraction(f + v4_slide, 1);
        // Version 4 has no rider pose of its own, only the slide fraction. The rider gets the
        // frame's rotation and a zero offset here, and rider_apply_pose_frame works out the real
        // seat position from the slide.
        memcpy(v->rider_quat, v->frame_quat, sizeof v->rider_quat);
        for (float &o : v->rider_offset)
            o = 0;
        v->front_wheel = wheel_angle(get_fraction(f + v4_front_wheel, 1));
        v->rear_wheel = wheel_angle(get_fraction(f + v4_rear_wheel, 1));
        read_state(f[v4_state], v);
        v->engine_speed = rpm_range * get_fraction(f + v4_engine, 2) * 2 * pi / 60;
    }
    return 1;
}

// Blends in the version-5 layout, going from a at t = 0 to b at t = 1. Plain ranges are blended as
// fractions, so no scale is needed; rotations, wheels and the state byte need their own handling.
void pose_frame_lerp(pose_frame *out, const pose_frame &a, const pose_frame &b, float t)
{
    struct field {
        int at, bytes;
    };
    static const field fractions[] = {
        {at_frame_x, 3}, {at_frame_y, 3}, {at_frame_z, 3}, {at_steer, 1}, {at_swingarm, 1}, {at_fork, 1},
        {at_rider_offset, 2}, {at_rider_offset + 2, 2}, {at_rider_offset + 4, 2}, {at_engine, 2},
    };
    // Built apart from out, so out may be one of the two inputs.
    pose_frame result;
    for (const field &f : fractions) {
        float fa = get_fraction(a.bytes + f.at, f.bytes);
        float fb = get_fraction(b.bytes + f.at, f.bytes);
        put_fraction(result.bytes + f.at, f.bytes, clampf(fa + (fb - fa) * t, 0, 1));
    }
    for (int at : {(int)at_frame_quat, (int)at_rider_quat}) {
        float qa[4], qb[4], q[4];
        get_quat(a.bytes + at, qa);
        get_quat(b.bytes + at, qb);
        float d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        // A quaternion and its negation are the same rotation. With a negative dot product the
        // blend would go the long way round, so one side is negated first.
        if (d < 0)
            for (float &c : qa)
                c = -c;
        float length = 0;
        for (int i = 0; i < 4; i++) {
            q[i] = qa[i] + (qb[i] - qa[i]) * t;
            length += q[i] * q[i];
        }
        // A straight blend of two unit quaternions is shorter than unit length, so it is scaled
        // back before packing. A zero length gives zeros rather than a division by zero.
        length = std::sqrt(length);
        for (float &c : q)
            c = length > 0 ? clampf(c / length, -1, 1) : 0;
        put_quat(result.bytes + at, q);
    }
    for (int at : {(int)at_front_wheel, (int)at_rear_wheel}) {
        float fa = get_fraction(a.bytes + at, 1);
        float fb = get_fraction(b.bytes + at, 1);
        // A wheel turns at most an eighth backward or seven eighths forward between frames.
        if (fb < fa - 0.125f)
            fa -= 1;
        else if (fb > fa + 0.875f)
            fb -= 1;
        // From 0.9 to 0.1 the wheel rolled forward past the wrap, so fa has become -0.1. At t =
        // 0.25 this gives -0.05, and adding 1 below brings it to 0.95.
        float f = fa + (fb - fa) * t;
        if (f < 0)
            f += 1;
        put_fraction(result.bytes + at, 1, clampf(f, 0, 1));
    }
    int low_a = a.bytes[at_state] & 15, low_b = b.bytes[at_state] & 15;
    result.bytes[at_state] = (uint8_t)((a.bytes[at_state] & 0xf0) | ((int)(low_a + (low_b - low_a) * t) & 15));
    *out = result;
}

// Finds the latest entry before the step and blends it with its successor. Past the newest frame
// it holds that frame, before the first it gives the first, and with no usable history it packs
// the live rider. Without a rider, or for a bad slot, out stays zero.
void pose_frame_at_step(int slot, pose_frame *out, int step)
{
    *out = pose_frame{};
    if (slot < 0 || slot >= pose_history_slots)
        return;
    const pose_history &h = pose_histories[slot];
    const int n = pose_history_size;
    int newest = (h.newest % n + n) % n;
    int b = -1;
    for (int i = 0; i < n; i++) {
        int index = ((newest - i) % n + n) % n;
        // Empty entries hold -1 and so also stop the search for a step of 0 or more. In a partly
        // filled ring that leaves b on the empty entry just before the oldest frame.
        if (h.steps[index] < step) {
            b = index;
            break;
        }
    }
    int c = (b + 1) % n;
    int d = b >= 0 ? h.steps[b] : 0, e = b >= 0 ? h.steps[c] : 0;
    // Has to come before the b == newest test: in an empty ring the search also stops at newest,
    // and its unset frame would be returned. b < 0 means that no stored step is smaller than the
    // one asked for.
    if (b < 0 || (d == -1 && e == -1)) {
        rider *r = slot >= 0 && slot < race_slots ? race.riders[slot] : nullptr;
        if (r)
            rider_pack_pose_frame(r, out->bytes);
        return;
    }
    if (b == newest) {
        *out = h.frames[b];
        return;
    }
    // Either the step precedes the first received frame, or the successor matches it exactly and
    // needs no blending.
    if (d == -1 || e == step) {
        *out = h.frames[c];
        return;
    }
    // With frames for steps 100 and 104, step 101 blends at t = 0.25. The check also keeps e - d
    // above zero, so entries out of order fall back to the earlier frame.
    if (d < step && step < e && d < e)
        pose_frame_lerp(out, h.frames[b], h.frames[c], (float)(step - d) / (float)(e - d));
    else
        *out = h.frames[b];
}

// Replaces missing or non-positive ranges by 1, because encoding divides by them.
pose_scale pose_scale_of(const rider *r)
{
    pose_scale s;
    s.world_size = pose_world.world_size > 0 ? pose_world.world_size : 1;
    s.min_height = pose_world.min_height;
    s.swingarm_range = r->info.swingarm_range > 0 ? r->info.swingarm_range : 1;
    s.fork_travel = r->info.fork_travel > 0 ? r->info.fork_travel : 1;
    return s;
}

void rider_pack_pose_frame(const rider *r, uint8_t out[pose_frame_size])
{
    pose_values v;
    const dReal *p = ode_position(r->bodies[body_frame]);
    const dReal *q = ode_quaternion(r->bodies[body_frame]);
    const dReal *rp = ode_position(r->bodies[body_rider]);
    const dReal *rq = ode_quaternion(r->bodies[body_rider]);
    for (int i = 0; i < 3; i++) {
        v.frame_pos[i] = (float)p[i];
        // The offset is taken in world axes, not in the frame's, and subtracted before narrowing
        // to float so that large track coordinates cost it less precision.
        v.rider_offset[i] = (float)(rp[i] - p[i]);
    }
    for (int i = 0; i < 4; i++) {
        v.frame_quat[i] = (float)q[i];
        v.rider_quat[i] = (float)rq[i];
    }
    v.steer = (float)dJointGetHingeAngle(r->joints[joint_steering]);
    v.swingarm = (float)dJointGetHingeAngle(r->joints[joint_swingarm]);
    v.fork = (float)dJointGetSliderPosition(r->joints[joint_fork]);
    v.front_wheel = (float)dJointGetHingeAngle(r->joints[joint_front_axle]);
    v.rear_wheel = (float)dJointGetHingeAngle(r->joints[joint_rear_axle]);
    v.gear = r->gear;
    v.dab = r->dab_blend > 0;
    v.throttle = r->throttle;
    v.crash_countdown = r->crash_countdown;
    v.engine_speed = r->engine_speed;
    pose_frame_encode(v, pose_scale_of(r), out);
}

// Places the bodies from the frame body outward, each from its parent's new pose: steering, then
// fork and front wheel, swingarm, then rear wheel. Then it sets the crash or riding state and last
// derives velocities from the change since the previous frame. An unknown version leaves the rider
// untouched.
void rider_apply_pose_frame(rider *r, const uint8_t *frame, int version, int span)
{
    pose_values v;
    if (!pose_frame_decode(frame, version, pose_scale_of(r), &v))
        return;
    const bike_info &info = r->info;
    dBodyID *b = r->bodies;
    const int clock_running = race.step_counter > 0;
    dQuaternion before[rider_body_count];
    // The old rotations must be copied before the bodies are moved; the angular velocities at the
    // end are measured from them.
    if (clock_running)
        for (int i = 0; i < rider_body_count; i++)
            memcpy(before[i], ode_quaternion(b[i]), sizeof(dQuaternion));

    dQuaternion q, turn;
    dVector3 at;
    float rel[3];

    dBodySetPosition(b[body_frame], v.frame_pos[0], v.frame_pos[1], v.frame_pos[2]);
    q[0] = v.frame_quat[0], q[1] = v.frame_quat[1], q[2] = v.frame_quat[2], q[3] = v.frame_quat[3];
    dBodySetQuaternion(b[body_frame], q);
    const dReal *frame_q = ode_quaternion(b[body_frame]);

    // The bike_info positions share one set of design coordinates, so subtracting the parent
    // body's position gives an offset in the parent's own axes.
    vec3_sub(info.steering_pos, info.frame_pos, rel);
    ode_body_point(b[body_frame], rel, at);
    dBodySetPosition(b[body_steering], at[0], at[1], at[2]);
    float steer_axis[3];
    vec3_sub(info.steering_pos, info.fork_lower_pos, steer_axis);
    // The axis runs up along the fork and need not be of unit length, as ODE normalizes it.
    // Multiplying the turn on the right of frame_q applies it in the frame's axes.
    axis_quat(turn, steer_axis, v.steer);
    quat_mul(q, frame_q, turn);
    dBodySetQuaternion(b[body_steering], q);

    dMatrix3 swing;
    dRFromAxisAndAngle(swing, 1, 0, 0, v.swingarm);
    float arm[3];
    // The swingarm body sits away from its pivot, so its centre must swing round the pivot as well
    // as turn. Setting the rotation alone would pull the arm off its hinge.
    vec3_sub(info.swingarm_pos, info.swingarm_pivot, arm);
    dVector3 arm_in = {arm[0], arm[1], arm[2], 0}, arm_turned;
    dMultiply0_331(arm_turned, swing, arm_in);
    for (int i = 0; i < 3; i++)
        rel[i] = info.swingarm_pivot[i] + (float)arm_turned[i] - info.frame_pos[i];
    ode_body_point(b[body_frame], rel, at);
    dBodySetPosition(b[body_swingarm], at[0], at[1], at[2]);
    const float x_axis[3] = {1, 0, 0};
    axis_quat(turn, x_axis, v.swingarm);
    quat_mul(q, frame_q, turn);
    dBodySetQuaternion(b[body_swingarm], q);

    // The unit direction runs from steering to lower fork. As v.fork is zero or negative, it
    // shortens that distance: -0.5 brings the lower fork half a foot closer to the steering body.
    float u[3];
    vec3_sub(info.fork_lower_pos, info.steering_pos, u);
    float ul = vec3_length(u);
    for (float &c : u)
        c = ul > 0 ? c / ul : 0;
    for (int i = 0; i < 3; i++)
        rel[i] = info.fork_lower_pos[i] + v.fork * u[i] - info.steering_pos[i];
    ode_body_point(b[body_steering], rel, at);
    dBodySetPosition(b[body_fork_lower], at[0], at[1], at[2]);
    // The fork slides without turning, so the lower part shares the steering body's rotation.
    dBodySetQuaternion(b[body_fork_lower], ode_quaternion(b[body_steering]));

    dVector3 rider_at;
    dQuaternion rider_q;
    if (version == 5) {
        for (int i = 0; i < 3; i++)
            rider_at[i] = v.frame_pos[i] + v.rider_offset[i];
        for (int i = 0; i < 4; i++)
            rider_q[i] = v.rider_quat[i];
    } else {
        float axis[3] = {info.rider_slide_axis[0], info.rider_slide_axis[1], info.rider_slide_axis[2]};
        float al = vec3_length(axis);
        // Version 4 slides the rider along a fixed axis of the frame: with a range of -0.5 to 0.5,
        // a slide of 0.25 gives -0.25 ft from the seat position.
        float slide = info.rider_slide_range[0] + (info.rider_slide_range[1] - info.rider_slide_range[0]) * v.slide;
        for (int i = 0; i < 3; i++)
            rel[i] = (al > 0 ? slide * axis[i] / al : 0) + info.rider_pos[i] - info.frame_pos[i];
        ode_body_point(b[body_frame], rel, rider_at);
        memcpy(rider_q, frame_q, sizeof rider_q);
    }
    dBodySetPosition(b[body_rider], rider_at[0], rider_at[1], rider_at[2]);
    dBodySetQuaternion(b[body_rider], rider_q);

    // Wheel angles turn about -x while the swingarm angle turns about +x. The wheels come last
    // because they hang on the lower fork and swingarm placed above.
    const float back_axis[3] = {-1, 0, 0};
    vec3_sub(info.front_wheel.pos, info.fork_lower_pos, rel);
    ode_body_point(b[body_fork_lower], rel, at);
    dBodySetPosition(b[body_front_wheel], at[0], at[1], at[2]);
    axis_quat(turn, back_axis, v.front_wheel);
    quat_mul(q, ode_quaternion(b[body_fork_lower]), turn);
    dBodySetQuaternion(b[body_front_wheel], q);
    vec3_sub(info.rear_wheel.pos, info.swingarm_pos, rel);
    ode_body_point(b[body_swingarm], rel, at);
    dBodySetPosition(b[body_rear_wheel], at[0], at[1], at[2]);
    axis_quat(turn, back_axis, v.rear_wheel);
    quat_mul(q, ode_quaternion(b[body_swingarm]), turn);
    dBodySetQuaternion(b[body_rear_wheel], q);

    if (v.crash_countdown > 0) {
        // Runs on the first crashed frame alone. The feet must be read before crash_countdown is
        // set, since rider_feet_positions would otherwise blend toward crash_feet, which are being
        // filled here. Attaching the joint to no bodies releases the rider from the bike.
        if (r->crash_countdown == 0) {
            float feet[2][3] = {};
            rider_feet_positions(r, feet[0], nullptr, feet[1], nullptr);
            for (int i = 0; i < 2; i++) {
                float velocity[3];
                ode_point_velocity(b[body_rider], feet[i], velocity);
                for (int k = 0; k < 3; k++) {
                    r->crash_feet[i][0][k] = feet[i][k];
                    r->crash_feet[i][1][k] = velocity[k];
                }
            }
            if (r->joints[joint_rider])
                dJointAttach(r->joints[joint_rider], nullptr, nullptr);
        }
        r->throttle = 0;
        r->crash_countdown = v.crash_countdown;
    } else {
        if (r->crash_countdown > 0) {
            // Re-attach at the seat, then put the frame's rider pose back.
            bike_rider_reattach(r);
            dBodySetPosition(b[body_rider], rider_at[0], rider_at[1], rider_at[2]);
            dBodySetQuaternion(b[body_rider], rider_q);
        }
        r->crash_countdown = 0;
        // Steps down to the highest gear that has a ratio: gear 5 on a bike whose fifth ratio is 0
        // becomes 4. Gear 0 needs no ratio.
        int gear = std::min(v.gear, 5);
        while (gear > 0 && !(info.gear_ratios[gear] > 0))
            gear--;
        r->gear = gear;
        r->throttle = clampf(v.throttle, 0, 1);
    }
    // Needs the crash state set above, and both uses it and lowers dab_blend, so the rise is added
    // afterwards.
    rider_feet_step(r);
    if (r->crash_countdown > 0 || v.dab)
        r->dab_blend = std::min(1.0f, r->dab_blend + crashed_dab_rise);
    r->engine_speed = v.engine_speed;

    // Velocity is distance over time at 128 steps a second: 0.5 ft in 4 steps is 0.5 / 0.03125 =
    // 16 ft/s. Without a positive span or a running clock the velocities stay as they were.
    if (span > 0 && clock_running) {
        float seconds = (float)span / 128.0f;
        for (int i = 0; i < rider_body_count; i++) {
            const dReal *p = ode_position(b[i]);
            dBodySetLinearVel(b[i], (p[0] - r->saved_positions[i][0]) / seconds,
                              (p[1] - r->saved_positions[i][1]) / seconds, (p[2] - r->saved_positions[i][2]) / seconds);
            float q0[4], q1[4], w[3];
            const dReal *now = ode_quaternion(b[i]);
            for (int k = 0; k < 4; k++) {
                q0[k] = (float)before[i][k];
                q1[k] = (float)now[k];
            }
            quat_delta(w, q0, q1);
            // quat_delta already multiplies by 128, so dividing by the steps is enough: 0.1 rad
            // over 4 steps gives 12.8 / 4 = 3.2 rad/s.
            dBodySetAngularVel(b[i], w[0] / span, w[1] / span, w[2] / span);
        }
    }
    // Saved after the velocities, which need the previous frame's positions, and saved even with
    // span 0 so that the next frame and rider_extrapolate have a base.
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = ode_position(b[i]);
        for (int k = 0; k < 3; k++)
            r->saved_positions[i][k] = (float)p[k];
    }
}

// Shifts the whole rider by the frame body's velocity, starting from the saved positions. Repeated
// calls with a growing step count therefore do not add up: at 32 ft/s, 8 steps is 2 ft from the
// last frame. Rotations are kept.
void rider_extrapolate(rider *r, int steps)
{
    const dReal *velocity = ode_linear_vel(r->bodies[body_frame]);
    float delta[3];
    for (int i = 0; i < 3; i++)
        delta[i] = (float)velocity[i] * ((float)steps / 128.0f);
    float p[3];
    for (int i = 0; i < 3; i++)
        p[i] = r->saved_positions[body_rear_wheel][i] + delta[i];
    // Takes the lowest point of the rear wheel, one ring radius down along the frame's own axis.
    // If the ground there is higher, every body is lifted by the difference, so the pose stays
    // rigid.
    float down[3];
    ode_body_axis(r->bodies[body_frame], 0, -r->info.rear_wheel.ring_radius, 0, down);
    float qx = p[0] + down[0], qy = p[1] + down[1], qz = p[2] + down[2];
    if (pose_world.ground) {
        float h = !pose_world.ground->heights.empty() ? terrain_height(pose_world.ground, qx, qz) : 0;
        if (h > qy)
            delta[1] += h - qy;
    }
    for (int i = 0; i < rider_body_count; i++)
        dBodySetPosition(r->bodies[i], r->saved_positions[i][0] + delta[0], r->saved_positions[i][1] + delta[1],
                         r->saved_positions[i][2] + delta[2]);
}

// Keeps one set of velocities per rider; a second save replaces the first before
// rider_restore_velocities can bring it back.
void rider_save_velocities(rider *r)
{
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *l = ode_linear_vel(r->bodies[i]);
        const dReal *a = ode_angular_vel(r->bodies[i]);
        for (int k = 0; k < 3; k++) {
            r->saved_linear_vel[i][k] = (float)l[k];
            r->saved_angular_vel[i][k] = (float)a[k];
        }
    }
}

void rider_restore_velocities(rider *r)
{
    for (int i = 0; i < rider_body_count; i++) {
        const float *l = r->saved_linear_vel[i];
        const float *a = r->saved_angular_vel[i];
        dBodySetLinearVel(r->bodies[i], l[0], l[1], l[2]);
        dBodySetAngularVel(r->bodies[i], a[0], a[1], a[2]);
    }
}

// Turns the rider about the world origin, so move it there first to turn it in place. The rotation
// replaces each body's own instead of being added to it, which suits bodies that start unrotated.
void rider_rotate(rider *r, float ax, float ay, float az, float angle)
{
    dMatrix3 rotation;
    dRFromAxisAndAngle(rotation, ax, ay, az, angle);
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = ode_position(r->bodies[i]);
        dVector3 from = {p[0], p[1], p[2], 0}, to;
        dMultiply0_331(to, rotation, from);
        dBodySetRotation(r->bodies[i], rotation);
        dBodySetPosition(r->bodies[i], to[0], to[1], to[2]);
    }
}

// Gives the rotation about axis c that carries a by delta, as axis times angle. c may have any
// length but zero. For c = (0,0,2), a = (1,0,0) and delta = (-1,1,0) the result is (0, 0, pi/2).
void axis_rotation_vector(float out[3], const float c[3], const float a[3], const float delta[3])
{
    float cl = vec3_length(c);
    float u[3] = {c[0] / cl, c[1] / cl, c[2] / cl};
    float along = vec3_dot(a, u);
    // Only the part of a at right angles to the axis turns, so the angle is measured on that part.
    float v[3] = {a[0] - along * u[0], a[1] - along * u[1], a[2] - along * u[2]};
    float turn[3];
    vec3_cross(u, v, turn);
    // acos gives no sign. If the motion runs against a positive turn about u, the axis is flipped
    // instead.
    if (vec3_dot(delta, turn) < 0)
        for (float &k : u)
            k = -k;
    float moved[3] = {v[0] + delta[0], v[1] + delta[1], v[2] + delta[2]};
    float vl = vec3_length(v), ml = vec3_length(moved);
    float cosine = (vl > 0 && ml > 0) ? vec3_dot(v, moved) / (vl * ml) : 1;
    float angle = std::acos(clampf(cosine, -1, 1));
    for (int i = 0; i < 3; i++)
        out[i] = u[i] * angle;
}

// Rotation from q0 to q1 as a vector, scaled to rad/s for poses one step apart. It compares how
// the three body axes moved.
void quat_delta(float out[3], const float q0[4], const float q1[4])
{
    float m0[3][3], m1[3][3];
    quat_to_matrix(m0, q0[0], q0[1], q0[2], q0[3]);
    quat_to_matrix(m1, q1[0], q1[1], q1[2], q1[3]);
    float axes[3][3], deltas[3][3];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) {
            axes[k][i] = m0[i][k];
            deltas[k][i] = m1[i][k] - m0[i][k];
        }
    // A rotation moves each vector at right angles to its axis, so the cross product of two such
    // moves points along the axis.
    float c1[3], c2[3], c3[3];
    vec3_cross(deltas[0], deltas[1], c1);
    vec3_cross(deltas[1], deltas[2], c2);
    vec3_cross(deltas[2], deltas[0], c3);
    float l1 = vec3_dot(c1, c1), l2 = vec3_dot(c2, c2), l3 = vec3_dot(c3, c3);
    out[0] = out[1] = out[2] = 0;
    if (l1 == 0 && l2 == 0 && l3 == 0)
        return;
    // Uses the longest product, since a short one comes from nearly parallel or tiny moves and
    // gives a poor direction. The body axis passed along is one of the pair, so it did move.
    if (l1 >= l2 && l1 >= l3)
        axis_rotation_vector(out, c1, axes[0], deltas[0]);
    else if (l1 > l2 || l2 < l3)
        axis_rotation_vector(out, c3, axes[2], deltas[2]);
    else
        axis_rotation_vector(out, c2, axes[1], deltas[1]);
    for (int i = 0; i < 3; i++)
        out[i] = (float)(out[i] * 128.0);
}
