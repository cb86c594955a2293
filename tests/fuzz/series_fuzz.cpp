// A ".series" file, then its standings: the input is split at its first NUL byte (what comes
// before is the series, what follows its standings file).
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

#include "data/stream.h"
#include "game/lists.h"
#include "game/series.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    track_dirs = {"copperhollow", "pebblepit"};
    const uint8_t *split = (const uint8_t *)memchr(data, 0, size);
    size_t first = split ? (size_t)(split - data) : size;
    std::string name = fuzz_put("fuzz/case.series", data, first);
    fuzz_put("fuzz/case.series_standings", split ? split + 1 : data + size, split ? size - first - 1 : 0);
    if (stream *in = stream_open(name.c_str(), "rb")) {
        series s;
        if (series_read(in, "fuzz/case.series", &s)) {
            series_read_standings(&s);
            series_rank_rounds(&s);
            series_standings_text(s);
            for (int block = 0; block < 2; block++)
                series_standings_rows(s, block);
            int lineup[series_riders_max];
            series_event_lineup(s, lineup);
        }
        stream_close(in);
    }
    return 0;
}
