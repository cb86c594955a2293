// The editor's "edinfo" (its gradients), read as the editor starts on a small good track.
#include "tests/fuzz/fuzz_support.h"

#include "data/helpers.h"
#include "editor/editor.h"
#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_track_file input("edinfo", data, size);
    track_editor_init = editor_init;
    track_editor_free = editor_free;
    track_free();
    the_track.track_dir = string_intern(fuzz_track);
    if (track_load())
        editor_read_edinfo();
    track_free();
    track_editor_init = nullptr;
    track_editor_free = nullptr;
    return 0;
}
