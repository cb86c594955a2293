// The event queue and its time limit, the key and button names both ways, aliases and
// the layer's translation of SDL keys, characters and stamps.
#include "platform/devices.h"
#include "platform/events.h"
#include "platform/window.h"
#include "tests/platform/bare_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Counts calls of the first entry in ops, the one run when a button name is looked up. It is
// global, so the test that checks it zeroes it first.
int enabled_count;
int fake_enable(tavl_input_device *)
{
    enabled_count++;
    return 1;
}
int fake_yes(tavl_input_device *)
{
    return 1;
}
void fake_nothing(tavl_input_device *)
{
}
int fake_read(tavl_input_device *, int index)
{
    return index * 100;
}
void fake_free(tavl_input_device *d)
{
    delete d;
}

// Unlike the library's own naming, this takes the name exactly as given, with no cleaning and no
// suffix. Callers have to pass distinct names without blanks or dots.
tavl_input_device *add_fake(tavl_window *w, const char *name, int buttons, int axes)
{
    auto *d = new tavl_input_device;
    d->name = name;
    d->id = tavl_device_id(w, name);
    d->button_count = buttons;
    d->axis_count = axes;
    d->ops = {fake_enable, fake_yes, fake_nothing, fake_read, fake_nothing, fake_free};
    tavl_device_add(w, d);
    return d;
}

} // namespace

TEST(EventQueue, FullQueueDropsAndKeepsPushOrder)
{
    tavl_event_queue q;
    // The queue has 256 places. Push number 257 returns 0 and is itself the one dropped; the
    // oldest entries stay. Code, state and stamp all follow from i, so a field taken from the
    // wrong entry would be noticed.
    for (int i = 0; i < 257; i++)
        EXPECT_EQ(tavl_queue_push(&q, 0x1000 + i, i % 2, i, 0), i < 256 ? 1 : 0);
    EXPECT_EQ(q.count, 256);
    for (int i = 0; i < 256; i++) {
        int code, pressed, us;
        int64_t s;
        ASSERT_TRUE(tavl_queue_pop(&q, &code, &pressed, &s, &us));
        EXPECT_EQ(code, 0x1000 + i);
        EXPECT_EQ(pressed, i % 2);
        EXPECT_EQ(s, i);
    }
    int code, pressed;
    // The stamp pointers may be null when the caller has no use for the time.
    EXPECT_FALSE(tavl_queue_pop(&q, &code, &pressed, nullptr, nullptr));
    // The ring keeps working across its end.
    for (int i = 0; i < 300; i++) {
        // There is never more than one event waiting, but 300 rounds exceed the 256 places, so the
        // read and write positions both have to wrap and still agree.
        ASSERT_TRUE(tavl_queue_push(&q, i, 1, 0, 0));
        ASSERT_TRUE(tavl_queue_pop(&q, &code, &pressed, nullptr, nullptr));
        EXPECT_EQ(code, i);
    }
}

TEST(EventQueue, PopUntilTakesNothingStampedLater)
{
    tavl_event_queue q;
    tavl_queue_push(&q, 0x1039, 1, 2, 500000);
    // Stamped 2.1 s, this would pass the 2.499 s limit below by itself. Only the head of the queue
    // is compared, as a release that overtook its press would leave the key looking held.
    tavl_queue_push(&q, 0x1039, 0, 2, 100000); // behind a later event it waits too
    int code = 0, pressed = 0;
    EXPECT_FALSE(tavl_queue_pop_until(&q, &code, &pressed, 2, 499000));
    // Seconds are compared before microseconds: 1.999999 s is earlier than 2.5 s although its
    // microsecond part is larger.
    EXPECT_FALSE(tavl_queue_pop_until(&q, &code, &pressed, 1, 999999));
    // The limit is inclusive, so an event stamped exactly at it is handed out.
    EXPECT_TRUE(tavl_queue_pop_until(&q, &code, &pressed, 2, 500000));
    EXPECT_EQ(code, 0x1039);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(tavl_queue_pop_until(&q, &code, &pressed, 2, 500000));
    EXPECT_EQ(pressed, 0);
    // With nothing queued the answer is false, however late the limit.
    EXPECT_FALSE(tavl_queue_pop_until(&q, &code, &pressed, 100, 0));
}

TEST(EventQueue, WindowReadsPollDevicesWhenTheQueueIsEmpty)
{
    bare_window bw;
    tavl_event_push(&bw.w, 0x2000, 1, 5, 0);
    int code, pressed;
    // The event is stamped 5.0 s and the limit is 4.999999 s. The refused event stays queued for
    // the next call.
    EXPECT_FALSE(tavl_event_get_until(&bw.w, &code, &pressed, 4, 999999));
    EXPECT_TRUE(tavl_event_get_until(&bw.w, &code, &pressed, 5, 0));
    EXPECT_EQ(code, 0x2000);
    tavl_event_push_now(&bw.w, 0xDEAD, 1);
    EXPECT_TRUE(tavl_event_get(&bw.w, &code, &pressed));
    EXPECT_EQ(code, 0xDEAD);
    // Once the queue is drained and the devices are polled, the call returns false; it does not
    // wait for an event.
    EXPECT_FALSE(tavl_event_get(&bw.w, &code, &pressed));
}

// A name and the code it must give. Zero is free to mean no key because even scan code 0 is
// reported as 0x1000.
struct name_case {
    const char *name;
    int code; // 0: no key
};

TEST(KeyNames, NamesToCodes)
{
    // Case is ignored, and blank, tab and underscore count as the same character, which is why "_"
    // finds Space. They are matched one for one, so the doubled blank in "Page  Up" fails.
    // Hexadecimal names are scan codes added to 0x1000: "0x1ff" gives 0x11FF, while "0x200" is out
    // of range and a trailing letter spoils the number.
    static const name_case cases[] = {
        {"Close", 0xDEAD},       {"Mouse Left", 0x2000}, {"mouse_right", 0x2002}, {"Esc", 0x1001},
        {"esc", 0x1001},         {"Page Up", 0x1149},    {"page up", 0x1149},     {"PAGE_UP", 0x1149},
        {"Keypad Enter", 0x111C}, {"keypad\tenter", 0x111C}, {"Space", 0x1039},   {" ", 0x1039},
        {"_", 0x1039},           {"A", 0x101E},          {"z", 0x102C},           {"0", 0x100B},
        {"F12", 0x1058},         {"Right Ctrl", 0x111D}, {"Num Lock", 0x1145},    {"Pause", 0x1045},
        {"\\", 0x102B},          {"0x1ff", 0x11FF},      {"0x0", 0x1000},         {"0x200", 0},
        {"0x1ffz", 0},           {"Nonsense", 0},        {"", 0},                 {"Page  Up", 0},
        {"cursor-left", 0x2000}, {"cursor-right", 0x2002},
    };
    bare_window bw;
    // The last two rows of the table resolve through these aliases, so they must exist before the
    // loop.
    tavl_alias_define_once("cursor-left", "Mouse Left");
    tavl_alias_define_once("cursor-right", "Mouse Right");
    for (const name_case &c : cases) {
        int code = 0;
        EXPECT_EQ(tavl_key_code(&bw.w, &code, c.name), c.code != 0) << '"' << c.name << '"';
        // The code is compared only for names that resolve; what a failed lookup leaves in it is
        // not part of the test.
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST(KeyNames, CodesToNames)
{
    // Built-in names need no window, hence the null below. A code without any name falls back to
    // its scan code in hexadecimal: 0x11FF - 0x1000 gives "0x1ff".
    static const struct {
        int code;
        const char *name;
    } cases[] = {
        {0xDEAD, "Close"}, {0x2001, "Mouse Middle"}, {0x1039, "Space"}, {0x1001, "Esc"}, {0x1149, "Page Up"},
        {0x1037, "Keypad *"}, {0x1135, "Keypad /"}, {0x100B, "0"}, {0x1000, "0x0"}, {0x11FF, "0x1ff"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(tavl_key_name(nullptr, c.code), c.name) << std::hex << c.code;
    // Keys the built-in table leaves unnamed take SDL's layout-free name, and it resolves back.
    const char *alt = tavl_key_name(nullptr, 0x1038);
    ASSERT_TRUE(alt);
    // "0x38" is what the hexadecimal fallback would give for 0x1038, so any other text shows that
    // the SDL name was used.
    EXPECT_STRNE(alt, "0x38");
    int code = 0;
    EXPECT_TRUE(tavl_key_code(nullptr, &code, alt));
    EXPECT_EQ(code, 0x1038);
    // Every key code's name leads back to that code (the blank is the one second name of Space).
    for (int c = 0x1000; c <= 0x11FF; c++) {
        // The round trip over all 512 codes also proves that no two of them share a name, even
        // under the loose comparison: one of such a pair would come back as the other.
        const char *name = tavl_key_name(nullptr, c);
        ASSERT_TRUE(name);
        int back = 0;
        ASSERT_TRUE(tavl_key_code(nullptr, &back, name)) << name;
        EXPECT_EQ(back, c) << name;
    }
}

TEST(KeyNames, DeviceButtonsBothWays)
{
    bare_window bw;
    enabled_count = 0;
    tavl_input_device *stick = add_fake(&bw.w, "Joystick1", 300, 2);
    int a = 0, b = 0, code = 0;
    EXPECT_TRUE(tavl_key_code(&bw.w, &a, "Joystick1.key[3]"));
    EXPECT_TRUE(tavl_key_code(&bw.w, &b, "Joystick1 button 3"));
    // The low bits of a device id are zero, so joining the button index with | gives the same code
    // as adding it.
    EXPECT_EQ(a, stick->id | 3);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(stick->buttons_enabled);
    // Each of the two successful lookups ran the enabling call, though the first had already set
    // buttons_enabled. A backend therefore has to bear being enabled more than once.
    EXPECT_EQ(enabled_count, 2);
    // The device claims 300 buttons, yet 255 is the last one that can be named.
    EXPECT_TRUE(tavl_key_code(&bw.w, &code, "Joystick1.key[255]"));
    // Button 256 would share its code with the key codes of the next id.
    EXPECT_FALSE(tavl_key_code(&bw.w, &code, "Joystick1.key[256]"));
    EXPECT_FALSE(tavl_key_code(&bw.w, &code, "Joystick1.key[-1]"));
    EXPECT_FALSE(tavl_key_code(&bw.w, &code, "Joystick2.key[0]"));
    EXPECT_FALSE(tavl_key_code(&bw.w, &code, "joystick1.key[0]")); // device names are exact
    add_fake(&bw.w, "Pad", 4, 0);
    // Four buttons are numbered 0 to 3, so index 4 is one too many.
    EXPECT_FALSE(tavl_key_code(&bw.w, &code, "Pad.key[4]"));
    EXPECT_STREQ(tavl_key_name(&bw.w, stick->id | 3), "Joystick1 button 3");
    // Neither an id without a device nor a mouse code past the third button has a hexadecimal
    // fallback, so the result is null, unlike for key codes.
    EXPECT_EQ(tavl_key_name(&bw.w, 0x7FFF0003), nullptr);
    EXPECT_EQ(tavl_key_name(&bw.w, 0x2003), nullptr);
}

TEST(Aliases, SecondAliasIsRefusedAndLogged)
{
    // The process id keeps test runs going on side by side out of each other's log.
    std::string path = std::string(testing::TempDir()) + "alias_log" + std::to_string(getpid());
    // The log is closed before the variable changes so that the next message goes to the new path.
    tavl_log_close();
    setenv("TAVL_LOGFILE", path.c_str(), 1);
    EXPECT_TRUE(tavl_alias_define_once("cursor-left", "Mouse Left"));
    EXPECT_TRUE(tavl_alias_define_once("cursor-left", "Mouse Left")); // the library's own, again
    // A different target for a known alias is refused and the first definition stands; the same
    // target again, as above, is accepted.
    EXPECT_FALSE(tavl_alias("cursor-left", "Mouse Right"));
    EXPECT_STREQ(tavl_alias_lookup("cursor-left"), "Mouse Left");
    EXPECT_TRUE(tavl_alias("test-steer", "cursor-x"));
    // Resolved once: the target's own alias is not followed.
    EXPECT_STREQ(tavl_alias_lookup("test-steer"), "cursor-x");
    const char *plain = "no alias here";
    // Without an alias the caller's own pointer comes back, so the result lives no longer than the
    // argument.
    EXPECT_EQ(tavl_alias_lookup(plain), plain);
    // Closing the log first makes sure the message has reached the file before it is read.
    tavl_log_close();
    unsetenv("TAVL_LOGFILE");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Second alias for 'cursor-left' ('Mouse Right') ignored\n"), std::string::npos);
    remove(path.c_str());
}

TEST(Names, InternAndLooseCompare)
{
    // Two separate buffers with equal text: interning must bring them to one pointer, and that
    // pointer is neither buffer but a stored copy.
    std::string a = "Joystick1 axis 0", b = "Joystick1 axis 0";
    EXPECT_EQ(tavl_intern(a.c_str()), tavl_intern(b.c_str()));
    EXPECT_NE(tavl_intern(a.c_str()), a.c_str());
    EXPECT_NE(tavl_intern("x"), tavl_intern("y"));
    EXPECT_EQ(tavl_name_compare("Page Up", "PAGE_UP"), 0);
    EXPECT_EQ(tavl_name_compare("a\tb", "A_B"), 0);
    EXPECT_NE(tavl_name_compare("Page Up", "Page Upx"), 0);
    // A separator equals another separator but is never skipped.
    EXPECT_NE(tavl_name_compare("PageUp", "Page Up"), 0);
}

TEST(SdlTranslation, ScanCodes)
{
    // Keys that share a scan code differ by 0x100: keypad 7 is 0x47 and Home is 0x147. Adding
    // 0x1000 gives the key code, so Page Up at 0x149 becomes 0x1149. Zero means the key has no
    // scan code here.
    static const struct {
        SDL_Scancode sdl;
        int scan;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},  {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_M, 0x32},       {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_PAUSE, 0x45},   {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_ENTER, 0x11C},
        {SDL_SCANCODE_RCTRL, 0x11D},  {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_HOME, 0x147},
        {SDL_SCANCODE_UP, 0x148},     {SDL_SCANCODE_PAGEUP, 0x149},  {SDL_SCANCODE_LEFT, 0x14B},
        {SDL_SCANCODE_RIGHT, 0x14D},  {SDL_SCANCODE_END, 0x14F},     {SDL_SCANCODE_DOWN, 0x150},
        {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
        {SDL_SCANCODE_KP_7, 0x47},    {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_UNKNOWN, 0},    {SDL_SCANCODE_F24, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tavl_scan_code_from_sdl(c.sdl), c.scan) << SDL_GetScancodeName(c.sdl);
}

TEST(SdlTranslation, ControlCharacters)
{
    // Ctrl with a letter gives its place in the alphabet, a = 1 to z = 26. Zero means no control
    // character; a plain letter is among those, as SDL delivers it as text input.
    static const struct {
        SDL_Keycode key;
        int ctrl, character;
    } cases[] = {
        {SDLK_BACKSPACE, 0, 8}, {SDLK_TAB, 0, 9},   {SDLK_RETURN, 0, 13}, {SDLK_KP_ENTER, 0, 13},
        {SDLK_ESCAPE, 0, 27},   {SDLK_DELETE, 0, 127}, {SDLK_a, 1, 1},    {SDLK_z, 1, 26},
        {SDLK_a, 0, 0},         {SDLK_1, 1, 0},     {SDLK_LEFT, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tavl_control_character(c.key, c.ctrl), c.character) << c.key;
}

TEST(SdlTranslation, StampsOnTheGameClock)
{
    // The arguments are the event's tick, the current tick and the current clock. The event is
    // 1000 - 900 = 100 ms old, so it is placed at 50000 - 100. In the wrap case, 0x10 - 0xFFFFFFF0
    // is 0x20 in 32 bits, an age of 32 ms.
    EXPECT_EQ(tavl_stamp_from_sdl(900, 1000, 50000), 49900);
    EXPECT_EQ(tavl_stamp_from_sdl(1000, 1000, 50000), 50000);
    EXPECT_EQ(tavl_stamp_from_sdl(1005, 1000, 50000), 50000);            // never ahead of now
    EXPECT_EQ(tavl_stamp_from_sdl(0xFFFFFFF0u, 0x10u, 50000), 50000 - 0x20); // across the tick wrap
}
