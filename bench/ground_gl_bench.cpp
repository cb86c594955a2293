// The ground's frame time at 1280 x 1024 under the software renderer: Copper Hollow from a
// chase camera, standing and riding the loop (which keeps the ring composites busy), with the
// fans, their perimeter vertices and the composited quads per frame. Goal: under 8 ms.
// Runs under a real GL context (Xvfb with Mesa here): DISPLAY and KV_HOME must be set.
#include <benchmark/benchmark.h>

#include "data/files.h"
#include "data/helpers.h"
#include "media/glext.h"
#include "platform/window.h"
#include "tests/track/ground_view.h"

#include <vector>

namespace {

constexpr int bench_width = 1280, bench_height = 1024;
constexpr const char *bench_track = "copperhollow";

// The window (kept for the run) with the sample track loaded; null without a display.
tavl_window *bench_scene()
{
    static tavl_window *w = [] {
        data_locate();
        tavl_window *opened = tavl_gl_open("Kalvora ground bench", bench_width, bench_height, 24, 0, 16, 0, 0);
        if (!opened)
            return opened;
        for (int i = 0; i < 200 && !tavl_gl_begin_frame(opened); i++) {
        }
        gl_load_extensions();
        the_track.track_dir = string_intern(bench_track);
        return track_load() == 1 ? opened : nullptr;
    }();
    return w;
}

// 14 ft behind and 6 ft above a point of the loop, looking 30 ft ahead along it.
ground_camera chase_at(int checkpoint, float along)
{
    const track_gates &g = the_track.gates;
    const float *a = g.checkpoints[checkpoint % g.checkpoint_count].point;
    const float *b = g.checkpoints[(checkpoint + 1) % g.checkpoint_count].point;
    float p[3], d[3] = {b[0] - a[0], 0, b[2] - a[2]};
    float len = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    d[0] /= len, d[2] /= len;
    for (int k = 0; k < 3; k++)
        p[k] = a[k] + (b[k] - a[k]) * along;
    float eye[3] = {p[0] - 14 * d[0], 0, p[2] - 14 * d[2]};
    eye[1] = terrain_height(&the_track, eye[0], eye[2]) + 6;
    float target[3] = {p[0] + 30 * d[0], terrain_height(&the_track, p[0] + 30 * d[0], p[2] + 30 * d[2]) + 1,
                       p[2] + 30 * d[2]};
    return ground_camera_looking(eye, target);
}

void one_frame(benchmark::State &state, const ground_camera &c, double *quads, double *fans, double *vertices)
{
    track *r = &the_track;
    state.PauseTiming();
    glClearColor(ground_view_sky[0], ground_view_sky[1], ground_view_sky[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glFinish();
    state.ResumeTiming();
    r->camera_pos[0] = c.position[0], r->camera_pos[1] = c.position[1], r->camera_pos[2] = c.position[2];
    ground_textures_update(r);
    ground_view_set(r, c, bench_width, bench_height);
    ground_draw(r);
    ground_lod_step(r);
    glFinish();
    *quads += r->composite_quads;
    *vertices += r->fan_vertex_count;
    std::vector<ground_fan> collected;
    state.PauseTiming();
    ground_fans_collect(r, &collected);
    *fans += (double)collected.size();
    state.ResumeTiming();
}

void report(benchmark::State &state, double quads, double fans, double vertices)
{
    double n = (double)state.iterations();
    state.counters["composite_quads"] = quads / n;
    state.counters["fans"] = fans / n;
    state.counters["fan_vertices"] = vertices / n;
}

// Standing at the start of a lap: the rings are complete, only the fans are drawn.
void ground_chase_standing(benchmark::State &state)
{
    if (!bench_scene()) {
        state.SkipWithError("no display or no track");
        return;
    }
    ground_camera c = chase_at(0, 0.2f);
    double quads = 0, fans = 0, vertices = 0;
    for (int warm = 0; warm < 120; warm++)
        ground_view_frame(&the_track, c, bench_width, bench_height);
    for (auto _ : state)
        one_frame(state, c, &quads, &fans, &vertices);
    report(state, quads, fans, vertices);
}
BENCHMARK(ground_chase_standing)->Unit(benchmark::kMillisecond);

// Riding round the loop at about 60 mph (88 ft/s at 60 frames a second): the windows move
// and a ring slot is composited in most frames.
void ground_chase_riding(benchmark::State &state)
{
    if (!bench_scene()) {
        state.SkipWithError("no display or no track");
        return;
    }
    const track_gates &g = the_track.gates;
    double quads = 0, fans = 0, vertices = 0;
    int checkpoint = 0;
    float along = 0;
    for (auto _ : state) {
        const float *a = g.checkpoints[checkpoint % g.checkpoint_count].point;
        const float *b = g.checkpoints[(checkpoint + 1) % g.checkpoint_count].point;
        float len = std::hypot(b[0] - a[0], b[2] - a[2]);
        along += 88.0f / 60 / std::max(len, 1.0f);
        if (along >= 1) {
            along -= 1;
            checkpoint++;
        }
        one_frame(state, chase_at(checkpoint, along), &quads, &fans, &vertices);
    }
    report(state, quads, fans, vertices);
}
BENCHMARK(ground_chase_riding)->Unit(benchmark::kMillisecond);

} // namespace
