// What the fuzz targets share. Each target (<reader>_fuzz.cpp) defines LLVMFuzzerTestOneInput
// and puts its input where its reader looks for it: a private home folder, searched before the
// data set (KV_HOME), so a file written there shadows the data set's own. The same targets
// build as libFuzzer programs (tools/fuzz.sh, build-fuzz/) and as replay programs that the
// test suite runs over the regression inputs in regressions/<target>.txt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: the home folder in a fresh temporary folder, the search folders reset.
void fuzz_setup();
// Writes the bytes to the home folder under rest ("fuzz/image"); gives the data name "@rest".
std::string fuzz_put(const std::string &rest, const uint8_t *data, size_t size);
std::string fuzz_put(const std::string &rest, const std::string &bytes);
void fuzz_remove(const std::string &rest);

// A small good track directory, "fuzztrack" (detail 2, heights inline, a 5 x 3
// "terrain.png" for headers without them, 9 x 9 shading, two tile types, a tile map), written
// by fuzz_setup; a target replaces one of its files and loads it.
constexpr const char *fuzz_track = "fuzztrack";
// Writes the input as that file of the track (and puts the file back as it was afterwards).
struct fuzz_track_file {
    std::string file;
    fuzz_track_file(const char *name, const uint8_t *data, size_t size);
    ~fuzz_track_file();
};
