// Cameras: the chase and free cameras' steps and placements.
#include "game/camera.h"

#include <algorithm>
#include <cmath>

#include "game/loop.h"
#include "game/race.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

// Keeps the chase and free cameras' state in globals, advances it by fixed simulation steps and
// turns it into a position and axes for drawing. The steering function sends the controls to the
// step of the active view, which changes angles, distances and speeds; the two placement functions
// read that state without changing it. Yaw is zero along +z and grows towards +x throughout. The
// chase placement also reads the last drawn camera as a fallback direction, so the caller has to
// keep that global current.
chase_camera_state chase_cam;
float free_cam_pos[3] = {};
float free_cam_yaw = 0, free_cam_pitch = 0, free_cam_yaw_rate = 0, free_cam_pitch_rate = 0;
float free_cam_speed = 0;
camera current_camera;

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float step = sim_step_f;
constexpr float chase_ground_clearance = 5;
constexpr float free_ground_clearance = 2;
constexpr float ground_radius = 10;
constexpr float free_speed_max = 100;
constexpr float free_accel = 80;
constexpr float free_friction = 60;

// With no terrain loaded the result is so low that the callers' max picks their other operand, and
// no ground limit applies.
float ground_average(float x, float z)
{
    return the_track.heights.empty() ? -1e30f : ground_height_average(&the_track, x, z, ground_radius);
}

// The change is limited to most in either direction and never overshoots: from 0 towards 1 with
// most 0.25 gives 0.25, and a nearer target is reached exactly.
float move_toward(float value, float target, float most)
{
    return value + std::clamp(target - value, -most, most);
}

// Different signs (a zero has none): the feed-forward would fight the error.
int opposite(float a, float b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

fvec3 body_velocity(dBodyID body) { return fvec3_from_ode(ode_linear_vel(body)); }
fvec3 body_position(dBodyID body) { return fvec3_from_ode(ode_position(body)); }

// Each axis fills a column, so rotation[row][2] is the backward axis that chase_camera reads back
// from current_camera.
void set_columns(camera *c, fvec3 right, fvec3 up, fvec3 back)
{
    const fvec3 cols[3] = {right, up, back};
    for (int k = 0; k < 3; k++) {
        c->rotation[0][k] = cols[k].x;
        c->rotation[1][k] = cols[k].y;
        c->rotation[2][k] = cols[k].z;
    }
}

} // namespace

// Corrects by one turn, not by a modulo, which suits sums and differences of angles already
// wrapped: 3.5 becomes about -2.78.
float camera_wrap(float a)
{
    if (a >= pi)
        a -= 2 * pi;
    if (a <= -pi)
        a += 2 * pi;
    return a;
}

// Moves the position alone; the free camera's angles, turn rates and speed carry over.
void camera_place(rider *r)
{
    if (!r)
        return;
    fvec3 p = body_position(rider_get_frame_body(r));
    free_cam_pos[0] = p.x;
    free_cam_pos[1] = p.y + 5;
    free_cam_pos[2] = p.z;
}

void chase_camera_step(const float c[control_count])
{
    chase_cam.chase_yaw = camera_wrap(chase_cam.chase_yaw + c[control_steer] * pi / 512);
    // The lower limit of 0.25 ft keeps the eye from reaching or passing the target; there is no
    // upper limit.
    if (c[control_throttle] > 0.5f)
        chase_cam.chase_distance = std::max(chase_cam.chase_distance - 1.0f / 64, 0.25f);
    if (c[control_front_brake] > 0.5f)
        chase_cam.chase_distance += 1.0f / 64;
    chase_cam.chase_height += c[control_shift] * step;
}

void free_camera_step(const float c[control_count], const rider *r, int paused)
{
    // The controls set turn rates, not angles: full steer asks for 67.5 degrees a second and full
    // shift for 45.
    float yaw_target = c[control_steer] * 3 * pi / 8;
    float pitch_target = c[control_shift] * pi / 4;
    // Holding this control replaces both targets with ones that follow the rider: the rate at
    // which his direction changes, plus a correction for the aim error.
    if (c[control_sit_dab] > 0.125f && r) {
        dBodyID body = rider_get_frame_body(r);
        fvec3 p = body_position(body), v = body_velocity(body), eye = fvec3_from(free_cam_pos);
        fvec3 d0 = p - eye, d1 = p + v * step - eye;
        float yaw0 = std::atan2(d0.x, d0.z), yaw1 = std::atan2(d1.x, d1.z);
        // The difference is wrapped so that crossing the half-turn mark is not taken for a full
        // turn: from 3.1 to -3.1 is about 0.08, not -6.2. While paused the velocity moves nothing,
        // so it must not turn the camera.
        float rate = paused ? 0 : std::clamp(camera_wrap(yaw1 - yaw0) / step, -2 * pi, 2 * pi);
        float error = camera_wrap(yaw0 - free_cam_yaw);
        if (opposite(rate, error))
            rate = 0;
        yaw_target = rate + std::clamp(error, -pi / 2, pi / 2);
        float pitch0 = std::atan2(d0.y, std::hypot(d0.x, d0.z)), pitch1 = std::atan2(d1.y, std::hypot(d1.x, d1.z));
        float q = paused ? 0 : std::clamp((pitch1 - pitch0) / step, -2 * pi, 2 * pi);
        float f = pitch0 - free_cam_pitch;
        if (opposite(q, f))
            q = 0;
        pitch_target = f * pi / 4 + q;
    }
    // Clamping lets a NaN through, and once in the stored rate and angle it would stay there on
    // every later step.
    if (!std::isfinite(yaw_target))
        yaw_target = 0;
    if (!std::isfinite(pitch_target))
        pitch_target = 0;
    // The turn rate changes by at most pi radians per second each second, so turns start and stop
    // smoothly. The angle then uses the new rate.
    free_cam_yaw_rate = move_toward(free_cam_yaw_rate, yaw_target, pi * step);
    free_cam_yaw = camera_wrap(free_cam_yaw + free_cam_yaw_rate * step);
    free_cam_pitch_rate = move_toward(free_cam_pitch_rate, pitch_target, pi * step);
    free_cam_pitch = std::clamp(free_cam_pitch + free_cam_pitch_rate * step, -pi / 2, pi / 2);

    if (c[control_throttle] > 0.5f)
        free_cam_speed = std::min(free_cam_speed + free_accel * step, free_speed_max);
    if (c[control_front_brake] > 0.5f)
        free_cam_speed = std::max(free_cam_speed - free_accel * step, -free_speed_max);
    // Friction also acts while accelerating, so the net gain from rest is 80 - 60 = 20 ft/s each
    // second. The limits at zero stop it from reversing the motion.
    free_cam_speed = free_cam_speed > 0 ? std::max(free_cam_speed - free_friction * step, 0.0f)
                                        : std::min(free_cam_speed + free_friction * step, 0.0f);
    if (std::fabs(free_cam_speed) > 0.0001f) {
        float s = free_cam_speed * step;
        free_cam_pos[0] += s * std::sin(free_cam_yaw) * std::cos(free_cam_pitch);
        free_cam_pos[1] += s * std::sin(free_cam_pitch);
        free_cam_pos[2] += s * std::cos(free_cam_yaw) * std::cos(free_cam_pitch);
        free_cam_pos[1] = std::max(free_cam_pos[1], ground_average(free_cam_pos[0], free_cam_pos[2]) +
                                                        free_ground_clearance);
    }
}

void camera_steer(const float c[control_count])
{
    if (loop.view_mode == view_chase)
        chase_camera_step(c);
    else if (loop.view_mode == view_free)
        free_camera_step(c, race_rider(loop.viewed_slot), loop.paused);
}

// Aims at a point fixed to the rider's frame body. A viewed rider who is not local is seen from
// the steered yaw, distance and height; the local one from a fixed distance, behind his heading or
// motion. A null rider gives the default camera.
camera chase_camera(const rider *r, int local, int rigid)
{
    camera cam;
    if (!r)
        return cam;
    dBodyID body = rider_get_frame_body(r);
    fvec3 t = ode_body_point(body, fvec3_from(chase_cam.chase_center));
    fvec3 direction = {std::sin(chase_cam.chase_yaw), 0, std::cos(chase_cam.chase_yaw)};
    float distance = chase_cam.chase_distance, height = chase_cam.chase_height;
    if (local) {
        distance = 10, height = 5;
        const dReal *m = ode_rotation(body);
        fvec3 f = {-(float)m[2], 0, -(float)m[10]}; // minus the third column, level
        fvec3 h = f;
        if (!rigid) {
            fvec3 v = body_velocity(body);
            v.y = 0;
            float s = fvec3_length(v);
            if (s >= 30) {
                h = v;
            } else {
                // Between 10 and 30 ft/s the direction shifts from the bike's heading to its
                // velocity: 20 ft/s gives w = 0.5. Below 10 the heading alone counts, as a slow
                // velocity points anywhere.
                float w = std::clamp((s - 10) * 0.05f, 0.0f, 1.0f);
                h = f + (v - f) * w;
            }
        }
        // A bike standing on its end has no heading: keep the camera's last side.
        if (fvec3_length(h) > 1e-6f && fvec3_finite(h))
            direction = -h;
        else
            direction = {current_camera.rotation[0][2], 0, current_camera.rotation[2][2]};
    }
    // The direction's length may be a speed at this point, so it is normalised before the distance
    // scales it.
    float len = fvec3_length(direction);
    direction = len > 1e-6f ? direction * (1 / len) : fvec3{0, 0, 1};
    fvec3 eye = t + direction * distance;
    eye.y = std::max(t.y + height, ground_average(eye.x, eye.z) + chase_ground_clearance);
    // Taken from the final eye, after the ground may have raised it, so the camera still looks
    // straight at the target.
    fvec3 back = eye - t;
    float b = fvec3_length(back);
    back = b > 1e-6f ? back * (1 / b) : fvec3{0, 0, 1};
    // World up crossed with back, which has no vertical part and so keeps the horizon level.
    fvec3 right = {back.z, 0, -back.x};
    float rl = fvec3_length(right);
    // Looking straight down: any level right axis will do.
    right = rl > 1e-6f ? right * (1 / rl) : fvec3{1, 0, 0};
    fvec3 up = fvec3_cross(back, right);
    fvec3_store(eye, cam.position);
    set_columns(&cam, right, up, back);
    return cam;
}

// Right comes from the yaw alone, so looking straight up or down needs no special case. Back is
// the negated flight direction of free_camera_step, so the camera flies where it looks.
camera free_camera()
{
    camera cam;
    float sy = std::sin(free_cam_yaw), cy = std::cos(free_cam_yaw);
    float sp = std::sin(free_cam_pitch), cp = std::cos(free_cam_pitch);
    fvec3 back = {-sy * cp, -sp, -cy * cp};
    fvec3 right = {-cy, 0, sy};
    fvec3 up = {-sy * sp, cp, -cy * sp};
    for (int k = 0; k < 3; k++)
        cam.position[k] = free_cam_pos[k];
    set_columns(&cam, right, up, back);
    return cam;
}
