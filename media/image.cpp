// Image readers and writers (PNG through libpng, PPM, PGM, the predictive Q6/Q7) and the
// mip chains that every texture upload sends whole.
#include "media/image.h"

#include "data/helpers.h"
#include "data/stream.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pixel buffers never exceed what a 32-bit size (and a stream's limit) can describe.
constexpr uint64_t image_bytes_max = 2147483647;
// Goes with the "%15s" scans below, whose buffers hold one byte more for the NUL; change them
// together.
constexpr int magic_max = 15;

int max_int(int a, int b)
{
    return a > b ? a : b;
}

} // namespace

// Adds up the levels down to 1x1, halving each side with the remainder dropped and never going
// below 1. A 5x3 image has 15 + 2 + 1 = 18 pixels (5x3, 2x1, 1x1). A result of 0 means sides that
// are not positive or a total that is too large.
size_t mip_chain_pixels(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    uint64_t total = 0;
    for (;;) {
        total += (uint64_t)w * (uint64_t)h;
        if ((uint64_t)w * h <= 1)
            break;
        w = max_int(1, w / 2);
        h = max_int(1, h / 2);
    }
    return total > image_bytes_max ? 0 : (size_t)total;
}

// The product is formed in 64 bits, where two int sides and up to four channels cannot wrap.
// Callers take 0 as a refusal, so it must be tested before anything is allocated.
size_t image_bytes(int w, int h, int channels)
{
    if (w <= 0 || h <= 0 || channels <= 0)
        return 0;
    uint64_t bytes = (uint64_t)w * (uint64_t)h * (uint64_t)channels;
    return bytes > image_bytes_max ? 0 : (size_t)bytes;
}

// Sides that mip_chain_pixels refuses come back as 0 and stay 0 through the multiplication.
size_t mip_chain_bytes(int w, int h, int channels)
{
    if (channels <= 0)
        return 0;
    uint64_t bytes = (uint64_t)mip_chain_pixels(w, h) * (uint64_t)channels;
    return bytes > image_bytes_max ? 0 : (size_t)bytes;
}

// Two RGBA sources reduced to one (a row or a column).
static void reduce_pair_rgba(const uint8_t *p0, const uint8_t *p1, uint8_t *out, int flags)
{
    // Colours are weighted by alpha so that a transparent pixel does not tint its neighbour: 200
    // at alpha 255 beside 0 at alpha 0 gives 200, not 100. With both alphas 0 the weights would
    // divide by zero, and with both 255 (sum 510) they are equal, so those cases take the plain
    // average.
    int a0 = p0[3], a1 = p1[3], t = a0 + a1;
    for (int c = 0; c < 3; c++)
        out[c] = (uint8_t)(t == 0 || t == 510 ? (p0[c] + p1[c]) / 2 : (p0[c] * a0 + p1[c] * a1) / t);
    out[3] = (uint8_t)(flags & mip_max_alpha ? max_int(a0, a1) : t / 2);
}

// Writes the next level directly behind the current one, so the buffer must have room for it. A
// 1x1 level has no successor and is left alone.
void mip_next(uint8_t *buffer, int w, int h, int bytes_per_pixel, int flags)
{
    if (w <= 0 || h <= 0 || (w == 1 && h == 1))
        return;
    const int b = bytes_per_pixel;
    uint8_t *out = buffer + (size_t)w * h * b;
    auto at = [&](int x, int y) { return buffer + ((size_t)y * w + x) * b; };
    if (w > 1 && h > 1) {
        // Odd sides round down and the last column or row is not sampled: a 5x3 level becomes 2x1
        // from columns 0 to 3 and rows 0 and 1.
        int nw = w / 2, nh = h / 2;
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++) {
                const uint8_t *p[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1),
                                       at(2 * x + 1, 2 * y + 1)};
                uint8_t *o = out + ((size_t)y * nw + x) * b;
                // Four bytes per pixel are taken to mean that the last one is alpha; with any
                // other size each byte is averaged by itself.
                if (b == 4) {
                    int a[4] = {p[0][3], p[1][3], p[2][3], p[3][3]};
                    int t = a[0] + a[1] + a[2] + a[3];
                    for (int c = 0; c < 3; c++) {
                        // The same two special cases as for a pair: no alpha at all, or four times
                        // 255.
                        if (t == 0 || t == 1020)
                            o[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                        else
                            o[c] = (uint8_t)((p[0][c] * a[0] + p[1][c] * a[1] + p[2][c] * a[2] + p[3][c] * a[3]) / t);
                    }
                    // With mip_max_alpha the strongest alpha survives: 255, 0, 0, 0 stays 255
                    // where the average would give 63. Thin opaque parts thus keep their alpha in
                    // the small levels.
                    o[3] = (uint8_t)(flags & mip_max_alpha ? max_int(max_int(a[0], a[1]), max_int(a[2], a[3])) : t / 4);
                } else {
                    for (int c = 0; c < b; c++)
                        o[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                }
            }
        return;
    }
    // A row (h == 1) or a column (w == 1): pairs along it.
    int n = (w > 1 ? w : h) / 2;
    // One side is already 1, so only the other is halved; a 5x1 row gives two pixels and its fifth
    // is left out.
    for (int i = 0; i < n; i++) {
        const uint8_t *p0 = w > 1 ? at(2 * i, 0) : at(0, 2 * i);
        const uint8_t *p1 = w > 1 ? at(2 * i + 1, 0) : at(0, 2 * i + 1);
        uint8_t *o = out + (size_t)i * b;
        if (b == 4)
            reduce_pair_rgba(p0, p1, o, flags);
        else
            for (int c = 0; c < b; c++)
                o[c] = (uint8_t)((p0[c] + p1[c]) / 2);
    }
}

// Expects level 0 to be filled in and the buffer to hold mip_chain_bytes. Each level is made from
// the one before it, not from level 0.
void mip_chain(uint8_t *buffer, int w, int h, int bytes_per_pixel, int flags)
{
    if (w <= 0 || h <= 0)
        return;
    while ((size_t)w * h > 1) {
        mip_next(buffer, w, h, bytes_per_pixel, flags);
        // Steps over the level just used, which lands exactly where mip_next has written its
        // output. The sides below must shrink by the same rule as in mip_next and
        // mip_chain_pixels, or the levels would no longer line up.
        buffer += (size_t)w * h * bytes_per_pixel;
        w = max_int(1, w / 2);
        h = max_int(1, h / 2);
    }
}

void mip_chain_rgb(uint8_t *buffer, int w, int h)
{
    mip_chain(buffer, w, h, 3, 0);
}

void mip_chain_rgba(uint8_t *buffer, int w, int h)
{
    mip_chain(buffer, w, h, 4, 0);
}

// A header number: white space and "#" comment lines, then a decimal number; -1 when
// missing or negative.
static int read_header_number(stream *s)
{
    stream_skip_comments(s);
    int value = 0;
    // One result covers both a missing and a negative number, so callers need only a single range
    // test.
    if (stream_scanf(s, "%d", &value) != 1 || value < 0)
        return -1;
    return value;
}

namespace {

// A picture that ends early is filled up (zeros for binary netpbm, 255 deltas for Q6/Q7, the
// missing-sample value for text netpbm) only while what is missing is no more than what came,
// plus this much: a header that declares more lies about its size, and is refused, so no
// picture costs more memory or work than its file's bytes can justify. The buffers grow as
// the data arrives, which holds for gzip streams too, whose size nobody knows in advance.
constexpr size_t image_missing_slack = 65536;
constexpr size_t image_first_block = 65536;

bool image_fillable(size_t got, size_t wanted)
{
    return wanted - got <= got + image_missing_slack;
}

// Level 0 as its bytes arrive: the buffer doubles with the data, never beyond wanted.
struct growing_buffer {
    uint8_t *data = nullptr;
    size_t size = 0, capacity = 0;
    ~growing_buffer() { free(data); }
    // Room for count bytes (at most wanted).
    void reserve_for(size_t count, size_t wanted)
    {
        if (count <= capacity)
            return;
        size_t next = capacity ? capacity : std::min(wanted, image_first_block);
        while (next < count)
            next = next >= wanted / 2 ? std::max(wanted, count) : next * 2;
        data = (uint8_t *)xrealloc(data, next);
        capacity = next;
    }
    void push(uint8_t value, size_t wanted)
    {
        reserve_for(size + 1, wanted);
        data[size++] = value;
    }
    // The buffer at its final size, handed over.
    uint8_t *release(size_t bytes)
    {
        uint8_t *p = (uint8_t *)xrealloc(data, bytes);
        data = nullptr;
        size = capacity = 0;
        return p;
    }
};

// Up to wanted bytes of the stream into the buffer; the bytes that came.
size_t read_growing(stream *s, growing_buffer &buffer, size_t wanted)
{
    while (buffer.size < wanted) {
        buffer.reserve_for(buffer.size + 1, wanted);
        size_t take = buffer.capacity - buffer.size;
        size_t got = stream_read(s, buffer.data + buffer.size, take);
        buffer.size += got;
        if (got < take)
            break;
    }
    return buffer.size;
}

// Where the stream stands; two equal marks mean that nothing was consumed in between.
struct stream_mark {
    uint32_t position;
    int pushed;
    bool operator==(const stream_mark &) const = default;
};

stream_mark mark_of(const stream *s)
{
    return {s->position, s->pushed};
}

bool sides_wanted(int width, int height, int want_w, int want_h)
{
    return (want_w <= 0 && want_h <= 0) || (width == want_w && height == want_h);
}

} // namespace

// The netpbm body after the magic: sides, maximum, samples. channels 3 (PPM) or 1 (PGM);
// chain asks for the mip chain behind level 0. Sides other than want_w x want_h (when given)
// give image_wrong_size before any sample is read.
static int netpbm_read(bool binary, int channels, bool chain, stream *s, uint8_t **pixels, int *w, int *h, int want_w,
                       int want_h)
{
    int width = read_header_number(s);
    int height = read_header_number(s);
    int maximum = read_header_number(s);
    // Sides of 0 have no pixels to scale and a maximum of 0 cannot be scaled.
    if (width <= 0 || height <= 0 || maximum <= 0)
        return 0;
    size_t level0 = image_bytes(width, height, channels);
    size_t total = chain ? mip_chain_bytes(width, height, channels) : level0;
    if (!level0 || !total)
        return 0;
    if (!sides_wanted(width, height, want_w, want_h)) {
        *w = width;
        *h = height;
        return image_wrong_size;
    }
    growing_buffer level;
    if (binary) {
        stream_getc(s);
        size_t got = read_growing(s, level, level0);
        if (got < level0 && !image_fillable(got, level0))
            return 0;
        // A file that ends early leaves zeros, never whatever the memory held.
        level.reserve_for(level0, level0);
        memset(level.data + got, 0, level0 - got);
        level.size = level0;
        if (maximum != 255)
            for (size_t i = 0; i < level0; i++)
                level.data[i] = (uint8_t)(level.data[i] * 255 / maximum);
    } else {
        // A missing sample counts as -1. A read that consumes nothing would repeat for every
        // sample after it, so the rest of the picture takes its value at once.
        stream_mark before = mark_of(s);
        while (level.size < level0) {
            stream_skip_comments(s);
            int value = -1;
            if (stream_scanf(s, "%d", &value) != 1)
                value = -1;
            level.push((uint8_t)((long long)value * 255 / maximum), level0);
            stream_mark after = mark_of(s);
            if (after == before) {
                size_t got = level.size;
                if (!image_fillable(got, level0))
                    return 0;
                level.reserve_for(level0, level0);
                memset(level.data + got, level.data[got - 1], level0 - got);
                level.size = level0;
                break;
            }
            before = after;
        }
    }
    uint8_t *buffer = level.release(total);
    if (chain)
        mip_chain(buffer, width, height, channels, 0);
    *pixels = buffer;
    *w = width;
    *h = height;
    return 1;
}

int ppm_read(const char *token, stream *s, uint8_t **pixels, int *w, int *h)
{
    if (!token || !s)
        return 0;
    bool binary = !strcmp(token, "P6");
    if (!binary && strcmp(token, "P3"))
        return 0;
    return netpbm_read(binary, 3, true, s, pixels, w, h, 0, 0);
}

static int pgm_read_body(stream *s, uint8_t **pixels, int *w, int *h, int want_w, int want_h)
{
    if (!s)
        return 0;
    char magic[magic_max + 1] = {};
    if (stream_scanf(s, "%15s", magic) != 1)
        return 0;
    bool binary = !strcmp(magic, "P5");
    if (!binary && strcmp(magic, "P2"))
        return 0;
    return netpbm_read(binary, 1, false, s, pixels, w, h, want_w, want_h);
}

int pgm_read(stream *s, uint8_t **pixels, int *w, int *h)
{
    return pgm_read_body(s, pixels, w, h, 0, 0);
}

int pgm_read_sized(stream *s, int want_w, int want_h, uint8_t **pixels, int *w, int *h)
{
    return pgm_read_body(s, pixels, w, h, want_w, want_h);
}

static int predictive_read_body(const char *token, stream *s, uint8_t **pixels, int *w, int *h, int bytes_per_pixel,
                                int want_w, int want_h)
{
    if (!token || !s || (bytes_per_pixel != 3 && bytes_per_pixel != 4))
        return 0;
    int file_channels;
    if (!strncmp(token, "Q6", 2))
        file_channels = 3;
    else if (!strncmp(token, "Q7", 2))
        file_channels = 4;
    else
        return 0;
    int width = read_header_number(s);
    int height = read_header_number(s);
    if (width <= 0 || height <= 0)
        return 0;
    size_t total = mip_chain_bytes(width, height, bytes_per_pixel);
    if (!total || !image_bytes(width, height, 4))
        return 0;
    if (!sides_wanted(width, height, want_w, want_h)) {
        *w = width;
        *h = height;
        return image_wrong_size;
    }
    stream_getc(s);
    // Every decoded channel, also those that are dropped, as the bytes arrive; the rows above
    // are the predictions' sources.
    const int channels = max_int(file_channels, bytes_per_pixel);
    const size_t row = (size_t)width * channels;
    const size_t wanted = row * height;
    const size_t file_bytes = (size_t)width * height * file_channels;
    growing_buffer plane;
    size_t got = 0;
    bool ended = false;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < channels; c++) {
                int prediction;
                const uint8_t *here = plane.data + plane.size;
                if (x == 0 && y == 0)
                    prediction = 0;
                else if (y == 0)
                    prediction = here[-channels];
                else if (x == 0)
                    prediction = here[-(ptrdiff_t)row];
                else {
                    prediction = here[-channels] + here[-(ptrdiff_t)row] - here[-(ptrdiff_t)row - channels];
                    prediction = prediction < 0 ? 0 : prediction > 255 ? 255 : prediction;
                }
                // A missing byte of the file counts as 255; a channel the file lacks has 0.
                int delta = 0;
                if (c < file_channels) {
                    int byte = ended ? -1 : stream_getc(s);
                    if (byte < 0 && !ended) {
                        ended = true;
                        if (!image_fillable(got, file_bytes))
                            return 0;
                    }
                    got += byte >= 0;
                    delta = (uint8_t)byte;
                }
                plane.push((uint8_t)(prediction + delta), wanted);
            }
        }
    }
    uint8_t *buffer = (uint8_t *)xmalloc(total);
    for (size_t p = 0; p < (size_t)width * height; p++)
        memcpy(buffer + p * bytes_per_pixel, plane.data + p * channels, bytes_per_pixel);
    mip_chain(buffer, width, height, bytes_per_pixel, 0);
    *pixels = buffer;
    *w = width;
    *h = height;
    return 1;
}

int predictive_image_read(const char *token, stream *s, uint8_t **pixels, int *w, int *h, int bytes_per_pixel)
{
    return predictive_read_body(token, s, pixels, w, h, bytes_per_pixel, 0, 0);
}

static int image_read_rgb_body(stream *s, uint8_t **pixels, int *w, int *h, int want_w, int want_h)
{
    if (!s)
        return 0;
    char magic[magic_max + 1] = {};
    if (stream_scanf(s, "%15s", magic) != 1)
        return 0;
    if (!strcmp(magic, "P3") || !strcmp(magic, "P6"))
        return netpbm_read(!strcmp(magic, "P6"), 3, true, s, pixels, w, h, want_w, want_h);
    if (!strcmp(magic, "Q6") || !strcmp(magic, "Q7"))
        return predictive_read_body(magic, s, pixels, w, h, 3, want_w, want_h);
    return 0;
}

int image_read_rgb(stream *s, uint8_t **pixels, int *w, int *h)
{
    return image_read_rgb_body(s, pixels, w, h, 0, 0);
}

int image_read_rgb_sized(stream *s, int want_w, int want_h, uint8_t **pixels, int *w, int *h)
{
    return image_read_rgb_body(s, pixels, w, h, want_w, want_h);
}

int image_load_rgba(const char *name, uint8_t **pixels, int *w, int *h)
{
    uint8_t *rgb = nullptr;
    int width = 0, height = 0, channels = 0;
    // PNG is tried first. A file that is not a PNG fails at the signature, its stream is closed by
    // the job, and the file is opened afresh below so that its magic can be read from the start.
    if (png_read_texture(name, &rgb, &width, &height, &channels)) {
        if (channels == 4) {
            *pixels = rgb;
            *w = width;
            *h = height;
            return 1;
        }
        size_t n = (size_t)width * height;
        uint8_t *rgba = (uint8_t *)xmalloc(n * 4);
        for (size_t i = 0; i < n; i++) {
            memcpy(rgba + i * 4, rgb + i * 3, 3);
            rgba[i * 4 + 3] = 255;
        }
        free(rgb);
        *pixels = rgba;
        *w = width;
        *h = height;
        return 1;
    }
    // The smart pointer closes the stream on each of the returns below.
    stream_ptr s(stream_open(name, "rb"));
    if (!s)
        return 0;
    char magic[magic_max + 1] = {};
    if (stream_scanf(s.get(), "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "Q6") && strcmp(magic, "Q7"))
        return 0;
    return predictive_image_read(magic, s.get(), pixels, w, h, 4);
}

// The counterpart of predictive_image_read: writes the header, then one byte per sample. It
// returns the size in bytes, and the caller owns *out; 0 means bad arguments and leaves *out
// untouched.
size_t predictive_image_encode(const uint8_t *pixels, int w, int h, int bytes_per_pixel, uint8_t **out)
{
    size_t body = image_bytes(w, h, bytes_per_pixel);
    if (!pixels || !out || !body || (bytes_per_pixel != 3 && bytes_per_pixel != 4))
        return 0;
    char header[64];
    // The LF after the height is the one byte the reader skips before the samples. A 64x32 RGB
    // image starts with "Q6", LF, "64 32", LF.
    int n = snprintf(header, sizeof header, "Q%d\n%d %d\n", bytes_per_pixel == 3 ? 6 : 7, w, h);
    uint8_t *bytes = (uint8_t *)xmalloc((size_t)n + body);
    memcpy(bytes, header, (size_t)n);
    const int b = bytes_per_pixel;
    // Predicts from the original pixels. The reader predicts from decoded ones, and since the
    // coding loses nothing, both see the same values.
    auto value = [&](int x, int y, int c) { return (int)pixels[((size_t)y * w + x) * b + c]; };
    uint8_t *o = bytes + n;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < b; c++) {
                // These cases and the clamping must match the reader's exactly; a change on one
                // side alone would spoil the pixels that follow.
                int prediction;
                if (x == 0 && y == 0)
                    prediction = 0;
                else if (y == 0)
                    prediction = value(x - 1, y, c);
                else if (x == 0)
                    prediction = value(x, y - 1, c);
                else {
                    prediction = value(x - 1, y, c) + value(x, y - 1, c) - value(x - 1, y - 1, c);
                    prediction = prediction < 0 ? 0 : prediction > 255 ? 255 : prediction;
                }
                *o++ = (uint8_t)(value(x, y, c) - prediction);
            }
    *out = bytes;
    return (size_t)n + body;
}

// libpng I/O on streams.

void stream_png_read(png_struct_def *png, unsigned char *data, size_t length)
{
    stream *s = (stream *)png_get_io_ptr(png);
    // libpng has no result for a partial read, so a short one has to be raised as an error.
    // png_error does not return.
    if (stream_read(s, data, length) != length)
        png_error(png, "short read");
}

void stream_png_write(png_struct_def *png, unsigned char *data, size_t length)
{
    stream *s = (stream *)png_get_io_ptr(png);
    // Raised as an error for the same reason, which makes png_write_body return false.
    if (stream_write(s, data, length) != length)
        png_error(png, "short write");
}

void stream_png_flush(png_struct_def *png)
{
    stream_flush((stream *)png_get_io_ptr(png));
}

namespace {

// libpng errors jump back to the reader or writer silently: readers print nothing.
[[noreturn]] void png_silent_error(png_structp png, png_const_charp)
{
    // Lands in the setjmp of the body function that is running, which then returns false.
    // Destructors of objects between here and there do not run, so what must be freed belongs in
    // png_job.
    png_longjmp(png, 1);
}

void png_silent_warning(png_structp, png_const_charp) {}

// Everything a libpng call may leave behind when it jumps back; freed in one place.
struct png_job {
    stream *s = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    uint8_t *pixels = nullptr;
    png_bytep *rows = nullptr;
    // Selects the matching destroy call below, so it has to be set before the png struct is
    // created.
    bool writing = false;

    // Works for a job stopped at any stage, because members not yet filled are null. The libpng
    // structs go first, while the stream they refer to is still open.
    ~png_job()
    {
        if (png) {
            if (writing)
                png_destroy_write_struct(&png, &info);
            else
                png_destroy_read_struct(&png, info ? &info : nullptr, end_info ? &end_info : nullptr);
        }
        free(rows);
        // Frees the pixels unless the reader has handed them out and set this member to null.
        free(pixels);
        if (s)
            stream_close(s);
    }
};

// libpng allocates a text or other ancillary chunk whole, at the length its header declares,
// before reading its data (a 500-byte file asked for 2 GB), and this libpng applies no limit of
// its own there. Its allocations go through this one, which refuses more than a row of the
// largest picture could need: libpng then skips the chunk and fails at the end of the data.
constexpr png_alloc_size_t png_allocation_max = (png_alloc_size_t)64 << 20;

png_voidp png_bounded_malloc(png_structp, png_alloc_size_t bytes)
{
    return bytes <= png_allocation_max ? malloc((size_t)bytes) : nullptr;
}

void png_bounded_free(png_structp, png_voidp p) { free(p); }

// Opens the name and checks the signature; sets up reading past the 8 signature bytes.
bool png_begin_read(png_job &job, const char *name)
{
    if (!name)
        return false;
    job.s = stream_open(name, "rb");
    if (!job.s)
        return false;
    png_byte signature[8];
    if (stream_read(job.s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return false;
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning,
                                       nullptr, png_bounded_malloc, png_bounded_free);
    if (!job.png)
        return false;
    job.info = png_create_info_struct(job.png);
    job.end_info = png_create_info_struct(job.png);
    return job.info && job.end_info;
}

int text_flags(png_structp png, png_infop info)
{
    png_textp text = nullptr;
    int count = 0;
    int flags = 0;
    // The keys are searched in the values of the text entries, whatever their keywords are, and
    // may stand anywhere inside. One value can set both flags.
    if (png_get_text(png, info, &text, &count) > 0)
        for (int i = 0; i < count; i++) {
            if (!text[i].text)
                continue;
            // When no length is given, the text is measured up to its NUL.
            std::string value(text[i].text, text[i].text_length ? text[i].text_length : strlen(text[i].text));
            if (value.find(png_key_max_alpha) != std::string::npos)
                flags |= mip_max_alpha;
            if (value.find(png_key_custom) != std::string::npos)
                flags |= mip_custom;
        }
    return flags;
}

// An interlaced picture comes in passes over the whole of it, so it cannot grow with its data:
// it is held to this size (the game writes none; a texture of 4096 x 4096 RGBA fits).
constexpr size_t png_interlaced_bytes_max = (size_t)64 << 20;

// Level 0 into job.pixels, row y at y * stride. A plain picture is read row by row into a
// buffer that grows as the rows arrive, so a header that declares a huge picture costs no
// more than the file's data; libpng's error on a missing row jumps back to the caller.
void png_read_level0(png_job &job, png_uint_32 height, size_t stride, bool interlaced)
{
    size_t bytes = (size_t)height * stride;
    if (interlaced) {
        if (bytes > png_interlaced_bytes_max)
            png_error(job.png, "interlaced picture too large");
        job.pixels = (uint8_t *)xmalloc(bytes);
        job.rows = (png_bytep *)xmalloc(sizeof(png_bytep) * height);
        for (png_uint_32 y = 0; y < height; y++)
            job.rows[y] = job.pixels + (size_t)y * stride;
        png_read_image(job.png, job.rows);
        return;
    }
    size_t capacity = 0;
    for (png_uint_32 y = 0; y < height; y++) {
        size_t need = (size_t)(y + 1) * stride;
        if (need > capacity) {
            capacity = std::min(bytes, std::max(need, capacity ? capacity * 2 : std::max(stride, (size_t)65536)));
            job.pixels = (uint8_t *)xrealloc(job.pixels, capacity);
        }
        png_read_row(job.png, job.pixels + (size_t)y * stride, nullptr);
    }
}

// The reading part of png_read_texture; every resource lives in the job.
bool png_texture_body(png_job &job, int *w, int *h, int *channels, int *flags)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_set_read_fn(job.png, job.s, stream_png_read);
    png_set_sig_bytes(job.png, 8);
    png_read_info(job.png, job.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    int n = colour & PNG_COLOR_MASK_ALPHA ? 4 : 3;
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(job.png);
        n = 4;
    }
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    size_t total = mip_chain_bytes((int)width, (int)height, n);
    if (!total)
        return false;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job.png);
    if ((colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(job.png);
    if (depth == 16)
        png_set_strip_16(job.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job.png);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != (size_t)width * n)
        return false;
    png_read_level0(job, height, (size_t)width * n, interlace != PNG_INTERLACE_NONE);
    job.pixels = (uint8_t *)xrealloc(job.pixels, total);
    png_read_end(job.png, job.end_info);
    *flags = text_flags(job.png, job.info) | text_flags(job.png, job.end_info);
    *w = (int)width;
    *h = (int)height;
    *channels = n;
    return true;
}

// Copies the levels of a picture that holds its own smaller levels: base on top, level 1
// below it at the left edge, each further level below the last one, or to its right when
// the picture has no room left below.
uint8_t *custom_chain(const uint8_t *picture, int w, int picture_h, int n, int channels, int flags)
{
    // n is the height of level 0, while picture_h also covers the smaller levels stored below it.
    // The result is a separate buffer, packed as the other chains here are.
    uint8_t *chain = (uint8_t *)xmalloc(mip_chain_bytes(w, n, channels));
    uint8_t *level = chain, *previous = nullptr;
    int lw = w, lh = n, row = 0, column = 0, previous_w = 0, previous_h = 0;
    for (;;) {
        // Level 0 always fits, as n is less than picture_h, so previous is set whenever this
        // branch is taken.
        if (row + lh > picture_h || column + lw > w) {
            // The picture does not hold this level where it belongs (an odd width): the
            // rest of the chain is reduced from the last level copied.
            mip_chain(previous, previous_w, previous_h, channels, flags);
            break;
        }
        // Rows are picked out of the full-width picture and packed tightly, as the level is
        // narrower than the picture from level 1 on.
        for (int y = 0; y < lh; y++)
            memcpy(level + (size_t)y * lw * channels, picture + ((size_t)(row + y) * w + column) * channels,
                   (size_t)lw * channels);
        if (lw == 1 && lh == 1)
            break;
        // For an 8x12 picture, level 0 fills rows 0 to 7, the 4x4 level sits at row 8, column 0,
        // the 2x2 level at row 8, column 4, and the 1x1 level at row 10, column 4.
        if (row + lh < picture_h)
            row += lh;
        else
            column += lw;
        previous = level;
        previous_w = lw;
        previous_h = lh;
        level += (size_t)lw * lh * channels;
        lw = max_int(1, lw / 2);
        lh = max_int(1, lh / 2);
    }
    return chain;
}

} // namespace

// Returns the pixels with a complete mip chain, taken from the picture itself or reduced from
// level 0. The height handed back can be smaller than the file's, because custom levels are not
// part of level 0.
int png_read_texture(const char *name, uint8_t **pixels, int *w, int *h, int *channels)
{
    png_job job;
    if (!png_begin_read(job, name))
        return 0;
    int width = 0, height = 0, n = 0, flags = 0;
    if (!png_texture_body(job, &width, &height, &n, &flags))
        return 0;
    if (flags & mip_custom) {
        // A custom picture is one and a half times as high as level 0: a height of 384 gives a
        // base of 256. A height of 100 gives 66, and 200 differs from 198, so the division was not
        // exact and the warning follows.
        int base = 2 * height / 3;
        if (2 * height == 3 * base) {
            // Copies out of job.pixels, which stays with the job and is freed on return; the
            // caller gets the new buffer.
            uint8_t *chain = custom_chain(job.pixels, width, height, base, n, flags & mip_max_alpha);
            *pixels = chain;
            *w = width;
            *h = base;
            *channels = n;
            return 1;
        }
        char message[1024];
        // The 950 cuts a long name so that the closing quote still fits into the message.
        snprintf(message, sizeof message, "Warning: Invalid height for custom MIP map in '%.950s'", name);
        console_print(message);
    }
    // Without custom levels (or after the warning) the chain is reduced from level 0.
    mip_chain(job.pixels, width, height, n, flags & mip_max_alpha);
    *pixels = job.pixels;
    // Hands the buffer to the caller; without this line the job's destructor would free it.
    job.pixels = nullptr;
    *w = width;
    *h = height;
    *channels = n;
    return 1;
}

static bool png_gray16_body(png_job &job, int *w, int *h)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_set_read_fn(job.png, job.s, stream_png_read);
    png_set_sig_bytes(job.png, 8);
    png_read_info(job.png, job.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    size_t bytes = image_bytes((int)width, (int)height, 2);
    if (!bytes)
        return false;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job.png);
    if ((colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(job.png);
    if (depth == 16)
        png_set_swap(job.png);
    if (colour & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(job.png);
    if (colour & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray(job.png, PNG_ERROR_ACTION_NONE, -1.0, -1.0);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    bool wide = depth == 16;
    if (png_get_rowbytes(job.png, job.info) != (size_t)width * (wide ? 2 : 1))
        return false;
    png_read_level0(job, height, (size_t)width * 2, interlace != PNG_INTERLACE_NONE);
    png_read_end(job.png, job.end_info);
    if (!wide) {
        // Each row's 8-bit samples sit at its start; widen back to front so none is
        // overwritten before it is read.
        for (png_uint_32 y = 0; y < height; y++) {
            uint8_t *row = job.pixels + (size_t)y * width * 2;
            uint16_t *out = (uint16_t *)row;
            for (png_uint_32 x = width; x-- > 0;)
                out[x] = (uint16_t)(row[x] * 257);
        }
    }
    *w = (int)width;
    *h = (int)height;
    return true;
}

int png_read_gray16(const char *name, uint16_t **samples, int *w, int *h)
{
    png_job job;
    if (!png_begin_read(job, name))
        return 0;
    int width = 0, height = 0;
    if (!png_gray16_body(job, &width, &height))
        return 0;
    *samples = (uint16_t *)job.pixels;
    // Passes the buffer to the caller and keeps the job from freeing it.
    job.pixels = nullptr;
    *w = width;
    *h = height;
    return 1;
}

// The shared writer: 16-bit grey or 8-bit RGB rows already pointed at.
static bool png_write_body(png_job &job, int w, int h, int depth, int colour, int transforms)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_set_write_fn(job.png, job.s, stream_png_write, stream_png_flush);
    png_set_IHDR(job.png, job.info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_write_png takes the rows from the info struct, so they must be attached before it runs.
    // It then writes the header, the image and the end chunk.
    png_set_rows(job.png, job.info, job.rows);
    png_write_png(job.png, job.info, transforms, nullptr);
    return true;
}

static int png_write(const char *name, const uint8_t *pixels, int w, int h, bool gray16)
{
    if (!name || !pixels || !image_bytes(w, h, gray16 ? 2 : 3))
        return 0;
    png_job job;
    // Set at once, so that the job uses the write variant of the destroy call on each early
    // return.
    job.writing = true;
    job.s = stream_open(name, "wb");
    if (!job.s)
        return 0;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning);
    if (!job.png)
        return 0;
    job.info = png_create_info_struct(job.png);
    if (!job.info)
        return 0;
    // The rows point into the caller's pixels without copying them. job.pixels stays null, so the
    // job frees the pointer table but not the image.
    job.rows = (png_bytep *)xmalloc(sizeof(png_bytep) * h);
    size_t row_bytes = (size_t)w * (gray16 ? 2 : 3);
    for (int y = 0; y < h; y++) {
        // Screenshots arrive bottom row first; the PNG wants the top row first.
        int source = gray16 ? y : h - 1 - y;
        // For RGB with a height of 3, the first PNG row comes from source row 2; grey images keep
        // their order.
        job.rows[y] = (png_bytep)(pixels + (size_t)source * row_bytes);
    }
    // The swap turns little-endian samples into the high-byte-first order of PNG. 8-bit RGB needs
    // no change.
    bool ok = gray16 ? png_write_body(job, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_TRANSFORM_SWAP_ENDIAN)
                     : png_write_body(job, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY);
    if (!ok)
        return 0;
    // stream_close reports nothing, so the buffered bytes are flushed first; a failed flush then
    // shows up in the result.
    int flushed = stream_flush(job.s) == 0;
    stream_close(job.s);
    // The stream is already closed, and the job's destructor would otherwise close it a second
    // time.
    job.s = nullptr;
    return flushed;
}

int png_write_gray16(const char *name, const uint16_t *samples, int w, int h)
{
    return png_write(name, (const uint8_t *)samples, w, h, true);
}

// Expects three bytes per pixel without padding between rows, the bottom row first.
int png_write_rgb(const char *name, const uint8_t *pixels, int w, int h)
{
    return png_write(name, pixels, w, h, false);
}
