// "config": the settings file in the home folder.
#include "tests/fuzz/fuzz_support.h"

#include "game/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_put("config", data, size);
    config_load();
    config_text();
    config_reset();
    return 0;
}
