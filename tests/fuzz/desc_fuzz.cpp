// A track's "desc": its first line names the track in the track list.
#include "tests/fuzz/fuzz_support.h"

#include "game/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_file input("desc", data, size);
    std::string description;
    track_desc_read(fuzz_track, &description);
    return 0;
}
