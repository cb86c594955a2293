// The builder's registry and the helpers that generators write their files with.
#include "tools/builder.h"

#include "data/files.h"
#include "media/image.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Static registrations fill a process-wide list of generators, and each generator adds loose files
// and archive members to the shared builder struct, where they stay in memory in the order they
// arrive. Every put checks its path and refuses duplicates; a refusal goes through builder_fail,
// which sets a flag and returns, so the caller carries on. The remaining functions are encoders
// that turn text, pixels or members into byte vectors, ready to be put. They use no clock and no
// random state, which keeps repeated builds identical.
std::vector<builder_generator> &registry()
{
    // Constructed on the first call, so registrations from other source files can run in any order
    // during static initialisation and still find a live vector.
    static std::vector<builder_generator> generators;
    return generators;
}

bool path_ok(builder &b, const std::string &path)
{
    if (!data_rest_valid(path.c_str()) || path.back() == '/') {
        builder_fail(b, "bad data path '%s'", path.c_str());
        return false;
    }
    return true;
}

// Low byte first whatever the machine's byte order: 0x12345678 is appended as 78 56 34 12.
void put_le32(builder_bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

builder_registration::builder_registration(const char *name, builder_generator_fn fn)
{
    registry().push_back({name, fn});
}

std::vector<builder_generator> builder_generators()
{
    // A sorted copy, because the registry's own order follows static initialisation across source
    // files and could change with link order. strcmp compares bytes, so upper case sorts before
    // lower case.
    std::vector<builder_generator> list = registry();
    std::sort(list.begin(), list.end(),
              [](const builder_generator &a, const builder_generator &c) { return strcmp(a.name, c.name) < 0; });
    return list;
}

void builder_fail(builder &b, const char *format, ...)
{
    // Longer messages are cut to 1023 characters by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "kv_databuild: %s: %s\n", b.generator.empty() ? "builder" : b.generator.c_str(), text);
    b.failed = 1;
}

void builder_put_file(builder &b, const std::string &path, builder_bytes bytes)
{
    if (!path_ok(b, path))
        return;
    for (const builder_file &f : b.files)
        if (f.path == path) {
            builder_fail(b, "file '%s' put twice", path.c_str());
            return;
        }
    b.files.push_back({path, std::move(bytes)});
}

void builder_put_member(builder &b, const std::string &archive, const std::string &member, builder_bytes bytes,
                        bool gzip)
{
    if (!path_ok(b, archive))
        return;
    // The size test comes first: it keeps the subtraction from wrapping on short names and also
    // rejects a bare ".saf".
    if (archive.size() <= 4 || archive.compare(archive.size() - 4, 4, ".saf") != 0) {
        builder_fail(b, "archive '%s' does not end in .saf", archive.c_str());
        return;
    }
    // The suffix is added before the checks, so the length limit and the duplicate test see the
    // stored name: "a" with gzip collides with a plain "a.gz". A name of 1000 bytes, a size of up
    // to 20 digits, a space and LF make 1022 bytes.
    std::string name = gzip ? member + ".gz" : member;
    // The directory line ("size name" and LF) must stay within 1023 bytes.
    if (!path_ok(b, name) || name.find('\n') != std::string::npos || name.find("//") != std::string::npos ||
        name.size() > 1000) {
        builder_fail(b, "bad member name '%s'", name.c_str());
        return;
    }
    if (gzip)
        bytes = builder_gzip(bytes);
    builder_archive *target = nullptr;
    for (builder_archive &a : b.archives)
        if (a.path == archive)
            target = &a;
    if (!target) {
        b.archives.push_back({archive, {}});
        // Taken after the push_back, which may move the archives and would leave an earlier
        // pointer dangling.
        target = &b.archives.back();
    }
    for (const builder_archive_member &m : target->members)
        if (m.name == name) {
            builder_fail(b, "member '%s' put twice into '%s'", name.c_str(), archive.c_str());
            return;
        }
    target->members.push_back({name, std::move(bytes)});
}

builder_bytes builder_text(const std::string &text)
{
    return builder_bytes(text.begin(), text.end());
}

// Formats twice: the first pass only measures, the second writes into a string of exactly that
// size. The measuring pass uses up its va_list, hence the copy. A formatting error gives an empty
// string.
std::string builder_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), (size_t)n + 1, format, args);
    va_end(args);
    return text;
}

// Window bits of -15 make zlib emit a bare deflate stream, so the header and the trailer (CRC-32
// and length of the uncompressed bytes, both little-endian) are written here. Empty input gives 10
// + 2 + 8 = 20 bytes.
builder_bytes builder_gzip(const builder_bytes &bytes)
{
    // Header: magic, deflate, no flags, modification time 0, extra flags 2 (best), Unix.
    builder_bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 3};
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    size_t header = out.size();
    // deflateBound reserves the worst case, so a single deflate call with Z_FINISH can complete;
    // the excess is trimmed afterwards.
    out.resize(header + deflateBound(&z, (uLong)bytes.size()));
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = out.data() + header;
    z.avail_out = (uInt)(out.size() - header);
    deflate(&z, Z_FINISH);
    out.resize(header + z.total_out);
    deflateEnd(&z);
    put_le32(out, (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size()));
    put_le32(out, (uint32_t)bytes.size());
    return out;
}

// A 2 by 1 "P6" image is the 11-byte header "P6\n2 1\n255\n" followed by 2 * 1 * 3 = 6 pixel
// bytes.
static builder_bytes netpbm(const char *magic, int w, int h, int channels, const uint8_t *pixels)
{
    builder_bytes out = builder_text(builder_format("%s\n%d %d\n255\n", magic, w, h));
    out.insert(out.end(), pixels, pixels + (size_t)w * h * channels);
    return out;
}

builder_bytes builder_ppm(int w, int h, const uint8_t *rgb)
{
    return netpbm("P6", w, h, 3, rgb);
}

builder_bytes builder_pgm(int w, int h, const uint8_t *grey)
{
    return netpbm("P5", w, h, 1, grey);
}

builder_bytes builder_predictive(int w, int h, int bytes_per_pixel, const uint8_t *pixels)
{
    uint8_t *bytes = nullptr;
    size_t n = predictive_image_encode(pixels, w, h, bytes_per_pixel, &bytes);
    // The encoder's buffer belongs to this function, so it is copied into the vector and then
    // released with free.
    builder_bytes out(bytes, bytes + n);
    free(bytes);
    return out;
}

namespace {

void memory_write(png_structp png, png_bytep data, size_t length)
{
    builder_bytes *out = (builder_bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

// Must exist although memory needs no flushing: given a null flush function, libpng may install
// its default, which treats the io pointer as a FILE.
void memory_flush(png_structp) {}

// libpng requires that an error handler never return; the jump lands in png_run's setjmp, which
// then yields 1.
[[noreturn]] void png_fail(png_structp png, png_const_charp message)
{
    fprintf(stderr, "kv_databuild: libpng: %s\n", message);
    png_longjmp(png, 1);
}

// The libpng calls alone, so that no C++ object lives across the jump back.
bool png_run(png_structp png, png_infop info, builder_bytes *out, int w, int h, int depth, int colour,
             png_bytepp rows, png_textp chunks, int chunk_count, int transforms)
{
    // Must precede the other libpng calls here, since png_fail jumps back to it. Cleanup is left
    // to png_encode.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, memory_write, memory_flush);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (chunk_count)
        png_set_text(png, info, chunks, chunk_count);
    png_set_rows(png, info, rows);
    png_write_png(png, info, transforms, nullptr);
    return true;
}

// Rows and text chunks are only pointers into the caller's pixels and strings, which must stay
// alive until png_run returns. On failure `out` may hold a partial image, so callers discard it.
bool png_encode(builder_bytes &out, int w, int h, int depth, int colour, const uint8_t *pixels, size_t row_bytes,
                const std::vector<builder_png_text> &texts, int transforms)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; y++)
        rows[(size_t)y] = (png_bytep)(pixels + (size_t)y * row_bytes);
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        chunks[i] = png_text{};
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = (png_charp)texts[i].key.c_str();
        chunks[i].text = (png_charp)texts[i].value.c_str();
        chunks[i].text_length = texts[i].value.size();
    }
    bool ok = info && png_run(png, info, &out, w, h, depth, colour, rows.data(), chunks.data(), (int)chunks.size(),
                              transforms);
    png_destroy_write_struct(&png, &info);
    return ok;
}

} // namespace

builder_bytes builder_png(int w, int h, int channels, const uint8_t *pixels, const std::vector<builder_png_text> &texts)
{
    // Indexed by channel count; entry 0 is a filler, and the range test runs before the lookup.
    static const int colours[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    builder_bytes out;
    if (channels < 1 || channels > 4 || w <= 0 || h <= 0 ||
        !png_encode(out, w, h, 8, colours[channels], pixels, (size_t)w * channels, texts, PNG_TRANSFORM_IDENTITY))
        return {};
    return out;
}

// PNG stores the high byte first, so the transform swaps each pair: a little-endian 0x1234 lies in
// memory as 34 12 and is written as 12 34.
builder_bytes builder_png_gray16(int w, int h, const uint16_t *samples)
{
    builder_bytes out;
    if (w <= 0 || h <= 0 ||
        !png_encode(out, w, h, 16, PNG_COLOR_TYPE_GRAY, (const uint8_t *)samples, (size_t)w * 2, {},
                    PNG_TRANSFORM_SWAP_ENDIAN))
        return {};
    return out;
}

// No offsets are stored, so data must follow in directory order. Members "a" (3 bytes) and "b" (2
// bytes) give "3 a\n2 b\n-\n", 10 bytes, and b's data starts at 13.
builder_bytes builder_saf(const std::vector<builder_archive_member> &members)
{
    builder_bytes out;
    for (const builder_archive_member &m : members) {
        builder_bytes line = builder_text(builder_format("%zu %s\n", m.bytes.size(), m.name.c_str()));
        out.insert(out.end(), line.begin(), line.end());
    }
    out.push_back('-');
    out.push_back('\n');
    for (const builder_archive_member &m : members)
        out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    return out;
}

void builder_random_seed(builder_random &r, uint32_t seed)
{
    r.engine.seed(seed);
}

uint32_t builder_random_next(builder_random &r)
{
    return (uint32_t)r.engine();
}

// Dividing by 2^32 is exact in a double, so the largest draw stays below 1 and 0x80000000 gives
// 0.5. Each call uses up one draw.
double builder_random_unit(builder_random &r)
{
    return builder_random_next(r) / 4294967296.0;
}
