// Points series: championships against a fixed field of robots over a list of events on the
// installed tracks. Each ".series" file is one series; what has been raced so far lives in its
// standings file. Events score by finishing position; round-closing events rank the riders of
// their round, and the standings add up round points.
#pragma once
#include <string>
#include <vector>

constexpr int series_riders_max = 40;
constexpr int series_robots_max = series_riders_max - 1; // the player takes the last grid slot
constexpr int series_page_size = 20;

struct series_event {
    const char *name = nullptr; // interned
    int track = 0;              // index into `track_dirs`
    int minutes = 0;            // time limit; 0: laps only
    int laps = 0;
    int points[series_riders_max] = {};       // by finishing position
    int round_points[series_riders_max] = {}; // by round rank; [0] != 0 closes a round
    int positions[series_riders_max] = {};    // per series rider, 0 = winner
    int round_ranks[series_riders_max] = {};  // per series rider, 0 = best
};

// Series riders are 0 .. robot_count: the robots in series order, then the player.
struct series {
    const char *name = nullptr; // interned
    std::string standings_file; // "@" + the series file + "_standings"
    int event_count = 0;
    std::vector<series_event> events;
    int completed = 0; // events with a recorded result; the next is events[completed]
    int robot_skill = 2;
    int robot_count = 0;
    int robot_numbers[series_riders_max] = {};
};

extern std::vector<series> series_table;
extern int series_count;
extern int selected_series;
extern int current_series;       // the series whose running event is recorded, -1 when none
extern int current_series_event; // that event's index, -1 when none
extern int series_list_page;
// The labels of the Points Series page's 20 entry buttons (null beyond the list).
extern const char *series_labels[series_page_size];

// Reads every ".series" file of the data with its standings. Always 1.
int series_load_all();
// Reads one series from a stream (the file's data name gives the standings name); 0 when the
// file is malformed, names a track that is not installed, or has too many robots.
struct stream;
int series_read(stream *in, const char *data_name, series *out);
// The standings of one series from its standings file: sets `completed` and the positions.
void series_read_standings(series *s);
// The standings file's text for the completed events.
std::string series_standings_text(const series &s);
// Ranks every completed round of a series.
void series_rank_rounds(series *s);
// Records the running series event from the race's classification and rewrites the
// standings; nothing when no event is running.
void series_event_record();
// The line-up of the next event of a series (values as the race reset takes them).
void series_event_lineup(const series &s, int lineup[series_riders_max]);
// Starts the next event of `selected_series`: 0 when none is left.
int series_event_start();
// Fills the 20 entry labels from the list page.
void series_labels_fill();

// One row of a standings table: rider, total round points, the latest counted round rank.
struct standings_row {
    int rider = 0;
    int total = 0;
    int rank = 0;
};
// Heap-sort order: more points first, then the better latest rank.
int standings_compare(const void *a, const void *b);
// The rows of standings block b (rounds 8b + 1 .. 8b + 8 and every earlier one), sorted.
std::vector<standings_row> series_standings_rows(const series &s, int block);
