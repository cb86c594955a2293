// A ".pipeinfo" exhaust profile read over a built-in profile.
#include "tests/fuzz/fuzz_support.h"

#include "game/engine_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/case.pipeinfo", data, size);
    pipe_profile profile = *pipe_profile_builtin("250f");
    pipe_file_load(&profile, name.c_str());
    return 0;
}
