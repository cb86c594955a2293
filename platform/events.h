// Input events: one code space for keys, characters, mouse and device buttons and the
// close box, each stamped with the time it happened, queued in the window record; the
// names of keys and buttons, aliases between names, and interned strings.
#pragma once
#include <cstdint>

struct tavl_window;

// Event codes.
constexpr int tavl_key_base = 0x1000;       // plus the set-1 scan code
constexpr int tavl_key_extended = 0x100;    // in the scan code: an extended key
constexpr int tavl_key_last = 0x11FF;
constexpr int tavl_mouse_left = 0x2000;
constexpr int tavl_mouse_middle = 0x2001;
constexpr int tavl_mouse_right = 0x2002;
constexpr int tavl_close_event = 0xDEAD;
constexpr int tavl_device_buttons = 256;    // buttons 0..255 of a device have event codes
constexpr uint32_t tavl_release_bit = 0x80000000u;

constexpr int tavl_event_queue_size = 256;

// A ring of time-stamped codes; bit 31 of a code marks a release.
struct tavl_event_queue {
    int head = 0;
    int count = 0;
    uint32_t codes[tavl_event_queue_size] = {};
    int64_t seconds[tavl_event_queue_size] = {};
    int microseconds[tavl_event_queue_size] = {};
};

// The queue alone, without a lock: push drops the event when the queue is full.
int tavl_queue_push(tavl_event_queue *queue, int code, int pressed, int64_t seconds, int microseconds);
int tavl_queue_pop(tavl_event_queue *queue, int *code, int *pressed, int64_t *seconds, int *microseconds);
// Pops the head event only when it is stamped no later than (seconds, microseconds).
int tavl_queue_pop_until(tavl_event_queue *queue, int *code, int *pressed, int64_t seconds, int microseconds);

// The window's queue, under its event lock.
void tavl_event_push(tavl_window *window, int code, int pressed, int64_t seconds, int microseconds);
void tavl_event_push_now(tavl_window *window, int code, int pressed);
// Pump the window's messages, take an event, and when there is none poll the devices and try again.
int tavl_event_get_until(tavl_window *window, int *code, int *pressed, int64_t seconds, int microseconds);
int tavl_event_get(tavl_window *window, int *code, int *pressed);

// Names of keys and buttons, matched exactly first, then loosely.
int tavl_key_code(tavl_window *window, int *code, const char *name);
const char *tavl_key_name(tavl_window *window, int code);

int tavl_alias(const char *name, const char *target);
const char *tavl_alias_lookup(const char *name);
// The library's own aliases: a window opened again defines them again, which is no second alias.
int tavl_alias_define_once(const char *name, const char *target);

const char *tavl_intern(const char *text);
// 0 when equal ignoring case, with blanks, other white space and '_' all alike.
int tavl_name_compare(const char *a, const char *b);

// The set-1 scan code (0x100 for extended keys) of an SDL scancode, or 0 when it has none.
int tavl_scan_code_from_sdl(int sdl_scancode);
// The control character the layer types for a key press (Backspace, Tab, Return, Esc,
// Delete, Ctrl+letter), or 0. The key is an SDL keycode, ctrl whether a Ctrl key is down.
int tavl_control_character(int sdl_keycode, int ctrl);
// An SDL event stamp (milliseconds of SDL_GetTicks) on the clock of tavl_time.
int64_t tavl_stamp_from_sdl(uint32_t stamp, uint32_t ticks_now, int64_t now_ms);
