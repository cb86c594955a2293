// The platform library's bottom layer: the log file, options from the environment,
// the last-error text, growable arrays, mutexes, message boxes, the clock and sleep.
// None of it knows anything of the game.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

// printf-style log line. The first call decides the log file for the whole run:
// TAVL_LOGFILE, or a first message "TAVL_LOGFILE=<path>" (which is not itself logged).
void tavl_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Closes the log and forgets the first-call decision (shut-down, tests).
void tavl_log_close();

void tavl_error(const char *text);
const char *tavl_last_error();

// Options from TAVL_OPTIONS, written "[name:value]". A bad value is logged
// ("unrecognized setting for %s\n") and the default kept; so is an integer outside min..max.
int tavl_option_bool(const char *name, int default_value);
int tavl_option_int(const char *name, int default_value, int min = INT_MIN, int max = INT_MAX);
// Forgets the options text read so far, so the next option call reads the environment again.
void tavl_options_reset();

// The growable array: capacity starts at 16 and doubles.
struct dyn_array {
    void *items = nullptr;
    int capacity = 0;
    int count = 0;
    int element_size = 0;
};
constexpr int dyn_array_initial_capacity = 16;
// Makes an empty array with room for 16 elements; 0 when no memory.
int tavl_array_init(dyn_array *array, int element_size);
void tavl_array_free(dyn_array *array);
// Appends a copy of the element (zero bytes when element is null); 0 when the array cannot grow,
// and then the array is unchanged.
int tavl_array_append(dyn_array *array, const void *element);
// The allocator the arrays grow with; tests replace it to see a failed growth.
extern void *(*tavl_array_realloc)(void *, size_t);

// Recursive mutexes, like the platform's own.
struct tavl_mutex;
tavl_mutex *tavl_mutex_create();
void tavl_mutex_destroy(tavl_mutex *mutex);
int tavl_mutex_lock(tavl_mutex *mutex);
void tavl_mutex_unlock(tavl_mutex *mutex);

// A modal box with one OK button; the text also goes to stderr. Where there is no display,
// or KV_NO_DIALOGS is set (the test suite), only stderr.
void tavl_message_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The monotonic millisecond clock, as 64 bits so it never wraps.
int64_t tavl_time_ms();
int tavl_time(int64_t *seconds, int *microseconds);
double tavl_seconds();
// Returns no earlier than the given duration from the call.
void tavl_sleep(int64_t seconds, int microseconds);
