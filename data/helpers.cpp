// The console ring, allocation, interning, heap sort and the random generators.
#include "data/helpers.h"

#include "platform/audio.h"
#include "platform/base.h"
#include "platform/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

int debug_level = 0;
message_ring console_ring;
double game_clock;

void console_print(const char *text)
{
    size_t n = strlen(text);
    // The text is passed as an argument, so a percent sign in it prints literally; the format adds
    // a newline only where the text lacks one.
    tavl_log(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
    char *line = console_ring.lines[console_ring.write_index];
    console_ring.write_index = (console_ring.write_index + 1) % console_lines;
    // The ring keeps at most 127 characters plus the terminator, while the log gets the whole
    // text.
    snprintf(line, console_line_size, "%s", text);
    if (console_ring.shown < console_shown_max)
        console_ring.shown++;
    // A new message restarts the wait for every shown line, not just its own.
    console_ring.deadline = game_clock + console_hold_seconds;
}

void console_printf(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_print(text);
}

void console_clear()
{
    console_ring = message_ring{};
}

void console_expire()
{
    if (game_clock > console_ring.deadline && console_ring.shown > 0) {
        // Lines are counted back from the newest, so a lower count hides the oldest while its text
        // stays in the ring. With the last message at 10.0, the first line goes once the clock
        // passes 12, and each later one more than 5 seconds after the previous drop.
        console_ring.shown--;
        console_ring.deadline = game_clock + console_expire_seconds;
    }
}

const char *console_shown_line(int k)
{
    if (k < 1 || k > console_ring.shown)
        return nullptr;
    // The extra addition keeps the remainder non-negative: with write_index 0 and k 1, -1 becomes
    // 999, the last slot.
    int index = ((console_ring.write_index - k) % console_lines + console_lines) % console_lines;
    return console_ring.lines[index];
}

void out_of_memory_exit()
{
    tavl_audio_close_current();
    tavl_gl_close_current();
    tavl_message_box("Error", "Out of virtual memory");
    exit(1);
}

void (*xmalloc_observer)(size_t size);

void *xmalloc(size_t size)
{
    if (xmalloc_observer)
        xmalloc_observer(size);
    // malloc(0) may return null, which the next test would take for exhausted memory.
    void *p = malloc(size ? size : 1);
    if (!p)
        out_of_memory_exit();
    return p;
}

void *xrealloc(void *pointer, size_t size)
{
    if (xmalloc_observer)
        xmalloc_observer(size);
    void *p = realloc(pointer, size ? size : 1);
    if (!p)
        out_of_memory_exit();
    return p;
}

char *xstrdup(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)xmalloc(n);
    memcpy(copy, text, n);
    return copy;
}

static dyn_array string_table;
size_t string_intern_compares;

namespace {

// Equality of two names, counted, so the tests and the bench can see how many stored names
// a lookup looks at.
struct counted_equal {
    bool operator()(std::string_view a, std::string_view b) const
    {
        string_intern_compares++;
        return a == b;
    }
};

// The stored copies by their text: a run keeps every texture, model and track name it ever
// saw, and a linear search over them made big object files slow to load.
std::unordered_set<std::string_view, std::hash<std::string_view>, counted_equal> &string_index()
{
    static std::unordered_set<std::string_view, std::hash<std::string_view>, counted_equal> index;
    return index;
}

} // namespace

const char *string_intern(const char *text)
{
    if (!string_table.items && !tavl_array_init(&string_table, sizeof(char *)))
        out_of_memory_exit();
    auto &index = string_index();
    auto found = index.find(std::string_view(text));
    // The view covers a terminated copy made below, so its data works as a C string. The set's
    // keys point into those copies, so they must be neither freed nor changed.
    if (found != index.end())
        return found->data();
    char *copy = xstrdup(text);
    // A table that cannot grow still hands out the copy, unrecorded.
    if (tavl_array_append(&string_table, &copy))
        index.insert(std::string_view(copy));
    return copy;
}

static void swap_bytes(char *a, char *b, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Expects both subtrees below i to be heaps already; n is the heap's end, and elements from n on
// are left alone.
static void sift_down(char *base, size_t i, size_t n, size_t size, int (*compare)(const void *, const void *))
{
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n)
            return;
        if (c + 1 < n && compare(base + (c + 1) * size, base + c * size) > 0)
            c++;
        if (compare(base + c * size, base + i * size) <= 0)
            return;
        swap_bytes(base + c * size, base + i * size, size);
        i = c;
    }
}

void heap_sort(void *base_pointer, size_t count, size_t size, int (*compare)(const void *, const void *))
{
    if (count < 2)
        return;
    char *base = (char *)base_pointer;
    // Starts at the last element that has a child and works back to the root: for 5 elements, i
    // takes 1, then 0.
    for (size_t i = count / 2; i-- > 0;)
        sift_down(base, i, count, size, compare);
    // The largest element moves to the end, then the heap shrinks by one so it stays there.
    for (size_t n = count - 1; n > 0; n--) {
        swap_bytes(base, base + n * size, size);
        sift_down(base, 0, n, size, compare);
    }
}

static uint32_t mt[624];
// Values 0 to 623 pick the next word, and 624 means the block is used up.
static int mt_index = 625; // unseeded

void random_seed(uint32_t seed)
{
    mt[0] = seed;
    for (uint32_t i = 1; i < 624; i++)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    mt_index = 624;
}

uint32_t random_next()
{
    if (mt_index > 624)
        random_seed(5489u); // the reference generator's default seed
    if (mt_index == 624) {
        for (int i = 0; i < 624; i++) {
            uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7fffffffu);
            // The update runs in place and in ascending order, so later words use renewed ones: i
            // = 227 reads the new mt[0].
            mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
        }
        mt_index = 0;
    }
    uint32_t y = mt[mt_index++];
    // These shifts scramble only the returned value; the stored state stays as it was.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

static uint32_t rand15_state = 1;

int rand15()
{
    // Unsigned arithmetic wraps at 32 bits. From state 1 the new state is 2745024, whose upper
    // half gives 41.
    rand15_state = rand15_state * 214013u + 2531011u;
    return (int)((rand15_state >> 16) & 0x7fff);
}

void rand15_seed(uint32_t seed)
{
    rand15_state = seed;
}
