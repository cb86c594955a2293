// The HUD's and the overlay's texts as pure functions of the race state, and the two layers
// laid out into a drawing list: the instruments of the viewed rider in camera space, the
// overlay's lines of text on a 50-line canvas.
#include "shell/hud.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/helpers.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/series.h"
#include "media/render_stats.h"
#include "net/client.h"
#include "shell/frame_loop.h"
#include "shell/startup.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...)
{
    char text[1024];
    va_list args;
    va_start(args, f);
    vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

int valid_slot(int slot)
{
    return slot >= 0 && slot < race_slots;
}

progress_ref slot_progress(int slot)
{
    rider *r = valid_slot(slot) ? race.riders[slot] : nullptr;
    return r ? rider_progress(r) : progress_ref{};
}

int has_progress(progress_ref p)
{
    return p.checkpoints_passed && p.checkpoint_times && p.finished;
}

int laps_of(progress_ref p)
{
    return has_progress(p) ? progress_laps_completed(p) : 0;
}

float lap_time(progress_ref p, int k)
{
    return has_progress(p) ? progress_lap_time(p, k) : 0;
}

const char *slot_number(int slot)
{
    rider *r = valid_slot(slot) ? race.riders[slot] : nullptr;
    const char *n = r ? rider_get_number(r) : nullptr;
    return n ? n : "";
}

} // namespace

std::string hud_time_text(double seconds, int milliseconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    long ms = (long)(seconds * 1000);
    long minutes = ms / 60000;
    long secs = ms / 1000 - 60 * minutes;
    if (milliseconds)
        return format("%ld:%02ld.%03ld", minutes, secs, ms % 1000);
    return format("%ld:%02ld.%ld", minutes, secs, (ms % 1000) / 100);
}

std::string race_length_text(int race_length_steps, int race_laps)
{
    if (race_length_steps <= 0)
        return format("%d laps", race_laps);
    int m = (int)(race_length_steps * sim_step / 60 + 0.5);
    if (race_laps > 0)
        return format("%d minutes + %d laps", m, race_laps);
    return format("%d minutes", m);
}

int hud_best_lap(progress_ref p)
{
    int n = laps_of(p);
    if (n < 2)
        return 0;
    int best = 2;
    for (int i = 3; i <= n; i++) {
        float t = lap_time(p, i), b = lap_time(p, best);
        if (b == 0 || (t != 0 && b > t))
            best = i;
    }
    return best;
}

int hud_gap(progress_ref a, const classification_entry &ea, progress_ref b, const classification_entry &eb)
{
    int sa, sb;
    if (ea.checkpoints_passed == eb.checkpoints_passed) {
        sa = ea.step;
        sb = eb.step;
    } else {
        int j = (ea.checkpoints_passed < eb.checkpoints_passed ? ea.checkpoints_passed : eb.checkpoints_passed) - 1;
        sa = has_progress(a) ? progress_step(a, j) : -1;
        sb = has_progress(b) ? progress_step(b, j) : -1;
    }
    if (sa < 1 || sb < 1)
        return 0;
    return sb - sa;
}

int hud_entry_laps(const classification_entry &e, int first_lap_length, int lap_length)
{
    if (e.checkpoints_passed < first_lap_length || lap_length <= 0)
        return 0;
    return (e.checkpoints_passed - first_lap_length) / lap_length + 1;
}

float hud_needle_degrees(float rpm)
{
    if (!std::isfinite(rpm))
        rpm = 0;
    return (rpm * 0.000046875f - 0.375f) * 360;
}

void hud_gear_cell(int gear, int *column, int *row)
{
    if (gear < 0)
        gear = 0;
    *column = gear % 3;
    *row = (gear / 3) % 3;
}

int hud_fps(double frame_time_max)
{
    if (!(frame_time_max > 0) || !std::isfinite(frame_time_max))
        return 0;
    double fps = 1 / frame_time_max;
    return fps > 1e6 ? 1000000 : (int)fps;
}

std::string hud_ping_text(int ping_steps, int offset_steps)
{
    return format("Ping - %dms (%dms offset)", (int)(ping_steps * sim_step * 1000),
                  (int)(offset_steps * sim_step * 1000));
}

std::vector<std::string> hud_render_stats_lines(render_statistics *s)
{
    struct line {
        const char *label;
        render_counter *counter;
    } lines[] = {
        {"Ground polygons", &s->ground_polygons}, {"Model polygons", &s->model_triangles},
        {"Billboards", &s->billboards},           {"Decals", &s->decals},
        {"Texture Changes", &s->texture_changes}, {"Shader Changes", &s->shader_changes},
    };
    std::vector<std::string> out;
    for (line &l : lines) {
        if (l.counter->max < l.counter->count)
            l.counter->max = l.counter->count;
        out.push_back(format("%s - %d max=%d", l.label, l.counter->count, l.counter->max));
    }
    return out;
}

void hud_arrow_direction(float zx, float zz, float *dx, float *dz)
{
    float length = std::sqrt(zx * zx + zz * zz);
    // A bike standing on end has no heading on the ground: the arrow keeps pointing along z.
    if (!(length > 1e-6f) || !std::isfinite(length)) {
        *dx = 0;
        *dz = 1;
        return;
    }
    *dx = zx / length;
    *dz = zz / length;
}

float hud_lean_angle(float nx, float ny)
{
    if (!std::isfinite(nx) || !std::isfinite(ny))
        return 0;
    return std::atan2(nx, ny);
}

int hud_position(int slot)
{
    for (int k = 0; k < race.classification_count && k < race_slots; k++)
        if (race.classification[k].slot == slot)
            return k;
    return race.classification_count;
}

hud_pitboard_text hud_pitboard(int slot)
{
    hud_pitboard_text t;
    t.number = slot_number(slot);
    int position = hud_position(slot);
    progress_ref p = slot_progress(slot);
    int n = laps_of(p);
    if (race.time_trial)
        t.place = format("P%d", position + 1);
    else
        t.place = format("L%d P%d", n + 1, position + 1);
    int count = race.classification_count < race_slots ? race.classification_count : race_slots;
    int gap = 0;
    if (count >= 2 && position < count) {
        int other = position == 0 ? 1 : position - 1;
        const classification_entry &own = race.classification[position], &them = race.classification[other];
        gap = hud_gap(p, own, slot_progress(them.slot), them);
    }
    t.gap = format("%+.1f ", gap * sim_step);
    double last = race.time_trial ? race.last_lap_steps * sim_step : (n >= 2 ? lap_time(p, n) : 0);
    if (last > 0)
        t.last = "Last - " + hud_time_text(last, 0) + " ";
    int best_lap = hud_best_lap(p);
    double best = race.time_trial ? race.best_lap_steps * sim_step : (best_lap ? lap_time(p, best_lap) : 0);
    if (best > 0)
        t.best = "Best - " + hud_time_text(best, 0);
    return t;
}

std::string hud_lapping_text(int slot)
{
    std::string text;
    int count = race.classification_count < race_slots ? race.classification_count : race_slots;
    int position = hud_position(slot);
    const int first = the_track.gates.first_lap_length, lap = the_track.gates.lap_length;
    if (count <= 1 || position >= count || lap <= 0)
        return text;
    const classification_entry &own = race.classification[position];
    progress_ref p = slot_progress(slot);
    if (own.checkpoints_passed < first || !has_progress(p))
        return text;
    for (int k = 0; k < position; k++) {
        const classification_entry &other = race.classification[k];
        if (own.checkpoints_passed >= other.checkpoints_passed)
            continue;
        int q = (other.checkpoints_passed - own.checkpoints_passed - 1) / lap;
        int x = other.checkpoints_passed - (q + 1) * lap - 1;
        int s = progress_step(p, x);
        if (s < 0 || s > other.step)
            continue;
        if ((own.step - s) * sim_step <= hud_lapping_window && (other.step - s) * sim_step < hud_lapping_ahead)
            text += std::string(" ") + slot_number(other.slot) + " ";
    }
    return text;
}

std::string hud_penalty_text(const char *number, int laps_lost, double seconds)
{
    std::string t = format("%3s penalized ", number);
    if (laps_lost > 0)
        t += format("%d %s ", laps_lost, laps_lost == 1 ? "lap" : "laps");
    t += format("%.2f seconds for cutting track", seconds);
    return t;
}

hud_results hud_results_board()
{
    hud_results out;
    out.final = race.race_over;
    const classification_entry *table = race.race_over ? race.final_classification : race.classification;
    int count = race.classification_count < race_slots ? race.classification_count : race_slots;
    if (count <= 0)
        return out;
    auto finished = [](int slot) {
        rider *r = valid_slot(slot) ? race.riders[slot] : nullptr;
        return r ? rider_check_finished(r) : 0;
    };
    if (!finished(table[0].slot))
        return out;
    out.shown = 1;
    const int first = the_track.gates.first_lap_length, lap = the_track.gates.lap_length;
    for (int k = 0; k < count; k++) {
        const classification_entry &e = table[k];
        if (!valid_slot(e.slot) || !finished(e.slot))
            continue;
        hud_result_row row;
        row.slot = e.slot;
        row.number = format("%3s", slot_number(e.slot));
        row.laps = format("L%d", hud_entry_laps(e, first, lap));
        int gap = 0;
        if (count >= 2) {
            const classification_entry &other = table[k == 0 ? 1 : k - 1];
            gap = hud_gap(slot_progress(e.slot), e, slot_progress(other.slot), other);
            gap = gap < 0 ? -gap : 0;
        }
        row.gap = format("%7.3f", gap * sim_step);
        progress_ref p = slot_progress(e.slot);
        int best = hud_best_lap(p);
        row.best = hud_time_text(best ? lap_time(p, best) : 0, 1);
        row.best_lap = format("(%d)", best);
        out.rows.push_back(row);
    }
    if (race.race_over) {
        out.total_time = "Total Race Time: " + hud_time_text((table[0].step - race.gate_drop_step) * sim_step, 1);
        for (int k = 0; k < count; k++) {
            const classification_entry &e = table[k];
            progress_ref p = slot_progress(e.slot);
            if (!has_progress(p) || *p.checkpoints_passed <= 0)
                continue;
            int s = progress_step(p, *p.checkpoints_passed - 1);
            if (s < 0 || s >= e.step)
                continue;
            int lost = laps_of(p) - hud_entry_laps(e, first, lap);
            out.penalties.push_back(hud_penalty_text(slot_number(e.slot), lost, (e.step - s) * sim_step));
        }
    }
    return out;
}

// Layouts.

void hud_arc(ui_draw *d, float a, float b, float r1, float r2, ui_color inner, ui_color outer)
{
    int n = (int)(std::fabs(a - b) * hud_arc_steps);
    if (n < 0 || n > 10000)
        n = 0;
    std::vector<ui_vertex> v;
    for (int i = 0; i <= n + 1; i++) {
        float t = a + (b - a) * i / (n + 1);
        ui_vertex in, out;
        in.x = r1 * std::sin(t);
        in.y = r1 * std::cos(t);
        in.c = inner;
        out.x = r2 * std::sin(t);
        out.y = r2 * std::cos(t);
        out.c = outer;
        v.push_back(in);
        v.push_back(out);
    }
    ui_shape_add(d, ui_shape_quad_strip, 0, v);
}

namespace {

// A canvas in camera space: origin (x, y), scale s.
void camera_frame(ui_draw *d, float x, float y, float s)
{
    d->t = ui_transform{};
    d->t.ox = x;
    d->t.oy = y;
    d->t.scale = s;
}

ui_vertex at(float x, float y, ui_color c)
{
    ui_vertex v;
    v.x = x;
    v.y = y;
    v.c = c;
    return v;
}

void triangle(ui_draw *d, ui_color c, float x0, float y0, float x1, float y1, float x2, float y2)
{
    ui_shape_add(d, ui_shape_triangles, 0, {at(x0, y0, c), at(x1, y1, c), at(x2, y2, c)});
}

// A point turned by degrees clockwise about the view axis.
void turn(float degrees, float x, float y, float *ox, float *oy)
{
    float a = degrees * (float)pi / 180;
    *ox = x * std::cos(a) + y * std::sin(a);
    *oy = -x * std::sin(a) + y * std::cos(a);
}

void tachometer_layout(ui_draw *d, rider *r)
{
    const float W = d->half_width, H = d->half_height;
    float s = hud_tach_scale * H;
    camera_frame(d, W - s, -H + s, s);
    ui_textured_rect(d, tach_texture, ui_white, -1, 1, 1, -1, 0, 0, 1, 1);
    float deg = hud_needle_degrees(engine_rpm(r));
    float p[3][2] = {{0, 0.75f}, {-0.1f, 0.25f}, {0.1f, 0.25f}}, q[3][2];
    for (int i = 0; i < 3; i++)
        turn(deg, p[i][0], p[i][1], &q[i][0], &q[i][1]);
    triangle(d, {0.75f, 0, 0, 1}, q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1]);
    int column, row;
    hud_gear_cell(rider_get_gear(r), &column, &row);
    ui_textured_rect(d, shifter_texture, ui_white, -1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, column / 3.0f,
                     row / 3.0f, (column + 1) / 3.0f, (row + 1) / 3.0f);
}

void pitboard_layout(ui_draw *d, int slot)
{
    const float W = d->half_width, H = d->half_height;
    camera_frame(d, -W, -H, hud_pitboard_scale * H);
    ui_textured_rect(d, pitboard_texture, ui_white, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    hud_pitboard_text t = hud_pitboard(slot);
    ui_translate(d, 0.37109375f, 0.6796875f);
    ui_scale(d, 0.0703125f);
    ui_text(d, ui_black, 0, 0, 0, t.number.c_str());
    ui_translate(d, 0, -2);
    ui_push(d);
    ui_scale(d, 1.25f);
    ui_text(d, ui_black, 0, 0, 0, t.place.c_str());
    ui_translate(d, 0, -1);
    ui_text(d, ui_black, 0, 0, 0, t.gap.c_str());
    ui_translate(d, -2, -1);
    if (!t.last.empty()) {
        ui_text(d, ui_black, 0, 0, 0, t.last.c_str());
        ui_translate(d, 0, -1);
    }
    ui_text(d, ui_black, 0, 0, 0, t.best.c_str());
    ui_pop(d);
}

void lapping_layout(ui_draw *d, int slot)
{
    std::string text = hud_lapping_text(slot);
    if (text.empty())
        return;
    const float W = d->half_width, H = d->half_height;
    camera_frame(d, -W, -H, H / 15);
    float width = 2 * W * 15 / H;
    ui_fill_rect(d, {0, 0.5f, 1, 0.5f}, 0, 1, width, 0);
    ui_text_centered(d, ui_white, 0, 0, width, 0, text.c_str());
}

void lean_layout(ui_draw *d, rider *r)
{
    dBodyID frame = rider_get_frame_body(r);
    if (!frame || the_track.heights.empty())
        return;
    const dReal *pos = dBodyGetPosition(frame);
    float n[3];
    ground_normal(&the_track, (float)pos[0], (float)pos[2], n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    float phi = hud_lean_angle((float)local[0], (float)local[1]);
    camera_frame(d, 0, 0, hud_lean_scale * d->half_height);
    int red = std::fabs(phi) > hud_lean_red;
    ui_color inner = {(float)red, 0, 0, 0}, outer = {(float)red, 0, 0, 0.25f};
    if (phi >= 0)
        hud_arc(d, phi - (float)pi / 2, -(float)pi / 2, 0.5f, 1, inner, outer);
    else
        hud_arc(d, (float)pi / 2, phi + (float)pi / 2, 0.5f, 1, inner, outer);
}

// The map square: world x to the right, world z downward, (0, 0)..(1, 1) in the top right corner.
void map_point(const ui_draw *d, float x, float z, float *cx, float *cy)
{
    const float W = d->half_width, H = d->half_height, s = hud_map_scale * H;
    *cx = W + s * (x - 1);
    *cy = H - s * z;
}

void map_square(ui_draw *d, float x, float z, float half, ui_color c)
{
    camera_frame(d, 0, 0, 1);
    float x0, y0, x1, y1;
    map_point(d, x - half, z - half, &x0, &y0);
    map_point(d, x + half, z + half, &x1, &y1);
    ui_fill_rect(d, c, x0, y0, x1, y1);
}

void map_layout(ui_draw *d, int viewed)
{
    if (!the_track.map_texture || !(the_track.world_size > 0))
        return;
    camera_frame(d, 0, 0, 1);
    float x0, y0, x1, y1;
    map_point(d, 0, 0, &x0, &y0);
    map_point(d, 1, 1, &x1, &y1);
    ui_textured_rect(d, the_track.map_texture, ui_white, x0, y0, x1, y1, 0, 0, 1, 1);
    const float s = 1 / the_track.world_size;
    auto where = [&](int slot, float *x, float *z) {
        rider *r = valid_slot(slot) ? race.riders[slot] : nullptr;
        dBodyID b = r ? rider_get_frame_body(r) : nullptr;
        if (!b)
            return 0;
        const dReal *p = dBodyGetPosition(b);
        *x = (float)p[0] * s;
        *z = (float)p[2] * s;
        return 1;
    };
    float x, z;
    for (int i = 0; i < race_slots; i++)
        if (where(i, &x, &z))
            map_square(d, x, z, 1.0f / 64, ui_black);
    int count = race.classification_count < race_slots ? race.classification_count : race_slots;
    for (int k = count - 1; k >= 0; k--) {
        int slot = race.classification[k].slot;
        if (!where(slot, &x, &z))
            continue;
        rider *r = race.riders[slot];
        ui_color c = rider_check_finished(r) ? ui_color{0.25f, 0.25f, 0.25f, 1} : k == 0 ? ui_color{0, 1, 0, 1} : ui_white;
        map_square(d, x, z, 1.0f / 128, c);
    }
    if (!where(viewed, &x, &z))
        return;
    dBodyID b = rider_get_frame_body(race.riders[viewed]);
    const dReal *R = dBodyGetRotation(b);
    // The frame's z axis is the third column of its rotation.
    float dx, dz;
    hud_arrow_direction((float)R[2], (float)R[10], &dx, &dz);
    auto arrow = [&](ui_color c, const float (*pts)[2]) {
        float p[3][2];
        for (int i = 0; i < 3; i++) {
            // Local z follows (dx, dz); local x is its right-hand perpendicular on the ground.
            float lx = pts[i][0], lz = pts[i][1];
            float wx = x + lx * dz + lz * dx, wz = z - lx * dx + lz * dz;
            map_point(d, wx, wz, &p[i][0], &p[i][1]);
        }
        triangle(d, c, p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]);
    };
    const float black1[3][2] = {{0, -0.03515625f}, {-0.03515625f, 0.03515625f}, {0.03515625f, 0.03515625f}};
    const float black2[3][2] = {{0, -0.03515625f}, {-0.0234375f, 0.05859375f}, {0.0234375f, 0.05859375f}};
    const float red1[3][2] = {{0, -0.0234375f}, {-0.0234375f, 0.0234375f}, {0.0234375f, 0.0234375f}};
    const float red2[3][2] = {{0, -0.0234375f}, {-0.01171875f, 0.046875f}, {0.01171875f, 0.046875f}};
    camera_frame(d, 0, 0, 1);
    arrow(ui_black, black1);
    arrow(ui_black, black2);
    arrow({1, 0, 0, 1}, red1);
    arrow({1, 0, 0, 1}, red2);
}

void caption_layout(ui_draw *d)
{
    double t = race.step_counter * sim_step;
    if (t >= hud_caption_seconds)
        return;
    float alpha = (float)(hud_caption_seconds - t);
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    camera_frame(d, 0, 0, 0.1f);
    ui_color c = {1, 1, 1, alpha};
    if (current_series >= 0 && current_series < series_count && current_series_event >= 0 &&
        current_series_event < series_table[current_series].event_count) {
        ui_text_centered(d, c, 1, -10, 10, 0, series_table[current_series].events[current_series_event].name);
        return;
    }
    ui_text_centered(d, c, 1, -10, 10, 0, the_track.track_title ? the_track.track_title : "");
    ui_text_centered(d, c, 1, -10, 10, -1, race_length_text(race.race_length, race.race_laps).c_str());
}

} // namespace

void hud_layout(ui_draw *d, int slot)
{
    rider *r = valid_slot(slot) ? race.riders[slot] : nullptr;
    if (r) {
        tachometer_layout(d, r);
        pitboard_layout(d, slot);
        lapping_layout(d, slot);
        if (settings.lean_indicator.index == 1)
            lean_layout(d, r);
    }
    map_layout(d, slot);
    caption_layout(d);
}

void overlay_layout(ui_draw *d, int slot)
{
    ui_begin_overlay(d, overlay_lines);
    float y = 0;
    hud_results board = hud_results_board();
    if (board.shown) {
        ui_push(d);
        ui_translate(d, 0.25f, -0.25f);
        ui_fill_rect(d, {0, 0, 0, 0.25f}, 0, 1, 17, -0.5f);
        ui_text_centered(d, ui_white, 1, 0, 17, 0, board.final ? "Final Results" : "Unofficial Results");
        ui_push(d);
        ui_scale(d, 0.5f);
        ui_translate(d, 0, -2);
        const struct {
            const char *text;
            float x0, x1;
        } headings[] = {{"No.", 0, 4}, {"Lap", 4, 8.5f}, {"Gap", 8.5f, 19}, {"Best Time", 19, 29}, {"BLap", 29, 34}};
        for (const auto &h : headings)
            ui_text_centered(d, ui_white, 1, h.x0, h.x1, 0, h.text);
        ui_pop(d);
        float row_y = -2;
        int drawn = 0;
        for (const hud_result_row &row : board.rows) {
            ui_color c = row.slot == slot ? ui_white : ui_color{0.75f, 0.75f, 0.75f, 1};
            if (drawn++ % 2 == 1)
                ui_fill_rect(d, {1, 1, 1, 0.25f}, 0, row_y + 1, 17, row_y);
            ui_text_right(d, c, 1, 2, row_y, row.number.c_str());
            ui_text_right(d, c, 1, 4.25f, row_y, row.laps.c_str());
            ui_text_right(d, c, 1, 9, row_y, row.gap.c_str());
            ui_text_right(d, c, 1, 14.5f, row_y, row.best.c_str());
            ui_text_right(d, c, 1, 17, row_y, row.best_lap.c_str());
            row_y -= 1;
        }
        if (board.final) {
            ui_text(d, {0.75f, 0.75f, 0.75f, 1}, 1, 0, row_y, board.total_time.c_str());
            row_y -= 2;
            ui_push(d);
            ui_scale(d, 0.5f);
            float py = row_y * 2;
            for (const std::string &p : board.penalties) {
                ui_text(d, {1, 0, 0, 1}, 1, 0, py, p.c_str());
                py -= 1;
            }
            ui_pop(d);
            row_y -= board.penalties.size() * 0.5f + 0.5f;
        }
        ui_pop(d);
        ui_translate(d, 17.5f, 0);
    }
    int fps = hud_fps(loop_clock.frame_time_max);
    loop_clock.frame_time_max = 0;
    loop_clock.frame_time_min = 1;
    if (draw_fps) {
        ui_text(d, ui_white, 1, 0, y, format("FPS - %d", fps).c_str());
        y -= 1;
    }
    if (draw_time) {
        int steps = race.step_counter - race.gate_drop_step;
        ui_text(d, ui_white, 1, 0, y, ("Time - " + hud_time_text(steps > 0 ? steps * sim_step : 0, 0) + " ").c_str());
        y -= 1;
    }
    int slot_online = race_network_slot();
    if (draw_ping && net_connected() && slot_online >= 0 && slot_online < race_slots && slot_online < net_slots) {
        ui_text(d, ui_white, 1, 0, y,
                hud_ping_text(net.slot_ping[slot_online], net_server_step() - race.step_counter).c_str());
        y -= 1;
    }
    if (options.draw_render_stats) {
        for (const std::string &line : hud_render_stats_lines(&render_stats)) {
            ui_text(d, ui_white, 1, 0, y, line.c_str());
            y -= 1;
        }
    }
    for (int k = console_ring.shown < console_shown_max ? console_ring.shown : console_shown_max; k >= 1; k--) {
        const char *line = console_shown_line(k);
        if (line) {
            ui_text(d, ui_white, 1, 0, y, line);
            y -= 1;
        }
    }
    ui_end(d);
}

void notes_layout(ui_draw *d, int paused_note, int warmup_note)
{
    ui_begin_overlay(d, 30);
    float width = 30 * d->half_width / d->half_height;
    if (paused_note)
        ui_text_centered(d, ui_white, 1, 0, width, -1, "Paused");
    if (warmup_note)
        ui_text_centered(d, ui_white, 1, 0, width, -28, "Warmup mode - collisions disabled");
    ui_end(d);
}
