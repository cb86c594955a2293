// The log file, options, arrays, mutexes, message boxes and the clock.
#include "platform/base.h"

#include <SDL.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sched.h>
#include <pthread.h>
#include <string>

// Logging and options rest on file-wide state that is set up on first use: the first tavl_log()
// call settles the log file, and the first option lookup copies TAVL_OPTIONS. Both choices hold
// until tavl_log_close() or tavl_options_reset() clears them. Option readers and tavl_error()
// report through tavl_log(), which stamps its lines with tavl_time(). Arrays and mutexes instead
// keep their state in the object the caller holds.
static FILE *log_file;
static bool log_initialised;
static const char *last_error = "Unknown";

static const char log_naming_prefix[] = "TAVL_LOGFILE=";

// The path may carry a shell-like prefix: ">>run.log" appends, while ">run.log" and "run.log"
// start the file afresh. If the file cannot be opened, log_file stays null and logging is silent.
static void log_open(const char *path)
{
    const char *mode = "w";
    if (strncmp(path, ">>", 2) == 0) {
        mode = "a";
        path += 2;
    } else if (path[0] == '>') {
        path += 1;
    }
    if (path[0])
        log_file = fopen(path, mode);
    // Must be set by the time the two lines below go through tavl_log(), or they would enter its
    // first-call branch.
    log_initialised = true;
    tavl_log("Logfile \"%s\" opened\n", path);
    tavl_log("TAVL 0.31\n");
}

void tavl_log(const char *format, ...)
{
    if (!log_initialised) {
        const char *env = getenv("TAVL_LOGFILE");
        bool naming = strncmp(format, log_naming_prefix, sizeof log_naming_prefix - 1) == 0;
        std::string path;
        // The environment wins over a naming message, even when it is set but empty, which means
        // no log.
        if (env) {
            path = env;
        } else if (naming) {
            // The path comes in as an argument ("TAVL_LOGFILE=%s..."), so it is never read as a format.
            char message[4096];
            va_list args;
            va_start(args, format);
            int n = vsnprintf(message, sizeof message, format, args);
            va_end(args);
            // A message that was cut short is dropped rather than used as a wrong path.
            if (n > 0 && (size_t)n < sizeof message) {
                // Skips the prefix and one trailing newline: "TAVL_LOGFILE=run.log\n" gives
                // "run.log".
                path = message + sizeof log_naming_prefix - 1;
                if (!path.empty() && path.back() == '\n')
                    path.pop_back();
            }
        }
        // Set even when no path was found, so the choice is made once and later calls just return.
        log_initialised = true;
        if (!path.empty())
            log_open(path.c_str());
        if (naming)
            return;
    }
    if (!log_file)
        return;
    int64_t seconds;
    int microseconds;
    tavl_time(&seconds, &microseconds);
    // Time on the monotonic clock, not the time of day: 3725 s and 250000 us print as
    // [1:02:05.25].
    fprintf(log_file, "[%d:%02d:%02d.%02d] ", (int)(seconds / 3600), (int)(seconds / 60 % 60),
            (int)(seconds % 60), microseconds / 10000);
    va_list args;
    va_start(args, format);
    vfprintf(log_file, format, args);
    va_end(args);
    // Flushed line by line, so the log is complete up to the last message if the program dies.
    fflush(log_file);
}

void tavl_log_close()
{
    if (log_file)
        fclose(log_file);
    log_file = nullptr;
    log_initialised = false;
}

void tavl_error(const char *text)
{
    tavl_log("Error: %s\n", text);
    // Keeps the pointer, not a copy, so the text must outlive its use, as a string literal does.
    last_error = text;
}

const char *tavl_last_error()
{
    return last_error;
}

static std::string options_text;
static bool options_read;

void tavl_options_reset()
{
    options_read = false;
    options_text.clear();
}

// The text right after "[name:", or null when the option is not given.
static const char *option_value(const char *name)
{
    if (!options_read) {
        const char *env = getenv("TAVL_OPTIONS");
        options_text = env ? env : "";
        options_read = true;
    }
    char key[64];
    // The name is cut to 60 characters so that bracket, colon and terminator fit in key. For
    // "dsnd" and "[dsnd:no]" the result points at "no]", inside options_text, and is valid until
    // the options are reset.
    snprintf(key, sizeof key, "[%.60s:", name);
    const char *found = strstr(options_text.c_str(), key);
    return found ? found + strlen(key) : nullptr;
}

int tavl_option_bool(const char *name, int default_value)
{
    const char *value = option_value(name);
    if (!value)
        return default_value;
    // The closing bracket is part of the match, so a longer word such as "yesterday]" is refused.
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0)
        return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0)
        return 0;
    tavl_log("unrecognized setting for %s\n", name);
    return default_value;
}

int tavl_option_int(const char *name, int default_value, int min, int max)
{
    const char *value = option_value(name);
    if (!value)
        return default_value;
    char *end;
    // strtol() does not clear errno itself, so an old ERANGE would look like an overflow here.
    errno = 0;
    long n = strtol(value, &end, 10);
    if (end == value || errno == ERANGE || n < min || n > max) {
        tavl_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    return (int)n;
}

// Must return memory that free() accepts, because tavl_array_free() calls free() directly.
void *(*tavl_array_realloc)(void *, size_t) = realloc;

int tavl_array_init(dyn_array *array, int element_size)
{
    array->items = tavl_array_realloc(nullptr, (size_t)dyn_array_initial_capacity * element_size);
    if (!array->items)
        return 0;
    array->capacity = dyn_array_initial_capacity;
    array->count = 0;
    array->element_size = element_size;
    return 1;
}

void tavl_array_free(dyn_array *array)
{
    free(array->items);
    *array = dyn_array{};
}

// Needs an array set up by tavl_array_init(), since a capacity of 0 would stay 0 when doubled.
// Growth may move the block, so pointers to items do not survive an append, and element must not
// point into the array.
int tavl_array_append(dyn_array *array, const void *element)
{
    if (array->count == array->capacity) {
        // Keeps the doubled capacity within int.
        if (array->capacity > INT_MAX / 2)
            return 0;
        void *grown = tavl_array_realloc(array->items, (size_t)array->capacity * 2 * array->element_size);
        if (!grown)
            return 0;
        // Stored only once the growth has worked; on failure the old block and capacity still
        // stand.
        array->items = grown;
        array->capacity *= 2;
    }
    char *slot = (char *)array->items + (size_t)array->count * array->element_size;
    if (element)
        memcpy(slot, element, array->element_size);
    else
        memset(slot, 0, array->element_size);
    array->count++;
    return 1;
}

struct tavl_mutex {
    pthread_mutex_t mutex;
};

tavl_mutex *tavl_mutex_create()
{
    tavl_mutex *m = new (std::nothrow) tavl_mutex;
    if (!m)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the thread that holds the mutex lock it again; it must unlock as many times.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int failed = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (failed) {
        delete m;
        return nullptr;
    }
    return m;
}

void tavl_mutex_destroy(tavl_mutex *mutex)
{
    if (!mutex)
        return;
    pthread_mutex_destroy(&mutex->mutex);
    delete mutex;
}

int tavl_mutex_lock(tavl_mutex *mutex)
{
    return pthread_mutex_lock(&mutex->mutex) == 0;
}

void tavl_mutex_unlock(tavl_mutex *mutex)
{
    pthread_mutex_unlock(&mutex->mutex);
}

static bool dialogs_possible()
{
    // Any non-empty value turns dialogs off; otherwise an X11 or Wayland display must be named.
    const char *off = getenv("KV_NO_DIALOGS");
    if (off && off[0])
        return false;
    const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
    return (x && x[0]) || (wl && wl[0]);
}

void tavl_message_box(const char *title, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Printed before the modal box, which blocks until it is dismissed. Text beyond 1023 bytes is
    // cut.
    fprintf(stderr, "%s: %s\n", title, text);
    if (dialogs_possible())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

int64_t tavl_time_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int tavl_time(int64_t *seconds, int *microseconds)
{
    // Resolution is one millisecond: 12345 ms gives 12 s and 345000 us.
    int64_t m = tavl_time_ms();
    *seconds = m / 1000;
    *microseconds = (int)(m % 1000) * 1000;
    return 1;
}

double tavl_seconds()
{
    return tavl_time_ms() / 1000.0;
}

void tavl_sleep(int64_t s, int us)
{
    if (s < 0 || us < 0)
        return;
    int64_t target = tavl_time_ms() + s * 1000 + us / 1000;
    int64_t c = s * 1000 + us / 1000;
    // Sleeps for all but the last millisecond, then yields until the target, since a sleep may
    // overrun. For 16 ms it sleeps 15 and polls the clock for the rest.
    int64_t first = c > 1 ? c - 1 : c;
    if (first > 0) {
        timespec ts{(time_t)(first / 1000), (long)(first % 1000) * 1000000};
        // nanosleep() writes the time left into ts, so a signal resumes the wait instead of
        // restarting it.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    while (tavl_time_ms() < target)
        sched_yield();
}
