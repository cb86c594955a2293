// Input devices: the cursor, the mouse's relative motion, and every joystick SDL lists.
#include "platform/devices.h"

#include "platform/base.h"
#include "platform/events.h"
#include "platform/window.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// Keeps a window's linked list of input devices, reads their axes and turns button changes into
// stamped events. tavl_devices_open fills the list and tavl_devices_close empties it; in between,
// work that differs by device goes through the function table in ops. Button states arrive by
// polling or, for buffered joysticks, as SDL events passed on by the window pump, and both ways
// compare with device->buttons, so an unchanged state pushes nothing. Axis handles borrow their
// device and count themselves in open_axes, so they must be closed before the devices are. Ids
// differ in their upper 16 bits, leaving the lower half for a button number.
constexpr int device_id_step = 0x10000;

tavl_input_device *tavl_device_find(tavl_window *window, const char *name)
{
    for (tavl_input_device *d = window->devices; d; d = d->next)
        if (d->name == name)
            return d;
    return nullptr;
}

tavl_input_device *tavl_device_find_id(tavl_window *window, int id)
{
    // tavl_device_id gives 0 when no id is free, so 0 matches no device even if one carries it.
    if (id == 0)
        return nullptr;
    for (tavl_input_device *d = window->devices; d; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

int tavl_device_id(tavl_window *window, const char *name)
{
    unsigned sum = 0;
    // Bytes at even positions add to the low byte, those at odd positions to the high byte.
    // "cursor" sums to 0x144 + 0x15A00 = 0x15B44, which becomes the id 0x5B440000.
    for (size_t i = 0; name[i]; i++)
        sum += (unsigned char)name[i] << (i % 2 ? 8 : 0);
    // Bit 15 of the sum is dropped so that the shifted id stays positive as an int.
    unsigned id = (sum & 0x7FFF) << 16;
    // There are 32767 usable ids, so this many tries covers them all before giving up.
    for (int tries = 0; tries < 65535; tries++) {
        if (id != 0 && !tavl_device_find_id(window, (int)id))
            return (int)id;
        // The mask wraps 0x7FFF0000 round to 0, which the test above then passes over.
        id = (id + device_id_step) & 0x7FFF0000u;
    }
    return 0;
}

std::string tavl_device_name(tavl_window *window, const char *instance_name)
{
    std::string base;
    // A dot left in the name would end it early in tavl_axis_open, whose first pattern reads the
    // device name up to a dot, and a blank would do the same in the second.
    for (const char *c = instance_name; *c; c++)
        if (*c != ' ' && *c != '.')
            base += *c;
    std::string name = base;
    // The number is put after the bare base each time, so a third "Joystick1" becomes
    // "Joystick1#3", not "Joystick1#2#3".
    for (int n = 2; tavl_device_find(window, name.c_str()); n++)
        name = base + "#" + std::to_string(n);
    return name;
}

void tavl_device_add(tavl_window *window, tavl_input_device *device)
{
    // Name and id must be settled before this call, because both are made unique against the
    // devices already linked. The window pointer is what button events are pushed through.
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

void tavl_device_buttons_update(tavl_input_device *device, const uint8_t *states, int count)
{
    // The list only grows: a new button starts as up, so one first seen pressed counts as a
    // change.
    if ((int)device->buttons.size() < count)
        device->buttons.resize(count, 0);
    for (int i = 0; i < count; i++) {
        // Any nonzero state becomes 1, since the comparison is with a stored 0 or 1.
        uint8_t down = states[i] ? 1 : 0;
        if (down == device->buttons[i])
            continue;
        device->buttons[i] = down;
        if (i < tavl_device_buttons)
            tavl_event_push_now(device->window, device->id + i, down);
    }
}

// The single-button counterpart of tavl_device_buttons_update, for a change that brings its own
// time in milliseconds. Unlike that one it does not grow the list: a button outside it is dropped.
static void button_changed(tavl_input_device *device, int button, int down, int64_t ms)
{
    if (button < 0 || button >= (int)device->buttons.size() || device->buttons[button] == down)
        return;
    device->buttons[button] = (uint8_t)down;
    // The time is split into seconds and microseconds: 12345 ms gives 12 and 345000.
    if (button < tavl_device_buttons)
        tavl_event_push(device->window, device->id + button, down, ms / 1000, (int)(ms % 1000) * 1000);
}

void tavl_devices_handle_event(tavl_window *window, const SDL_Event *event)
{
    if (event->type != SDL_JOYBUTTONDOWN && event->type != SDL_JOYBUTTONUP)
        return;
    // The event names the joystick by SDL's instance id, not by its index in the roll call, so
    // each open stick is asked for its own. Unbuffered devices are passed over, as polling reports
    // their buttons.
    for (tavl_input_device *d = window->devices; d; d = d->next) {
        if (!d->buffered || !d->native || SDL_JoystickInstanceID((SDL_Joystick *)d->native) != event->jbutton.which)
            continue;
        // While buttons are off the event is dropped and the stored state stays as it was.
        if (d->buttons_enabled) {
            int64_t ms = tavl_stamp_from_sdl(event->jbutton.timestamp, SDL_GetTicks(), tavl_time_ms());
            button_changed(d, event->jbutton.button, event->type == SDL_JOYBUTTONDOWN, ms);
        }
        return;
    }
}

// For a buffered joystick, polling pumps the window's messages, so one call can also queue keys
// and mouse events.
void tavl_devices_poll(tavl_window *window)
{
    for (tavl_input_device *d = window->devices; d; d = d->next)
        if (d->buttons_enabled)
            d->ops.poll(d);
}

void tavl_axis_name_add(tavl_window *window, const char *name)
{
    const char *stored = tavl_intern(name);
    if (!stored)
        return;
    // The list is kept ending in a null pointer. That terminator comes off before the append and
    // goes back on afterwards.
    std::vector<const char *> &names = window->axis_names;
    if (!names.empty() && !names.back())
        names.pop_back();
    // This compares pointers, not text, and relies on interning to give equal names the same
    // pointer.
    if (std::find(names.begin(), names.end(), stored) == names.end())
        names.push_back(stored);
    names.push_back(nullptr);
}

const char *const *tavl_axis_names(tavl_window *window)
{
    if (window->axis_names.empty())
        window->axis_names.push_back(nullptr);
    // The pointer lasts until the next tavl_axis_name_add, which may move the array.
    return window->axis_names.data();
}

tavl_axis *tavl_axis_open(tavl_window *window, const char *name)
{
    name = tavl_alias_lookup(name);
    char device_name[64];
    int index, end = 0;
    // Two spellings are taken: "Joystick1.axis[0]" and "Joystick1 axis 0", the latter being what
    // joystick_add lists. sscanf counts only the conversions, so a missing "]" would still give 2;
    // end stays 0 in that case, which is how it is noticed.
    bool parsed = (sscanf(name, "%63[^.].axis[%d]%n", device_name, &index, &end) == 2 && end > 0) ||
                  sscanf(name, "%63s axis %d", device_name, &index) == 2;
    if (!parsed || index < 0)
        return nullptr;
    tavl_input_device *device = tavl_device_find(window, device_name);
    if (!device || index >= device->axis_count)
        return nullptr;
    // The device's axes are switched on for the first handle only; later handles just raise the
    // count.
    if (device->open_axes == 0 && !device->ops.open_axes(device))
        return nullptr;
    tavl_axis *axis = new (std::nothrow) tavl_axis{device, index};
    if (!axis) {
        // The count has not been raised yet, so 0 means that this call switched the axes on and
        // must switch them off again.
        if (device->open_axes == 0)
            device->ops.close_axes(device);
        return nullptr;
    }
    device->open_axes++;
    return axis;
}

void tavl_axis_close(tavl_axis *axis)
{
    if (!axis)
        return;
    tavl_input_device *device = axis->device;
    // The last handle to go switches the axes off. The device itself belongs to the window and
    // stays.
    if (--device->open_axes == 0)
        device->ops.close_axes(device);
    delete axis;
}

// The index was checked against axis_count at opening, so it goes straight to the device. The
// handle must not be null.
int tavl_axis_read(tavl_axis *axis)
{
    return axis->device->ops.read_axis(axis->device, axis->index);
}

// Operations shared by devices with nothing to do.
static int op_yes(tavl_input_device *)
{
    return 1;
}
static void op_nothing(tavl_input_device *)
{
}
static void op_free(tavl_input_device *device)
{
    delete device;
}

// The cursor: its position in the window's client area, in pixels.
static int cursor_read(tavl_input_device *, int index)
{
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    // Index 0 is x and 1 is y; axis_count is 2, so tavl_axis_open lets no other index through.
    return index == 0 ? x : y;
}

// The mouse: relative motion (since the last read) and its buttons.
constexpr int mouse_buttons = 5;
static int mouse_read(tavl_input_device *device, int index)
{
    // Pending motion events are added to the window's totals first. With motions of +3 and -1
    // waiting, this read gives 2 and the next one 0, unless the mouse moves again.
    tavl_window_pump(device->window);
    int &motion = index == 0 ? device->window->mouse_dx : device->window->mouse_dy;
    int value = motion;
    // Only the axis that was read is cleared; the other keeps its motion for its own read.
    motion = 0;
    return value;
}

static void mouse_poll(tavl_input_device *device)
{
    uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    // SDL numbers left, middle, right; the device's buttons are left, right, middle.
    static const int sdl_button[mouse_buttons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                                  SDL_BUTTON_X1, SDL_BUTTON_X2};
    uint8_t states[mouse_buttons];
    // SDL_BUTTON turns a button number into its bit: the right button is SDL's number 3, bit 2,
    // and lands in states[1].
    for (int i = 0; i < mouse_buttons; i++)
        states[i] = (state & SDL_BUTTON(sdl_button[i])) != 0;
    tavl_device_buttons_update(device, states, mouse_buttons);
}

// Joysticks, read in immediate mode.
static int joystick_read(tavl_input_device *device, int index)
{
    SDL_JoystickUpdate();
    int value = SDL_JoystickGetAxis((SDL_Joystick *)device->native, index);
    // SDL's lowest value is -32768; clamping it to -32767 makes the range the same on both sides
    // of 0.
    return std::clamp(value, tavl_axis_min, tavl_axis_max);
}

static void joystick_poll(tavl_input_device *device)
{
    if (device->buffered) {
        // Reading the buffer: the window's message handling takes the joystick events.
        tavl_window_pump(device->window);
        return;
    }
    SDL_Joystick *stick = (SDL_Joystick *)device->native;
    SDL_JoystickUpdate();
    for (int i = 0; i < device->axis_count; i++)
        device->axis_values[i] = std::clamp((int)SDL_JoystickGetAxis(stick, i), tavl_axis_min, tavl_axis_max);
    // With no buttons the vector is empty and the count 0, so the update below touches nothing.
    std::vector<uint8_t> states(device->button_count);
    for (int i = 0; i < device->button_count; i++)
        states[i] = SDL_JoystickGetButton(stick, i);
    tavl_device_buttons_update(device, states.data(), device->button_count);
}

static void joystick_destroy(tavl_input_device *device)
{
    tavl_log("Killing %s\n", device->name.c_str());
    // The handle lives in the record, so the stick is closed before the record goes.
    SDL_JoystickClose((SDL_Joystick *)device->native);
    delete device;
}

static void joystick_add(tavl_window *window, int index)
{
    char instance[32];
    // Names count from 1, so SDL's index 0 is "Joystick1", the name the aliases below use.
    snprintf(instance, sizeof instance, "Joystick%d", index + 1);
    const char *product = SDL_JoystickNameForIndex(index);
    tavl_log("%s (%s)\n", instance, product ? product : "");
    SDL_Joystick *stick = SDL_JoystickOpen(index);
    if (!stick) {
        tavl_log("Can't create \"%s\"\n", instance);
        return;
    }
    int axes = SDL_JoystickNumAxes(stick), buttons = SDL_JoystickNumButtons(stick);
    if (axes < 0 || buttons < 0) {
        tavl_log("Can't get device caps\n");
        SDL_JoystickClose(stick);
        return;
    }
    if (axes == 0 && buttons == 0) {
        tavl_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(stick);
        return;
    }
    tavl_log("%d axes, %d keys\n", axes, buttons);
    tavl_input_device *device = new (std::nothrow) tavl_input_device;
    if (!device) {
        tavl_log("Out of memory\n");
        SDL_JoystickClose(stick);
        return;
    }
    // The id is summed from the final name, after any "#2" was added, so the name comes first.
    device->name = tavl_device_name(window, instance);
    device->id = tavl_device_id(window, device->name.c_str());
    device->native = stick;
    device->axis_count = axes;
    device->button_count = buttons;
    device->axis_values.assign(axes, 0);
    device->buttons.assign(buttons, 0);
    // Buffered when SDL queues joystick events (it does unless told otherwise), else polled.
    device->buffered = SDL_JoystickEventState(SDL_QUERY) == SDL_ENABLE;
    // The order is that of tavl_device_ops: enable buttons, open axes, close axes, read, poll,
    // destroy.
    device->ops = {op_yes, op_yes, op_nothing, joystick_read, joystick_poll, joystick_destroy};
    for (int i = 0; i < axes; i++) {
        tavl_log("axis %d is %s\n", i, "absolute");
        char name[256];
        snprintf(name, sizeof name, "%.200s axis %d", device->name.c_str(), i);
        tavl_log("Adding axis \"%s\"\n", name);
        tavl_axis_name_add(window, name);
    }
    tavl_device_add(window, device);
}

static void mouse_add(tavl_window *window)
{
    tavl_log("%s (%s)\n", "Mouse", "SDL mouse");
    tavl_input_device *device = new (std::nothrow) tavl_input_device;
    if (!device) {
        tavl_log("Out of memory\n");
        return;
    }
    device->name = tavl_device_name(window, "Mouse");
    device->id = tavl_device_id(window, device->name.c_str());
    device->axis_count = 2;
    device->button_count = mouse_buttons;
    device->relative = 1;
    device->buttons.assign(mouse_buttons, 0);
    device->ops = {op_yes, op_yes, op_nothing, mouse_read, mouse_poll, op_free};
    tavl_log("%d axes, %d keys\n", 2, mouse_buttons);
    tavl_log("axis %d is %s\n", 0, "relative");
    tavl_log("axis %d is %s\n", 1, "relative");
    tavl_device_add(window, device); // relative axes are not offered by name
}

static void cursor_add(tavl_window *window)
{
    tavl_input_device *device = new (std::nothrow) tavl_input_device;
    if (!device)
        return;
    // The name is set directly, without a check for duplicates, because the aliases below spell it
    // out.
    device->name = "cursor";
    device->id = tavl_device_id(window, "cursor");
    device->axis_count = 2;
    device->ops = {op_yes, op_yes, op_nothing, cursor_read, op_nothing, op_free};
    tavl_device_add(window, device);
    tavl_alias_define_once("cursor-x", "cursor.axis[0]");
    tavl_alias_define_once("cursor-y", "cursor.axis[1]");
}

struct alias_pair {
    const char *name;
    const char *target;
};
// Targets are names looked up when used, so an entry for an absent joystick does no more than make
// tavl_axis_open answer null.
static const alias_pair device_aliases[] = {
    {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
    {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
    {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
    {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
    {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
    {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
    {"joystick-b-2", "Joystick2.key[1]"},
};

void tavl_devices_open(tavl_window *window)
{
    if (!tavl_option_bool("dinput", 1)) {
        tavl_log("DirectInput disabled\n");
    } else if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        tavl_log("Can't open direct input library\n");
    } else {
        // Noted only after SDL accepted the subsystem, so that tavl_devices_close gives back
        // exactly what was taken.
        window->joysticks_opened = 1;
        tavl_log("DirectInput roll call...\n");
        int count = SDL_NumJoysticks();
        // SDL reports a failed count as a negative number, and then the loop does not run.
        for (int i = 0; i < count; i++)
            joystick_add(window, i);
        if (!tavl_option_bool("dinputsticksonly", 1))
            mouse_add(window);
        tavl_log("End of DirectInput roll call\n");
        for (const alias_pair &a : device_aliases)
            tavl_alias_define_once(a.name, a.target);
    }
    // The cursor needs no joystick support, so it is added even when the option is off or SDL
    // refused.
    cursor_add(window);
}

void tavl_devices_close(tavl_window *window)
{
    while (tavl_input_device *d = window->devices) {
        // The device is unlinked before it is destroyed, since its next pointer goes with it.
        window->devices = d->next;
        if (d->open_axes)
            d->ops.close_axes(d);
        d->ops.destroy(d);
    }
    // By now every stick has been closed, which has to happen before the subsystem shuts down.
    if (window->joysticks_opened)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    window->joysticks_opened = 0;
}
