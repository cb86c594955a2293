// Pose frames: the packed pose of one rider (39 bytes; 26 in version-4 demos) that demos
// store per step and the network carries, with packing, applying, blending, the per-slot
// history of received frames, and the moves that keep riders driven from outside going.
#pragma once
#include <cstdint>

struct rider;
struct track;

constexpr int pose_frame_size = 39;
constexpr int pose_frame_v4_size = 26;
constexpr int pose_history_size = 128;
constexpr int pose_history_slots = 40;

struct pose_frame {
    uint8_t bytes[pose_frame_size] = {};
};

// The values a frame holds, decoded. Angles in radians, lengths in feet, engine in rad/s.
struct pose_values {
    float frame_pos[3] = {};
    float frame_quat[4] = {1, 0, 0, 0}; // w, x, y, z
    float steer = 0;
    float swingarm = 0;
    float fork = 0;
    float rider_offset[3] = {};         // rider body minus frame body, world axes
    float rider_quat[4] = {1, 0, 0, 0};
    float front_wheel = 0;
    float rear_wheel = 0;
    int gear = 0;
    int dab = 0;                        // bit 3: the feet are (going) down
    float throttle = 0;
    int crash_countdown = 0;            // 0 riding
    float engine_speed = 0;
    float slide = 0;                    // version 4 only: slide fraction along the slide axis
};

// The ranges positions and joints are packed in: the terrain square and the bike's travel.
struct pose_scale {
    float world_size = 1;
    float min_height = 0;
    float swingarm_range = 1;
    float fork_travel = 1;
};

// The terrain the frames are packed against; the race sets it when a track is loaded.
struct pose_terrain {
    float world_size = 1;
    float min_height = 0;
    const track *ground = nullptr; // heights for the extrapolation; none: no ground
};
extern pose_terrain pose_world;

// One slot's ring of received frames: step -1 marks an empty entry.
struct pose_history {
    int steps[pose_history_size];
    pose_frame frames[pose_history_size];
    int newest = 0;
};
extern pose_history pose_histories[pose_history_slots];
void pose_history_reset();
void pose_history_append(int slot, int step, const pose_frame &frame);

// The byte layout.
void pose_frame_encode(const pose_values &v, const pose_scale &scale, uint8_t out[pose_frame_size]);
// version 4 reads 26 bytes, version 5 39; 0 for any other version.
int pose_frame_decode(const uint8_t *frame, int version, const pose_scale &scale, pose_values *out);
void pose_frame_lerp(pose_frame *out, const pose_frame &a, const pose_frame &b, float t);
// The slot's pose at a step from its history; the live rider (or zeros) when it has nothing.
void pose_frame_at_step(int slot, pose_frame *out, int step);

pose_scale pose_scale_of(const rider *r);
void rider_pack_pose_frame(const rider *r, uint8_t out[pose_frame_size]);
// Poses every body from the frame; with span > 0 (steps since the last frame) and the race
// clock running, also the velocities.
void rider_apply_pose_frame(rider *r, const uint8_t *frame, int version, int span);
void rider_extrapolate(rider *r, int steps);
void rider_save_velocities(rider *r);
void rider_restore_velocities(rider *r);
void rider_rotate(rider *r, float ax, float ay, float az, float angle);
void quat_to_matrix(float out[3][3], float w, float x, float y, float z);
void quat_delta(float out[3], const float q0[4], const float q1[4]);
void axis_rotation_vector(float out[3], const float u[3], const float a[3], const float delta[3]);
