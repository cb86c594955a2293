// Models (".qm"): the reader, a cache for the whole run stamped with generations like the
// textures, distance levels of detail found by file name, skinning on the processor,
// tangents, the environment mapping of chrome parts and the editor's POV-Ray export.
//
// The GL fence: nothing here calls GL. A part records whether it wants a display list; the
// GL side (media/model_gl.h) compiles it at the part's first draw and draws the parts, and
// deletes the lists of purged models from model_gl_graveyard. Without a GL context
// (gl_context_ready() 0) model_load answers null and the callers keep the names; qm_read and
// everything else work headless.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct stream;

extern int model_generation;
extern float model_lod_scale; // distances are multiplied by it ("Model Detail", --lod-scale)
extern float model_lod_bias;  // feet taken off every level's distance (--lod-bias)
extern int no_vertex_arrays;  // --novertexarrays: parts without a list draw in immediate mode

constexpr float model_env_shininess = -1;       // a part with exactly this shininess is environment-mapped
constexpr float model_default_shininess = 32;    // the older headerless form
constexpr float model_min_gl_shininess = 0.125f; // glMaterialf never gets less
constexpr int model_vertex_max = 1 << 20;        // counts above these reject the part
constexpr int model_triangle_max = 1 << 21;
constexpr int model_bone_max = 64;
constexpr int rider_bone_count = 9;
constexpr const char *model_suffix = ".qm";

// One part; the first part of a model also carries the model-wide fields.
struct model {
    std::string name;
    std::unique_ptr<model> next;
    int generation = 0;
    int env = 0;               // a part: shininess -1; the first part: any part
    int wants_list = 0;        // the GL side compiles a display list at the first draw
    unsigned display_list = 0; // written by the GL side
    int vertex_count = 0, triangle_count = 0, bone_count = 0;
    float specular[3] = {1, 1, 1};
    float intensity = 1;
    float shininess = model_default_shininess;
    // 3 floats a vertex; skinned parts hold the current values and then the bind values.
    std::vector<float> positions, normals, tangents;
    std::vector<float> texcoords; // 2 a vertex, v stored as 1 - v
    std::vector<float> weights;   // vertex_count x bone_count, each vertex summing to 1
    std::vector<uint32_t> triangles;
    float lod_distance = 0;          // a detail model's distance in feet
    std::unique_ptr<model> lod_next; // the first part's chain of detail models, nearest first
    // The first part of a model (and of each detail model): a sphere in model coordinates that
    // holds every position of all its parts (the bind positions of skinned parts).
    float bound_centre[3] = {};
    float bound_radius = 0;
};

// Display lists of freed models, for the GL side to delete.
extern std::vector<unsigned> model_gl_graveyard;

// Cached load with detail levels; null when the model cannot be had or there is no GL context.
model *model_load(const char *name);
// model_load for a name from outside: only a name that passes data_name_valid is loaded.
model *model_load_outside(const char *name);
// The file reader (no cache, no detail levels); null on a missing file, a wrong header or
// a first part that cannot be read.
std::unique_ptr<model> qm_read(const char *name);
std::unique_ptr<model> qm_read_stream(stream *s, const char *name);
// One part, or null when it cannot be read whole (missing numbers, counts out of range,
// triangle indices outside the vertices, non-finite numbers).
std::unique_ptr<model> qm_read_part(stream *s, const char *name, int bone_count);
int model_has_env(const model *m);
const char *model_name(const model *m);
// A variant of a base model named after a texture variant (see variant_path); the
// warnings with warn set.
model *model_load_variant(const char *base, const char *variant, int warn);
// Deletes the models of older generations (the race reset, right after textures_purge).
void models_purge();
// Drops every model, queueing their display lists for deletion (tests and shut-down).
void models_reset();
// The same for a new GL context, whose lists are not the old context's: none is deleted.
void models_forget();

// The level drawn for a camera at c and the model at p.
const model *model_lod_choose(const model *base, const float c[3], const float p[3]);
// The sphere around every position of the chain of parts from `first` (see bound_centre).
void model_bounds(model *first);
// The same sphere around the positions as they are now (skinned parts as last skinned).
void model_pose_bounds(const model *first, float centre[3], float *radius);
// Per-vertex tangents from the texture coordinates (zero ones stay zero).
void model_tangents(model *part);
// Deforms a skinned part: nothing unless bones equals the part's bone count. Rotations are
// nine floats each (x' = m0 x + m3 y + m6 z ...).
void model_skin(model *part, const float (*skin_points)[3], const float (*targets)[3], const float (*rotations)[9],
                int bones);
// The angular map of a reflection direction w (not necessarily unit), centred on straight
// up; safe for any direction (no acos beyond 1, no division by a zero x/z length).
void env_map_coord(const float w[3], float *u, float *v);
// The environment texture coordinates of a part for this view: orientation R (rows), the
// model at p, the camera at c.
void model_env_coords(model *part, const float c[3], const float p[3], const float R[9]);
// The editor's scene export: one "mesh2" block.
void model_write_pov_mesh2(const model *part, stream *out);
