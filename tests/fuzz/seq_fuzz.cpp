// ".seq" animated textures, through texture_load as the game reads them (with the context
// flag set, the texture table takes the frames; nothing reaches GL).
#include "tests/fuzz/fuzz_support.h"

#include "media/glcaps.h"
#include "media/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    gl_caps.texture_units = 1;
    std::string name = fuzz_put("fuzz/input.seq", data, size);
    if (unsigned id = texture_load(name.c_str())) {
        for (int step : {0, 1, 100, 100000})
            texture_anims_update(step);
        (void)id;
    }
    textures_reset(); // the next input is read afresh
    texture_gl_graveyard.clear();
    return 0;
}
