// The game's file handle: reads loose files, ".saf" archive members and gzip files through
// one interface, writes plain files, and scans text with its own scanf, so a loader never
// knows where its bytes come from. Names are resolved by data/files.h.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <zlib.h>

constexpr int stream_input_size = 16384;  // compressed bytes read at a time
constexpr int stream_window_size = 1024;  // inflated bytes kept at a time
constexpr uint32_t stream_no_limit = 2147483647;

struct stream {
    FILE *file = nullptr;
    int32_t base = 0;                  // where the stream's data starts in the file
    uint32_t limit = stream_no_limit;  // bytes that may be read from the base
    uint32_t position = 0;             // bytes delivered so far (inflated ones for gzip)
    int pushed = -1;                   // one byte read ahead, or -1
    int gzip = 0;                      // the data is a gzip file, read inflated
    uint32_t compressed_limit = 0;     // compressed bytes available
    uint32_t compressed_read = 0;      // compressed bytes read so far
    int end = 0;                       // the deflate stream has ended
    int inflating = 0;                 // the inflate state is live and must be ended
    z_stream inflate = {};
    unsigned char input[stream_input_size];
    unsigned char window[stream_window_size];
    unsigned char *read_pointer = nullptr; // next undelivered byte of the window
};

// A mode is read-only when it holds "r" and no "+".
int stream_mode_read_only(const char *mode);

// Opens a name ("@name" for data, else a plain path) with an fopen mode; null on failure.
stream *stream_open(const char *name, const char *mode);
// Opens into a caller's record; 1/0.
int stream_open_into(stream *s, const char *name, const char *mode);
// Opens a plain path; for reading, falls back to path + ".gz" read inflated. 1/0.
int file_open_plain(stream *s, const char *path, const char *mode);
// Starts reading the stream's data as a gzip file (header checked, raw inflate). 1/0.
int gzip_start(stream *s);
void stream_close(stream *s);
void stream_close_file(stream *s);

struct stream_closer {
    void operator()(stream *s) const
    {
        if (s)
            stream_close(s);
    }
};
using stream_ptr = std::unique_ptr<stream, stream_closer>;

// Reading: the pushed byte first, never past the limit, gzip inflated.
int stream_getc(stream *s);  // 0..255, or -1 at the end
int stream_peekc(stream *s); // the next byte without consuming it, or -1
// fgets: at most size - 1 bytes, up to and including LF; null when nothing came.
char *stream_gets(stream *s, char *buffer, int size);
size_t stream_read(stream *s, void *buffer, size_t count);
// The game's own scanf (not the C library's): conversions d i o x X f s c [ n %, widths,
// "*", h l ll L q. Returns the conversions stored, or -1 when a literal failed to match or
// the input ended before the first conversion.
int stream_scanf(stream *s, const char *format, ...);
int stream_vscanf(stream *s, const char *format, va_list args);
// The next "%d", or -2147483648 when none could be read.
int stream_read_int(stream *s);
constexpr int stream_no_int = INT32_MIN;
// Skips lines whose first non-blank character is "#".
void stream_skip_comments(stream *s);

// Writing, plain files only.
int stream_putc(stream *s, int byte); // 1 on success
int stream_puts(stream *s, const char *text);
size_t stream_write(stream *s, const void *data, size_t count);
int stream_printf(stream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
int stream_flush(stream *s);

// Moves to offset (below the limit) of a stream that is not gzip; 1 when moved.
int stream_seek(stream *s, int32_t offset);
