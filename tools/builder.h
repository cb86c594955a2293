// The data-set builder: kv_databuild OUTPUT_DIR DIGEST_SOURCE writes the game's own data set,
// byte for byte the same on every run, and the source of the expected digest of the base
// archive "zzzz.saf" (the RIPEMD-160 of its first 1,048,576 bytes).
//
// Each kind of file is a small generator in its own tools/gen_<kind>.cpp:
//
//     #include "tools/builder.h"
//     BUILDER_GENERATOR(shapes)
//     {
//         builder_put_member(b, "zzzz.saf", "generic_frame.shp", builder_text("1\n0 0 0 1 0.8 1000 10\n"));
//         builder_put_file(b, "sometrack/terrain.png", builder_png_gray16(w, h, samples));
//     }
//
// The macro registers the generator; the builder runs every generator in name order, then
// writes every loose file and every archive. A generator must be deterministic: no time,
// no unseeded random numbers, no iteration over unordered containers.
// Generators that need a game library (kv_media, kv_track, ...) add it to KV_BUILDER_LIBS
// in tools/CMakeLists.txt.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using builder_bytes = std::vector<uint8_t>;

// What the generators produce, in the order they produced it.
struct builder_archive_member {
    std::string name;
    builder_bytes bytes;
};
struct builder_archive {
    std::string path; // relative to the data folder, ends in ".saf"
    std::vector<builder_archive_member> members;
};
struct builder_file {
    std::string path; // relative to the data folder
    builder_bytes bytes;
};
struct builder {
    std::vector<builder_file> files;
    std::vector<builder_archive> archives;
    std::string generator; // the generator now running (for messages)
    int failed = 0;        // set by builder_fail
};

// A loose file at a path relative to the data folder (subfolders are made). A path given
// twice is an error.
void builder_put_file(builder &b, const std::string &path, builder_bytes bytes);
// A member of an archive (relative path ending in ".saf"; created on first use, the base
// archive is "zzzz.saf"). Members keep the order they were put in. With gzip set the bytes
// are gzip-compressed and ".gz" is appended to the member name, so the game reads it under
// the name without ".gz", inflated.
void builder_put_member(builder &b, const std::string &archive, const std::string &member, builder_bytes bytes,
                        bool gzip = false);
// Marks the build failed with a message; the builder writes nothing and exits with 1.
void builder_fail(builder &b, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Registration: BUILDER_GENERATOR(name) { ... uses b ... }
using builder_generator_fn = void (*)(builder &b);
struct builder_registration {
    builder_registration(const char *name, builder_generator_fn fn);
};
#define BUILDER_GENERATOR(name)                                                              \
    static void builder_generate_##name(builder &b);                                         \
    static builder_registration builder_registration_##name(#name, builder_generate_##name); \
    static void builder_generate_##name([[maybe_unused]] builder &b)

// The registered generators in name order (name, function).
struct builder_generator {
    const char *name;
    builder_generator_fn fn;
};
std::vector<builder_generator> builder_generators();

// Helpers for the generators.
builder_bytes builder_text(const std::string &text);
std::string builder_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A gzip file: deflate at level 9, modification time 0, no name, OS byte 3.
builder_bytes builder_gzip(const builder_bytes &bytes);
// Images, pixels rows top to bottom, no padding.
builder_bytes builder_ppm(int w, int h, const uint8_t *rgb);  // binary "P6", maximum 255
builder_bytes builder_pgm(int w, int h, const uint8_t *grey); // binary "P5", maximum 255
// Q6 (3 bytes per pixel) or Q7 (4), the game's predictive format.
builder_bytes builder_predictive(int w, int h, int bytes_per_pixel, const uint8_t *pixels);
// 8-bit PNG of 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA) channels, with optional text
// chunks (key, value): a value holding "[mip_max_alpha]" or "[mip_custom]" steers the mip
// chain the game builds.
struct builder_png_text {
    std::string key;
    std::string value;
};
builder_bytes builder_png(int w, int h, int channels, const uint8_t *pixels,
                          const std::vector<builder_png_text> &texts = {});
// 16-bit grey PNG, samples in the machine's byte order (as the game's terrain saver writes).
builder_bytes builder_png_gray16(int w, int h, const uint16_t *samples);
// A ".saf" archive of the members in order.
builder_bytes builder_saf(const std::vector<builder_archive_member> &members);
// Deterministic pseudo-random numbers for generators: MT19937 seeded by the caller.
struct builder_random {
    std::mt19937 engine;
};
void builder_random_seed(builder_random &r, uint32_t seed);
uint32_t builder_random_next(builder_random &r);
double builder_random_unit(builder_random &r); // 0 <= x < 1
