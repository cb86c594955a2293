// The rider's controls, setup setters, readers and the whole-bike reset.
#include "sim/rider.h"

#include <cmath>
#include <cstring>

#include "data/vec.h"
#include "media/texture.h"
#include "sim/bike.h"
#include "sim/ode_util.h"

namespace {

// Only the lowest bit of v counts: 1 and 3 set the option, 0 and 2 clear it. The other options in
// the flag byte keep their value.
void set_bit(rider *r, unsigned bit, int v) {
    if (v & 1)
        r->flags = static_cast<unsigned char>(r->flags | bit);
    else
        r->flags = static_cast<unsigned char>(r->flags & ~bit);
}

// Between a row's minimum and maximum by a setting of 0..1.
float setting_lerp(float lo, float hi, float x) { return lo + clampf_nan_zero(x, 0, 1) * (hi - lo); }

// Clears the force and torque accumulators as well as the velocities. The dynamics library applies
// whatever has accumulated at its next step, so a leftover push would set a resting body moving
// again.
void zero_body(dBodyID b) {
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
}

} // namespace

// The index is the number stored in the rider's personality field, so the order must match the
// personality rows.
const char *const rider_personality_names[5] = {"empty", "bram", "corvin", "olan", "tester"};

// While the crash countdown runs, throttle, sit, back-up and lean are forced to 0 whatever the
// caller asks for. Clutch, brakes and steer are still accepted during that time.
void rider_set_throttle(rider *r, float x) { r->throttle = r->crash_countdown > 0 ? 0 : clampf_nan_zero(x, 0, 1); }
void rider_set_clutch(rider *r, float x) { r->clutch = clampf_nan_zero(x, 0, 1); }
void rider_set_front_brake(rider *r, float x) { r->front_brake = clampf_nan_zero(x, 0, 1); }
void rider_set_rear_brake(rider *r, float x) { r->rear_brake = clampf_nan_zero(x, 0, 1); }
void rider_set_steer(rider *r, float x) { r->steer = clampf_nan_zero(x, -1, 1); }
void rider_set_sit(rider *r, float x) { r->sit = r->crash_countdown > 0 ? 0 : clampf_nan_zero(x, 0, 1); }
void rider_set_backup(rider *r, float x) { r->back_up = r->crash_countdown > 0 ? 0 : clampf_nan_zero(x, 0, 1); }
void rider_set_lean(rider *r, float x) { r->lean = r->crash_countdown > 0 ? 0 : clampf_nan_zero(x, -1, 1); }

// Works on changes of the shift input, not on its level: a repeated value is ignored, so holding
// +1 shifts up once. A call with 0 has to come in between before a second upshift counts. During a
// crash the call returns before last_shift is updated.
void rider_shift(rider *r, int s) {
    if (r->crash_countdown > 0 || s == r->last_shift || s < -1 || s > 1)
        return;
    r->last_shift = s;
    int g = r->gear + s;
    g = g < 0 ? 0 : (g > gear_count - 1 ? gear_count - 1 : g);
    // Gears the bike lacks have a ratio of -1, so the search walks down to the nearest one that
    // exists. On a bike with ratios in 0..4 only, an upshift from 4 tries 5 and ends at 4 again.
    // Gear 0 is accepted without a look at its ratio, which ends the loop.
    while (g > 0 && !(r->info.gear_ratios[g] > 0))
        g--;
    r->gear = g;
}

// Picks a gear directly with the same clamp and walk down as rider_shift, but it also works during
// a crash and leaves last_shift alone, so the next shift input is still judged against the
// previous one.
void rider_set_gear(rider *r, int g) {
    g = g < 0 ? 0 : (g > gear_count - 1 ? gear_count - 1 : g);
    while (g > 0 && !(r->info.gear_ratios[g] > 0))
        g--;
    r->gear = g;
}

// Takes both wheelie options in one number: 1 is rear, 2 is front, 3 is both. The shift by one
// moves them onto flag bits 1 and 2, so v = 2 becomes 0x04. It depends on these two flags staying
// adjacent and in this order; rider_get_stop_wheelies undoes the same shift.
void rider_set_stop_wheelies(rider *r, int v) {
    r->flags = static_cast<unsigned char>((r->flags & ~(flag_stop_wheelie_rear | flag_stop_wheelie_front)) | ((v & 3) << 1));
}
void rider_set_front_antilock(rider *r, int v) { set_bit(r, flag_front_antilock, v); }
void rider_set_rear_antilock(rider *r, int v) { set_bit(r, flag_rear_antilock, v); }
void rider_set_auto_shift(rider *r, int v) { set_bit(r, flag_auto_shift, v); }
void rider_set_dab_when_stopped(rider *r, int v) { set_bit(r, flag_dab_when_stopped, v); }
void rider_set_arcade(rider *r, int v) { set_bit(r, flag_arcade, v); }
void rider_set_direct_unloaded(rider *r, int v) { set_bit(r, flag_direct_unloaded, v); }

void rider_set_roll_damping(rider *r, float x) { r->roll_damping = clampf_nan_zero(x, 0, 200); }
void rider_set_leveling(rider *r, float x) { r->leveling = clampf_nan_zero(x, 0, 200); }
void rider_set_roll_limit_factor(rider *r, float x) { r->roll_limit_factor = clampf_nan_zero(x, 0, 64); }
// In radians, up to half a turn.
void rider_set_roll_limit_angle(rider *r, float x) { r->roll_limit_angle = clampf_nan_zero(x, 0, static_cast<float>(M_PI)); }
void rider_set_steer_damping(rider *r, float x) { r->steering_damping = clampf_nan_zero(x, 0, 100); }
void rider_set_steer_strength(rider *r, float x) { r->steering_strength = clampf_nan_zero(x, 0, 200); }
void rider_set_max_steer_force(rider *r, float x) { r->max_steering_force = clampf_nan_zero(x, 0, 1000); }
void rider_set_direct_steering(rider *r, float x) { r->direct_steering = clampf_nan_zero(x, 0, 1); }
void rider_set_slow_damping_speed(rider *r, float x) { r->slow_damping_speed = clampf_nan_zero(x, 0, 100); }
// The range starts at 1, as it does for the landing factor below, so neither factor can be set to
// weaken the damping it scales.
void rider_set_slow_damping_factor(rider *r, float x) { r->slow_damping_factor = clampf_nan_zero(x, 1, 10); }
void rider_set_landing_damping_falloff(rider *r, float x) { r->land_damping_falloff = clampf_nan_zero(x, 0, 1); }
void rider_set_landing_damping_factor(rider *r, float x) { r->land_damping_factor = clampf_nan_zero(x, 1, 3); }
void rider_set_auto_clutch_rpm(rider *r, float x) { r->auto_clutch_rpms = clampf_nan_zero(x, 0, 5000); }
void rider_set_front_brake_torque(rider *r, float x) { r->brake_torque = clampf_nan_zero(x, 0, 500); }
void rider_set_rear_brake_torque(rider *r, float x) { r->rear_brake_torque = clampf_nan_zero(x, 0, 500); }
// With the base of 15 ft/s the range is 16 to 30 ft/s. The lower end stays above the base speed,
// and the default of 30 is the upper end.
void rider_set_max_dab_speed(rider *r, float x) {
    r->max_dab_speed = clampf_nan_zero(x, rider_dab_speed_base + 1, rider_dab_speed_base + 15);
}

// The adjustments are added to the table's tooth counts, not to the previous setting, so repeated
// calls do not add up. The floor of 3 teeth keeps the divisor positive. 50 rear teeth on 13 front
// teeth give a ratio of about 3.85.
void rider_set_sprockets(rider *r, float countershaft_adj, float rear_adj) {
    float rear = std::fmax(3.0f, r->info.rear_teeth + rear_adj);
    float front = std::fmax(3.0f, r->info.countershaft_teeth + countershaft_adj);
    r->final_ratio = rear / front;
}

// Two kinds of setting are mixed here. Compression and rebound are multipliers of 0..2 on the
// table's damping, where 1 means stock; spring, preload and oil are positions of 0..1 within the
// table's range. With a spring range of 20 to 30, a setting of 0.25 gives 22.5.
void rider_set_fork(rider *r, float compression, float rebound, float spring, float preload, float oil) {
    const bike_info &b = r->info;
    r->fork_compression = clampf_nan_zero(compression, 0, 2) * b.fork_compression;
    r->fork_rebound = clampf_nan_zero(rebound, 0, 2) * b.fork_rebound;
    r->fork_spring = setting_lerp(b.fork_spring_min, b.fork_spring_max, spring);
    r->fork_preload = setting_lerp(b.fork_preload_min, b.fork_preload_max, preload);
    r->fork_oil_level = setting_lerp(b.fork_oil_min, b.fork_oil_max, oil);
}

// Same scheme as the fork: multipliers for the damping, positions within the range for spring and
// preload.
void rider_set_shock(rider *r, float compression, float rebound, float spring, float preload) {
    const bike_info &b = r->info;
    r->shock_compression = clampf_nan_zero(compression, 0, 2) * b.shock_compression;
    r->shock_rebound = clampf_nan_zero(rebound, 0, 2) * b.shock_rebound;
    r->shock_spring = setting_lerp(b.shock_spring_min, b.shock_spring_max, spring);
    r->shock_preload = setting_lerp(b.shock_preload_min, b.shock_preload_max, preload);
}

void rider_set_rider_springs(rider *r, float y, float z) {
    r->rider_yspring = clampf_nan_zero(y, 0, 1);
    r->rider_zspring = clampf_nan_zero(z, 0, 1);
}

void rider_set_rider_damping(rider *r, float y, float z) {
    r->rider_ydamping = clampf_nan_zero(y, 0, 1);
    r->rider_zdamping = clampf_nan_zero(z, 0, 1);
}

// Splits the rider's mass between his own body and the frame, so that the sum stays frame_mass +
// rider_mass. With a rider mass of 5 and x = 0.6, his body gets 3 and the frame gets 2 on top of
// its own.
void rider_set_mass_distribution(rider *r, float x) {
    // Nothing happens before the bodies exist, or for a NaN or infinite share, which would
    // otherwise end up in the masses.
    if (!r->bodies[body_frame] || !std::isfinite(x))
        return;
    bike_set_frame_mass(r, r->info.frame_mass + (1 - x) * r->info.rider_mass);
    bike_set_rider_mass(r, x * r->info.rider_mass);
}

void rider_set_personality(rider *r, const char *name) {
    // Starts at 1 because 0 marks a rider who is not a robot. The name "empty" is therefore
    // treated as unknown.
    for (int i = 1; i < 5; i++) {
        if (name && std::strcmp(name, rider_personality_names[i]) == 0) {
            r->personality = i;
            return;
        }
    }
    // A null or unknown name still yields a robot, with row 1. The null is replaced by a text
    // because %s must not be given a null pointer.
    tavl_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    r->personality = 1;
}

float rider_get_throttle(const rider *r) { return r->throttle; }
float rider_get_clutch(const rider *r) { return r->clutch; }
int rider_get_gear(const rider *r) { return r->gear; }
dBodyID rider_get_frame_body(const rider *r) { return r->bodies[body_frame]; }
dBodyID rider_get_rider_body(const rider *r) { return r->bodies[body_rider]; }
const char *rider_get_model_name(const rider *r) { return r->info.name; }
const char *rider_get_bike_class(const rider *r) { return r->info.engine_class; }
const char *rider_get_number(const rider *r) { return r->number; }
float rider_get_max_rpm(const rider *r) { return r->info.max_rpm; }
int rider_get_stop_wheelies(const rider *r) { return (r->flags >> 1) & 3; }
int rider_get_front_antilock(const rider *r) { return (r->flags & flag_front_antilock) != 0; }
int rider_get_rear_antilock(const rider *r) { return (r->flags & flag_rear_antilock) != 0; }
int rider_get_auto_shift(const rider *r) { return (r->flags & flag_auto_shift) != 0; }
int rider_get_dab_when_stopped(const rider *r) { return (r->flags & flag_dab_when_stopped) != 0; }
int rider_get_arcade(const rider *r) { return (r->flags & flag_arcade) != 0; }
int rider_get_direct_unloaded(const rider *r) { return (r->flags & flag_direct_unloaded) != 0; }

// An index outside the recorded passages gives -1, the same value that marks a missing passage, so
// callers cannot tell the two apart.
int rider_checkpoint_step(const rider *r, int i) {
    if (i < 0 || i >= r->checkpoint_times.count || !r->checkpoint_times.items)
        return -1;
    return static_cast<const int *>(r->checkpoint_times.items)[i];
}

// Speed along the bike's own axis, so sideways sliding does not count and rolling backwards is
// negative. Without a frame body it is 0.
float rider_speed_mph(const rider *r) {
    dBodyID f = r->bodies[body_frame];
    if (!f)
        return 0;
    const dReal *v = ode_linear_vel(f);
    const dReal *m = ode_rotation(f); // row-major 3x4: column 2 is the body's z axis
    double along_z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10];
    // The bike faces -z, hence the minus sign. 22 ft/s are 15 mph, so 88 ft/s read as 60.
    return static_cast<float>(-along_z * 15.0 / 22.0);
}

// A failure no longer counts once the rider has finished.
int rider_crash_seen(const rider *r) { return r->failure != 0 && !r->finished; }

// Texture id 0 stands for not loaded and gives null instead of a lookup.
static const char *asset_texture_name(const rider *r, int asset) {
    return r->assets[asset].texture ? texture_name(r->assets[asset].texture) : nullptr;
}
const char *rider_gear_texture_name(const rider *r) { return asset_texture_name(r, asset_gear_texture); }
const char *rider_helmet_texture_name(const rider *r) { return asset_texture_name(r, asset_helmet_texture); }
const char *rider_bike_texture_name(const rider *r) { return asset_texture_name(r, asset_bike_texture); }
const char *rider_wheel_texture_name(const rider *r) { return asset_texture_name(r, asset_wheel_texture); }

// The bike's table row must already be in r->info, since the gearing and suspension values are
// derived from it. The handling numbers repeat the initializers in the record, so a change to one
// needs the same change in the other.
void rider_controls_init(rider *r) {
    const bike_info &b = r->info;
    r->roll_damping = 60;
    r->leveling = 20;
    r->roll_limit_factor = 10;
    r->roll_limit_angle = static_cast<float>(M_PI / 4);
    r->steering_damping = 45;
    r->steering_strength = 75;
    r->max_steering_force = 400;
    r->direct_steering = 1;
    r->slow_damping_speed = 0;
    r->slow_damping_factor = 1;
    r->land_damping_falloff = 0.25f;
    r->land_damping_factor = 2;
    r->auto_clutch_rpms = 5000;
    r->brake_torque = 250;
    r->rear_brake_torque = 250;
    r->max_dab_speed = 30;
    // Same result as rider_set_sprockets with both adjustments at 0, including the floor of 3
    // teeth.
    r->final_ratio = std::fmax(3.0f, b.rear_teeth) / std::fmax(3.0f, b.countershaft_teeth);
    r->fork_compression = b.fork_compression;
    r->fork_rebound = b.fork_rebound;
    r->fork_spring = 0.5f * (b.fork_spring_min + b.fork_spring_max);
    r->fork_preload = 0.5f * (b.fork_preload_min + b.fork_preload_max);
    // The oil starts at the low end of its range, unlike spring and preload, which start in the
    // middle.
    r->fork_oil_level = b.fork_oil_min;
    r->shock_compression = b.shock_compression;
    r->shock_rebound = b.shock_rebound;
    r->shock_spring = 0.5f * (b.shock_spring_min + b.shock_spring_max);
    r->shock_preload = 0.5f * (b.shock_preload_min + b.shock_preload_max);
    r->rider_yspring = r->rider_ydamping = r->rider_zspring = r->rider_zdamping = 0.5f;
    // 0x0d is 1 + 4 + 8: direct unloaded, front wheelie stop and front antilock are on, the others
    // off.
    r->flags = rider_default_flags;
}

// Puts the bike at the table's rest coordinates, not at a place on the track; bike_move shifts it
// from there. Handling settings, suspension setup and option flags survive, while controls,
// progress, robot and crash state are cleared.
void bike_reset(rider *r) {
    const bike_info &b = r->info;
    // The library's 3x3 matrix is stored as three rows of four with the last entry of each row
    // unused, so the ones stand at 0, 5 and 10.
    static const dMatrix3 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    struct rest {
        int body;
        const float *pos;
    } const parts[] = {
        {body_steering, b.steering_pos},     {body_fork_lower, b.fork_lower_pos},
        {body_swingarm, b.swingarm_pos},     {body_frame, b.frame_pos},
        {body_front_wheel, b.front_wheel.pos}, {body_rear_wheel, b.rear_wheel.pos},
    };
    // The rider's body is not in the list; the reattach below deals with him once the bike parts
    // are in place.
    for (const rest &p : parts) {
        dBodyID body = r->bodies[p.body];
        if (!body)
            continue;
        dBodySetPosition(body, p.pos[0], p.pos[1], p.pos[2]);
        dBodySetRotation(body, identity);
        zero_body(body);
    }

    r->checkpoints_passed = 0;
    r->gear = 0;
    r->last_shift = 0;
    // Only the counts of these arrays go to 0; their buffers are not released here.
    // rider_checkpoint_step then returns -1 for every index.
    r->checkpoint_times.count = 0;
    r->path[0].count = 0;
    r->path[1].count = 0;
    r->robot_path.count = 0;
    r->robot_segment = 0;
    r->robot_point = 0;
    r->robot_words[0] = r->robot_words[1] = 0;
    r->throttle = r->clutch = r->front_brake = r->rear_brake = 0;
    r->steer = r->sit = r->dab_blend = r->back_up = r->lean = 0;
    r->drive_angle = 0;
    r->engine_speed = 0;
    // Back to not a robot, so a robot's personality has to be set again after a reset.
    r->personality = 0;
    r->robot_timer = 0;
    r->robot_throttle = 0;
    // A step far before the race's step 0, so it cannot be mistaken for progress made in this
    // race.
    r->robot_progress_step = -1000000;
    r->robot_righting = 0;
    std::memset(r->segment_lanes, 0, sizeof r->segment_lanes);
    r->bump_timer = 0;
    // -1 means no contact yet, because 0 is a real step number.
    r->last_rider_contact_step = -1;
    r->path_spoiled = 0;
    r->finished = 0;
    r->failure = 0;
    r->landing_damping = 1;
    // From here on the setters accept throttle, sit, back-up and lean again.
    r->crash_countdown = 0;
    std::memset(r->velocity_ring, 0, sizeof r->velocity_ring);

    // The rider goes back to his seat and is attached again; he is also brought to rest with
    // the bike, or a reset in mid-flight would read as a crash on the next step.
    bike_rider_reattach(r);
    if (r->bodies[body_rider])
        zero_body(r->bodies[body_rider]);

    // Saved only after the reattach, so that the rider's seated position is recorded and not the
    // one he had before the reset.
    for (int i = 0; i < rider_body_count; i++) {
        if (!r->bodies[i])
            continue;
        const dReal *p = ode_position(r->bodies[i]);
        for (int k = 0; k < 3; k++)
            r->saved_positions[i][k] = static_cast<float>(p[k]);
    }
    // The dynamics library writes the joint loads into these records while stepping. Clearing them
    // keeps loads from before the reset from being read as current.
    std::memset(r->joint_feedback, 0, sizeof r->joint_feedback);
}

// Every body, the rider included, moves by the same offset, so the joints see no change between
// their two bodies. Rotations and velocities stay as they are.
void bike_move(rider *r, float dx, float dy, float dz) {
    for (dBodyID b : r->bodies) {
        if (!b)
            continue;
        const dReal *p = ode_position(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// All bodies go to sleep together, because the library wakes a disabled body that is jointed to an
// enabled one at the next step. Positions and velocities are kept for bike_enable.
void bike_disable(rider *r) {
    for (dBodyID b : r->bodies)
        if (b)
            dBodyDisable(b);
}

void bike_enable(rider *r) {
    for (dBodyID b : r->bodies)
        if (b)
            dBodyEnable(b);
}

// Seven bodies of seven values each fill 0..48, so body i starts at 7 * i; the gear is at 49 and
// the rpm at 50. A missing body still takes its seven places, which keeps these offsets fixed.
void rider_pose_snapshot(const rider *r, float out[51]) {
    int n = 0;
    for (dBodyID b : r->bodies) {
        const dReal *p = b ? ode_position(b) : nullptr;
        const dReal *q = b ? ode_quaternion(b) : nullptr;
        for (int k = 0; k < 3; k++)
            out[n++] = p ? static_cast<float>(p[k]) : 0.0f;
        // The quaternion has w first, so a missing body gets 1, 0, 0, 0, which is no rotation.
        for (int k = 0; k < 4; k++)
            out[n++] = q ? static_cast<float>(q[k]) : (k == 0 ? 1.0f : 0.0f);
    }
    out[n++] = static_cast<float>(r->gear);
    // From rad/s to revolutions per minute: 100 rad/s become about 955.
    out[n++] = r->engine_speed * static_cast<float>(30.0 / M_PI);
}
