// Named input devices: the cursor, the mouse and the joysticks, each with an id that forms
// the upper half of its button event codes, axes opened by name, and polled buttons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tavl_window;
struct tavl_input_device;
union SDL_Event;

// The device's own operations.
struct tavl_device_ops {
    int (*enable_buttons)(tavl_input_device *device);
    int (*open_axes)(tavl_input_device *device);
    void (*close_axes)(tavl_input_device *device);
    int (*read_axis)(tavl_input_device *device, int index);
    void (*poll)(tavl_input_device *device);
    void (*destroy)(tavl_input_device *device);
};

struct tavl_input_device {
    tavl_input_device *next = nullptr;
    tavl_window *window = nullptr;
    std::string name;
    int id = 0;
    int open_axes = 0;
    int buttons_enabled = 0;
    int button_count = 0;
    int axis_count = 0;
    tavl_device_ops ops{};
    void *native = nullptr;          // SDL_Joystick for joysticks
    std::vector<int> axis_values;
    std::vector<uint8_t> buttons;    // the button states last seen
    int relative = 0;                // the axes report motion since the last read
    int buffered = 0;                // buttons come as SDL events with their own stamps
};

struct tavl_axis {
    tavl_input_device *device = nullptr;
    int index = 0;
};

constexpr int tavl_axis_min = -32767;
constexpr int tavl_axis_max = 32767;

tavl_axis *tavl_axis_open(tavl_window *window, const char *name);
void tavl_axis_close(tavl_axis *axis);
int tavl_axis_read(tavl_axis *axis);
const char *const *tavl_axis_names(tavl_window *window);
void tavl_axis_name_add(tavl_window *window, const char *name);

// The id for a device name: its 16-bit little-endian sum, shifted to the upper half, moved on
// past 0 and the ids already taken in the window; 0 when none is free.
int tavl_device_id(tavl_window *window, const char *name);
// A device name from an instance name: blanks and dots removed, "#2", "#3"... while taken.
std::string tavl_device_name(tavl_window *window, const char *instance_name);
tavl_input_device *tavl_device_find(tavl_window *window, const char *name);
tavl_input_device *tavl_device_find_id(tavl_window *window, int id);
// Links a device into the window (newest first); the window then owns it.
void tavl_device_add(tavl_window *window, tavl_input_device *device);
// Pushes an event for every button whose state changed, stamped now; buttons from 256 on
// are remembered but push nothing, their codes would name other buttons.
void tavl_device_buttons_update(tavl_input_device *device, const uint8_t *states, int count);
void tavl_devices_poll(tavl_window *window);
// The window's message handling hands joystick events here: buffered devices take their
// button changes with the event's own time stamp.
void tavl_devices_handle_event(tavl_window *window, const SDL_Event *event);
// Window open: the joystick roll call, the mouse (when asked) and the cursor.
void tavl_devices_open(tavl_window *window);
void tavl_devices_close(tavl_window *window);
