// The track's "statues", loaded with the rest of a small good track.
#include "tests/fuzz/fuzz_support.h"

#include "data/helpers.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_file input("statues", data, size);
    track_free();
    the_track.track_dir = string_intern(fuzz_track);
    track_load();
    track_free();
    return 0;
}
