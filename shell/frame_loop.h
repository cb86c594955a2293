// The frame loop: draw a frame, update the engine sounds, measure the elapsed wall time, and
// run as many fixed steps of 1/128 s as it allows. Each step takes only the input events
// stamped no later than its own wall-clock time, turns keys and axes into the nine rider
// controls through the binding table, routes menu and game keys, and runs the race tick.
#pragma once
#include <cstdint>
#include <cstdio>

#include "game/config.h"
#include "game/loop.h"

struct tavl_window;
struct shell_locals;


// The loop's clocks, in double seconds on a clock counted from program start, so the step
// times keep their precision however long the machine has been up.
struct frame_clock {
    double sim_time = 0;       // advanced by sim_step per step
    double target_time = 0;    // advanced by each frame's scaled elapsed time
    double last_wall_time = 0; // the previous measurement
    double frame_time_min = 1.0;
    double frame_time_max = 0;
};
extern frame_clock loop_clock;

constexpr double frame_max_elapsed = 0.125; // 16 steps at most a frame
constexpr int frame_warp_steps = 100;

// What the loop reads the world through; the tests give their own.
struct frame_io {
    void *context = nullptr;
    double (*now)(void *context) = nullptr; // seconds since program start
    void (*sleep)(void *context, double seconds) = nullptr;
    // Takes the head event only when it is stamped no later than wall (program seconds).
    int (*event_until)(void *context, int *code, int *pressed, double wall) = nullptr;
    // Takes any pending event.
    int (*event_any)(void *context, int *code, int *pressed) = nullptr;
};
// The real clock and the window's event queue.
frame_io frame_io_window(tavl_window *window);
// Seconds since program start (the first call).
double frame_now();

// Measures the frame (sleeping as the frame rate needs) and gives the elapsed time the
// simulation advances by, before any online scaling; *now gets the time measured.
// A negative elapsed time (a clock that stepped back) counts as 0.
double frame_measure(frame_clock *clock, const frame_io *io, float lock_fps, int warp, double *now);
// The online clock sync: scales dt by how far the server's step x (seconds) is ahead.
double frame_online_scale(double dt, float x, int before_gate_drop);
// Takes the measurement: last wall time, target time and the game clock.
void frame_commit(frame_clock *clock, double now, double dt);

// Runs every step that is due; step gets the step's wall time and whether it is the last of
// the frame. Returns the number of steps run.
int frame_run_steps(frame_clock *clock, const frame_io *io, void (*step)(void *context, double wall, int last),
                    void *context);
// Hands each event due for the step to handle: stamped no later than wall, or, for the last
// step of a frame, every pending one.
int frame_take_events(const frame_io *io, double wall, int last, void (*handle)(void *context, int code, int pressed),
                      void *context);

// An axis binding's control value; a binding whose range is empty binds nothing (0).
float binding_axis_value(int raw, float axis_min, float axis_max);

// The input routing of one step over the private binding table.
struct frame_input {
    control_binding table[control_binding_count + 1];
};
extern frame_input loop_input;
// Copies the binding table (start-up).
void frame_input_init(frame_input *input);
// Keys: every entry bound to the code takes the pressed state.
void frame_input_key(frame_input *input, int code, int pressed);
// Axes, then the nine controls from the values and the scales.
void frame_input_controls(frame_input *input, float out[control_count]);

// Customize Controls: capturing a binding from the next key pressed or axis moved. Start
// opens every axis of the devices to watch them; Esc cancels.
// Axes reading beyond this magnitude at the start are not centred and not watched.
constexpr int binding_capture_centred = 16384;
void binding_capture_start(widget_binding *binding);
int binding_capturing();
// The binding being captured, or null.
const widget_binding *binding_captured();
// The watched axis moved furthest past half way, or -1; *negative tells its direction.
int binding_capture_pick(const int *raw, int count, int *negative);

// The shell's handling of one event of a step (menus, game keys, bindings).
void frame_handle_event(int code, int pressed);
// One fixed step.
void frame_step(double wall, int last);
// One pass of the loop; 0 when the loop ends (quit, or a frame that cannot be finished).
// It draws, so it lives on the GL side; the passes' headless halves are frame_begin and
// frame_advance.
int frame_once(shell_locals *locals);
int frame_begin(shell_locals *locals);
void frame_advance(shell_locals *locals);
// The engines' volume this frame (0..1): "Volume" x 0.1, silent while paused, in the editor or
// under a menu over the local rider, a quarter under a menu over anyone else.
float frame_sound_volume();
// The window and values the loop runs with; the window the frame pass draws into.
void frame_loop_start(shell_locals *locals, tavl_window *window);
// The clock and events the steps read: frame_loop_start gives the window's, a test its own.
void frame_loop_set_io(const frame_io &io);
tavl_window *frame_window();
int frame_viewed_is_local();
// Set by the screenshot key; the frame pass takes the screenshot once the frame is drawn.
extern int screenshot_pending;
// The loop until quit.
void frame_loop_run(shell_locals *locals);

// Screenshots: the next free number, counting only names "screenshot<digits>.<ext>".
int screenshot_next_number(const char *const *names);
void screenshot_save();
// The P6 frame of --record-video: header and rows top first from bottom-up RGB rows.
void video_frame_write(FILE *out, const unsigned char *rgb_bottom_up, int width, int height);
