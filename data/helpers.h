// Small services every subsystem calls: the console message ring, allocation that ends
// the program when memory runs out, string interning, heap sort and the race's MT19937.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

constexpr int console_lines = 1000;
constexpr int console_line_size = 128;
constexpr int console_shown_max = 5;
constexpr double console_hold_seconds = 2.0;
constexpr double console_expire_seconds = 5.0;

struct message_ring {
    char lines[console_lines][console_line_size] = {};
    int write_index = 0;
    int shown = 0;
    double deadline = 0;
};
extern message_ring console_ring;
// The game clock in seconds (advanced by the frame loop); the console's deadlines use it.
extern double game_clock;

// Verbose lines appear only above 0 (--debug).
extern int debug_level;

// One message to the log and to the console ring.
void console_print(const char *text);
// The same, formatted (cut to 1023 characters on the way).
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Clears every line (start-up).
void console_clear();
// Drops the oldest shown line once the deadline has passed (the frame loop, once a frame).
void console_expire();
// The k-th most recent shown line, k = 1 for the newest; null when k is not shown.
const char *console_shown_line(int k);

// Never null: when memory runs out the program ends through out_of_memory_exit.
void *xmalloc(size_t size);
void *xrealloc(void *pointer, size_t size);
char *xstrdup(const char *text);
// Test observer: sees the size of every xmalloc and xrealloc request before it is made.
extern void (*xmalloc_observer)(size_t size);
// Closes audio and the window, shows "Error" / "Out of virtual memory" and exits with status 1.
[[noreturn]] void out_of_memory_exit();

// The stored copy equal to the text; the same pointer for every equal text, for the whole run.
const char *string_intern(const char *text);
// Stored names compared by lookups so far (a hash lookup compares about one).
extern size_t string_intern_compares;

// In place, ascending by compare (positive when a belongs after b); not stable.
void heap_sort(void *base, size_t count, size_t size, int (*compare)(const void *a, const void *b));
// heap_sort for an array of T with the comparison inlined (compare(a, b) as above, on
// elements): the same comparisons and swaps in the same order, so equal elements end where
// heap_sort leaves them. For sorts made every step.
template <class T, class Compare> void heap_sort_of(T *base, size_t count, Compare compare)
{
    auto sift_down = [&](size_t i, size_t n) {
        for (;;) {
            size_t c = 2 * i + 1;
            if (c >= n)
                return;
            if (c + 1 < n && compare(base[c + 1], base[c]) > 0)
                c++;
            if (compare(base[c], base[i]) <= 0)
                return;
            std::swap(base[c], base[i]);
            i = c;
        }
    };
    if (count < 2)
        return;
    for (size_t i = count / 2; i-- > 0;)
        sift_down(i, count);
    for (size_t n = count - 1; n > 0; n--) {
        std::swap(base[0], base[n]);
        sift_down(0, n);
    }
}

// MT19937.
void random_seed(uint32_t seed);
uint32_t random_next();

// The C runtime's 15-bit rand(), which misfires, fake loss and the editor expect.
int rand15();
void rand15_seed(uint32_t seed);
