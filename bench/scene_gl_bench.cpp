// Frames per second of the race's 3D view at 1280 x 1024 under the software renderer: forty
// robots on Copper Hollow from the chase camera, on the start grid and mid-race, with the
// render statistics of one frame. Goal: 60 frames per second or more (under 16.7 ms).
// Runs under a real GL context (Xvfb with Mesa here): DISPLAY and KV_HOME must be set. With
// KV_BENCH_FRAMES naming a folder, the last frame of each benchmark is kept there as a PNG, to
// compare pictures before and after a change.
#include <benchmark/benchmark.h>
#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/files.h"
#include "game/camera.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/glext.h"
#include "media/image.h"
#include "media/model.h"
#include "media/render_stats.h"
#include "media/widget.h"
#include "platform/window.h"
#include "shell/scene.h"
#include "sim/roost.h"
#include "sim/world.h"

namespace {

constexpr int bench_width = 1280, bench_height = 1024;
constexpr int warm_up_frames = 32;

tavl_window *bench_window()
{
    static tavl_window *w = [] {
        data_locate();
        tavl_window *opened = tavl_gl_open("Kalvora scene bench", bench_width, bench_height, 24, 8, 16, 0, 0);
        if (opened) {
            for (int i = 0; i < 200 && !tavl_gl_begin_frame(opened); i++) {
            }
            gl_load_extensions();
            shaders_init();
            settings_reset();
        }
        return opened;
    }();
    return w;
}

bool race_ready()
{
    static bool ready = [] {
        if (!world_create())
            return false;
        track_dirs = {"copperhollow", "pebblepit"};
        options = game_options{};
        options.learn_lines = 0;
        race.step_counter = 0;
        int lineup[race_slots];
        for (int &v : lineup)
            v = lineup_robot;
        race_setup setup;
        setup.lineup = lineup;
        setup.skill = 2;
        setup.track = "copperhollow";
        race_reset(setup);
        loop = loop_state{};
        loop.frame_width = bench_width;
        loop.frame_height = bench_height;
        loop.view_mode = view_chase;
        return race_rider(39) != nullptr;
    }();
    return ready;
}

void frame_keep(const char *name)
{
    const char *folder = std::getenv("KV_BENCH_FRAMES");
    if (!folder || !folder[0])
        return;
    std::vector<uint8_t> pixels((size_t)bench_width * bench_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, bench_width, bench_height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    png_write_rgb((std::string(folder) + "/" + name + ".png").c_str(), pixels.data(), bench_width, bench_height);
}

void frames(benchmark::State &state, const char *name, int mid_race)
{
    if (!bench_window() || !race_ready()) {
        state.SkipWithError("no GL window or no race (are DISPLAY and KV_HOME set?)");
        return;
    }
    if (mid_race)
        while (race.step_counter < race.gate_drop_step + 4 * 128)
            race_step();
    else
        while (race.step_counter < 64)
            race_step();
    // Mid-race the camera rides behind the last rider, looking up the field and its roost.
    loop.viewed_slot = mid_race ? race.classification[race.classification_count - 1].slot : 20;
    glViewport(0, 0, bench_width, bench_height);
    // The ground composites its textures over the first frames: time the frames after that.
    for (int i = 0; i < warm_up_frames; i++) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_draw_chase();
    }
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_draw_chase();
        glFinish();
    }
    frame_keep(name);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["model_triangles"] = render_stats.model_triangles.count;
    state.counters["billboards"] = render_stats.billboards.count;
    state.counters["texture_changes"] = render_stats.texture_changes.count;
    state.counters["shader_changes"] = render_stats.shader_changes.count;
    state.counters["ground_polygons"] = render_stats.ground_polygons.count;
    state.counters["roost"] = roost_count();
}

void BM_scene_start_grid(benchmark::State &state) { frames(state, "start_grid", 0); }
// The same through the fixed pipeline ("Use Shader Programs" No).
void BM_scene_start_grid_fixed(benchmark::State &state)
{
    int was = gl_caps.shaders_enabled;
    gl_caps.shaders_enabled = 0;
    frames(state, "start_grid_fixed", 0);
    gl_caps.shaders_enabled = was;
}
void BM_scene_mid_race(benchmark::State &state) { frames(state, "mid_race", 1); }
// "Model Geometric Detail" 30 in place of 50: the models' detail levels come nearer (the
// distances scale by (70 x 0.02)^3).
void BM_scene_start_grid_detail_30(benchmark::State &state)
{
    float was = model_lod_scale;
    model_lod_scale = 1.4f * 1.4f * 1.4f;
    frames(state, "start_grid_detail_30", 0);
    model_lod_scale = was;
}

} // namespace

BENCHMARK(BM_scene_start_grid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_scene_start_grid_fixed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_scene_start_grid_detail_30)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_scene_mid_race)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
