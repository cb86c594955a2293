// The start-up, the command line, the track, demo and Video Mode lists, the program-wide
// values that start-up sets, and the ordered shut-down.
#include "shell/startup.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "media/widget.h"
#include "media/model.h"
#include "platform/base.h"
#include "platform/window.h"
#include "game/config.h"
#include "media/texture.h"
#include "game/engine_sound.h"
#include "media/view.h"
#include "platform/audio.h"
#include "platform/devices.h"
#include "shell/console.h"
#include "shell/frame_loop.h"
#include "editor/editor.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/series.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "net/client.h"
#include "net/socket.h"
#include "sim/bike.h"
#include "sim/learner.h"
#include "sim/lanes.h"
#include "sim/physics.h"
#include "sim/planner.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/ground.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"


// Turns the stored settings and the command line into the program's globals, opens the window and
// audio, puts the first race together and takes it all down again. startup_before_window loads the
// settings, derives the render values from them and only then parses the arguments, so that
// options win. startup_open_window waits for a drawable frame, and startup_after_first_frame binds
// the controls on that window and starts the race. start_track carries the decision to race
// between these steps. startup_shutdown undoes them in order and also runs when no frame could be
// begun.
std::vector<video_size> video_mode_sizes;

// Leaves the cursor where it is when nothing matches, so the caller can try the next name on the
// same argument. A value handed out points into argv and is not a copy.
int option_match(option_state *state, const char *name, const char **value_out)
{
    if (state->remaining <= 0 || state->ended)
        return 0;
    const char *arg = state->argument[0];
    // Only an option that takes a value recognises "--". The flags at the head of the table pass
    // it by, and the first value option consumes it; from then on ended makes every later call
    // return 0, so the remaining arguments count as file names.
    if (value_out && strcmp(arg, "--") == 0) {
        state->ended = 1;
        state->argument++;
        state->remaining--;
        return 0;
    }
    if (strcmp(arg, name) == 0) {
        state->argument++;
        state->remaining--;
        // The following argument is taken whatever it looks like, which lets negative numbers
        // through: "--lod-bias -5" yields "-5". When the option stands last the value stays null,
        // and the caller reports it as missing.
        if (value_out) {
            *value_out = nullptr;
            if (state->remaining > 0) {
                *value_out = state->argument[0];
                state->argument++;
                state->remaining--;
            }
        }
        return 1;
    }
    size_t n = strlen(name);
    // The '=' must come directly after the name, so "--detail" does not match "--detailed=2". For
    // "--width=800" n is 7 and the value starts at the eighth character offset, "800". A flag has
    // no value_out and skips this form, so "--warp=1" ends as a bad option.
    if (value_out && strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value_out = arg + n + 1;
        state->argument++;
        state->remaining--;
        return 1;
    }
    return 0;
}

// One option's action: 1 when its value was good.
typedef std::function<int(const char *value, shell_locals *locals, FILE *err)> option_action;

// Ties a public name and arity to the code that applies it. The rows with a null message have
// actions that return 1 whatever they are given, so a refused value comes from a row with its own
// text.
struct option_row {
    option_info info;
    const char *bad_message; // null when a bad value is not an error
    option_action act;
};

// Reads a leading integer and ignores what follows, so "12abc" gives 12. When no number is found
// *out keeps its old value, which the callers that ignore the result count on.
static int read_int(const char *value, int *out)
{
    return sscanf(value, "%d", out) == 1;
}

// Finite numbers only: an infinity or NaN from the command line would poison whatever it sets.
static int read_float(const char *value, float *out)
{
    return sscanf(value, "%f", out) == 1 && std::isfinite(*out);
}

// A NaN would fail both comparisons and come back unchanged, so float input has to pass read_float
// first.
template <typename T> static T clamp_to(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The order here is the order in which the parser tries the names. Names must be unique, because
// the first match consumes the argument and ends the walk.
static const std::vector<option_row> &option_rows()
{
    static const std::vector<option_row> rows = [] {
        std::vector<option_row> r;
        // Wraps a plain setter as an action that reports success, since a flag has no value that
        // could be bad.
        auto flag = [&](const char *name, std::function<void(shell_locals *)> set) {
            r.push_back({{name, 0}, nullptr, [set](const char *, shell_locals *l, FILE *) {
                             set(l);
                             return 1;
                         }});
        };
        auto value = [&](const char *name, const char *bad, option_action act) {
            r.push_back({{name, 1}, bad, act});
        };
        flag("--fugly", [](shell_locals *) { options.flat_shading = 1; });
        flag("--nosound", [](shell_locals *l) { l->sound_off = 1; });
        flag("--novertexarrays", [](shell_locals *) { options.no_vertex_arrays = 1; });
        flag("--nolearn", [](shell_locals *) { options.learn_lines = 0; });
        flag("--debug", [](shell_locals *) { debug_level = 1; });
        flag("--super-debug", [](shell_locals *) { debug_level = 2; });
        flag("--practice", [](shell_locals *) { options.practice_mode = 1; });
        flag("--warp", [](shell_locals *l) { l->warp = 1; });
        value("--texture-detail", "Bad arg for --texture-detail\n", [](const char *v, shell_locals *, FILE *) {
            int n;
            if (!read_int(v, &n))
                return 0;
            // Sets both reductions, so the order on the command line counts: "--texture-detail 2
            // --ground-texture-detail 4" leaves the model at 2 and the ground at 4, while the
            // reverse order leaves both at 2.
            options.model_texture_reduction = options.ground_texture_reduction = clamp_to(n, 0, 4);
            return 1;
        });
        value("--ground-texture-detail", "Bad arg for --ground-texture-detail\n",
              [](const char *v, shell_locals *, FILE *) {
                  int n;
                  if (!read_int(v, &n))
                      return 0;
                  options.ground_texture_reduction = clamp_to(n, 0, 4);
                  return 1;
              });
        value("--roostfrequency", "Bad arg for --roostfrequency\n", [](const char *v, shell_locals *, FILE *) {
            int n;
            if (!read_int(v, &n))
                return 0;
            options.roost_frequency = clamp_to(n, 0, 1000);
            return 1;
        });
        value("--erode", "Bad arg for --erode\n", [](const char *v, shell_locals *, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            options.erode_amount = clamp_to(f, 0.0f, 1.0f);
            return 1;
        });
        value("--detail", "Bad arg for --detail\n", [](const char *v, shell_locals *, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            // Replaces the factor itself, which startup_derive_render_values has already computed
            // from the setting, and does not go through that 0.125 / value conversion.
            ground_detail_factor = f;
            return 1;
        });
        value("--max-detail-distance", "Bad arg for --max-detail-distance\n",
              [](const char *v, shell_locals *l, FILE *) {
                  float f;
                  if (!read_float(v, &f))
                      return 0;
                  l->detail_distance = f;
                  // Keeps the end 5 beyond the start, the same gap as the defaults 70 and 75.
                  l->detail_distance_end = f + 5;
                  return 1;
              });
        value("--lod-scale", "Bad arg for --lod-scale\n", [](const char *v, shell_locals *, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            // The lower bound keeps zero and negative scales out.
            model_lod_scale = clamp_to(f, 1e-6f, 1e6f);
            return 1;
        });
        value("--lod-bias", "Bad arg for --lod-bias\n", [](const char *v, shell_locals *, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            model_lod_bias = f;
            return 1;
        });
        value("--lock-fps", "Bad arg for --lock-fps\n", [](const char *v, shell_locals *l, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            l->lock_fps = f;
            return 1;
        });
        value("--fake-lag", "Bad arg for --fake-lag\n", [](const char *v, shell_locals *, FILE *) {
            float f;
            if (!read_float(v, &f))
                return 0;
            // The argument is in thousandths of the stored unit: 250 stores 0.25, and anything
            // from 1000 up stores 1.0.
            options.fake_lag = clamp_to((double)f * 0.001, 0.0, 1.0);
            return 1;
        });
        value("--fake-loss", "Bad arg for --fake-loss\n", [](const char *v, shell_locals *, FILE *) {
            int n;
            if (!read_int(v, &n))
                return 0;
            options.fake_loss = clamp_to(n, 0, 100);
            return 1;
        });
        value("--record-audio", nullptr, [](const char *v, shell_locals *l, FILE *) {
            // Keeps the pointer into argv. A non-null name also makes startup_audio_open choose
            // the readback driver.
            l->record_audio_file = v;
            return 1;
        });
        flag("--record-video", [](shell_locals *l) { l->record_video = 1; });
        value("--rotate-lineup", nullptr, [](const char *v, shell_locals *, FILE *) {
            // The result is ignored on purpose of the null message: an unreadable number leaves
            // the line-up rotation as it was.
            read_int(v, &options.rotate_lineup);
            return 1;
        });
        flag("--editor", [](shell_locals *) { options.editor_enabled = 1; });
        flag("--hidden-pause", [](shell_locals *l) { l->show_pause_text = 0; });
        flag("--hidden-hud", [](shell_locals *l) { l->show_hud = 0; });
        value("--bikes", nullptr, [](const char *, shell_locals *, FILE *err) {
            // The row takes a value so that in "--bikes 20" the 20 is consumed here and not left
            // over as a demo name.
            fprintf(err, "--bikes doesn't do anything anymore\n");
            return 1;
        });
        value("--width", nullptr, [](const char *v, shell_locals *, FILE *) {
            // An unreadable number keeps the present width. startup_open_window uses the pair only
            // for the windowed mode; the other modes take their size from video_mode_sizes.
            read_int(v, &xres);
            return 1;
        });
        value("--height", nullptr, [](const char *v, shell_locals *, FILE *) {
            read_int(v, &yres);
            return 1;
        });
        value("--depth", nullptr, [](const char *v, shell_locals *l, FILE *) {
            // Unlike read_int, atoi yields 0 for text without a number, so the default depth of 16
            // is not kept in that case.
            l->window_depth = atoi(v);
            return 1;
        });
        value("--draw-fps", nullptr, [](const char *v, shell_locals *, FILE *) {
            draw_fps = atoi(v);
            return 1;
        });
        value("--draw-time", nullptr, [](const char *v, shell_locals *, FILE *) {
            draw_time = atoi(v);
            return 1;
        });
        value("--draw-ping", nullptr, [](const char *v, shell_locals *, FILE *) {
            draw_ping = atoi(v);
            return 1;
        });
        value("--draw-render-stats", nullptr, [](const char *v, shell_locals *, FILE *) {
            options.draw_render_stats = atoi(v);
            return 1;
        });
        flag("--accurate-skip", [](shell_locals *) { options.accurate_skip = 1; });
        value("--track", nullptr, [](const char *v, shell_locals *l, FILE *) {
            l->track_option = v;
            return 1;
        });
        value("--connect", nullptr, [](const char *v, shell_locals *, FILE *) {
            // Drops the eight characters of the scheme, so "kalvora:host" and "host" name the same
            // server.
            if (strncmp(v, "kalvora:", 8) == 0)
                v += 8;
            options.connect_server = v;
            return 1;
        });
        value("--password", nullptr, [](const char *v, shell_locals *, FILE *) {
            options.server_password = v;
            return 1;
        });
        value("--chase-center", "Bad arg for --chase-center\n", [](const char *v, shell_locals *l, FILE *) {
            float c[3];
            if (sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
                return 0;
            // All three numbers are checked before anything is copied, so a refused value leaves
            // both the locals and the camera untouched.
            for (float f : c)
                if (!std::isfinite(f))
                    return 0;
            memcpy(l->chase_center, c, sizeof c);
            memcpy(chase_cam.chase_center, c, sizeof c);
            return 1;
        });
        // The action is empty because the parser itself acts on this name: it has to end the run,
        // which an action cannot ask for.
        flag("--open-home", [](shell_locals *) {});
        flag("--glfinish", [](shell_locals *l) { l->glfinish = 1; });
        flag("--print-orientation", [](shell_locals *) { options.print_orientation = 1; });
        // A run of a fixed length that ends with the normal shut-down (tests, recordings).
        value("--quit-after", "Bad arg for --quit-after\n", [](const char *v, shell_locals *l, FILE *) {
            float f;
            // Zero is accepted and means no limit, as the field's default does.
            if (!read_float(v, &f) || f < 0)
                return 0;
            l->quit_after = f;
            return 1;
        });
        return r;
    }();
    return rows;
}

// Copies the names and arities out of the private rows once, in the same order, so callers never
// see the actions.
const std::vector<option_info> &option_table()
{
    static const std::vector<option_info> table = [] {
        std::vector<option_info> t;
        for (const option_row &row : option_rows())
            t.push_back(row.info);
        return t;
    }();
    return table;
}

// Applies arguments from left to right as they are read, so options before a bad one have already
// taken effect when 1 is returned. Each pass either consumes something or returns. With "--debug
// ride.dem" the first pass sets debug_level and the second stores "ride.dem" as the demo to play.
int startup_parse_command_line(int argc, char **argv, shell_locals *locals, FILE *err)
{
    option_state state;
    state.remaining = argc;
    state.argument = argv;
    while (state.remaining > 0) {
        int matched = 0;
        for (const option_row &row : option_rows()) {
            const char *value = nullptr;
            if (!option_match(&state, row.info.name, row.info.takes_value ? &value : nullptr))
                continue;
            matched = 1;
            // A null value here means the option was the last argument. An empty one, as in
            // "--track=", is not null and goes on to the action.
            if (row.info.takes_value && !value) {
                fprintf(err, "Missing value for %s\n", row.info.name);
                return 1;
            }
            if (!row.act(value, locals, err)) {
                fprintf(err, "%s", row.bad_message ? row.bad_message : "Bad arg\n");
                return 1;
            }
            // Ends the run at once with status 0; arguments after this one are not looked at.
            if (strcmp(row.info.name, "--open-home") == 0) {
                home_open_in_shell();
                return 0;
            }
            break;
        }
        // The remaining count is tested again because a closing "--" is consumed inside the walk
        // without a match, and argument[0] would then lie past the end.
        if (matched || state.remaining <= 0)
            continue;
        const char *arg = state.argument[0];
        // After "--" a leading dash no longer marks an option, so a demo whose name begins with
        // '-' can still be given.
        if (arg[0] == '-' && !state.ended) {
            fprintf(err, "bad option '%s'\n", arg);
            return 1;
        }
        // Only one plain argument is accepted, since there is a single slot for the demo's name.
        if (options.playback_demo_name) {
            fprintf(err, "Too many files!\n");
            return 1;
        }
        options.playback_demo_name = arg;
        state.argument++;
        state.remaining--;
    }
    return -1;
}

// Has to run after the settings are loaded and before the command line is parsed. Run later, it
// would overwrite what options such as --texture-detail and --lod-scale have set.
void startup_derive_render_values()
{
    const settings_records &s = settings;
    // More detail means a smaller factor: a setting of 1 gives 0.125 and a setting of 0.5 gives
    // 0.25.
    ground_detail_factor = (float)(0.125 / s.ground_detail.value);
    // The setting counts quality and the option counts reduction, so the scale is turned round: 10
    // or more gives 0, and 7 gives 3.
    options.ground_texture_reduction = (int)clamp_to(10 - s.ground_texture_detail.value, 0.0, 10.0);
    // The choice's index is a power of two on top of 32: index 0 is 32, 3 is 256, and 5, the
    // highest let through, is 1024.
    ground_texture_size = 32 << clamp_to(s.ground_texture_dim.index, 0, 5);
    // Detail 100 gives z = 0, 50 gives 1 and 0 gives 2. Up to 1 the scale is z itself; beyond that
    // it is the cube, so detail 25 gives 1.5 and a scale of 3.375, and detail 0 gives 8. The two
    // parts meet at 1, so there is no jump.
    double z = clamp_to(100 - s.model_detail.value, 0.0, 100.0) * 0.02;
    model_lod_scale = (float)(z <= 1 ? z : z * z * z);
    // Falls in a straight line from 50 at detail 10 or less to 0 at detail 30 or more; detail 20
    // gives 25.
    model_lod_bias = (float)(50 - 50 * clamp_to((s.model_detail.value - 10) * 0.05, 0.0, 1.0));
    options.model_texture_reduction = (int)clamp_to(10 - s.model_texture_detail.value, 0.0, 10.0);
    options.roost_frequency = (int)s.roost_density.value;
}







// The Video Mode choice's option texts; the pointers handed to the record stay valid because
// the list is built once.
static std::vector<std::string> video_mode_texts;
static std::vector<const char *> video_mode_options;

// Builds texts and sizes as parallel lists, so one index serves both. The first two entries are
// fixed: startup_open_window treats index 1 as windowed, and both carry a 0 by 0 size in place of
// a listed one.
void video_modes_build()
{
    video_mode_texts = {"Default Fullscreen", "Windowed"};
    video_mode_sizes = {{0, 0}, {0, 0}};
    const tavl_display_mode *modes = tavl_display_modes();
    // The mode list may be null, and an entry with width 0 ends it.
    if (modes && modes[0].width) {
        int bits = modes[0].bits;
        for (int i = 0; modes[i].width; i++) {
            // Only modes with the first entry's depth are kept, so a size offered at several
            // depths is not listed once for each.
            if (modes[i].bits != bits)
                continue;
            char text[34];
            snprintf(text, sizeof text, "%dx%d", modes[i].width, modes[i].height);
            video_mode_texts.push_back(text);
            video_mode_sizes.push_back({modes[i].width, modes[i].height});
        }
    }
    video_mode_options.clear();
    // The pointers are taken after the last push_back. Growing the vector moves its strings, and
    // pointers taken earlier could dangle.
    for (const std::string &t : video_mode_texts)
        video_mode_options.push_back(t.c_str());
    settings.video_mode.options = video_mode_options.data();
    settings.video_mode.count = (int)video_mode_options.size();
    // Guards the index as it stands now. startup_before_window loads the stored settings after
    // this, so startup_open_window checks the range again.
    if (settings.video_mode.index >= settings.video_mode.count)
        settings.video_mode.index = 0;
}

tavl_window *window = nullptr;
tavl_audio_device *audio_device = nullptr;
int window_mode_at_open = 0;


unsigned tach_texture, shifter_texture, pitboard_texture, title_texture;
tavl_axis *cursor_axes[2];
// Holds the result of world_create, so that the shut-down calls dCloseODE only after a successful
// start.
static int world_started = 0;
// The track the start-up races on; kept here because track_dir belongs to the loader.
static std::string start_track;

constexpr const char *default_track = "rabbithill";
// The number of tries for a first frame before startup_open_window gives up.
constexpr int startup_frame_attempts = 162;

// The twelve advanced stability values follow Stability, at start-up and after a stored
// Stability is read.
static void startup_stability_preset(int stability)
{
    stability_preset_apply(stability);
}

// Audio: the readback driver with --record-audio (one block of 690 samples a step), else
// the default drivers unless --nosound. A device that does not open simply means no sound.
static void startup_audio_open(shell_locals *locals)
{
    audio_device = nullptr;
    // Tested before sound_off, so recording goes ahead even when --nosound is given as well.
    if (locals->record_audio_file) {
        locals->record_audio_stream = stream_open(locals->record_audio_file, "wb");
        audio_device = tavl_audio_open_readback(window, audio_record_rate, audio_record_block);
    } else if (!locals->sound_off) {
        audio_device = tavl_audio_open(window);
    }
    // Handed over even when null, so the engine sound never keeps an earlier device.
    engine_sound_device(audio_device);
}

// The engine sound lets go of the device before it is closed, and the recording file is closed
// after the device that feeds it.
static void startup_audio_close(shell_locals *locals)
{
    engine_sound_device(nullptr);
    if (audio_device)
        tavl_audio_close(audio_device);
    audio_device = nullptr;
    if (locals->record_audio_stream)
        stream_close(locals->record_audio_stream);
    locals->record_audio_stream = nullptr;
}

// The race of the start-up: the line-up as it stands, demo playback when a demo was named,
// no recording, no time limit, 1000 laps, the Robot Skill setting.
static void startup_race_reset(int demo)
{
    race_reset(race.lineup, demo, 0, 0, 1000, settings.skill.index);
    if (debug_level) {
        int count = 0;
        for (rider *r : race.riders)
            count += r != nullptr;
        tavl_log("Race on %s with %d riders\n", the_track.track_dir ? the_track.track_dir : "no track", count);
    }
}




// The game keys besides the rider controls: bound at start-up and released at shut-down from
// this one list, so an axis given to any of them is closed again.
static widget_binding *const *game_key_bindings()
{
    // Both loops over this list stop at the null, so a new key must be placed before it.
    static widget_binding *const keys[] = {&settings.pause_key,   &settings.step_key,    &settings.rewind_key,
                                           &settings.skip_key,    &settings.next_key,    &settings.prev_key,
                                           &settings.console_key, &settings.screenshot_key, nullptr};
    return keys;
}

// Needs the open window, on which names are looked up and axes opened. It overwrites axis handles
// without closing them, so release_axes has to come between two calls.
void bind_controls(frame_input *input)
{
    cursor_axes[0] = tavl_axis_open(window, "cursor-x");
    cursor_axes[1] = tavl_axis_open(window, "cursor-y");
    auto bind = [](widget_binding *b) {
        // A key name wins over an axis name when both are set. An unknown key name stores code 0
        // instead of leaving the previous code in place.
        if (b->key_name) {
            int code = 0;
            b->key_code = tavl_key_code(window, &code, b->key_name) ? code : 0;
        } else if (b->axis_name) {
            b->axis = tavl_axis_open(window, b->axis_name);
        }
    };
    // The table ends at the first row without a binding.
    for (int i = 0; input->table[i].binding; i++) {
        bind(input->table[i].binding);
        input->table[i].value = 0;
    }
    for (widget_binding *const *b = game_key_bindings(); *b; b++)
        bind(*b);
    for (int i = 0; i < menu_key_count; i++) {
        int code = 0;
        // An unknown name leaves the menu key's present code, unlike the bindings above, which
        // fall to 0.
        if (tavl_key_code(window, &code, menu_key_names[i]))
            menu_keys[i] = code;
    }
}

// Must run while the window is still open. Each handle is cleared once closed, so a repeated call
// does not close it twice.
void release_axes(frame_input *input)
{
    for (tavl_axis *&a : cursor_axes) {
        if (a)
            tavl_axis_close(a);
        a = nullptr;
    }
    auto release = [](widget_binding *b) {
        if (b->axis)
            tavl_axis_close(b->axis);
        b->axis = nullptr;
    };
    for (widget_binding *const *b = game_key_bindings(); *b; b++)
        release(*b);
    for (int i = 0; input->table[i].binding; i++)
        release(input->table[i].binding);
}


// Empties every slot and the classification. With with_robot set, slot 0 gets line-up kind 2,
// which startup_race_reset then passes on; for a demo the line-up is left empty.
static void clear_slots(int with_robot)
{
    for (int i = 0; i < race_slots; i++) {
        race.riders[i] = nullptr;
        race.rider_kinds[i] = rider_kind_outside;
        race.lineup[i] = 0;
    }
    race.classification_count = 0;
    if (with_robot)
        race.lineup[0] = 2;
}

// The start-up up to the window: everything that needs no display. -1 to go on, otherwise
// the exit status.
int startup_before_window(int argc, char **argv, shell_locals *locals)
{
    if (!data_locate()) {
        tavl_message_box("Problem starting Kalvora", "Can't find game data\n");
        return 0;
    }
    memset(server_name_history, 0, sizeof server_name_history);
    console_clear();
    // The Video Mode list, the stability preset and the graphics lists are set up first, so that
    // config_load puts the stored values on top of them.
    video_modes_build();
    startup_stability_preset((int)settings.stability.value);
    config_graphics_lists();
    config_load();
    the_track.track_dir = nullptr;
    the_track.track_title = nullptr;
    // The 40 engine-sound handles and demo bike names start cleared in their own modules.
    startup_derive_render_values();
    // Skips the program name. The options come after the derived values and so override the
    // settings for this run.
    int status = startup_parse_command_line(argc - 1, argv + 1, locals, stderr);
    if (status >= 0)
        return status;
    // The ground renderer sits below the options record and takes its two values as they stand.
    ground_texture_reduction = options.ground_texture_reduction;
    ground_immediate_mode = options.no_vertex_arrays;
    // Joining a server cancels --track. start_track then stays empty, and unless a demo fills it
    // no local race is started.
    if (options.connect_server)
        locals->track_option = nullptr;
    track_list_load();
    if (track_dirs.empty()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    demo_list_load();
    // The editor's hooks are installed only on request.
    if (options.editor_enabled) {
        track_editor_init = editor_init;
        track_editor_free = editor_free;
    }
    series_load_all();
    console_page_reset();
    track_choice_select(locals->track_option ? locals->track_option : default_track);
    // Until the menus land there is no other way into a race, so without --track the robot
    // rides the default track (or the first one listed).
    if (locals->track_option)
        start_track = locals->track_option;
    else if (!options.connect_server && !options.playback_demo_name) {
        // Starts from the first listed track and replaces it when the default is in the list.
        // Without a "rabbithill" entry the first one is raced, which is why the choice is selected
        // a second time below.
        start_track = track_dirs[0];
        for (const std::string &d : track_dirs)
            if (d == default_track)
                start_track = d;
        track_choice_select(start_track.c_str());
    }
    return -1;
}

// Returns -1 with a frame already begun, so the caller can draw straight away. A window that does
// not open gives 1, and running out of tries goes through the full shut-down.
int startup_open_window(shell_locals *locals)
{
    int mode = settings.video_mode.index;
    if (mode == 1)
        window = tavl_gl_open("Kalvora", xres, yres, locals->window_depth, 0, 16, 0, 0);
    else {
        // An index outside the list falls back to 0 by 0, the same size as the default fullscreen
        // entry.
        video_size size = mode >= 0 && mode < (int)video_mode_sizes.size() ? video_mode_sizes[mode]
                                                                            : video_size{0, 0};
        window = tavl_gl_open("Kalvora", size.width, size.height, locals->window_depth | tavl_window_fullscreen, 0,
                              16, 0, 0);
    }
    if (!window)
        return 1;
    window_mode_at_open = mode;

    startup_audio_open(locals);

    for (int attempt = 0; attempt < startup_frame_attempts; attempt++) {
        if (tavl_gl_begin_frame(window))
            return -1;
        tavl_sleep(0, 62500);
    }
    return startup_shutdown(locals);
}

// Needs a current GL context. The loading screen shares the title's handle and does not load it a
// second time.
void startup_hud_textures()
{
    tach_texture = texture_load("!@tach.png");
    shifter_texture = texture_load("!@shifter.png");
    pitboard_texture = texture_load("!@pitboard.png");
    title_texture = texture_load(title_texture_name);
    loading_title_texture = title_texture;
}

void startup_after_first_frame()
{
    // The table has to be filled before bind_controls walks it.
    frame_input_init(&loop_input);
    bind_controls(&loop_input);
    // The statue query lists are the contact module's scratch lists; it makes its own.
    world_started = world_create();

    int demo = options.playback_demo_name != nullptr;
    // A demo's own track replaces any chosen earlier. If the demo cannot be opened, start_track
    // stays as it was.
    if (demo && demo_play_open()) {
        // Only the header is needed now; the race reset opens the demo again.
        track_choice_select(demo_track_name);
        start_track = demo_track_name;
        demo_play_close();
    }
    clear_slots(!demo);
    // An empty start_track, as when joining a server, means no local race.
    if (!start_track.empty())
        startup_race_reset(demo);

    // Cleared only now, because the race reset above opens the demo again.
    options.playback_demo_name = nullptr;
    loop.frame_width = xres;
    loop.frame_height = yres;
    loop.menu_page = options.connect_server ? -1 : 0;
    loop.view_mode = view_rider;
    loop_clock = frame_clock{};
    // The clock is set last, so the time spent loading does not count as elapsed in the first
    // step.
    loop_clock.last_wall_time = frame_now();
}

// The order matters: riders are freed before the dynamics world they live in, and axes and audio
// are closed before the window they were opened on. The settings are written near the end. It
// copes with a null window and returns 0, which startup_open_window passes on as the exit status.
int startup_shutdown(shell_locals *locals)
{
    // When connected, the server hears of the leaving at once.
    net_shutdown();
    series_event_record();
    lines_learning = options.learn_lines;
    // Lines are saved before lines_clear drops them, and only when the index picks one of the
    // three file names.
    if (lines_current >= 0 && lines_current < 3)
        lines_save(lines_file_names[lines_current]);
    lines_clear();
    if (debug_level)
        tavl_log("Race clock at %d steps\n", race.step_counter);
    tavl_log("Deallocating bikes\n");
    race_free_riders(0);
    for (int i = 0; i < race_slots; i++)
        race.riders[i] = nullptr;
    race.classification_count = 0;
    tavl_log("Finished deallocating bikes\n");
    demo_play_close();
    demo_record_stop();
    track_free();
    world_destroy();
    if (world_started)
        dCloseODE();
    world_started = 0;
    release_axes(&loop_input);
    startup_audio_close(locals);
    if (window)
        tavl_gl_close(window);
    window = nullptr;
    config_save();
    net_cleanup();
    return 0;
}
