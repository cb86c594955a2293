// The rider record: one per occupied slot, holding the bike's private copy of its table row,
// the seven bodies and six joints, the wheel contacts, the controls, the engine and the setup.
// It is allocated once by rider_create and never copied or moved: the dynamics library keeps
// pointers to its joint feedback records.
#pragma once

#include <ode/ode.h>

#include "platform/base.h"
#include "sim/contact.h" // wheel_contact
#include "sim/path_ground.h"

struct shape; // media/shape.h: collision shape instance, freed with free()
struct model; // media/model.h

// Constants of the rider simulation shared by the physics step, the engine and the pose code.
constexpr float rider_slow_speed = 5.0f;      // ft/s
constexpr float rider_dab_speed_base = 15.0f; // ft/s
constexpr int rider_crash_steps = 512;        // steps from a crash to the re-attach
constexpr int torque_curve_points = 50;       // points 500 rpm apart
constexpr int gear_count = 6;

enum rider_body_index {
    body_frame = 0,
    body_front_wheel = 1,
    body_rear_wheel = 2,
    body_steering = 3,   // upper fork and handlebar
    body_fork_lower = 4, // sliders and front axle
    body_swingarm = 5,
    body_rider = 6,
    rider_body_count = 7
};

enum rider_joint_index {
    joint_front_axle = 0, // hinge fork lower -> front wheel
    joint_rear_axle = 1,  // hinge swingarm -> rear wheel
    joint_steering = 2,   // hinge steering -> frame
    joint_fork = 3,       // slider steering -> fork lower
    joint_swingarm = 4,   // hinge swingarm -> frame
    joint_rider = 5,      // hinge-2 rider -> frame, detached while crashed
    rider_joint_count = 6
};

// Slots of rider::assets, in the record's order.
enum rider_asset_index {
    asset_frame_model = 0,
    asset_frame_shape,
    asset_bike_texture,
    asset_bike_normal_map,
    asset_bike_specular_map,
    asset_fork_upper_model,
    asset_fork_upper_shape,
    asset_fork_lower_model,
    asset_fork_lower_shape,
    asset_swingarm_model,
    asset_swingarm_shape,
    asset_front_wheel_model,
    asset_front_wheel_shape,
    asset_rear_wheel_model,
    asset_rear_wheel_shape,
    asset_wheel_texture,
    asset_wheel_normal_map,
    asset_wheel_specular_map,
    asset_helmet_model,
    asset_rider_body_model,
    asset_rider_body_fp_model,
    asset_rider_shape,
    asset_helmet_texture,
    asset_helmet_normal_map,
    asset_helmet_specular_map,
    asset_gear_texture,
    asset_gear_normal_map,
    asset_gear_specular_map,
    asset_side_plates_model,
    asset_front_plate_model,
    asset_rider_plate_model,
    rider_asset_count = 31
};

// Option flag bits of rider::flags.
enum rider_flag_bit : unsigned {
    flag_direct_unloaded = 1u << 0,
    flag_stop_wheelie_rear = 1u << 1,
    flag_stop_wheelie_front = 1u << 2,
    flag_front_antilock = 1u << 3,
    flag_rear_antilock = 1u << 4,
    flag_auto_shift = 1u << 5,
    flag_dab_when_stopped = 1u << 6,
    flag_arcade = 1u << 7,
};
constexpr unsigned char rider_default_flags = 0x0d;
constexpr unsigned char robot_flags = 0x3e; // robots OR these in at every driver step

// One wheel's block of the bike table: position, ring and tube radius, rim mass, hub radius, hub mass.
struct wheel_block {
    float pos[3];
    float ring_radius;
    float tube_radius;
    float rim_mass;
    float hub_radius;
    float hub_mass;
};

constexpr int part_file_count = 23;
// Slots of bike_info::part_files.
enum part_file_index {
    part_frame_model = 0,
    part_frame_shape,
    part_bike_texture,
    part_fork_upper_model,
    part_fork_upper_shape,
    part_fork_lower_model,
    part_fork_lower_shape,
    part_swingarm_model,
    part_swingarm_shape,
    part_front_wheel_model,
    part_front_wheel_shape,
    part_rear_wheel_model,
    part_rear_wheel_shape,
    part_wheel_texture,
    part_helmet_model,
    part_helmet_texture,
    part_rider_body_model,
    part_rider_body_fp_model,
    part_rider_shape,
    part_gear_texture,
    part_side_plates_model,
    part_front_plate_model,
    part_rider_plate_model,
};

// One bike model of the built-in table (sim/bike.cpp). Positions are rest positions in bike
// coordinates: x to the rider's right, y up, z backwards (the bike faces -z); feet and slugs.
struct bike_info {
    const char *name;
    const char *engine_class; // "250f", "125" or "50"
    wheel_block front_wheel;
    wheel_block rear_wheel;
    float frame_pos[3];
    float frame_mass; // without the rider
    float frame_box[3];
    float steering_pos[3];
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];
    float fork_width;
    float fork_length;
    float fork_mass;
    float fork_spring_min, fork_spring_max;
    float fork_preload_min, fork_preload_max;
    float fork_oil_min, fork_oil_max;
    float fork_compression, fork_rebound;
    float fork_travel;
    float swingarm_mass; // each of the two boxes
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression, shock_rebound;
    float swingarm_range;
    float linkage_start, linkage_end;
    float primary_ratio;
    float countershaft_teeth, rear_teeth;
    float gear_ratios[gear_count]; // -1: the gear does not exist
    float engine_inertia;
    float torque_closed[torque_curve_points];
    float torque_open[torque_curve_points];
    float downshift_rpm, upshift_rpm;
    float max_rpm;
    float rider_slide_axis[3];
    float rider_pos[3];
    float rider_slide_range[2];
    float rider_mass;
    const char *part_files[part_file_count];
    float head_point[3];
    float shoulders[2][3];
    float hips[2][3];
    float grips[2][3];
    float pegs[2][3];
    float upper_arm, forearm, thigh, shin;
    const float (*skin_points)[3]; // 9 bind-pose skin points shared by all rows
};

// One slot of rider::assets: a model, a collision shape instance (owned) or a texture id,
// by the slot's kind.
struct rider_asset {
    model *mesh = nullptr;
    shape *solid = nullptr;
    unsigned texture = 0;
};

struct rider {
    // Never copied or moved: the dynamics library points into joint_feedback.
    rider() = default;
    rider(const rider &) = delete;
    rider &operator=(const rider &) = delete;

    bike_info info{};
    dBodyID bodies[rider_body_count] = {};
    dJointID joints[rider_joint_count] = {};
    dJointFeedback joint_feedback[rider_joint_count] = {};
    wheel_contact front_contact;
    wheel_contact rear_contact;

    // The nine controls and the gear.
    float throttle = 0;
    float clutch = 0;
    float front_brake = 0;
    float rear_brake = 0;
    float steer = 0; // positive = left
    float sit = 0;
    float dab_blend = 0;
    float back_up = 0;
    float lean = 0; // negative = forward
    int gear = 0;   // 0 is first gear
    int last_shift = 0;

    // Engine and drivetrain.
    float drive_angle = 0;  // driveline wind-up, -pi..pi
    float engine_speed = 0; // rad/s
    float engine_inertia = 0;
    float final_ratio = 1;

    // Suspension and rider springs.
    float fork_compression = 0, fork_rebound = 0;
    float fork_spring = 0, fork_preload = 0, fork_oil_level = 0;
    float shock_compression = 0, shock_rebound = 0, shock_spring = 0, shock_preload = 0;
    float rider_yspring = 0.5f, rider_ydamping = 0.5f, rider_zspring = 0.5f, rider_zdamping = 0.5f;

    // Checkpoint progress and the line learner's and robot driver's paths.
    int checkpoints_passed = 0;
    dyn_array checkpoint_times;   // int per passage, -1 where missing
    dyn_array path[2];            // line_point (track/gates.h), one buffer per segment parity
    int path_spoiled = 0;
    dyn_array robot_path;         // line_point
    int robot_segment = 0;
    int robot_point = 0;
    int robot_words[2] = {0, 0};
    int personality = 0;          // 0 = not a robot
    float robot_timer = 0;
    float robot_throttle = 0;
    int robot_progress_step = -1000000;
    int robot_righting = 0; // 1 while the robot stands its fallen bike up
    // The frame's lean angle as last measured and the rotation it was measured at: the robot
    // and the bike step ask for it several times a step while the frame has not turned.
    dReal lean_rotation[3][3] = {};
    float lean_angle = 0;
    bool lean_known = false;
    path_ground robot_ground; // the ground under the path points it looked at last
    int segment_lanes[4] = {0, 0, 0, 0};

    float total_mass = 0;

    // The sixteen handling settings, in this order.
    float roll_damping = 60;
    float leveling = 20;
    float roll_limit_factor = 10;
    float roll_limit_angle = 0.78539816f;
    float steering_damping = 45;
    float steering_strength = 75;
    float max_steering_force = 400;
    float direct_steering = 1;
    float slow_damping_speed = 0;
    float slow_damping_factor = 1;
    float land_damping_falloff = 0.25f;
    float land_damping_factor = 2;
    float auto_clutch_rpms = 5000;
    float brake_torque = 250;
    float rear_brake_torque = 250;
    float max_dab_speed = 30;

    // Graphics and collision handles (see rider_asset_index).
    rider_asset assets[rider_asset_count];
    unsigned number_plate = 0; // texture id
    char number[8] = {};
    int slot = 0;

    // Crash and collision state.
    int last_rider_contact_step = -1;
    int failure = 0;
    float landing_damping = 1;
    int crash_countdown = 0;
    float crash_feet[2][2][3] = {}; // [left, right][position, velocity][xyz]
    float velocity_ring[4][3] = {};
    int finished = 0;
    float bump_timer = 0;
    int sane_resets = 0; // times rider_keep_sane had to put him back (sim/crash.h)
    float saved_positions[rider_body_count][3] = {};
    float saved_linear_vel[rider_body_count][3] = {};
    float saved_angular_vel[rider_body_count][3] = {};
    unsigned char flags = rider_default_flags;
};

inline shape *rider_shape(const rider *r, int asset) { return r->assets[asset].solid; }

// Control inputs. Setters clamp silently.
void rider_set_throttle(rider *r, float x);
void rider_set_clutch(rider *r, float x);
void rider_set_front_brake(rider *r, float x);
void rider_set_rear_brake(rider *r, float x);
void rider_set_steer(rider *r, float x);
void rider_set_sit(rider *r, float x);
void rider_set_backup(rider *r, float x);
void rider_set_lean(rider *r, float x);
void rider_shift(rider *r, int s);
void rider_set_gear(rider *r, int g);

// Option bits.
void rider_set_stop_wheelies(rider *r, int v);
void rider_set_front_antilock(rider *r, int v);
void rider_set_rear_antilock(rider *r, int v);
void rider_set_auto_shift(rider *r, int v);
void rider_set_dab_when_stopped(rider *r, int v);
void rider_set_arcade(rider *r, int v);
void rider_set_direct_unloaded(rider *r, int v);

// Handling settings.
void rider_set_roll_damping(rider *r, float x);
void rider_set_leveling(rider *r, float x);
void rider_set_roll_limit_factor(rider *r, float x);
void rider_set_roll_limit_angle(rider *r, float x);
void rider_set_steer_damping(rider *r, float x);
void rider_set_steer_strength(rider *r, float x);
void rider_set_max_steer_force(rider *r, float x);
void rider_set_direct_steering(rider *r, float x);
void rider_set_slow_damping_speed(rider *r, float x);
void rider_set_slow_damping_factor(rider *r, float x);
void rider_set_landing_damping_falloff(rider *r, float x);
void rider_set_landing_damping_factor(rider *r, float x);
void rider_set_auto_clutch_rpm(rider *r, float x);
void rider_set_front_brake_torque(rider *r, float x);
void rider_set_rear_brake_torque(rider *r, float x);
void rider_set_max_dab_speed(rider *r, float x);

// Setup.
void rider_set_sprockets(rider *r, float countershaft_adj, float rear_adj);
void rider_set_fork(rider *r, float compression, float rebound, float spring, float preload, float oil);
void rider_set_shock(rider *r, float compression, float rebound, float spring, float preload);
void rider_set_rider_springs(rider *r, float y, float z);
void rider_set_rider_damping(rider *r, float y, float z);
void rider_set_mass_distribution(rider *r, float x);
void rider_set_personality(rider *r, const char *name);
// Names of the robot personality rows 0..4 (row 0 is "empty").
extern const char *const rider_personality_names[5];

// Readers.
float rider_get_throttle(const rider *r);
float rider_get_clutch(const rider *r);
int rider_get_gear(const rider *r);
dBodyID rider_get_frame_body(const rider *r);
dBodyID rider_get_rider_body(const rider *r);
const char *rider_get_model_name(const rider *r);
const char *rider_get_bike_class(const rider *r);
const char *rider_get_number(const rider *r);
int rider_checkpoint_step(const rider *r, int i);
float rider_speed_mph(const rider *r);
float rider_get_max_rpm(const rider *r);
int rider_get_stop_wheelies(const rider *r);
int rider_get_front_antilock(const rider *r);
int rider_get_rear_antilock(const rider *r);
int rider_get_auto_shift(const rider *r);
int rider_get_dab_when_stopped(const rider *r);
int rider_get_arcade(const rider *r);
int rider_get_direct_unloaded(const rider *r);
int rider_crash_seen(const rider *r);
// The cached names of the four textures (null when not loaded).
const char *rider_gear_texture_name(const rider *r);
const char *rider_helmet_texture_name(const rider *r);
const char *rider_bike_texture_name(const rider *r);
const char *rider_wheel_texture_name(const rider *r);

// Whole-bike operations.
void rider_controls_init(rider *r);
void bike_reset(rider *r);
void bike_move(rider *r, float dx, float dy, float dz);
void bike_disable(rider *r);
void bike_enable(rider *r);
// Each body's position (3) and quaternion (4), then the gear and the rpm: 51 words.
void rider_pose_snapshot(const rider *r, float out[51]);
