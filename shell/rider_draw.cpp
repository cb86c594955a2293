// The rider drawing's front end: the bodies read into float copies, the torso tilted back in
// the copy when the shoulders crowd the grips, arms and legs placed by two-bone IK, the bones
// turned into the rider body's own coordinates for skinning, and the helmet's look toward the
// way the rider goes. Reads dynamics bodies, never writes them.
#include "shell/rider_draw.h"

#include <algorithm>
#include <cmath>

#include "data/vec.h"
#include "sim/ode_util.h"
#include "shell/scene.h"
#include "sim/pose_geom.h"

float draw_alpha = 1;

namespace {

// Bind directions of the data set's rider (arms out to the sides, legs straight down), in
// the rider body's coordinates: where each limb bone points before it is posed.
constexpr fvec3 bind_left_arm = {-1, 0, 0}, bind_right_arm = {1, 0, 0}, bind_leg = {0, -1, 0};
// How far the helmet looks ahead: the speed at which the look stops leaning on the motion.
constexpr float head_motion_speed = 32;
constexpr float head_pitch_speed = 60;
constexpr float head_pitch_gain = 7.0f / 1200;
constexpr float head_up_pull = 0.5f;
constexpr float head_look_pull = 0.75f;
// Arm hints: elbows out and down, behind the shoulders.
constexpr float elbow_out = 0.5f, elbow_down = 1.5f, elbow_back = 2;
constexpr float left_elbow_drop = 1, right_elbow_drop = 0.9f, throttle_elbow_drop = 0.125f;
constexpr float knee_out = 0.5f, knee_forward = 2;

fvec3 unit_or(fvec3 v, fvec3 fallback)
{
    float l = fvec3_length(v);
    if (!(l > 0) || !std::isfinite(l))
        return fallback;
    return v * (1 / l);
}

fvec3 column(const float m[9], int j) { return {m[j], m[3 + j], m[6 + j]}; }
void set_columns(float m[9], fvec3 x, fvec3 y, fvec3 z)
{
    const fvec3 c[3] = {x, y, z};
    for (int j = 0; j < 3; j++) {
        m[j] = c[j].x;
        m[3 + j] = c[j].y;
        m[6 + j] = c[j].z;
    }
}

// Some unit vector at right angles to a unit vector.
fvec3 any_perpendicular(fvec3 u)
{
    fvec3 a = std::fabs(u.x) < 0.9f ? fvec3{1, 0, 0} : fvec3{0, 1, 0};
    return unit_or(fvec3_cross(u, a), {0, 0, 1});
}

void body_transform(dBodyID body, draw_transform *out)
{
    ode_to_float(dBodyGetPosition(body), out->position);
    const dReal *R = dBodyGetRotation(body); // rows of four
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out->rotation[i * 3 + j] = (float)R[i * 4 + j];
}

fvec3 to_world(const draw_transform &t, fvec3 local) { return mat3_apply(t.rotation, local) + fvec3_from(t.position); }
fvec3 to_local(const draw_transform &t, fvec3 world) { return mat3_transpose_apply(t.rotation, world - fvec3_from(t.position)); }
fvec3 to_world(const draw_transform &t, const float local[3]) { return to_world(t, fvec3_from(local)); }

fvec3 ik(fvec3 root, float l1, fvec3 target, float l2, fvec3 hint)
{
    float a[3], r[3], t[3], h[3];
    fvec3_store(root, r);
    fvec3_store(target, t);
    fvec3_store(hint, h);
    ik_two_bone(a, r, l1, t, l2, h);
    return fvec3_from(a);
}

// One limb bone in the rider body's coordinates: its joint at `from` (world), pointing to
// `to`, turned from its bind direction.
void limb_bone(rider_pose *p, int bone, fvec3 from, fvec3 to, fvec3 bind)
{
    const draw_transform &body = p->bodies[body_rider];
    fvec3 dir = unit_or(mat3_transpose_apply(body.rotation, to - from), bind);
    float a[3], b[3];
    fvec3_store(bind, a);
    fvec3_store(dir, b);
    fvec3 local = to_local(body, from);
    float m[9];
    rotation_between(a, b, m);
    fvec3_store(local, p->bone_targets[bone]);
    // Three axes one after the other: the columns of m.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            p->bone_rotations[bone][j * 3 + i] = m[i * 3 + j];
}

} // namespace

void ik_two_bone(float middle[3], const float root[3], float l1, const float target[3], float l2,
                 const float hint[3])
{
    fvec3 r = fvec3_from(root), d = fvec3_from(target) - r;
    l1 = std::isfinite(l1) ? std::fabs(l1) : 0;
    l2 = std::isfinite(l2) ? std::fabs(l2) : 0;
    float dl = fvec3_length(d);
    fvec3 u = unit_or(d, unit_or(fvec3_from(hint) - r, {0, -1, 0}));
    float f = std::min(std::isfinite(dl) ? dl : 0, ik_reach_max * (l1 + l2));
    fvec3 p = fvec3_from(hint) - r;
    p = unit_or(p - u * fvec3_dot(p, u), any_perpendicular(u));
    float g = f > 0 ? (l1 * l1 + f * f - l2 * l2) / (2 * f) : 0;
    g = std::clamp(g, -l1, l1); // a target nearer than the limbs can fold stays on the sphere
    float h = std::sqrt(std::max(l1 * l1 - g * g, 0.0f));
    fvec3_store(r + u * g + p * h, middle);
}

int torso_tilt(const float rotation[9], float distance, float out[9])
{
    float k = std::clamp(torso_tilt_distance - distance, 0.0f, 1.0f);
    if (!(k > 0))
        return 0;
    fvec3 x = column(rotation, 0), y = column(rotation, 1), z = column(rotation, 2);
    fvec3 y1 = unit_or(y + z * (torso_tilt_gain * k), y);
    fvec3 z1 = fvec3_cross(x, y1);
    fvec3 y2 = fvec3_cross(z1, x);
    set_columns(out, x, y2, z1);
    return 1;
}

void rotation_between(const float a_[3], const float b_[3], float out[9])
{
    fvec3 a = unit_or(fvec3_from(a_), {1, 0, 0}), b = unit_or(fvec3_from(b_), a);
    fvec3 axis = fvec3_cross(a, b);
    float s = fvec3_length(axis), c = fvec3_dot(a, b);
    if (!(s > 1e-6f)) {
        if (c > 0) {
            set_columns(out, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            return;
        }
        axis = any_perpendicular(a); // half a turn about any axis across a
        s = 0;
        c = -1;
    } else {
        axis = axis * (1 / s);
    }
    float t = 1 - c, x = axis.x, y = axis.y, z = axis.z;
    const float m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                        t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                        t * x * z - s * y, t * y * z + s * x, t * z * z + c};
    std::copy(m, m + 9, out);
}

void bone_frame(const float along[3], const float reference[3], float out[9])
{
    fvec3 first = unit_or(fvec3_from(along), {1, 0, 0});
    fvec3 second = fvec3_cross(fvec3_from(reference), first);
    if (!(fvec3_length(second) >= pose_cross_min))
        second = any_perpendicular(first);
    second = unit_or(second, any_perpendicular(first));
    set_columns(out, first, second, fvec3_cross(first, second));
}

void rider_head_rotation(const float rotation[9], const float velocity[3], float out[9])
{
    fvec3 y = column(rotation, 1), z = column(rotation, 2);
    fvec3 v = fvec3_from(velocity);
    if (!fvec3_finite(v))
        v = {};
    float vz = fvec3_dot(v, z);
    if (vz >= 0)
        v = v - z * vz; // rolling backwards: that motion says nothing of where he looks
    fvec3 zv = z - v;
    float n = fvec3_length(zv);
    fvec3 w = n >= head_motion_speed ? zv : z - v * (n / head_motion_speed);
    float h = std::sqrt(w.x * w.x + w.z * w.z);
    const fvec3 up_world = {0, 1, 0};
    fvec3 U = unit_or(y * 1.5f - z, up_world), F = unit_or(y * 1.5f + z, z);
    // A bike standing on its tail or its nose has no horizontal motion to look along.
    fvec3 look = unit_or({w.x, std::max(h * (head_pitch_speed - h) * head_pitch_gain, 0.0f) + h / 4, w.z}, F);
    fvec3 up = up_world;
    if (fvec3_length(up_world - U) > head_up_pull)
        up = unit_or(U + unit_or(up_world - U, up_world) * head_up_pull, U);
    fvec3 look2 = look + U * (2 * fvec3_dot(look, U));
    fvec3 toward = look2 - F;
    if (fvec3_length(toward) > head_look_pull)
        look2 = F + unit_or(toward, {}) * head_look_pull;
    fvec3 look3 = unit_or(look2 - U * (fvec3_dot(look2, U) * (2.0f / 3)), F);
    fvec3 side = unit_or(fvec3_cross(up, look3), column(rotation, 0));
    fvec3 up2 = unit_or(fvec3_cross(look3, side), y);
    set_columns(out, side, up2, look3);
}

void rider_pose_compute(const rider *r, int mode, rider_pose *out)
{
    *out = rider_pose{};
    for (int b = 0; b < rider_body_count; b++)
        body_transform(r->bodies[b], &out->bodies[b]);
    const bike_info &info = r->info;
    int crashed = rider_crash_seen(r);
    out->rear_parts = mode == rider_mode_third_person || crashed;
    out->body = mode != rider_mode_hidden_body;
    out->head_parts = mode == rider_mode_third_person;

    // The torso tilt, in the copy only.
    draw_transform &body = out->bodies[body_rider];
    const draw_transform &steering = out->bodies[body_steering];
    fvec3 A = to_world(body, fvec3{0, info.shoulders[0][1], info.shoulders[0][2]});
    fvec3 G = to_world(steering, fvec3{0, info.grips[0][1], info.grips[0][2]});
    float tilted[9];
    if (torso_tilt(body.rotation, fvec3_length(A - G), tilted)) {
        fvec3 hip = to_world(body, info.hips[0]);
        std::copy(tilted, tilted + 9, body.rotation);
        fvec3_store(hip - mat3_apply(body.rotation, fvec3_from(info.hips[0])), body.position);
        out->tilted = 1;
    }

    // Arms.
    fvec3 SL = to_world(body, info.shoulders[0]), SR = to_world(body, info.shoulders[1]);
    fvec3 GL = to_world(steering, info.grips[0]), GR = to_world(steering, info.grips[1]);
    float m = SR.y - SL.y;
    const float *sl = info.shoulders[0], *sr = info.shoulders[1];
    fvec3 hint_left = to_world(body, fvec3{sl[0] - elbow_out, sl[1] - (elbow_down * std::max(0.0f, m) + left_elbow_drop),
                                           sl[2] + elbow_back}) - (GR - GL);
    float drop = elbow_down * std::max(0.0f, -m) + throttle_elbow_drop * r->throttle + right_elbow_drop;
    fvec3 hint_right = to_world(body, fvec3{sr[0] + elbow_out, sr[1] - drop, sr[2] + elbow_back}) + (GR - GL);
    fvec3 EL = ik(SL, info.upper_arm, GL, info.forearm, hint_left);
    fvec3 ER = ik(SR, info.upper_arm, GR, info.forearm, hint_right);
    limb_bone(out, bone_left_forearm, EL, GL, bind_left_arm);
    limb_bone(out, bone_right_forearm, ER, GR, bind_right_arm);
    limb_bone(out, bone_left_upper_arm, SL, EL, bind_left_arm);
    limb_bone(out, bone_right_upper_arm, SR, ER, bind_right_arm);

    // Legs.
    fvec3 HL = to_world(body, info.hips[0]), HR = to_world(body, info.hips[1]);
    float fl[3], fr[3];
    rider_feet_positions(r, fl, nullptr, fr, nullptr);
    fvec3 FL = fvec3_from(fl), FR = fvec3_from(fr);
    const float *hl = info.hips[0], *hr = info.hips[1];
    fvec3 KL = ik(HL, info.thigh, FL, info.shin, to_world(body, fvec3{hl[0] - knee_out, hl[1], hl[2] - knee_forward}));
    fvec3 KR = ik(HR, info.thigh, FR, info.shin, to_world(body, fvec3{hr[0] + knee_out, hr[1], hr[2] - knee_forward}));
    limb_bone(out, bone_left_shin, KL, FL, bind_leg);
    limb_bone(out, bone_right_shin, KR, FR, bind_leg);
    limb_bone(out, bone_left_thigh, HL, KL, bind_leg);
    limb_bone(out, bone_right_thigh, HR, KR, bind_leg);

    // Pelvis: upright along the spine, in the body's own coordinates.
    fvec3 hip = {0, hl[1], hl[2]}, spine = fvec3{0, sl[1], sl[2]} - hip;
    fvec3 px = {1, 0, 0}, py = unit_or(spine, {0, 1, 0}), pz = fvec3_cross(px, py);
    fvec3_store(hip, out->bone_targets[bone_pelvis]);
    const fvec3 axes[3] = {px, py, pz};
    for (int j = 0; j < 3; j++)
        fvec3_store(axes[j], &out->bone_rotations[bone_pelvis][j * 3]);

    // Helmet.
    fvec3_store(to_world(body, info.head_point), out->helmet.position);
    float v[3];
    ode_to_float(dBodyGetLinearVel(r->bodies[body_rider]), v);
    rider_head_rotation(body.rotation, v, out->helmet.rotation);
}

int rider_part_visible(const camera &cam, float tx, float ty, const draw_transform &t, const float centre[3],
                       float radius)
{
    return scene_placed_sphere_visible(cam, tx, ty, t.position, t.rotation, centre, radius);
}

void robot_cross_style(int i, int current, float speed, float colour[3], float *height)
{
    *height = i == current ? debug_cross_current_height : debug_cross_height;
    float grey = 0.5f;
    colour[0] = colour[1] = colour[2] = i == current ? 1 : grey;
    if (i != current && speed < 0)
        colour[2] = 1;
}
