// Points series: the ".series" files, their standings files, rounds and points, and the start
// and record of a series event.
#include "game/series.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "game/lists.h"
#include "game/race_reset.h"
#include "game/rules.h"
#include "media/widget.h"
#include "platform/base.h"
#include "sim/checkpoint.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

// Loads championship definitions into one shared table, keeps how far each has been raced, and
// turns race results into standings. Loading reads a definition, then its saved positions, then
// works out the round ranks. Those ranks are not saved, so series_rank_rounds has to run again
// after `completed` or a position changes. An event begins with a line-up handed to the race
// reset; its result is recorded only while current_series and current_series_event still name the
// next unraced event. Places are counted from 0 in memory and from 1 in the standings file.
std::vector<series> series_table;
int series_count = 0;
int selected_series = 0;
int current_series = -1;
int current_series_event = -1;
int series_list_page = 0;
const char *series_labels[series_page_size];

namespace {

constexpr int word_max = 1023;
const char *const skill_words[3] = {"Novice", "Amateur", "Expert"};

// A name: text in double quotes (no quote inside), or one word. 0 at the end of the file.
int read_name(stream *in, std::string *out)
{
    // The blank in the format skips spaces and newlines, so the peek below sees the first
    // character of the name.
    stream_scanf(in, " ");
    if (stream_peekc(in) != '"') {
        char word[word_max + 1];
        if (stream_scanf(in, "%1023s", word) != 1)
            return 0;
        *out = word;
        return 1;
    }
    stream_getc(in);
    out->clear();
    for (;;) {
        int c = stream_getc(in);
        // A quote still open at the end of the file is a failure, while an empty pair of quotes
        // gives an empty name and succeeds.
        if (c < 0)
            return 0;
        if (c == '"')
            return 1;
        // Checked before the append, so a quoted name is held to the same 1023 characters as a
        // bare word.
        if ((int)out->size() >= word_max)
            return 0;
        out->push_back((char)c);
    }
}

// Exact, case-sensitive match; -1 makes series_read reject the whole series.
int track_index(const std::string &dir)
{
    for (size_t i = 0; i < track_dirs.size(); i++)
        if (track_dirs[i] == dir)
            return (int)i;
    return -1;
}

int ends_with(const char *name, const char *tail)
{
    // The length test must come first: with a name shorter than the tail, name + n - t would point
    // before the string.
    size_t n = strlen(name), t = strlen(tail);
    return n >= t && strcmp(name + n - t, tail) == 0;
}

// The winner's round points double as the flag, so a round cannot be closed with 0 points for its
// best rider.
int closes_round(const series_event &e) { return e.round_points[0] != 0; }

// A position or rank from a record, within the 40-entry tables whatever the record holds.
int table_index(int v) { return v < 0 ? 0 : v >= series_riders_max ? series_riders_max - 1 : v; }

} // namespace

// Everything is parsed into a local series and moved out at the very end, so a failed read leaves
// `*out` as it was. The fields come in a fixed order: name, robot count and skill, robot numbers,
// event count, then for each event its name, track, minutes, laps, 40 points and 40 round points.
int series_read(stream *in, const char *data_name, series *out)
{
    series s;
    std::string text;
    if (!read_name(in, &text))
        return 0;
    s.name = string_intern(text.c_str());
    if (debug_level)
        tavl_log("series %s (%s)\n", data_name, s.name);
    char skill[word_max + 1];
    if (stream_scanf(in, "%d %1023s", &s.robot_count, skill) != 2)
        return 0;
    // An unknown skill word is no error: it keeps 2, the same as "Expert".
    s.robot_skill = 2;
    for (int k = 0; k < 3; k++)
        if (strcmp(skill, skill_words[k]) == 0)
            s.robot_skill = k;
    // The robots and the player fill at most the grid's 40 slots.
    if (s.robot_count < 0 || s.robot_count > series_robots_max)
        return 0;
    for (int i = 0; i < s.robot_count; i++)
        if (stream_scanf(in, "%d", &s.robot_numbers[i]) != 1)
            return 0;
    int count = 0;
    if (stream_scanf(in, "%d", &count) != 1 || count < 0)
        return 0;
    // Events are read one by one: a count larger than the file holds fails at the first
    // missing event, before anything of its size is allocated.
    for (int k = 0; k < count; k++) {
        series_event e;
        std::string track;
        if (!read_name(in, &text) || !read_name(in, &track))
            return 0;
        e.name = string_intern(text.c_str());
        // The index is into the present `track_dirs`, so it holds only while that list keeps its
        // order.
        e.track = track_index(track);
        if (e.track < 0)
            return 0;
        if (stream_scanf(in, "%d %d", &e.minutes, &e.laps) != 2)
            return 0;
        for (int &p : e.points)
            if (stream_scanf(in, "%d", &p) != 1)
                return 0;
        for (int &p : e.round_points)
            if (stream_scanf(in, "%d", &p) != 1)
                return 0;
        if (debug_level)
            tavl_log("  event %s (%s)\n", track.c_str(), e.name);
        s.events.push_back(e);
    }
    s.event_count = count;
    // "cup.series" gives "@cup.series_standings". That name no longer ends in ".series", so
    // series_load_all does not take it for a series.
    s.standings_file = std::string("@") + data_name + "_standings";
    *out = std::move(s);
    return 1;
}

// A missing file means nothing has been raced. `completed` counts whole rows only: reading stops
// at the first short or bad row and the rows before it stand.
void series_read_standings(series *s)
{
    s->completed = 0;
    stream_ptr in(stream_open(s->standings_file.c_str(), "rb"));
    if (!in)
        return;
    const int riders = s->robot_count + 1;
    for (int k = 0; k < s->event_count; k++) {
        // A row is gathered here first, so a broken one never reaches the event. The robot limit
        // in series_read keeps `riders` within the array.
        int values[series_riders_max];
        for (int i = 0; i < riders; i++) {
            if (stream_scanf(in.get(), "%d", &values[i]) != 1)
                return;
            // A place no rider of the series can have would index past the points table:
            // the standings end before it.
            if (values[i] < 1 || values[i] > riders) {
                console_printf("Warning: bad standings in %.900s", s->standings_file.c_str());
                return;
            }
        }
        // With two robots the row "2 1 3" becomes positions 1, 0, 2: the second robot won and the
        // player came last.
        for (int i = 0; i < riders; i++)
            s->events[k].positions[i] = values[i] - 1;
        s->completed++;
    }
}

// Writes one line per completed event in the form series_read_standings takes back, robots first
// and the player last.
std::string series_standings_text(const series &s)
{
    std::string text;
    char number[16];
    for (int k = 0; k < s.completed && k < s.event_count; k++) {
        for (int i = 0; i <= s.robot_count; i++) {
            snprintf(number, sizeof number, "%d ", s.events[k].positions[i] + 1);
            text += number;
        }
        text += "\n";
    }
    return text;
}

// Adds up event points until an event closes the round, then ranks by repeatedly picking the best
// rider left. Equal totals go to the better place in the closing event, then to the lower index.
// Totals 25, 25, 20 with closing positions 2, 0, 1 give ranks 1, 0, 2. Completed events of a round
// not yet closed produce no ranks.
void series_rank_rounds(series *s)
{
    const int riders = s->robot_count + 1;
    int totals[series_riders_max] = {};
    for (int k = 0; k < s->completed && k < s->event_count; k++) {
        series_event &e = s->events[k];
        for (int i = 0; i < riders; i++)
            totals[i] += e.points[table_index(e.positions[i])];
        if (!closes_round(e))
            continue;
        int ranked[series_riders_max] = {};
        for (int rank = 0; rank < riders; rank++) {
            int best = -1;
            for (int i = 0; i < riders; i++) {
                if (ranked[i])
                    continue;
                if (best < 0 || totals[i] > totals[best] ||
                    (totals[i] == totals[best] && e.positions[i] < e.positions[best]))
                    best = i;
            }
            ranked[best] = 1;
            e.round_ranks[best] = rank;
        }
        // The next round starts from nothing; without this, earlier rounds would count again in
        // its ranking.
        for (int i = 0; i < riders; i++)
            totals[i] = 0;
    }
}

void series_labels_fill()
{
    for (int k = 0; k < series_page_size; k++) {
        // Page 1 shows series 20 to 39; entries past the end get null.
        int i = series_list_page * series_page_size + k;
        series_labels[k] = i >= 0 && i < series_count ? series_table[i].name : nullptr;
    }
}

int series_load_all()
{
    series_table.clear();
    for (const char *const *names = data_file_names(); names && *names; names++) {
        if (!ends_with(*names, ".series"))
            continue;
        std::string name = std::string("@") + *names;
        stream_ptr in(stream_open(name.c_str(), "rb"));
        if (!in)
            continue;
        series s;
        if (!series_read(in.get(), *names, &s)) {
            // A downloaded series that cannot be raced is left off the list, with a word why.
            console_printf("Warning: series %.900s is damaged, has too many robots or names a track that is not installed",
                           *names);
            continue;
        }
        // The definition is closed before the standings file is opened.
        in.reset();
        // The order matters: ranking needs the positions and `completed` that reading the
        // standings sets.
        series_read_standings(&s);
        series_rank_rounds(&s);
        series_table.push_back(std::move(s));
    }
    series_count = (int)series_table.size();
    // Old indexes mean nothing in the rebuilt table. Clearing the current event also means that a
    // series race running during a reload is not recorded.
    selected_series = 0;
    current_series = current_series_event = -1;
    series_list_page = 0;
    series_labels_fill();
    return 1;
}

// Walks the classification from the front and hands out places to the riders of the series only,
// then ranks, saves and clears the running event.
void series_event_record()
{
    if (current_series < 0 || current_series >= series_count) {
        current_series = current_series_event = -1;
        return;
    }
    series &s = series_table[current_series];
    // The running event must still be the next one to record, so no event is entered twice or out
    // of order.
    if (s.completed != current_series_event || s.completed >= s.event_count) {
        current_series = current_series_event = -1;
        return;
    }
    series_event &e = s.events[s.completed];
    const classification_entry *list = race.race_over ? race.final_classification : race.classification;
    const int r = s.robot_count;
    // Everyone starts in last place, so riders not found in the classification share it.
    for (int i = 0; i <= r; i++)
        e.positions[i] = r;
    // Counts series riders only. If an outsider leads a robot and the player, the robot gets 0 and
    // the player 1.
    int q = 0;
    for (int k = 0; k < race.classification_count && k < race_slots; k++) {
        int slot = list[k].slot;
        rider *who = slot >= 0 && slot < race_slots ? race.riders[slot] : nullptr;
        if (!who)
            continue;
        // Before the race is over the player earns a place only if he has finished without a
        // cut-track penalty; otherwise he stays last.
        if (race.rider_kinds[slot] == rider_kind_human &&
            (race.race_over || (rider_check_finished(who) && race_cut_penalty(who) == 0)))
            e.positions[r] = q++;
        // Only a robot is matched by his number: a player who rides a robot's number keeps his own place.
        if (race.rider_kinds[slot] != rider_kind_robot)
            continue;
        const char *number = rider_get_number(who);
        char text[16];
        for (int b = 0; b < r; b++) {
            // Numbers are compared as text, so "07" does not match robot 7.
            snprintf(text, sizeof text, "%d", s.robot_numbers[b]);
            if (number && strcmp(number, text) == 0) {
                e.positions[b] = q++;
                break;
            }
        }
    }
    // Raised before ranking and writing, since both stop at `completed` and would otherwise miss
    // this event.
    s.completed++;
    series_rank_rounds(&s);
    current_series = current_series_event = -1;
    std::string text = series_standings_text(s);
    file_write_whole(s.standings_file.c_str(), text.data(), text.size());
}

// Fills the grid by gate: each entry is empty, a robot's number plus an offset, or the human. In
// the first event the robots take gates 0 to r - 1 in series order and the player gate r.
void series_event_lineup(const series &s, int lineup[series_riders_max])
{
    for (int i = 0; i < series_riders_max; i++)
        lineup[i] = lineup_empty;
    const int r = s.robot_count;
    if (s.completed <= 0 || s.completed > s.event_count) {
        for (int b = 0; b < r; b++)
            lineup[b] = lineup_robot_number + s.robot_numbers[b];
        lineup[r] = lineup_human;
        return;
    }
    // Later events: the last finishers of the previous event take the first gates of a fixed
    // order, which starts in the middle of the grid.
    int order[series_riders_max], n = 0;
    // Gates 6, 8, .. 34 are 15 places, just enough for 14 robots and the player.
    if (r <= 14) {
        for (int g = 6; g <= 34; g += 2)
            order[n++] = g;
    } else {
        // 10, 9, 11, 8, 12, .., 1, 19, 0, then 20 .. 39.
        order[n++] = 10;
        for (int d = 1; d <= 9; d++) {
            order[n++] = 10 - d;
            order[n++] = 10 + d;
        }
        order[n++] = 0;
        for (int g = 20; g < series_riders_max; g++)
            order[n++] = g;
    }
    const series_event &last = s.events[s.completed - 1];
    int next = 0;
    // With two robots and last positions 1, 0, 2, the player gets gate 6, the first robot gate 8
    // and the winning second robot gate 10. Riders sharing a place go in series order, the player
    // after the robots.
    for (int place = r; place >= 0; place--)
        for (int i = 0; i <= r && next < n; i++) {
            // A position beyond the field counts as last; otherwise that rider would match no
            // place and be left off the grid.
            int p = last.positions[i] > r ? r : last.positions[i];
            if (p != place)
                continue;
            lineup[order[next++]] = i < r ? lineup_robot_number + s.robot_numbers[i] : lineup_human;
        }
}

// Events are raced strictly in file order, because the next one is always events[completed].
int series_event_start()
{
    if (selected_series < 0 || selected_series >= series_count)
        return 0;
    const series &s = series_table[selected_series];
    if (s.completed >= s.event_count)
        return 0;
    const series_event &e = s.events[s.completed];
    int lineup[series_riders_max];
    series_event_lineup(s, lineup);
    settings.track_choice.index = e.track;
    // Minutes are turned into simulation steps; 0 minutes gives 0 steps, leaving a race by laps
    // only.
    race_reset(lineup, 0, settings.record.index, (int)(60 * e.minutes / sim_step), e.laps, s.robot_skill);
    return 1;
}

int standings_compare(const void *a, const void *b)
{
    const standings_row &p = *(const standings_row *)a, &q = *(const standings_row *)b;
    // Comparing instead of subtracting keeps the sign right even for totals whose difference would
    // overflow.
    if (p.total != q.total)
        return p.total > q.total ? -1 : 1;
    return p.rank < q.rank ? -1 : p.rank > q.rank ? 1 : 0;
}

// Blocks are cumulative: block 0 covers rounds 1 to 8, block 1 rounds 1 to 16. Riders with no
// completed round keep total 0 and rank 0.
std::vector<standings_row> series_standings_rows(const series &s, int block)
{
    std::vector<standings_row> rows(s.robot_count + 1);
    for (int i = 0; i <= s.robot_count; i++)
        rows[i].rider = i;
    const int last_round = 8 * block + 8;
    int round = 0;
    for (int k = 0; k < s.event_count && round < last_round; k++) {
        const series_event &e = s.events[k];
        if (!closes_round(e))
            continue;
        round++;
        if (k >= s.completed)
            continue;
        for (standings_row &row : rows) {
            int rank = table_index(e.round_ranks[row.rider]);
            row.total += e.round_points[rank];
            // Overwritten each round, so the latest rank is left to break ties. Ranks 2 then 0
            // with round points 25, 20, 16 give total 41 and rank 0.
            row.rank = rank;
        }
    }
    heap_sort(rows.data(), rows.size(), sizeof(standings_row), standings_compare);
    return rows;
}
