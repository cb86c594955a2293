// "texturelist": the tile types of a track.
#include "tests/fuzz/fuzz_support.h"

#include "data/stream.h"
#include "track/tiles.h"
#include "track/track.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/texturelist", data, size);
    // One record serves every input, since it is allocated on the first call only. Assigning a
    // fresh track each time keeps one input's tiles from reaching the next.
    static std::unique_ptr<track> record = std::make_unique<track>();
    *record = track{};
    stream_ptr in(stream_open(name.c_str(), "rb"));
    if (in)
        texturelist_read(record.get(), in.get());
    return 0;
}
