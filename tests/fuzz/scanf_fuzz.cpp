// The stream's own scanf with every format the loaders use: the first byte of the input picks
// the format, the rest is the text it scans, again and again while it stores something.
#include "tests/fuzz/fuzz_support.h"

#include "data/stream.h"

#include <cstring>

namespace {

struct scan_values {
    int i[10];
    float f[10];
    char s[3][1024];
};

const char *const formats[] = {
    "%d %f %f %f ",                               // terrain.hf
    "[ %f %f ] %f %f %f %1023s ",                 // decals
    "[ %f %f %f ] %f %f %1023s ",                 // billboards
    "[ %f %f %f ] %f %1023s %1023s %1023s ",      // statues
    " [ %f %f %f ] [ %f %f %f ] %f %f %f ",       // flaggers
    " [ %f %f %f ] %f %f ",                       // flaggers
    " [ %f %f %f ] %f %f %d %d %d %d",            // flaggers
    " %1023s ",                                   // flaggers
    " [ %f %f %f ] %f ",                          // timing gates
    "%f [ %f %f %f ] [ %f %f %f ] ",              // timing gates
    " %d %d %d %d %d %d %d %d %d ",               // lines files
    "ct03 %d ",                                   // lines files
    " %d ",                                       // lines files
    " %80s ",                                     // lines files
    "%15s",                                       // image magics
    "%d",                                         // image headers, shapes
    "%f %f %f",                                   // shapes
    "%f %f %f %f",                                // shapes
};
constexpr int format_count = sizeof formats / sizeof formats[0];
constexpr int scans_max = 10000;

int scan(stream *s, const char *format, scan_values &v)
{
    // Every conversion gets the next unused slot of its kind, in order.
    void *args[10] = {};
    int ints = 0, floats = 0, strings = 0, n = 0;
    for (const char *p = format; *p && n < 10; p++) {
        if (*p != '%')
            continue;
        p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == 'd')
            args[n++] = &v.i[ints++];
        else if (*p == 'f')
            args[n++] = &v.f[floats++];
        else if (*p == 's')
            args[n++] = v.s[strings++];
    }
    return stream_scanf(s, format, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8],
                        args[9]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_setup();
    const char *format = formats[data[0] % format_count];
    std::string name = fuzz_put("fuzz/scan", data + 1, size - 1);
    stream_ptr s(stream_open(name.c_str(), "rb"));
    if (!s)
        return 0;
    static scan_values v;
    for (int k = 0; k < scans_max && scan(s.get(), format, v) > 0; k++) {
    }
    stream_skip_comments(s.get());
    stream_read_int(s.get());
    return 0;
}
