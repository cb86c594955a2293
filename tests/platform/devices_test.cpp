// Device names and ids, axes opened by name, button events, and SDL joysticks (virtual ones,
// so no hardware and no display are needed).
#include "platform/devices.h"
#include "platform/events.h"
#include "platform/window.h"
#include "tests/platform/bare_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// Tallies of calls to fake_open and fake_close. The callbacks receive nothing but the device, so
// the counts live in globals shared by the tests here; a test that checks them has to zero them
// first.
int opened, closed;
int fake_open(tavl_input_device *)
{
    opened++;
    return 1;
}
void fake_close(tavl_input_device *)
{
    closed++;
}
int fake_yes(tavl_input_device *)
{
    return 1;
}
void fake_nothing(tavl_input_device *)
{
}
// The value carries the index, so a read that lands on the wrong axis shows up: axis 1 gives 1001
// and axis 0 gives 1000.
int fake_read(tavl_input_device *, int index)
{
    return 1000 + index;
}
void fake_free(tavl_input_device *d)
{
    delete d;
}

// Builds a device the way a backend would. The name comes first because it is cleaned and made
// unique, and the id is then worked out from that finished name. The tests never delete a device
// that has been added; one that is not added, such as the clash in IdsFromNames, has to be deleted
// by hand.
tavl_input_device *add_fake(tavl_window *w, const char *instance, int buttons, int axes)
{
    auto *d = new tavl_input_device;
    d->name = tavl_device_name(w, instance);
    d->id = tavl_device_id(w, d->name.c_str());
    d->button_count = buttons;
    d->axis_count = axes;
    // The list is positional, so its order has to follow the members of ops.
    d->ops = {fake_yes, fake_open, fake_close, fake_read, fake_nothing, fake_free};
    tavl_device_add(w, d);
    return d;
}

} // namespace

TEST(Devices, IdsFromNames)
{
    bare_window bw;
    // "AB": 'A' + 256 * 'B' = 0x4241.
    EXPECT_EQ(tavl_device_id(&bw.w, "AB"), 0x42410000);
    // The third character weighs 1 again, like the first: 0x4241 + 0x43 = 0x4284, so the id is
    // 0x42840000.
    EXPECT_EQ(tavl_device_id(&bw.w, "ABC"), (0x4241 + 'C') << 16);
    // Only 15 bits are kept.
    EXPECT_EQ(tavl_device_id(&bw.w, "\xff\xff"), 0x7FFF0000);
    // A zero sum moves on to the next id; a taken id too.
    EXPECT_EQ(tavl_device_id(&bw.w, ""), 0x10000);
    tavl_input_device *first = add_fake(&bw.w, "AB", 0, 0);
    EXPECT_EQ(first->id, 0x42410000);
    // The suffix makes the finished name differ from the first one, and so does its sum. That
    // leaves 0x42420000 free for the clash below.
    tavl_input_device *second = add_fake(&bw.w, "AB", 0, 0);
    EXPECT_EQ(second->name, "AB#2");
    // Built without add_fake, which would have renamed it. Asking again with the plain "AB" meets
    // the taken 0x4241, and the search steps up by one to 0x4242.
    tavl_input_device *clash = new tavl_input_device;
    clash->ops = {fake_yes, fake_open, fake_close, fake_read, fake_nothing, fake_free};
    clash->id = tavl_device_id(&bw.w, "AB"); // the same sum as the first
    EXPECT_EQ(clash->id, 0x42420000);
    delete clash;
}

TEST(Devices, NamesLoseBlanksAndDotsAndCountUp)
{
    bare_window bw;
    // Axis names put a dot or a blank right after the device name, as in "Joystick1.axis[0]" and
    // "Joystick1 axis 1"; the device name itself keeps neither. Three equal instances stay apart
    // by a counter that starts at 2 for the second one.
    tavl_input_device *a = add_fake(&bw.w, "Pad 2.", 4, 2);
    tavl_input_device *b = add_fake(&bw.w, "Pad 2.", 4, 2);
    tavl_input_device *c = add_fake(&bw.w, "Pad 2.", 4, 2);
    EXPECT_EQ(a->name, "Pad2");
    EXPECT_EQ(b->name, "Pad2#2");
    EXPECT_EQ(c->name, "Pad2#3");
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(b->id, c->id);
    // Lookup goes by the finished name with its suffix, not by the instance name that was passed
    // in.
    EXPECT_EQ(tavl_device_find(&bw.w, "Pad2#2"), b);
    EXPECT_EQ(tavl_device_find_id(&bw.w, c->id), c);
}

TEST(Devices, AxesOpenByNameAndCountTheirHandles)
{
    bare_window bw;
    // Other tests in the same process may have moved the counters.
    opened = closed = 0;
    add_fake(&bw.w, "Joystick1", 2, 2);
    // The alias leads to the dotted spelling while the second axis uses the blank one, so both
    // spellings must arrive at the same device.
    tavl_alias_define_once("joystick-a-x", "Joystick1.axis[0]");
    tavl_axis *x = tavl_axis_open(&bw.w, "joystick-a-x");
    tavl_axis *y = tavl_axis_open(&bw.w, "Joystick1 axis 1");
    ASSERT_TRUE(x && y);
    // Two axes are open but the device was opened once: the first handle opens it and later ones
    // are only counted.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tavl_axis_read(x), 1000);
    EXPECT_EQ(tavl_axis_read(y), 1001);
    // With two axes the valid indices are 0 and 1. A refused open must not count as a handle, or
    // the two closes below would not bring the device down to its one close.
    EXPECT_EQ(tavl_axis_open(&bw.w, "Joystick1.axis[2]"), nullptr);
    EXPECT_EQ(tavl_axis_open(&bw.w, "Joystick1.axis[-1]"), nullptr);
    EXPECT_EQ(tavl_axis_open(&bw.w, "Joystick9.axis[0]"), nullptr);
    EXPECT_EQ(tavl_axis_open(&bw.w, "steer"), nullptr);
    tavl_axis_close(x);
    EXPECT_EQ(closed, 0); // one handle still open
    tavl_axis_close(y);
    EXPECT_EQ(closed, 1);
}

TEST(Devices, ButtonsPushChangesAndNothingFrom256On)
{
    bare_window bw;
    // More buttons than can be reported: the highest index that yields an event is 255, whatever
    // button_count says.
    tavl_input_device *d = add_fake(&bw.w, "Pad", 300, 0);
    uint8_t states[300] = {};
    states[3] = 1;
    states[255] = 1;
    states[256] = 1; // would be the code of button 0 of the next id
    states[259] = 1;
    // The update compares with the states kept from the last call, which begin as released. This
    // first call therefore queues presses for 3 and 255, in index order.
    tavl_device_buttons_update(d, states, 300);
    tavl_device_buttons_update(d, states, 300); // no change, no events
    states[3] = 0;
    tavl_device_buttons_update(d, states, 300);
    int code, pressed;
    int64_t s;
    int us;
    struct expected {
        int code, pressed;
    } want[] = {{d->id + 3, 1}, {d->id + 255, 1}, {d->id + 3, 0}};
    // Three events are due from three updates: two presses, nothing, then one release.
    for (const expected &e : want) {
        ASSERT_TRUE(tavl_queue_pop(&bw.w.events, &code, &pressed, &s, &us));
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(pressed, e.pressed);
    }
    // An empty queue at this point is what proves that buttons 256 and 259 and the repeated update
    // left nothing behind.
    EXPECT_FALSE(tavl_queue_pop(&bw.w.events, &code, &pressed, &s, &us));
}

TEST(Devices, AxisNamesHoldEachNameOnce)
{
    bare_window bw;
    tavl_axis_name_add(&bw.w, "Joystick1 axis 0");
    tavl_axis_name_add(&bw.w, "Joystick1 axis 1");
    tavl_axis_name_add(&bw.w, "Joystick1 axis 0");
    const char *const *names = tavl_axis_names(&bw.w);
    // The list ends with a null pointer, so the third entry may be read only once the first two
    // are known to be there.
    ASSERT_TRUE(names[0] && names[1]);
    EXPECT_STREQ(names[0], "Joystick1 axis 0");
    EXPECT_STREQ(names[1], "Joystick1 axis 1");
    EXPECT_EQ(names[2], nullptr);
}

// Virtual SDL joysticks stand in for real pads. SDL itself numbers joystick buttons in a byte,
// so the sticks here have fewer than 256; the fake devices above cover the higher buttons.
struct JoystickTest : testing::Test {
    // A TAVL_OPTIONS value from the shell would change which devices are found, so each test
    // begins without one. The joystick subsystem has to be up before a virtual stick can be
    // attached; if it fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        tavl_options_reset();
        unsetenv("TAVL_OPTIONS");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // Device indices close up after a detach. Going upwards with two sticks, removing 0 would
        // turn stick 1 into stick 0, and the next step would miss it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        unsetenv("TAVL_OPTIONS");
        tavl_options_reset();
    }
};

TEST_F(JoystickTest, RollCallNamesAxesAndButtons)
{
    // Three axes, 20 buttons and no hats. The sticks must be attached before tavl_devices_open,
    // which takes the roll call.
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 20, 0), 0) << SDL_GetError();
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0), 0);
    SDL_Joystick *first = SDL_JoystickOpen(0); // the test's own handle, to move the virtual stick
    ASSERT_TRUE(first);
    bare_window bw;
    tavl_devices_open(&bw.w);
    tavl_input_device *one = tavl_device_find(&bw.w, "Joystick1");
    tavl_input_device *two = tavl_device_find(&bw.w, "Joystick2");
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(tavl_device_find(&bw.w, "cursor"));
    EXPECT_EQ(tavl_device_find(&bw.w, "Mouse"), nullptr); // sticks only by default
    EXPECT_EQ(one->axis_count, 3);
    EXPECT_EQ(one->button_count, 20);
    const char *const *names = tavl_axis_names(&bw.w);
    int count = 0;
    bool has_first = false;
    for (; names[count]; count++)
        has_first = has_first || std::string(names[count]) == "Joystick1 axis 0";
    // Three axes from the first stick and two from the second; the cursor device adds no name.
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(has_first);

    SDL_JoystickSetVirtualAxis(first, 0, -32768);
    SDL_JoystickSetVirtualAxis(first, 1, 12345);
    tavl_axis *x = tavl_axis_open(&bw.w, "joystick-a-x");
    tavl_axis *y = tavl_axis_open(&bw.w, "Joystick1.axis[1]");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(tavl_axis_read(x), -32767); // the range is symmetric
    EXPECT_EQ(tavl_axis_read(y), 12345);
    EXPECT_EQ(tavl_axis_open(&bw.w, "Joystick2.axis[2]"), nullptr);
    tavl_axis_close(x);
    tavl_axis_close(y);

    int code = 0, pressed = 0;
    // Aliases count buttons from 1, so "joystick-a-2" is button index 1. The lookup also switches
    // on button reading for the device, without which the poll below would skip it.
    ASSERT_TRUE(tavl_key_code(&bw.w, &code, "joystick-a-2"));
    EXPECT_EQ(code, one->id + 1);
    SDL_JoystickSetVirtualButton(first, 1, 1);
    tavl_devices_poll(&bw.w);
    ASSERT_TRUE(tavl_queue_pop(&bw.w.events, &code, &pressed, nullptr, nullptr));
    EXPECT_EQ(code, one->id + 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(tavl_queue_pop(&bw.w.events, &code, &pressed, nullptr, nullptr));
    // A device whose buttons were never bound is not polled.
    EXPECT_FALSE(two->buttons_enabled);
    EXPECT_TRUE(one->buffered);
    // Buffered: the SDL event itself brings the change.
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    // SDL button events carry the instance id of the stick, not its device index.
    e.jbutton.which = SDL_JoystickInstanceID(first);
    e.jbutton.button = 2;
    e.jbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    ASSERT_TRUE(tavl_event_get(&bw.w, &code, &pressed));
    EXPECT_EQ(code, one->id + 2);
    EXPECT_EQ(pressed, 1);
    SDL_PushEvent(&e); // the same state again is no change
    EXPECT_FALSE(tavl_event_get(&bw.w, &code, &pressed));
    SDL_JoystickClose(first);
}

TEST_F(JoystickTest, PolledWhenSdlQueuesNoJoystickEvents)
{
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 0), 0);
    SDL_Joystick *stick = SDL_JoystickOpen(0);
    ASSERT_TRUE(stick);
    // This must precede tavl_devices_open for the device to come up unbuffered. The setting is
    // global to SDL, hence the SDL_ENABLE at the end.
    SDL_JoystickEventState(SDL_IGNORE);
    bare_window bw;
    tavl_devices_open(&bw.w);
    tavl_input_device *one = tavl_device_find(&bw.w, "Joystick1");
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->buffered);
    int code = 0, pressed = 0;
    ASSERT_TRUE(tavl_key_code(&bw.w, &code, "Joystick1 button 4"));
    SDL_JoystickSetVirtualButton(stick, 4, 1);
    int64_t before = tavl_time_ms();
    ASSERT_TRUE(tavl_event_get(&bw.w, &code, &pressed)); // the empty queue polls the devices
    EXPECT_EQ(code, one->id + 4);
    // The button is still held, so the poll behind this call finds no change.
    EXPECT_FALSE(tavl_event_get(&bw.w, &code, &pressed));
    SDL_JoystickSetVirtualButton(stick, 4, 0);
    int64_t s;
    int us;
    tavl_devices_poll(&bw.w);
    ASSERT_TRUE(tavl_queue_pop(&bw.w.events, &code, &pressed, &s, &us));
    EXPECT_EQ(pressed, 0);
    // Seconds and microseconds are joined into milliseconds: 2 s and 500000 us would give 2500.
    EXPECT_GE(s * 1000 + us / 1000, before); // stamped when polled
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_JoystickClose(stick);
}

TEST_F(JoystickTest, OptionsTurnTheRollCallAndTheMouseOnAndOff)
{
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0), 0);
    {
        // The options are reset after each change of the variable so that the new text counts, and
        // each block has its own window that is gone before the next change.
        setenv("TAVL_OPTIONS", "[dinput:no]", 1);
        tavl_options_reset();
        bare_window bw;
        tavl_devices_open(&bw.w);
        EXPECT_EQ(tavl_device_find(&bw.w, "Joystick1"), nullptr);
        EXPECT_TRUE(tavl_device_find(&bw.w, "cursor"));
    }
    {
        setenv("TAVL_OPTIONS", "[dinputsticksonly:no]", 1);
        tavl_options_reset();
        bare_window bw;
        tavl_devices_open(&bw.w);
        EXPECT_TRUE(tavl_device_find(&bw.w, "Joystick1"));
        tavl_input_device *mouse = tavl_device_find(&bw.w, "Mouse");
        ASSERT_TRUE(mouse);
        EXPECT_TRUE(mouse->relative);
        // Relative axes are not offered by name; the motion since the last read is.
        for (const char *const *n = tavl_axis_names(&bw.w); *n; n++)
            EXPECT_EQ(std::string(*n).rfind("Mouse", 0), std::string::npos) << *n;
        tavl_axis *mx = tavl_axis_open(&bw.w, "mouse-x");
        ASSERT_TRUE(mx);
        // Stands for motion gathered from mouse events. The first read takes the 7 and clears it,
        // so the second gives 0.
        bw.w.mouse_dx = 7;
        EXPECT_EQ(tavl_axis_read(mx), 7);
        EXPECT_EQ(tavl_axis_read(mx), 0);
        tavl_axis_close(mx);
    }
}
