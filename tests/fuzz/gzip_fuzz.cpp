// gzip streams: a ".gz" file read inflated through the stream, whole, by lines and by scans.
#include "tests/fuzz/fuzz_support.h"

#include "data/stream.h"

namespace {

// Enough for any file of the game; a stream that inflates further is read no further.
constexpr size_t inflated_max = 64 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_put("fuzz/packed.gz", data, size);
    static char buffer[65536];
    {
        stream_ptr s(stream_open("@fuzz/packed", "rb"));
        if (!s)
            return 0;
        size_t total = 0;
        for (size_t got; total < inflated_max && (got = stream_read(s.get(), buffer, sizeof buffer)) > 0;)
            total += got;
    }
    stream_ptr s(stream_open("@fuzz/packed", "rb"));
    if (!s)
        return 0;
    for (int k = 0; k < 1000 && stream_gets(s.get(), buffer, 1024); k++) {
        int a = 0;
        float b = 0;
        stream_scanf(s.get(), "%d %f", &a, &b);
        stream_peekc(s.get());
    }
    return 0;
}
