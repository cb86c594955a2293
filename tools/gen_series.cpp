// The points series of the sample data: a short one over Pebble Pit whose every event is a
// round of its own, and a longer cup over both tracks whose rounds are two motos each.
#include <string>
#include <vector>

#include "tools/builder.h"

namespace {

// Points for positions 1 .. 40: the usual 25, 22, 20, 18, 16, then one fewer a place down to 1.
std::string points_row(bool on)
{
    static const int top[] = {25, 22, 20, 18, 16};
    std::string row;
    for (int p = 0; p < 40; p++) {
        int v = !on ? 0 : p < 5 ? top[p] : (p < 20 ? 20 - p : 0);
        row += builder_format("%d%s", v, p == 39 ? "\n" : " ");
    }
    return row;
}

struct event_spec {
    const char *name, *track;
    int minutes, laps;
    bool closes_round;
};

std::string series_text(const char *name, const char *skill, const std::vector<int> &robots,
                        const std::vector<event_spec> &events)
{
    std::string text = builder_format("\"%s\"\n%d %s\n", name, (int)robots.size(), skill);
    for (size_t i = 0; i < robots.size(); i++)
        text += builder_format("%d%s", robots[i], i + 1 == robots.size() ? "\n" : " ");
    text += builder_format("%d\n", (int)events.size());
    for (const event_spec &e : events) {
        text += builder_format("\"%s\" %s\n%d %d\n", e.name, e.track, e.minutes, e.laps);
        text += points_row(true);
        text += points_row(e.closes_round);
    }
    return text;
}

} // namespace

BUILDER_GENERATOR(series)
{
    builder_put_member(b, "zzzz.saf", "series/pebble_sprint.series",
                       builder_text(series_text("Pebble Pit Sprint", "Novice", {21, 34, 47},
                                                {{"Opener", "pebblepit", 0, 2, true},
                                                 {"Decider", "pebblepit", 0, 3, true}})));
    builder_put_member(b, "zzzz.saf", "series/copper_cup.series",
                       builder_text(series_text("Copper Cup", "Amateur", {22, 25, 31, 38, 44, 52, 63, 77, 90},
                                                {{"Round 1 Moto 1", "pebblepit", 0, 2, false},
                                                 {"Round 1 Moto 2", "pebblepit", 0, 2, true},
                                                 {"Round 2 Moto 1", "copperhollow", 0, 1, false},
                                                 {"Round 2 Moto 2", "copperhollow", 0, 1, true},
                                                 {"Round 3 Final", "copperhollow", 5, 1, true}})));
}
