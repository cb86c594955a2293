// The start-up's pure parts: the option table and its parsing, the values derived from the
// settings, and the track and demo lists.
#include "shell/startup.h"

#include "media/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "game/config.h"
#include "platform/devices.h"
#include "shell/frame_loop.h"
#include "tests/platform/bare_window.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Tests start-up through plain data: argument lists go in through parse(), and the outcome is read
// from the status, the printed text, shell_locals and the option globals. Parsing writes to
// globals that outlive a test, so this reset has to run before each parsed case; its values are
// also what the tests expect of an option left alone. The list tests hand null-terminated arrays
// of file names to the builders and compare names and order. The last test binds axes of a fake
// pad on a bare window and counts what is open before and after the release.
void reset_globals()
{
    config_reset();
    options.flat_shading = options.no_vertex_arrays = options.practice_mode = options.draw_render_stats = options.accurate_skip = 0;
    options.editor_enabled = options.rotate_lineup = options.fake_loss = options.print_orientation = debug_level = 0;
    options.learn_lines = 1;
    options.roost_frequency = 250;
    options.model_texture_reduction = options.ground_texture_reduction = 1;
    options.erode_amount = 0;
    model_lod_scale = 1;
    model_lod_bias = 0;
    ground_detail_factor = 0.0025f;
    options.fake_lag = 0;
    options.server_password = options.connect_server = options.playback_demo_name = nullptr;
}

// Status -1 means start-up goes on, and 1 that the command line was refused. The text is kept in
// both cases, since an accepted option may still print a notice, as --bikes does.
struct parse_result {
    int status;
    std::string err;
};

// Runs the parser on a list that holds no program name, only the arguments after it. Each call
// replaces the strings of the call before, so option pointers from an earlier parse must not be
// read after the next one.
parse_result parse(std::vector<std::string> args, shell_locals *locals)
{
    std::vector<char *> argv;
    static std::vector<std::string> keep; // the globals point into the arguments
    keep = std::move(args);
    // Taken by reference after the move into keep, because data() of a copy would die with each
    // pass of the loop.
    for (std::string &a : keep)
        argv.push_back(a.data());
    // A closing null as in the argv of main. It is not counted: the parser is given keep.size().
    argv.push_back(nullptr);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *err = open_memstream(&buffer, &size);
    int status = startup_parse_command_line((int)keep.size(), argv.data(), locals, err);
    // The stream sets buffer and size only on a flush or close, so it has to be closed before the
    // text is read. The buffer then belongs to the caller, who frees it.
    fclose(err);
    std::string text(buffer, size);
    free(buffer);
    return {status, text};
}

TEST(Startup, OptionTableInOrder)
{
    // Position counts as well as content: a new option must be added here at the same place as in
    // the table.
    struct {
        const char *name;
        int takes_value;
    } expected[] = {
        {"--fugly", 0}, {"--nosound", 0}, {"--novertexarrays", 0}, {"--nolearn", 0}, {"--debug", 0},
        {"--super-debug", 0}, {"--practice", 0}, {"--warp", 0}, {"--texture-detail", 1},
        {"--ground-texture-detail", 1}, {"--roostfrequency", 1}, {"--erode", 1}, {"--detail", 1},
        {"--max-detail-distance", 1}, {"--lod-scale", 1}, {"--lod-bias", 1}, {"--lock-fps", 1},
        {"--fake-lag", 1}, {"--fake-loss", 1}, {"--record-audio", 1}, {"--record-video", 0},
        {"--rotate-lineup", 1}, {"--editor", 0}, {"--hidden-pause", 0}, {"--hidden-hud", 0}, {"--bikes", 1},
        {"--width", 1}, {"--height", 1}, {"--depth", 1}, {"--draw-fps", 1}, {"--draw-time", 1},
        {"--draw-ping", 1}, {"--draw-render-stats", 1}, {"--accurate-skip", 0}, {"--track", 1},
        {"--connect", 1}, {"--password", 1}, {"--chase-center", 1}, {"--open-home", 0}, {"--glfinish", 0},
        {"--print-orientation", 0}, {"--quit-after", 1},
    };
    const std::vector<option_info> &table = option_table();
    // Stops the test on a different length, because the loop below indexes expected by the table's
    // size.
    ASSERT_EQ(table.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < table.size(); i++) {
        EXPECT_STREQ(table[i].name, expected[i].name) << i;
        EXPECT_EQ(table[i].takes_value, expected[i].takes_value) << table[i].name;
    }
}

// Shows values being limited as well as stored. --texture-detail 9 becomes 4 in both reductions,
// while --ground-texture-detail=-2 becomes 0 and leaves the model's at 1. --fake-lag is given in
// milliseconds and kept in seconds, so 250 gives 0.25, and 5000 would give 5 but is held at 1.
// --connect drops the leading scheme and keeps host and port. For --rotate-lineup and --width a
// word instead of a number changes nothing and is no error.
TEST(Startup, OptionEffects)
{
    struct option_case {
        std::vector<std::string> args;
        // Gets the locals of its own parse. Options that live in globals are read directly, and
        // the argument is then left unnamed.
        std::function<bool(const shell_locals &)> holds;
        const char *what;
    } cases[] = {
        {{"--fugly"}, [](const shell_locals &) { return options.flat_shading == 1; }, "flat shading"},
        {{"--nosound"}, [](const shell_locals &l) { return l.sound_off == 1; }, "no sound"},
        {{"--nolearn"}, [](const shell_locals &) { return options.learn_lines == 0; }, "no learning"},
        {{"--debug"}, [](const shell_locals &) { return debug_level == 1; }, "debug"},
        {{"--debug", "--super-debug"}, [](const shell_locals &) { return debug_level == 2; }, "later wins"},
        {{"--warp"}, [](const shell_locals &l) { return l.warp == 1; }, "warp"},
        {{"--texture-detail", "9"},
         [](const shell_locals &) { return options.model_texture_reduction == 4 && options.ground_texture_reduction == 4; },
         "texture detail clamped into both"},
        {{"--ground-texture-detail=-2"},
         [](const shell_locals &) { return options.ground_texture_reduction == 0 && options.model_texture_reduction == 1; },
         "ground texture detail"},
        {{"--roostfrequency", "5000"}, [](const shell_locals &) { return options.roost_frequency == 1000; }, "roost"},
        {{"--erode", "3"}, [](const shell_locals &) { return options.erode_amount == 1.0f; }, "erode"},
        {{"--detail", "0.5"}, [](const shell_locals &) { return ground_detail_factor == 0.5f; }, "detail"},
        {{"--max-detail-distance", "20"},
         [](const shell_locals &l) { return l.detail_distance == 20 && l.detail_distance_end == 25; }, "distance"},
        {{"--lod-scale", "0"}, [](const shell_locals &) { return model_lod_scale == 1e-6f; }, "lod scale"},
        {{"--lod-bias", "-4"}, [](const shell_locals &) { return model_lod_bias == -4; }, "lod bias"},
        {{"--lock-fps", "30"}, [](const shell_locals &l) { return l.lock_fps == 30; }, "lock fps"},
        {{"--fake-lag", "5000"}, [](const shell_locals &) { return options.fake_lag == 1.0; }, "fake lag"},
        {{"--fake-lag", "250"}, [](const shell_locals &) { return std::fabs(options.fake_lag - 0.25) < 1e-9; }, "lag ms"},
        {{"--fake-loss", "-3"}, [](const shell_locals &) { return options.fake_loss == 0; }, "fake loss"},
        {{"--record-audio", "out.raw"},
         [](const shell_locals &l) { return l.record_audio_file && strcmp(l.record_audio_file, "out.raw") == 0; },
         "record audio"},
        {{"--record-video"}, [](const shell_locals &l) { return l.record_video == 1; }, "record video"},
        {{"--rotate-lineup", "x"}, [](const shell_locals &) { return options.rotate_lineup == 0; }, "unchanged"},
        {{"--rotate-lineup", "3"}, [](const shell_locals &) { return options.rotate_lineup == 3; }, "rotate"},
        {{"--editor"}, [](const shell_locals &) { return options.editor_enabled == 1; }, "editor"},
        {{"--hidden-pause", "--hidden-hud"},
         [](const shell_locals &l) { return l.show_pause_text == 0 && l.show_hud == 0; }, "hidden"},
        {{"--bikes", "12"}, [](const shell_locals &) { return true; }, "bikes ignored"},
        {{"--width", "800", "--height=600"}, [](const shell_locals &) { return xres == 800 && yres == 600; },
         "size"},
        {{"--width", "wide"}, [](const shell_locals &) { return xres == 640; }, "width unchanged"},
        {{"--depth", "24"}, [](const shell_locals &l) { return l.window_depth == 24; }, "depth"},
        {{"--draw-fps", "1", "--draw-time", "1", "--draw-ping", "0", "--draw-render-stats", "1"},
         [](const shell_locals &) { return draw_fps == 1 && draw_time == 1 && draw_ping == 0 && options.draw_render_stats; },
         "draw switches"},
        {{"--accurate-skip"}, [](const shell_locals &) { return options.accurate_skip == 1; }, "accurate skip"},
        {{"--track", "hills"},
         [](const shell_locals &l) { return l.track_option && strcmp(l.track_option, "hills") == 0; }, "track"},
        {{"--connect", "kalvora:race.example:7000"},
         [](const shell_locals &) { return options.connect_server && strcmp(options.connect_server, "race.example:7000") == 0; },
         "connect"},
        {{"--password", "s3cret"},
         [](const shell_locals &) { return options.server_password && strcmp(options.server_password, "s3cret") == 0; },
         "password"},
        {{"--chase-center", "1,2,3"},
         [](const shell_locals &l) {
             // All three parts are compared, each with a different number, so that swapped axes
             // would show.
             return l.chase_center[0] == 1 && l.chase_center[1] == 2 && l.chase_center[2] == 3;
         },
         "chase center"},
        {{"--glfinish", "--print-orientation"},
         [](const shell_locals &l) { return l.glfinish == 1 && options.print_orientation == 1; }, "switches"},
        {{"--quit-after", "2.5"}, [](const shell_locals &l) { return l.quit_after == 2.5; }, "quit after"},
        {{"race.kvdemo"},
         [](const shell_locals &) { return options.playback_demo_name && strcmp(options.playback_demo_name, "race.kvdemo") == 0; },
         "demo file"},
        {{"--", "-odd.kvdemo"},
         [](const shell_locals &) { return options.playback_demo_name && strcmp(options.playback_demo_name, "-odd.kvdemo") == 0; },
         "after -- a dash is a file"},
    };
    for (option_case &c : cases) {
        // Has to come first in each pass: several cases check that a value was left at its
        // default, which would not hold after the case before.
        reset_globals();
        shell_locals locals;
        parse_result r = parse(c.args, &locals);
        EXPECT_EQ(r.status, -1) << c.what << ": " << r.err;
        EXPECT_TRUE(c.holds(locals)) << c.what;
    }
}

// Unlike --width or --rotate-lineup, the options here refuse a bad number, and "nan" and "inf"
// count as bad although a plain float conversion reads them. One file name is allowed, whether it
// comes with or without a "--" before it. The last row is no error: it prints its notice and
// parsing goes on.
TEST(Startup, CommandLineErrors)
{
    struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"--help"}, 1, "bad option '--help'\n"},
        {{"-x"}, 1, "bad option '-x'\n"},
        {{"--lock-fps", "fast"}, 1, "Bad arg for --lock-fps\n"},
        {{"--erode", "nan"}, 1, "Bad arg for --erode\n"},
        {{"--lod-scale", "inf"}, 1, "Bad arg for --lod-scale\n"},
        {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
        {{"--texture-detail", "lots"}, 1, "Bad arg for --texture-detail\n"},
        {{"a.kvdemo", "b.kvdemo"}, 1, "Too many files!\n"},
        {{"--", "-a", "-b"}, 1, "Too many files!\n"},
        // An option that takes a value and stands last has none: reported, never used.
        {{"--track"}, 1, "Missing value for --track\n"},
        {{"--fugly", "--lock-fps"}, 1, "Missing value for --lock-fps\n"},
        {{"--password"}, 1, "Missing value for --password\n"},
        {{"--record-audio"}, 1, "Missing value for --record-audio\n"},
        {{"--bikes"}, 1, "Missing value for --bikes\n"},
        {{"--bikes", "3"}, -1, "--bikes doesn't do anything anymore\n"},
    };
    for (auto &c : cases) {
        reset_globals();
        shell_locals locals;
        parse_result r = parse(c.args, &locals);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        // Compares the whole text, so an additional line of output fails as well.
        EXPECT_EQ(r.err, c.message) << c.args[0];
    }
}

TEST(Startup, OptionMatchRules)
{
    // Arrays rather than literals, because argv holds pointers to writable characters.
    char a0[] = "--", a1[] = "--track=hills", a2[] = "--fugly=1";
    char *args[] = {a0, a1, a2};
    // Three arguments remain and the end of the options has not been seen.
    option_state s{3, args, 0};
    const char *value = nullptr;
    // "--" ends the options only for an option that takes a value.
    EXPECT_FALSE(option_match(&s, "--fugly", nullptr));
    // The flag left "--" where it was, so 3 remain. The next call, for an option with a value,
    // takes it away, which leaves 2 and sets ended.
    EXPECT_EQ(s.remaining, 3);
    EXPECT_FALSE(option_match(&s, "--track", &value));
    EXPECT_EQ(s.remaining, 2);
    EXPECT_TRUE(s.ended);
    // "--track=hills" now stands first and would match by its text; only the ended mark prevents
    // it.
    EXPECT_FALSE(option_match(&s, "--track", &value)) << "after the end nothing matches";

    // Starts one argument later, past "--", so the same "--track=hills" is now taken as an option.
    option_state t{2, args + 1, 0};
    EXPECT_TRUE(option_match(&t, "--track", &value));
    EXPECT_STREQ(value, "hills");
    // The match above used up "--track=hills", so "--fugly=1" is next in line.
    EXPECT_FALSE(option_match(&t, "--fugly", nullptr)) << "a flag never takes name=value";
    // The text after "--fug" goes on with "ly=1", not with '=', so the name does not end there.
    EXPECT_FALSE(option_match(&t, "--fug", &value)) << "a prefix without '=' is no match";
}

TEST(Startup, DerivedRenderValuesFromTheDefaults)
{
    reset_globals();
    // With default settings the derived values must equal those reset_globals() wrote by hand, so
    // this test fails if the two sets of defaults drift apart.
    startup_derive_render_values();
    EXPECT_FLOAT_EQ(ground_detail_factor, 0.0025f);
    EXPECT_EQ(options.ground_texture_reduction, 1);
    EXPECT_EQ(ground_texture_size, 128);
    EXPECT_FLOAT_EQ(model_lod_scale, 1.0f);
    EXPECT_FLOAT_EQ(model_lod_bias, 0);
    EXPECT_EQ(options.model_texture_reduction, 1);
    EXPECT_EQ(options.roost_frequency, 250);

    settings.model_detail.value = 0;
    settings.ground_texture_dim.index = 5;
    // Derives again on top of the first results. The values have to come from the settings alone:
    // detail 0 gives z = 2 and a scale of 2 * 2 * 2 = 8, whatever the scale was before.
    startup_derive_render_values();
    EXPECT_FLOAT_EQ(model_lod_scale, 8.0f) << "z = 2, cubed";
    EXPECT_FLOAT_EQ(model_lod_bias, 50);
    EXPECT_EQ(ground_texture_size, 1024);
    // Drops the changed detail settings, so that they do not reach a later test.
    reset_globals();
}

// Descriptions by directory for the track list tests.
int fake_desc(const char *dir, std::string *out)
{
    // "a" and "c" differ only in case and "e" has an empty description. A directory that is not
    // listed returns 0 and leaves the output untouched.
    struct {
        const char *dir, *desc;
    } descs[] = {
        {"b", "beta Hills"}, {"a", "Alpha"}, {"c", "ALPHA"}, {"e", ""}, {"long", "Alphabet"},
    };
    for (auto &d : descs)
        if (strcmp(d.dir, dir) == 0) {
            *out = d.desc;
            // Also 1 for the empty text of "e": that is a description which happens to be empty,
            // so the list shows "" and not the directory name.
            return 1;
        }
    return 0;
}

TEST(Startup, TrackList)
{
    // Seven of the nine names are tracks: the last part must be terrain.hf or terrain.hf.gz, so
    // b/desc and the .bak file drop out. A nested directory keeps its whole path, as deep/er does.
    const char *names[] = {"b/terrain.hf", "b/desc", "long/terrain.hf.gz", "a/terrain.hf", "nodesc/terrain.hf",
                           "c/terrain.hf", "e/terrain.hf", "x/terrain.hf.bak", "deep/er/terrain.hf", nullptr};
    std::vector<track_entry> list = track_list_build(names, fake_desc);
    std::vector<std::string> dirs, descs;
    for (auto &e : list) {
        dirs.push_back(e.dir);
        descs.push_back(e.description);
    }
    // The exchange sort as the menus have always listed them: "Alpha" and "ALPHA" compare
    // equal and are never swapped with each other directly (they end up in this order through
    // the swaps with the others); "Alphabet" follows them (the comparison ends with the shorter
    // one); a missing desc gives the directory name.
    std::vector<std::string> want_dirs = {"e", "c", "a", "long", "b", "deep/er", "nodesc"};
    // In the input "a" stands before "c", so a stable sort would give "Alpha" first. In an
    // exchange sort the first pass swaps "a" with "e", which stands behind "c", and that puts
    // "ALPHA" ahead. Replacing the sort would therefore change the menu order.
    std::vector<std::string> want_descs = {"", "ALPHA", "Alpha", "Alphabet", "beta Hills", "deep/er", "nodesc"};
    EXPECT_EQ(dirs, want_dirs);
    EXPECT_EQ(descs, want_descs);
    // No terrain file at all gives an empty list, not an error.
    const char *none[] = {"readme.txt", nullptr};
    EXPECT_TRUE(track_list_build(none, fake_desc).empty());
}

TEST(Startup, DemoList)
{
    // Only names under demos/ that end in .kvdemo count, four of these six, and they keep the
    // input order. The shown name loses the directories and the last extension only: "a.b.kvdemo"
    // gives "a.b", and ".kvdemo" gives an empty name. The file keeps its full path.
    const char *names[] = {"demos/race one.kvdemo", "demos/.kvdemo", "demos/notes.txt", "other/x.kvdemo",
                           "demos/sub/two.kvdemo", "demos/a.b.kvdemo", nullptr};
    std::vector<demo_entry> list = demo_list_build(names);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "race one");
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(list[2].name, "two");
    EXPECT_EQ(list[2].file, "demos/sub/two.kvdemo");
    EXPECT_EQ(list[3].name, "a.b");

    // The names are global, so leftovers have to go before the 25 are added.
    demo_names.clear();
    for (int i = 0; i < 25; i++)
        demo_names.push_back("demo" + std::to_string(i));
    demo_count = 25;
    // Pages count from 0 and hold 20 names, so page 1 starts at demo20. 25 - 20 = 5 names remain
    // for labels 0 to 4, and a null at 5 ends the list.
    demo_page = 1;
    demo_labels_fill();
    EXPECT_STREQ(demo_labels[0], "demo20");
    EXPECT_STREQ(demo_labels[4], "demo24");
    EXPECT_EQ(demo_labels[5], nullptr);
}

// Set by the open hook and cleared by the close hook of the fake pad, so it shows that the hooks
// really ran, apart from the count the device layer keeps.
int pad_axes_open = 0;
int pad_open(tavl_input_device *)
{
    pad_axes_open = 1;
    return 1;
}
void pad_close(tavl_input_device *) { pad_axes_open = 0; }
int pad_yes(tavl_input_device *) { return 1; }
void pad_nothing(tavl_input_device *) {}
int pad_read(tavl_input_device *, int) { return 0; }
// Matches the plain new in the test below: the pad is freed through this hook and not by the test.
void pad_free(tavl_input_device *d) { delete d; }

// Every game key and control given an axis at start-up has it closed again at shut-down,
// the console and screenshot keys as much as the others.
TEST(Startup, EveryAxisBoundIsReleased)
{
    reset_globals();
    bare_window bw;
    auto *pad = new tavl_input_device;
    pad->name = tavl_device_name(&bw.w, "Pad");
    pad->id = tavl_device_id(&bw.w, pad->name.c_str());
    pad->axis_count = 4;
    // Filled by position, so the hooks must stand in the order of the fields.
    pad->ops = {pad_yes, pad_open, pad_close, pad_read, pad_nothing, pad_free};
    tavl_device_add(&bw.w, pad);
    // Serves as the format for snprintf: for axis 2 it yields the pad's name followed by
    // ".axis[2]".
    std::string axis = pad->name + ".axis[%d]";
    widget_binding *bound[] = {&settings.console_key, &settings.screenshot_key, &settings.pause_key,
                               &settings.left_key};
    // Owns the axis names, while the bindings keep only pointers into them. All four are added
    // before the first pointer is taken, because a growing vector moves its strings, and the
    // vector has to live until the axes are released.
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) {
        char name[80];
        snprintf(name, sizeof name, axis.c_str(), i);
        names.push_back(name);
    }
    for (int i = 0; i < 4; i++) {
        // Without a key, the axis is the only thing left for the binding to resolve.
        bound[i]->key_name = nullptr;
        bound[i]->key_code = 0;
        bound[i]->axis_name = names[i].c_str();
    }
    tavl_window *saved = window;
    // Binding looks for devices through the global window, so the bare one takes its place until
    // the end of the test.
    window = &bw.w;
    frame_input input;
    frame_input_init(&input);
    bind_controls(&input);
    for (widget_binding *b : bound)
        EXPECT_NE(b->axis, nullptr) << b->label;
    // One open axis for each of the four bindings. A key left out of the binding would show here
    // as a lower count.
    EXPECT_EQ(pad->open_axes, 4);
    release_axes(&input);
    for (widget_binding *b : bound)
        EXPECT_EQ(b->axis, nullptr) << b->label;
    EXPECT_EQ(pad->open_axes, 0);
    // With the last axis gone the pad itself has been closed too.
    EXPECT_EQ(pad_axes_open, 0);
    window = saved;
    // The bindings still point into names, which ends with this test, so the settings are reset
    // before that.
    reset_globals();
}

} // namespace
