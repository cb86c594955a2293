// The time a player waits at start-up for the data set's textures and models to reach GL,
// and the time to draw 40 bikes with their riders (lit, textured, the riders skinned).
// Runs under a real GL context (Xvfb with Mesa here): DISPLAY must be set.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/files.h"
#include "media/glext.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/render_stats.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "platform/window.h"
#include "sim/bike.h"

namespace {

constexpr int bench_width = 640, bench_height = 480;

tavl_window *bench_window()
{
    // The static's initialiser runs once, so both benchmarks share one window and its GL state. A
    // failed open is remembered as well: later calls return the same null without trying again.
    static tavl_window *w = [] {
        data_locate();
        tavl_window *opened = tavl_gl_open("Kalvora bench", bench_width, bench_height, 24, 0, 16, 0, 0);
        if (opened) {
            // Polls until a frame can begin, at most 200 times, and then goes on either way. The
            // extension and shader setup comes after the open because it needs a GL context.
            for (int i = 0; i < 200 && !tavl_gl_begin_frame(opened); i++) {
            }
            gl_load_extensions();
            shaders_init();
        }
        return opened;
    }();
    return w;
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    // The length test must come first: for a name shorter than the suffix the unsigned subtraction
    // would wrap round and compare would throw.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The names a start-up and a race reset load: every picture and model of the data set but
// the terrain heights, the shading and the detail levels (which come with their models).
void data_set_names(std::vector<std::string> *textures, std::vector<std::string> *models)
{
    // The list ends at a null pointer, and a null list simply yields no names.
    for (const char *const *n = data_file_names(); n && *n; n++) {
        std::string name = *n;
        // Dropping the three characters of ".gz" lets a packed "x.png.gz" pass the same suffix
        // tests as "x.png", and it is loaded under the unpacked name.
        if (ends_with(name, ".gz"))
            name.erase(name.size() - 3);
        if (ends_with(name, "terrain.png") || name.find("shading") != std::string::npos)
            continue;
        if (ends_with(name, ".png") || ends_with(name, ".ppm") || ends_with(name, ".seq"))
            textures->push_back("@" + name);
        else if (ends_with(name, ".qm") && name.find("_lod") == std::string::npos)
            models->push_back("@" + name);
    }
}

void BM_load_data_set(benchmark::State &state)
{
    if (!bench_window()) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    std::vector<std::string> textures, models;
    data_set_names(&textures, &models);
    long bytes = 0, loaded = 0;
    for (auto _ : state) {
        // The resets are part of the measured time. The count restarts with them, so "loaded"
        // reports the last iteration rather than a sum; a value below textures plus models means
        // that some failed to load.
        textures_reset();
        models_reset();
        loaded = 0;
        for (const std::string &t : textures)
            loaded += texture_load(t.c_str()) != 0;
        for (const std::string &m : models)
            loaded += model_load(m.c_str()) != nullptr;
        textures_gl_sync();
        // Display lists are compiled at a part's first draw: draw each model once off screen.
        const float c[3] = {0, 0, 0}, p[3] = {0, 0, -10}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (const std::string &m : models)
            if (model *mm = model_load(m.c_str()))
                model_draw_simple(mm, c, p, R);
        models_gl_sync();
        // GL may queue work and return early; waiting here charges the uploads and draws to the
        // iteration that issued them.
        glFinish();
        bytes = (long)texture_memory_used;
    }
    state.counters["textures"] = (double)textures.size();
    state.counters["models"] = (double)models.size();
    state.counters["loaded"] = (double)loaded;
    state.counters["texture_MB"] = bytes / 1048576.0;
}
BENCHMARK(BM_load_data_set)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What one bike needs for drawing. The rider is kept apart from the rigid parts because it goes
// through model_draw with bone data, while they need only model_draw_simple.
struct bike_parts {
    std::vector<std::pair<model *, unsigned>> rigid; // model and texture
    model *rider = nullptr;
    unsigned rider_texture = 0;
};

bike_parts load_bike()
{
    bike_parts b;
    const bike_info *row = bike_info_lookup("crf250(2009)");
    const char *const *f = row->part_files;
    unsigned bike_tex = texture_load(f[part_bike_texture]), wheel_tex = texture_load(f[part_wheel_texture]);
    unsigned helmet_tex = texture_load(f[part_helmet_texture]);
    b.rider_texture = texture_load(f[part_gear_texture]);
    // A model that does not load is left out rather than stored as null, so the draw loop can use
    // each entry unchecked. With everything present the list holds nine parts: six with the bike
    // texture, two wheels and the helmet.
    for (int p : {part_frame_model, part_side_plates_model, part_fork_upper_model, part_front_plate_model,
                  part_fork_lower_model, part_swingarm_model})
        if (model *m = model_load(f[p]))
            b.rigid.push_back({m, bike_tex});
    for (int p : {part_front_wheel_model, part_rear_wheel_model})
        if (model *m = model_load(f[p]))
            b.rigid.push_back({m, wheel_tex});
    if (model *m = model_load(f[part_helmet_model]))
        b.rigid.push_back({m, helmet_tex});
    b.rider = model_load(f[part_rider_body_model]);
    return b;
}

void BM_draw_40_bikes(benchmark::State &state)
{
    if (!bench_window()) {
        state.SkipWithError("no GL window (is DISPLAY set?)");
        return;
    }
    // The resets come before load_bike because the returned struct holds plain model pointers and
    // texture numbers that the whole timed loop goes on using.
    textures_reset();
    models_reset();
    bike_parts bike = load_bike();
    if (bike.rigid.empty() && !bike.rider) {
        state.SkipWithError("the data set has no bike models");
        return;
    }
    textures_gl_sync();
    // Every bone gets an identity rotation and its own point from bike_skin_points as target, so
    // the rider keeps its modelled pose while still taking the skinned drawing path.
    float rotations[rider_bone_count][9], targets[rider_bone_count][3];
    for (int b = 0; b < rider_bone_count; b++) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(rotations[b], identity, sizeof identity);
        memcpy(targets[b], bike_skin_points[b], sizeof targets[b]);
    }
    glViewport(0, 0, bench_width, bench_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is 0.5 by 0.375, the same 4:3 shape as the 640 by 480 viewport. Its half
    // width equals the near distance, which gives a 90 degree horizontal view.
    glFrustum(-0.25, 0.25, -0.1875, 0.1875, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    // The zero fourth component makes this a directional light, so the distance to a bike has no
    // effect on it.
    const float light[4] = {0.4f, 0.8f, 0.3f, 0};
    long triangles = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Cleared each frame, so the triangle counter describes one frame of 40 bikes however many
        // iterations run.
        render_stats = {};
        // For example, i = 13 is column 5 of row 1: x = 5 * 4 - 14 = 6 and z = -20 - 10 = -30.
        for (int i = 0; i < 40; i++) {
            // Five rows of eight on the start straight, 20 to 60 feet ahead.
            float x = (float)(i % 8) * 4 - 14, z = -20 - (float)(i / 8) * 10;
            const float camera[3] = {0, 3, 0}, at[3] = {x, 0, z}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            glLoadIdentity();
            // The modelview matrix in force transforms the light, so it is set straight after the
            // identity load and keeps one direction for all bikes.
            glLightfv(GL_LIGHT0, GL_POSITION, light);
            // The camera stands 3 ft up and the modelview holds no camera transform, so the move
            // is the bike's place minus the camera's: y is 0 - 3.
            glTranslatef(x, -3, z);
            for (auto &[m, tex] : bike.rigid) {
                texture_gl_bind(tex);
                model_draw_simple(m, camera, at, R);
            }
            if (bike.rider) {
                texture_gl_bind(bike.rider_texture);
                model_draw(bike.rider, camera, at, R, bike_skin_points, targets, rotations, rider_bone_count);
            }
        }
        glFinish();
        triangles = render_stats.model_triangles.count;
    }
    state.counters["triangles"] = (double)triangles;
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_draw_40_bikes)->Unit(benchmark::kMillisecond)->UseRealTime(); // GL works on its own threads

} // namespace
