// The event queue, reading events, the names of keys and buttons, aliases and interning.
#include "platform/events.h"

#include "platform/base.h"
#include "platform/devices.h"
#include "platform/window.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

// Carries time-stamped input events through a fixed ring to the readers, and translates between
// event codes and readable names. The tavl_queue functions do plain ring arithmetic without a
// lock; the window-level functions wrap them in event_lock. A read pumps the window and tries the
// ring, and only if that yields nothing polls the devices and tries once more. A name goes through
// the alias list first, then the name tables, then a hex scan code, then a device button.
int tavl_queue_push(tavl_event_queue *queue, int code, int pressed, int64_t seconds, int microseconds)
{
    if (queue->count == tavl_event_queue_size)
        return 0;
    // The first free slot lies count places after head, wrapped at the end: head 250 and count 10
    // give 260 % 256 = 4. The full check above keeps this from landing on head.
    int slot = (queue->head + queue->count) % tavl_event_queue_size;
    queue->codes[slot] = (uint32_t)code | (pressed ? 0u : tavl_release_bit);
    queue->seconds[slot] = seconds;
    queue->microseconds[slot] = microseconds;
    queue->count++;
    return 1;
}

// Takes the oldest event. The two time pointers may be null, code and pressed may not. An empty
// queue leaves the outputs untouched.
int tavl_queue_pop(tavl_event_queue *queue, int *code, int *pressed, int64_t *seconds, int *microseconds)
{
    if (queue->count == 0)
        return 0;
    int slot = queue->head;
    *code = (int)(queue->codes[slot] & ~tavl_release_bit);
    *pressed = (queue->codes[slot] & tavl_release_bit) == 0;
    if (seconds)
        *seconds = queue->seconds[slot];
    if (microseconds)
        *microseconds = queue->microseconds[slot];
    queue->head = (queue->head + 1) % tavl_event_queue_size;
    queue->count--;
    return 1;
}

// Looks at the head only. An event behind it with an earlier stamp waits until the head is taken,
// so events leave in the order they were pushed, not sorted by time.
int tavl_queue_pop_until(tavl_event_queue *queue, int *code, int *pressed, int64_t seconds, int microseconds)
{
    if (queue->count == 0)
        return 0;
    int slot = queue->head;
    // Microseconds count only when the seconds tie. With a limit of (10, 500), a head at (10, 500)
    // is popped, while (10, 501) and (11, 0) stay queued.
    if (queue->seconds[slot] > seconds ||
        (queue->seconds[slot] == seconds && queue->microseconds[slot] > microseconds))
        return 0;
    return tavl_queue_pop(queue, code, pressed, nullptr, nullptr);
}

void tavl_event_push(tavl_window *window, int code, int pressed, int64_t seconds, int microseconds)
{
    tavl_mutex_lock(window->event_lock);
    tavl_queue_push(&window->events, code, pressed, seconds, microseconds);
    tavl_mutex_unlock(window->event_lock);
}

void tavl_event_push_now(tavl_window *window, int code, int pressed)
{
    int64_t seconds;
    int microseconds;
    tavl_time(&seconds, &microseconds);
    tavl_event_push(window, code, pressed, seconds, microseconds);
}

// until_seconds < 0: take any event.
static int event_take(tavl_window *window, int *code, int *pressed, int64_t until_seconds, int until_microseconds)
{
    tavl_mutex_lock(window->event_lock);
    // The sign of until_seconds picks the mode, which is why tavl_event_get passes -1 and
    // tavl_event_get_until turns negative limits away before they get here.
    int taken = until_seconds < 0 ? tavl_queue_pop(&window->events, code, pressed, nullptr, nullptr)
                                  : tavl_queue_pop_until(&window->events, code, pressed, until_seconds,
                                                         until_microseconds);
    tavl_mutex_unlock(window->event_lock);
    return taken;
}

// The lock is held just inside event_take, not across the pump or the poll, because events they
// push through tavl_event_push need the same lock.
static int event_read(tavl_window *window, int *code, int *pressed, int64_t seconds, int microseconds)
{
    tavl_window_pump(window);
    if (event_take(window, code, pressed, seconds, microseconds))
        return 1;
    tavl_devices_poll(window);
    return event_take(window, code, pressed, seconds, microseconds);
}

int tavl_event_get_until(tavl_window *window, int *code, int *pressed, int64_t seconds, int microseconds)
{
    if (seconds < 0)
        return 0;
    return event_read(window, code, pressed, seconds, microseconds);
}

int tavl_event_get(tavl_window *window, int *code, int *pressed)
{
    return event_read(window, code, pressed, -1, 0);
}

// Interned strings: a set's nodes never move, so their texts stay put.
static std::set<std::string> &interned()
{
    static std::set<std::string> *strings = new std::set<std::string>; // lives for the whole run
    return *strings;
}

// Emplacing a text that is already there returns the existing node, so equal texts share one
// pointer. The text must not be null; the result is null when memory runs out.
const char *tavl_intern(const char *text)
{
    try {
        return interned().emplace(text).first->c_str();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

static int name_fold(unsigned char c)
{
    if (c == '_' || isspace(c))
        return ' ';
    return tolower(c);
}

// Compares character by character after folding, so "page_up" equals "Page Up". Runs of blanks are
// not merged, so two blanks differ from one. The sign of the result orders the folded texts.
int tavl_name_compare(const char *a, const char *b)
{
    for (;; a++, b++) {
        int x = name_fold((unsigned char)*a), y = name_fold((unsigned char)*b);
        if (x != y)
            return x - y;
        if (!x)
            return 0;
    }
}

struct alias_entry {
    const char *name;
    const char *target;
    alias_entry *next;
};
static alias_entry *aliases; // newest first, kept for the whole run

// The match is exact, case included, and goes one step: with A aliased to B and B to C, looking up
// A gives B. When nothing matches, the caller's own pointer comes back, which tavl_alias relies
// on.
const char *tavl_alias_lookup(const char *name)
{
    for (alias_entry *a = aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0)
            return a->target;
    return name;
}

int tavl_alias(const char *name, const char *target)
{
    // Compares pointers, not texts: the same pointer back means that no alias was found. The first
    // definition of a name wins.
    if (tavl_alias_lookup(name) != name) {
        tavl_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    const char *n = tavl_intern(name), *t = tavl_intern(target);
    alias_entry *entry = n && t ? new (std::nothrow) alias_entry{n, t, aliases} : nullptr;
    if (!entry) {
        tavl_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    aliases = entry;
    return 1;
}

// Adds nothing when the name already leads to the target text, which includes a name equal to its
// target. A different existing target goes on to tavl_alias, which logs it and returns 0.
int tavl_alias_define_once(const char *name, const char *target)
{
    if (strcmp(tavl_alias_lookup(name), target) == 0)
        return 1;
    return tavl_alias(name, target);
}

struct special_name {
    int code;
    const char *name;
};
static const special_name special_names[] = {
    {tavl_close_event, "Close"},
    {tavl_mouse_left, "Mouse Left"},
    {tavl_mouse_middle, "Mouse Middle"},
    {tavl_mouse_right, "Mouse Right"},
};

// A scan code may have several rows: the first supplies the name tavl_key_name reports, later ones
// are extra spellings for lookup. Code 0x39 is reported as "Space", yet " " finds it too.
struct key_row {
    int scan;
    const char *name;
};
// PC set-1 scan codes; searches run in this order.
static const key_row key_rows[] = {
    {0x01, "Esc"}, {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"},
    {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"}, {0x22, "G"},
    {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"}, {0x32, "M"}, {0x31, "N"},
    {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"}, {0x1F, "S"}, {0x14, "T"}, {0x16, "U"},
    {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"}, {0x15, "Y"}, {0x2C, "Z"},
    {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"}, {0x28, "'"}, {0x29, "`"},
    {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"}, {0x2A, "Left Shift"},
    {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "}, {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"},
    {0x151, "Page Down"}, {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"},
    {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"},
    {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"},
    {0x49, "Keypad 9"}, {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};

struct sdl_row {
    int sdl;
    int scan;
};
// SDL's scancodes (USB usages) on PC set-1 scan codes.
static const sdl_row sdl_rows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D},
};

int tavl_scan_code_from_sdl(int sdl_scancode)
{
    for (const sdl_row &row : sdl_rows)
        if (row.sdl == sdl_scancode)
            return row.scan;
    return 0;
}

// The fixed keys come first and ignore ctrl. Ctrl with a letter gives its place in the alphabet:
// SDLK_c - SDLK_a + 1 = 3.
int tavl_control_character(int sdl_keycode, int ctrl)
{
    switch (sdl_keycode) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_DELETE: return 127;
    }
    if (ctrl && sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z)
        return sdl_keycode - SDLK_a + 1;
    return 0;
}

int64_t tavl_stamp_from_sdl(uint32_t stamp, uint32_t ticks_now, int64_t now_ms)
{
    // Unsigned subtraction stays right across a wrap: stamp 0xFFFFFFF0 and ticks_now 0x10 give an
    // age of 0x20, or 32 ms.
    uint32_t age = ticks_now - stamp; // wraps like the tick counter
    // A stamp 5 ms ahead gives 0xFFFFFFFB, in the upper half of the range. Taken as an age, it
    // would put the event about 49 days back.
    if (age > 0x7FFFFFFFu)             // a stamp ahead of the clock: now
        return now_ms;
    return now_ms - age;
}

// The system's own key names. On this platform a key's name comes from SDL's scancode names,
// which do not depend on the keyboard layout, and only for keys the built-in table leaves
// unnamed, so the names written to the settings stay those of the built-in table.
static const char *const *system_key_names()
{
    static const char *names[512];
    static bool built;
    if (built)
        return names;
    built = true;
    for (int scan = 0; scan < 512; scan++) {
        names[scan] = "";
        bool named = false;
        for (const key_row &row : key_rows)
            named = named || row.scan == scan;
        if (named)
            continue;
        for (const sdl_row &row : sdl_rows) {
            if (row.scan != scan)
                continue;
            const char *text = SDL_GetScancodeName((SDL_Scancode)row.sdl);
            if (text && text[0]) {
                const char *stored = tavl_intern(text);
                names[scan] = stored ? stored : "";
            }
            break;
        }
    }
    return names;
}

static int key_code_search(const char *name, int (*equal)(const char *, const char *))
{
    for (const special_name &s : special_names)
        if (equal(s.name, name))
            return s.code;
    const char *const *system = system_key_names();
    for (int scan = 0; scan < 512; scan++)
        if (system[scan][0] && equal(system[scan], name))
            return tavl_key_base + scan;
    for (const key_row &row : key_rows)
        if (equal(row.name, name))
            return tavl_key_base + row.scan;
    return 0;
}

static int exact_equal(const char *a, const char *b)
{
    return strcmp(a, b) == 0;
}

static int loose_equal(const char *a, const char *b)
{
    return tavl_name_compare(a, b) == 0;
}

int tavl_key_code(tavl_window *window, int *code, const char *name)
{
    name = tavl_alias_lookup(name);
    // The exact pass covers all the tables before the loose one starts, so a loose match in an
    // early table can't hide an exact one in a later table.
    int found = key_code_search(name, exact_equal);
    if (!found)
        found = key_code_search(name, loose_equal);
    if (found) {
        *code = found;
        return 1;
    }
    unsigned value;
    int end = 0;
    // Accepts what tavl_key_name prints for unnamed keys: "0x54" gives 0x1054. The %n count must
    // reach the end of the name, so "0x54z" is refused, and 511 is the last scan code in the key
    // range.
    if (sscanf(name, "0x%x%n", &value, &end) == 1 && name[end] == 0 && value <= 511) {
        *code = tavl_key_base + (int)value;
        return 1;
    }
    char device_name[64];
    int button;
    // The hex scan may have left a count behind. For "0x12.key[3" it sets end to 4, and without
    // this reset the missing bracket would go unnoticed below.
    end = 0;
    // Two forms name a device button: "pad.key[3]" and "pad button 3". The %n is reached only
    // after the closing bracket matches, so end > 0 proves the bracket is there.
    bool parsed = (sscanf(name, "%63[^.].key[%d]%n", device_name, &button, &end) == 2 && end > 0) ||
                  sscanf(name, "%63s button %d", device_name, &button) == 2;
    if (!parsed || !window || button < 0 || button >= tavl_device_buttons)
        return 0;
    tavl_input_device *device = tavl_device_find(window, device_name);
    if (!device || device->button_count <= button)
        return 0;
    // Looking up a button name has a side effect: it enables the device's buttons, but only after
    // the device and the button number have been checked.
    device->ops.enable_buttons(device);
    device->buttons_enabled = 1;
    *code = device->id | button;
    return 1;
}

// The result points to a literal or an interned text, so the caller must not free it. It is null
// for an unknown device, for a device code without a window, and when interning runs out of
// memory.
const char *tavl_key_name(tavl_window *window, int code)
{
    for (const special_name &s : special_names)
        if (s.code == code)
            return s.name;
    if (code < tavl_key_base || code > tavl_key_last) {
        // The upper 16 bits select the device and the low 8 the button, undoing the device->id |
        // button of tavl_key_code.
        tavl_input_device *device = window ? tavl_device_find_id(window, (int)((unsigned)code & 0xFFFF0000u)) : nullptr;
        if (!device)
            return nullptr;
        char text[1100];
        snprintf(text, sizeof text, "%.1000s button %d", device->name.c_str(), code & 0xFF);
        return tavl_intern(text);
    }
    // The range test has left 0 to 511 here, which keeps the index inside the table.
    int scan = code - tavl_key_base;
    const char *system = system_key_names()[scan];
    if (system[0])
        return system;
    for (const key_row &row : key_rows)
        if (row.scan == scan)
            return row.name;
    char text[16];
    snprintf(text, sizeof text, "0x%x", scan);
    return tavl_intern(text);
}
