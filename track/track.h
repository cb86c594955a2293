// The loaded track: the one `track` record of the run (terrain, tile types, ground rendering)
// and the track globals beside it (directory, title, hash, map), with `track_load` and
// `track_free`, which build and release all of it from a track directory in a fixed order.
#pragma once
#include "platform/base.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"

#include <cstdint>
#include <vector>

// One kind of dirt a wheel throws up on a tile type (read from "tileinfo" by the tiles module).
struct roost_type {
    int kind = 0; // 0 none, 1 roost (on slip), 2 splash (on touch)
    unsigned texture = 0;
    float count = 10;
    float dig = 1;
    float slip_threshold = 4;
    float slow_angle = 1.5707964f;
    float fast_angle = 0.19634955f;
    float slow_speed = 0;
    float fast_speed = 64;
    float size = 0.25f;
    float grow = 4;
    float drag = 0.5f;
    float vscale = 1;
    float randomize = 15;
    unsigned char r = 255, g = 255, b = 255, a = 255;
    signed char fade_r = 0, fade_g = 0, fade_b = 0, fade_a = -2;
};

constexpr int tile_type_max = 256;
constexpr int tile_curve_points = 8;
constexpr int tile_roost_kinds = 4;
constexpr int ground_ring_levels = 6;
constexpr int ground_ring_side = 4;
constexpr int decal_grid_side = 8;
constexpr int scratch_image_side = 512;
constexpr int camera_cell_none = -1000000;

// The placed ground decal (its grid and compositing belong to the ground textures).
struct decal {
    unsigned texture = 0;
    float x = 0, z = 0;   // centre
    float angle = 0;      // radians
    float size = 1;       // length, feet
    float aspect = 1;     // width over length
    float sin_angle = 0, cos_angle = 1;
    // The texture name as read (interned), kept even when the texture did not load, so that
    // saving writes the decal back; null for a decal placed with a loaded texture.
    const char *texture_file = nullptr;
};

// The loaded track: the terrain part in the order of the track record, then the track's
// identity, timing gates, objects and light. The record owns its arrays: `terrain_load`
// fills them and `terrain_free` empties them; empty while no track is loaded. The GL ids
// (textures and the frame buffer) are plain ids: the ground's GL side owns the objects behind them.
struct track {
    std::vector<float> heights;           // n x n, index j * n + i (rows by z)
    std::vector<float> lod_radius;        // per quadtree node
    std::vector<float> lod_radius_next;
    unsigned *lowdetail_textures = nullptr; // K x K
    std::vector<unsigned char> shading;   // 3 bytes per sample, half intensity
    std::vector<unsigned char> shadows;   // byte per sample, 0 = lit
    std::vector<unsigned char> tile_map;  // 2^D x 2^D tile types
    std::vector<unsigned char> split_bits; // bit per quadtree node
    std::vector<unsigned char> lowdetail_dirty;
    std::vector<unsigned char> fixed_dirty;

    std::vector<decal> decals;            // in file order
    int has_decals = 0;                   // 1 when the track has a "decals" file (saved back then)
    std::vector<int> decal_grid[decal_grid_side * decal_grid_side]; // decal indices per grid cell
    std::vector<int> decal_query[2];

    int ring_textures[ground_ring_levels][ground_ring_side][ground_ring_side] = {};
    unsigned *fixed_textures = nullptr;   // F x F
    int ring_ready[ground_ring_levels][ground_ring_side][ground_ring_side] = {};
    int ring_stale[ground_ring_levels][ground_ring_side][ground_ring_side] = {};

    int ground_tex_size = 128;
    unsigned ground_fbo = 0;

    float world_size = 0;
    float cell_size = 0;
    float tile_size = 0;

    float camera_pos[3] = {};
    float camera_dir[3] = {};

    float lod_threshold = 0;

    float max_height = 0;
    float min_height = 0;

    // The highest sample of each square block of cells, its edge samples included, for telling
    // quickly that a point lies well above the ground (track/terrain.h); empty until built, and
    // only good for the heights it was built over.
    std::vector<float> height_bound;
    int height_bound_side = 0;
    int height_bound_grid = 0; // the grid_size it was built for
    const float *height_bound_of = nullptr;
    float height_bound_largest = 0; // the largest |height| the bound has seen

    float tile_friction[tile_type_max][tile_curve_points] = {};
    float tile_friction_keys[tile_type_max][tile_curve_points] = {};
    float tile_roll_resist[tile_type_max][tile_curve_points][2] = {};
    float tile_roll_resist_keys[tile_type_max][tile_curve_points] = {};
    roost_type tile_roost[tile_type_max][tile_roost_kinds];

    float lowdetail_scale = 0;
    int detail = 0;    // D
    int grid_size = 0; // n = 2^(D+1) + 1

    int camera_cell[2] = {camera_cell_none, camera_cell_none};

    unsigned tile_textures[tile_type_max] = {};
    unsigned tile_codes[tile_type_max] = {};
    int tile_count = 0;

    int fan_vertex_count = 0;
    int composite_quads = 0;
    int view_octant = 0;

    int lowdetail_count = 0; // K

    int terrain_version = 0;
    float lod_error = 0;
    int lod_done_version = 0;
    int lod_budget = 0;
    int lod_level = 0;
    int lod_column = 0;
    int lod_row = 0;
    int lod_half_done = 0;
    int lod_progress = 0;

    unsigned char scratch_image[scratch_image_side * scratch_image_side * 4] = {};

    int lowdetail_cursor = 0;
    int ground_frame = 0;
    int modified = 0;
    int locked = 0;

    // What else of the track is loaded with it, valid while a track is loaded.
    // The directory name of the loaded track, null while none. Set it to storage that lives
    // for the run (string_intern): the loader drops it without freeing when the terrain fails.
    const char *track_dir = nullptr;
    const char *track_title = nullptr; // its description, or track_dir; null while none
    uint8_t track_hash[20] = {};
    unsigned map_texture = 0; // "map.png", 0 when absent
    track_gates gates;
    track_objects objects;
    track_light light;
};

// The one loaded track of the run (large: allocate nothing else like it).
extern track the_track;

// The loaded track's objects by index.
inline billboard *billboard_at(int i) { return (billboard *)the_track.objects.billboards.items + i; }
inline statue *statue_at(int i) { return (statue *)the_track.objects.statues.items + i; }
inline flagger *flagger_at(int i) { return (flagger *)the_track.objects.flaggers.items + i; }

// Verbose logging everywhere: 1 for --debug, 2 for --super-debug (the shell sets it).
extern int debug_level;

// Seams to the layers above, which the track must not call directly. Each may stay null.
// The track list of the start-up: the description of a track directory, or null when unlisted.
extern const char *(*track_list_description)(const char *dir);
// Draws the loading screen with the message when the window can be drawn (the shell).
extern void (*track_loading_screen)(const char *message);
// The editor's per-track set-up and tear-down; set only while the editor mode is on.
extern void (*track_editor_init)(track *record);
extern void (*track_editor_free)();

// 1 when the track in `track_dir` is loaded; 0 when its terrain cannot be loaded (then
// `track_dir` and `track_title` are null). The caller has freed any previous track.
int track_load();
// Releases everything `track_load` built; harmless when nothing is loaded.
void track_free();

// Feeds the whole file (after gzip decompression) to the digest in reads of 1024 bytes;
// 0 when it cannot be opened (and the digest is unchanged).
struct ripemd160_context;
int track_hash_file(ripemd160_context *context, const char *name);

// "@" + track_dir + "/" + file (malloc'd; the out-of-memory exit when memory runs out).
char *track_file_name(const char *file);

// Writes a track file the safe way: `write` fills the stream opened on a temporary name beside
// "@" + track_dir + "/" + file; only when it returned 1 and every byte reached the file is the
// temporary renamed over the old one. 1 when done; 0 when the temporary cannot be opened;
// -1 when the write failed (the old file is untouched either way).
struct stream;
int track_file_save(const char *file, int (*write)(stream *out, void *context), void *context);
