// Image readers and writers, round trips and damaged files, and the mip chains.
#include "media/image.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "tests/data/allocation_watch.h"
#include "tests/data/fixture.h"

#include <png.h>

#include <csetjmp>

using namespace fixture;
using images = folders;

namespace {

// Holds a buffer that an image reader allocated and releases it with free, matching malloc. A
// failed read leaves null, which free accepts. Don't copy one: both copies would free the same
// buffer.
struct pixels_owner {
    uint8_t *p = nullptr;
    ~pixels_owner() { free(p); }
};

// A PNG made directly with libpng, for the kinds the game itself never writes.
struct png_spec {
    // The height must be set before png_make, which divides the data size by it.
    int w = 0, h = 0, depth = 8, colour = PNG_COLOR_TYPE_RGB;
    std::vector<uint8_t> data;             // rows as libpng takes them
    std::vector<png_color> palette;        // for palette images
    std::vector<uint8_t> transparency;     // tRNS entries for palette images
    std::string text_before, text_after;   // text chunk values before and after the image
};

// libpng calls this for each run of output bytes. The pointer registered by png_set_write_fn comes
// back through png_get_io_ptr, and appending keeps the bytes in file order.
void memory_write(png_structp png, png_bytep data, size_t length)
{
    bytes *out = (bytes *)png_get_io_ptr(png);
    out->append((const char *)data, length);
}

// Does nothing, but has to be passed: given null, libpng would use its own flush, which takes the
// output pointer for a FILE.
void memory_flush(png_structp) {}

// Kept apart from png_make because libpng reports errors by longjmp. No object with a destructor
// lives in this function, so the jump skips no clean-up; keep it that way when adding code.
bool png_make_body(png_structp png, png_infop info, const png_spec &spec, bytes *out, png_bytepp rows,
                   png_textp before, png_textp after)
{
    // Returns 0 when first called. An error in any libpng call below comes back here with a
    // non-zero value.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, memory_write, memory_flush);
    png_set_IHDR(png, info, (png_uint_32)spec.w, (png_uint_32)spec.h, spec.depth, spec.colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), (int)spec.palette.size());
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), (int)spec.transparency.size(), nullptr);
    // Text set before png_write_info goes ahead of the image data; text set after png_write_image
    // is left for png_write_end to put behind it.
    if (before)
        png_set_text(png, info, before, 1);
    png_write_info(png, info);
    png_write_image(png, rows);
    if (after)
        png_set_text(png, info, after, 1);
    png_write_end(png, info);
    return true;
}

bytes png_make(const png_spec &spec)
{
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Derived from the data, not from width and channels, so packed rows work too: eight 1-bit
    // pixels are one byte. The data must hold exactly h equal rows.
    size_t row_bytes = spec.data.size() / (size_t)spec.h;
    std::vector<png_bytep> rows((size_t)spec.h);
    for (int y = 0; y < spec.h; y++)
        rows[(size_t)y] = (png_bytep)spec.data.data() + (size_t)y * row_bytes;
    std::string key = "Comment";
    png_text before = {}, after = {};
    before.compression = after.compression = PNG_TEXT_COMPRESSION_NONE;
    before.key = after.key = key.data();
    before.text = (png_charp)spec.text_before.c_str();
    after.text = (png_charp)spec.text_after.c_str();
    // An empty string passes null, so no text chunk is written at all. Once the call returns, with
    // or without an error, the write structures are destroyed below.
    bool ok = png_make_body(png, info, spec, &out, rows.data(), spec.text_before.empty() ? nullptr : &before,
                            spec.text_after.empty() ? nullptr : &after);
    png_destroy_write_struct(&png, &info);
    return ok ? out : bytes();
}

std::vector<uint8_t> rgba_pattern(int w, int h)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Each channel follows its own formula, wrapping at 256, so mixed-up channels, rows or
            // columns show. Pixel x = 1, y = 2 holds 9, 26, 3, 41.
            uint8_t *o = &p[((size_t)y * w + x) * 4];
            o[0] = (uint8_t)(x * 7 + y);
            o[1] = (uint8_t)(y * 13);
            o[2] = (uint8_t)(x ^ y);
            o[3] = (uint8_t)(x * 31 + y * 5);
        }
    return p;
}

// Leaves freed memory of that size full of a non-zero byte, so a reader that forgets to
// fill its buffer is seen.
void dirty_heap(size_t size)
{
    // The allocator is likely, though not bound, to hand this block to the next request of the
    // same size. A miss can hide a fault but can't fail a correct reader.
    void *p = malloc(size);
    memset(p, 0xAB, size);
    free(p);
}

} // namespace

TEST(mip, next_level_weighs_colour_by_alpha)
{
    struct row {
        uint8_t src[16];
        int flags;
        // Results are truncated: one opaque pixel of four gives alpha 255 / 4 = 63, and the mixed
        // row gives red (200 x 100 + 50 x 50) / 150 = 150 with alpha 150 / 4 = 37.
        uint8_t expected[4];
    } rows[] = {
        // Three transparent black pixels and an opaque white one.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}, 0, {255, 255, 255, 63}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}, mip_max_alpha, {255, 255, 255, 255}},
        // All opaque: the plain mean.
        {{0, 10, 20, 255, 4, 10, 20, 255, 8, 10, 21, 255, 0, 11, 20, 255}, 0, {3, 10, 20, 255}},
        // All transparent: the plain mean and alpha 0.
        {{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {25, 0, 0, 0}},
        // Mixed alphas: colour weighted by alpha, t = 100 + 50.
        {{200, 0, 0, 100, 50, 0, 0, 50, 9, 9, 9, 0, 9, 9, 9, 0}, 0, {150, 0, 0, 37}},
    };
    for (const row &r : rows) {
        // 16 bytes for the 2 x 2 level and 4 behind it, because mip_next writes the smaller level
        // straight after its source.
        uint8_t buffer[20] = {};
        memcpy(buffer, r.src, 16);
        mip_next(buffer, 2, 2, 4, r.flags);
        EXPECT_EQ(std::vector<uint8_t>(buffer + 16, buffer + 20), std::vector<uint8_t>(r.expected, r.expected + 4));
    }
}

TEST(mip, rows_columns_and_plain_means)
{
    // A 2 x 1 RGBA row: pairs.
    uint8_t row[12] = {0, 0, 0, 0, 200, 100, 50, 255};
    // The transparent pixel carries no weight, so the colour is the second pixel's own, while
    // alpha is the mean 255 / 2 = 127.
    mip_next(row, 2, 1, 4, 0);
    EXPECT_EQ(std::vector<uint8_t>(row + 8, row + 12), (std::vector<uint8_t>{200, 100, 50, 127}));
    uint8_t column[12] = {10, 10, 10, 255, 20, 21, 22, 255};
    // A single column is averaged in vertical pairs: (10 + 21) / 2 gives 15 and (10 + 22) / 2
    // gives 16.
    mip_next(column, 1, 2, 4, mip_max_alpha);
    EXPECT_EQ(std::vector<uint8_t>(column + 8, column + 12), (std::vector<uint8_t>{15, 15, 16, 255}));
    // One byte per pixel: plain means, truncated.
    uint8_t grey[5] = {1, 2, 3, 5};
    // (1 + 2 + 3 + 5) / 4 is 2.75, stored as 2.
    mip_next(grey, 2, 2, 1, 0);
    EXPECT_EQ(grey[4], 2);
    uint8_t grey_row[9] = {1, 2, 3, 4, 5, 6};
    mip_next(grey_row, 6, 1, 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(grey_row + 6, grey_row + 9), (std::vector<uint8_t>{1, 3, 5}));
}

TEST(mip, chain_sizes_and_limits)
{
    EXPECT_EQ(mip_chain_pixels(5, 3), 18u); // 5x3, 2x1, 1x1
    EXPECT_EQ(mip_chain_pixels(1, 1), 1u);
    // 65536 + 16384 + ... + 4 + 1: each level has a quarter of the pixels of the one before.
    EXPECT_EQ(mip_chain_pixels(256, 256), 87381u);
    // The side that has reached 1 stays there while the other goes on halving: 8 + 4 + 2 + 1.
    EXPECT_EQ(mip_chain_pixels(8, 1), 15u);
    EXPECT_EQ(mip_chain_bytes(5, 3, 3), 54u);
    // Zero is the answer for every size that can't be used: an empty or negative side here, and a
    // product too large below.
    EXPECT_EQ(image_bytes(0, 5, 3), 0u);
    EXPECT_EQ(image_bytes(5, -1, 3), 0u);
    EXPECT_EQ(image_bytes(65536, 65536, 4), 0u); // does not fit a 32-bit size
    // One level alone takes 40000 x 40000 x 3 = 4.8 billion bytes, above the 32-bit limit of about
    // 4.29 billion.
    EXPECT_EQ(mip_chain_bytes(40000, 40000, 3), 0u);
    EXPECT_EQ(image_bytes(100, 100, 3), 30000u);

    // A 5 x 3 chain: the 2 x 1 level from the top-left 4 x 2 block, then 1 x 1.
    std::vector<uint8_t> chain(18 * 3);
    // Pixel i holds i x 10 in all three channels, so the sums below can be read as pixel numbers.
    for (int i = 0; i < 15; i++)
        chain[i * 3] = chain[i * 3 + 1] = chain[i * 3 + 2] = (uint8_t)(i * 10);
    mip_chain_rgb(chain.data(), 5, 3);
    // Pixels 0, 1, 5 and 6 make the first pixel of level 1. Column 4 and the third row belong to
    // no full 2 x 2 block and are left out.
    EXPECT_EQ(chain[15 * 3], (0 + 10 + 50 + 60) / 4);
    EXPECT_EQ(chain[16 * 3], (20 + 30 + 70 + 80) / 4);
    // Pixel 17 is the last level, the mean of the two level 1 pixels, 30 and 50.
    EXPECT_EQ(chain[17 * 3], (30 + 50) / 2);
}

TEST_F(images, predictive_format)
{
    // The 2 x 2 example: (10,20,30) (12,20,30) / (9,20,30) (11,20,31).
    const uint8_t picture[] = {10, 20, 30, 12, 20, 30, 9, 20, 30, 11, 20, 31};
    // Each byte is the sample minus a prediction, modulo 256. The last pixel fits left + above -
    // above left: red 9 + 12 - 10 = 11 leaves 0, and blue 30 + 30 - 30 = 30 leaves 1. Red 9 below
    // 10 is stored as -1, or 255.
    const uint8_t stored[] = {10, 20, 30, 2, 0, 0, 255, 0, 0, 0, 0, 1};
    uint8_t *encoded = nullptr;
    size_t n = predictive_image_encode(picture, 2, 2, 3, &encoded);
    // The 7 header bytes are "Q6\n2 2\n"; 2 x 2 x 3 coded bytes follow. The encoder allocates the
    // buffer and the caller frees it.
    ASSERT_EQ(n, 7u + 12u);
    EXPECT_EQ(std::string((char *)encoded, 7), "Q6\n2 2\n");
    EXPECT_EQ(std::vector<uint8_t>(encoded + 7, encoded + n), std::vector<uint8_t>(stored, stored + 12));
    write(data / "q.q6", bytes((char *)encoded, n));
    free(encoded);

    // Read back as RGB (with the chain) and as RGBA (alpha predicted from nothing: 0).
    stream_ptr s(stream_open("@q.q6", "rb"));
    pixels_owner rgb;
    int w = 0, h = 0;
    ASSERT_EQ(image_read_rgb(s.get(), &rgb.p, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint8_t>(rgb.p, rgb.p + 12), std::vector<uint8_t>(picture, picture + 12));
    // Byte 12 is the start of the 1 x 1 level that the reader adds behind the picture: 42 / 4 =
    // 10.
    EXPECT_EQ(rgb.p[12], (10 + 12 + 9 + 11) / 4);
    pixels_owner rgba;
    ASSERT_EQ(image_load_rgba("@q.q6", &rgba.p, &w, &h), 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rgba.p[i * 4 + 0], picture[i * 3 + 0]);
        EXPECT_EQ(rgba.p[i * 4 + 3], 0);
    }

    // Q7 round trip, and Q7 read as RGB drops the alpha.
    std::vector<uint8_t> pattern = rgba_pattern(13, 7);
    // Odd sides and four varying channels exercise the prediction over more than one row and
    // column.
    n = predictive_image_encode(pattern.data(), 13, 7, 4, &encoded);
    write(data / "p.q7", bytes((char *)encoded, n));
    free(encoded);
    pixels_owner full, dropped;
    ASSERT_EQ(image_load_rgba("@p.q7", &full.p, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(full.p, full.p + pattern.size()), pattern);
    stream_ptr t(stream_open("@p.q7", "rb"));
    ASSERT_EQ(image_read_rgb(t.get(), &dropped.p, &w, &h), 1);
    // The source steps by 4 bytes and the result by 3. Comparing the last colour of each pixel
    // would expose an alpha byte left in between.
    for (int i = 0; i < 13 * 7; i++)
        EXPECT_EQ(dropped.p[i * 3 + 2], pattern[(size_t)i * 4 + 2]);

    // Comments in the header; a token that only starts with "Q6"; missing bytes count as 255.
    write(data / "c.q6", bytes("Q6\n# made by hand\n1 # width\n1\n") + bytes("\x05\x06", 2));
    stream_ptr c(stream_open("@c.q6", "rb"));
    char magic[16] = {};
    // The caller takes the magic word off the stream first; predictive_image_read gets it as an
    // argument and carries on with the width.
    ASSERT_EQ(stream_scanf(c.get(), "%15s", magic), 1);
    pixels_owner one;
    ASSERT_EQ(predictive_image_read("Q6x", c.get(), &one.p, &w, &h, 3), 1);
    // A first pixel has no neighbours, so its prediction is 0 and the stored bytes 5 and 6 appear
    // unchanged, followed by 255 for the byte that isn't there.
    EXPECT_EQ((std::vector<uint8_t>(one.p, one.p + 3)), (std::vector<uint8_t>{5, 6, 255}));
}

TEST_F(images, predictive_format_refuses_bad_headers)
{
    // Zero, negative, missing and far too large sizes. All have to be refused from the header, as
    // no pixel data follows.
    const char *files[] = {"Q6\n0 4\n", "Q6\n4 0\n", "Q6\n-1 2\n", "Q6\n2\n", "Q6\n", "Q6\n100000 100000\n",
                           "Q7\n2147483647 2147483647\n"};
    for (const char *text : files) {
        write(data / "bad.q6", text);
        stream_ptr s(stream_open((data / "bad.q6").c_str(), "rb"));
        char magic[16] = {};
        ASSERT_EQ(stream_scanf(s.get(), "%15s", magic), 1);
        pixels_owner out;
        int w = 0, h = 0;
        EXPECT_EQ(predictive_image_read(magic, s.get(), &out.p, &w, &h, 3), 0) << text;
    }
    // The size and the three data bytes would do for a 1 x 1 picture, so the unknown magic is the
    // one reason to refuse it.
    write(data / "bad.q6", "Q5\n1 1\nabc");
    stream_ptr s(stream_open((data / "bad.q6").c_str(), "rb"));
    pixels_owner out;
    int w, h;
    EXPECT_EQ(image_read_rgb(s.get(), &out.p, &w, &h), 0);
}

TEST_F(images, ppm_and_pgm)
{
    // Binary PPM round trip with the chain behind it.
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    write(data / "a.ppm", bytes("P6\n# comment\n2 2\n255\n") + bytes(rgb.begin(), rgb.end()));
    stream_ptr s(stream_open("@a.ppm", "rb"));
    pixels_owner p;
    int w = 0, h = 0;
    ASSERT_EQ(image_read_rgb(s.get(), &p.p, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(p.p, p.p + 12), rgb);
    // Red of the 1 x 1 level: 22 / 4, truncated to 5.
    EXPECT_EQ(p.p[12], (1 + 4 + 7 + 10) / 4);

    // ASCII PPM with a maximum of 15, comments between samples.
    write(data / "b.ppm", "P3 1 2 15\n15 0 # c\n 5\n# line\n1 2 3\n");
    // Samples are scaled by 255 / 15 = 17, so 5 becomes 85 and 1, 2, 3 become 17, 34, 51.
    stream_ptr t(stream_open("@b.ppm", "rb"));
    pixels_owner q;
    ASSERT_EQ(image_read_rgb(t.get(), &q.p, &w, &h), 1);
    EXPECT_EQ((std::vector<uint8_t>(q.p, q.p + 6)), (std::vector<uint8_t>{255, 0, 85, 17, 34, 51}));

    // Binary PPM scaled from a maximum of 100.
    write(data / "c.ppm", bytes("P6 1 1 100\n") + bytes("\x64\x32\x00", 3));
    // The bytes are 100, 50 and 0 of 100. The middle one scales to 127.5 and is truncated to 127.
    stream_ptr u(stream_open("@c.ppm", "rb"));
    pixels_owner r;
    ASSERT_EQ(image_read_rgb(u.get(), &r.p, &w, &h), 1);
    EXPECT_EQ((std::vector<uint8_t>(r.p, r.p + 3)), (std::vector<uint8_t>{255, 127, 0}));

    // PGM: one byte per pixel, level 0 only; binary and ASCII.
    write(data / "d.pgm", bytes("P5\n3 1\n255\n") + bytes("\x01\x02\x03", 3));
    stream_ptr v(stream_open("@d.pgm", "rb"));
    pixels_owner g;
    ASSERT_EQ(pgm_read(v.get(), &g.p, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ((std::vector<uint8_t>(g.p, g.p + 3)), (std::vector<uint8_t>{1, 2, 3}));
    write(data / "e.pgm", "P2\n2 1\n# max\n1\n1 0\n");
    // A maximum of 1 makes the two samples plain white and black. The comment before the maximum
    // has to be skipped.
    stream_ptr x(stream_open("@e.pgm", "rb"));
    pixels_owner g2;
    ASSERT_EQ(pgm_read(x.get(), &g2.p, &w, &h), 1);
    EXPECT_EQ((std::vector<uint8_t>(g2.p, g2.p + 2)), (std::vector<uint8_t>{255, 0}));
}

TEST_F(images, damaged_netpbm_files)
{
    struct row {
        const char *text;
        // Chooses the reader: image_read_rgb when true, pgm_read when false. The "P6" row marked
        // false hands a colour picture to the grey reader.
        bool ppm;
    } refused[] = {
        {"P6\n0 2\n255\n", true},          {"P6\n2 0\n255\n", true},
        {"P6\n2 2\n0\nxxxxxxxxxxxx", true}, {"P3\n1 1\n0\n1 2 3", true},
        {"P6\n-2 2\n255\n", true},         {"P6\n2\n", true},
        {"P6\nx 2 255\n", true},           {"P6\n100000 100000 255\n", true},
        {"P7\n1 1 255\n", true},           {"P5\n0 1\n255\n", false},
        {"P5\n1 1\n0\n\x01", false},       {"P2\n1 1\n-3\n1", false},
        {"P6\n1 1 255\n", false},          {"", false},
    };
    for (const row &r : refused) {
        write(data / "bad", r.text);
        stream_ptr s(stream_open((data / "bad").c_str(), "rb"));
        pixels_owner p;
        int w = 0, h = 0;
        int ok = r.ppm ? image_read_rgb(s.get(), &p.p, &w, &h) : pgm_read(s.get(), &p.p, &w, &h);
        EXPECT_EQ(ok, 0) << r.text;
    }

    // Truncated binary data is zero-filled, never left as whatever the memory held.
    write(data / "short.ppm", bytes("P6\n16 16\n255\n") + bytes(10, '\x7f'));
    // Dirties a block as large as the reader will need: 16 x 16 x 3 with its smaller levels, 341
    // pixels or 1023 bytes.
    dirty_heap(mip_chain_bytes(16, 16, 3));
    stream_ptr s(stream_open("@short.ppm", "rb"));
    pixels_owner p;
    int w = 0, h = 0;
    ASSERT_EQ(image_read_rgb(s.get(), &p.p, &w, &h), 1);
    // Byte 9 is the last of the ten supplied, so the zeros must start at byte 10, neither earlier
    // nor later.
    EXPECT_EQ(p.p[9], 0x7f);
    for (int i = 10; i < 16 * 16 * 3; i++)
        ASSERT_EQ(p.p[i], 0) << i;

    write(data / "short.pgm", bytes("P5\n32 8\n255\n") + bytes(3, '\x11'));
    // A PGM has no smaller levels, so the size is just 32 x 8.
    dirty_heap(32 * 8);
    stream_ptr t(stream_open("@short.pgm", "rb"));
    pixels_owner g;
    ASSERT_EQ(pgm_read(t.get(), &g.p, &w, &h), 1);
    for (int i = 3; i < 32 * 8; i++)
        ASSERT_EQ(g.p[i], 0) << i;
}

TEST_F(images, headers_that_lie_about_their_size)
{
    // Headers of huge pictures with nothing behind them, as fuzzing found them: each is refused
    // at the end of its data, having allocated no more than its bytes justify. A gzip stream,
    // whose size is unknown in advance, is held to the same bound.
    struct row {
        const char *what;
        bytes file;
        int kind; // 0 image_read_rgb, 1 pgm_read, 2 image_load_rgba
    } rows[] = {
        {"text PPM", "P3\n20000 20000\n255\n", 0},
        {"text PPM with a few samples", "P3 20000 20000 255\n1 2 3 4 5\n", 0},
        {"text PGM", "P2\n20000 20000\n255\n", 1},
        {"text PGM stuck on a non-number", "P2\n20000 20000\n255\n7 x 9", 1},
        {"binary PPM of 19 bytes", "P6\n20000 20000\n255\n", 0},
        {"binary PPM with a maximum of 100", "P6\n20000 20000\n100\n" + bytes(1000, '\1'), 0},
        {"binary PGM", "P5\n30000 30000\n255\n", 1},
        {"Q6", "Q6\n20000 20000\n", 0},
        {"Q7", "Q7\n20000 20000\n", 0},
        {"Q7 read as RGBA", "Q7\n20000 20000\n" + bytes(100, '\0'), 2},
        {"Q6 of one long row", "Q6\n500000000 1\n", 0},
    };
    for (const row &r : rows)
        for (bool packed : {false, true}) {
            std::string name = packed ? "lie.img" : "plain.img";
            if (packed)
                write(data / (name + ".gz"), gzip(r.file));
            else
                write(data / name, r.file);
            pixels_owner p;
            int w = 0, h = 0;
            allocation_watch watch;
            int ok;
            if (r.kind == 2) {
                ok = image_load_rgba(("@" + name).c_str(), &p.p, &w, &h);
            } else {
                stream_ptr s(stream_open(("@" + name).c_str(), "rb"));
                ASSERT_TRUE(s) << r.what;
                ok = r.kind == 0 ? image_read_rgb(s.get(), &p.p, &w, &h) : pgm_read(s.get(), &p.p, &w, &h);
            }
            EXPECT_EQ(ok, 0) << r.what << (packed ? " (gzip)" : "");
            EXPECT_LT(allocation_watch::largest, allocation_small) << r.what << (packed ? " (gzip)" : "");
        }
}

// A PNG chunk: length, type, data and the CRC of type and data.
bytes png_chunk(const char *type, const bytes &data)
{
    auto be32 = [](uint32_t v) {
        return bytes{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    bytes body = bytes(type, 4) + data;
    return be32((uint32_t)data.size()) + body + be32((uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

// A PNG whose header declares w x h (8-bit RGB, interlaced or not) and whose data holds a
// few rows' worth of compressed zeros.
bytes png_lying(uint32_t w, uint32_t h, int interlace)
{
    bytes header;
    for (uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0})
            header += (char)(v >> shift);
    header += bytes{8, 2, 0, 0, (char)interlace};
    bytes raw(4096, '\0');
    uLongf packed_size = compressBound(raw.size());
    bytes packed(packed_size, '\0');
    compress((Bytef *)packed.data(), &packed_size, (const Bytef *)raw.data(), raw.size());
    packed.resize(packed_size);
    return bytes("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", packed) +
           png_chunk("IEND", "");
}

TEST_F(images, pngs_that_lie_about_their_size)
{
    // Rows arrive only with their data: the readers fail at the first missing row having
    // allocated about what came; an interlaced picture, read whole, is held to a sane size.
    for (int interlace : {0, 1}) {
        write(data / "lie.png", png_lying(20000, 20000, interlace));
        pixels_owner p;
        int w = 0, h = 0, channels = 0;
        uint16_t *samples = nullptr;
        allocation_watch watch;
        EXPECT_EQ(png_read_texture("@lie.png", &p.p, &w, &h, &channels), 0) << interlace;
        EXPECT_EQ(png_read_gray16("@lie.png", &samples, &w, &h), 0) << interlace;
        EXPECT_EQ(image_load_rgba("@lie.png", &p.p, &w, &h), 0) << interlace;
        EXPECT_LT(allocation_watch::largest, allocation_small) << interlace;
    }
    // The same kind of file, honest about its size, reads.
    write(data / "honest.png", png_lying(16, 16, 0));
    pixels_owner p;
    int w = 0, h = 0, channels = 0;
    ASSERT_EQ(png_read_texture("@honest.png", &p.p, &w, &h, &channels), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(p.p[16 * 16 * 3 - 1], 0);
}

TEST_F(images, short_pictures_are_filled_up_as_before)
{
    // Text samples missing at the end, or stuck on something that is no number, count as -1
    // (stored as the low byte of -255 / maximum).
    struct row {
        const char *file;
        std::vector<uint8_t> expected;
    } rows[] = {
        {"P3 2 1 255\n1 2 3", {1, 2, 3, 255, 255, 255}},
        {"P3 2 1 255\n1 2 x 4", {1, 2, 255, 255, 255, 255}},
        {"P3 2 1 255\n1 2 -", {1, 2, 255, 255, 255, 255}},
        {"P3 2 1 15\n15 # to the end", {255, 239, 239, 239, 239, 239}}, // -1 x 255 / 15
    };
    for (const row &r : rows) {
        write(data / "short.ppm", r.file);
        stream_ptr s(stream_open("@short.ppm", "rb"));
        pixels_owner p;
        int w = 0, h = 0;
        ASSERT_EQ(image_read_rgb(s.get(), &p.p, &w, &h), 1) << r.file;
        EXPECT_EQ(std::vector<uint8_t>(p.p, p.p + 6), r.expected) << r.file;
    }

    // A Q6 that ends early: the missing deltas count as 255, also over a whole missing row.
    write(data / "short.q6", bytes("Q6\n2 2\n") + bytes("\x0a\x14\x1e\x02\x00\x00", 6));
    stream_ptr s(stream_open("@short.q6", "rb"));
    pixels_owner p;
    int w = 0, h = 0;
    ASSERT_EQ(image_read_rgb(s.get(), &p.p, &w, &h), 1);
    // Row 2 predicts from above: 10 + 255, 20 + 255, 30 + 255; then left + above - above-left.
    EXPECT_EQ(std::vector<uint8_t>(p.p, p.p + 12),
              (std::vector<uint8_t>{10, 20, 30, 12, 20, 30, 9, 19, 29, 10, 18, 28}));
}

TEST_F(images, sized_reads_check_the_header_first)
{
    struct row {
        bytes file;
        bool pgm;
        int result, w, h;
    } rows[] = {
        {"P6\n20000 20000\n255\n", false, image_wrong_size, 20000, 20000},
        {"Q6\n3 2\n", false, image_wrong_size, 3, 2},
        {"P5\n2 3\n255\n", true, image_wrong_size, 2, 3},
        {"P6\n2 2\n255\n" + bytes(12, '\5'), false, 1, 2, 2},
        {"P2\n2 2\n255\n1 2 3 4", true, 1, 2, 2},
        {"P6\n2 x\n", false, 0, 0, 0},
    };
    for (const row &r : rows) {
        write(data / "sized", r.file);
        stream_ptr s(stream_open("@sized", "rb"));
        pixels_owner p;
        int w = 0, h = 0;
        allocation_watch watch;
        int got = r.pgm ? pgm_read_sized(s.get(), 2, 2, &p.p, &w, &h) : image_read_rgb_sized(s.get(), 2, 2, &p.p, &w, &h);
        EXPECT_EQ(got, r.result) << r.file;
        EXPECT_EQ(w, r.w) << r.file;
        EXPECT_EQ(h, r.h) << r.file;
        EXPECT_EQ(p.p != nullptr, got == 1) << r.file;
        EXPECT_LT(allocation_watch::largest, allocation_small) << r.file;
    }
}

TEST_F(images, png_writers_round_trip)
{
    // 16-bit grey through the game's own writer and reader.
    std::vector<uint16_t> heights(7 * 5);
    // The largest value is 34 x 1877 + 3 = 63821, which still fits 16 bits. High and low bytes
    // differ between samples, so a swapped byte order would show.
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = (uint16_t)(i * 1877 + 3);
    ASSERT_EQ(png_write_gray16("@terrain.png", heights.data(), 7, 5), 1);
    uint16_t *back = nullptr;
    int w = 0, h = 0;
    // The samples come back in a buffer that the caller must free.
    ASSERT_EQ(png_read_gray16("@terrain.png", &back, &w, &h), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(std::vector<uint16_t>(back, back + heights.size()), heights);
    free(back);

    // A screenshot whose first row is the bottom of the picture comes out upright.
    const uint8_t bottom_first[] = {1, 1, 1, 2, 2, 2, /* top: */ 9, 9, 9, 8, 8, 8};
    ASSERT_EQ(png_write_rgb("@shot.png", bottom_first, 2, 2), 1);
    pixels_owner shot;
    int channels = 0;
    ASSERT_EQ(png_read_texture("@shot.png", &shot.p, &w, &h, &channels), 1);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ((std::vector<uint8_t>(shot.p, shot.p + 12)),
              (std::vector<uint8_t>{9, 9, 9, 8, 8, 8, 1, 1, 1, 2, 2, 2}));

    // An empty picture is refused, and so is a name that climbs out of the folder with "..".
    EXPECT_EQ(png_write_rgb("@zero.png", bottom_first, 0, 2), 0);
    EXPECT_EQ(png_write_rgb("@../escape.png", bottom_first, 2, 2), 0);
}

TEST_F(images, png_colour_kinds)
{
    // 8-bit grey read as 16-bit: v x 257.
    png_spec grey;
    grey.w = 3;
    grey.h = 1;
    grey.colour = PNG_COLOR_TYPE_GRAY;
    grey.data = {0, 1, 255};
    write(data / "grey.png", png_make(grey));
    uint16_t *samples = nullptr;
    int w = 0, h = 0, channels = 0;
    // Multiplying by 257 repeats the byte in both halves, 1 becoming 0x0101, so 255 reaches the
    // full 65535.
    ASSERT_EQ(png_read_gray16("@grey.png", &samples, &w, &h), 1);
    EXPECT_EQ((std::vector<uint16_t>(samples, samples + 3)), (std::vector<uint16_t>{0, 257, 65535}));
    free(samples);
    // The same grey picture as a texture: RGB.
    pixels_owner t;
    ASSERT_EQ(png_read_texture("@grey.png", &t.p, &w, &h, &channels), 1);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ((std::vector<uint8_t>(t.p, t.p + 9)), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 255, 255, 255}));

    // RGB through image_load_rgba: alpha 255, colours kept.
    png_spec rgb;
    rgb.w = 2;
    rgb.h = 1;
    rgb.data = {10, 20, 30, 40, 50, 60};
    write(data / "rgb.png", png_make(rgb));
    pixels_owner rgba;
    // The file has no alpha, so the loader has to supply 255 and widen each pixel from three bytes
    // to four.
    ASSERT_EQ(image_load_rgba("@rgb.png", &rgba.p, &w, &h), 1);
    EXPECT_EQ((std::vector<uint8_t>(rgba.p, rgba.p + 8)), (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    // A palette with a transparent entry: 4 channels.
    png_spec palette;
    palette.w = 2;
    palette.h = 1;
    palette.colour = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    // Lists alpha for palette entry 0 alone. A PNG treats the entries beyond the list as opaque,
    // hence the 255 for blue below.
    palette.transparency = {0};
    palette.data = {0, 1};
    write(data / "pal.png", png_make(palette));
    pixels_owner pal;
    ASSERT_EQ(png_read_texture("@pal.png", &pal.p, &w, &h, &channels), 1);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ((std::vector<uint8_t>(pal.p, pal.p + 8)), (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 255, 255}));

    // 16-bit RGB is stripped to 8 bits; RGB 16 read as grey16 keeps 16 bits.
    png_spec deep;
    deep.w = 1;
    deep.h = 1;
    deep.depth = 16;
    // PNG stores 16-bit samples high byte first: 0x1234, 0xABCD, 0xFFFF. Reducing them to 8 bits
    // keeps 0x12, 0xAB and 0xFF.
    deep.data = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF};
    write(data / "deep.png", png_make(deep));
    pixels_owner d;
    ASSERT_EQ(png_read_texture("@deep.png", &d.p, &w, &h, &channels), 1);
    EXPECT_EQ((std::vector<uint8_t>(d.p, d.p + 3)), (std::vector<uint8_t>{0x12, 0xAB, 0xFF}));
    ASSERT_EQ(png_read_gray16("@deep.png", &samples, &w, &h), 1);
    // The bounds leave room for the weights used to mix the colours, yet rule out red (0x1234) or
    // blue (0xFFFF) taken alone.
    EXPECT_GT(samples[0], 0x6000);
    EXPECT_LT(samples[0], 0xB000);
    free(samples);

    // Grey + alpha at 4 bits is not a PNG kind; 1-bit grey is, and widens to 8 bits.
    png_spec bits;
    bits.w = 8;
    bits.h = 1;
    bits.depth = 1;
    bits.colour = PNG_COLOR_TYPE_GRAY;
    // 0xA0 is 10100000 in binary, leftmost pixel first: pixels 0 and 2 are white. At three bytes
    // each, they start at bytes 0 and 6.
    bits.data = {0xA0};
    write(data / "bits.png", png_make(bits));
    pixels_owner b;
    ASSERT_EQ(png_read_texture("@bits.png", &b.p, &w, &h, &channels), 1);
    EXPECT_EQ(b.p[0], 255);
    EXPECT_EQ(b.p[3], 0);
    EXPECT_EQ(b.p[6], 255);
}

TEST_F(images, png_text_keys_steer_the_chain)
{
    // Two pixels of a 2 x 2 RGBA picture are opaque: the mean alpha is 127, the max 255.
    png_spec picture;
    picture.w = 2;
    picture.h = 2;
    picture.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    picture.data = {9, 9, 9, 255, 0, 0, 0, 0, 9, 9, 9, 255, 0, 0, 0, 0};
    write(data / "plain.png", png_make(picture));
    // The key stands in the middle of a sentence, so it has to be searched for within the text and
    // not compared with the whole of it.
    picture.text_after = "made with [mip_max_alpha] please"; // after the image: the end chunks
    write(data / "max.png", png_make(picture));
    int w, h, channels;
    pixels_owner plain, max;
    ASSERT_EQ(png_read_texture("@plain.png", &plain.p, &w, &h, &channels), 1);
    ASSERT_EQ(png_read_texture("@max.png", &max.p, &w, &h, &channels), 1);
    EXPECT_EQ(channels, 4);
    // The picture takes 2 x 2 x 4 = 16 bytes, so byte 16 starts the 1 x 1 level and byte 19 is its
    // alpha.
    EXPECT_EQ(plain.p[16 + 3], 127);
    EXPECT_EQ(max.p[16 + 3], 255);
    // The transparent black pixels carry no weight, so the colour stays 9 instead of falling to 4.
    EXPECT_EQ(max.p[16], 9);
}

TEST_F(images, png_custom_levels)
{
    // 256 x 384: the base on top, level 1 below it at the left, level 2 to its right,
    // each further level below the last. Every pixel holds its level's number.
    const int W = 256, H = 384;
    png_spec picture;
    picture.w = W;
    picture.h = H;
    picture.colour = PNG_COLOR_TYPE_RGB;
    // 200 is no level's number, so a level read from the wrong place shows up as wrong pixels.
    picture.data.assign((size_t)W * H * 3, 200);
    // Takes the row before the column, but the width before the height.
    auto fill = [&](int row, int column, int w, int h, uint8_t value) {
        for (int y = row; y < row + h; y++)
            for (int x = column; x < column + w; x++)
                for (int c = 0; c < 3; c++)
                    picture.data[((size_t)y * W + x) * 3 + c] = value;
    };
    fill(0, 0, 256, 256, 0);
    fill(256, 0, 128, 128, 1);
    int row = 256, column = 128;
    // Levels 2 to 8, with sides 64 down to 1, are 127 rows high together, so the column ends
    // inside the 128 rows below the base.
    for (int level = 2, side = 64; side >= 1; level++, side /= 2) {
        fill(row, column, side, side, (uint8_t)level);
        row += side;
    }
    picture.text_before = "[mip_custom]";
    write(data / "custom.png", png_make(picture));
    pixels_owner chain;
    int w, h, channels;
    ASSERT_EQ(png_read_texture("@custom.png", &chain.p, &w, &h, &channels), 1);
    // The size reported is that of the base, not the 256 x 384 of the file.
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    size_t offset = 0;
    // The levels are packed one after another with no gaps, so the offset grows by each level's
    // own size. Wrong bytes are counted to give one failure per level, not thousands.
    for (int level = 0, side = 256; side >= 1; level++, side /= 2) {
        size_t n = (size_t)side * side * 3;
        int wrong = 0;
        for (size_t i = 0; i < n; i++)
            wrong += chain.p[offset + i] != level;
        EXPECT_EQ(wrong, 0) << "level " << level;
        offset += n;
    }

    // A height that is not 3/2 of a base: the warning, and the picture as level 0.
    picture.h = 383;
    // Drops the last row so that the data still matches the height, from which png_make works out
    // the row size. The "[mip_custom]" text stays set.
    picture.data.resize((size_t)W * 383 * 3);
    write(data / "odd.png", png_make(picture));
    pixels_owner odd;
    ASSERT_EQ(png_read_texture("@odd.png", &odd.p, &w, &h, &channels), 1);
    // The whole picture is kept at its full height, with no part of it taken as a smaller level.
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 383);
    EXPECT_STREQ(console_shown_line(1), "Warning: Invalid height for custom MIP map in '@odd.png'");
    EXPECT_EQ(mip_chain_bytes(w, h, 3) > 0, true);
}

TEST_F(images, damaged_pngs_fail_cleanly)
{
    png_spec picture;
    picture.w = 32;
    picture.h = 32;
    picture.data = std::vector<uint8_t>(32 * 32 * 3, 77);
    for (size_t i = 0; i < picture.data.size(); i++)
        picture.data[i] = (uint8_t)(i * 31);
    bytes good = png_make(picture);
    // The edits below rely on this length: the corruption starts at byte 60 and stops 20 bytes
    // before the end.
    ASSERT_GT(good.size(), 100u);
    bytes bad_signature = good;
    bad_signature[1] = 'Q';
    bytes zero_width = good;
    // The width is in bytes 16 to 19, after the 8-byte signature, the chunk length and the name
    // IHDR. The chunk's CRC is not updated, so it no longer matches either.
    zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = 0;
    bytes corrupt = good;
    // Signature and IHDR take the first 33 bytes and IEND the last 12. Both stay whole, so the
    // damage is met while the image data is read.
    for (size_t i = 60; i < corrupt.size() - 20; i++)
        corrupt[i] = (char)(corrupt[i] ^ 0x5A);
    // A header that claims 60000 x 60000 pixels: refused before anything is allocated.
    bytes huge = good.substr(0, 8);
    // 0xEA60 is 60000, once for the width and once for the height, then 8-bit RGB. The explicit
    // length 13 is needed because the literal contains zero bytes.
    bytes ihdr = bytes("IHDR") + bytes("\x00\x00\xea\x60\x00\x00\xea\x60\x08\x02\x00\x00\x00", 13);
    // A PNG chunk's CRC covers its name and data, not its length. It has to be right here, or the
    // file would be refused for the CRC and not for its size.
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)ihdr.data(), (uInt)ihdr.size());
    huge += bytes("\x00\x00\x00\x0d", 4) + ihdr;
    // Appends the CRC with its high byte first, as PNG requires.
    for (int i = 3; i >= 0; i--)
        huge.push_back((char)(crc >> (8 * i)));
    // Continues the good file after its own signature (8 bytes) and IHDR chunk (25 bytes).
    huge += good.substr(33);
    struct row {
        const char *name;
        bytes contents;
    } rows[] = {
        {"huge.png", huge},
        {"cut.png", good.substr(0, good.size() / 2)},
        {"header_only.png", good.substr(0, 8)},
        {"signature.png", bad_signature},
        {"zero.png", zero_width},
        {"corrupt.png", corrupt},
        {"empty.png", ""},
    };
    for (const row &r : rows) {
        write(data / r.name, r.contents);
        std::string name = std::string("@") + r.name;
        pixels_owner p;
        uint16_t *samples = nullptr;
        int w, h, channels;
        EXPECT_EQ(png_read_texture(name.c_str(), &p.p, &w, &h, &channels), 0) << r.name;
        EXPECT_EQ(png_read_gray16(name.c_str(), &samples, &w, &h), 0) << r.name;
        // A failed read must leave the caller's pointer null, since nothing here would free a
        // buffer.
        EXPECT_EQ(samples, nullptr);
    }
    pixels_owner p;
    int w, h, channels;
    EXPECT_EQ(png_read_texture("@missing.png", &p.p, &w, &h, &channels), 0);
    write(data / "good.png", good);
    // The undamaged file still loads, which shows that the failures above came from the damage and
    // left the reader usable.
    EXPECT_EQ(png_read_texture("@good.png", &p.p, &w, &h, &channels), 1);
}
