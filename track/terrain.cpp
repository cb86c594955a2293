// The terrain of the loaded track: loading and saving its files, releasing it, and the
// height, normal and deformation queries that the physics, the renderer and the editor share.
#include "track/terrain.h"

#include "data/files.h"
#include "data/helpers.h"
#include "data/ripemd160.h"
#include "data/stream.h"
#include "data/vec.h"
#include "media/image.h"
#include "media/glcaps.h"
#include "media/texture.h"
#include "track/ground.h"
#include "track/ground_tex.h"
#include "track/tiles.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <unistd.h>

float ground_detail_factor = 0.0025f;
int ground_texture_size = ground_default_tex_size;
int terrain_load_serial = 0;

namespace {

// Larger grids do not fit the int counts of the record (and no track comes near them).
constexpr int terrain_detail_max = 12;
// A grid up to this detail (1025 x 1025 samples, the size the game's tracks are made at) may
// take its heights from a smaller "terrain.png" repeated at its edges, or from none (a flat
// terrain). A larger one must find its heights in the files: every inline sample, or a
// picture that covers the grid.
constexpr int terrain_free_detail_max = 9;
constexpr int heightfield_max_value = 65535;
constexpr int fbo_tex_size_min = 32;
constexpr int fbo_tex_size_max = 1024;
constexpr int plain_tex_size_max = 256;
// ground_deform looks at 4 x 4 vertices, which just covers this radius; a larger one would need
// larger loops there.
constexpr float deform_radius_cells = 2;
const int deform_dark_offset[3] = {-32, -64, -64}; // disturbed ground darkens, blue and green more


// Needs n of at least 1; with n = 5, -3 gives 0 and 9 gives 4.
int clamp_index(int k, int n)
{
    return k < 0 ? 0 : (k >= n ? n - 1 : k);
}

// Nodes of a full quadtree with detail + 1 levels: the sum 1 + 4 + ... + 4^detail equals 4^(detail
// + 1) / 3 rounded down. For detail 2 that is 64 / 3 = 21 = 1 + 4 + 16.
size_t lod_node_count(int detail)
{
    return ((size_t)4 << (2 * detail)) / 3;
}

// Fixed textures along one side of the track, at least one for small grids. Derived from detail
// alone, so allocation and release agree only while detail is unchanged between them.
int fixed_side(const track *record)
{
    return record->detail >= fixed_texture_tiles_log2 ? 1 << (record->detail - fixed_texture_tiles_log2) : 1;
}

// Emptied and its memory given back (clear() alone keeps the capacity).
template <typename T> void release(std::vector<T> &v) { std::vector<T>().swap(v); }

// n elements of `fill`; running out of memory ends the program as xmalloc does.
template <typename T> void sized(std::vector<T> &v, size_t n, T fill)
{
    try {
        v.assign(n, fill);
    } catch (const std::bad_alloc &) {
        out_of_memory_exit();
    }
}
template <typename T> void append(std::vector<T> &v, const T &item)
{
    try {
        v.push_back(item);
    } catch (const std::bad_alloc &) {
        out_of_memory_exit();
    }
}

void reset_record(track *record)
{
    release(record->heights);
    release(record->lod_radius);
    release(record->lod_radius_next);
    record->lowdetail_textures = nullptr;
    release(record->shading);
    release(record->shadows);
    release(record->tile_map);
    release(record->split_bits);
    release(record->lowdetail_dirty);
    release(record->fixed_dirty);
    std::fill(std::begin(record->tile_textures), std::end(record->tile_textures), 0u);
    release(record->decals);
    record->has_decals = 0;
    for (std::vector<int> &cell : record->decal_grid)
        release(cell);
    for (std::vector<int> &list : record->decal_query)
        release(list);
    for (auto &level : record->ring_textures)
        for (auto &row : level)
            std::fill(std::begin(row), std::end(row), 0);
    record->fixed_textures = nullptr;
    record->camera_cell[0] = camera_cell_none;
    record->camera_cell[1] = camera_cell_none;
    record->ground_frame = 0;
    release(record->height_bound);
    record->height_bound_side = 0;
    record->height_bound_grid = 0;
    record->height_bound_of = nullptr;
    record->height_bound_largest = 0;
    record->modified = 0;
    record->locked = 0;
    record->ground_fbo = 0;
    record->ground_tex_size = ground_default_tex_size;
    record->lowdetail_count = 0;
}

// Heights from their 16-bit values; each sample's two bytes go to the digest (logged at
// debug level 2, so two installations can compare their terrains).
void heights_from_values(track *record, const uint16_t *values, size_t count, ripemd160_context *digest)
{
    // Value 0 gives min_height and 65535 gives max_height. With a range of 0 to 131.07 one step is
    // 0.002, so 1000 becomes 2.0.
    float scale = (record->max_height - record->min_height) / heightfield_max_value;
    for (size_t k = 0; k < count; k++) {
        uint16_t v = values[k];
        record->heights[k] = record->min_height + v * scale;
        // The bytes are split by shifts, low byte first, so the digest does not depend on the
        // machine's byte order.
        uint8_t bytes[2] = {(uint8_t)(v & 0xFF), (uint8_t)(v >> 8)};
        ripemd160_update(digest, bytes, 2);
    }
}

// The 16-bit height values: inline after ':' (two bytes each, low byte first) or from
// "terrain.png". Nothing grid-sized is allocated before the file shows that it holds the
// grid: the inline values grow as they arrive, and a grid beyond terrain_free_detail_max
// needs a picture that covers it.
int read_height_values(track *record, stream *hf, int next, const char *folder, std::vector<uint16_t> &values)
{
    int n = record->grid_size;
    size_t count = (size_t)n * n;
    if (next == ':') {
        uint8_t block[8192];
        while (values.size() < count) {
            size_t take = std::min(count - values.size(), sizeof block / 2);
            if (stream_read(hf, block, take * 2) != take * 2) {
                console_print("Error reading heights");
                return 0;
            }
            for (size_t b = 0; b < take; b++)
                values.push_back((uint16_t)(block[2 * b] | (block[2 * b + 1] << 8)));
        }
        return 1;
    }
    std::string name = std::string(folder) + "/terrain.png";
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    if (!png_read_gray16(name.c_str(), &samples, &w, &h) || !samples || w <= 0 || h <= 0) {
        free(samples);
        samples = nullptr;
        w = h = 0;
    }
    if (record->detail > terrain_free_detail_max && (w < n || h < n)) {
        free(samples);
        console_print("Error reading heights");
        return 0;
    }
    values.assign(count, 0);
    if (samples) {
        // A smaller image repeats its last row and column; a larger one is cut.
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                values[(size_t)j * n + i] = samples[(size_t)std::min(j, h - 1) * w + std::min(i, w - 1)];
    }
    free(samples);
    return 1;
}

// The heights from their values, and the digest of the values logged at debug level 2.
void read_heights(track *record, const std::vector<uint16_t> &values)
{
    ripemd160_context digest;
    ripemd160_init(&digest);
    heights_from_values(record, values.data(), values.size(), &digest);
    ripemd160_final(&digest);
    if (debug_level >= 2) {
        char hex[41];
        digest_to_hex(digest.digest, hex);
        tavl_log("%s\n", hex);
    }
}

int read_shading(track *record, const char *folder)
{
    int halve = 0;
    stream_ptr in(track_file_open(folder, "shadingx2.ppm", "rb", 0));
    if (!in) {
        in.reset(track_file_open(folder, "shading.ppm", "rb", 1));
        if (!in)
            return 0;
        halve = 1;
    }
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    int n = record->grid_size;
    // The sides are checked on the header, before any pixel is read.
    int read = image_read_rgb_sized(in.get(), n, n, &pixels, &w, &h);
    if (read == image_wrong_size) {
        console_printf("Bad shading dimensions (%dx%d)", w, h);
        return 0;
    }
    if (read != 1) {
        free(pixels);
        console_print("Error reading shading");
        return 0;
    }
    size_t bytes = (size_t)n * n * 3;
    sized(record->shading, bytes, (unsigned char)0);
    for (size_t k = 0; k < bytes; k++)
        record->shading[k] = halve ? pixels[k] >> 1 : pixels[k];
    free(pixels);
    return 1;
}

// Tries "tileinfo" quietly, since a track may have only "texturelist"; a missing file is reported
// only for the second.
int read_tile_types(track *record, const char *folder)
{
    stream_ptr in(track_file_open(folder, "tileinfo", "rb", 0));
    if (in)
        return tileinfo_read(record, in.get());
    in.reset(track_file_open(folder, "texturelist", "rb", 1));
    if (!in)
        return 0;
    return texturelist_read(record, in.get());
}

int read_tile_map(track *record, const char *folder)
{
    stream_ptr in(track_file_open(folder, "tilemap", "rb", 1));
    if (!in)
        return 0;
    size_t count = (size_t)1 << (2 * record->detail);
    // A short file leaves the rest at tile 0 rather than whatever the heap held.
    sized(record->tile_map, count, (unsigned char)0);
    stream_read(in.get(), record->tile_map.data(), count);
    int last = std::max(record->tile_count, 1) - 1;
    for (size_t k = 0; k < count; k++)
        if (record->tile_map[k] > last)
            record->tile_map[k] = (unsigned char)last;
    return 1;
}

void build_lowdetail(track *record)
{
    int cells = 1 << (record->detail + 1);
    int k = std::max(1, (cells / 64 + 6) / 7);
    record->lowdetail_count = k;
    record->lowdetail_textures = (unsigned *)xmalloc(sizeof(unsigned) * k * k);
    std::fill(record->lowdetail_textures, record->lowdetail_textures + k * k, 0u);
    size_t dirty_bytes = ((size_t)k * k + 7) / 8;
    sized(record->lowdetail_dirty, dirty_bytes, (unsigned char)0);
    record->lowdetail_scale = 1.0f / terrain_lowdetail_side(record, k - 1);
    if (debug_level >= 1)
        tavl_log("%dx%d low detail textures needed for %dx%d field\n", k, k, record->grid_size, record->grid_size);
    // The textures themselves are made on the GL side from terrain_lowdetail_fill.
    record->lowdetail_cursor = 0;
    if (debug_level >= 1)
        tavl_log("%lu bytes texture memory used after low detail ground textures\n", texture_memory_used);
}

int read_shadows(track *record, const char *folder)
{
    int n = record->grid_size;
    size_t count = (size_t)n * n;
    sized(record->shadows, count, (unsigned char)0);
    stream_ptr in(track_file_open(folder, "shadows.pgm", "rb", 0));
    if (!in)
        return 1;
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    int read = pgm_read_sized(in.get(), n, n, &pixels, &w, &h);
    if (read == image_wrong_size) {
        tavl_log("Bad shadow dimensions (%dx%d)\n", w, h);
        return 0;
    }
    if (read != 1) {
        free(pixels);
        console_print("Error reading shadows");
        return 0;
    }
    for (size_t k = 0; k < count; k++)
        record->shadows[k] = (unsigned char)(255 - pixels[k]);
    free(pixels);
    return 1;
}

void make_ground_textures(track *record)
{
    int size = std::clamp(ground_texture_size, fbo_tex_size_min, fbo_tex_size_max);
    // The frame buffer itself is the GL side's; whether there will be one decides the size.
    if (gl_caps.has_fbo && gl_caps.use_fbo) {
        record->ground_tex_size = size;
        console_print("Using frame buffer objects");
    } else {
        record->ground_tex_size = std::min(size, plain_tex_size_max);
    }
    // Ring and fixed textures start as 0: the GL side puts placeholders in until composited.
    for (int l = 0; l < ground_ring_levels; l++)
        for (int r = 0; r < ground_ring_side; r++)
            for (int c = 0; c < ground_ring_side; c++)
                record->ring_textures[l][r][c] = 0;
    int f = fixed_side(record);
    record->fixed_textures = (unsigned *)xmalloc(sizeof(unsigned) * f * f);
    for (int k = 0; k < f * f; k++)
        record->fixed_textures[k] = 0;
    size_t dirty_bytes = ((size_t)f * f + 7) / 8;
    sized(record->fixed_dirty, dirty_bytes, (unsigned char)0xFF);
}

void read_decals(track *record, const char *folder)
{
    stream_ptr in(track_file_open(folder, "decals", "rb", 0));
    if (!in)
        return;
    record->has_decals = 1;
    for (;;) {
        float x, z, angle, size, aspect;
        char name[1024];
        if (stream_scanf(in.get(), "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) < 6)
            break;
        // A decal with a non-finite place or size could not be drawn or gridded.
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) || !std::isfinite(size) ||
            !std::isfinite(aspect))
            continue;
        // A texture that does not load keeps its decal (drawn as nothing), so that a save
        // writes it back instead of dropping it from the file.
        unsigned texture = texture_load_outside(name);
        decal d{texture, x, z, angle, size, aspect, sinf(angle), cosf(angle), string_intern(name)};
        append(record->decals, d);
    }
    decal_grid_rebuild(record);
}

// The triangle under (x, z): the corners (a, r0), (b, r0), (a, r1) and the weights fu, fv.
struct triangle_pick {
    // Columns a, b and rows r0, r1 may lie outside the grid; terrain_sample clamps them.
    int a, b, r0, r1;
    float fu, fv;
};

// The grid coordinates of (x, z), in cells.
struct grid_point {
    float u, v;
};

grid_point grid_point_of(const track *record, float x, float z)
{
    float inverse = 1.0f / record->cell_size;
    float u = x * inverse, v = z * inverse;
    // Far or non-finite coordinates are clamped while still floats, so the integer
    // conversion is defined; beyond the edge the clamped samples continue it anyway.
    // (As fmax(-1, fmin(u, far)), NaN becoming far, without the calls.)
    float far = (float)record->grid_size;
    u = u < far ? u : far;
    v = v < far ? v : far;
    u = u > -1.0f ? u : -1.0f;
    v = v > -1.0f ? v : -1.0f;
    return {u, v};
}

triangle_pick pick_triangle(const track *record, float x, float z)
{
    grid_point g = grid_point_of(record, x, z);
    float u = g.u, v = g.v;
    float fi = std::floor(u), fj = std::floor(v);
    int i = (int)fi, j = (int)fj;
    float fu = u - fi, fv = v - fj;
    triangle_pick p;
    if (terrain_cell_diagonal(i, j)) {
        p.a = i + 1;
        p.b = i;
        fu = 1 - fu;
    } else {
        p.a = i;
        p.b = i + 1;
    }
    p.r0 = j;
    p.r1 = j + 1;
    if (fu + fv > 1) {
        fu = 1 - fu;
        fv = 1 - fv;
        std::swap(p.a, p.b);
        p.r0 = j + 1;
        p.r1 = j;
    }
    p.fu = fu;
    p.fv = fv;
    return p;
}

// Writes one file of the track through a temporary name beside it (`track_file_save`), so a
// failed write leaves the old file as it was; reports the failure.
template <class Write> int save_track_file(const char *file, Write write)
{
    // Captures nothing, so it converts to a plain function pointer; the callable itself travels
    // through the context pointer and lives until track_file_save returns.
    auto call = [](stream *out, void *context) { return (*(Write *)context)(out) ? 1 : 0; };
    int result = track_file_save(file, call, &write);
    if (result == 0)
        console_printf("Can't open '%s'", file);
    else if (result < 0)
        console_printf("Error writing '%s'", file);
    return result == 1;
}

int write_all(stream *out, const void *data, size_t count)
{
    return stream_write(out, data, count) == count;
}

} // namespace

// The caller owns the returned stream. Null means it could not be opened, and report decides
// whether the console says so, which keeps optional files quiet.
stream *track_file_open(const char *folder, const char *name, const char *mode, int report)
{
    std::string joined = std::string(folder) + "/" + name;
    stream *s = stream_open(joined.c_str(), mode);
    if (!s && report)
        console_printf("Can't open '%.950s'", joined.c_str());
    return s;
}

int terrain_load(track *record, const char *folder)
{
    terrain_free(record);
    stream_ptr hf(track_file_open(folder, "terrain.hf", "rb", 1));
    if (!hf)
        return 0;
    int detail = 0;
    float cell = 0, low = 0, high = 0;
    int fields = stream_scanf(hf.get(), "%d %f %f %f ", &detail, &cell, &low, &high);
    // A detail whose grid cannot be held, or a cell size or height range that is not a
    // finite number (a zero or negative cell would put every sample at one point), is refused.
    if (fields < 4 || detail < 0 || detail > terrain_detail_max || !std::isfinite(cell) || !(cell > 0) ||
        !std::isfinite(low) || !std::isfinite(high)) {
        console_print("Bad height field parameters");
        console_print("Error reading heights");
        return 0;
    }
    int next = stream_getc(hf.get());

    int cells = 1 << (detail + 1);
    record->cell_size = cell;
    record->detail = detail;
    record->grid_size = cells + 1;
    record->tile_size = 2 * cell;
    record->world_size = cells * cell;
    record->lod_threshold = ground_detail_factor;
    record->max_height = high;
    record->min_height = low;
    record->terrain_version = 1;
    record->lod_done_version = 0;
    record->lod_level = detail;
    record->lod_error = 0;
    record->lod_budget = 0;
    record->lod_column = 0;
    record->lod_row = 0;
    record->lod_half_done = 0;
    record->lod_progress = 0;

    std::vector<uint16_t> values;
    if (!read_height_values(record, hf.get(), next, folder, values)) {
        terrain_free(record);
        return 0;
    }
    size_t nodes = lod_node_count(detail);
    size_t samples = (size_t)record->grid_size * record->grid_size;
    size_t split_bytes = (nodes + 7) / 8;
    sized(record->split_bits, split_bytes, (unsigned char)0);
    sized(record->heights, samples, 0.0f);
    read_heights(record, values);
    values = std::vector<uint16_t>();
    sized(record->lod_radius, nodes, 0.0f);
    sized(record->lod_radius_next, nodes, 0.0f);
    ground_lod_full(record);
    hf.reset();

    if (!read_shading(record, folder)) {
        terrain_free(record);
        return 0;
    }
    if (debug_level >= 1)
        tavl_log("%lu bytes texture memory used before ground tiles loaded\n", texture_memory_used);
    if (!read_tile_types(record, folder)) {
        terrain_free(record);
        return 0;
    }
    if (debug_level >= 1)
        tavl_log("%lu bytes texture memory used after ground tiles loaded\n", texture_memory_used);
    if (!read_tile_map(record, folder)) {
        terrain_free(record);
        return 0;
    }
    build_lowdetail(record);
    if (!read_shadows(record, folder)) {
        terrain_free(record);
        return 0;
    }
    make_ground_textures(record);
    read_decals(record, folder);
    terrain_height_bound_build(record);
    terrain_load_serial++;
    return 1;
}

void terrain_free(track *record)
{
    // The GL objects behind the texture ids belong to the ground's GL side, which lets them go.
    free(record->fixed_textures);
    free(record->lowdetail_textures);
    reset_record(record);
}

int terrain_save(track *record)
{
    if (!the_track.track_dir || record->heights.empty())
        return 0;
    int n = record->grid_size;
    size_t samples = (size_t)n * n;
    float low = record->heights[0], high = record->heights[0];
    for (size_t k = 1; k < samples; k++) {
        low = std::min(low, record->heights[k]);
        high = std::max(high, record->heights[k]);
    }
    record->min_height = low;
    record->max_height = high;

    // "terrain.hf" and "terrain.png" only make sense together (the header holds the range of
    // the image's values), so both are written to temporary files first and replace the old
    // pair only when both are complete.
    std::string base = std::string("@") + the_track.track_dir + "/";
    std::string hf_name = base + "terrain.hf", hf_temp = hf_name + ".tmp";
    std::string png_name = base + "terrain.png", png_temp = png_name + ".tmp";
    stream *hf = stream_open(hf_temp.c_str(), "wb");
    if (!hf) {
        console_print("Can't open 'terrain.hf'");
        return 0;
    }
    int hf_ok = stream_printf(hf, "%d %f %f %f\n", record->detail, record->cell_size, low, high) > 0;
    hf_ok = hf_ok && stream_flush(hf) == 0 && !ferror(hf->file) && fsync(fileno(hf->file)) == 0;
    stream_close(hf);

    std::vector<uint16_t> values(samples, 0);
    if (high > low) {
        float inverse = 1 / (high - low);
        for (size_t k = 0; k < samples; k++)
            values[k] = (uint16_t)(int)((record->heights[k] - low) * inverse * heightfield_max_value + 0.5f);
    }
    int png_ok = hf_ok && png_write_gray16(png_temp.c_str(), values.data(), n, n);
    if (!hf_ok || !png_ok || !file_replace(png_temp.c_str(), png_name.c_str()) ||
        !file_replace(hf_temp.c_str(), hf_name.c_str())) {
        for (const std::string *temp : {&hf_temp, &png_temp})
            if (char *path = data_write_path(temp->c_str())) {
                remove(path);
                free(path);
            }
        console_print(hf_ok ? "Error writing 'terrain.png'" : "Error writing 'terrain.hf'");
        return 0;
    }

    size_t shading_bytes = samples * 3;
    auto write_shading = [&](int doubled) {
        return [&, doubled](stream *out) {
            if (stream_printf(out, "P6\n%d %d\n255\n", n, n) <= 0)
                return 0;
            if (!doubled)
                return write_all(out, record->shading.data(), shading_bytes);
            std::vector<uint8_t> bytes(shading_bytes);
            for (size_t k = 0; k < shading_bytes; k++)
                bytes[k] = (uint8_t)std::min(255, record->shading[k] * 2);
            return write_all(out, bytes.data(), shading_bytes);
        };
    };
    if (!save_track_file("shading.ppm", write_shading(1)) || !save_track_file("shadingx2.ppm", write_shading(0)))
        return 0;
    size_t tiles = (size_t)1 << (2 * record->detail);
    if (!save_track_file("tilemap", [&](stream *out) { return write_all(out, record->tile_map.data(), tiles); }))
        return 0;
    if (record->has_decals) {
        auto write_decals = [&](stream *out) {
            for (const decal &d : record->decals) {
                const char *name = d.texture_file ? d.texture_file : texture_name(d.texture);
                if (!name) // not readable back without a texture name
                    continue;
                if (stream_printf(out, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size, d.aspect, name) <= 0)
                    return 0;
            }
            return 1;
        };
        if (!save_track_file("decals", write_decals))
            return 0;
    }
    return 1;
}

float terrain_sample(const track *record, int i, int j)
{
    if (record->heights.empty())
        return 0;
    int n = record->grid_size;
    return record->heights[(size_t)clamp_index(j, n) * n + clamp_index(i, n)];
}

void terrain_height_bound_build(track *record)
{
    int n = record->grid_size;
    if (record->heights.empty() || n < 2 || record->heights.size() != (size_t)n * n) {
        release(record->height_bound);
        record->height_bound_side = 0;
        record->height_bound_grid = 0;
        record->height_bound_of = nullptr;
        record->height_bound_largest = 0;
        return;
    }
    int side = (n - 1 + height_bound_cells - 1) / height_bound_cells;
    record->height_bound.assign((size_t)side * side, -std::numeric_limits<float>::infinity());
    record->height_bound_side = side;
    record->height_bound_grid = n;
    record->height_bound_of = record->heights.data();
    record->height_bound_largest = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            terrain_height_bound_raise(record, i, j, record->heights[(size_t)j * n + i]);
}

void terrain_height_bound_raise(track *record, int i, int j, float h)
{
    int side = record->height_bound_side;
    if (side == 0 || record->height_bound_of != record->heights.data() || record->height_bound_grid != record->grid_size)
        return;
    // A sample on a block's edge belongs to the blocks on both sides of it.
    int bi1 = std::min(i / height_bound_cells, side - 1), bj1 = std::min(j / height_bound_cells, side - 1);
    int bi0 = i % height_bound_cells == 0 && i > 0 ? bi1 - 1 : bi1;
    int bj0 = j % height_bound_cells == 0 && j > 0 ? bj1 - 1 : bj1;
    if (bi0 < 0 || bj0 < 0)
        return;
    float size = std::fabs(h);
    record->height_bound_largest = size > record->height_bound_largest || std::isnan(h) ? size : record->height_bound_largest;
    for (int bj = bj0; bj <= bj1; bj++)
        for (int bi = bi0; bi <= bi1; bi++) {
            float &b = record->height_bound[(size_t)bj * side + bi];
            // NaN spoils the block for good, so it always takes the exact height.
            b = h > b || std::isnan(h) ? h : b;
        }
}

terrain_bound_probe terrain_bound_probe_of(const track *record)
{
    terrain_bound_probe p;
    int side = record->height_bound_side;
    int n = record->grid_size;
    if (side == 0 || record->height_bound_of != record->heights.data() || record->height_bound_grid != n ||
        record->heights.size() != (size_t)n * n)
        return p;
    p.bound = record->height_bound.data();
    p.side = side;
    p.n = n;
    // grid_point_of's scale and limit, made the same way.
    p.inverse = 1.0f / record->cell_size;
    p.far = (float)n;
    // The interpolation rounds by a few units in the last place of the largest height; this
    // room is many times that.
    p.room = record->height_bound_largest * 0x1p-16f + 0x1p-16f;
    return p;
}

int terrain_surely_above(const track *record, float x, float y, float z)
{
    return terrain_probe_surely_above(terrain_bound_probe_of(record), x, y, z);
}

float terrain_bound_highest(const track *record, int i0, int i1, int j0, int j1)
{
    const int side = record->height_bound_side, n = record->grid_size;
    if (side == 0 || record->height_bound_of != record->heights.data() || record->height_bound_grid != n ||
        record->heights.size() != (size_t)n * n || i0 > i1 || j0 > j1)
        return std::numeric_limits<float>::infinity();
    // A sample on a block's edge is held by the blocks on both sides: the last one's lower
    // neighbour holds it as well as its own.
    auto blocks = [&](int a, int b, int *lo, int *hi) {
        a = clamp_index(a, n);
        b = clamp_index(b, n);
        *lo = std::min(a / height_bound_cells, side - 1);
        *hi = std::min(std::max(a, b - 1) / height_bound_cells, side - 1);
    };
    int bi0, bi1, bj0, bj1;
    blocks(i0, i1, &bi0, &bi1);
    blocks(j0, j1, &bj0, &bj1);
    float highest = -std::numeric_limits<float>::infinity();
    for (int bj = bj0; bj <= bj1; bj++)
        for (int bi = bi0; bi <= bi1; bi++) {
            float b = record->height_bound[(size_t)bj * side + bi];
            highest = b > highest || std::isnan(b) ? b : highest;
            if (std::isnan(highest))
                return highest;
        }
    return highest;
}

float terrain_height(const track *record, float x, float z)
{
    if (record->heights.empty())
        return 0;
    triangle_pick p = pick_triangle(record, x, z);
    float h0 = terrain_sample(record, p.a, p.r0);
    float h1 = terrain_sample(record, p.b, p.r0);
    float h2 = terrain_sample(record, p.a, p.r1);
    return h0 + (h1 - h0) * p.fu + (h2 - h0) * p.fv;
}

void ground_normal(const track *record, float x, float z, float out[3])
{
    if (record->heights.empty()) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
        return;
    }
    triangle_pick p = pick_triangle(record, x, z);
    float c = record->cell_size;
    float p0[3] = {p.a * c, terrain_sample(record, p.a, p.r0), p.r0 * c};
    float p1[3] = {p.b * c, terrain_sample(record, p.b, p.r0), p.r0 * c};
    float p2[3] = {p.a * c, terrain_sample(record, p.a, p.r1), p.r1 * c};
    float e1[3], e2[3];
    vec3_sub(p1, p0, e1);
    vec3_sub(p2, p0, e2);
    vec3_cross(e1, e2, out);
    if (out[1] < 0) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

float ground_height_average(const track *record, float x, float z, float r)
{
    if (record->heights.empty())
        return 0;
    float c = record->cell_size;
    if (!std::isfinite(r) || r < 0)
        r = 0;
    float big = (float)record->grid_size;
    float lo_limit = -big * c, hi_limit = 2 * big * c;
    // Keep the sample window within a bounded area around the grid, so a wild point or radius
    // cannot make the loop huge or overflow an index.
    x = std::fmax(lo_limit, std::fmin(x, hi_limit));
    z = std::fmax(lo_limit, std::fmin(z, hi_limit));
    r = std::fmin(r, big * c);
    float outer = r + c;
    int i0 = (int)std::floor((x - r) / c), i1 = (int)std::ceil((x + r) / c);
    int j0 = (int)std::floor((z - r) / c), j1 = (int)std::ceil((z + r) / c);
    double total = 0, weights = 0;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float dx = i * c - x, dz = j * c - z;
            float d2 = dx * dx + dz * dz;
            float w = 0;
            if (d2 < r * r)
                w = 1;
            else if (d2 < outer * outer)
                w = (outer - std::sqrt(d2)) / c;
            if (w > 0) {
                total += w * terrain_sample(record, i, j);
                weights += w;
            }
        }
    if (weights != 0)
        return (float)(total / weights);
    return terrain_sample(record, i0, j0);
}

void ground_deform(track *record, float x, float z, float amount)
{
    if (amount == 0 || record->heights.empty() || !std::isfinite(amount) || !std::isfinite(x) || !std::isfinite(z))
        return;
    int n = record->grid_size;
    float c = record->cell_size;
    float far = (float)n + 4;
    float u = std::fmax(-4.0f, std::fmin(x / c, far));
    float v = std::fmax(-4.0f, std::fmin(z / c, far));
    int i0 = (int)std::floor(u), j0 = (int)std::floor(v);
    float weight[4][4];
    float sum = 0;
    for (int dj = 0; dj < 4; dj++)
        for (int di = 0; di < 4; di++) {
            float du = u - (i0 - 1 + di), dv = v - (j0 - 1 + dj);
            float d = std::sqrt(du * du + dv * dv);
            float t = d / deform_radius_cells;
            float w = d <= deform_radius_cells ? 1 - 3 * t * t + 2 * t * t * t : 0;
            weight[dj][di] = w;
            sum += w;
        }
    if (!(sum > 0))
        return;
    int shading = !record->shading.empty();
    for (int dj = 0; dj < 4; dj++)
        for (int di = 0; di < 4; di++) {
            int i = i0 - 1 + di, j = j0 - 1 + dj;
            float a = weight[dj][di] / sum;
            int offsets[3][3][3];
            if (shading)
                for (int nj = 0; nj < 3; nj++)
                    for (int ni = 0; ni < 3; ni++) {
                        int si = clamp_index(i + ni - 1, n), sj = clamp_index(j + nj - 1, n);
                        int now[3];
                        ground_shade_vertex(record, si, sj, now);
                        const unsigned char *stored = record->shading.data() + ((size_t)sj * n + si) * 3;
                        for (int ch = 0; ch < 3; ch++)
                            offsets[nj][ni][ch] = stored[ch] - now[ch];
                    }
            if (i >= 0 && i < n && j >= 0 && j < n && !record->locked) {
                float &h = record->heights[(size_t)j * n + i];
                h += amount * a;
                record->modified = 1;
                record->max_height = std::max(record->max_height, h);
                record->min_height = std::min(record->min_height, h);
                terrain_height_bound_raise(record, i, j, h);
            }
            if (shading) {
                for (int nj = 0; nj < 3; nj++)
                    for (int ni = 0; ni < 3; ni++)
                        ground_shade_adjust(record, clamp_index(i + ni - 1, n), clamp_index(j + nj - 1, n), 1,
                                                offsets[nj][ni]);
                ground_shade_adjust(record, clamp_index(i, n), clamp_index(j, n), a / 16, deform_dark_offset);
            }
        }
}

void terrain_cell_samples(const track *record, int x, int z, float out[2][2])
{
    out[0][0] = out[0][1] = out[1][0] = out[1][1] = 0;
    if (record->heights.empty())
        return;
    int n = record->grid_size;
    if (x >= 0 && z >= 0 && x < n - 1 && z < n - 1) {
        // Inside the grid no index needs its clamp: the same four samples.
        const float *row = record->heights.data() + (size_t)z * n + x;
        out[0][0] = row[0];
        out[0][1] = row[1];
        out[1][0] = row[n];
        out[1][1] = row[n + 1];
        return;
    }
    for (int j = 0; j < 2; j++) {
        const float *row = record->heights.data() + (size_t)clamp_index(z + j, n) * n;
        for (int i = 0; i < 2; i++)
            out[j][i] = row[clamp_index(x + i, n)];
    }
}

void terrain_cell_triangles_of(int x, int z, float c, const float sample[2][2], float out[2][3][3])
{
    int d = terrain_cell_diagonal(x, z);
    const int corners[2][3][2] = {
        {{0, 0}, {0, 1}, {1, d}},
        {{1, 1}, {1, 0}, {0, 1 - d}},
    };
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++) {
            int i = corners[t][k][0], j = corners[t][k][1];
            out[t][k][0] = (x + i) * c;
            out[t][k][1] = sample[j][i];
            out[t][k][2] = (z + j) * c;
        }
}

void terrain_cell_triangles(const track *record, int x, int z, float out[2][3][3])
{
    // Each of the four samples is read once.
    float sample[2][2];
    terrain_cell_samples(record, x, z, sample);
    terrain_cell_triangles_of(x, z, record->cell_size, sample, out);
}

int terrain_tile_at(const track *record, float x, float z)
{
    if (record->tile_map.empty() || !(record->cell_size > 0) || record->detail < 0 || record->detail > terrain_detail_max)
        return 0;
    int side = 1 << record->detail;
    float top = (float)(side - 1);
    auto clamped = [top](float v) { return v > 0 ? (v < top ? v : top) : 0.0f; }; // NaN too
    int column = (int)clamped(x * 0.5f / record->cell_size);
    int row = (int)clamped(z * 0.5f / record->cell_size);
    return record->tile_map[(size_t)row * side + column];
}

// Smallest power of two that holds the cells from this block to the end of the grid plus a border
// on both sides, but no more than lowdetail_max_side. A need of 300 gives 512 if the limit allows
// it. Later blocks have fewer cells left, so the last one can be smaller.
int terrain_lowdetail_side(const track *record, int index)
{
    int need = (1 << (record->detail + 1)) - lowdetail_block_cells * index + 2 * lowdetail_border;
    int side = 1;
    while (side < need && side < lowdetail_max_side)
        side <<= 1;
    return side;
}

void terrain_lowdetail_fill(track *record, int row, int column, int *w, int *h)
{
    int width = terrain_lowdetail_side(record, column);
    int height = terrain_lowdetail_side(record, row);
    int last = 1 << (record->detail + 1);
    int n = record->grid_size;
    for (int r = 0; r < height; r++) {
        int sj = std::clamp(lowdetail_block_cells * row - lowdetail_border + r, 0, last);
        for (int c = 0; c < width; c++) {
            int si = std::clamp(lowdetail_block_cells * column - lowdetail_border + c, 0, last);
            const unsigned char *from = record->shading.data() + ((size_t)sj * n + si) * 3;
            unsigned char *to = record->scratch_image + ((size_t)r * width + c) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    *w = width;
    *h = height;
}
