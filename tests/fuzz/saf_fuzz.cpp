// ".saf" archives: the directory read into the file index, then every member of the archive
// opened through the data layer and read whole.
#include "tests/fuzz/fuzz_support.h"

#include "data/files.h"
#include "data/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_put("fuzzpack.saf", data, size);
    data_files_reset();
    data_index_build();
    static char buffer[65536];
    for (const data_file &entry : data_index()) {
        if (entry.container.find("fuzzpack.saf") == std::string::npos)
            continue;
        stream_ptr s(stream_open(("@" + entry.name).c_str(), "rb"));
        if (!s)
            continue;
        while (stream_read(s.get(), buffer, sizeof buffer) > 0) {
        }
    }
    fuzz_remove("fuzzpack.saf");
    data_files_reset();
    return 0;
}
