// Loading and freeing the one track of the run, in a fixed order, with the track hash over
// the files two installations must agree on to race each other; the flaggers; the safe
// rewrite of track files.
#include "track/track.h"

#include "data/files.h"
#include "data/helpers.h"
#include "data/ripemd160.h"
#include "data/stream.h"
#include "media/shape.h"
#include "media/texture.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

// Builds the global track record from the files of one directory and tears it down again.
// `track_load` runs the readers in a fixed order, because later steps use what earlier ones left:
// flagger checkpoints are limited by the gates already loaded, and the statue grid needs every
// statue. The same pass feeds selected files into one running hash, whose digest is stored only
// when the load succeeds. The optional object files are read record by record, and a malformed
// record ends that file without failing the load.
track the_track;

// These hooks may stay null: `track_load` and `track_free` test each one before calling it.
// Without a description the directory name serves as the title.
const char *(*track_list_description)(const char *dir) = nullptr;
void (*track_loading_screen)(const char *message) = nullptr;
void (*track_editor_init)(track *record) = nullptr;
void (*track_editor_free)() = nullptr;

static constexpr int hash_read_size = 1024;
// The scans below spell this limit out as `%1023s`, so the two must change together; the buffers
// have one more byte for the terminator.
static constexpr int object_name_max = 1023;

// Gives "@" + directory + "/" + file, for example "@hills/tilemap" for the directory "hills". The
// result is a heap copy that the caller frees.
char *track_file_name(const char *file)
{
    std::string name = std::string("@") + (the_track.track_dir ? the_track.track_dir : "") + "/" + file;
    return xstrdup(name.c_str());
}

// Feeds the file to the hash in chunks. A file that does not open returns 0 and adds nothing to
// the digest, so tracks may lack some of the hashed files.
int track_hash_file(ripemd160_context *context, const char *name)
{
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return 0;
    unsigned char buffer[hash_read_size];
    for (;;) {
        size_t n = stream_read(in.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        ripemd160_update(context, buffer, n);
    }
    return 1;
}

static void hash_track_file(ripemd160_context *context, const char *file)
{
    char *name = track_file_name(file);
    track_hash_file(context, name);
    free(name);
}

// Returns 1 when the new file is in place, 0 when the temporary could not be opened, and -1 when a
// later step failed. The writer reports success with exactly 1.
int track_file_save(const char *file, int (*write)(stream *out, void *context), void *context)
{
    char *name = track_file_name(file);
    std::string temp = std::string(name) + ".tmp";
    stream *out = stream_open(temp.c_str(), "wb");
    if (!out) {
        free(name);
        return 0;
    }
    bool ok = write(out, context) == 1;
    // The buffer has to be flushed before `fsync`, which only covers data already handed to the
    // system. With `ok` as the last operand, each step runs even after an earlier failure, without
    // clearing that failure.
    ok = stream_flush(out) == 0 && ok;
    ok = !ferror(out->file) && ok;
    ok = fsync(fileno(out->file)) == 0 && ok;
    stream_close(out);
    // Only a fully written temporary, closed by now, takes the place of the old file.
    if (ok)
        ok = file_replace(temp.c_str(), name) == 1;
    if (!ok) {
        // Leave the old file as it was and no half-written temporary behind.
        if (char *path = data_write_path(temp.c_str())) {
            remove(path);
            free(path);
        }
    }
    free(name);
    return ok ? 1 : -1;
}

// Needed because `%f` also accepts "nan" and "inf", so a scan that succeeds does not prove that
// its values are usable.
static bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// With 12 checkpoints the result lies in -1..11; with none it is always -1. This reads the count
// of the loaded gates, so `timing_gates_load` must come before `flaggers_read`.
static int clamp_checkpoint(int c)
{
    if (c < -1)
        c = -1;
    if (c > the_track.gates.checkpoint_count - 1)
        c = the_track.gates.checkpoint_count - 1;
    return c;
}

// "flaggers": the starter, the lap board, then any number of corner flaggers; reading stops
// at the first scan that fails and keeps what was made before it.
static void flaggers_read(const char *name)
{
    // Reset first, so a track without "flaggers" never keeps the previous track's.
    the_track.objects.starter_flagger = starter_flagger_record{};
    the_track.objects.lap_flagger = lap_flagger_record{};
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return;
    static char word[object_name_max + 1];
    float v[9];
    if (stream_scanf(in.get(), " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6], &v[7], &v[8]) != 9 ||
        !finite_all(v, 9))
        return;
    // The first six numbers are the two points, the next two go to the billboard with the first
    // point as its position, and the last is the walk time.
    starter_flagger_record starter;
    memcpy(starter.p0, v, sizeof starter.p0);
    memcpy(starter.p1, v + 3, sizeof starter.p1);
    starter.walk_time = v[8];
    // The first of the five names also becomes the billboard's texture. If the names run out, the
    // starter is kept with those read so far and the rest of the file is ignored.
    for (int k = 0; k < 5; k++) {
        if (stream_scanf(in.get(), " %1023s ", word) != 1) {
            the_track.objects.starter_flagger = starter;
            return;
        }
        if (k == 0)
            starter.billboard = billboard_add(v[0], v[1], v[2], v[6], v[7], word);
        starter.textures[k] = texture_load_outside(word);
    }
    the_track.objects.starter_flagger = starter;

    if (stream_scanf(in.get(), " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 || !finite_all(v, 5))
        return;
    lap_flagger_record lap;
    for (int k = 0; k < 4; k++) {
        if (stream_scanf(in.get(), " %1023s ", word) != 1) {
            the_track.objects.lap_flagger = lap;
            return;
        }
        if (k == 0)
            lap.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], word);
        lap.textures[k] = texture_load_outside(word);
    }
    the_track.objects.lap_flagger = lap;

    for (;;) {
        int c[4];
        if (stream_scanf(in.get(), " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &c[0], &c[1],
                         &c[2], &c[3]) != 9 ||
            !finite_all(v, 5))
            return;
        // Both names are read before anything is created, so a corner flagger cut short at the end
        // of the file leaves no billboard behind.
        static char name_b[object_name_max + 1];
        if (stream_scanf(in.get(), " %1023s ", word) != 1 || stream_scanf(in.get(), " %1023s ", name_b) != 1)
            return;
        flagger f;
        f.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], word);
        f.texture_a = texture_load_outside(word);
        f.texture_b = texture_load_outside(name_b);
        for (int k = 0; k < 4; k++)
            f.checkpoint[k] = clamp_checkpoint(c[k]);
        tavl_array_append(&the_track.objects.flaggers, &f); // a flagger that does not fit is dropped
    }
}

static void billboards_read(const char *name)
{
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return;
    static char texture[object_name_max + 1];
    for (;;) {
        float v[5];
        // The blank at the end of the format consumes the line break up to the next record. There
        // is none at the start, so the file has to begin with the bracket itself.
        if (stream_scanf(in.get(), "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], texture) != 6 ||
            !finite_all(v, 5))
            return;
        billboard_add(v[0], v[1], v[2], v[3], v[4], texture);
    }
}

// The fields are separated by blanks and cannot be empty, so the word "null" marks a model,
// texture or shape that the statue does not have.
static const char *null_is_none(const char *name)
{
    return strcmp(name, "null") == 0 ? nullptr : name;
}

static void statues_read(const char *name)
{
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return;
    static char model[object_name_max + 1], texture[object_name_max + 1], shape_file[object_name_max + 1];
    for (;;) {
        float v[4];
        if (stream_scanf(in.get(), "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model, texture,
                         shape_file) != 7 ||
            !finite_all(v, 4))
            return;
        statue_add(v[0], v[1], v[2], v[3], null_is_none(model), null_is_none(texture), null_is_none(shape_file));
    }
}

// The format must hold exactly one conversion, for the byte count passed here.
static void log_texture_memory(const char *format)
{
    if (debug_level >= 1)
        tavl_log(format, texture_memory_used);
}

int track_load()
{
    const char *title = track_list_description && the_track.track_dir ? track_list_description(the_track.track_dir) : nullptr;
    the_track.track_title = title ? string_intern(title) : the_track.track_dir;

    ripemd160_context hash;
    ripemd160_init(&hash);

    objects_create();

    if (!the_track.track_dir) {
        the_track.track_title = nullptr;
        return 0;
    }
    if (track_loading_screen)
        track_loading_screen("Loading track...");

    // The digest depends on the order of the bytes fed in, so this order, like that of the later
    // hash calls, must be the same in every installation that compares hashes.
    static const char *const terrain_files[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char *file : terrain_files)
        hash_track_file(&hash, file);

    std::string folder = std::string("@") + the_track.track_dir;
    if (debug_level >= 1)
        tavl_log("Loading '%s'\n", folder.c_str());
    // A failed terrain load clears the directory and title, so the record no longer names a track
    // that is not there.
    if (!terrain_load(&the_track, folder.c_str())) {
        the_track.track_dir = nullptr;
        the_track.track_title = nullptr;
        return 0;
    }
    log_texture_memory("%lu bytes texture memory used after hf creation\n");

    char *name = track_file_name("timing_gates");
    track_hash_file(&hash, name);
    timing_gates_load(name);
    free(name);

    for (int i = 0; i < roost_sprite_count; i++)
        the_track.objects.roost_sprites[i] = billboard_add(0, 0, 0, 1.0f, 1.0f, nullptr);

    name = track_file_name("flaggers");
    flaggers_read(name);
    free(name);
    log_texture_memory("%lu bytes texture memory used after flagger creation\n");

    // Marks where the objects from the "statues" and "billboards" files begin. Whatever was added
    // earlier, such as the roost sprites and the flaggers' billboards, has lower indices, so
    // anything added by the load itself belongs above this point.
    the_track.objects.first_file_statue = the_track.objects.statues.count;
    the_track.objects.first_file_billboard = the_track.objects.billboards.count;

    name = track_file_name("billboards");
    billboards_read(name);
    free(name);
    log_texture_memory("%lu bytes texture memory used after billboard creation\n");

    name = track_file_name("statues");
    // Statues count towards the hash, while the files for flaggers, billboards, lighting and the
    // map image do not: two installations may differ in those and still agree.
    track_hash_file(&hash, name);
    statues_read(name);
    free(name);
    log_texture_memory("%lu bytes texture memory used after statue creation\n");

    name = track_file_name("lighting");
    lighting_load(name);
    free(name);

    name = track_file_name("map.png");
    the_track.map_texture = texture_load(name);
    free(name);

    // Runs after the last `statue_add` of the load, so that the grid covers all statues before the
    // editor hook sees the record.
    statue_grid_rebuild();

    if (track_editor_init)
        track_editor_init(&the_track);

    // Each distinct shape file once, in statue order; the gate statues take part too.
    std::vector<std::string> hashed;
    for (int i = 0; i < the_track.objects.statues.count; i++) {
        const statue *s = statue_at(i);
        const char *shape_file = s->shape ? shape_name(s->shape) : nullptr;
        // A statue without a shape, or whose shape has no name, has no file to hash.
        if (!shape_file)
            continue;
        bool seen = false;
        for (const std::string &h : hashed)
            seen = seen || h == shape_file;
        if (seen)
            continue;
        hashed.push_back(shape_file);
        track_hash_file(&hash, shape_file);
    }

    ripemd160_final(&hash);
    memcpy(the_track.track_hash, hash.digest, sizeof the_track.track_hash);
    return 1;
}

void track_free()
{
    tavl_log("Deallocating track\n");
    // The editor goes first, while the record it was given is still whole.
    if (track_editor_free)
        track_editor_free();
    timing_gates_free();
    objects_free();
    lighting_free();
    terrain_free(&the_track);
    the_track.map_texture = 0;
    tavl_log("Finished deallocating track\n");
}
