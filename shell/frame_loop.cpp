// The frame loop and its fixed steps. The scheduler works through a frame_io, so the tests
// can drive it with their own clock and event queue; the real one reads the monotonic clock
// and the window's event queue.
#include "shell/frame_loop.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/files.h"
#include "data/helpers.h"
#include "media/image.h"
#include "data/stream.h"
#include "platform/audio.h"
#include "platform/base.h"
#include "platform/devices.h"
#include "platform/events.h"
#include "platform/window.h"
#include "shell/demo.h"
#include "shell/race.h"
#include "shell/race_reset.h"
#include "shell/startup.h"
#include "sim/crash.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

// Draws a frame, measures the real time it took, and pays that time out as fixed simulation steps.
// frame_once runs this cycle: frame_measure yields a time, frame_commit adds it to the clock's
// target, and frame_run_steps calls frame_step until the simulation has caught up. Each step first
// takes the input events due by its own moment, turns them into the controls array, and then
// advances the race. Drawing, menus, editor and network are reached through frame_hook, whose
// pointers are tested before use. frame_loop_run must set the window and frame_io before the first
// frame.
int view_mode = view_rider;
int viewed_slot = 0;
int menu_page = -1;
int menu_item = 0;
int quit_flag = 0;
int paused = 0;
float controls[control_count];
int edit_button_held = 0;
int frame_width = 0, frame_height = 0;
int hover_x = 0, hover_y = 0;
int menu_page_changed = 0;
int sticky_dab_state = 0;
float sticky_dab_last = 0;
float listener_velocity[3];

frame_clock loop_clock;
frame_hooks frame_hook;
frame_input loop_input;

static double program_start = -1;

double frame_now()
{
    double t = tavl_seconds();
    // The first call fixes the zero point, so all wall times in this loop are small numbers
    // counted from it.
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
    // The fraction is passed on as microseconds: 1.25 seconds becomes 1 and 250000.
    tavl_sleep(s, (int)((seconds - (double)s) * 1e6));
}

static int window_event_until(void *context, int *code, int *pressed, double wall)
{
    // Called for its side effect: program_start must be set before it is used to turn loop time
    // back into the window clock's time.
    frame_now();
    double at = program_start + wall;
    if (at < 0)
        return 0;
    int64_t s = (int64_t)std::floor(at);
    int us = (int)((at - (double)s) * 1e6);
    // Rounding in the product could reach a full million, which is not a valid microsecond part.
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

// Gives the game time for one frame without moving the clock forward; frame_commit must follow
// with the returned now. With lock_fps the result is exactly 1/lock_fps: at 50, a frame done in
// 0.005 s sleeps 0.015 s, while one that took 0.1 s still counts as 0.02 s, so the game runs slow
// but evenly. Warp gives a fixed number of steps without waiting. Both are ignored online, where
// time has to follow the server.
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
        // Noted before the wait below, so these extremes show the frame's own cost; the locked
        // branch notes the time with its sleep included.
        frame_time_note(clock, elapsed);
        if (warp && !race_online()) {
            dt = frame_warp_steps * sim_step;
        } else {
            // A sleep may end early, so the clock is read again until at least one step, 1/128 s,
            // has passed.
            while (elapsed < sim_step) {
                io->sleep(io->context, sim_step - elapsed);
                now = io->now(io->context);
                elapsed = now - clock->last_wall_time;
                if (elapsed < 0)
                    elapsed = 0;
            }
            // After a long stall the time beyond the cap is dropped. Otherwise the next frame
            // would have to run a large burst of steps, which could itself cause another stall.
            dt = elapsed < frame_max_elapsed ? elapsed : frame_max_elapsed;
        }
    }
    *now_out = now;
    return dt;
}

static float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// x is how many seconds the server is ahead. At x = 0.5 time runs 2.5 times as fast before the
// gate drop, but 1.125 times after it, where the gain is full from an eighth of a second on. When
// this side is ahead it slows down: x = -0.5 gives 0.75, and from -1 on it stays at half speed.
// The result stays above zero for a positive dt, so the race does not stop or go back.
double frame_online_scale(double dt, float x, int before_gate_drop)
{
    if (x >= 0) {
        if (before_gate_drop)
            return dt * (1 + 3 * clamp01(x));
        return dt * (1 + 0.125 * clamp01(8 * x));
    }
    return dt * (0.5 + 0.5 * clamp01(x + 1));
}

void frame_commit(frame_clock *clock, double now, double dt)
{
    clock->last_wall_time = now;
    clock->target_time += dt;
    game_clock += dt;
}

// Runs steps until sim_time reaches the target, usually passing it by part of a step that is
// carried into the next frame. With sim_time 1.0 and target 1.02 there are three steps, ending at
// 1.0078, 1.0156 and 1.0234.
int frame_run_steps(frame_clock *clock, const frame_io *io, void (*step)(void *context, double wall, int last),
                    void *context)
{
    int steps = 0;
    while (clock->sim_time < clock->target_time) {
        clock->sim_time += sim_step;
        double now = io->now(io->context);
        // The step's place in real time. In the example above the first two lie about 12 and 4 ms
        // before now, and the third lies after it, which marks it as the last step.
        double wall = now - (clock->target_time - clock->sim_time);
        step(context, wall, !(wall < now));
        steps++;
    }
    return steps;
}

int frame_take_events(const frame_io *io, double wall, int last, void (*handle)(void *context, int code, int pressed),
                      void *context)
{
    int code, pressed, taken = 0;
    // Earlier steps take events up to their own wall time, so a short press within a long frame
    // reaches the step it belongs to. The last step empties the queue, leaving nothing behind for
    // the next frame.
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

float binding_axis_value(int raw, float axis_min, float axis_max)
{
    // An empty (or non-finite) range would divide by zero: such a binding is unbound.
    float range = axis_max - axis_min;
    if (!(range != 0) || !std::isfinite(range))
        return 0;
    // With a range of 0.0625 to 0.9375 a raw 16384 is 0.5 and gives (0.5 - 0.0625) / 0.875 = 0.5.
    // A range of -0.0625 to -0.9375 gives the same for -16384, since both signs cancel.
    return clamp01((raw / 32768.0f - axis_min) / range);
}

void frame_input_init(frame_input *input)
{
    // The terminating entry is copied too, because the loops below stop at its null binding. The
    // binding pointers are shared, so a key changed in the settings takes effect without another
    // call.
    for (int i = 0; i <= control_binding_count; i++) {
        input->table[i] = control_bindings[i];
        input->table[i].value = 0;
    }
}

// Key values are latched here and hold until the release arrives. One key may drive several
// entries, so the search does not stop at the first match.
void frame_input_key(frame_input *input, int code, int pressed)
{
    for (int i = 0; input->table[i].binding; i++) {
        const widget_binding *b = input->table[i].binding;
        if (b->key_name && b->key_code == code)
            input->table[i].value = pressed ? 1.0f : 0.0f;
    }
}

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
        // Entries for the same control add up, so two held keys with scales 1 and -1 cancel to 0.
        // The sum is not clamped.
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
    return track_dir != nullptr;
}

static rider *viewed_rider()
{
    return race_rider(viewed_slot);
}

static int viewed_is_local()
{
    // The bounds test comes first because viewed_slot indexes rider_kinds directly.
    return viewed_slot >= 0 && viewed_slot < race_slots && rider_kinds[viewed_slot] == rider_kind_human;
}

static int server_set()
{
    return connect_server != nullptr && race_online();
}

// The multiplayer client's estimate of the server's step; 0 until the client lands.
static int server_step()
{
    return frame_hook.net_server_step ? frame_hook.net_server_step() : 0;
}

static int key_is(const widget_binding &b, int code)
{
    return b.key_name && b.key_code == code;
}

// Tab out of the editor view: the ground at full detail, and every bike lifted out of
// whatever the editor raised under it.
static void leave_editor()
{
    if (frame_hook.ground_lod_full)
        frame_hook.ground_lod_full();
    for (int i = 0; i < race_slots; i++) {
        rider *r = riders[i];
        if (!r)
            continue;
        // Each bike goes up by 0.125, then by 0.25 as long as it touches the ground, and down by
        // 0.125 at the end. A bike that was free ends where it began; one that needed two lifts
        // ends 0.5 higher. The limit of 4096 tries ends the loop even if contact does not.
        bike_move(r, 0, 0.125f, 0);
        for (int tries = 0; tries < 4096 && rider_ground_contacts(r); tries++) {
            bike_move(r, 0, 0.25f, 0);
            // The contact joints from each test are discarded, or they would pile up in the group
            // and still tie the bike to ground it has left.
            dJointGroupEmpty(contact_group);
        }
        bike_move(r, 0, -0.125f, 0);
    }
    if (contact_group)
        dJointGroupEmpty(contact_group);
}

static void menu_key(int code)
{
    if (frame_hook.menu_key)
        frame_hook.menu_key(code);
}

static int editor_key(int code, int pressed)
{
    return frame_hook.editor_key ? frame_hook.editor_key(code, pressed) : 0;
}

static void next_previous_bike(int direction)
{
    if (classification_count <= 0)
        return;
    // A viewed rider who is not in the classification starts one past the end, so a step either
    // way lands on the last place. The ends clamp instead of wrapping around.
    int i = classification_count;
    for (int k = 0; k < classification_count; k++)
        if (classification[k].slot == viewed_slot)
            i = k;
    int n = i + direction;
    if (n < 0)
        n = 0;
    if (n > classification_count - 1)
        n = classification_count - 1;
    // While a local rider is viewed the camera stays on him, unless the player has no slot of his
    // own online or spy is set.
    if (!viewed_is_local() || (race_online() && race_own_slot() == race_slots) || spy)
        viewed_slot = classification[n].slot;
}

// A binding here means a capture is running. The two lists share their indexes: an open axis and
// its name sit at the same place.
static widget_binding *capture_binding = nullptr;
static std::vector<tavl_axis *> capture_axes;
static std::vector<const char *> capture_axis_names;

int binding_capturing()
{
    return capture_binding != nullptr;
}

static void capture_end(int keep)
{
    // keep is the index of the axis handed over to the binding, which must stay open; -1 closes
    // them all.
    for (size_t i = 0; i < capture_axes.size(); i++)
        if (capture_axes[i] && (int)i != keep)
            tavl_axis_close(capture_axes[i]);
    capture_axes.clear();
    capture_axis_names.clear();
    capture_binding = nullptr;
    if (debug_level >= 1)
        tavl_log("Done watching pots\n");
}

void binding_capture_start(widget_binding *binding)
{
    // A capture still in progress is ended first, so its open axes are closed before new ones are
    // added to the lists.
    if (capture_binding)
        capture_end(-1);
    capture_binding = binding;
    const char *const *names = loop_window ? tavl_axis_names(loop_window) : nullptr;
    for (int i = 0; names && names[i]; i++) {
        tavl_axis *a = tavl_axis_open(loop_window, names[i]);
        if (!a)
            continue;
        capture_axes.push_back(a);
        capture_axis_names.push_back(names[i]);
    }
}

int binding_capture_pick(const int *raw, int count, int *negative)
{
    // Picks the axis pushed furthest, and only if it is past half way. Raw values 20000, -30000
    // and 5000 give index 1 with negative set. Exactly 16384 is not enough, a tie keeps the
    // earlier axis, and -1 leaves negative unwritten.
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
        // A key without a name is ignored and the capture goes on waiting.
        if (!name || !*name)
            return;
        b->key_name = name;
        b->key_code = code;
        // A binding is either a key or an axis. frame_input_controls reads the axis only when
        // key_name is null, so setting one side clears the other.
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
    // The open axis now belongs to the binding, and capture_end is told its index so that it does
    // not close it.
    b->axis = capture_axes[pick];
    // The range leaves a dead zone near the centre and reaches full value a little before the
    // stop. Its sign follows the direction pushed, so that direction gives 1 and the opposite one
    // gives 0.
    b->axis_min = negative ? -0.0625f : 0.0625f;
    b->axis_max = negative ? -0.9375f : 0.9375f;
    capture_end(pick);
}

void frame_handle_event(int code, int pressed)
{
    // Tells the drawing side that the page changed while events were handled; frame_once clears
    // the flag before each run of steps.
    if (menu_page != last_event_page) {
        last_event_page = menu_page;
        menu_page_changed = 1;
    }
    // The close box asks for the same ordered shut-down as the quit screen.
    if (code == tavl_close_event && pressed)
        quit_flag = 1;
    // Done before any of the returns below, so a key released inside a menu or during a capture
    // does not stay pressed for the rider.
    frame_input_key(&loop_input, code, pressed);
    if (code == menu_keys[menu_key_cursor_left])
        edit_button_held = pressed;
    // Presses go to the capture and nowhere else, so the key being bound does not also trigger its
    // old action.
    if (capture_binding && pressed) {
        capture_key(code);
        return;
    }
    int game_key = 1;
    if (pressed && code == menu_keys[menu_key_esc]) {
        if (menu_page >= 0) {
            menu_page = -1;
            menu_item = 0;
        } else {
            menu_page = 0;
            menu_item = 0;
            game_key = 0;
        }
    }
    if (!game_key || menu_page >= 0) {
        if (pressed && menu_page >= 0) {
            menu_key(code);
            // Without a track there is nothing to show behind the menu, so the title view is put
            // back after each menu key.
            if (!track_loaded())
                view_mode = view_title;
        }
        return;
    }
    if (pressed && key_is(settings.console_key, code) && view_mode != view_editor) {
        menu_page = 15;
        menu_item = 0;
    }
    if (view_mode == view_title)
        return;
    // The editor sees releases as well as presses, which is why this stands before the test that
    // drops releases. Keys it does not take go on to the shared keys below.
    if (view_mode == view_editor && editor_key(code, pressed))
        return;
    if (!pressed)
        return;
    if (key_is(settings.pause_key, code) && !connect_server)
        paused = !paused;
    // Single steps work only while paused; otherwise the press would add a step to the running
    // race.
    if (key_is(settings.step_key, code) && paused)
        race_step();
    // Tab goes from rider to editor, or to chase when the editor is off, then chase, free and back
    // to rider. While a local rider is viewed, frame_once replaces the free view with the rider
    // view.
    if (code == 9) {
        if (view_mode == view_rider)
            view_mode = editor_enabled ? view_editor : view_chase;
        else if (view_mode == view_editor) {
            leave_editor();
            view_mode = view_chase;
        } else if (view_mode == view_chase)
            view_mode = view_free;
        else
            view_mode = view_rider;
    }
    if (key_is(settings.rewind_key, code))
        demo_skip(-1);
    if (key_is(settings.skip_key, code))
        demo_skip(+1);
    if (key_is(settings.prev_key, code))
        next_previous_bike(-1);
    if (key_is(settings.next_key, code))
        next_previous_bike(+1);
    if (key_is(settings.screenshot_key, code) && view_mode != view_editor)
        screenshot_save();
}

static void handle_event_cb(void *, int code, int pressed)
{
    frame_handle_event(code, pressed);
}

static void set_local_controls(rider *r)
{
    float steer = controls[control_steer];
    if (settings.reverse_steering.index == 1)
        steer = -steer;
    rider_set_steer(r, steer);
    rider_set_front_brake(r, controls[control_front_brake]);
    rider_set_rear_brake(r, controls[control_rear_brake]);
    rider_set_throttle(r, controls[control_throttle]);
    float sit = controls[control_sit_dab];
    if (settings.sticky_dab.index == 1) {
        // Toggles on the rise through one half, so holding the control does not flip it again. The
        // raw value must be remembered before sit is replaced by the sticky state.
        if (sticky_dab_last < 0.5f && sit >= 0.5f)
            sticky_dab_state = !sticky_dab_state;
        sticky_dab_last = sit;
        sit = sticky_dab_state ? 1.0f : 0.0f;
    }
    rider_set_sit(r, sit);
    rider_set_backup(r, controls[control_back_up]);
    rider_set_lean(r, controls[control_lean]);
    // The control counts as fully pulled at 7/8 of its travel: 0.4375 gives a target of 0.5, and
    // 0.875 or more gives 0.
    float target = 1 - (8.0f / 7.0f) * controls[control_clutch];
    target = clamp01(target);
    float current = rider_get_clutch(r);
    // Falling follows the control at once, but rising adds 4/128 per step, so going from 0 to 1
    // takes 32 steps, a quarter of a second.
    rider_set_clutch(r, target <= current ? target : current + 4 * sim_step_f);
    float shift = controls[control_shift];
    rider_shift(r, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

// One fixed step: events, binding capture, controls, network, then the race. The order matters,
// since the race step has to see the input that arrived up to this step's wall time.
void frame_step(double wall, int last)
{
    last_event_page = menu_page;
    frame_take_events(&loop_io, wall, last, handle_event_cb, nullptr);
    // Stands before the menu return below, because bindings are captured while a menu is open.
    capture_axis_step();
    frame_input_controls(&loop_input, controls);
    int online = race_online();
    // Offline, an open menu holds the race for a local rider. With a server set the race goes on,
    // as the others do not wait.
    if (viewed_is_local() && menu_page >= 0 && !server_set())
        return;
    if (view_mode == view_editor) {
        if (frame_hook.editor_update)
            frame_hook.editor_update();
        // Offline the editor stops the race; online the step continues so that the race keeps up
        // with the server.
        if (!online)
            return;
    }
    if (menu_page < 0 && view_mode != view_title) {
        if (!viewed_is_local()) {
            if (frame_hook.camera_steer)
                frame_hook.camera_steer(controls);
        } else {
            if (time_trial && settings.time_trial_abort.index == 1 && controls[control_back_up] > 0.5f)
                practice_place();
            // Fetched after practice_place, so the controls go to whichever rider the slot holds
            // now.
            rider *r = viewed_rider();
            if (r && rider_kinds[viewed_slot] == rider_kind_human)
                set_local_controls(r);
        }
    }
    if (server_set())
        paused = 0;
    // Runs even while paused or on the title view, so the network is served in steps where the
    // race itself does not move.
    if (frame_hook.net_update)
        frame_hook.net_update();
    if (!track_loaded())
        view_mode = view_title;
    // Online, the race waits until the server's step is known; starting earlier would leave
    // nothing to keep time with.
    if (!paused && view_mode != view_title && (!online || server_step() > 0))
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

// Returns one more than the highest number in use, so gaps are not filled: screenshot007.png and
// screenshot12.png give 13, and no screenshots give 1. Ten or more digits are passed over, as they
// might not fit.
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

static int screenshot_number = 0;

void screenshot_save()
{
    // The file names are searched once per run, after which the counter goes up by itself. Zero
    // can mean "not searched yet" because the search returns at least 1.
    if (!screenshot_number)
        screenshot_number = screenshot_next_number(data_file_names());
    int n = screenshot_number++;
    int w = frame_width, h = frame_height;
    if (w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> pixels;
    try {
        pixels.resize((size_t)w * h * 3);
    } catch (...) {
        return;
    }
    // By default OpenGL pads rows to four bytes. A width of 1365 makes rows of 4095 bytes, which
    // would then slant the picture and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The file is written top row first.
    std::vector<unsigned char> top_first(pixels.size());
    // OpenGL delivers the bottom row first, so with a height of 720 output row 0 comes from row
    // 719.
    for (int y = 0; y < h; y++)
        memcpy(&top_first[(size_t)y * w * 3], &pixels[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", n);
    char text[80];
    if (png_write_rgb(name, top_first.data(), w, h))
        snprintf(text, sizeof text, "Saved \"screenshot%03d.png\"", n);
    else
        snprintf(text, sizeof text, "Could not save \"screenshot%03d.png\"", n);
    console_print(text);
}

void video_frame_write(FILE *out, const unsigned char *rgb_bottom_up, int width, int height)
{
    // Each frame is a complete binary PPM picture with its own header, so frames can follow one
    // another in one stream. The rows are turned over here, as PPM starts at the top.
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; y--)
        fwrite(rgb_bottom_up + (size_t)y * width * 3, 1, (size_t)width * 3, out);
    fflush(out);
}

static void record_video_frame(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    std::unique_ptr<unsigned char, void (*)(void *)> rgb((unsigned char *)malloc((size_t)w * h * 3), free);
    if (!rgb)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.get());
    // The video goes to standard output, so any other text printed there would land between the
    // pictures and spoil the stream.
    video_frame_write(stdout, rgb.get(), w, h);
}

static void draw_frame(shell_locals *locals, tavl_surface *surface)
{
    frame_width = surface->width;
    frame_height = surface->height;
    // In this window mode the stored resolution follows the actual surface size.
    if (window_mode_at_open == 1) {
        xres = frame_width;
        yres = frame_height;
    }
    glViewport(0, 0, frame_width, frame_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const frame_hooks &h = frame_hook;
    if (h.projection_set)
        h.projection_set();
    switch (view_mode) {
    case view_rider:
        if (h.scene_first_person)
            h.scene_first_person(viewed_slot);
        if (locals->show_hud && h.hud_draw)
            h.hud_draw();
        break;
    case view_chase:
        if (h.scene_chase)
            h.scene_chase();
        if (locals->show_hud && h.hud_draw)
            h.hud_draw();
        break;
    case view_free:
        if (h.scene_free)
            h.scene_free();
        break;
    case view_editor:
        if (h.editor_draw)
            h.editor_draw();
        break;
    case view_title:
        if (h.title_draw)
            h.title_draw();
        break;
    }
    if (locals->show_hud && h.overlay_draw)
        h.overlay_draw();
    // Taken after the scene and overlays but before the notes and menu, which therefore stay out
    // of the video. It also precedes the end of the frame, while the drawn picture is still in the
    // buffer.
    if (locals->record_video && !paused && view_mode != view_title)
        record_video_frame(frame_width, frame_height);
    int paused_note = paused && locals->show_pause_text;
    int warmup_note = viewed_is_local() && race_online() && race_own_slot() == race_slots;
    if ((paused_note || warmup_note) && h.notes_draw)
        h.notes_draw(paused_note, warmup_note);
    if (h.menu_draw)
        h.menu_draw();
    // Waits for the graphics work to finish, so its cost falls within this frame's measured time.
    if (locals->glfinish)
        glFinish();
}

// The leader's laps from his checkpoints passed, against the finish.
static int leader_finished()
{
    if (classification_count <= 0 || lap_length <= 0)
        return 0;
    int passed = classification[0].checkpoints_passed;
    // The first lap may have a different length. With a first lap of 10 checkpoints and later ones
    // of 12, 9 passed is 0 laps, 10 is 1, and 33 is (33 - 10) / 12 + 1 = 2.
    int laps = passed < first_lap_length ? 0 : (passed - first_lap_length) / lap_length + 1;
    return laps >= finish_laps;
}

// --warp: every finished race is followed by the next one with the line-up turned by a slot.
static void warp_next_race()
{
    // Built in a second array because moving entries in place would overwrite ones still needed.
    // The last entry comes round to slot 0.
    int turned[race_slots];
    for (int i = 0; i < race_slots; i++)
        turned[(i + 1) % race_slots] = lineup[i];
    for (int i = 0; i < race_slots; i++)
        lineup[i] = turned[i];
    // Minutes become steps: 5 minutes are 300 seconds, or 38400 steps.
    race_reset(lineup, 0, settings.record.index, (int)(60 * settings.minutes.value / sim_step),
               (int)settings.laps.value, settings.skill.index);
}

int frame_once(shell_locals *locals)
{
    // Measured in game time, so under warp it is reached sooner than by the wall clock.
    if (locals->quit_after > 0 && game_clock >= locals->quit_after)
        quit_flag = 1;
    if (quit_flag)
        return 0;
    // These corrections run in order and later ones win: a local rider loses the free view, an
    // empty slot gets it, and no track leads to the title whatever was chosen before.
    if (track_loaded() && view_mode == view_title)
        view_mode = view_rider;
    if (viewed_is_local() && view_mode != view_rider && view_mode != view_editor && view_mode != view_chase)
        view_mode = view_rider;
    if (!viewed_rider())
        view_mode = view_free;
    if (!track_loaded())
        view_mode = view_title;

    // Without a surface the drawing is skipped, but time, input and the race still go on. A failed
    // end of frame ends the loop.
    if (tavl_surface *surface = tavl_gl_begin_frame(loop_window)) {
        draw_frame(locals, surface);
        if (!tavl_gl_end_frame(loop_window))
            return 0;
    }
    if (audio_device) {
        // Paused or in the editor the engines are silent. An open menu silences them for a local
        // rider and leaves a quarter when watching: a volume setting of 8 then gives 0.25 * 8 *
        // 0.1 = 0.2.
        float factor = 1;
        if (paused || view_mode == view_editor)
            factor = 0;
        else if (menu_page >= 0)
            factor = viewed_is_local() ? 0 : 0.25f;
        float volume = factor * (float)settings.volume.value * 0.1f;
        if (frame_hook.engine_sound_update)
            for (int i = 0; i < race_slots; i++)
                if (riders[i])
                    frame_hook.engine_sound_update(i, volume);
        tavl_audio_update(audio_device);
    }

    double now;
    double dt = frame_measure(&loop_clock, &loop_io, locals->lock_fps, locals->warp, &now);
    // Aims one step behind the server. With the server at step 500 and this side at 435, x is 64
    // steps, or 0.5 s, and the frame's time is stretched by the scale for that value.
    if (race_online() && frame_hook.net_server_step) {
        // Stay in step with the server clock: catch up quickly before the gate drops, gently after.
        float x = (float)((frame_hook.net_server_step() - step_counter - 1) * sim_step);
        dt = frame_online_scale(dt, x, step_counter < gate_drop_step);
    }
    frame_commit(&loop_clock, now, dt);

    int last_x = cursor_x, last_y = cursor_y;
    cursor_x = cursor_axes[0] ? tavl_axis_read(cursor_axes[0]) : 0;
    cursor_y = cursor_axes[1] ? tavl_axis_read(cursor_axes[1]) : 0;
    if (menu_page >= 0) {
        // While the button is held, movement is sent on as a drag and the selected item stays put,
        // so a drag that leaves its widget does not pick another.
        if (edit_button_held) {
            if (cursor_x != last_x || cursor_y != last_y)
                menu_key(widget_drag_code);
        } else if (!binding_capturing() && (cursor_x != hover_x || cursor_y != hover_y)) {
            hover_x = cursor_x;
            hover_y = cursor_y;
            if (((menu_page >= 0 && menu_page <= 12) || menu_page == 15) && frame_hook.menu_hit) {
                int hit = frame_hook.menu_hit(menu_page);
                if (hit >= 0)
                    menu_item = hit;
            }
        }
    }
    // Cleared after drawing and before the steps, so a change seen in these steps is still set
    // when the next frame is drawn.
    menu_page_changed = 0;
    frame_run_steps(&loop_clock, &loop_io, step_cb, nullptr);

    if (view_mode != view_title) {
        if (locals->warp && leader_finished())
            warp_next_race();
        if (frame_hook.ground_lod_step)
            frame_hook.ground_lod_step();
        console_expire();
    }
    return 1;
}

void frame_loop_run(shell_locals *locals)
{
    loop_locals = locals;
    loop_window = window;
    loop_io = frame_io_window(window);
    while (frame_once(locals)) {
    }
}
