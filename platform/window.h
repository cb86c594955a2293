// The game's one window: display modes, windowed and fullscreen switching, the OpenGL
// context, the frame lock and buffer swap. The window record also holds the input devices,
// the axis names and the event queue.
#pragma once
#include "platform/base.h"
#include "platform/events.h"

#include <vector>

struct SDL_Window;
struct tavl_input_device;

struct tavl_display_mode {
    int width = 0;
    int height = 0;
    int bits = 0;
};

// Open flags: the low byte is the colour depth.
constexpr int tavl_window_software = 0x100;
constexpr int tavl_window_fullscreen = 0x200;

// Flags byte of the window record.
constexpr int tavl_window_flag_gl = 0x01;
constexpr int tavl_window_flag_threaded = 0x02;
constexpr int tavl_window_flag_fullscreen = 0x04;
constexpr int tavl_window_flag_mode_changed = 0x10;

struct tavl_surface {
    void *pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

struct tavl_gl_record {
    void *context = nullptr; // SDL_GLContext
};

struct tavl_window {
    SDL_Window *native = nullptr;
    tavl_surface surface;
    int width = 0, height = 0;
    int depth = 0;
    int fullscreen_width = 0, fullscreen_height = 0;
    tavl_mutex *window_lock = nullptr;
    tavl_input_device *devices = nullptr;
    std::vector<const char *> axis_names; // ends with a null once the window is open
    tavl_mutex *event_lock = nullptr;
    tavl_event_queue events;
    int close_flag = 0;
    int busy = 0;
    int flags = 0;
    tavl_gl_record *gl = nullptr;
    int deactivated = 0;            // minimised when fullscreen lost the focus
    int joysticks_opened = 0;       // the joystick subsystem was started for this window
    int mouse_dx = 0, mouse_dy = 0; // relative motion since the mouse device's last read
    char title[256] = {};
};

// The display modes, ending with an all-zero entry; built on the first call.
const tavl_display_mode *tavl_display_modes();
// The list the first call builds from the desktop mode and the enumerated ones: the desktop
// first when its depth is usable, then each mode of a usable depth whose size and depth are
// not there yet, then the zero entry. It grows as needed.
std::vector<tavl_display_mode> tavl_display_modes_build(const tavl_display_mode *desktop, int desktop_hz,
                                                        const tavl_display_mode *found, const int *found_hz,
                                                        int found_count);
// The mode a fullscreen request of w x h uses: the listed mode of at least that size with the
// smallest width + height (the first on ties), else the desktop size. 1 when a listed mode fits.
int tavl_fullscreen_mode_choose(const tavl_display_mode *modes, int w, int h, int desktop_width,
                                int desktop_height, int *out_width, int *out_height);
void tavl_desktop_size(int *width, int *height);

tavl_window *tavl_window_open(const char *title, int width, int height, int flags);
void tavl_window_close(tavl_window *window);
// Posts a switch to fullscreen at w x h (flags with 0x200) or to a windowed client area of
// w x h (0 x 0: the desktop's size); it runs when the window's messages are next pumped.
int tavl_window_set_mode(tavl_window *window, int width, int height, int flags);
SDL_Window *tavl_window_handle(tavl_window *window);
// Runs every waiting window message (the input reads and begin_frame call it).
void tavl_window_pump(tavl_window *window);

tavl_window *tavl_gl_open(const char *title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accumulation_bits);
void tavl_gl_close(tavl_window *window);
// The surface with the window lock held until tavl_gl_end_frame, or null (no context,
// minimised or hidden, or busy switching).
tavl_surface *tavl_gl_begin_frame(tavl_window *window);
int tavl_gl_end_frame(tavl_window *window);

// Closes the open window and its context, if any (the out-of-memory exit).
void tavl_gl_close_current();
