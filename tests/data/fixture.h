// Test fixtures built in temporary folders: files, ".saf" archives, gzip files made with
// zlib, and a fresh set of search folders for each test.
#pragma once
#include "data/files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;
using bytes = std::string;

inline void write(const fs::path &path, const bytes &data)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
}

inline bytes read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct member {
    std::string name;
    bytes data;
};

// A ".saf" archive: "size name" lines, "-", then the data.
inline bytes saf(const std::vector<member> &members)
{
    bytes out;
    for (const member &m : members)
        out += std::to_string(m.data.size()) + " " + m.name + "\n";
    out += "-\n";
    for (const member &m : members)
        out += m.data;
    return out;
}

struct gzip_options {
    const char *name = nullptr;    // FNAME
    const char *comment = nullptr; // FCOMMENT
    bool header_crc = false;       // FHCRC
    int level = 6;
};

// A gzip file made by zlib itself.
inline bytes gzip(const bytes &data, const gzip_options &options = {})
{
    z_stream z = {};
    deflateInit2(&z, options.level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    gz_header header = {};
    header.name = (Bytef *)options.name;
    header.comment = (Bytef *)options.comment;
    header.hcrc = options.header_crc;
    header.os = 3;
    deflateSetHeader(&z, &header);
    bytes out(deflateBound(&z, (uLong)data.size()) + 256 + (options.name ? strlen(options.name) : 0) +
                  (options.comment ? strlen(options.comment) : 0),
              '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text that compresses poorly enough to span several input blocks.
inline bytes noise_text(size_t n, unsigned seed = 1)
{
    bytes out;
    out.reserve(n);
    unsigned x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        out.push_back((char)('a' + (x >> 16) % 26));
        if ((x >> 8) % 11 == 0)
            out.push_back('\n');
    }
    out.resize(n);
    return out;
}

inline void set_env(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// A temporary root with a home ("xdg/Kalvora/") and a data folder ("kv/"), and the
// environment pointed at them; the folders and index are forgotten on both ends.
class folders : public ::testing::Test {
protected:
    fs::path root, home, data;
    std::string saved_xdg, saved_home, saved_kv;
    bool had_xdg = false, had_home = false, had_kv = false;

    void SetUp() override
    {
        auto save = [](const char *name, std::string &value, bool &had) {
            const char *v = getenv(name);
            had = v != nullptr;
            value = v ? v : "";
        };
        save("XDG_DATA_HOME", saved_xdg, had_xdg);
        save("HOME", saved_home, had_home);
        save("KV_HOME", saved_kv, had_kv);
        char pattern[] = "/tmp/kv_data_test_XXXXXX";
        root = mkdtemp(pattern);
        home = root / "xdg" / "Kalvora";
        data = root / "kv";
        fs::create_directories(data);
        set_env("XDG_DATA_HOME", (root / "xdg").c_str());
        set_env("HOME", root.c_str());
        set_env("KV_HOME", data.c_str());
        data_files_reset();
    }

    void TearDown() override
    {
        set_env("XDG_DATA_HOME", had_xdg ? saved_xdg.c_str() : nullptr);
        set_env("HOME", had_home ? saved_home.c_str() : nullptr);
        set_env("KV_HOME", had_kv ? saved_kv.c_str() : nullptr);
        data_files_reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
};

} // namespace fixture
