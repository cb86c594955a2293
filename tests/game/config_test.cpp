// The settings file: every key with its default and range, the reader's special cases, the
// binding syntax, and the writer's temporary file.
#include "game/config.h"
#include "sim/setup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "tests/data/fixture.h"
#include "tests/shell/home_files.h"

namespace {

// The value the writer gives for a key, or "<absent>".
std::string written(const std::string &text, const std::string &key)
{
    // Scans the writer's text line by line and returns what follows the first matching "key=". An
    // empty value gives "", which stays distinct from "<absent>".
    std::istringstream in(text);
    std::string line;
    // The '=' is part of the comparison and the match starts at column 0, so "bike" does not find
    // "bike_texture=" and "name" does not find "server_name=".
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "<absent>";
}

// The settings are globals that outlive a test, so each test begins from the defaults and with no
// stored "config". Only that one file is removed here; a test that leaves anything else in the
// home folder has to clear it itself.
class Config : public ::testing::Test {
protected:
    void SetUp() override
    {
        config_reset();
        remove(home_file("config").c_str());
    }
};

TEST_F(Config, EveryKeyInWriterOrderWithItsDefault)
{
    // The order of the rows matters as much as their values, because the loop below walks the text
    // forward through them. Numbered families such as the slots and the server history are
    // sampled, not listed in full.
    struct {
        const char *key;
        const char *value;
    } keys[] = {
        {"xres", "640"}, {"yres", "480"}, {"draw_fps", "0"}, {"draw_time", "0"}, {"draw_ping", "1"}, {"spy", "0"},
        {"record", "No"}, {"skill", "Novice"}, {"minutes", "0.000000"}, {"laps", "5.000000"},
        {"slot00", "Empty"}, {"slot17", "Robot"}, {"slot18", "Robot"}, {"slot19", "Human"}, {"slot20", "Robot"},
        {"slot22", "Robot"}, {"slot23", "Empty"}, {"slot39", "Empty"},
        {"ghost_fade_distance", "10.000000"}, {"time_trial_abort", "Yes"}, {"bike", "crf250(2009)"},
        {"name", "Joe Motocross"}, {"number", "999"}, {"rider_texture", ""}, {"head_texture", ""},
        {"bike_texture", ""}, {"wheel_texture", ""}, {"stability", "100.000000"}, {"leveling", "20.000000"},
        {"roll_damping", "60.000000"}, {"roll_limit_angle", "45.000000"}, {"roll_limit_factor", "10.000000"},
        {"steering_damping", "45.000000"}, {"steering_strength", "75.000000"},
        {"max_steering_force", "400.000000"}, {"direct_steering", "1.000000"},
        {"slow_damping_speed", "40.000000"}, {"slow_damping_factor", "2.000000"},
        {"land_damping_falloff", "0.250000"}, {"land_damping_factor", "2.000000"}, {"arcade", "Yes"},
        {"front_brake", "Antilock"}, {"rear_brake", "Normal"}, {"stop_wheelies", "No"}, {"auto_shift", "Yes"},
        {"auto_dab", "Yes"}, {"sticky_dab", "No"}, {"reverse_steering", "Yes"}, {"lean_indicator", "Yes"},
        {"auto_clutch_rpms", "5000.000000"}, {"brake_torque", "250.000000"}, {"rear_brake_torque", "250.000000"},
        {"max_dab_speed", "20.000000"}, {"front_sprocket_adjustment", "0.000000"},
        {"rear_sprocket_adjustment", "0.000000"}, {"fork_compression_adjustment", "50.000000"},
        {"fork_rebound_adjustment", "50.000000"}, {"fork_spring_rate_adjustment", "50.000000"},
        {"fork_preload_adjustment", "50.000000"}, {"fork_oil_level_adjustment", "50.000000"},
        {"shock_compression_adjustment", "50.000000"}, {"shock_rebound_adjustment", "50.000000"},
        {"shock_spring_rate_adjustment", "50.000000"}, {"shock_preload_adjustment", "50.000000"},
        {"rider_yspring", "50.000000"}, {"rider_ydamping", "50.000000"}, {"rider_zspring", "50.000000"},
        {"rider_zdamping", "50.000000"}, {"rider_mass_distribution", "0.330000"},
        {"video_mode", "Default Fullscreen"}, {"server_name", "localhost"}, {"server_name_hist00", ""},
        {"server_name_hist15", ""}, {"ground_detail", "50.000000"}, {"ground_texture_detail", "9.000000"},
        {"ground_texture_dim", "128x128"}, {"ground_mipmaps", "Yes"}, {"use_fbo", "Yes"}, {"use_shader", "Yes"},
        {"roost_density", "250.000000"}, {"lens_flare", "Yes"}, {"hide_rider", "No"}, {"rigid_camera", "No"},
        {"model_detail", "50.000000"}, {"model_texture_detail", "9.000000"}, {"fov", "110.000000"},
        {"first_person_height", "0.000000"}, {"first_person_angle", "0.000000"}, {"volume", "10.000000"},
        {"playback_mode", "Playback Only"}, {"billboard_optimize_lookahead", "8"},
        {"throttle_key", "(k)x"}, {"front_brake_key", "(k)c"}, {"rear_brake_key", "(k)v"},
        {"left_key", "(k)left"}, {"right_key", "(k)right"}, {"clutch_key", "(k)z"}, {"upshift_key", "(k)up"},
        {"downshift_key", "(k)down"}, {"dab_key", "(k)right ctrl"}, {"back_up_key", "(k)b"},
        {"lean_forward_key", "(k)n"}, {"lean_backward_key", "(k)m"}, {"pause_key", "(k)pause"},
        {"step_key", "(k)."}, {"rewind_key", "(k)\\"}, {"skip_key", "(k)/"}, {"prev_key", "(k)["},
        {"next_key", "(k)]"}, {"console_key", "(k)t"}, {"screenshot_key", "(k)s"},
    };
    std::string text = config_text();
    size_t last = 0;
    for (auto &k : keys) {
        EXPECT_EQ(written(text, k.key), k.value) << k.key;
        // The leading newline ties the match to the start of a line, so the position found is that
        // of the key and not of a longer key ending in the same word.
        size_t at = text.find(std::string("\n") + k.key + "=");
        // "xres" opens the text with no newline before it, so the search above cannot find it; its
        // position is 0 by definition.
        if (strcmp(k.key, "xres") == 0)
            at = 0;
        // This has to stop the test: npos is the largest size_t, so it would pass the order check
        // and then make every later key look out of order.
        ASSERT_NE(at, std::string::npos) << k.key;
        EXPECT_GE(at, last) << k.key << " is out of writer order";
        last = at;
    }
    // 6 ints, 40 gates, 16 history entries, 20 bindings and the records between them.
    int lines = 0;
    // The total guards against keys the table does not name: an extra line from the writer would
    // pass the loop above but change this count.
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 157);
    EXPECT_EQ(written(text, "ground_texture_distance"), "<absent>");
}

TEST_F(Config, RangesAreClampedAndBadValuesKeepTheSetting)
{
    // The key looked up need not be the one in the line: for a line that should be ignored, some
    // other setting is read to show that it kept its default. Numbers beyond the range go to the
    // nearest limit (laps 75 gives 50, volume -1e30 gives 0), while text, nan and inf leave the
    // default. Option names are case-sensitive, and "number" is cut to three characters.
    struct {
        const char *line;
        const char *key;
        const char *expected;
    } cases[] = {
        {"laps=75", "laps", "50.000000"},
        {"fov=5", "fov", "10.000000"},
        {"laps=many", "laps", "5.000000"},
        {"laps=nan", "laps", "5.000000"},
        {"fov=inf", "fov", "110.000000"},
        {"volume=-1e30", "volume", "0.000000"},
        {"minutes=12.5\r\n", "minutes", "12.500000"},
        {"skill=expert", "skill", "Novice"},
        {"skill=Expert", "skill", "Expert"},
        {"xres=wide", "xres", "640"},
        {"xres=1024\n", "xres", "1024"},
        {"laps =3", "laps", "5.000000"},
        {"no equals sign", "laps", "5.000000"},
        {"slot05=Robot (4 stroke)", "slot05", "Robot (4 stroke)"},
        {"slot05=Ghost", "slot05", "Empty"},
        {"number=12345", "number", "123"},
        {"bike=kx250f", "bike", "kx250f(2008)"},
        {"bike=nothing", "bike", "crf250(2009)"},
        {"server_name_hist03=host.example:7000", "server_name_hist03", "host.example:7000"},
        {"ground_texture_distance=9", "ground_detail", "50.000000"},
        {"unknown_key=1", "laps", "5.000000"},
    };
    for (auto &c : cases) {
        // Without a reset for each case, the 50 left by "laps=75" would still be there when
        // "laps=many" expects the default 5.
        config_reset();
        config_apply_line(c.line);
        EXPECT_EQ(written(config_text(), c.key), c.expected) << c.line;
    }
    config_reset();
    // One character over the limit. The entry stays empty and is not shortened, unlike "number",
    // where 12345 becomes 123.
    std::string long_name(127, 'h');
    config_apply_line(("server_name_hist01=" + long_name).c_str());
    EXPECT_EQ(written(config_text(), "server_name_hist01"), "") << "a history entry holds at most 126 characters";
}

TEST_F(Config, Bindings)
{
    widget_binding a, b, c;
    binding_parse(&a, "(k)right ctrl");
    // The "(k)" mark is optional: text without a bracketed prefix is taken as a key name once its
    // leading spaces are skipped.
    binding_parse(&b, "  right ctrl");
    EXPECT_STREQ(a.key_name, "right ctrl");
    // This compares the pointers, not the characters, so it holds only if both parses return the
    // same stored string.
    EXPECT_EQ(a.key_name, b.key_name) << "interned: the same name";
    EXPECT_EQ(a.axis_name, nullptr);

    // The first number may be the larger one. The pair is kept in the order written, so an axis
    // can be bound in its negative direction, here from -0.0625 to -0.9375.
    binding_parse(&c, "(-0.0625,-0.9375)Joystick1 Y");
    EXPECT_EQ(c.key_name, nullptr);
    EXPECT_STREQ(c.axis_name, "Joystick1 Y");
    EXPECT_FLOAT_EQ(c.axis_min, -0.0625f);
    EXPECT_FLOAT_EQ(c.axis_max, -0.9375f);

    widget_binding d;
    binding_parse(&d, "(nan,1)Joystick1 X");
    EXPECT_EQ(d.key_name, nullptr);
    EXPECT_EQ(d.axis_name, nullptr) << "a range that is not finite binds nothing";

    // The same syntax goes through the settings reader, and the writer prints both ends of the
    // range with six decimals.
    config_apply_line("throttle_key=(0.0625,0.9375)Joystick1 Z");
    EXPECT_EQ(written(config_text(), "throttle_key"), "(0.062500,0.937500)Joystick1 Z");
}

TEST_F(Config, StoredAdvancedValuesWinOverTheStabilityPreset)
{
    // What the file should give: the preset of Stability 0, then the stored roll damping.
    stability_preset_apply(0);
    // These come after the preset so that 33 replaces the roll damping the preset chose. The
    // expected text must be taken before the reset below wipes it.
    settings.stability.value = 0;
    settings.roll_damping.value = 33;
    const std::string expected = config_text();
    config_reset();
    std::string path = home_file("config");
    // Opening a file for writing creates the file but not its folders, so these have to exist
    // first.
    data_make_parents(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("stability=0\nroll_damping=33\n", f);
    fclose(f);
    config_load();
    EXPECT_EQ(settings.stability.value, 0);
    EXPECT_EQ(settings.roll_damping.value, 33);
    // The file holds two lines only, so the other advanced values can match the expected text only
    // if loading applied the preset as well.
    EXPECT_EQ(config_text(), expected) << "the preset ran for the stored Stability";
}

TEST_F(Config, SaveWritesThroughATemporaryFileAndLoadsBack)
{
    std::string path = home_file("config");
    data_make_parents(path.c_str());
    // One setting of each kind is changed: a slider value, a plain integer, a text field and a
    // binding, so each has to survive the trip through the file.
    settings.laps.value = 7;
    xres = 1111;
    textfield_set_text(&settings.name, "Rider Two");
    binding_parse(&settings.clutch_key, "(0.0625,0.9375)Joystick1 Z");
    ASSERT_TRUE(config_save());
    EXPECT_FALSE(std::ifstream(home_file("config.tmp")).good()) << "the temporary file is renamed away";
    std::string first = read_file(path);
    EXPECT_EQ(written(first, "laps"), "7.000000");

    // Clears the values from memory, so that those checked below can only have come from the file.
    config_reset();
    config_load();
    EXPECT_EQ(settings.laps.value, 7);
    EXPECT_EQ(xres, 1111);
    EXPECT_STREQ(settings.name.text, "Rider Two");
    EXPECT_STREQ(settings.clutch_key.axis_name, "Joystick1 Z");
    // The axis limits 0.0625 and 0.9375 are exact both in binary and in six decimals, so rounding
    // cannot make the two texts differ.
    EXPECT_EQ(config_text(), first) << "what is read back writes the same file";
}

TEST_F(Config, AFailedWriteKeepsTheOldFile)
{
    std::string path = home_file("config");
    data_make_parents(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("laps=9\n", f);
    fclose(f);
    // A folder where the temporary file should go makes the write fail.
    std::string tmp = home_file("config.tmp");
    // The quotes keep a path with spaces together as one shell argument.
    ASSERT_EQ(system(("mkdir -p '" + tmp + "'").c_str()), 0);
    EXPECT_FALSE(config_save());
    // The settings in memory hold the default of 5 laps, so a file overwritten by the failed save
    // would not read 9.
    EXPECT_EQ(read_file(path), "laps=9\n");
    // SetUp removes only "config"; a folder left at this path would make the saves of later tests
    // fail too.
    ASSERT_EQ(system(("rmdir '" + tmp + "'").c_str()), 0);
}

TEST_F(Config, BikePrefixes)
{
    // A prefix is the bike's name without its year and with a closing '-', ready to be matched
    // against graphics file names. Index 20 is the last valid one; an index outside the range
    // gives null, not an empty string.
    EXPECT_STREQ(config_bike_prefix(0), "crf250-");
    EXPECT_STREQ(config_bike_prefix(12), "yz250f_se-");
    EXPECT_STREQ(config_bike_prefix(17), "cr125-");
    EXPECT_STREQ(config_bike_prefix(20), "yz125-");
    EXPECT_EQ(config_bike_prefix(21), nullptr);
    EXPECT_EQ(config_bike_prefix(-1), nullptr);
}

} // namespace

// The graphics choices are made from the data before "config" is read, so a stored choice
// finds its option; the rider is then given the variant's file.
TEST_F(Config, StoredGraphicsChoicesFindTheirVariants)
{
    using fs_path = std::filesystem::path;
    // Borrows another test fixture's data folder inside this one. TestBody is pure virtual in
    // googletest, so an empty one is needed to create the object, and up and down call the set-up
    // and clean-up that googletest would otherwise run.
    struct scope : fixture::folders {
        fs_path folder() const { return data; }
        void up() { SetUp(); }
        void down() { TearDown(); }
        void TestBody() override {}
    } data_dirs;
    data_dirs.up();
    // The contents are not pictures, so the lists have to be built from the file names alone.
    // "crf250-blue_norm.png" is there to show that a "_norm" file does not count as a choice of
    // its own.
    for (const char *name : {"riders/rider_body-red.png", "rider_head-gold.png", "wheels-black.png",
                             "crf250-blue.png", "kx250f-green.png", "crf250-blue_norm.png"})
        fixture::write(data_dirs.folder() / name, "x");
    config_reset();
    // Must follow the writing of the files and precede the lines below, which can only select
    // options already listed.
    config_graphics_lists();
    EXPECT_EQ(settings.rider_texture.count, 2);
    EXPECT_EQ(settings.bike_texture.count, 2) << "default and blue for the crf250";
    config_apply_line("rider_texture=red");
    config_apply_line("head_texture=gold");
    config_apply_line("wheel_texture=black");
    config_apply_line("bike_texture=blue");
    EXPECT_EQ(written(config_text(), "rider_texture"), "red");
    EXPECT_EQ(written(config_text(), "bike_texture"), "blue");
    EXPECT_STREQ(graphics_variant_file(gear_variants, settings.rider_texture), "@riders/rider_body-red.png");
    EXPECT_STREQ(graphics_variant_file(bike_variants, settings.bike_texture), "@crf250-blue.png");
    // A new bike lists its own graphics and starts from the default.
    config_apply_line("bike=kx250f(2009)");
    // Index 0 is the default entry, so the earlier choice of blue is not carried over to the new
    // bike.
    EXPECT_EQ(settings.bike_texture.index, 0);
    config_apply_line("bike_texture=green");
    EXPECT_STREQ(graphics_variant_file(bike_variants, settings.bike_texture), "@kx250f-green.png");
    // The blue file still exists in the folder, but for the crf250 only. The refused line keeps
    // green and does not fall back to the default.
    config_apply_line("bike_texture=blue");
    EXPECT_STREQ(graphics_variant_file(bike_variants, settings.bike_texture), "@kx250f-green.png")
        << "an option the bike lacks changes nothing";
    data_dirs.down();
    // The choices made here live in global settings, so they are put back to the defaults once the
    // folder is gone.
    config_reset();
}
