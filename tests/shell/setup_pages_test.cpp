// The setup pages: the rider takes each change at once when he is the local player's, the
// Stability preset runs only when its integer part moves, binding capture starts on Return
// only, and the window switch asks for the mode the Video Mode choice names.
#include <gtest/gtest.h>

#include <cmath>

#include "game/config.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "net/client.h"
#include "shell/frame_loop.h"
#include "shell/menu.h"
#include "shell/setup_pages.h"
#include "shell/startup.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"

namespace {

// Drives the menu pages with key codes and checks what the keys leave in the shared globals:
// settings, loop, net and the rider in the viewed slot. A test calls open() to reach an item on a
// page, sends more keys and reads the result. SetUp() resets those globals first, because menu,
// settings and race state outlive a single test. A rider exists only in tests that call
// local_rider(), and TearDown() frees it together with its world.
struct setup_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override
    {
        settings_reset();
        loop = loop_state{};
        race = race_state{};
        net.rider_info_changed = 0;
        no_arcade = 0;
    }
    void TearDown() override
    {
        // Tests without local_rider() have neither rider nor world, so there is nothing to undo.
        // Otherwise the slot is cleared before the rider is freed, so the race table holds no
        // dangling pointer, and the world goes last because the rider's bodies live in it.
        if (r) {
            race.riders[0] = nullptr;
            rider_free(r);
            world_destroy();
        }
    }
    // Fills slot 0 with a human rider and views that slot. setup_rider() needs both: the tests
    // below get null from it for a robot and for a slot outside the table.
    void local_rider()
    {
        ASSERT_TRUE(world_create());
        r = rider_create("kx125", 0, "5", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race.riders[0] = r;
        race.rider_kinds[0] = rider_kind_human;
        loop.viewed_slot = 0;
    }
    static void open(int page, int item)
    {
        // The item number is the count of down presses after the page opens, so item 0 sends no
        // key at all.
        menu_open(page);
        for (int i = 0; i < item; i++)
            menu_key(menu_keys[menu_key_down]);
    }
    static void key(int code) { menu_key(code); }
};

TEST_F(setup_fixture, BikePagesLeadToEachOther)
{
    const struct {
        int page, item, target;
    } cases[] = {
        {menu_page_bike_setup, 0, menu_page_main},      {menu_page_bike_setup, 1, menu_page_suspension},
        {menu_page_bike_setup, 2, menu_page_stability}, {menu_page_suspension, 0, menu_page_bike_setup},
        {menu_page_stability, 0, menu_page_bike_setup}, {menu_page_controls, 0, menu_page_main},
        {menu_page_graphics, 0, menu_page_main},
    };
    for (const auto &c : cases) {
        // Packs page and item into one number for the failure message: page 3, item 2 would read
        // 302.
        SCOPED_TRACE(c.page * 100 + c.item);
        // The page is opened again for each row, because Return has just moved the menu elsewhere.
        open(c.page, c.item);
        key(menu_keys[menu_key_enter]);
        EXPECT_EQ(loop.menu_page, c.target);
    }
}

TEST_F(setup_fixture, ChangingTheBikeResetsItsGraphics)
{
    // Static, so that the global settings do not point at a dead array once the test has returned.
    static const char *const variants[] = {"stock", "red", "blue"};
    settings.bike_texture.options = variants;
    settings.bike_texture.count = 3;
    // Starts on the last of three variants, so that the fall back to 0 can be seen.
    settings.bike_texture.index = 2;
    open(menu_page_bike_setup, 3);
    settings.bike.index = 0;
    key(menu_keys[menu_key_right]);
    EXPECT_EQ(settings.bike.index, 1);
    EXPECT_EQ(settings.bike_texture.index, 0);
    EXPECT_EQ(net.rider_info_changed, 1);
}

TEST_F(setup_fixture, RiderInfoItemsFlagEveryKeyAndGraphicsOpenTheChooser)
{
    // A null caption marks the items that only raise the flag. The other four must also open the
    // chooser and name this page as the one to return to.
    const struct {
        int item;
        const char *caption;
    } cases[] = {{4, nullptr}, {5, nullptr}, {6, "Choose Riding Gear"}, {7, "Choose Helmet"},
                 {8, "Choose Bike Graphics"}, {9, "Choose Wheel Graphics"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        // Lowered for every row; a flag left up by the row before would let the next one pass
        // without doing anything.
        net.rider_info_changed = 0;
        open(menu_page_bike_setup, c.item);
        key(menu_keys[menu_key_enter]);
        EXPECT_EQ(net.rider_info_changed, 1);
        if (c.caption) {
            EXPECT_EQ(loop.menu_page, menu_page_chooser);
            EXPECT_STREQ(menu_chooser.caption, c.caption);
            EXPECT_EQ(menu_chooser.return_page, menu_page_bike_setup);
        }
    }
}

TEST_F(setup_fixture, StabilityPresetRunsOnlyWhenItsIntegerPartMoves)
{
    open(menu_page_bike_setup, 10);
    // At its maximum a step right changes nothing and leaves the stability settings alone.
    settings.roll_damping.value = 3;
    // Relies on the reset settings having stability at its maximum of 100. The 3 is a marker that
    // shows whether the preset wrote to roll damping.
    key(menu_keys[menu_key_right]);
    EXPECT_EQ(settings.stability.value, 100);
    EXPECT_EQ(settings.roll_damping.value, 3);
    // 57 to 58 runs the preset for 58.
    settings.stability.value = 57;
    key(menu_keys[menu_key_right]);
    EXPECT_EQ(settings.stability.value, 58);
    // The expected number comes from the preset function itself, so this checks that the slider
    // reaches the preset with 58, not the shape of the curve.
    EXPECT_NEAR(settings.roll_damping.value, stability_preset_value(1, 58), 1e-9);
    // "*" opens Advanced Stability Setup instead.
    key('*');
    EXPECT_EQ(loop.menu_page, menu_page_stability);
    EXPECT_EQ(settings.stability.value, 58);
}

TEST_F(setup_fixture, RiderTakesTheChoicesAtOnce)
{
    local_rider();
    // The index of the choice is not the rider's value: index 1 gives 3 and index 2 gives 2.
    const struct {
        int option;
        int value;
    } wheelies[] = {{0, 0}, {1, 3}, {2, 2}};
    for (const auto &c : wheelies) {
        // Starts one step before the wanted option, so that one press right lands on it. Option 0
        // starts at (0 + 2) % 3 = 2 and checks the wrap from the last choice to the first; option
        // 1 starts at 0.
        settings.stop_wheelies.index = (c.option + 2) % 3;
        open(menu_page_bike_setup, 18);
        key(menu_keys[menu_key_right]);
        ASSERT_EQ(settings.stop_wheelies.index, c.option);
        EXPECT_EQ(rider_get_stop_wheelies(r), c.value) << c.option;
    }
    // Arcade stays off on the rider while the server forbids it.
    settings.arcade.index = 0;
    no_arcade = 1;
    open(menu_page_bike_setup, 15);
    key(menu_keys[menu_key_right]);
    EXPECT_EQ(settings.arcade.index, 1);
    EXPECT_EQ(rider_get_arcade(r), 0);
    no_arcade = 0;
    // Left and right take the setting from 1 to 0 and back, so the choice is made anew with the
    // ban lifted.
    key(menu_keys[menu_key_left]);
    key(menu_keys[menu_key_right]);
    EXPECT_NE(rider_get_arcade(r), 0);
    // A robot in the viewed slot is not touched: only the setting changes.
    race.rider_kinds[0] = rider_kind_robot;
    open(menu_page_bike_setup, 16);
    int before = rider_get_front_antilock(r);
    key(menu_keys[menu_key_right]);
    EXPECT_EQ(rider_get_front_antilock(r), before);
    EXPECT_EQ(setup_rider(), nullptr);
}

TEST_F(setup_fixture, ViewedSlotOutsideTheTableHasNoRider)
{
    // The first two are the nearest values outside 0 to race_slots - 1. Nothing is expected after
    // the key press: getting through it without a rider is the check.
    for (int slot : {-1, race_slots, 1000}) {
        loop.viewed_slot = slot;
        EXPECT_EQ(setup_rider(), nullptr);
        open(menu_page_stability, 1);
        key(menu_keys[menu_key_right]);
    }
}

TEST_F(setup_fixture, SuspensionValuesFollowTheBike)
{
    // Only the unit is looked for, so the numbers may change with the table. Items without a
    // value, and item 17, give an empty text.
    EXPECT_EQ(setup_suspension_value_text(1), "");
    EXPECT_NE(setup_suspension_value_text(3).find(" kg/mm"), std::string::npos);
    EXPECT_NE(setup_suspension_value_text(4).find(" mm"), std::string::npos);
    EXPECT_NE(setup_suspension_value_text(10).find(" teeth"), std::string::npos);
    EXPECT_EQ(setup_suspension_value_text(0), "");
    EXPECT_EQ(setup_suspension_value_text(17), "");
    // A bike name without a table row shows nothing.
    static const char *const unknown[] = {"nobike"};
    settings.bike.options = unknown;
    // Count and index must fit the replaced list, where 0 is the only valid index.
    settings.bike.count = 1;
    settings.bike.index = 0;
    EXPECT_EQ(setup_suspension_value_text(3), "");
}

TEST_F(setup_fixture, BindingCaptureStartsOnReturnOnly)
{
    open(menu_page_controls, 3);
    key(' ');
    EXPECT_FALSE(binding_capturing());
    key(menu_keys[menu_key_enter]);
    ASSERT_TRUE(binding_capturing());
    // Compares addresses: the capture refers to the binding inside the settings, which tells that
    // item 3 is the rear brake.
    EXPECT_EQ(binding_captured(), &settings.rear_brake_key);
    ui_draw d = ui_draw_for(1, 0.75f, 1024, 768);
    menu_layout(&d);
    EXPECT_EQ(ui_find_text(d, "<<PRESS A KEY>>"), 1);
    // Esc cancels and keeps the binding.
    frame_handle_event(menu_keys[menu_key_esc], 1);
    EXPECT_FALSE(binding_capturing());
    EXPECT_STREQ(settings.rear_brake_key.key_name, "v");
}

TEST_F(setup_fixture, BindingValueTexts)
{
    // A fresh binding has neither key nor axis. The second argument says whether it is being
    // captured, which wins over the stored value. The sign of axis_max picks the direction, with 0
    // counted as positive, and at the end the key name wins although the axis is still set.
    widget_binding b;
    EXPECT_EQ(binding_value_text(&b, 0), "None");
    EXPECT_EQ(binding_value_text(&b, 1), "<<PRESS A KEY>>");
    b.axis_name = "Joystick1 Y";
    b.axis_max = 0;
    EXPECT_EQ(binding_value_text(&b, 0), "Joystick1 Y (Positive)");
    b.axis_max = -0.9375f;
    EXPECT_EQ(binding_value_text(&b, 0), "Joystick1 Y (Negative)");
    b.key_name = "right ctrl";
    EXPECT_EQ(binding_value_text(&b, 0), "right ctrl");
}

TEST_F(setup_fixture, SwitchModeAsksForTheChosenMode)
{
    // Runs parallel to the mode names below, so 1024 by 768 must stand at index 2. Windowed takes
    // its size from xres and yres, and the default fullscreen mode asks for 0 by 0, so their
    // entries stay zero.
    video_mode_sizes = {{0, 0}, {0, 0}, {1024, 768}};
    static const char *const modes[] = {"Default Fullscreen", "Windowed", "1024x768"};
    settings.video_mode.options = modes;
    settings.video_mode.count = 3;
    xres = 800;
    yres = 600;
    const struct {
        int mode, width, height, flags;
    } cases[] = {{1, 800, 600, 0}, {0, 0, 0, window_fullscreen_flag}, {2, 1024, 768, window_fullscreen_flag}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        settings.video_mode.index = c.mode;
        open(menu_page_graphics, 2);
        key(menu_keys[menu_key_enter]);
        EXPECT_EQ(setup_last_mode_request.width, c.width);
        EXPECT_EQ(setup_last_mode_request.height, c.height);
        EXPECT_EQ(setup_last_mode_request.flags, c.flags);
        EXPECT_EQ(window_mode_at_open, c.mode);
    }
}

TEST_F(setup_fixture, RoostDensityFollowsTheSlider)
{
    open(menu_page_graphics, 11);
    key(menu_keys[menu_key_right]);
    // The option must follow within the same key press, with the slider's value cut to an integer.
    EXPECT_EQ(options.roost_frequency, (int)settings.roost_density.value);
    EXPECT_EQ(settings.roost_density.value, 260);
}

} // namespace
