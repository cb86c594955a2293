// The fuzz targets' home folder and their small track.
#include "tests/fuzz/fuzz_support.h"

#include "data/files.h"
#include "media/image.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

std::string home_root;

std::string le16(int count)
{
    std::string out;
    for (int k = 0; k < count; k++) {
        unsigned v = (unsigned)(k * 40503u) & 0xFFFF;
        out += (char)(v & 255);
        out += (char)(v >> 8);
    }
    return out;
}

const std::map<std::string, std::string> &track_files()
{
    static const std::map<std::string, std::string> files = {
        {"terrain.hf", "2 1.5 -3 5\n:" + le16(81)},
        {"shading.ppm", "P6\n9 9\n255\n" + std::string(243, '\x80')},
        {"texturelist", "dirt.png\ngrass.png\n"},
        {"tilemap", std::string(16, '\1')},
    };
    return files;
}

void write_plain(const std::string &path, const void *data, size_t size)
{
    data_make_parents(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

std::string home_path(const std::string &rest)
{
    return home_root + "/Kalvora/" + rest;
}

} // namespace

void fuzz_setup()
{
    if (!home_root.empty())
        return;
    char pattern[] = "/tmp/kv_fuzz_XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    home_root = pattern;
    setenv("XDG_DATA_HOME", home_root.c_str(), 1);
    setenv("HOME", home_root.c_str(), 1);
    setenv("KV_NO_DIALOGS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    data_files_reset();
    for (const auto &[name, bytes] : track_files())
        fuzz_put(std::string(fuzz_track) + "/" + name, bytes);
    std::vector<uint16_t> picture(15);
    for (int k = 0; k < 15; k++)
        picture[k] = (uint16_t)(k * 4369);
    png_write_gray16(("@" + std::string(fuzz_track) + "/terrain.png").c_str(), picture.data(), 5, 3);
}

std::string fuzz_put(const std::string &rest, const uint8_t *data, size_t size)
{
    write_plain(home_path(rest), data, size);
    return "@" + rest;
}

std::string fuzz_put(const std::string &rest, const std::string &bytes)
{
    return fuzz_put(rest, (const uint8_t *)bytes.data(), bytes.size());
}

void fuzz_remove(const std::string &rest)
{
    remove(home_path(rest).c_str());
}

fuzz_track_file::fuzz_track_file(const char *name, const uint8_t *data, size_t size) : file(name)
{
    fuzz_setup();
    fuzz_put(std::string(fuzz_track) + "/" + file, data, size);
}

fuzz_track_file::~fuzz_track_file()
{
    auto good = track_files().find(file);
    if (good != track_files().end())
        fuzz_put(std::string(fuzz_track) + "/" + file, good->second);
    else
        fuzz_remove(std::string(fuzz_track) + "/" + file);
}
