// Points series: reading ".series" and standings files, ranking rounds, recording an event,
// the line-up of the next event, and a whole series raced on Pebble Pit.
#include "game/series.h"

#include <gtest/gtest.h>

#include "tests/game/race_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "data/files.h"
#include "data/stream.h"
#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/widget.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

std::string home_path(const std::string &name)
{
    char *p = data_write_path(name.c_str());
    std::string s = p ? p : "";
    free(p);
    return s;
}

void write_home(const std::string &name, const std::string &text)
{
    std::string path = home_path(name);
    data_make_parents(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string read_home(const std::string &name)
{
    std::ifstream in(home_path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string row(std::initializer_list<int> head, int fill = 0)
{
    std::string text;
    int n = 0;
    for (int v : head) {
        text += std::to_string(v) + " ";
        n++;
    }
    for (; n < 40; n++)
        text += std::to_string(fill) + " ";
    return text + "\n";
}

// Reads series text from a home file; 1 when it is a series.
int read_series(const std::string &text, series *out)
{
    write_home("@case.series", text);
    stream *in = stream_open("@case.series", "rb");
    if (!in)
        return 0;
    int ok = series_read(in, "case.series", out);
    stream_close(in);
    return ok;
}

const std::string one_event = "\"Pebble\" pebblepit\n0 2\n" + row({25, 22, 20, 18}) + row({10, 8, 6, 4});

struct series_fixture : ::testing::Test {
    void SetUp() override
    {
        track_dirs = {"copperhollow", "pebblepit"};
        series_table.clear();
        series_count = 0;
        current_series = current_series_event = -1;
        for (int i = 0; i < race_slots; i++) {
            race.riders[i] = nullptr;
            race.rider_kinds[i] = rider_kind_outside;
        }
        race.classification_count = 0;
        race.race_over = 0;
    }
    void TearDown() override
    {
        for (rider *&r : made)
            if (r) {
                tavl_array_free(&r->checkpoint_times);
                delete r;
                r = nullptr;
            }
        for (rider *&r : race.riders)
            r = nullptr;
        timing_course = {};
    }
    rider *made[race_slots] = {};
    // A finished rider in a slot, placed k-th in both classifications.
    void place(int k, int slot, const char *number, int kind)
    {
        rider *r = new rider;
        tavl_array_init(&r->checkpoint_times, sizeof(int));
        snprintf(r->number, sizeof r->number, "%s", number);
        r->finished = 1;
        made[slot] = race.riders[slot] = r;
        race.rider_kinds[slot] = kind;
        race.classification[k] = race.final_classification[k] = {slot, 0, 0};
        race.classification_count = k + 1;
    }
    series &add_series(std::initializer_list<int> robots, int events, int closing_every = 1)
    {
        series s;
        s.name = "test";
        s.standings_file = "@test.series_standings";
        s.robot_count = (int)robots.size();
        int i = 0;
        for (int n : robots)
            s.robot_numbers[i++] = n;
        s.event_count = events;
        s.events.resize(events);
        for (int k = 0; k < events; k++) {
            series_event &e = s.events[k];
            for (int p = 0; p < 40; p++)
                e.points[p] = p < 10 ? 10 - p : 0;
            if ((k + 1) % closing_every == 0)
                for (int p = 0; p < 40; p++)
                    e.round_points[p] = p < 5 ? 50 - 10 * p : 0;
        }
        series_table.reserve(8); // the references handed out stay valid while a test adds more
        series_table.push_back(s);
        series_count = (int)series_table.size();
        return series_table.back();
    }
};

TEST_F(series_fixture, ReadsTheFileFormat)
{
    series s;
    ASSERT_TRUE(read_series("\"Sprint Cup\"\n3 Amateur\n7 12 30\n1\n" + one_event, &s));
    EXPECT_STREQ(s.name, "Sprint Cup");
    EXPECT_EQ(s.robot_skill, 1);
    EXPECT_EQ(s.robot_count, 3);
    EXPECT_EQ(s.robot_numbers[2], 30);
    ASSERT_EQ(s.event_count, 1);
    EXPECT_STREQ(s.events[0].name, "Pebble");
    EXPECT_EQ(s.events[0].track, 1);
    EXPECT_EQ(s.events[0].laps, 2);
    EXPECT_EQ(s.events[0].points[1], 22);
    EXPECT_EQ(s.events[0].round_points[3], 4);
    EXPECT_EQ(s.standings_file, "@case.series_standings");

    // One word for a name, and a skill word the game does not know means Expert.
    ASSERT_TRUE(read_series("Sprint 0 Pro\n1\n" + one_event, &s));
    EXPECT_STREQ(s.name, "Sprint");
    EXPECT_EQ(s.robot_skill, 2);
}

TEST_F(series_fixture, DamagedFilesAreSkipped)
{
    std::string robots39;
    for (int i = 0; i < 39; i++)
        robots39 += std::to_string(20 + i) + " ";
    std::string robots40 = robots39 + "59 ";
    struct skip_case {
        const char *what;
        std::string text;
        int loads;
    } const cases[] = {
        {"39 robots fill the grid with the player", "S 39 Novice " + robots39 + "1 " + one_event, 1},
        {"40 robots leave no slot for the player", "S 40 Novice " + robots40 + "1 " + one_event, 0},
        {"a negative robot count", "S -1 Novice 1 " + one_event, 0},
        {"a track that is not installed", "S 0 Novice 1 \"E\" rabbithill 0 2 " + row({1}) + row({1}), 0},
        {"a huge event count with no events", "S 0 Novice 2000000000\n", 0},
        {"a negative event count", "S 0 Novice -3\n", 0},
        {"an event cut short", "S 0 Novice 1 \"E\" pebblepit 0 2 1 2 3", 0},
        {"a quoted name without its end", "\"Never ending", 0},
        {"no robot numbers", "S 2 Novice", 0},
        {"an empty file", "", 0},
    };
    for (const skip_case &c : cases) {
        series s;
        EXPECT_EQ(read_series(c.text, &s), c.loads) << c.what;
    }
}

TEST_F(series_fixture, StandingsCountCompleteLinesAndStopAtImpossiblePlaces)
{
    series &s = add_series({7, 12, 30}, 4);
    struct standings_case {
        const char *what;
        const char *text;
        int completed;
    } const cases[] = {
        {"two lines and a short third", "3 4 2 1 \n1 2 3 4 \n2 1 \n", 2},
        {"numbers run on regardless of lines", "3 4 2 1 1 2 3 4", 2},
        {"a place past the last rider ends the reading", "3 4 2 1 \n1 2 3 99 \n", 1},
        {"place 0 ends the reading", "0 4 2 1 \n", 0},
        {"more lines than events", "1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 \n", 4},
        {"no file", nullptr, 0},
    };
    for (const standings_case &c : cases) {
        remove(home_path(s.standings_file).c_str());
        if (c.text)
            write_home(s.standings_file, c.text);
        series_read_standings(&s);
        EXPECT_EQ(s.completed, c.completed) << c.what;
    }
    write_home(s.standings_file, "3 4 2 1 \n");
    series_read_standings(&s);
    EXPECT_EQ(s.events[0].positions[0], 2);
    EXPECT_EQ(s.events[0].positions[3], 0);
}

TEST_F(series_fixture, RecordingPlacesThePlayerAndTheRobotsAndRewritesTheStandings)
{
    // The player wins, robot 30 is second, robot 7 third, robot 12 fourth.
    series &s = add_series({7, 12, 30}, 2);
    remove(home_path(s.standings_file).c_str());
    place(0, 5, "99", rider_kind_human);
    place(1, 2, "30", rider_kind_robot);
    place(2, 0, "7", rider_kind_robot);
    place(3, 1, "12", rider_kind_robot);
    race.race_over = 1;
    current_series = 0;
    current_series_event = 0;
    series_event_record();
    EXPECT_EQ(s.completed, 1);
    EXPECT_EQ(s.events[0].positions[0], 2);
    EXPECT_EQ(s.events[0].positions[1], 3);
    EXPECT_EQ(s.events[0].positions[2], 1);
    EXPECT_EQ(s.events[0].positions[3], 0);
    EXPECT_EQ(read_home(s.standings_file), "3 4 2 1 \n");
    EXPECT_EQ(current_series, -1);

    // Recorded once only.
    series_event_record();
    EXPECT_EQ(s.completed, 1);

    // Left before the end through a new race: the live order, an unfinished player last.
    made[5]->finished = 0;
    race.race_over = 0;
    current_series = 0;
    current_series_event = 1;
    series_event_record();
    EXPECT_EQ(read_home(s.standings_file), "3 4 2 1 \n2 3 1 4 \n");

    // Reset Points meanwhile: the running event is not recorded.
    s.completed = 0;
    current_series = 0;
    current_series_event = 1;
    series_event_record();
    EXPECT_EQ(s.completed, 0);
    EXPECT_EQ(current_series, -1);
}

TEST_F(series_fixture, APlayerOnARobotsNumberKeepsHisOwnPlace)
{
    // The player rides number 30 like the robot; each keeps his own place.
    series &s = add_series({7, 30}, 1);
    remove(home_path(s.standings_file).c_str());
    place(0, 4, "30", rider_kind_human);
    place(1, 1, "7", rider_kind_robot);
    place(2, 0, "30", rider_kind_robot);
    race.race_over = 1;
    current_series = 0;
    current_series_event = 0;
    series_event_record();
    EXPECT_EQ(s.events[0].positions[2], 0); // the player
    EXPECT_EQ(s.events[0].positions[0], 1); // robot 7
    EXPECT_EQ(s.events[0].positions[1], 2); // robot 30
}

TEST_F(series_fixture, AFailedStandingsWriteKeepsTheOldFile)
{
    series &s = add_series({7}, 2);
    write_home(s.standings_file, "1 2 \n");
    // A folder where the temporary file would go: the write cannot even start.
    std::string temp = home_path(s.standings_file + ".tmp");
    mkdir(temp.c_str(), 0700);
    place(0, 0, "7", rider_kind_robot);
    race.race_over = 1;
    current_series = 0;
    current_series_event = 0;
    series_event_record();
    EXPECT_EQ(read_home(s.standings_file), "1 2 \n");
    rmdir(temp.c_str());
    EXPECT_EQ(s.completed, 1) << "the result stays in memory for this run";
}

TEST_F(series_fixture, RoundsRankByTheirOwnPointsAndTiesByTheClosingEvent)
{
    // Two rounds of one event each: rider 0 wins round 1 and is last in round 2.
    series &s = add_series({7, 12}, 2);
    s.events[0].positions[0] = 0, s.events[0].positions[1] = 1, s.events[0].positions[2] = 2;
    s.events[1].positions[0] = 2, s.events[1].positions[1] = 0, s.events[1].positions[2] = 1;
    s.completed = 2;
    series_rank_rounds(&s);
    EXPECT_EQ(s.events[0].round_ranks[0], 0);
    EXPECT_EQ(s.events[1].round_ranks[0], 2) << "round 2 counts only its own points";
    EXPECT_EQ(s.events[1].round_ranks[1], 0);

    // A round of two motos: equal points, the better finish in the closing moto ranks higher.
    series &t = add_series({7, 12}, 2, 2);
    t.events[0].positions[0] = 0, t.events[0].positions[1] = 1, t.events[0].positions[2] = 2;
    t.events[1].positions[0] = 1, t.events[1].positions[1] = 0, t.events[1].positions[2] = 2;
    t.completed = 2;
    series_rank_rounds(&t);
    EXPECT_EQ(t.events[1].round_ranks[1], 0);
    EXPECT_EQ(t.events[1].round_ranks[0], 1);
    EXPECT_EQ(t.events[1].round_ranks[2], 2);

    // The standings: 50 for a round win, 40 for second; the table is sorted. (Adding the
    // second series moved the table, so the first is taken from it again.)
    std::vector<standings_row> rows = series_standings_rows(series_table[0], 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rider, 1); // 40 + 50
    EXPECT_EQ(rows[0].total, 90);
    EXPECT_EQ(rows[1].rider, 0); // 50 + 30
    EXPECT_EQ(rows[1].total, 80);
}

TEST_F(series_fixture, NextEventLineUp)
{
    // The first event: robots on the first gates in series order, the player after them.
    series &s = add_series({21, 22, 23, 24, 25}, 3);
    int lineup[series_riders_max];
    series_event_lineup(s, lineup);
    for (int g = 0; g < 5; g++)
        EXPECT_EQ(lineup[g], lineup_robot_number + 21 + g);
    EXPECT_EQ(lineup[5], lineup_human);
    EXPECT_EQ(lineup[6], lineup_empty);

    // Later events: the last finishers take gates 6, 8, 10, .. first.
    s.completed = 1;
    for (int i = 0; i <= 5; i++)
        s.events[0].positions[i] = i; // robot 21 won, the player came last
    series_event_lineup(s, lineup);
    EXPECT_EQ(lineup[6], lineup_human);
    EXPECT_EQ(lineup[8], lineup_robot_number + 25);
    EXPECT_EQ(lineup[16], lineup_robot_number + 21);
    EXPECT_EQ(lineup[0], lineup_empty);

    // More than 14 robots: the middle of the grid first, 10, 9, 11, ...
    std::initializer_list<int> many = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    series &big = add_series(many, 2);
    big.completed = 1;
    for (int i = 0; i <= 20; i++)
        big.events[0].positions[i] = 20 - i; // the player won, robot 20 came last
    series_event_lineup(big, lineup);
    EXPECT_EQ(lineup[10], lineup_robot_number + 20);
    EXPECT_EQ(lineup[9], lineup_robot_number + 21);
    EXPECT_EQ(lineup[11], lineup_robot_number + 22);
    EXPECT_EQ(lineup[0], lineup_robot_number + 39);
    EXPECT_EQ(lineup[20], lineup_human);
}

// Where each series rider finished (0-based), from the final classification by rider number.
std::vector<int> finish_order(const series &s)
{
    std::vector<int> places(s.robot_count + 1, s.robot_count);
    for (int k = 0; k < race.classification_count; k++) {
        int slot = race.final_classification[k].slot;
        if (race.rider_kinds[slot] == rider_kind_human)
            places[s.robot_count] = k;
        for (int b = 0; b < s.robot_count; b++)
            if (std::to_string(s.robot_numbers[b]) == rider_get_number(race.riders[slot]))
                places[b] = k;
    }
    return places;
}

TEST(series_race, TheSampleSprintRacedOnPebblePit)
{
    ASSERT_TRUE(world_create());
    track_dirs = {"copperhollow", "pebblepit"};
    options = game_options{};
    options.learn_lines = 0;
    remove(home_path("@series/pebble_sprint.series_standings").c_str());
    series_load_all();
    int index = -1;
    for (int i = 0; i < series_count; i++)
        if (strcmp(series_table[i].name, "Pebble Pit Sprint") == 0)
            index = i;
    ASSERT_GE(index, 0) << "the data set has the sprint";
    series &s = series_table[index];
    ASSERT_EQ(s.robot_count, 3);
    ASSERT_EQ(s.event_count, 2);

    race_rider_observer = human_as_robot;
    selected_series = index;
    std::string expected;
    int totals[4] = {};
    for (int event = 0; event < 2; event++) {
        ASSERT_EQ(series_event_start(), 1);
        current_series = index;
        current_series_event = s.completed;
        ASSERT_STREQ(the_track.track_dir, "pebblepit");
        const int limit = race.gate_drop_step + 400 * 128;
        while (!race.race_over && race.step_counter < limit)
            race_step();
        ASSERT_TRUE(race.race_over) << "event " << event;
        std::vector<int> places = finish_order(s);
        // Each event is a round of its own: the round rank is the finishing place.
        for (int i = 0; i < 4; i++) {
            expected += std::to_string(places[i] + 1) + " ";
            totals[i] += s.events[event].round_points[places[i]];
        }
        expected += "\n";
        // race_classify recorded the event as the race ended.
        EXPECT_EQ(s.completed, event + 1);
        EXPECT_EQ(read_home(s.standings_file), expected);
    }
    EXPECT_EQ(series_event_start(), 0) << "every event is done";
    std::vector<standings_row> rows = series_standings_rows(s, 0);
    for (const standings_row &row : rows)
        EXPECT_EQ(row.total, totals[row.rider]) << "rider " << row.rider;

    // The standings load back as written.
    series_load_all();
    EXPECT_EQ(series_table[index].completed, 2);
    race_rider_observer = nullptr;
    race_free_riders(0);
}

} // namespace
