// Display modes and the fullscreen choice without a display; the window, its OpenGL context,
// its events and frames under a display (the test script runs an Xvfb).
#include "platform/window.h"

#include "platform/devices.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using modes = std::vector<tavl_display_mode>;

static bool same(const tavl_display_mode &a, const tavl_display_mode &b)
{
    return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

TEST(DisplayModes, ListDesktopFirstOnceEachAndGrows)
{
    tavl_display_mode desktop{1920, 1080, 32};
    modes found = {{1920, 1080, 32}, {1024, 768, 32}, {1024, 768, 32}, {1024, 768, 16},
                   {800, 600, 4},    {640, 480, 24},  {1920, 1080, 32}};
    std::vector<int> hz = {60, 75, 60, 60, 60, 60, 50};
    modes list = tavl_display_modes_build(&desktop, 60, found.data(), hz.data(), (int)found.size());
    modes want = {{1920, 1080, 32}, {1024, 768, 32}, {1024, 768, 16}, {640, 480, 24}, {0, 0, 0}};
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_TRUE(same(list[i], want[i])) << i;

    // A desktop of an odd depth is left out; an empty enumeration still gives the end entry.
    tavl_display_mode odd{1280, 1024, 12};
    list = tavl_display_modes_build(&odd, 60, nullptr, nullptr, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(same(list[0], tavl_display_mode{}));

    // More distinct modes than were enumerated plus one: the list holds them all.
    modes many;
    std::vector<int> many_hz;
    for (int i = 0; i < 200; i++) {
        many.push_back({640 + 8 * i, 480 + 8 * i, i % 2 ? 16 : 32});
        many_hz.push_back(60);
    }
    tavl_display_mode extra{4000, 3000, 32};
    list = tavl_display_modes_build(&extra, 60, many.data(), many_hz.data(), (int)many.size());
    ASSERT_EQ(list.size(), 202u);
    EXPECT_TRUE(same(list[0], extra));
    EXPECT_TRUE(same(list[200], many[199]));
    EXPECT_TRUE(same(list[201], tavl_display_mode{}));
}

TEST(DisplayModes, FullscreenTakesTheSmallestThatHolds)
{
    const tavl_display_mode listed[] = {{1280, 1024, 32}, {800, 600, 32}, {1024, 768, 32}, {1024, 768, 16}, {}};
    static const struct {
        int w, h, want_w, want_h, fits;
    } cases[] = {
        {1000, 700, 1024, 768, 1}, {800, 600, 800, 600, 1},    {801, 600, 1024, 768, 1},
        {1024, 769, 1280, 1024, 1}, {2000, 2000, 1600, 900, 0}, {1, 1, 800, 600, 1},
        {1281, 100, 1600, 900, 0},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(tavl_fullscreen_mode_choose(listed, c.w, c.h, 1600, 900, &w, &h), c.fits) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    // Ties go to the first listed.
    const tavl_display_mode ties[] = {{1100, 700, 16}, {1000, 800, 32}, {}};
    int w, h;
    tavl_fullscreen_mode_choose(ties, 900, 600, 1, 1, &w, &h);
    EXPECT_EQ(w, 1100);
}

struct WindowTest : testing::Test {
    tavl_window *window = nullptr;
    void SetUp() override
    {
        const char *display = getenv("DISPLAY");
        if (!display || !display[0])
            GTEST_SKIP() << "no display";
    }
    void TearDown() override
    {
        tavl_gl_close(window);
    }
    void drain()
    {
        int code, pressed;
        while (tavl_event_get(window, &code, &pressed)) {
        }
    }
    // Pushes an SDL event as the system would and reads back what the queue got.
    std::vector<std::pair<int, int>> deliver(SDL_Event e)
    {
        SDL_PushEvent(&e);
        std::vector<std::pair<int, int>> got;
        int code, pressed;
        while (tavl_event_get(window, &code, &pressed))
            got.push_back({code, pressed});
        return got;
    }
    SDL_Event key(uint32_t type, SDL_Scancode scan, SDL_Keycode sym, uint16_t mod = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(tavl_window_handle(window));
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scan;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        return e;
    }
};

TEST_F(WindowTest, CompatibilityContextDrawsAndSwaps)
{
    window = tavl_gl_open("Kalvora test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    EXPECT_STREQ(window->title, "Kalvora test");
    EXPECT_EQ(window->depth, 24);
    EXPECT_TRUE(window->flags & tavl_window_flag_gl);
    const char *version = (const char *)glGetString(GL_VERSION);
    ASSERT_TRUE(version);
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_GE(depth_bits, 16);
    // Fixed-function drawing works, which a core profile would refuse.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    tavl_surface *surface = nullptr;
    for (int i = 0; i < 100 && !surface; i++)
        surface = tavl_gl_begin_frame(window);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->pixels, nullptr);
    EXPECT_EQ(surface->width, 320);
    EXPECT_EQ(surface->height, 240);
    EXPECT_EQ(surface->pitch, 0);
    glViewport(0, 0, surface->width, surface->height);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    unsigned char pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[2], 0);
    // Between begin and end of frame the window lock is held: another thread waits for it.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        tavl_mutex_lock(window->window_lock);
        taken = true;
        tavl_mutex_unlock(window->window_lock);
    });
    tavl_sleep(0, 50000);
    EXPECT_FALSE(taken);
    EXPECT_EQ(tavl_gl_end_frame(window), 1);
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(WindowTest, KeysCharactersButtonsAndTheCloseBox)
{
    window = tavl_gl_open("events", 200, 150, 24, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    drain();
    using events = std::vector<std::pair<int, int>>;
    EXPECT_EQ(deliver(key(SDL_KEYDOWN, SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)), (events{{0x1149, 1}}));
    EXPECT_EQ(deliver(key(SDL_KEYUP, SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)), (events{{0x1149, 0}}));
    EXPECT_EQ(deliver(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)), (events{{0x101C, 1}, {13, 1}}));
    EXPECT_EQ(deliver(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)), (events{{0x1001, 1}, {27, 1}}));
    EXPECT_EQ(deliver(key(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL)), (events{{0x102E, 1}, {3, 1}}));
    EXPECT_EQ(deliver(key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)), (events{{0x111C, 1}, {13, 1}}));

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(tavl_window_handle(window));
    strcpy(text.text.text, "a\xc3\xa9"); // 'a' and U+00E9
    EXPECT_EQ(deliver(text), (events{{'a', 1}, {0xE9, 1}}));

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SDL_GetWindowID(tavl_window_handle(window));
    button.button.button = SDL_BUTTON_RIGHT;
    EXPECT_EQ(deliver(button), (events{{0x2002, 1}}));
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_MIDDLE;
    EXPECT_EQ(deliver(button), (events{{0x2001, 0}}));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SDL_GetWindowID(tavl_window_handle(window));
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(deliver(close), (events{{0xDEAD, 1}}));
    EXPECT_FALSE(window->close_flag); // the window stays for the game to decide
}

TEST_F(WindowTest, EventsAreStampedOnTheGameClock)
{
    window = tavl_gl_open("stamps", 200, 150, 24, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    drain();
    int64_t before = tavl_time_ms();
    SDL_Event e = key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a);
    SDL_PushEvent(&e);
    tavl_sleep(0, 30000);
    tavl_window_pump(window);
    int64_t after = tavl_time_ms();
    int code, pressed;
    // Not taken for a time before the press, taken for the time after it.
    EXPECT_FALSE(tavl_event_get_until(window, &code, &pressed, (before - 2) / 1000, (int)((before - 2) % 1000) * 1000));
    ASSERT_TRUE(tavl_event_get_until(window, &code, &pressed, after / 1000, (int)(after % 1000) * 1000));
    EXPECT_EQ(code, 0x101E);
    // The stamp is the push's, not the later pump's.
    int64_t s;
    int us;
    tavl_event_push(window, 0x1000, 1, 0, 0);
    ASSERT_TRUE(tavl_queue_pop(&window->events, &code, &pressed, &s, &us));
    EXPECT_EQ(s, 0);
}

TEST_F(WindowTest, HiddenOrMinimisedGivesNoFrame)
{
    window = tavl_gl_open("hidden", 200, 150, 24, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    SDL_HideWindow(tavl_window_handle(window));
    EXPECT_EQ(tavl_gl_begin_frame(window), nullptr);
    SDL_ShowWindow(tavl_window_handle(window));
    tavl_surface *surface = nullptr;
    for (int i = 0; i < 100 && !surface; i++)
        surface = tavl_gl_begin_frame(window);
    ASSERT_TRUE(surface);
    tavl_gl_end_frame(window);
    window->busy = 1; // in the middle of a switch
    EXPECT_EQ(tavl_gl_begin_frame(window), nullptr);
    window->busy = 0;
}

TEST_F(WindowTest, OpensFullscreenOnTheDesktopAndDefinesTheCursorDevice)
{
    window = tavl_gl_open("fullscreen", 0, 0, 24 | tavl_window_fullscreen, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    int desktop_w, desktop_h;
    tavl_desktop_size(&desktop_w, &desktop_h);
    EXPECT_TRUE(window->flags & tavl_window_flag_fullscreen);
    // The size arrives with the window's own events, late on a loaded machine.
    for (int i = 0; i < 1500 && (window->width != desktop_w || window->height != desktop_h); i++) {
        tavl_sleep(0, 10000);
        tavl_window_pump(window);
    }
    EXPECT_EQ(window->width, desktop_w);
    EXPECT_EQ(window->height, desktop_h);
    EXPECT_TRUE(tavl_device_find(window, "cursor"));
    tavl_axis *x = tavl_axis_open(window, "cursor-x");
    ASSERT_TRUE(x);
    tavl_axis_read(x);
    tavl_axis_close(x);
    int code = 0;
    EXPECT_TRUE(tavl_key_code(window, &code, "cursor-middle"));
    EXPECT_EQ(code, 0x2001);
    // Only one window at a time; the out-of-memory exit closes it.
    EXPECT_EQ(tavl_window_open("second", 100, 100, 24), nullptr);
    const char *first = SDL_GetCurrentVideoDriver();
    ASSERT_TRUE(first);
    const std::string driver = first;
    tavl_gl_close_current();
    window = nullptr;
    // Closing the window keeps the video connection: a new one may fall back to another driver.
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
    window = tavl_window_open("again", 100, 100, 24);
    EXPECT_TRUE(window);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), driver.c_str());
    EXPECT_EQ(tavl_gl_begin_frame(window), nullptr); // no context: no frame
    EXPECT_EQ(tavl_gl_end_frame(window), 0);
}

// Last in this file: the X server restores the desktop after a mode switch when it gets round
// to it, so no test after this one may rely on the desktop's size.
TEST_F(WindowTest, ModeSwitchesRunInTheWindowsOwnHandling)
{
    window = tavl_gl_open("modes", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(window);
    const tavl_display_mode *list = tavl_display_modes();
    ASSERT_TRUE(list[0].width > 0);
    int desktop_w, desktop_h;
    tavl_desktop_size(&desktop_w, &desktop_h);
    EXPECT_EQ(desktop_w, list[0].width);

    EXPECT_EQ(tavl_window_set_mode(window, 0, 0, tavl_window_fullscreen), 1);
    EXPECT_FALSE(window->flags & tavl_window_flag_fullscreen); // posted, not yet run
    tavl_window_pump(window);
    EXPECT_TRUE(window->flags & tavl_window_flag_fullscreen);
    EXPECT_FALSE(window->flags & tavl_window_flag_mode_changed); // the desktop as it is
    EXPECT_EQ(window->busy, 0);

    EXPECT_EQ(tavl_window_set_mode(window, 400, 300, 0), 1);
    tavl_window_pump(window);
    EXPECT_FALSE(window->flags & tavl_window_flag_fullscreen);
    for (int i = 0; i < 50 && window->width != 400; i++) {
        tavl_sleep(0, 10000);
        tavl_window_pump(window);
    }
    EXPECT_EQ(window->width, 400);
    EXPECT_EQ(window->height, 300);

    tavl_window_set_mode(window, 640, 480, tavl_window_fullscreen);
    tavl_window_pump(window);
    EXPECT_TRUE(window->flags & tavl_window_flag_fullscreen);
    EXPECT_TRUE(window->flags & tavl_window_flag_mode_changed);
    EXPECT_EQ(window->fullscreen_width, 640);
    tavl_window_set_mode(window, 320, 240, 0);
    tavl_window_pump(window);
    EXPECT_FALSE(window->flags & (tavl_window_flag_fullscreen | tavl_window_flag_mode_changed));
}
