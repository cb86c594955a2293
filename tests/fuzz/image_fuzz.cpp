// PPM, PGM and Q6/Q7 pictures: every reader that takes them, also as the terrain's 9 x 9
// shading and shadows.
#include "tests/fuzz/fuzz_support.h"

#include "data/stream.h"
#include "media/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/picture", data, size);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    for (int reader = 0; reader < 4; reader++) {
        stream_ptr s(stream_open(name.c_str(), "rb"));
        if (!s)
            return 0;
        int ok = reader == 0   ? image_read_rgb(s.get(), &pixels, &w, &h)
                 : reader == 1 ? pgm_read(s.get(), &pixels, &w, &h)
                 : reader == 2 ? image_read_rgb_sized(s.get(), 9, 9, &pixels, &w, &h)
                               : pgm_read_sized(s.get(), 9, 9, &pixels, &w, &h);
        if (ok == 1)
            free(pixels);
        pixels = nullptr;
    }
    if (image_load_rgba(name.c_str(), &pixels, &w, &h))
        free(pixels);
    return 0;
}
