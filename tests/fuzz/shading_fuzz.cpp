// The track's "shading.ppm", loaded with the rest of a small good terrain.
#include "tests/fuzz/fuzz_support.h"

#include "tests/fuzz/fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_file input("shading.ppm", data, size);
    fuzz_terrain_load();
    return 0;
}
