// The ".qm" reader, the model cache with detail levels, tangents, skinning, environment
// coordinates and the POV-Ray export. No GL in here (see model.h).
#include "media/model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "media/glcaps.h"
#include "media/texture.h"

// Reads text models into chains of parts, keeps them in one cache by name, and recomputes their
// tangents, skinned pose, bounds and reflection coordinates on the CPU. A load goes from
// model_load through the qm readers, which finish each part and then bound the whole chain, and
// coarser levels are hung on the first part in order of distance. This counter stamps a model at
// each load, and models_purge drops models with an older stamp. Models that are purged or reset
// leave their display list numbers in model_gl_graveyard, since nothing here calls GL.
int model_generation = 0;
// Multiplies the measured distance in model_lod_choose: at 2, a level meant for 8 feet is already
// taken at 4.
float model_lod_scale = 1;
// Subtracted from each level's own distance, so a larger bias brings coarse levels in sooner.
float model_lod_bias = 0;
int no_vertex_arrays = 0;
// Numbers of display lists whose models are gone. They must be kept here because the model held
// the only copy.
std::vector<unsigned> model_gl_graveyard;

namespace {

// Owns the models. Callers hold plain pointers, which stay good while the vector grows but not
// after the entry is erased.
std::vector<std::unique_ptr<model>> cache;
constexpr float tangent_epsilon = 1.0f / (1 << 20);
constexpr float bound_slack = 1.0f / 1024; // share of the radius, and feet
constexpr double pi = 3.14159265358979323846;

// A zero vector, or one whose length is not finite, is left as it was, so no division by zero can
// spread NaN into the arrays.
void normalise(float *v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0 && std::isfinite(l)) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// Stops at the first number that is missing, infinite or NaN; the values before it have already
// been written to out.
int read_floats(stream *s, float *out, int n)
{
    for (int i = 0; i < n; i++)
        if (stream_scanf(s, "%f", &out[i]) != 1 || !std::isfinite(out[i]))
            return 0;
    return 1;
}

// Walks the parts of the base model, then the parts of each detail level. The levels hang on the
// first part only, so two nested chains cover everything.
void bury_lists(model *m)
{
    for (model *p = m; p; p = p->next.get())
        if (p->display_list)
            model_gl_graveyard.push_back(p->display_list);
    for (model *l = m->lod_next.get(); l; l = l->lod_next.get())
        for (model *p = l; p; p = p->next.get())
            if (p->display_list)
                model_gl_graveyard.push_back(p->display_list);
}

} // namespace

// Vertices: position, normal, u v, then the weights. The arrays grow with what the file
// really holds, so a count that lies costs no more memory than the numbers that follow it.
static int read_vertices(stream *s, model *p, int bones)
{
    int V = p->vertex_count;
    std::vector<float> pos, nor, tex, wts;
    for (int i = 0; i < V; i++) {
        float v[8];
        if (!read_floats(s, v, 8))
            return 0;
        pos.insert(pos.end(), v, v + 3);
        nor.insert(nor.end(), v + 3, v + 6);
        tex.push_back(v[6]);
        // The second texture coordinate is turned over: 0.25 in the file is stored as 0.75.
        tex.push_back(1 - v[7]);
        if (!bones)
            continue;
        float w[model_bone_max];
        if (!read_floats(s, w, bones))
            return 0;
        float sum = 0;
        for (int b = 0; b < bones; b++)
            sum += w[b];
        // Weights are scaled to add up to 1, so 1 and 3 become 0.25 and 0.75. A vertex whose
        // weights sum to zero is shared equally among the bones.
        for (int b = 0; b < bones; b++)
            wts.push_back(sum != 0 ? w[b] / sum : 1.0f / bones);
    }
    // Skinned parts hold the current values and then the bind values.
    size_t halves = bones ? 2 : 1;
    p->positions.reserve(pos.size() * halves);
    p->normals.reserve(nor.size() * halves);
    // Both halves start out equal, so a skinned part stands in its bind pose until model_skin
    // first runs.
    for (size_t h = 0; h < halves; h++) {
        p->positions.insert(p->positions.end(), pos.begin(), pos.end());
        p->normals.insert(p->normals.end(), nor.begin(), nor.end());
    }
    // Only sized here; model_tangents fills it once the triangles are known.
    p->tangents.assign(pos.size() * halves, 0);
    p->texcoords = std::move(tex);
    p->weights = std::move(wts);
    return 1;
}

static int read_triangles(stream *s, model *p)
{
    std::vector<uint32_t> t;
    for (long long i = 0; i < (long long)p->triangle_count * 3; i++) {
        long long k = 0;
        // The later loops index the vertex arrays without checking, so an index outside 0 to
        // vertex_count - 1 must fail the part here. With no vertices, any triangle fails.
        if (stream_scanf(s, "%lld", &k) != 1 || k < 0 || k >= p->vertex_count)
            return 0;
        t.push_back((uint32_t)k);
    }
    p->triangles = std::move(t);
    return 1;
}

// Needs positions, texture coordinates and triangles in place. A part with bones never wants a
// list, because model_skin keeps rewriting its arrays.
static void part_finish(model *p)
{
    model_tangents(p);
    p->wants_list = p->bone_count == 0 && (gl_caps.shaders_enabled || p->shininess >= 0);
}

// Null means that no further part could be read, which is also how qm_read_stream finds the end of
// its chain. The counts are checked against the limits before any vertex is read.
std::unique_ptr<model> qm_read_part(stream *s, const char *name, int bones)
{
    float m[5];
    int V = 0, T = 0;
    if (stream_scanf(s, "%f %f %f %f %f %d %d", &m[0], &m[1], &m[2], &m[3], &m[4], &V, &T) != 7)
        return nullptr;
    for (float f : m)
        if (!std::isfinite(f))
            return nullptr;
    if (V < 0 || T < 0 || V > model_vertex_max || T > model_triangle_max || bones < 0 || bones > model_bone_max)
        return nullptr;
    auto p = std::make_unique<model>();
    p->name = name;
    p->vertex_count = V;
    p->triangle_count = T;
    p->bone_count = bones;
    p->shininess = m[0];
    p->env = m[0] == model_env_shininess;
    // The second header number counts only when the shininess is negative; otherwise the intensity
    // is 1.
    p->intensity = m[0] >= 0 ? 1.0f : m[1];
    p->specular[0] = m[2];
    p->specular[1] = m[3];
    p->specular[2] = m[4];
    if (!read_vertices(s, p.get(), bones) || !read_triangles(s, p.get()))
        return nullptr;
    part_finish(p.get());
    return p;
}

// A file that does not start with Q is a bare pair of counts followed by one part without bones or
// material numbers. Otherwise a QM header of version 1 or 2 is followed by parts until one fails
// to read.
std::unique_ptr<model> qm_read_stream(stream *s, const char *name)
{
    if (stream_peekc(s) != 'Q') {
        int V = 0, T = 0;
        if (stream_scanf(s, "%d %d", &V, &T) != 2 || V < 0 || T < 0 || V > model_vertex_max ||
            T > model_triangle_max)
            return nullptr;
        auto p = std::make_unique<model>();
        p->name = name;
        p->vertex_count = V;
        p->triangle_count = T;
        if (!read_vertices(s, p.get(), 0) || !read_triangles(s, p.get()))
            return nullptr;
        part_finish(p.get());
        // Must follow part_finish, which would overwrite it with its own choice.
        p->wants_list = 1;
        model_bounds(p.get());
        return p;
    }
    int version = 0, bones = 0;
    if (stream_scanf(s, "QM%d", &version) != 1)
        return nullptr;
    // Only version 2 gives a bone count, shared by all its parts; the word after it is read just
    // to step over it.
    if (version == 2) {
        char ignored[1024];
        if (stream_scanf(s, "%d %1023s", &bones, ignored) != 2 || bones < 0 || bones > model_bone_max)
            return nullptr;
    } else if (version != 1) {
        return nullptr;
    }
    std::unique_ptr<model> first = qm_read_part(s, name, bones);
    if (!first)
        return nullptr;
    model *last = first.get();
    // The first part is required, but a later one that fails only ends the chain, and the parts
    // already read are kept.
    while (auto p = qm_read_part(s, name, bones)) {
        // The first part gathers the flag for the whole chain, because model_has_env looks at
        // nothing else.
        first->env |= p->env;
        last->next = std::move(p);
        last = last->next.get();
    }
    model_bounds(first.get());
    return first;
}

// Gives a fresh model owned by the caller, without looking in the cache or adding detail levels.
std::unique_ptr<model> qm_read(const char *name)
{
    stream_ptr s(stream_open(name, "r"));
    if (!s)
        return nullptr;
    return qm_read_stream(s.get(), name);
}

int model_has_env(const model *m)
{
    return m ? m->env : 0;
}

// The text belongs to the model and goes when the model does.
const char *model_name(const model *m)
{
    return m ? m->name.c_str() : nullptr;
}

// For "@tree.qm" the stem is "tree_lod", and a listed "tree_lod3.qm" becomes a level for distance
// 2^3 = 8, while "tree_lod-1.qm" gives 0.5. Names without a leading '@' get no levels.
static void model_add_levels(model *base, const char *name)
{
    if (name[0] != '@')
        return;
    std::string stem = name + 1;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.erase(dot);
    stem += "_lod";
    const char *const *names = data_file_names();
    for (int i = 0; names && names[i]; i++) {
        const char *n = names[i];
        if (strncmp(n, stem.c_str(), stem.size()) != 0)
            continue;
        const char *number = n + stem.size();
        char *end = nullptr;
        double k = strtod(number, &end);
        // Skips names with no number after the stem, and bounds the exponent so that the power of
        // two fits a float.
        if (end == number || !std::isfinite(k) || k < -64 || k > 64)
            continue;
        std::string file = std::string("@") + n;
        // The listed name may carry ".gz", but the file is opened by its name without it.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0)
            file.erase(file.size() - 3);
        std::unique_ptr<model> level = qm_read(file.c_str());
        if (!level)
            continue;
        level->lod_distance = (float)std::pow(2.0, k);
        std::unique_ptr<model> *slot = &base->lod_next;
        // Keeps the chain sorted from near to far, which model_lod_choose relies on when it stops
        // at the first level that is too far. A level with an equal distance goes in front of the
        // one already there.
        while (*slot && (*slot)->lod_distance < level->lod_distance)
            slot = &(*slot)->lod_next;
        // The new level must take over the rest of the chain first; filling the slot before that
        // would destroy the levels behind it.
        level->lod_next = std::move(*slot);
        *slot = std::move(level);
    }
}

// Returns null without a name or a ready GL context. A failed read is not remembered, so the next
// call tries the file again.
model *model_load(const char *name)
{
    if (!name || !gl_context_ready())
        return nullptr;
    for (auto &m : cache) {
        int exact = m->name == name;
        // A name that differs only in case shares the cached model, with a warning, instead of
        // loading a second copy.
        if (!exact && strcasecmp(m->name.c_str(), name) != 0)
            continue;
        if (!exact)
            console_printf("Warning: case mismatch on '%.900s'", name);
        // A hit renews the stamp, so a model asked for again in this generation survives
        // models_purge.
        m->generation = model_generation;
        return m.get();
    }
    std::unique_ptr<model> m = qm_read(name);
    if (!m)
        return nullptr;
    m->generation = model_generation;
    model_add_levels(m.get(), name);
    cache.push_back(std::move(m));
    return cache.back().get();
}

// A name that data_name_valid refuses reaches neither the cache nor the file reader.
model *model_load_outside(const char *name)
{
    return name && data_name_valid(name) ? model_load(name) : nullptr;
}

// The base is loaded only when there is no variant path. A variant that cannot be found gives null
// and does not fall back to the base.
model *model_load_variant(const char *base, const char *variant, int warn)
{
    char *path = variant ? variant_path(base, variant, model_suffix) : nullptr;
    if (path) {
        model *m = model_load(path);
        const char *slash = strrchr(variant, '/');
        std::string second;
        // The second try puts the file name of the first path behind the variant's own directory:
        // variant "red/car" and path "@body.qm" give "red/body.qm".
        if (!m && slash) {
            const char *file = strrchr(path, '/');
            file = file ? file + 1 : (path[0] == '@' ? path + 1 : path);
            second = std::string(variant, (size_t)(slash - variant) + 1) + file;
            m = model_load(second.c_str());
        }
        if (!m && warn) {
            if (slash)
                console_printf("Warning: Can't load %.450s or %.450s", path, second.c_str());
            else
                console_printf("Warning: Can't load %.900s", path);
        }
        // Freed only now, because the file name and the warnings above still read from it.
        free(path);
        return m;
    }
    model *m = model_load(base);
    if (!m && warn)
        console_printf("Warning: Can't load %.900s", base);
    return m;
}

// Call it after raising model_generation and loading again what is still needed. Models stamped 0
// are exempt.
void models_purge()
{
    // Runs backwards so that erasing an entry shifts only those already looked at.
    for (size_t i = cache.size(); i-- > 0;) {
        model *m = cache[i].get();
        if (m->generation == 0 || m->generation == model_generation)
            continue;
        if (debug_level > 0)
            console_printf("deleting model %.900s", m->name.c_str());
        // Has to come before the erase, which destroys the model and the list numbers in it.
        bury_lists(m);
        cache.erase(cache.begin() + (long)i);
    }
}

// Drops the waiting list numbers along with the models, so none is left to delete; models_reset
// saves them instead. Both leave every pointer from model_load dangling.
void models_forget()
{
    cache.clear();
    model_gl_graveyard.clear();
    model_generation = 0;
}

void models_reset()
{
    for (auto &m : cache)
        bury_lists(m.get());
    cache.clear();
    model_generation = 0;
}

// Takes the last level in the sorted chain whose distance has been reached. With levels at 8 and
// 32, scale 1 and no bias, a distance of 10 gives 100 >= 64 but 100 < 1024, so the level for 8 is
// chosen.
const model *model_lod_choose(const model *base, const float c[3], const float p[3])
{
    if (!base)
        return nullptr;
    float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    float s = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * model_lod_scale * model_lod_scale;
    const model *chosen = base;
    for (const model *l = base->lod_next.get(); l; l = l->lod_next.get()) {
        float D = l->lod_distance - model_lod_bias;
        // D is tested for its sign first, since squaring would make a negative D look like a
        // positive distance. A NaN distance stops at the first level with a positive D.
        if (!(D <= 0 || s >= D * D))
            break;
        chosen = l;
    }
    return chosen;
}

// The box's centre, then the farthest position from it; the radius is widened a little so that
// the vertices stay inside after the rounding of a transform. The bind positions of skinned
// parts, or with `current` the positions as last skinned.
static void chain_bounds(const model *first, int current, float centre[3], float *radius)
{
    // The bind positions lie behind the current ones, vertex_count * 3 floats further on.
    auto positions = [current](const model *p) {
        return p->positions.data() + (p->bone_count && !current ? (size_t)p->vertex_count * 3 : 0);
    };
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (const model *p = first; p; p = p->next.get()) {
        const float *P = positions(p);
        for (size_t i = 0; i < (size_t)p->vertex_count * 3; i++) {
            lo[i % 3] = std::min(lo[i % 3], P[i]);
            hi[i % 3] = std::max(hi[i % 3], P[i]);
        }
    }
    float c[3] = {0, 0, 0}, r2 = 0;
    // A chain without vertices leaves the low bound above the high one; the centre then stays at
    // the origin and the radius is just the slack.
    if (lo[0] <= hi[0])
        for (int k = 0; k < 3; k++)
            c[k] = (lo[k] + hi[k]) / 2;
    for (const model *p = first; p; p = p->next.get()) {
        const float *P = positions(p);
        for (int i = 0; i < p->vertex_count; i++) {
            const float *v = P + (size_t)i * 3;
            float d[3] = {v[0] - c[0], v[1] - c[1], v[2] - c[2]};
            r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
    }
    for (int k = 0; k < 3; k++)
        centre[k] = c[k];
    *radius = std::sqrt(r2) * (1 + bound_slack) + bound_slack;
}

// The result is stored on the first part and covers its whole chain, but not the detail levels.
void model_bounds(model *first)
{
    chain_bounds(first, 0, first->bound_centre, &first->bound_radius);
}

// Meant to follow model_skin on the parts of the chain, as it measures what that last wrote. The
// stored bounds are not changed.
void model_pose_bounds(const model *first, float centre[3], float *radius)
{
    chain_bounds(first, 1, centre, radius);
}

// Each triangle adds its tangent to its three corners, and the sums are then normalised. The first
// half of the array is the accumulator, even for skinned parts, while the positions come from the
// bind half. A vertex that no triangle uses keeps a zero tangent.
void model_tangents(model *p)
{
    int V = p->vertex_count;
    std::fill(p->tangents.begin(), p->tangents.begin() + (long)V * 3, 0.0f);
    const float *P = p->positions.data() + (p->bone_count ? (size_t)V * 3 : 0);
    for (int t = 0; t < p->triangle_count; t++) {
        const uint32_t *k = &p->triangles[(size_t)t * 3];
        const float *p0 = P + k[0] * 3, *p1 = P + k[1] * 3, *p2 = P + k[2] * 3;
        const float *t0 = &p->texcoords[k[0] * 2], *t1 = &p->texcoords[k[1] * 2], *t2 = &p->texcoords[k[2] * 2];
        float e1[3], e2[3], T[3], B[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = p1[i] - p0[i];
            e2[i] = p2[i] - p0[i];
        }
        float da1 = t1[0] - t0[0], db1 = t1[1] - t0[1], da2 = t2[0] - t0[0], db2 = t2[1] - t0[1];
        // Twice the signed area of the triangle in texture space. T and B solve e1 = da1 T + db1 B
        // and e2 = da2 T + db2 B; with corners (0,0), (0.5,0), (0,1), det is 0.5 and T is 2 e1.
        float det = da1 * db2 - da2 * db1;
        if (std::fabs(det) >= tangent_epsilon) {
            for (int i = 0; i < 3; i++) {
                T[i] = (db2 * e1[i] - db1 * e2[i]) / det;
                B[i] = (da1 * e2[i] - da2 * e1[i]) / det;
            }
            float tb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // T x B equals the face normal divided by det, so it opposes the normal where the
            // texture is mirrored, and T is turned round there.
            if (tb[0] * n[0] + tb[1] * n[1] + tb[2] * n[2] <= 0)
                for (float &v : T)
                    v = -v;
        } else {
            // Without usable texture area, the longer edge gives the direction. Its tiny length
            // lets ordinary triangles at the same vertex outweigh it, yet it still normalises to a
            // direction if it stands alone.
            float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
            float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
            const float *e = l1 > l2 ? e1 : e2;
            float l = l1 > l2 ? l1 : l2;
            if (l > 0)
                for (int i = 0; i < 3; i++)
                    T[i] = tangent_epsilon * e[i] / l;
            else
                T[0] = tangent_epsilon, T[1] = T[2] = 0;
        }
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 3; i++)
                p->tangents[(size_t)k[c] * 3 + i] += T[i];
    }
    for (int i = 0; i < V; i++)
        normalise(&p->tangents[(size_t)i * 3]);
    // model_skin rotates the bind tangents, so they need their copy in the second half.
    if (p->bone_count)
        std::copy(p->tangents.begin(), p->tangents.begin() + (long)V * 3, p->tangents.begin() + (long)V * 3);
}

// The matrix is stored by columns, unlike the R of model_env_coords. out must not be x, which is
// still read after out[0] is written.
static void rotate(const float *m, const float *x, float *out)
{
    out[0] = m[0] * x[0] + m[3] * x[1] + m[6] * x[2];
    out[1] = m[1] * x[0] + m[4] * x[1] + m[7] * x[2];
    out[2] = m[2] * x[0] + m[5] * x[1] + m[8] * x[2];
}

// Poses one part, so a caller has to visit each part of a chain. It reads only the bind half and
// writes only the current half, so rounding errors do not build up from pose to pose.
void model_skin(model *p, const float (*skin_points)[3], const float (*targets)[3], const float (*rotations)[9],
                int bones)
{
    // A bone count that differs from the part's would misread the weights, so the part is left as
    // it stands.
    if (bones != p->bone_count || bones <= 0)
        return;
    int V = p->vertex_count;
    for (int i = 0; i < V; i++) {
        float *pos = &p->positions[(size_t)i * 3], *nor = &p->normals[(size_t)i * 3];
        float *tan = &p->tangents[(size_t)i * 3];
        const float *bp = &p->positions[((size_t)V + i) * 3], *bn = &p->normals[((size_t)V + i) * 3];
        const float *bt = &p->tangents[((size_t)V + i) * 3];
        float P[3] = {}, N[3] = {}, Tn[3] = {};
        for (int b = 0; b < bones; b++) {
            float w = p->weights[(size_t)i * bones + b];
            if (w <= 0)
                continue;
            // Each bone turns the vertex about its skin point and moves that point to its target.
            // Bind x = 3, skin point x = 1, no rotation and target x = 5 give 2 + 5 = 7, which
            // counts by the bone's weight.
            float d[3] = {bp[0] - skin_points[b][0], bp[1] - skin_points[b][1], bp[2] - skin_points[b][2]};
            float r[3];
            rotate(rotations[b], d, r);
            for (int k = 0; k < 3; k++)
                P[k] += w * (r[k] + targets[b][k]);
            rotate(rotations[b], bn, r);
            for (int k = 0; k < 3; k++)
                N[k] += w * r[k];
            rotate(rotations[b], bt, r);
            for (int k = 0; k < 3; k++)
                Tn[k] += w * r[k];
        }
        // Blending shortens directions: two unit normals at right angles, half each, add up to
        // length 0.71.
        normalise(N);
        normalise(Tn);
        memcpy(pos, P, sizeof P);
        memcpy(nor, N, sizeof N);
        memcpy(tan, Tn, sizeof Tn);
    }
}

// Maps a direction to a disc around (0.5, 0.5): the angle from +y sets the distance from the
// centre, up to 0.5, and x and z set the side. (1,0,0) is a quarter turn away, so a = 0.25 and the
// result is (0.75, 0.5).
void env_map_coord(const float w[3], float *u, float *v)
{
    float x = w[0], y = w[1], z = w[2];
    float l = std::sqrt(x * x + y * y + z * z);
    if (!(l > 0) || !std::isfinite(l)) {
        *u = *v = 0.5f;
        return;
    }
    x /= l;
    y /= l;
    z /= l;
    float side = std::sqrt(x * x + z * z);
    if (!(side > 0)) {
        // Straight up maps to the centre; straight down has no side to lean to.
        *u = 0.5f;
        *v = 0.5f + (y < 0 ? 0.5f : 0.0f);
        return;
    }
    // Rounding can push y just past 1, where acos would give NaN.
    float a = (float)(std::acos(std::clamp(y, -1.0f, 1.0f)) / (2 * pi));
    *u = 0.5f + x / side * a;
    *v = 0.5f + z / side * a;
}

// Overwrites the part's texture coordinates with reflection coordinates, so the ones from the file
// are lost. R must be a pure rotation and the normals of unit length for the reflection to hold.
void model_env_coords(model *p, const float c[3], const float pos[3], const float R[9])
{
    float d[3] = {pos[0] - c[0], pos[1] - c[1], pos[2] - c[2]};
    // q = R transposed times d (R in rows).
    float q[3] = {R[0] * d[0] + R[3] * d[1] + R[6] * d[2], R[1] * d[0] + R[4] * d[1] + R[7] * d[2],
                  R[2] * d[0] + R[5] * d[1] + R[8] * d[2]};
    for (int i = 0; i < p->vertex_count; i++) {
        const float *v = &p->positions[(size_t)i * 3], *n = &p->normals[(size_t)i * 3];
        // The vector from c to the vertex, in the model's own axes. Turning the offset once
        // outside the loop saves rotating every vertex and normal.
        float e[3] = {q[0] + v[0], q[1] + v[1], q[2] + v[2]};
        float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
        // Mirrors e at the surface: e = (1,-1,0) with n = (0,1,0) has en = -1 and gives (1,1,0).
        float r[3] = {e[0] - 2 * en * n[0], e[1] - 2 * en * n[1], e[2] - 2 * en * n[2]};
        // Back to world axes with R itself; the length does not matter, as env_map_coord divides
        // it out.
        float w[3] = {R[0] * r[0] + R[1] * r[1] + R[2] * r[2], R[3] * r[0] + R[4] * r[1] + R[5] * r[2],
                      R[6] * r[0] + R[7] * r[1] + R[8] * r[2]};
        env_map_coord(w, &p->texcoords[(size_t)i * 2], &p->texcoords[(size_t)i * 2 + 1]);
    }
}

// Writes this part alone, without following the chain, and in its current pose, since only the
// first vertex_count entries are used. Texture coordinates go out as stored, not as they were in
// the file.
void model_write_pov_mesh2(const model *p, stream *out)
{
    int V = p->vertex_count;
    auto vectors = [&](const char *title, const std::vector<float> &values) {
        stream_printf(out, "\t%s {\n\t\t%d\n", title, V);
        for (int i = 0; i < V; i++) {
            const float *x = &values[(size_t)i * 3];
            // Entries are parted by commas, with none after the last.
            stream_printf(out, "\t\t<%f,%f,%f>%s\n", x[0], x[1], x[2], i + 1 < V ? "," : "");
        }
        stream_printf(out, "\t}\n");
    };
    stream_printf(out, "mesh2 {\n");
    vectors("vertex_vectors", p->positions);
    vectors("normal_vectors", p->normals);
    stream_printf(out, "\tuv_vectors {\n\t\t%d\n", V);
    for (int i = 0; i < V; i++)
        stream_printf(out, "\t\t<%f,%f>%s\n", p->texcoords[(size_t)i * 2], p->texcoords[(size_t)i * 2 + 1],
                      i + 1 < V ? "," : "");
    stream_printf(out, "\t}\n\tface_indices {\n\t\t%d\n", p->triangle_count);
    for (int t = 0; t < p->triangle_count; t++) {
        const uint32_t *k = &p->triangles[(size_t)t * 3];
        stream_printf(out, "\t\t<%u,%u,%u>%s\n", k[0], k[1], k[2], t + 1 < p->triangle_count ? "," : "");
    }
    stream_printf(out, "\t}\n}\n");
}
