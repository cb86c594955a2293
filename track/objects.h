// Track objects: billboards (camera-facing quads: trees, banners, roost sprites, flaggers),
// statues (static models with collision shapes), the flaggers, and the 8 x 8 statue grid
// through which riders find the statues near them; with the "billboards" and "statues" files.
#pragma once
#include "platform/base.h"

#include <string>
#include <vector>

struct model;
struct shape;

constexpr int statue_grid_side = 8;
constexpr int roost_sprite_count = 2000;
// Yaw values from here on make a statue that turns to face the camera.
constexpr float statue_facing_yaw = 3.25f;
// Yaw values at or below this make a statue that stands upright whatever the slope.
constexpr float statue_upright_yaw = -6.2831855f;

struct billboard {
    float x = 0, y = 0, z = 0; // foot point; y = ground + y_offset when made
    float size = 1;            // height of the quad
    float y_offset = 0;
    float aspect = 1;          // width over height
    int sort_key = 0;
    unsigned texture = 0;
    unsigned char r = 255, g = 255, b = 255, a = 255;
    // The texture name as read (interned), kept even when the texture did not load so that
    // saving writes the billboard back; null for none.
    const char *texture_file = nullptr;
};

struct statue {
    struct model *model = nullptr; // from the model cache, null without one
    struct shape *shape = nullptr; // owned instance (free()), null without a shape
    unsigned texture = 0;
    unsigned normal_map = 0;
    unsigned specular_map = 0;
    float x = 0, y = 0, z = 0;
    float y_offset = 0;
    float yaw = 0;
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major, columns X, U, Z
    float facing_distance = 0;
    int last_contact_step = 0;
    // The names as read (interned; null for none), kept when a load failed so that saving
    // writes the statue back unchanged.
    const char *model_file = nullptr;
    const char *texture_file = nullptr;
    const char *shape_file = nullptr;
};

struct flagger {
    int billboard = -1;
    unsigned texture_a = 0, texture_b = 0;
    int checkpoint[4] = {-1, -1, -1, -1};
};

struct starter_flagger_record {
    float p0[3] = {};
    float p1[3] = {};
    float walk_time = 1.0f;
    int billboard = -1;
    unsigned textures[5] = {};
};

struct lap_flagger_record {
    int billboard = -1;
    unsigned textures[4] = {};
};

// The loaded track's objects (`the_track.objects`).
struct track_objects {
    dyn_array billboards;      // of billboard
    dyn_array billboard_order; // ints, two per billboard: the scene's sort buffer
    dyn_array statues;         // of statue
    dyn_array statue_grid[statue_grid_side * statue_grid_side]; // ints, cell j * 8 + i
    dyn_array flaggers;        // of flagger
    starter_flagger_record starter_flagger;
    lap_flagger_record lap_flagger;
    int first_file_billboard = 0;
    int first_file_statue = 0;
    // The billboards of the 2000 roost particle nodes, in node order (the roost reads them).
    int roost_sprites[roost_sprite_count] = {};
};


// Creates every list empty (capacity 16). The out-of-memory exit when that fails.
void objects_create();
// Frees every list, the statues' shape instances and the grid; zeroes them.
void objects_free();

// Index of the new billboard; the out-of-memory exit when the list cannot grow.
// The name may carry a tint prefix "#rrggbb#".
int billboard_add(float x, float y_offset, float z, float size, float aspect, const char *texture_name);
// Index of the new statue; any name may be null. The out-of-memory exit when the list cannot grow.
int statue_add(float x, float y_offset, float z, float yaw, const char *model_name, const char *texture_name,
               const char *shape_name);
// Places the statue on the ground again after the terrain changed.
void statue_drop(statue *s);
void terrain_aligned_basis(float out[9], float x, float z, float yaw);

// Grid cell coordinate of a position (x or z).
int statue_grid_cell(float v);
void statue_grid_add(int index);
void statue_grid_rebuild();

// "billboards" and "statues" of "@" + track_dir; 0 and a console line when the write failed.
int billboards_save();
int statues_save();

// The companion-map names a statue texture may have, in the order they are tried
// (suffix "_norm" or "_spec"); empty without a cut point.
std::vector<std::string> statue_map_names(const char *texture_name, const char *model_name, const char *suffix);
