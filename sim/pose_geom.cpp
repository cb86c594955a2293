// Rider pose geometry: lean, pulls and feet.
#include "sim/pose_geom.h"

#include <cmath>
#include <cstring>

#include "data/vec.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {


// Weight 0 leaves p alone and weight 1 puts it on the target.
void move_toward(float p[3], const float target[3], float weight) {
    for (int k = 0; k < 3; k++)
        p[k] += weight * (target[k] - p[k]);
}

} // namespace

// Gives level ground at 0 while there are no heights or the grid is too small to hold a cell.
float rider_ground_height(float x, float z) {
    if (the_track.heights.empty() || the_track.grid_size < 2)
        return 0;
    return rider_terrain_height(&the_track, x, z);
}

// Measures the body's up axis against a horizontal vector to its right. Upright gives 0, leaning
// right is negative and left positive: 30 degrees to the right has a dot product of 0.5, acos
// gives 60 degrees, and taking off 90 leaves -30.
float body_lean_angle(dBodyID body) {
    float u[3], f[3];
    ode_body_axis(body, 0, 1, 0, u);
    ode_body_axis(body, 0, 0, -1, f);
    float side[3];
    float h = f[0] * f[0] + f[2] * f[2];
    if (h > 1e-12f) {
        float inv = 1.0f / std::sqrt(h);
        side[0] = -f[2] * inv, side[1] = 0, side[2] = f[0] * inv;
    } else {
        // Pointing straight up or down, forward gives no side: the body's right axis is
        // horizontal then and serves instead.
        float x[3];
        ode_body_axis(body, 1, 0, 0, x);
        float hx = x[0] * x[0] + x[2] * x[2];
        if (!(hx > 1e-12f))
            return 0;
        float inv = 1.0f / std::sqrt(hx);
        side[0] = x[0] * inv, side[1] = 0, side[2] = x[2] * inv;
    }
    // The clamp matters because rounding can push the dot product just past 1, where acos gives
    // NaN.
    return std::acos(clampf(vec3_dot(u, side), -1, 1)) - static_cast<float>(M_PI / 2);
}

float rider_lean_angle(rider *r) {
    dBodyID frame = r->bodies[body_frame];
    // The angle depends on the rotation alone: the same rotation bits give the same angle.
    const dReal *R = ode_rotation(frame); // three rows of four, the last of each unused
    // Starts from lean_known so that a rotation not yet stored cannot match by chance.
    bool same = r->lean_known;
    for (int row = 0; row < 3; row++)
        same = same && std::memcmp(R + 4 * row, r->lean_rotation[row], sizeof r->lean_rotation[row]) == 0;
    if (same)
        return r->lean_angle;
    for (int row = 0; row < 3; row++)
        std::memcpy(r->lean_rotation[row], R + 4 * row, sizeof r->lean_rotation[row]);
    r->lean_angle = body_lean_angle(frame);
    r->lean_known = true;
    return r->lean_angle;
}

// Pushes the body's velocity toward target, with a horizontal force only, although the vertical
// difference counts in the length. Differences under 0.25 are ignored, which also keeps the
// division from zero; the force then grows to the full gain at 1.5. A difference of 0.875 gives
// half.
void body_pull_toward(dBodyID body, float gain, const float target[3]) {
    const dReal *v = ode_linear_vel(body);
    float d[3] = {static_cast<float>(v[0]) - target[0], static_cast<float>(v[1]) - target[1],
                  static_cast<float>(v[2]) - target[2]};
    float len = vec3_length(d);
    if (!(len >= 0.25f))
        return;
    float k = clampf((len - 0.25f) * 0.8f, 0, 1);
    float s = -(k * gain / len);
    dBodyAddForce(body, s * d[0], 0, s * d[2]);
}

// Starts with the feet on the pegs, moves them toward the ground while dabbing, then toward the
// loose crash feet. A weight tells how far a foot has left its peg, and either weight pointer may
// be null.
void rider_feet_positions(const rider *r, float left[3], float *left_weight, float right[3], float *right_weight) {
    const bike_info &b = r->info;
    dBodyID frame = r->bodies[body_frame];
    float rest[2][3] = {{b.pegs[0][0], b.pegs[0][1], b.pegs[0][2]}, {b.pegs[1][0], b.pegs[1][1], b.pegs[1][2]}};
    if (r->crash_countdown > 0) {
        // Lifts the pegs' rest points for a crashed rider and lets them settle as the countdown
        // falls. At 128 they are 0.5 out, 1.75 up and 1 back; at 32 they are 0.875 up, a third
        // back and no longer spread.
        float w = clampf(static_cast<float>(r->crash_countdown), 1, 128) / 128;
        float a = 0.5f * clampf((w - 0.5f) * 2, 0, 1);
        float bb = clampf(2 * w, 0, 1);
        float c = clampf(w * 4.0f / 3.0f, 0, 1);
        rest[0][0] -= a, rest[0][1] += 1.75f * bb, rest[0][2] += c;
        rest[1][0] += a, rest[1][1] += 1.75f * bb, rest[1][2] += c;
    }
    float feet[2][3];
    ode_body_point(frame, rest[0], feet[0]);
    ode_body_point(frame, rest[1], feet[1]);
    float weights[2] = {0, 0};

    if (r->dab_blend != 0 && r->crash_countdown < 128) {
        dBodyID body = r->bodies[body_rider];
        float hl[3], hr[3], z[3];
        ode_body_point(body, b.hips[0], hl);
        ode_body_point(body, b.hips[1], hr);
        ode_body_axis(frame, 0, 0, 1, z);
        const dReal *vel = ode_linear_vel(frame);
        float v[3] = {static_cast<float>(vel[0]), static_cast<float>(vel[1]), static_cast<float>(vel[2])};
        // The frame's z axis points backward, so the negated product is forward speed, as a
        // fraction of rider_dab_speed_base.
        float g = clampf(-vec3_dot(z, v) / rider_dab_speed_base, 0, 1);
        float lean = body_lean_angle(frame);
        float e = clampf(std::fabs(lean) * 4 / static_cast<float>(M_PI), 0, 1);
        // Shifts the foot along the frame's heading, more with more lean. At a 45 degree lean it
        // lands 0.625 behind the hip when standing and 2.5 ahead at full dab speed.
        float l = (1.25f * g - 0.25f) * e * 2.5f;
        float n = -z[0] * l, m = -z[2] * l;
        float dx = hr[0] - hl[0], dz = hr[2] - hl[2];
        float s = 1 - r->dab_blend;
        // Between -0.1 and 0.1 rad both branches run and both feet go down; beyond that only the
        // foot on the leaning side does.
        if (lean > -0.1f) {
            // Upright, u is -0.5 and the foot lands half a hip width outside the left hip; at 45
            // degrees it is 0 and the foot lands level with the hip. The right side mirrors this.
            float u = 0.5f * e - 0.5f;
            float px = hl[0] + dx * u + n, pz = hl[2] + dz * u + m;
            weights[0] = 1 - clampf((lean + 0.5f) * 2.5f, 0, 1) * s;
            float target[3] = {px, rider_ground_height(px, pz) + 0.125f, pz};
            move_toward(feet[0], target, weights[0]);
        }
        if (lean < 0.1f) {
            float u = 0.5f - 0.5f * e;
            float px = hr[0] + dx * u + n, pz = hr[2] + dz * u + m;
            weights[1] = 1 - clampf((lean - 0.5f) * -2.5f, 0, 1) * s;
            float target[3] = {px, rider_ground_height(px, pz) + 0.125f, pz};
            move_toward(feet[1], target, weights[1]);
        }
    }
    if (r->crash_countdown > 0) {
        // The feet follow crash_feet fully at countdown 128 and half at 96. From 64 down the
        // weight is 1/128, so they are nearly back at the rest points.
        float k = clampf(2.0f * r->crash_countdown - 128, 1, 128) / 128;
        move_toward(feet[0], r->crash_feet[0][0], k);
        move_toward(feet[1], r->crash_feet[1][0], k);
        weights[0] = weights[1] = 1;
    }
    for (int k = 0; k < 3; k++)
        left[k] = feet[0][k], right[k] = feet[1][k];
    if (left_weight)
        *left_weight = weights[0];
    if (right_weight)
        *right_weight = weights[1];
}

// Keeps a foot within leg's reach of the hip. A foot 4 away with a limit of 3 is pulled straight
// back to 3, and its speed along the leg becomes that of the body at the hip; sideways speed is
// kept.
void foot_distance_limit(dBodyID body, const float anchor[3], float max_length, float position[3], float velocity[3]) {
    float d[3] = {position[0] - anchor[0], position[1] - anchor[1], position[2] - anchor[2]};
    float len = vec3_length(d);
    if (!(len > max_length))
        return;
    float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    for (int k = 0; k < 3; k++)
        position[k] = anchor[k] + max_length * u[k];
    float bv[3];
    ode_point_velocity(body, anchor, bv);
    float change = vec3_dot(bv, u) - vec3_dot(velocity, u);
    for (int k = 0; k < 3; k++)
        velocity[k] += change * u[k];
}

// Keeps a foot on the side of the plane that normal points to; normal must be of unit length. The
// position is corrected first because the body's velocity is then taken at that point.
void foot_plane_limit(dBodyID body, const float point[3], const float normal[3], float position[3], float velocity[3]) {
    float d[3] = {position[0] - point[0], position[1] - point[1], position[2] - point[2]};
    float r = vec3_dot(normal, d);
    if (!(r < 0))
        return;
    for (int k = 0; k < 3; k++)
        position[k] -= r * normal[k];
    float bv[3];
    ode_point_velocity(body, position, bv);
    float change = vec3_dot(bv, normal) - vec3_dot(velocity, normal);
    for (int k = 0; k < 3; k++)
        velocity[k] += change * normal[k];
}

// Lowers dab_blend on each call, crashed or not, and moves the loose feet during a crash. Each
// foot moves with its old velocity, then takes gravity, ground, damping and the leg limits.
void rider_feet_step(rider *r) {
    r->dab_blend = std::fmax(r->dab_blend - 4 * sim_step_f, 0.0f);
    if (r->crash_countdown <= 0)
        return;
    dBodyID body = r->bodies[body_rider];
    const bike_info &b = r->info;
    for (auto &foot : r->crash_feet)
        for (int k = 0; k < 3; k++)
            foot[0][k] += foot[1][k] * sim_step_f;
    float hips[2][3], n[3];
    ode_body_point(body, b.hips[0], hips[0]);
    ode_body_point(body, b.hips[1], hips[1]);
    ode_body_axis(body, 0, -1, 0, n);
    float length = b.thigh + b.shin;
    // A point one foot from the left hip along the body's down axis. The plane through it serves
    // both feet and keeps them from folding up above the hips.
    float o[3] = {hips[0][0] + n[0], hips[0][1] + n[1], hips[0][2] + n[2]};
    for (int side = 0; side < 2; side++) {
        float *pos = r->crash_feet[side][0], *vel = r->crash_feet[side][1];
        vel[1] -= world_gravity * sim_step_f;
        float ground = rider_ground_height(pos[0], pos[2]) + 0.25f;
        if (pos[1] < ground) {
            pos[1] = ground;
            vel[0] = vel[1] = vel[2] = 0;
        }
        for (int k = 0; k < 3; k++)
            vel[k] *= 0.9375f;
        // The leg limits come after the ground clamp, so they have the last word on where the foot
        // ends up.
        foot_distance_limit(body, hips[side], length, pos, vel);
        foot_plane_limit(body, o, n, pos, vel);
    }
}
