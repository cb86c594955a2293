// ".shp" collision shapes.
#include "tests/fuzz/fuzz_support.h"

#include "media/shape.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/input.shp", data, size);
    free(shape_load(name.c_str()));
    shape_cache_clear(); // the next input is read afresh
    return 0;
}
