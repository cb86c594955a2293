// The console page: every command from a table of input lines with their effects and
// messages, chat's 2 s limit on the game clock, the history and the scrolling.
#include "shell/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "game/camera.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "media/render_stats.h"
#include "sim/rider.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

// Reads the text straight out of the ring, so a test sees the last line printed whatever the page
// is scrolled to.
std::string newest_message()
{
    // write_index is the slot the next line will take, so the newest line sits one before it. The
    // remainder of a negative number is negative in C++: at write_index 0 the inner part gives -1,
    // and adding console_lines before the second remainder turns that into the last slot.
    int k = ((console_ring.write_index - 1) % console_lines + console_lines) % console_lines;
    return console_ring.lines[k];
}

// Returns an empty string when the file can't be opened, so a missing file shows up as a failed
// comparison rather than a crash.
std::string home_text(const char *name)
{
    // The path is a heap string that the caller frees. A null result becomes an empty file name,
    // which fails to open.
    char *p = data_write_path(name);
    std::ifstream in(p ? p : "", std::ios::binary);
    free(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Types the line and presses Return.
void enter(const char *text)
{
    // Going through the key handler rather than console_run_line also exercises the history and
    // the clearing of the input field.
    textfield_set_text(&console_page.line, text);
    console_line_key(menu_keys[menu_key_enter]);
}

// The console, options, race and track are globals, so each test depends on SetUp putting them in
// a known state. The command table also calls SetUp and TearDown itself for each row, so both must
// stand being run repeatedly.
struct console_fixture : ::testing::Test {
    rider viewed;
    stream *recording = nullptr;
    void SetUp() override
    {
        console_page_reset();
        console_clear();
        config_reset();
        settings_reset();
        options = game_options{};
        game_clock = 100;
        loop = loop_state{};
        for (rider *&r : race.riders)
            r = nullptr;
        race.time_trial = 0;
        demo_save_name.clear();
        // The two lists are matched by index: pebblepit is entry 1 in both, which is where
        // /savetrackinfo gets its longname "Pebble Pit".
        track_dirs = {"copperhollow", "pebblepit"};
        track_descriptions = {"Copper Hollow", "Pebble Pit"};
        the_track.track_dir = "pebblepit";
        the_track.gates.first_lap_length = 5;
        the_track.gates.lap_length = 4;
        // Twenty different bytes, the largest 19 * 13 = 247, so none wraps and a swapped or
        // dropped byte would show in the saved hash.
        for (int i = 0; i < 20; i++)
            the_track.track_hash[i] = (uint8_t)(i * 13);
    }
    void TearDown() override
    {
        if (recording)
            stream_close(recording);
        // Cleared because gtest runs TearDown again after the table's last row, and the stream
        // must not be closed twice.
        recording = nullptr;
        record_stream = nullptr;
        the_track.track_dir = nullptr;
        // The pointer refers to a member of the fixture and would dangle once the fixture is
        // destroyed.
        race.riders[0] = nullptr;
    }
    void with_rider() { race.riders[0] = &viewed; }
    void while_recording()
    {
        recording = stream_open("@console_test.kvdemo", "wb");
        record_stream = recording;
    }
};

TEST_F(console_fixture, CommandsTheirEffectsAndMessages)
{
    struct command_case {
        const char *line;
        // Runs after SetUp and before the line is entered; empty when the default state will do.
        std::function<void(console_fixture &)> before;
        const char *message; // the newest console line afterwards; null for none
        int runs;            // 1: it ran and went into the history; 0: it stays in the field
        std::function<bool()> effect;
    } const cases[] = {
        {"/togglespy", {}, "Spy mode ON", 1, [] { return spy == 1; }},
        {"\\togglespy", [](console_fixture &) { spy = 1; }, "Spy mode OFF", 1, [] { return spy == 0; }},
        {"/renderstats", [](console_fixture &) { render_stats.decals.max = 9; }, nullptr, 1,
         [] { return options.draw_render_stats == 1 && render_stats.decals.max == 0; }},
        {"/bbopt 7", {}, "Billboard optimization window is now 7", 1,
         [] { return billboard_optimize_lookahead == 7; }},
        {"/bbopt4", {}, "Billboard optimization window is now 4", 1, [] { return billboard_optimize_lookahead == 4; }},
        {"/bboptimize", [](console_fixture &) { billboard_optimize_lookahead = 3; },
         "Billboard optimization window is now 3", 1, [] { return billboard_optimize_lookahead == 3; }},
        {"/fov 95", {}, "fov set", 1, [] { return settings.fov.value == 95; }},
        {"\\fov 95", {}, "fov set", 1, [] { return settings.fov.value == 95; }},
        {"/fov 500", {}, "fov set", 1, [] { return settings.fov.value == 170; }},
        {"/fov wide", {}, "Usage: fov <degrees>", 1, {}},
        {"/savetrackinfo", {}, "Track info saved to pebblepit.trackinfo", 1,
         [] {
             // The hash is written as two lowercase hex digits a byte: 0, 13, 26 become 00, 0d,
             // 1a, and the last byte, 247, becomes f7.
             return home_text("@pebblepit.trackinfo") ==
                    "dir=pebblepit\nlongname=Pebble Pit\nfirstlap=5\nnormallap=4\n"
                    "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n";
         }},
        {"/savetrackinfo now", {}, nullptr, 0, {}},
        {"/nosuchcommand", {}, nullptr, 0, {}},
        {"/pipe 2 0.5 -0.5", {}, nullptr, 0, {}}, // no viewed rider: nothing at all
        {"/pipe 2 0.5 -0.5", [](console_fixture &f) { f.with_rider(); }, "Pipe updated", 1, {}},
        {"/camangle 90 45", {}, nullptr, 0, {}},
        {"/camangle 90 45",
         [](console_fixture &f) {
             f.with_rider();
             // Starts nonzero so that the zero checked below proves the command stops the turning.
             // The 90 degrees arrive as pi / 2 = 1.5707964 radians.
             free_cam_yaw_rate = 1;
         },
         "Camera aimed", 1,
         [] { return std::abs(free_cam_yaw - 1.5707964f) < 1e-5f && free_cam_yaw_rate == 0; }},
        {"/camangle 90", [](console_fixture &f) { f.with_rider(); }, "Usage: camangle <yaw> <pitch>", 1, {}},
        {"/namedemo race1", {}, "Not currently recording a demo", 1, {}},
        {"/namedemo race1", [](console_fixture &f) { f.while_recording(); }, "Demo name updated", 1,
         [] { return demo_save_name == "race1.kvdemo"; }},
        {"/namedemo   race2.kvdemo later", [](console_fixture &f) { f.while_recording(); }, "Demo name updated", 1,
         [] { return demo_save_name == "race2.kvdemo"; }},
        {"/namedemo ../../escape", [](console_fixture &f) { f.while_recording(); }, "Bad demo name", 1,
         [] { return demo_save_name.empty(); }},
        {"/namedemo race3",
         [](console_fixture &f) {
             f.while_recording();
             // A recording is open here, yet the time trial alone is enough to make the command
             // refuse.
             race.time_trial = 1;
         },
         "Not currently recording a demo", 1, {}},
    };
    for (const command_case &c : cases) {
        SetUp();
        if (c.before)
            c.before(*this);
        // Both counts are taken after the row's preparation, so only what the entered line does is
        // measured.
        int messages = console_ring.write_index;
        int history = console_page.history_count;
        enter(c.line);
        SCOPED_TRACE(c.line);
        if (c.message) {
            EXPECT_EQ(newest_message(), c.message);
        } else {
            // An unchanged write index is the proof of silence; the newest text alone could be
            // left from earlier.
            EXPECT_EQ(console_ring.write_index, messages) << "no message";
        }
        if (c.runs) {
            EXPECT_EQ(console_page.history_count, history + 1);
            // Slot 0 is kept for the line being edited, so the latest entered line is in slot 1.
            EXPECT_STREQ(console_page.history[1], c.line);
            EXPECT_STREQ(console_page.line.text, "");
        } else {
            EXPECT_EQ(console_page.history_count, history);
            EXPECT_STREQ(console_page.line.text, c.line) << "stays in the input field";
        }
        if (c.effect) {
            EXPECT_TRUE(c.effect());
        }
        // SetUp doesn't touch record_stream, so without this a recording would carry over into the
        // next row and its stream would never be closed.
        TearDown();
    }
}

TEST_F(console_fixture, NameTooLongIsRefused)
{
    while_recording();
    // With the .kvdemo ending added, the name would come to 1017 + 7 = 1024 characters.
    std::string line = "/namedemo " + std::string(1017, 'a');
    console_run_line(line.c_str());
    EXPECT_EQ(newest_message(), "Name too long");
    EXPECT_TRUE(demo_save_name.empty());
}

TEST_F(console_fixture, ChatAtMostOnceEveryTwoSeconds)
{
    game_clock = 10;
    enter("hello");
    EXPECT_EQ(newest_message(), "Not connected to server");
    EXPECT_STREQ(console_page.line.text, "");
    game_clock = 11.5;
    enter("again");
    EXPECT_EQ(newest_message(), "No one likes a spammer");
    EXPECT_STREQ(console_page.line.text, "again") << "the refused line stays";
    game_clock = 12.0; // exactly 2 s after the last attempt: still too soon
    enter("again");
    EXPECT_EQ(newest_message(), "No one likes a spammer");
    // The wait counts from the accepted message at 10, not from the refusals: 13.6 is only 1.6 s
    // after the refused try at 12.0, but 3.6 s after 10.
    game_clock = 13.6;
    enter("again");
    EXPECT_EQ(newest_message(), "Not connected to server");
    EXPECT_STREQ(console_page.history[1], "again");
    // "hello" directly follows "again", so the two refused tries left no entries.
    EXPECT_STREQ(console_page.history[2], "hello");
}

TEST_F(console_fixture, HistoryBrowsingKeepsEdits)
{
    enter("/togglespy");
    enter("/bbopt 2");
    textfield_set_text(&console_page.line, "typing");
    // The first step up stores the unfinished line in slot 0 before showing slot 1.
    console_line_key(menu_keys[menu_key_up]);
    EXPECT_STREQ(console_page.line.text, "/bbopt 2");
    EXPECT_STREQ(console_page.history[0], "typing") << "the line being edited is kept";
    console_line_key(menu_keys[menu_key_up]);
    EXPECT_STREQ(console_page.line.text, "/togglespy");
    console_line_key(menu_keys[menu_key_up]);
    EXPECT_STREQ(console_page.line.text, "/togglespy") << "no older entry";
    // An edit to a browsed line goes back into its entry when the cursor moves on.
    textfield_set_text(&console_page.line, "/togglespy edited");
    console_line_key(menu_keys[menu_key_down]);
    EXPECT_STREQ(console_page.history[2], "/togglespy edited");
    EXPECT_STREQ(console_page.line.text, "/bbopt 2");
    console_line_key(menu_keys[menu_key_down]);
    // The step before already reached slot 0, so this one checks that the cursor stops there.
    console_line_key(menu_keys[menu_key_down]);
    EXPECT_STREQ(console_page.line.text, "typing");
    EXPECT_EQ(console_page.history_cursor, 0);

    // The history keeps the newest 100 entries (99 lines and the one being edited).
    for (int i = 0; i < 150; i++) {
        std::string line = "/bbopt " + std::to_string(i);
        enter(line.c_str());
    }
    EXPECT_EQ(console_page.history_count, console_history_size);
    EXPECT_STREQ(console_page.history[1], "/bbopt 149");
    // Slot k holds number 150 - k, so slot 99 holds 51 and numbers 0 to 50 have dropped out.
    EXPECT_STREQ(console_page.history[99], "/bbopt 51");
}

TEST_F(console_fixture, ScrollingStopsAtTheOldestKeptLines)
{
    for (int i = 0; i < 1000; i++)
        console_printf("message %d", i);
    EXPECT_EQ(console_shown_index(49), (console_ring.write_index + 999) % console_lines) << "newest at the bottom";
    // More presses than the 950 lines there are to scroll, so the position has to be held at the
    // limit.
    for (int i = 0; i < 960; i++)
        console_line_key(menu_keys[menu_key_page_up]);
    EXPECT_EQ(console_page.console_scroll, console_scroll_max);
    // Scrolled back 950 lines, the top line is the oldest kept message.
    EXPECT_EQ(console_shown_index(0), console_ring.write_index);
    for (int i = 0; i < 960; i++)
        console_line_key(menu_keys[menu_key_page_down]);
    EXPECT_EQ(console_page.console_scroll, 0);
}

} // namespace
