// The editor's terrain tools on the sample track: one brush stroke (the press, one application
// of Raise or Smooth with the panel's defaults, the release that commits it into the undo ring)
// and one gradient stroke, in the middle of Copper Hollow; and Smooth over the whole terrain at
// the lowest Zoom. Goal: a stroke with the defaults well under a 16 ms frame.
// Run with KV_HOME pointing at the generated data set (build folder "gamedata").
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "editor/brush.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/input.h"
#include "game/loop.h"
#include "track/track.h"

namespace {

bool loaded = false;

bool load_track(benchmark::State &state)
{
    if (!getenv("KV_HOME")) {
        state.SkipWithError("KV_HOME must point at the data set");
        return false;
    }
    if (!loaded) {
        track_editor_init = editor_init;
        track_editor_free = editor_free;
        the_track.track_dir = "copperhollow";
        if (!track_load()) {
            state.SkipWithError("Copper Hollow did not load");
            return false;
        }
        loaded = true;
    }
    editor_panel_reset();
    loop.frame_width = 1280;
    loop.frame_height = 1024;
    editor.view_x = editor.view_z = the_track.world_size / 2;
    state.counters["grid"] = the_track.grid_size;
    state.counters["radius_ft"] = (float)editor_widgets.radius.value * editor_feet_per_pixel();
    return true;
}

// Press, one application at the view centre, release.
void stroke(int mode)
{
    editor_commit();
    brush_settings b = editor_brush_settings();
    b.px = editor.view_x;
    b.pz = editor.view_z;
    brush_apply(mode, b);
    editor_commit();
}

void BM_raise_stroke(benchmark::State &state)
{
    if (!load_track(state))
        return;
    for (auto _ : state)
        stroke(editor_raise);
}
BENCHMARK(BM_raise_stroke)->Unit(benchmark::kMillisecond);

void BM_smooth_stroke(benchmark::State &state)
{
    if (!load_track(state))
        return;
    for (auto _ : state)
        stroke(editor_smooth);
}
BENCHMARK(BM_smooth_stroke)->Unit(benchmark::kMillisecond);

// The widest brush the panel allows: Radius 128 at the lowest Zoom covers the whole terrain.
void BM_smooth_zoomed_out(benchmark::State &state)
{
    if (!load_track(state))
        return;
    editor_widgets.zoom.value = editor_widgets.zoom.minimum;
    editor_widgets.radius.value = editor_widgets.radius.maximum;
    state.counters["radius_ft"] = (float)editor_widgets.radius.value * editor_feet_per_pixel();
    for (auto _ : state)
        stroke(editor_smooth);
}
BENCHMARK(BM_smooth_zoomed_out)->Unit(benchmark::kMillisecond);

// A gradient across the brush with a profile taken from the terrain (Curve segments), painted.
void BM_gradient_stroke(benchmark::State &state)
{
    if (!load_track(state))
        return;
    gradient *g = editor_new_gradient();
    g->x1 = editor.view_x - 100;
    g->z1 = editor.view_z - 30;
    g->x2 = editor.view_x + 100;
    g->z2 = editor.view_z + 30;
    editor_gradient_from_terrain();
    for (gradient_point &p : g->points)
        p.height += 5;
    state.counters["profile_points"] = (double)g->points.size();
    for (auto _ : state)
        stroke(editor_linear_paint);
}
BENCHMARK(BM_gradient_stroke)->Unit(benchmark::kMillisecond);

} // namespace
