// Scene drawing: the sky, the ground, the riders, the statues, billboards and roost, ghosts,
// flaggers and lens flares, from the rider's eye, the chase camera or the free camera.
// The front end (shell/scene.cpp) is headless: it animates the flaggers, fades the ghosts,
// keys, sorts and batches the billboards, turns the camera-facing statues and works out the
// lens flares' places; the back end (shell/scene_gl.cpp) draws what it decided.
#pragma once
#include "game/camera.h"
#include "sim/race_state.h"

struct billboard;
struct flare;
struct rider;
struct starter_flagger_record;
struct statue;

// The eye in the rider body's own frame runs from here to there with "1st Person Height".
constexpr float first_person_eye_low[3] = {0, 0.5f, -0.4f};
constexpr float first_person_eye_high[3] = {0, 1.0583830f, -1.1933695f};
// Half the sky cube's side: its corners (x sqrt 3) stay inside the far plane of 5000 ft.
constexpr float sky_box_scale = 2886;
// The first billboards are the roost sprites, which sort a little nearer.
constexpr int billboard_key_unit = 1024;
constexpr int billboard_key_offset = 1 << 24;
// Alpha test of the opaque passes.
constexpr float scene_alpha_cutoff = 0.75f;
// The starter's textures change at these times after the five-second mark, in seconds.
constexpr float starter_s1_time = 0.1f, starter_s2_time = 0.4f, starter_walk_start = 1.0f;
// A flare's pixel must be brighter than this in every channel to shine.
constexpr int flare_bright_min = 223;
// A sun flare hides behind anything nearer than this share of the far distance.
constexpr float flare_vector_depth_min = 0.4f;
// Statues are culled only while "Model Geometric Detail" is at most this.
constexpr int statue_cull_detail_max = 10;
constexpr float statue_cull_unit = 20; // feet per detail squared

// ---- Flaggers ----

// The starter's walk from P0 (0) to P1 (1) at race time `now` (seconds), with `five` the
// five-second mark (whole seconds) and `walk` the walk time T; a walk time of 0 (or less)
// jumps from P0 to P1 when the walk starts.
float starter_walk_fraction(float now, float five, float walk);
// Which of S0..S4 the starter shows.
int starter_texture_index(float now, float five, float walk);
// The starter's billboard foot point (y over the ground at x, z taken separately).
void starter_place(const starter_flagger_record &s, float t, float out_xz_y[3]);
// Which of L0..L3 the lap board shows, from the checkpoints the leader has passed (or -1 for
// an empty classification, which shows L0).
int lap_flagger_texture_index(int leader_passed, int first_lap_length, int lap_length, int finish_laps,
                              int half_race_laps);
// The checkpoint a rider with `passed` passages heads for: his next lap-list entry with the
// pass-only mark taken off; -1 without lap lists or outside the checkpoints.
int corner_checkpoint_ahead(int passed, const int *lap_lists, int first_lap_length, int lap_length,
                            int checkpoint_count);
// The flaggers of the loaded track for the race's clock: the starter walks and waves, the lap
// board turns, the corner flaggers show B where a crashed rider lies ahead. Nothing without
// lap lists.
void scene_flaggers_update();

// ---- Riders ----

// A ghost's fade at distance d from the local rider with "Ghost Fade Distance" g: invisible up
// to g/2, opaque from g; a distance of 0 (or less) keeps every ghost opaque.
float ghost_fade(float d, float g);
// Riders are culled against the view by a sphere around bike and rider: this far around the
// midpoint of the frame and rider bodies, plus half their distance (a crashed rider apart).
constexpr float rider_cull_radius = 6;
// Whether a sphere can show in the view of a camera whose half-extents at unit distance are
// tx and ty (the near and far planes of the fixed projection included).
int scene_sphere_visible(const camera &cam, float tx, float ty, const float centre[3], float radius);
// Whether a model's sphere (centre in its own coordinates, radius) placed at a position with a
// rotation (row by row, world = rotation x local + position) can show in that view.
int scene_placed_sphere_visible(const camera &cam, float tx, float ty, const float position[3],
                                const float rotation[9], const float centre[3], float radius);
// The sphere that holds a rider and his bike.
void rider_bounds(const rider *r, float centre[3], float *radius);

// Each slot's draw mode and fade for the frame (fade 1: the opaque pass).
struct scene_riders {
    int mode[race_slots] = {};
    float fade[race_slots] = {};
    int local_slot = -1;
};
void scene_riders_plan(int viewed_slot, scene_riders *out);

// ---- Billboards ----

// floor((v . p + e) x 1024 + 2^24), kept within 0 .. INT_MAX so that the radix sort's unsigned
// bytes keep the order (and nothing overflows far from the origin).
int billboard_key(const float v[3], const float p[3], float e);
// Lists the billboards in front of the camera (keys below the camera's) into the draw list,
// writing every drawable billboard's key; returns how many were listed.
int billboards_list(billboard *billboards, int count, int *order, const float v[3], const float c[3]);
// Sorts order[0..k) by key ascending (far to near) with order[k..2k) as scratch, and puts the
// terminator -1 in order[k].
void billboards_radix_sort(int *order, int k, const billboard *billboards);
// The horizontal right vector for the camera's backward axis v; 0 when the camera looks
// straight up or down (no billboard is drawn then).
int billboard_right(const float v[3], float u[3]);
// Whether billboards a and b overlap in angle as seen from the camera at c across the ground.
int billboards_overlap(const billboard &a, const billboard &b, const float c[3], const float u[3]);
// Pulls billboards with the texture of their neighbour forward within the lookahead, where
// that changes nothing a player sees; order runs to its terminator.
void billboards_batch(int *order, const billboard *billboards, int lookahead, const float c[3], const float u[3]);
// The four corners of a billboard's quad (bottom left, bottom right, top right, top left).
void billboard_corners(const billboard &b, const float u[3], float out[4][3]);
// The track's billboards for this camera: keys, list, sort and batching; the number in
// order (before the terminator), 0 when looking straight up or down. `u` gets the right vector.
int scene_billboards_prepare(const camera &cam, float u[3]);

// ---- Statues ----

// Whether a statue at squared distance d2 is skipped at "Model Geometric Detail" `detail`.
int statue_culled(int detail, float d2);
// Turns a camera-facing statue toward the camera when it is farther than about its facing
// distance (the level-of-detail scale and bias applied); keeps its matrix otherwise, and also
// when the camera stands right above it.
void statue_face_camera(statue *s, const float c[3], float lod_scale, float lod_bias);

// ---- Lens flares ----

// The normalised eye distance (0 at the near plane, 1 at the far plane) of a depth value.
float depth_to_distance(float depth);
// Where a flare falls on the screen. 0 when it is outside the view, at or behind the eye
// plane, or off the window.
struct flare_spot {
    float screen_x = 0, screen_y = 0;
    int pixel_x = 0, pixel_y = 0; // from the bottom-left, as GL reads pixels
    float eye_z = 0;              // the flare's distance in front of the eye (a point flare's)
};
int flare_project(const flare &f, const camera &cam, float tx, float ty, int width, int height, flare_spot *out);
// Whether a flare on a pixel of this colour and depth shines.
int flare_shines(const flare &f, const flare_spot &spot, const unsigned char rgb[3], float depth);
// The visibility left at the screen's edges.
float flare_edge_fade(float sx, float sy, float tx, float ty);
// The centre of an element with offset pair (a, b).
void flare_element_centre(float a, float b, float sx, float sy, float *x, float *y);

// ---- Cameras ----

// The rider's-eye camera of a rider body at "1st Person Height" h (0..1), pitched down by
// `angle` degrees.
camera first_person_camera(const rider *r, float h, float angle);
// The camera R pitched down by `angle` degrees about its right axis.
void camera_pitch_down(camera *c, float angle);

// The cameras of the three race views, each leaving the listener velocity of its view in the
// loop record: the rider's eye of a slot (his body's velocity; "1st Person Height" and
// "1st Person Angle", and the --print-orientation line), the chase camera behind the viewed
// rider (his frame body's velocity) and the free camera (standing still). 0 without a rider.
int scene_first_person_view(int slot, camera *out);
int scene_chase_view(camera *out);
void scene_free_view(camera *out);

// The frame's camera for everyone who asks after it: `current_camera` (the models' level of
// detail, the engine sound) and the track record's camera position and forward direction
// (the ground renderer).
void scene_camera_publish(const camera &cam);
// The engine sound's listener: the camera the scene last drew from, with the listener
// velocity the views leave in the loop record.
void scene_listener_update();

// ---- The frame (GL side) ----

// Both statue passes (lit, then the environment map of the shiny parts), and one statue.
void statues_draw(const float c[3]);
void statue_draw(statue *s, const float c[3], int env);
// The flares' visibility from the drawn frame's pixels and depths, then the flares; last.
void lens_flares_draw(const camera &cam);
// The frame from a camera; viewed_slot is the rider seen from inside, or -1.
void scene_draw(const camera &cam, int viewed_slot);
void scene_draw_first_person(int slot);
void scene_draw_chase();
void scene_draw_free();
