// "terrain.hf" in both forms: heights inline after ':', or from the track's "terrain.png".
#include "tests/fuzz/fuzz_support.h"

#include "tests/fuzz/fuzz_terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_file input("terrain.hf", data, size);
    fuzz_terrain_load();
    return 0;
}
