// The track's "lighting" file: sun, ambient light, sky box, lens flares and fog.
#include "track/lighting.h"
#include "track/track.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "data/vec.h"
#include "media/texture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>


namespace {

// Fills `the_track.light` from a text file that holds one keyword and its argument per line.
// `lighting_load` restores the defaults, has `read_lines` store the values, normalises the sun,
// and then gives each sky face that is still 0 its fallback. The sky face table drives the reset,
// the keyword match and the fallback alike. Flare elements collect in one flare that `read_lines`
// keeps from line to line, and the next flare_point or flare_vector line places it and closes it.
// Element lines therefore come before the position line of their flare.
struct sky_face {
    const char *keyword;
    unsigned *texture;
    const char *fallback;
};
const sky_face sky_faces[] = {
    {"sky_n", &the_track.light.sky_n, "@sky-n.ppm"}, {"sky_e", &the_track.light.sky_e, "@sky-e.ppm"}, {"sky_s", &the_track.light.sky_s, "@sky-s.ppm"},
    {"sky_w", &the_track.light.sky_w, "@sky-w.ppm"}, {"sky_u", &the_track.light.sky_u, "@sky-u.ppm"}, {"sky_env", &the_track.light.sky_env, "@sky-env.ppm"},
};

struct vector_keyword {
    const char *keyword;
    float *values;
};

bool all_finite(const float *values, int count)
{
    for (int k = 0; k < count; k++)
        if (!std::isfinite(values[k]))
            return false;
    return true;
}

// " [ %f %f %f ] ": the fields that scan (and are finite) replace the old values.
void read_vector(const char *argument, float values[3])
{
    // Scanning goes into a copy, so a refused field keeps its old value: "[ 2 nan 5 ]" read over
    // 1, 1, 1 gives 2, 1, 5. An empty argument makes sscanf return EOF, which is negative, and the
    // loop does not run.
    float v[3] = {values[0], values[1], values[2]};
    int fields = sscanf(argument, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
    for (int k = 0; k < fields && k < 3; k++)
        if (std::isfinite(v[k]))
            values[k] = v[k];
}

void append_flare(flare *current, int kind, const char *argument)
{
    float point[3] = {0, 0, 0};
    read_vector(argument, point);
    current->x = point[0];
    current->y = point[1];
    current->z = point[2];
    current->kind = kind;
    tavl_array_append(&the_track.light.track_flares, current); // a flare the list cannot take is lost
    *current = flare{};
}

void read_element(flare *current, const char *argument)
{
    float a, b, r, g, blue, size;
    char name[lighting_line_max + 1];
    // The width 1023 leaves one byte of `name` for the terminator. Texture names end at the first
    // blank here, unlike the sky names, which take the rest of the line.
    if (sscanf(argument, " [ %f %f ] [ %f %f %f ] %f %1023s", &a, &b, &r, &g, &blue, &size, name) < 7)
        return;
    float values[6] = {a, b, r, g, blue, size};
    // Tested before `count` grows and before the texture loads: a ninth element is dropped without
    // writing past the arrays.
    if (!all_finite(values, 6) || current->count >= flare_elements_max)
        return;
    int k = current->count++;
    current->offset[k][0] = a;
    current->offset[k][1] = b;
    current->color[k][0] = r;
    current->color[k][1] = g;
    current->color[k][2] = blue;
    current->size[k] = size;
    current->texture[k] = texture_load_outside(name);
}

// Reads lines until the end or an unknown keyword.
void read_lines(stream *in)
{
    // Each entry points straight into the light record, so a matching line changes the record at
    // once.
    vector_keyword vectors[] = {
        {"sun_vector", the_track.light.track_lighting.sun_vector},
        {"sun_color", the_track.light.track_lighting.sun_color},
        {"ambient", the_track.light.track_lighting.ambient},
        {"global_ambient", the_track.light.track_lighting.global_ambient},
    };
    flare current;
    char line[lighting_line_max + 1];
    while (stream_gets(in, line, sizeof line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            continue;
        // The keyword runs to a blank or the end of the text (a newline belongs to it).
        std::string keyword(p, strcspn(p, " \t"));
        p += keyword.size();
        while (*p == ' ' || *p == '\t')
            p++;
        // The argument stops before the newline, otherwise a sky texture's file name would end in
        // one.
        std::string argument(p, strcspn(p, "\n"));

        bool known = true;
        bool done = false;
        for (const vector_keyword &v : vectors)
            if (keyword == v.keyword) {
                read_vector(argument.c_str(), v.values);
                done = true;
            }
        for (const sky_face &face : sky_faces)
            if (!done && keyword == face.keyword) {
                *face.texture = texture_load_outside(argument.c_str());
                done = true;
            }
        // Empty on purpose: a keyword the tables handled must not fall through to the unknown
        // case.
        if (done) {
        } else if (keyword == "flare_element") {
            read_element(&current, argument.c_str());
        } else if (keyword == "flare_point") {
            append_flare(&current, flare_kind_point, argument.c_str());
        } else if (keyword == "flare_vector") {
            append_flare(&current, flare_kind_vector, argument.c_str());
        } else if (keyword == "fog") {
            float v[4];
            // Fog is taken whole or not at all. A malformed fog line changes nothing, but its
            // keyword is known, so reading goes on.
            if (sscanf(argument.c_str(), " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 && all_finite(v, 4)) {
                the_track.light.fog_color[0] = v[0];
                the_track.light.fog_color[1] = v[1];
                the_track.light.fog_color[2] = v[2];
                the_track.light.fog_density = v[3];
            }
        } else {
            known = false;
        }
        if (!known) {
            char text[1100];
            snprintf(text, sizeof text, "Error reading lighting: Unknown identifier '%.950s'\n", keyword.c_str());
            console_print(text);
            return;
        }
    }
}

// Normalises the sun vector; a zero or non-finite one keeps the default direction.
void normalise_sun()
{
    float *s = the_track.light.track_lighting.sun_vector;
    float length = vec3_length(s);
    if (!std::isfinite(length) || !(length > 0)) {
        const light_values defaults;
        for (int k = 0; k < 3; k++)
            s[k] = defaults.sun_vector[k];
        // The default direction 1, 1, 1 is not of unit length, so it is measured again and each
        // component becomes about 0.577.
        length = vec3_length(s);
    }
    for (int k = 0; k < 3; k++)
        s[k] /= length;
}

} // namespace

// Releases the list alone; the texture ids held by the flares and sky faces are not touched.
void lighting_free()
{
    tavl_array_free(&the_track.light.track_flares);
}

void lighting_load(const char *name)
{
    lighting_free();
    if (!tavl_array_init(&the_track.light.track_flares, sizeof(flare)))
        out_of_memory_exit();
    the_track.light.track_lighting = light_values{};
    for (const sky_face &face : sky_faces)
        *face.texture = 0;
    the_track.light.fog_density = 0;

    stream_ptr in(stream_open(name, "rb"));
    // Returning here skips the normalising and the fallback textures as well, so the sky ids stay
    // 0.
    if (!in)
        return;
    read_lines(in.get());
    normalise_sun();
    in.reset();

    // An id can still be 0 because the file did not name the face or because its texture load
    // returned 0; both cases take the fallback.
    for (const sky_face &face : sky_faces)
        if (!*face.texture)
            *face.texture = texture_load(face.fallback);
}
