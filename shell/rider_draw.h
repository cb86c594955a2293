// Rider drawing: a rider's bike parts on their bodies and the skinned rider with his helmet and
// number plates. The front end (shell/rider_draw.cpp) reads the bodies into a plain pose
// record, float copies that drawing may bend (the torso tilt) without touching the dynamics;
// it places hands on the grips and feet on the pegs with two-bone IK and turns the helmet
// toward the way he rides. The back end (shell/rider_draw_gl.cpp) draws the record.
#pragma once
#include "game/camera.h"
#include "sim/rider.h"

// The skinned rider's bones.
enum rider_bone {
    bone_left_forearm = 0,
    bone_right_forearm,
    bone_left_upper_arm,
    bone_right_upper_arm,
    bone_left_shin,
    bone_right_shin,
    bone_left_thigh,
    bone_right_thigh,
    bone_pelvis,
    rider_bones = 9
};

// How a rider is drawn: any rider from outside; the viewed rider in the rider's-eye view with
// "Hide 1st Person Rider" (no rider body), or without it (the first-person body).
enum rider_draw_mode { rider_mode_third_person = 0, rider_mode_hidden_body = 1, rider_mode_first_person = 2 };

// A limb reaches at most this share of its length, so it never straightens fully.
constexpr float ik_reach_max = 0.95f;
// The torso tilts back while the shoulders are nearer the grips than this (feet).
constexpr float torso_tilt_distance = 1.25f;
constexpr float torso_tilt_gain = 0.375f;
// Below this a cross product gives no direction and a fixed axis takes its place.
constexpr float pose_cross_min = 0.001f;

// A drawn part's place: world = rotation x local + position, the rotation row by row.
struct draw_transform {
    float position[3] = {};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct rider_pose {
    draw_transform bodies[rider_body_count]; // the rider body's as drawn (tilted back)
    int tilted = 0;
    // Bones in the rider body's own coordinates, for the model skinning: targets, and per
    // bone three axes one after the other (x' = m0 x + m3 y + m6 z).
    float bone_targets[rider_bones][3] = {};
    float bone_rotations[rider_bones][9] = {};
    draw_transform helmet;
    int rear_parts = 1;  // swingarm and rear wheel
    int body = 1;        // the rider body (or the first-person body)
    int head_parts = 1;  // helmet and rider plate
};

// The middle joint of a two-segment limb from root toward target, bent toward the hint.
// Finite for any finite input: a target on the root, a hint along the limb and a target out
// of reach each give a sound joint.
void ik_two_bone(float middle[3], const float root[3], float length1, const float target[3], float length2,
                 const float hint[3]);
// The torso tilt for a rider body with axes x, y, z (columns of `rotation`) whose shoulders
// are `distance` from the grips: the tilted rotation in `out`; 0 (and `out` unchanged) when
// there is no tilt.
int torso_tilt(const float rotation[9], float distance, float out[9]);
// The helmet's rotation for a rider body with that rotation and linear velocity.
void rider_head_rotation(const float rotation[9], const float velocity[3], float out[9]);
// The rotation that turns unit vector a onto unit vector b by the shortest way.
void rotation_between(const float a[3], const float b[3], float out[9]);
// A bone frame: first axis along `along`, the second from reference x first, the third first
// x second; rows as draw_transform's.
void bone_frame(const float along[3], const float reference[3], float out[9]);

// The whole pose of a rider for draw mode `mode` (0 third person, 1 hidden, 2 first person).
// Reads the bodies only.
void rider_pose_compute(const rider *r, int mode, rider_pose *out);

// Whether a part can show in the view of `cam` (half-extents tx and ty at unit distance): its
// model's sphere (centre in the part's own coordinates, radius) placed by the part's transform.
// Parts out of view are not drawn; the rider as a whole is culled by a wider sphere first.
int rider_part_visible(const camera &cam, float tx, float ty, const draw_transform &t, const float centre[3],
                       float radius);

// The debug cross of point i of a robot's path (--super-debug): the point he drives for in
// white and taller, the others grey, or light blue where the recorded speed is negative (in
// the air).
constexpr float debug_cross_height = 0.125f, debug_cross_current_height = 0.25f;
void robot_cross_style(int i, int current, float speed, float colour[3], float *height);

// The alpha of the rider drawing's and the statues' material: 1, except while the scene draws
// a fading rider, when it holds his fade.
extern float draw_alpha;

// GL side: draws the rider with the scene's rider alpha, `camera` for the level of detail.
void rider_draw(const rider *r, int mode, const float camera[3]);
