// PNG pictures: textures (with their chains and custom levels) and 16-bit terrain heights.
#include "tests/fuzz/fuzz_support.h"

#include "media/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/picture.png", data, size);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    if (png_read_texture(name.c_str(), &pixels, &w, &h, &channels))
        free(pixels);
    uint16_t *samples = nullptr;
    if (png_read_gray16(name.c_str(), &samples, &w, &h))
        free(samples);
    return 0;
}
