// The frame loop and its fixed steps. The scheduler works through a frame_io, so the tests
// can drive it with their own clock and event queue; the real one reads the monotonic clock
// and the window's event queue.
#include "shell/frame_loop.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/files.h"
#include "data/helpers.h"
#include "media/image.h"
#include "data/stream.h"
#include "data/vec.h"
#include "platform/audio.h"
#include "platform/base.h"
#include "platform/devices.h"
#include "platform/events.h"
#include "platform/window.h"
#include "editor/editor.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "net/client.h"
#include "shell/menu.h"
#include "shell/scene.h"
#include "shell/startup.h"
#include "sim/crash.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/ground.h"
#include "track/track.h"


// Advances the game in fixed steps of sim_step, however long a frame takes. Per pass, frame_begin
// settles the view mode, and after drawing frame_advance measures the time gone by, scales it
// online, adds it to target_time and lets frame_run_steps call frame_step until sim_time has
// caught up. A step takes the input events due, turns the bindings into control values, then moves
// rider, network and race. Clock and event queue are reached through loop_io, so frame_loop_start
// has to run first. While a binding is being captured, pressed keys go to it instead of the menus
// and the game.
frame_clock loop_clock;
int screenshot_pending = 0;
frame_input loop_input;

// Negative until frame_now is first called; that call returns 0 and later ones count from it.
static double program_start = -1;

double frame_now()
{
    double t = tavl_seconds();
    if (program_start < 0)
        program_start = t;
    return t - program_start;
}

static double window_now(void *)
{
    return frame_now();
}

static void window_sleep(void *, double seconds)
{
    if (seconds <= 0)
        return;
    int64_t s = (int64_t)seconds;
    tavl_sleep(s, (int)((seconds - (double)s) * 1e6));
}

static int window_event_until(void *context, int *code, int *pressed, double wall)
{
    frame_now();
    double at = program_start + wall;
    if (at < 0)
        return 0;
    int64_t s = (int64_t)std::floor(at);
    int us = (int)((at - (double)s) * 1e6);
    if (us > 999999)
        us = 999999;
    return tavl_event_get_until((tavl_window *)context, code, pressed, s, us);
}

static int window_event_any(void *context, int *code, int *pressed)
{
    return tavl_event_get((tavl_window *)context, code, pressed);
}

frame_io frame_io_window(tavl_window *w)
{
    frame_io io;
    io.context = w;
    io.now = window_now;
    io.sleep = window_sleep;
    io.event_until = window_event_until;
    io.event_any = window_event_any;
    return io;
}

static void frame_time_note(frame_clock *clock, double elapsed)
{
    if (elapsed < clock->frame_time_min)
        clock->frame_time_min = elapsed;
    if (elapsed > clock->frame_time_max)
        clock->frame_time_max = elapsed;
}

// The time the game gains and the wall time are handed back apart. With a frame lock of 50, an
// elapsed 0.012 s is slept out to 0.02 s and the result is 0.02; a pass of 0.05 s also gives 0.02,
// so the game slows down and does not jump. Warp gives a fixed number of steps without waiting.
// Lock and warp are left out online, where the time has to follow the server.
double frame_measure(frame_clock *clock, const frame_io *io, float lock_fps, int warp, double *now_out)
{
    double now = io->now(io->context);
    // A clock that stepped back gives no time, and the frame is measured from now on, so
    // the wait below cannot stretch over the step back.
    if (now < clock->last_wall_time)
        clock->last_wall_time = now;
    double elapsed = now - clock->last_wall_time;
    double dt;
    if (lock_fps > 0 && !race_online()) {
        double frame = 1.0 / lock_fps;
        if (elapsed < frame) {
            io->sleep(io->context, frame - elapsed);
            now = io->now(io->context);
            elapsed = now - clock->last_wall_time;
            if (elapsed < 0)
                elapsed = 0;
        }
        frame_time_note(clock, elapsed);
        dt = frame;
    } else {
        frame_time_note(clock, elapsed);
        if (warp && !race_online()) {
            dt = frame_warp_steps * sim_step;
        } else {
            while (elapsed < sim_step) {
                io->sleep(io->context, sim_step - elapsed);
                now = io->now(io->context);
                elapsed = now - clock->last_wall_time;
                if (elapsed < 0)
                    elapsed = 0;
            }
            // After a long stall the game gains frame_max_elapsed at most, which bounds the steps
            // that have to be run for it.
            dt = elapsed < frame_max_elapsed ? elapsed : frame_max_elapsed;
        }
    }
    *now_out = now;
    return dt;
}

// x is how many seconds the race is behind the server, negative when ahead. At 0.5 behind, dt is
// multiplied by 2.5 before the gate drop and by 1.125 after it; at 0.5 ahead, by 0.75. The factor
// stays between 0.5 and 4, so catching up or waiting never stops the game.
double frame_online_scale(double dt, float x, int before_gate_drop)
{
    if (x >= 0) {
        if (before_gate_drop)
            return dt * (1 + 3 * clampf(x, 0, 1));
        return dt * (1 + 0.125 * clampf(8 * x, 0, 1));
    }
    return dt * (0.5 + 0.5 * clampf(x + 1, 0, 1));
}

// The wall time is stored as measured, while the two game clocks take dt, which may have been
// capped, locked or scaled; the difference is dropped, not made up later.
void frame_commit(frame_clock *clock, double now, double dt)
{
    clock->last_wall_time = now;
    clock->target_time += dt;
    game_clock += dt;
}

// Three steps behind, the first gets a wall time about two steps before now, the second one step
// before, and the third now, which marks it as last. sim_time may pass target_time by part of a
// step; the surplus counts towards the next pass, which then has less to run.
int frame_run_steps(frame_clock *clock, const frame_io *io, void (*step)(void *context, double wall, int last),
                    void *context)
{
    int steps = 0;
    while (clock->sim_time < clock->target_time) {
        clock->sim_time += sim_step;
        double now = io->now(io->context);
        double wall = now - (clock->target_time - clock->sim_time);
        step(context, wall, !(wall < now));
        steps++;
    }
    return steps;
}

// Earlier steps take the events up to their wall time, so a key pressed during a long frame acts
// in the step it belongs to. The last step empties the queue, so nothing is left waiting for the
// next pass.
int frame_take_events(const frame_io *io, double wall, int last, void (*handle)(void *context, int code, int pressed),
                      void *context)
{
    int code, pressed, taken = 0;
    if (!last) {
        while (io->event_until(io->context, &code, &pressed, wall)) {
            handle(context, code, pressed);
            taken++;
        }
    } else {
        while (io->event_any(io->context, &code, &pressed)) {
            handle(context, code, pressed);
            taken++;
        }
    }
    return taken;
}

// With a range of 0.0625 to 0.9375, a raw 16384 is 0.5 and gives (0.5 - 0.0625) / 0.875 = 0.5. A
// range that runs downward works the same: -0.0625 to -0.9375 turns raw -16384 into 0.5. Values
// outside the range stop at 0 or 1.
float binding_axis_value(int raw, float axis_min, float axis_max)
{
    // An empty (or non-finite) range would divide by zero: such a binding is unbound.
    float range = axis_max - axis_min;
    if (!(range != 0) || !std::isfinite(range))
        return 0;
    return clampf((raw / 32768.0f - axis_min) / range, 0, 1);
}

void frame_input_init(frame_input *input)
{
    // One entry past the count is copied too: the loops over the table end at an entry with a null
    // binding.
    for (int i = 0; i <= control_binding_count; i++) {
        input->table[i] = control_bindings[i];
        input->table[i].value = 0;
    }
}

// The value stays until the key's release comes, and every entry bound to this key takes it, so
// one key can work several controls.
void frame_input_key(frame_input *input, int code, int pressed)
{
    for (int i = 0; input->table[i].binding; i++) {
        const widget_binding *b = input->table[i].binding;
        if (b->key_name && b->key_code == code)
            input->table[i].value = pressed ? 1.0f : 0.0f;
    }
}

// Keys keep the value frame_input_key left, axes are read afresh. Entries for the same control add
// up, so two with opposite scales cancel out when both are held. The sum is not clamped here.
void frame_input_controls(frame_input *input, float out[control_count])
{
    for (int i = 0; i < control_count; i++)
        out[i] = 0;
    for (int i = 0; input->table[i].binding; i++) {
        control_binding &e = input->table[i];
        const widget_binding *b = e.binding;
        if (!b->key_name && b->axis_name) {
            e.value = b->axis ? binding_axis_value(tavl_axis_read(b->axis), b->axis_min, b->axis_max) : 0;
        }
        if (e.control >= 0 && e.control < control_count)
            out[e.control] += e.scale * e.value;
    }
}

// The loop's window and values, set when the loop starts.
static tavl_window *loop_window = nullptr;
static shell_locals *loop_locals = nullptr;
static frame_io loop_io;
static int last_event_page = -1;

static int track_loaded()
{
    return the_track.track_dir != nullptr;
}

static rider *viewed_rider()
{
    return race_rider(loop.viewed_slot);
}

static int viewed_is_local()
{
    return loop.viewed_slot >= 0 && loop.viewed_slot < race_slots && race.rider_kinds[loop.viewed_slot] == rider_kind_human;
}

static int server_set()
{
    return options.connect_server != nullptr && race_online();
}

static int server_step()
{
    return net_server_step();
}

static int key_is(const widget_binding &b, int code)
{
    return b.key_name && b.key_code == code;
}

// Tab out of the editor view: the ground at full detail, and every bike lifted out of
// whatever the editor raised under it.
static void leave_editor()
{
    ground_lod_full(&the_track);
    for (int i = 0; i < race_slots; i++) {
        rider *r = race.riders[i];
        if (!r)
            continue;
        // The bike is raised by 0.125 for the test and lowered by it afterwards, so one that is
        // already clear with that margin ends where it was. The limit of 4096 tries ends the
        // search after 1024 units.
        bike_move(r, 0, 0.125f, 0);
        for (int tries = 0; tries < 4096 && rider_touches_ground(r); tries++)
            bike_move(r, 0, 0.25f, 0);
        bike_move(r, 0, -0.125f, 0);
        // Lifted clear, the tires touch nothing until the next contact pass.
        r->front_contact.depth = r->rear_contact.depth = 0;
    }
    if (contact_group)
        dJointGroupEmpty(contact_group);
}

static void next_previous_bike(int direction)
{
    if (race.classification_count <= 0)
        return;
    // A viewed slot missing from the classification counts as one past the end, so both directions
    // lead to the last entry.
    int i = race.classification_count;
    for (int k = 0; k < race.classification_count; k++)
        if (race.classification[k].slot == loop.viewed_slot)
            i = k;
    int n = i + direction;
    if (n < 0)
        n = 0;
    if (n > race.classification_count - 1)
        n = race.classification_count - 1;
    // The view leaves a local rider only in spy mode, or online when race_own_slot gives
    // race_slots, which is no rider's slot.
    if (!viewed_is_local() || (race_online() && race_own_slot() == race_slots) || spy)
        loop.viewed_slot = race.classification[n].slot;
}

static widget_binding *capture_binding = nullptr;
static std::vector<tavl_axis *> capture_axes;
static std::vector<const char *> capture_axis_names;

int binding_capturing()
{
    return capture_binding != nullptr;
}

// The axis at index keep now belongs to the binding and stays open; -1 closes all of them.
static void capture_end(int keep)
{
    for (size_t i = 0; i < capture_axes.size(); i++)
        if (capture_axes[i] && (int)i != keep)
            tavl_axis_close(capture_axes[i]);
    capture_axes.clear();
    capture_axis_names.clear();
    capture_binding = nullptr;
    if (debug_level >= 1)
        tavl_log("Done watching pots\n");
}

const widget_binding *binding_captured()
{
    return capture_binding;
}

void binding_capture_start(widget_binding *binding)
{
    if (capture_binding)
        capture_end(-1);
    capture_binding = binding;
    if (debug_level >= 1)
        tavl_log("Watching pots\n");
    const char *const *names = loop_window ? tavl_axis_names(loop_window) : nullptr;
    for (int i = 0; names && names[i]; i++) {
        tavl_axis *a = tavl_axis_open(loop_window, names[i]);
        if (!a) {
            if (debug_level >= 1)
                tavl_log("\t%s %s\n", names[i], "Failed");
            continue;
        }
        // An axis held off centre now would take the binding at once: it is not watched.
        int raw = tavl_axis_read(a);
        if (raw > binding_capture_centred || raw < -binding_capture_centred) {
            tavl_axis_close(a);
            if (debug_level >= 1)
                tavl_log("\t%s Ignored (not centered)\n", names[i]);
            continue;
        }
        if (debug_level >= 1)
            tavl_log("\t%s %s\n", names[i], "Ok");
        capture_axes.push_back(a);
        capture_axis_names.push_back(names[i]);
    }
}

// Picks the axis furthest from centre, beyond half its travel: raw 20000 and -28000 are 0.61 and
// -0.85, so the result is index 1 with negative set to 1. Exactly 0.5 is not enough. Without a
// pick the result is -1 and negative is not written.
int binding_capture_pick(const int *raw, int count, int *negative)
{
    int best = -1;
    float best_size = 0.5f;
    for (int i = 0; i < count; i++) {
        float v = raw[i] / 32768.0f;
        if (std::fabs(v) > best_size) {
            best_size = std::fabs(v);
            best = i;
            *negative = v < 0;
        }
    }
    return best;
}

// A pressed key while capturing: Esc cancels, a key with a name becomes the binding.
static void capture_key(int code)
{
    widget_binding *b = capture_binding;
    if (code != menu_keys[menu_key_esc]) {
        const char *name = loop_window ? tavl_key_name(loop_window, code) : nullptr;
        if (!name || !*name)
            return;
        b->key_name = name;
        b->key_code = code;
        // A binding is either a key or an axis, and the readers look at the names to tell which,
        // so taking one clears the other and closes its axis.
        b->axis_name = nullptr;
        if (b->axis)
            tavl_axis_close(b->axis);
        b->axis = nullptr;
    }
    capture_end(-1);
}

static void capture_axis_step()
{
    if (!capture_binding || capture_axes.empty())
        return;
    std::vector<int> raw(capture_axes.size());
    for (size_t i = 0; i < capture_axes.size(); i++)
        raw[i] = tavl_axis_read(capture_axes[i]);
    int negative = 0;
    int pick = binding_capture_pick(raw.data(), (int)raw.size(), &negative);
    if (pick < 0)
        return;
    widget_binding *b = capture_binding;
    if (b->axis)
        tavl_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = capture_axis_names[pick];
    b->axis = capture_axes[pick];
    // The control starts a sixteenth away from centre and is full a sixteenth before the end, so
    // slight drift gives 0 and the stop need not be reached. A move to the negative side gets the
    // mirrored range.
    b->axis_min = negative ? -0.0625f : 0.0625f;
    b->axis_max = negative ? -0.9375f : 0.9375f;
    capture_end(pick);
}

void frame_handle_event(int code, int pressed)
{
    if (loop.menu_page != last_event_page) {
        last_event_page = loop.menu_page;
        loop.menu_page_changed = 1;
    }
    // The close box asks for the same ordered shut-down as the quit screen.
    if (code == tavl_close_event && pressed)
        loop.quit_flag = 1;
    // Done before any return below, so a key released while a menu is open also falls back to 0
    // and does not stick.
    frame_input_key(&loop_input, code, pressed);
    if (code == menu_keys[menu_key_cursor_left])
        loop.edit_button_held = pressed;
    // A press taken by the capture stops here, so the Esc that cancels it does not close the menu
    // too.
    if (capture_binding && pressed) {
        capture_key(code);
        return;
    }
    int game_key = 1;
    if (pressed && code == menu_keys[menu_key_esc]) {
        if (loop.menu_page >= 0) {
            loop.menu_page = -1;
            loop.menu_item = 0;
        } else {
            loop.menu_page = 0;
            loop.menu_item = 0;
            game_key = 0;
        }
    }
    if (!game_key || loop.menu_page >= 0) {
        if (pressed && loop.menu_page >= 0) {
            menu_key(code);
            if (!track_loaded())
                loop.view_mode = view_title;
        }
        return;
    }
    // Tested after the menu branch, so the press that opens the console page is not also passed to
    // its input line.
    if (pressed && key_is(settings.console_key, code) && loop.view_mode != view_editor) {
        loop.menu_page = 15;
        loop.menu_item = 0;
    }
    if (loop.view_mode == view_title)
        return;
    if (loop.view_mode == view_editor && editor_key(code, pressed))
        return;
    if (!pressed)
        return;
    if (key_is(settings.pause_key, code) && !options.connect_server)
        loop.paused = !loop.paused;
    if (key_is(settings.step_key, code) && loop.paused)
        race_step();
    // Tab goes from the rider to chase, free and back to the rider, with the editor before chase
    // when it is enabled. frame_begin turns the free view back to the rider's when the viewed
    // rider is local.
    if (code == 9) {
        if (loop.view_mode == view_rider)
            loop.view_mode = options.editor_enabled ? view_editor : view_chase;
        else if (loop.view_mode == view_editor) {
            leave_editor();
            loop.view_mode = view_chase;
        } else if (loop.view_mode == view_chase)
            loop.view_mode = view_free;
        else
            loop.view_mode = view_rider;
    }
    if (key_is(settings.rewind_key, code))
        demo_skip(-1);
    if (key_is(settings.skip_key, code))
        demo_skip(+1);
    if (key_is(settings.prev_key, code))
        next_previous_bike(-1);
    if (key_is(settings.next_key, code))
        next_previous_bike(+1);
    if (key_is(settings.screenshot_key, code) && loop.view_mode != view_editor)
        screenshot_pending = 1;
}

static void handle_event_cb(void *, int code, int pressed)
{
    frame_handle_event(code, pressed);
}

static void set_local_controls(rider *r)
{
    float steer = loop.controls[control_steer];
    if (settings.reverse_steering.index == 1)
        steer = -steer;
    rider_set_steer(r, steer);
    rider_set_front_brake(r, loop.controls[control_front_brake]);
    rider_set_rear_brake(r, loop.controls[control_rear_brake]);
    rider_set_throttle(r, loop.controls[control_throttle]);
    float sit = loop.controls[control_sit_dab];
    // The sit control's crossing of 0.5 upwards flips the state; holding it longer does nothing
    // more, because the last value is kept from step to step.
    if (settings.sticky_dab.index == 1) {
        if (loop.sticky_dab_last < 0.5f && sit >= 0.5f)
            loop.sticky_dab_state = !loop.sticky_dab_state;
        loop.sticky_dab_last = sit;
        sit = loop.sticky_dab_state ? 1.0f : 0.0f;
    }
    rider_set_sit(r, sit);
    rider_set_backup(r, loop.controls[control_back_up]);
    rider_set_lean(r, loop.controls[control_lean]);
    // Control 0 gives 1, 0.4375 gives 0.5, and from 0.875 on the target is 0.
    float target = 1 - (8.0f / 7.0f) * loop.controls[control_clutch];
    target = clampf(target, 0, 1);
    float current = rider_get_clutch(r);
    // Downward the clutch follows at once; upward it gains 4 per second of game time, so going
    // from 0 to 1 takes about a quarter of a second.
    rider_set_clutch(r, target <= current ? target : current + 4 * sim_step_f);
    float shift = loop.controls[control_shift];
    rider_shift(r, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

void frame_step(double wall, int last)
{
    last_event_page = loop.menu_page;
    frame_take_events(&loop_io, wall, last, handle_event_cb, nullptr);
    capture_axis_step();
    frame_input_controls(&loop_input, loop.controls);
    int online = race_online();
    // With a menu over a local rider and no server, the race stands still. sim_time has moved on
    // all the same, so the time spent in the menu is not run afterwards.
    if (viewed_is_local() && loop.menu_page >= 0 && !server_set())
        return;
    if (loop.view_mode == view_editor) {
        editor_update();
        if (!online)
            return;
    }
    if (loop.menu_page < 0 && loop.view_mode != view_title) {
        if (!viewed_is_local()) {
            camera_steer(loop.controls);
        } else {
            if (race.time_trial && settings.time_trial_abort.index == 1 && loop.controls[control_back_up] > 0.5f)
                practice_place();
            rider *r = viewed_rider();
            if (r && race.rider_kinds[loop.viewed_slot] == rider_kind_human)
                set_local_controls(r);
        }
    }
    if (server_set())
        loop.paused = 0;
    net_update();
    if (!track_loaded())
        loop.view_mode = view_title;
    if (!loop.paused && loop.view_mode != view_title && (!online || server_step() > 0))
        race_step();
    if (loop_locals && loop_locals->record_audio_stream && audio_device) {
        // One block of 8-bit unsigned stereo per step.
        if (const uint8_t *block = tavl_audio_readback(audio_device))
            stream_write(loop_locals->record_audio_stream, block, (size_t)audio_record_block * 2);
    }
}

static void step_cb(void *, double wall, int last)
{
    frame_step(wall, last);
}

// Names "screenshot007.png" and "screenshot12.png" give 13, and a list with no match gives 1. A
// run of ten digits or more is passed over, which keeps the result within int.
int screenshot_next_number(const char *const *names)
{
    long best = 0;
    for (int i = 0; names && names[i]; i++) {
        const char *n = names[i];
        if (strncmp(n, "screenshot", 10) != 0)
            continue;
        const char *d = n + 10;
        int digits = 0;
        long v = 0;
        // Only a plain run of digits is a number: no sign, no blank, nothing that
        // would wrap around.
        while (d[digits] >= '0' && d[digits] <= '9' && digits < 9) {
            v = v * 10 + (d[digits] - '0');
            digits++;
        }
        if (digits == 0 || (d[digits] >= '0' && d[digits] <= '9'))
            continue;
        if (v > best)
            best = v;
    }
    return (int)(best + 1);
}

void video_frame_write(FILE *out, const unsigned char *rgb_bottom_up, int width, int height)
{
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    // The picture comes with its bottom row first and a P6 image begins at the top, so the rows
    // are written from the last one.
    for (int y = height - 1; y >= 0; y--)
        fwrite(rgb_bottom_up + (size_t)y * width * 3, 1, (size_t)width * 3, out);
    fflush(out);
}


// The leader's laps from his checkpoints passed, against the finish.
static int leader_finished()
{
    if (race.classification_count <= 0 || the_track.gates.lap_length <= 0)
        return 0;
    int passed = race.classification[0].checkpoints_passed;
    // With a first lap of 5 checkpoints and laps of 8, 4 passed are 0 laps, 5 to 12 are 1 and 13
    // are 2.
    int laps = passed < the_track.gates.first_lap_length ? 0 : (passed - the_track.gates.first_lap_length) / the_track.gates.lap_length + 1;
    return laps >= race.finish_laps;
}

// --warp: every finished race is followed by the next one with the line-up turned by a slot.
static void warp_next_race()
{
    // The line-up is turned through a copy, because shifting in place would overwrite the next
    // entry before it was read. Slot 0's entry goes to slot 1 and the last to slot 0.
    int turned[race_slots];
    for (int i = 0; i < race_slots; i++)
        turned[(i + 1) % race_slots] = race.lineup[i];
    for (int i = 0; i < race_slots; i++)
        race.lineup[i] = turned[i];
    race_reset(race.lineup, 0, settings.record.index, (int)(60 * settings.minutes.value / sim_step),
               (int)settings.laps.value, settings.skill.index);
}

// The start of a pass: quit, and the view mode the pass draws. 0 when the loop ends.
int frame_begin(shell_locals *locals)
{
    if (locals->quit_after > 0 && game_clock >= locals->quit_after)
        loop.quit_flag = 1;
    if (loop.quit_flag)
        return 0;
    // The later tests win: no viewed rider leads to the free view, and no loaded track overrides
    // everything with the title.
    if (track_loaded() && loop.view_mode == view_title)
        loop.view_mode = view_rider;
    if (viewed_is_local() && loop.view_mode != view_rider && loop.view_mode != view_editor && loop.view_mode != view_chase)
        loop.view_mode = view_rider;
    if (!viewed_rider())
        loop.view_mode = view_free;
    if (!track_loaded())
        loop.view_mode = view_title;

    return 1;
}

// A volume setting of 8 gives 0.8, a quarter of that (0.2) behind a menu while another rider is
// viewed, and 0 when paused or in the editor.
float frame_sound_volume()
{
    float factor = 1;
    if (loop.paused || loop.view_mode == view_editor)
        factor = 0;
    else if (loop.menu_page >= 0)
        factor = viewed_is_local() ? 0 : 0.25f; // the race behind another rider's menu goes on
    return factor * (float)settings.volume.value * 0.1f;
}

// The rest of a pass after drawing: engine sound, the measured time, the pointer's hover, the
// steps, and the work after them.
void frame_advance(shell_locals *locals)
{
    if (audio_device) {
        float volume = frame_sound_volume();
        scene_listener_update();
        for (int i = 0; i < race_slots; i++)
            if (race.riders[i])
                engine_sound_update(i, volume);
        tavl_audio_update(audio_device);
    }

    double now;
    double dt = frame_measure(&loop_clock, &loop_io, locals->lock_fps, locals->warp, &now);
    if (race_online()) {
        // Stay in step with the server clock: catch up quickly before the gate drops, gently after.
        float x = (float)((net_server_step() - race.step_counter - 1) * sim_step);
        dt = frame_online_scale(dt, x, race.step_counter < race.gate_drop_step);
    }
    frame_commit(&loop_clock, now, dt);

    int last_x = cursor_x, last_y = cursor_y;
    cursor_x = cursor_axes[0] ? tavl_axis_read(cursor_axes[0]) : 0;
    cursor_y = cursor_axes[1] ? tavl_axis_read(cursor_axes[1]) : 0;
    if (loop.menu_page >= 0) {
        if (loop.edit_button_held) {
            if (cursor_x != last_x || cursor_y != last_y)
                menu_key(widget_drag_code);
        } else if (!binding_capturing() && (cursor_x != loop.hover_x || cursor_y != loop.hover_y)) {
            // Comparing with the last hover position lets a resting pointer leave the item chosen
            // by keys alone.
            loop.hover_x = cursor_x;
            loop.hover_y = cursor_y;
            if ((loop.menu_page >= 0 && loop.menu_page <= 12) || loop.menu_page == 15) {
                int hit = menu_hit(loop.menu_page);
                if (hit >= 0)
                    loop.menu_item = hit;
            }
        }
    }
    // Cleared before the steps, so a page change noted by their events lasts through the next
    // drawing.
    loop.menu_page_changed = 0;
    frame_run_steps(&loop_clock, &loop_io, step_cb, nullptr);

    if (loop.view_mode != view_title) {
        if (locals->warp && leader_finished())
            warp_next_race();
        ground_lod_step(&the_track);
        console_expire();
    }
}

void frame_loop_start(shell_locals *locals, tavl_window *w)
{
    loop_locals = locals;
    loop_window = w;
    loop_io = frame_io_window(w);
}

// To be called after frame_loop_start, which would put the window's own functions back. Axes and
// key names still come from loop_window.
void frame_loop_set_io(const frame_io &io)
{
    loop_io = io;
}

tavl_window *frame_window()
{
    return loop_window;
}

int frame_viewed_is_local()
{
    return viewed_is_local();
}
