// Seeds the fuzz targets from the generated sample data: every member of the data set goes,
// inflated, to the corpus of the reader that reads it (the gzip target takes the packed
// members as they are), plus small files of the kinds the data set does not ship (decals,
// shadows, a demo, a settings file, a small archive).
//   fuzz_seeds OUTDIR     (KV_HOME pointing at the data set)
#include "data/files.h"
#include "data/stream.h"
#include "game/config.h"
#include "sim/lanes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path out_root;
int written = 0;

// Server datagrams for the multiplayer client: each a 2-byte little-endian length, its bytes.
std::string u32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }
std::string datagram(const std::string &bytes)
{
    return std::string{(char)(bytes.size() & 255), (char)(bytes.size() >> 8)} + bytes;
}

void put(const std::string &target, const std::string &name, const std::string &bytes)
{
    fs::path dir = out_root / target;
    fs::create_directories(dir);
    std::string file = name;
    for (char &c : file)
        if (c == '/')
            c = '_';
    std::ofstream(dir / file, std::ios::binary) << bytes;
    written++;
}

std::string read_member(const std::string &name)
{
    std::string bytes;
    stream_ptr s(stream_open(("@" + name).c_str(), "rb"));
    if (!s)
        return bytes;
    char buffer[65536];
    for (size_t got; (got = stream_read(s.get(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

std::string read_raw(const data_file &entry)
{
    std::ifstream in(entry.container, std::ios::binary);
    in.seekg(entry.offset);
    std::string bytes((size_t)entry.size, '\0');
    in.read(bytes.data(), entry.size);
    return bytes;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string base_name(const std::string &name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    out_root = argv[1];
    fs::remove_all(out_root);
    // Only the data set: an empty home folder of its own.
    char home[] = "/tmp/kv_fuzz_seeds_XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("XDG_DATA_HOME", home, 1);
    setenv("HOME", home, 1);
    data_files_reset();
    data_index_build();
    std::vector<std::string> texts;
    for (const data_file &entry : data_index()) {
        std::string name = entry.name, file = base_name(name);
        if (ends_with(name, ".gz")) {
            put("gzip", name, read_raw(entry));
            name = name.substr(0, name.size() - 3);
            file = base_name(name);
        }
        std::string bytes = read_member(name);
        if (ends_with(file, ".png"))
            put("png", name, bytes);
        else if (ends_with(file, ".ppm") || ends_with(file, ".pgm") || ends_with(file, ".q6") || ends_with(file, ".q7"))
            put("image", name, bytes);
        else if (ends_with(file, ".shp"))
            put("shape", name, bytes);
        else if (ends_with(file, ".qm"))
            put("qm", name, bytes);
        else if (ends_with(file, ".seq"))
            put("seq", name, bytes);
        else if (file == "terrain.hf")
            put("terrain_hf", name, bytes);
        for (const char *track_file : {"shading.ppm", "tilemap", "tileinfo", "texturelist", "timing_gates",
                                       "billboards", "statues", "flaggers", "lighting", "desc"})
            if (file == track_file) {
                std::string target = file == "shading.ppm" ? "shading" : file;
                put(target, name, bytes);
            }
        if (ends_with(file, ".series"))
            put("series", name, bytes + std::string(1, '\0') + "1 2 3 4 \n");
        if (ends_with(file, ".pipeinfo"))
            put("pipeinfo", name, bytes);
        for (const char *lines : lines_file_list)
            if (file == lines)
                put("lines", name, bytes);
        if (bytes.size() < 8192 && !ends_with(file, ".png"))
            texts.push_back(bytes);
    }
    // The scanner: each small text with every format (the first byte picks it).
    for (size_t t = 0; t < texts.size(); t++)
        for (int format = 0; format < 18; format += 3)
            put("scanf", std::to_string(t) + "_" + std::to_string(format), std::string(1, (char)format) + texts[t]);

    put("decals", "two", "[ 1 2 ] 0.5 1 1 @ground/dirt.png\n[ 4 4 ] 0 2 0.5 @objects/tree.png\n");
    put("shadows", "nine", "P5\n9 9\n255\n" + std::string(81, '\x37'));
    put("shadows", "text", "P2\n9 9\n255\n" + std::string(81 * 2, ' '));
    put("image", "small_p3", "P3 2 2 255\n1 2 3 4 5 6 7 8 9 10 11 12\n");
    put("image", "small_q7", "Q7\n2 1\n" + std::string("\x0a\x14\x1e\xff\x02\x00\x00\x00", 8));
    put("demo", "two_riders", "KV05 2 0 1 1800\ncopperhollow\nkx125||||\n1\nkx125||||\n2\n" + std::string(39 * 2 * 4, '\x40'));
    put("demo", "version4", "KV04 1 0 1 1800\npebblepit\nkx125||||\n1\n" + std::string(26 * 3, '\x20'));
    put("config", "defaults", config_text());
    put("datagram", "state", datagram("\x0b" + u32(3) + u32(200) + u32(0) + u32(1) + u32(1 | 8 << 6) + u32(190) +
                                      std::string(39, '\x40')));
    put("datagram", "time", datagram("\x0a" + u32(3) + u32(300) + u32(120)));
    put("datagram", "chat_and_records",
        datagram("\x11" + u32(0) + "\x13" + "hello") +
            datagram("\x11" + u32(1) + "\x15" + u32(3) + u32(1) + u32(1) + u32(1) + u32(700)));
    put("datagram", "restart_and_track",
        datagram("\x0e" + u32(4)) +
            datagram("\x04" + u32(4) + u32(0) + u32(2) + u32(384) + std::string(20, '\0') + "pebblepit") +
            datagram("\x06" + u32(4) + u32(1) + "kx125|||\n2\nBo") +
            datagram("\x08" + u32(4) + u32(0) + "kx125\n1\nAl"));
    put("saf", "small", "5 a.txt\n3 b/c.shp\n-\nhello1 0");
    put("qm", "skinned", "QM2 2 skel\n32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0 1 0\n1 0 0 0 1 0 1 0 0 1\n0 0 1 0 1 0 0 1 1 1\n0 1 2\n");
    put("qm", "older_form", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    put("seq", "inline_q7", "ANIM1 2 1 8 1 0 0\nQ7\n2 1\n" + std::string("\x0a\x14\x1e\xff\x02\x00\x00\x00", 8));
    put("edinfo", "two_gradients",
        "add_gradient 1.0 1.0 7.0 7.0\nadd_point 0 0.0 1.0\nadd_point 1 4.0 3.0\nadd_point 0 8.0 2.0\n"
        "add_gradient 2.0 6.0 6.0 2.0\nadd_point 1 0.0 0.5\n");
    printf("%d seeds in %s\n", written, out_root.c_str());
    return 0;
}
