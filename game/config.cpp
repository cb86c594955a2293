// The settings file: one table of every stored setting in writer order, the reader, the
// writer, and the control bindings.
#include "game/config.h"

#include "sim/setup.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "platform/base.h"

// config_table() holds the address of these globals as int records, so they must stay plain int.
// Their starting values are repeated in config_reset(), and a changed default has to be changed in
// both places.
int xres = 640, yres = 480;
int draw_fps = 0, draw_time = 0, draw_ping = 1;
int spy = 0;
int billboard_optimize_lookahead = 8;
// The rows are zeroed at start, so an unused row is an empty string and is written as a key with
// nothing after the "=".
char server_name_history[server_history_count][server_history_size];

// Rows that share a control pull it in opposite directions through the sign of the scale: left
// steers with 1 and right with -1, and the shift and lean pairs work the same way. The value
// member is left out and starts at 0. The null row ends the list, and a new row above it needs
// control_binding_count raised too.
control_binding control_bindings[control_binding_count + 1] = {
    {&settings.left_key, control_steer, 1},
    {&settings.right_key, control_steer, -1},
    {&settings.throttle_key, control_throttle, 1},
    {&settings.front_brake_key, control_front_brake, 1},
    {&settings.rear_brake_key, control_rear_brake, 1},
    {&settings.upshift_key, control_shift, 1},
    {&settings.downshift_key, control_shift, -1},
    {&settings.clutch_key, control_clutch, 1},
    {&settings.dab_key, control_sit_dab, 1},
    {&settings.back_up_key, control_back_up, 1},
    {&settings.lean_forward_key, control_lean, -1},
    {&settings.lean_backward_key, control_lean, 1},
    {nullptr, 0, 0},
};

// The position is the index of the Bike option, so the order here must match the order of those
// options. Several bikes share one prefix and therefore one set of graphics: indices 0, 4 and 8
// all give "crf250-".
static const char *const bike_prefixes[] = {
    "crf250-", "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "crf250-", "kx250f-", "rmz250-", "yz250f-", "yz250f_se-", "cr125-", "kx125-", "rm125-",
    "yz125-", "cr125-", "kx125-", "rm125-", "yz125-",
};

const char *config_bike_prefix(int bike_index)
{
    // The bound comes from the array itself, 21 entries, so index 20 is the last one accepted and
    // 21 gives null. Callers must handle the null; config_bike_graphics_refresh() falls back to
    // the first prefix.
    if (bike_index < 0 || bike_index >= (int)(sizeof bike_prefixes / sizeof bike_prefixes[0]))
        return nullptr;
    return bike_prefixes[bike_index];
}

void config_reset()
{
    // The widget records are reset by settings_reset(); the assignments below cover the plain
    // settings, which live outside those records.
    settings_reset();
    xres = 640;
    yres = 480;
    draw_fps = 0;
    draw_time = 0;
    draw_ping = 1;
    spy = 0;
    billboard_optimize_lookahead = 8;
    memset(server_name_history, 0, sizeof server_name_history);
}

// The kind says what type the untyped record pointer of an entry really has. A new kind needs a
// case in both apply_value() and config_text(), or it will not be read or written.
enum config_kind { kind_int, kind_number, kind_choice, kind_text, kind_binding, kind_history };

// The record is borrowed, not owned: it points at a global setting that outlives the table.
// Nothing checks the pointer against the kind, so the two must be paired correctly when the entry
// is made.
struct config_entry {
    std::string key;
    config_kind kind;
    void *record;
};

// The order of the entries is the order of the lines in the written file. It matters on reading
// too, because applying "bike" or "stability" changes other settings, and the lines that refine
// those must come later.
static std::vector<config_entry> build_table()
{
    // A reference to the global, not a copy, so the addresses taken from it below stay valid after
    // this function returns.
    settings_records &s = settings;
    std::vector<config_entry> t;
    // These short helpers tie each kind to its matching pointer type, so the compiler rejects, for
    // example, a slider passed as a choice.
    auto i = [&](const char *key, int *v) { t.push_back({key, kind_int, v}); };
    auto n = [&](const char *key, widget_slider *v) { t.push_back({key, kind_number, v}); };
    auto c = [&](const char *key, widget_choice *v) { t.push_back({key, kind_choice, v}); };
    auto x = [&](const char *key, widget_textfield *v) { t.push_back({key, kind_text, v}); };
    auto b = [&](const char *key, widget_binding *v) { t.push_back({key, kind_binding, v}); };
    i("xres", &xres);
    i("yres", &yres);
    i("draw_fps", &draw_fps);
    i("draw_time", &draw_time);
    i("draw_ping", &draw_ping);
    i("spy", &spy);
    c("record", &s.record);
    c("skill", &s.skill);
    n("minutes", &s.minutes);
    n("laps", &s.laps);
    for (int k = 0; k < settings_gate_count; k++) {
        char key[16];
        // Two digits with a leading zero, as in "slot00" and "slot07". The entry keeps its own
        // copy of the key as a std::string, so the buffer may be reused on the next turn.
        snprintf(key, sizeof key, "slot%02d", k);
        c(key, &s.slot[k]);
    }
    n("ghost_fade_distance", &s.ghost_fade_distance);
    c("time_trial_abort", &s.time_trial_abort);
    // Must stay ahead of "bike_texture": applying the bike rebuilds that list and puts it back at
    // its first variant, which would undo a texture read earlier.
    c("bike", &s.bike);
    x("name", &s.name);
    x("number", &s.number);
    c("rider_texture", &s.rider_texture);
    c("head_texture", &s.head_texture);
    c("bike_texture", &s.bike_texture);
    c("wheel_texture", &s.wheel_texture);
    // Must stay ahead of the twelve values that follow it, since applying it runs the preset over
    // them. Written in this order, the stored values are read last and win.
    n("stability", &s.stability);
    n("leveling", &s.leveling);
    n("roll_damping", &s.roll_damping);
    n("roll_limit_angle", &s.roll_limit_angle);
    n("roll_limit_factor", &s.roll_limit_factor);
    n("steering_damping", &s.steering_damping);
    n("steering_strength", &s.steering_strength);
    n("max_steering_force", &s.max_steering_force);
    n("direct_steering", &s.direct_steering);
    n("slow_damping_speed", &s.slow_damping_speed);
    n("slow_damping_factor", &s.slow_damping_factor);
    n("land_damping_falloff", &s.land_damping_falloff);
    n("land_damping_factor", &s.land_damping_factor);
    c("arcade", &s.arcade);
    c("front_brake", &s.front_brake);
    c("rear_brake", &s.rear_brake);
    c("stop_wheelies", &s.stop_wheelies);
    c("auto_shift", &s.auto_shift);
    c("auto_dab", &s.auto_dab);
    c("sticky_dab", &s.sticky_dab);
    c("reverse_steering", &s.reverse_steering);
    c("lean_indicator", &s.lean_indicator);
    n("auto_clutch_rpms", &s.auto_clutch_rpms);
    n("brake_torque", &s.brake_torque);
    n("rear_brake_torque", &s.rear_brake_torque);
    n("max_dab_speed", &s.max_dab_speed);
    n("front_sprocket_adjustment", &s.front_sprocket_adjustment);
    n("rear_sprocket_adjustment", &s.rear_sprocket_adjustment);
    n("fork_compression_adjustment", &s.fork_compression_adjustment);
    n("fork_rebound_adjustment", &s.fork_rebound_adjustment);
    n("fork_spring_rate_adjustment", &s.fork_spring_rate_adjustment);
    n("fork_preload_adjustment", &s.fork_preload_adjustment);
    n("fork_oil_level_adjustment", &s.fork_oil_level_adjustment);
    n("shock_compression_adjustment", &s.shock_compression_adjustment);
    n("shock_rebound_adjustment", &s.shock_rebound_adjustment);
    n("shock_spring_rate_adjustment", &s.shock_spring_rate_adjustment);
    n("shock_preload_adjustment", &s.shock_preload_adjustment);
    n("rider_yspring", &s.rider_yspring);
    n("rider_ydamping", &s.rider_ydamping);
    n("rider_zspring", &s.rider_zspring);
    n("rider_zdamping", &s.rider_zdamping);
    n("rider_mass_distribution", &s.rider_mass_distribution);
    c("video_mode", &s.video_mode);
    x("server_name", &s.server_name);
    for (int k = 0; k < server_history_count; k++) {
        char key[32];
        snprintf(key, sizeof key, "server_name_hist%02d", k);
        // The history rows are pushed directly because they are bare character arrays, not widget
        // records, and need kind_history for their own length limit.
        t.push_back({key, kind_history, server_name_history[k]});
    }
    n("ground_detail", &s.ground_detail);
    n("ground_texture_detail", &s.ground_texture_detail);
    c("ground_texture_dim", &s.ground_texture_dim);
    c("ground_mipmaps", &s.ground_mipmaps);
    c("use_fbo", &s.use_fbo);
    c("use_shader", &s.use_shader);
    n("roost_density", &s.roost_density);
    c("lens_flare", &s.lens_flare);
    c("hide_rider", &s.hide_rider);
    c("rigid_camera", &s.rigid_camera);
    n("model_detail", &s.model_detail);
    n("model_texture_detail", &s.model_texture_detail);
    n("fov", &s.fov);
    n("first_person_height", &s.first_person_height);
    n("first_person_angle", &s.first_person_angle);
    n("volume", &s.volume);
    c("playback_mode", &s.playback_mode);
    i("billboard_optimize_lookahead", &billboard_optimize_lookahead);
    b("throttle_key", &s.throttle_key);
    b("front_brake_key", &s.front_brake_key);
    b("rear_brake_key", &s.rear_brake_key);
    b("left_key", &s.left_key);
    b("right_key", &s.right_key);
    b("clutch_key", &s.clutch_key);
    b("upshift_key", &s.upshift_key);
    b("downshift_key", &s.downshift_key);
    b("dab_key", &s.dab_key);
    b("back_up_key", &s.back_up_key);
    b("lean_forward_key", &s.lean_forward_key);
    b("lean_backward_key", &s.lean_backward_key);
    b("pause_key", &s.pause_key);
    b("step_key", &s.step_key);
    b("rewind_key", &s.rewind_key);
    b("skip_key", &s.skip_key);
    b("prev_key", &s.prev_key);
    b("next_key", &s.next_key);
    b("console_key", &s.console_key);
    b("screenshot_key", &s.screenshot_key);
    return t;
}

static const std::vector<config_entry> &config_table()
{
    // Built on the first call and shared afterwards. Because it is a static inside the function,
    // it does not depend on the order in which globals of different source files are constructed.
    static const std::vector<config_entry> table = build_table();
    return table;
}

void binding_parse(widget_binding *binding, const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        text++;
    // The binding is cleared before anything is parsed, so a refused range leaves it unbound
    // instead of keeping half of the old one. The axis range falls back to 0..1.
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->axis = nullptr;
    binding->axis_min = 0;
    binding->axis_max = 1;
    float lo, hi;
    // sscanf counts conversions and would report 2 even with the closing bracket absent, so the
    // bracket is looked up separately. It also marks where the axis name starts:
    // "(0.000000,1.000000)name" gives 0, 1 and "name".
    const char *close = strchr(text, ')');
    if (text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2) {
        // A range that is not made of finite numbers binds nothing.
        if (!std::isfinite(lo) || !std::isfinite(hi))
            return;
        binding->axis_min = lo;
        binding->axis_max = hi;
        binding->axis_name = string_intern(close + 1);
        return;
    }
    // The prefix keeps a key whose own name begins with a bracket apart from an axis range: "(k)("
    // fails the range test above and yields the key "(". Text without the prefix is taken whole as
    // the key name.
    if (strncmp(text, "(k)", 3) == 0)
        text += 3;
    binding->key_name = string_intern(text);
}

graphics_variants gear_variants, helmet_variants, bike_variants, wheel_variants;

// The Bike Graphics list follows the selected bike.
void config_bike_graphics_refresh()
{
    // Done before the early return as well, so the index is back at the first variant even when
    // there is no list to rebuild.
    settings.bike_texture.index = 0;
    if (!settings.bike_texture.options)
        return; // the lists are not made yet (config_graphics_lists)
    const char *prefix = config_bike_prefix(settings.bike.index);
    graphics_variants_list(&bike_variants, prefix ? prefix : bike_prefixes[0]);
    settings.bike_texture.index = 0;
    graphics_variants_choice(bike_variants, &settings.bike_texture);
}

void config_graphics_lists()
{
    graphics_variants_list(&gear_variants, "rider_body-");
    graphics_variants_choice(gear_variants, &settings.rider_texture);
    graphics_variants_list(&helmet_variants, "rider_head-");
    graphics_variants_choice(helmet_variants, &settings.head_texture);
    wheel_variants = {};
    graphics_variants_list(&wheel_variants, "wheels-");
    graphics_variants_choice(wheel_variants, &settings.wheel_texture);
    // config_bike_graphics_refresh() does nothing more than reset the index while the choice has
    // no options. Listing the first bike's graphics here gives it options, and the refresh below
    // then switches to the bike actually selected.
    graphics_variants_list(&bike_variants, bike_prefixes[0]);
    graphics_variants_choice(bike_variants, &settings.bike_texture);
    config_bike_graphics_refresh();
}

// The twelve advanced stability values follow the Stability setting; the bike-setup
// module's stability_preset_apply does it.

static void apply_value(const config_entry &e, const char *value)
{
    switch (e.kind) {
    case kind_int: {
        int v;
        // Text that does not start with a number leaves the old value in place; digits followed by
        // other characters still count, so "12abc" stores 12.
        if (sscanf(value, "%d", &v) == 1)
            *(int *)e.record = v;
        break;
    }
    case kind_number:
        slider_set_text((widget_slider *)e.record, value);
        break;
    case kind_choice:
        choice_set_text((widget_choice *)e.record, value);
        break;
    case kind_text:
        textfield_set_text((widget_textfield *)e.record, value);
        break;
    case kind_binding:
        binding_parse((widget_binding *)e.record, value);
        break;
    case kind_history:
        // A name of more than 126 characters is dropped whole, not cut short, and the row keeps
        // what it had.
        if (strlen(value) <= server_history_size - 2)
            snprintf((char *)e.record, server_history_size, "%s", value);
        break;
    }
}

void config_apply_line(const char *line)
{
    // Splits at the first "=", so a value may contain more of them: "name=a=b" sets "name" to
    // "a=b". Spaces around the key are not trimmed and would make it unknown.
    const char *eq = strchr(line, '=');
    if (!eq)
        return;
    std::string key(line, eq - line);
    std::string value(eq + 1);
    // Strips both characters, so files with "\r\n" line ends read the same as those with "\n".
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
        value.pop_back();
    if (key == "ground_texture_distance")
        return;
    if (key == "bike") {
        // The old names were the 2008 models.
        static const char *const old_names[] = {"crf250", "kx250f", "rmz250", "yz250f"};
        // "crf250" becomes "crf250(2008)". The longer text equals none of the old names, so the
        // suffix is added at most once, and a value already in the new form passes through
        // unchanged.
        for (const char *old_name : old_names)
            if (value == old_name)
                value += "(2008)";
    }
    // Falling out of the loop means the key is unknown, and the line is ignored.
    for (const config_entry &e : config_table()) {
        if (e.key != key)
            continue;
        apply_value(e, value.c_str());
        if (key == "bike")
            config_bike_graphics_refresh();
        // The slider holds a float and the preset takes a whole number, so the fraction is cut
        // off. This overwrites the twelve advanced values, including ones set by an earlier line.
        if (key == "stability")
            stability_preset_apply((int)settings.stability.value);
        return;
    }
}

// The attribute makes the compiler check the arguments against the format: parameter 2 is the
// format, and the variable ones begin at 3.
static void append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    // The returned length leaves out the closing NUL, so 511 characters still fit in the small
    // buffer and 512 take the path below.
    if (n < (int)sizeof small) {
        out.append(small, n);
        return;
    }
    std::vector<char> big(n + 1);
    // The first vsnprintf used up the argument list, so it has to be started afresh for the second
    // pass.
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), n);
}

std::string config_text()
{
    std::string out;
    for (const config_entry &e : config_table()) {
        const char *key = e.key.c_str();
        switch (e.kind) {
        case kind_int:
            append(out, "%s=%d\n", key, *(int *)e.record);
            break;
        case kind_number:
            append(out, "%s=%f\n", key, ((widget_slider *)e.record)->value);
            break;
        case kind_choice: {
            const widget_choice *c = (const widget_choice *)e.record;
            const char *text = "";
            // A choice without options, or with an index outside them, is written as an empty
            // value instead of reading past the list.
            if (c->options && c->index >= 0 && c->index < c->count && c->options[c->index])
                text = c->options[c->index];
            append(out, "%s=%s\n", key, text);
            break;
        }
        case kind_text:
            append(out, "%s=%s\n", key, ((widget_textfield *)e.record)->text);
            break;
        case kind_history:
            append(out, "%s=%s\n", key, (const char *)e.record);
            break;
        case kind_binding: {
            const widget_binding *b = (const widget_binding *)e.record;
            // The forms written here are the ones binding_parse() reads back. A binding with
            // neither name gets no line at all, so loading the file leaves that binding as it was
            // before.
            if (b->key_name)
                append(out, "%s=(k)%s\n", key, b->key_name);
            else if (b->axis_name)
                append(out, "%s=(%f,%f)%s\n", key, b->axis_min, b->axis_max, b->axis_name);
            break;
        }
        }
    }
    return out;
}

void config_load()
{
    char *path = data_write_path("@config");
    if (!path)
        return;
    stream_ptr in(stream_open(path, "rb"));
    // Freed before the stream is tested, so both the failing and the normal way out release it.
    free(path);
    if (!in)
        return;
    char line[1024];
    // Lines take effect in file order on top of the current settings: a key that appears twice
    // ends with its later valid value, and settings absent from the file keep theirs.
    while (stream_gets(in.get(), line, sizeof line))
        config_apply_line(line);
}

int config_save()
{
    // A failed write leaves the old file alone and no half-written one beside it.
    std::string text = config_text();
    return file_write_whole("@config", text.data(), text.size());
}
