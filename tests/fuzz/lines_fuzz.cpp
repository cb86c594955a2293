// Lines files: the robots' lane database of a track, read against the sample track's gates.
#include "tests/fuzz/fuzz_support.h"

#include "data/helpers.h"
#include "sim/lanes.h"
#include "track/track.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    static bool loaded = false;
    if (!loaded) {
        the_track.track_dir = string_intern("pebblepit");
        if (!track_load())
            abort(); // the data set must be there (KV_HOME)
        loaded = true;
    }
    fuzz_put(std::string("pebblepit/") + lines_file_list[0], data, size);
    lines_load(lines_file_list[0]);
    lines_prune();
    lines_clear();
    return 0;
}
