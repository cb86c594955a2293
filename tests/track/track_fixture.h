// Small track directories built by the tests in the home folder of the test run.
#pragma once
#include "data/files.h"
#include "data/helpers.h"
#include "data/ripemd160.h"
#include "data/stream.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The home-folder path of a data name without its "@".
inline std::string fixture_path(const std::string &rest)
{
    char *p = data_write_path(("@" + rest).c_str());
    EXPECT_NE(p, nullptr) << rest;
    std::string path = p ? p : "";
    free(p);
    return path;
}

inline void fixture_put(const std::string &rest, const std::string &bytes)
{
    std::string path = fixture_path(rest);
    data_make_parents(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline bool fixture_exists(const std::string &rest)
{
    struct stat st;
    return lstat(fixture_path(rest).c_str(), &st) == 0;
}

inline void fixture_remove(const std::string &rest)
{
    remove(fixture_path(rest).c_str());
}

inline std::string fixture_get(const std::string &rest)
{
    std::ifstream in(fixture_path(rest), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr int fixture_detail = 6;
constexpr int fixture_grid = (1 << (fixture_detail + 1)) + 1; // 129
constexpr float fixture_cell = 2.0f;                           // a 256 ft square

// A terrain whose height rises 1 ft per 8 ft of x (v = i * 65535 / 128 over 0..32 ft).
inline std::string fixture_terrain_hf()
{
    std::string hf = "6 2.0 0 32\n:";
    for (int j = 0; j < fixture_grid; j++)
        for (int i = 0; i < fixture_grid; i++) {
            unsigned v = (unsigned)(i * 65535 / (fixture_grid - 1));
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
    return hf;
}

inline std::string fixture_shading()
{
    std::string ppm = "P6\n129 129\n255\n";
    ppm += std::string((size_t)fixture_grid * fixture_grid * 3, (char)200);
    return ppm;
}

// The smallest loadable track: inline heights, "shading.ppm", "texturelist" and "tilemap".
inline void fixture_minimal_track(const std::string &dir)
{
    fixture_put(dir + "/terrain.hf", fixture_terrain_hf());
    fixture_put(dir + "/shading.ppm", fixture_shading());
    fixture_put(dir + "/texturelist", "1.0 5.0 15.0 dirt.png\n");
    fixture_put(dir + "/tilemap", std::string(64 * 64, '\0'));
}

inline void digest_of(const std::string &bytes, uint8_t out[20])
{
    ripemd160_context c;
    ripemd160_init(&c);
    ripemd160_update(&c, bytes.data(), bytes.size());
    ripemd160_final(&c);
    memcpy(out, c.digest, 20);
}

inline std::string hex_of(const uint8_t digest[20])
{
    char hex[41];
    digest_to_hex(digest, hex);
    return hex;
}

// Loads the track directory; the previous track is freed first.
inline int fixture_load(const char *dir)
{
    track_free();
    the_track.track_dir = string_intern(dir);
    return track_load();
}
