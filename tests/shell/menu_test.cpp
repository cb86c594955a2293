// The menu pages as state machines: keys move the highlight and activate items, races start
// through the race reset (seen by its test observer), the list pages turn and skip hidden
// entries, and the pointer finds the items where the layout put them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/helpers.h"
#include "game/config.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race_reset.h"
#include "game/series.h"
#include "net/client.h"
#include "shell/menu.h"
#include "sim/world.h"

namespace {

// What one race reset was asked for.
struct reset_record {
    std::vector<int> lineup; // empty: a time trial
    int play_demo = 0, record_demo = 0, time_limit = 0, laps = 0, skill = 0;
    std::string demo_name;
};
std::vector<reset_record> resets;

void record_reset(const race_setup &s)
{
    reset_record r;
    if (s.lineup)
        r.lineup.assign(s.lineup, s.lineup + race_slots);
    r.play_demo = s.play_demo;
    r.record_demo = s.record_demo;
    r.time_limit = s.time_limit;
    r.laps = s.laps;
    r.skill = s.skill;
    r.demo_name = options.playback_demo_name ? options.playback_demo_name : "";
    resets.push_back(r);
}

const char *const track_names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"};

struct menu_fixture : ::testing::Test {
    void SetUp() override
    {
        settings_reset();
        loop = loop_state{};
        options = game_options{};
        resets.clear();
        race_reset_observer = record_reset;
        settings.track_choice.options = track_names;
        settings.track_choice.count = 7;
        demo_files.clear();
        demo_names.clear();
        demo_count = 0;
        demo_page = 0;
        series_table.clear();
        series_count = 0;
        selected_series = current_series = current_series_event = -1;
        series_list_page = 0;
        memset(server_name_history, 0, sizeof server_name_history);
        server_history_cursor = -1;
        menu_open(menu_page_main);
    }
    void TearDown() override { race_reset_observer = nullptr; }

    static void key(int code) { menu_key(code); }
    static void down(int n = 1)
    {
        for (int i = 0; i < n; i++)
            menu_key(menu_keys[menu_key_down]);
    }
    static void up(int n = 1)
    {
        for (int i = 0; i < n; i++)
            menu_key(menu_keys[menu_key_up]);
    }
    static void enter() { menu_key(menu_keys[menu_key_enter]); }
    static void right() { menu_key(menu_keys[menu_key_right]); }
    static void left() { menu_key(menu_keys[menu_key_left]); }
    static void go(int item)
    {
        up(64);
        down(item);
    }
};

TEST_F(menu_fixture, MainMenuItemsLeadToTheirPages)
{
    const struct {
        int item;
        int page;
    } cases[] = {
        {0, menu_page_new_race},  {1, menu_page_playback},    {2, menu_page_series_list},
        {3, menu_page_time_trial}, {4, menu_page_multiplayer}, {5, menu_page_bike_setup},
        {6, menu_page_graphics},  {7, menu_page_controls},    {8, menu_page_quit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        menu_open(menu_page_main);
        loop.menu_page_changed = 0;
        go(c.item);
        EXPECT_EQ(loop.menu_item, c.item);
        enter();
        EXPECT_EQ(loop.menu_page, c.page);
        EXPECT_EQ(loop.menu_item, 0);
        EXPECT_EQ(loop.menu_page_changed, c.page == menu_page_quit);
    }
}

TEST_F(menu_fixture, HighlightIsClampedAndKeysWaitForThePageChange)
{
    up();
    EXPECT_EQ(loop.menu_item, 0);
    down(20);
    EXPECT_EQ(loop.menu_item, 8);
    // Space activates a button as Return does; a key after a page change in the same frame is ignored.
    go(0);
    loop.menu_page_changed = 1;
    key(' ');
    EXPECT_EQ(loop.menu_page, menu_page_main);
    loop.menu_page_changed = 0;
    key(' ');
    EXPECT_EQ(loop.menu_page, menu_page_new_race);
}

TEST_F(menu_fixture, QuitScreenEndsOnAnyKey)
{
    menu_open(menu_page_quit);
    key('q');
    EXPECT_EQ(loop.quit_flag, 1);
}

TEST_F(menu_fixture, NewRaceStartsFromTheGatesAndTheSettings)
{
    menu_open(menu_page_new_race);
    settings.minutes.value = 2.5;
    settings.laps.value = 3;
    settings.skill.index = 2;
    settings.record.index = 1;
    for (int i = 0; i < settings_gate_count; i++)
        settings.slot[i].index = i % 5;
    go(1);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    const reset_record &r = resets[0];
    EXPECT_EQ(loop.menu_page, -1);
    ASSERT_EQ(r.lineup.size(), (size_t)race_slots);
    for (int i = 0; i < race_slots; i++)
        EXPECT_EQ(r.lineup[i], i % 5) << i;
    EXPECT_EQ(r.play_demo, 0);
    EXPECT_EQ(r.record_demo, 1);
    EXPECT_EQ(r.time_limit, (int)(60 * 2.5 / sim_step));
    EXPECT_EQ(r.laps, 3);
    EXPECT_EQ(r.skill, 2);
    // No rotation by default.
    EXPECT_EQ(settings.slot[1].index, 1);
}

TEST_F(menu_fixture, RotatedLineupMovesTheGatesAfterTheStart)
{
    options.rotate_lineup = 1;
    settings.slot[0].index = 1;
    settings.slot[39].index = 4;
    settings.slot[1].index = 0;
    menu_open(menu_page_new_race);
    go(1);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].lineup[0], 1);
    EXPECT_EQ(resets[0].lineup[39], 4);
    EXPECT_EQ(settings.slot[1].index, 1);
    EXPECT_EQ(settings.slot[0].index, 4);
    // A negative rotation turns the other way without indexing outside the gates.
    options.rotate_lineup = -1;
    menu_open(menu_page_new_race);
    go(1);
    enter();
    EXPECT_EQ(settings.slot[0].index, 1);
}

TEST_F(menu_fixture, TimeTrialStartsWithoutALineup)
{
    settings.skill.index = 1;
    menu_open(menu_page_time_trial);
    go(1);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_TRUE(resets[0].lineup.empty());
    EXPECT_EQ(resets[0].laps, menu_time_trial_laps);
    EXPECT_EQ(resets[0].time_limit, 0);
    EXPECT_EQ(resets[0].record_demo, 0);
    EXPECT_EQ(resets[0].skill, 1);
    EXPECT_EQ(loop.menu_page, -1);
}

TEST_F(menu_fixture, TrackItemOpensTheChooserAndArrowsStepIt)
{
    menu_open(menu_page_new_race);
    go(2);
    right();
    EXPECT_EQ(settings.track_choice.index, 1);
    left();
    left();
    EXPECT_EQ(settings.track_choice.index, 6);
    EXPECT_EQ(loop.menu_page, menu_page_new_race);
    enter();
    EXPECT_EQ(loop.menu_page, menu_page_chooser);
    EXPECT_STREQ(menu_chooser.caption, "Choose Track");
    EXPECT_EQ(menu_chooser.return_page, menu_page_new_race);
    EXPECT_EQ(menu_chooser.choice, &settings.track_choice);
    // Entry 3 (item 5) is option 3.
    go(5);
    enter();
    EXPECT_EQ(settings.track_choice.index, 3);
    EXPECT_EQ(loop.menu_page, menu_page_new_race);
    EXPECT_EQ(loop.menu_item, 0);
}

TEST_F(menu_fixture, ChooserOfSevenSkipsItsHiddenEntries)
{
    menu_open(menu_page_new_race);
    menu_chooser_open(&settings.track_choice, "Choose Track");
    go(8); // entry 7, the last shown
    EXPECT_EQ(loop.menu_item, 8);
    down();
    EXPECT_EQ(loop.menu_item, 22); // Next Page
    up();
    EXPECT_EQ(loop.menu_item, 8);
    // Turning pages of a one-page list keeps the page; Cancel returns.
    down();
    enter();
    EXPECT_EQ(menu_chooser.list_page, 0);
    go(1);
    enter();
    EXPECT_EQ(menu_chooser.list_page, 0);
    go(0);
    enter();
    EXPECT_EQ(loop.menu_page, menu_page_new_race);
}

TEST_F(menu_fixture, ChooserTurnsPagesOfALongList)
{
    static std::vector<std::string> names;
    static std::vector<const char *> options_list;
    names.clear();
    options_list.clear();
    for (int i = 0; i < 45; i++)
        names.push_back("Track " + std::to_string(i));
    for (const std::string &n : names)
        options_list.push_back(n.c_str());
    settings.track_choice.options = options_list.data();
    settings.track_choice.count = 45;
    EXPECT_EQ(menu_list_pages(45), 3);
    EXPECT_EQ(menu_list_pages(0), 1);
    EXPECT_EQ(menu_list_pages(20), 1);
    menu_open(menu_page_time_trial);
    go(2);
    enter();
    go(22);
    enter();
    EXPECT_EQ(menu_chooser.list_page, 1);
    enter();
    EXPECT_EQ(menu_chooser.list_page, 2);
    enter();
    EXPECT_EQ(menu_chooser.list_page, 2);
    // Page 2 holds options 40..44: entry 4 is the last shown.
    go(6);
    enter();
    EXPECT_EQ(settings.track_choice.index, 44);
    EXPECT_EQ(loop.menu_page, menu_page_time_trial);
}

void add_demos(int n)
{
    for (int i = 0; i < n; i++) {
        demo_files.push_back("demos/run" + std::to_string(i) + ".kvdemo");
        demo_names.push_back("run" + std::to_string(i));
    }
    demo_count = n;
}

TEST_F(menu_fixture, PlaybackPlaysTheChosenDemoOrRacesAgainstIt)
{
    add_demos(3);
    menu_open(menu_page_playback);
    // The highlight skips the hidden entries: down from the last demo lands on Next Page.
    go(5);
    EXPECT_EQ(loop.menu_item, 5);
    down();
    EXPECT_EQ(loop.menu_item, 23);
    go(4);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].demo_name, "@demos/run1.kvdemo");
    EXPECT_EQ(resets[0].play_demo, 1);
    EXPECT_EQ(resets[0].laps, menu_playback_laps);
    EXPECT_EQ(resets[0].lineup, std::vector<int>(race_slots, 0));
    EXPECT_EQ(resets[0].record_demo, 0);
    EXPECT_EQ(options.playback_demo_name, nullptr);

    // Race Against with no Human gate: the player takes gate 1; with one, that gate.
    const struct {
        int human_gate; // -1: none
        int expected_gate;
    } cases[] = {{-1, 0}, {4, 4}, {39, 39}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.human_gate);
        resets.clear();
        for (int i = 0; i < settings_gate_count; i++)
            settings.slot[i].index = 2;
        if (c.human_gate >= 0)
            settings.slot[c.human_gate].index = 1;
        settings.playback_mode.index = 1;
        settings.record.index = 1;
        menu_open(menu_page_playback);
        go(3);
        enter();
        ASSERT_EQ(resets.size(), 1u);
        for (int i = 0; i < race_slots; i++)
            EXPECT_EQ(resets[0].lineup[i], i == c.expected_gate ? 1 : 0) << i;
        EXPECT_EQ(resets[0].record_demo, 1);
    }
}

TEST_F(menu_fixture, PlaybackOfTheDefaultDemoNeverRecordsOverIt)
{
    demo_files.push_back("demos/default.kvdemo");
    demo_names.push_back("default");
    demo_count = 1;
    settings.playback_mode.index = 1;
    settings.record.index = 1;
    menu_open(menu_page_playback);
    go(3);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].record_demo, 0);
    EXPECT_EQ(resets[0].demo_name, menu_default_demo);
}

TEST_F(menu_fixture, ListIndicesPastTheListsStartNothing)
{
    // A demo count larger than the file list (a stale count) never indexes past it.
    add_demos(2);
    demo_count = 5;
    menu_open(menu_page_playback);
    go(7);
    enter();
    EXPECT_TRUE(resets.empty());
    // An empty series list: nothing but Back can be reached.
    series_count = 0;
    menu_open(menu_page_series_list);
    go(2);
    EXPECT_EQ(loop.menu_item, 0);
}

void add_series(int events, int completed)
{
    series s;
    s.name = "Test Series";
    s.event_count = events;
    s.events.resize(events);
    for (int k = 0; k < events; k++) {
        s.events[k].name = "Event";
        s.events[k].laps = 2 + k;
        s.events[k].minutes = k;
        s.events[k].round_points[0] = 25;
        for (int p = 0; p < series_riders_max; p++)
            s.events[k].positions[p] = p;
    }
    s.completed = completed;
    s.robot_count = 5;
    s.robot_skill = 1;
    for (int i = 0; i < 5; i++)
        s.robot_numbers[i] = 20 + i;
    series_table.push_back(s);
    series_count = (int)series_table.size();
}

TEST_F(menu_fixture, SeriesEventEnterPracticeAndReset)
{
    add_series(3, 0);
    menu_open(menu_page_series_list);
    // On the only list page Prev Page is skipped: down from Back lands on the first series.
    down();
    EXPECT_EQ(loop.menu_item, 2);
    down();
    EXPECT_EQ(loop.menu_item, 2); // the rest is hidden and Next Page leads nowhere
    enter();
    EXPECT_EQ(loop.menu_page, menu_page_series_event);
    EXPECT_EQ(selected_series, 0);

    go(1);
    enter();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(loop.menu_page, -1);
    EXPECT_EQ(current_series, 0);
    EXPECT_EQ(current_series_event, 0);
    EXPECT_EQ(resets[0].laps, 2);
    EXPECT_EQ(resets[0].skill, 1);
    // The first event: robots on gates 1 to 5, the player on gate 6.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(resets[0].lineup[i], lineup_robot_number + 20 + i);
    EXPECT_EQ(resets[0].lineup[5], lineup_human);

    // Entering again while the event runs does nothing.
    menu_open(menu_page_series_event);
    go(1);
    enter();
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_EQ(loop.menu_page, menu_page_series_event);
    // Practice starts it without entering.
    current_series = -1;
    go(2);
    enter();
    EXPECT_EQ(resets.size(), 2u);
    EXPECT_EQ(current_series, -1);
    // Reset Points.
    series_table[0].completed = 2;
    menu_open(menu_page_series_event);
    go(3);
    enter();
    EXPECT_EQ(series_table[0].completed, 0);
}

TEST_F(menu_fixture, FinishedSeriesClosesTheMenuAndStartsNothing)
{
    add_series(2, 2);
    selected_series = 0;
    for (int item : {1, 2}) {
        menu_open(menu_page_series_event);
        go(item);
        enter();
        EXPECT_EQ(loop.menu_page, -1);
    }
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(current_series, -1);
}

TEST_F(menu_fixture, StandingsCellsByRound)
{
    // Rounds: events 0-1 (closed by 1), event 2 alone, event 3-4 (closed by 4); event 5 in no round.
    series s;
    s.name = "S";
    s.event_count = 6;
    s.events.resize(6);
    s.robot_count = 1;
    s.robot_numbers[0] = 42;
    for (int k : {1, 2, 4})
        for (int p = 0; p < series_riders_max; p++)
            s.events[k].round_points[p] = 10 - p;
    for (int k = 0; k < 6; k++) {
        s.events[k].positions[0] = 0;
        s.events[k].positions[1] = 1;
        s.events[k].round_ranks[0] = 0;
        s.events[k].round_ranks[1] = 1;
    }
    s.completed = 4; // rounds 1 and 2 done, round 3 half done
    std::vector<menu_standings_line> lines;
    EXPECT_EQ(menu_standings_block(s, 0, &lines), 1);
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[0].cells.size(), 5u);
    EXPECT_EQ(lines[0].cells[2].text, "Rd 1");
    EXPECT_EQ(lines[0].cells[4].text, "Rd 3");
    // The robot leads with 10 + 10 points.
    const menu_standings_line &robot = lines[1];
    EXPECT_EQ(robot.cells[0].text, "42");
    EXPECT_EQ(robot.cells[1].text, "10 (1-1)");
    EXPECT_EQ(robot.cells[2].text, "10 (1)");
    EXPECT_EQ(robot.cells[3].text, "- (1-)");
    EXPECT_EQ(robot.cells[4].text, "20");
    EXPECT_EQ(lines[2].cells[0].text, settings.number.text);
    EXPECT_EQ(lines[2].cells[4].text, "18");
    EXPECT_EQ(lines[2].stripe, 1);
    // A rank read from a file beyond the table is clamped, never used as an index.
    s.events[1].round_ranks[0] = 1000;
    s.events[1].positions[0] = -7;
    EXPECT_EQ(menu_standings_block(s, 0, &lines), 1);
}

TEST_F(menu_fixture, ServerHistoryConnectAndKeys)
{
    menu_open(menu_page_multiplayer);
    // An empty Server text connects without touching the history.
    textfield_set_text(&settings.server_name, "");
    go(1);
    enter();
    EXPECT_EQ(server_name_history[0][0], 0);
    EXPECT_EQ(loop.menu_page, -1);

    const char *servers[] = {"alpha.example", "bravo.example", "charlie.example"};
    for (const char *name : servers) {
        net_client_reset(); // the last connection has ended
        menu_open(menu_page_multiplayer);
        textfield_set_text(&settings.server_name, name);
        go(1);
        enter();
        EXPECT_STREQ(options.connect_server, name);
    }
    EXPECT_STREQ(server_name_history[0], "charlie.example");
    EXPECT_STREQ(server_name_history[2], "alpha.example");
    // The same text again does not repeat it.
    net_client_reset();
    menu_open(menu_page_multiplayer);
    go(1);
    enter();
    EXPECT_STREQ(server_name_history[1], "bravo.example");

    net_client_reset();
    menu_open(menu_page_multiplayer);
    go(3);
    // Page up from the typed text skips entry 0 when it equals the text.
    key(menu_keys[menu_key_page_up]);
    EXPECT_EQ(server_history_cursor, 1);
    EXPECT_STREQ(settings.server_name.text, "bravo.example");
    key(menu_keys[menu_key_page_up]);
    key(menu_keys[menu_key_page_up]); // entry 3 is empty: stays
    EXPECT_EQ(server_history_cursor, 2);
    EXPECT_STREQ(settings.server_name.text, "alpha.example");
    key(menu_keys[menu_key_page_down]);
    key(menu_keys[menu_key_page_down]);
    EXPECT_EQ(server_history_cursor, 0);
    key(menu_keys[menu_key_page_down]);
    EXPECT_EQ(server_history_cursor, -1);
    EXPECT_STREQ(settings.server_name.text, "charlie.example");
}

TEST_F(menu_fixture, ServerFieldCursorStaysInsideAShorterText)
{
    strcpy(server_name_history[0], "ab");
    menu_open(menu_page_multiplayer);
    textfield_set_text(&settings.server_name, "a-much-longer-server-name");
    settings.server_name.cursor = 20;
    go(3);
    key(menu_keys[menu_key_page_up]);
    EXPECT_STREQ(settings.server_name.text, "ab");
    EXPECT_EQ(settings.server_name.cursor, 2);
    // Typing goes on at the end, nothing is lost.
    key('c');
    EXPECT_STREQ(settings.server_name.text, "abc");
}

TEST_F(menu_fixture, PointerFindsTheLaidOutItems)
{
    // A 16:9 window of 1600 x 900 with a 4:3 menu canvas 900 pixels high.
    ui_draw d = ui_draw_for(1.6f, 0.9f, 1600, 900);
    menu_layout(&d);
    EXPECT_GE(ui_find_text(d, "2011-05-24 snapshot"), 1);
    // Each main menu button is hit at its own centre.
    for (int item = 0; item < 9; item++) {
        // The hit rectangles sit one below the other in item order.
        cursor_x = 800;
        cursor_y = (int)((4.5f - 0.5f + item * menu_item_gap) * (900.0f / 32));
        EXPECT_EQ(menu_hit(menu_page_main), item) << item;
    }
    cursor_x = 10;
    EXPECT_EQ(menu_hit(menu_page_main), -1);

    // Hidden entries of a short list are never hit.
    add_demos(1);
    menu_open(menu_page_playback);
    ui_draw p = ui_draw_for(1.6f, 0.9f, 1600, 900);
    menu_layout(&p);
    for (cursor_y = 0; cursor_y < 900; cursor_y += 3) {
        int hit = menu_hit(menu_page_playback);
        EXPECT_TRUE(hit < 4 || hit == 23) << hit;
    }
}

TEST_F(menu_fixture, DisclaimerFadesAfterTenSeconds)
{
    const struct {
        double clock;
        int shown;
    } cases[] = {{0, 1}, {9, 1}, {9.5, 1}, {10, 0}, {100, 0}};
    for (const auto &c : cases) {
        game_clock = c.clock;
        ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
        menu_layout(&d);
        EXPECT_EQ(ui_find_text(d, "endorsed by or affiliated"), c.shown) << c.clock;
    }
    game_clock = 0;
}

TEST_F(menu_fixture, EveryPageLaysOutWithoutAMenuOrRecords)
{
    // No track list, no demos, no series, a choice with no options: every page still lays out.
    settings.track_choice.options = nullptr;
    settings.track_choice.count = 0;
    for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17}) {
        SCOPED_TRACE(page);
        if (page == menu_page_chooser)
            menu_chooser_open(&settings.track_choice, "Choose Track");
        else
            menu_open(page);
        ui_draw d = ui_draw_for(1.0f, 0.75f, 800, 600);
        menu_layout(&d);
        EXPECT_FALSE(d.items.empty());
        for (int code : {menu_keys[menu_key_down], menu_keys[menu_key_right], menu_keys[menu_key_left], (int)'x'})
            if (page != menu_page_quit && page != menu_page_multiplayer)
                menu_key(code);
    }
    EXPECT_TRUE(resets.empty());
}

} // namespace

namespace {

TEST_F(menu_fixture, ServerIsLeftBeforeAMenuRaceAndDisconnectReplacesConnect)
{
    // A race started from a menu leaves the server first.
    net_connect("race.example", nullptr);
    menu_open(menu_page_time_trial);
    go(1);
    enter();
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_EQ(options.connect_server, nullptr);
    // While a server is set the page's second button disconnects (at once while connecting).
    net_connect("race.example", nullptr);
    menu_open(menu_page_multiplayer);
    ui_draw d = ui_draw_for(1.0f, 0.75f, 800, 600);
    menu_layout(&d);
    EXPECT_EQ(ui_find_text(d, "Disconnect"), 1);
    go(1);
    enter();
    EXPECT_EQ(options.connect_server, nullptr);
    EXPECT_EQ(loop.menu_page, menu_page_multiplayer);
    net_client_reset();
}

} // namespace
