// The step scheduler with a clock and an event queue of the test's own: how many steps a
// frame runs, which step an event lands in, how keys and axes become controls, and the
// screenshot and video helpers.
#include "shell/frame_loop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "data/helpers.h"
#include "editor/editor.h"
#include "platform/events.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "tests/platform/bare_window.h"
#include "shell/startup.h"
#include "sim/world.h"

namespace {

struct fake_event {
    int code, pressed;
    double time;
};

// A clock that only moves when told to (or when the loop sleeps), and a queue of stamped
// events delivered in order.
struct fake_world {
    double now = 0;
    double slept = 0;
    int sleeps = 0;
    double advance_per_read = 0; // time that passes at each clock read
    std::deque<fake_event> events;
};

double fake_now(void *c)
{
    fake_world *w = (fake_world *)c;
    double t = w->now;
    w->now += w->advance_per_read;
    return t;
}

void fake_sleep(void *c, double seconds)
{
    fake_world *w = (fake_world *)c;
    w->now += seconds;
    w->slept += seconds;
    w->sleeps++;
}

int fake_until(void *c, int *code, int *pressed, double wall)
{
    fake_world *w = (fake_world *)c;
    if (w->events.empty() || w->events.front().time > wall)
        return 0;
    *code = w->events.front().code;
    *pressed = w->events.front().pressed;
    w->events.pop_front();
    return 1;
}

int fake_any(void *c, int *code, int *pressed)
{
    fake_world *w = (fake_world *)c;
    if (w->events.empty())
        return 0;
    *code = w->events.front().code;
    *pressed = w->events.front().pressed;
    w->events.pop_front();
    return 1;
}

frame_io fake_io(fake_world *w)
{
    frame_io io;
    io.context = w;
    io.now = fake_now;
    io.sleep = fake_sleep;
    io.event_until = fake_until;
    io.event_any = fake_any;
    return io;
}

struct step_record {
    std::vector<double> walls;
    std::vector<int> lasts;
};

void record_step(void *c, double wall, int last)
{
    step_record *r = (step_record *)c;
    r->walls.push_back(wall);
    r->lasts.push_back(last);
}

// One frame: measure, commit, run the steps. Gives the number of steps.
int run_frame(frame_clock *clock, fake_world *w, float lock_fps, int warp, step_record *rec)
{
    frame_io io = fake_io(w);
    double now;
    double dt = frame_measure(clock, &io, lock_fps, warp, &now);
    frame_commit(clock, now, dt);
    step_record local;
    return frame_run_steps(clock, &io, record_step, rec ? rec : &local);
}

TEST(FrameLoop, StepsPerFrame)
{
    struct {
        const char *what;
        double elapsed;
        float lock_fps;
        int warp;
        int steps;
        double dt;
    } cases[] = {
        {"one step's time", 1.0 / 128, 0, 0, 1, 1.0 / 128},
        {"a 50 ms frame", 0.05, 0, 0, 7, 0.05},
        {"a long frame is clamped to 16 steps", 0.5, 0, 0, 16, 0.125},
        {"exactly the clamp", 0.125, 0, 0, 16, 0.125},
        {"too soon: sleeps until one step is due", 0.001, 0, 0, 1, 1.0 / 128},
        {"locked at 30 fps, however long the frame took", 0.2, 30, 0, 5, 1.0 / 30},
        {"locked at 30 fps, a quick frame sleeps", 0.01, 30, 0, 5, 1.0 / 30},
        {"warp", 0.001, 0, 1, frame_warp_steps, frame_warp_steps / 128.0},
    };
    for (auto &c : cases) {
        frame_clock clock;
        fake_world w;
        w.now = c.elapsed;
        double before = game_clock;
        EXPECT_EQ(run_frame(&clock, &w, c.lock_fps, c.warp, nullptr), c.steps) << c.what;
        EXPECT_NEAR(clock.target_time, c.dt, 1e-12) << c.what;
        EXPECT_NEAR(game_clock - before, c.dt, 1e-12) << c.what;
        EXPECT_GE(clock.sim_time, clock.target_time) << c.what;
        EXPECT_LT(clock.sim_time - clock.target_time, sim_step) << c.what;
    }
}

TEST(FrameLoop, StepsAverageOutOverFrames)
{
    frame_clock clock;
    fake_world w;
    int total = 0;
    for (int f = 0; f < 100; f++) {
        w.now += 0.05;
        total += run_frame(&clock, &w, 0, 0, nullptr);
    }
    EXPECT_EQ(total, 640) << "5 s of frames is 640 steps";
    EXPECT_NEAR(clock.frame_time_min, 0.05, 1e-9);
    EXPECT_NEAR(clock.frame_time_max, 0.05, 1e-9);
}

TEST(FrameLoop, ANegativeElapsedTimeCountsAsZero)
{
    frame_clock clock;
    clock.last_wall_time = 10; // the clock stepped back 10 s
    fake_world w;
    w.now = 0;
    EXPECT_EQ(run_frame(&clock, &w, 0, 0, nullptr), 1) << "one step after the wait, not 16";
    EXPECT_NEAR(clock.target_time, sim_step, 1e-12);
    EXPECT_NEAR(w.slept, sim_step, 1e-12) << "the wait is one step, not the 10 s stepped back";
    EXPECT_GE(clock.frame_time_min, 0);
}

TEST(FrameLoop, StepWallTimesKeepTheirPrecisionLateInTheRun)
{
    // A day into the run the step times are still 1/128 s apart, each one distinct.
    frame_clock clock;
    clock.last_wall_time = clock.sim_time = clock.target_time = 86400;
    fake_world w;
    w.now = 86400 + 0.125;
    step_record rec;
    ASSERT_EQ(run_frame(&clock, &w, 0, 0, &rec), 16);
    for (size_t i = 1; i < rec.walls.size(); i++)
        EXPECT_DOUBLE_EQ(rec.walls[i] - rec.walls[i - 1], sim_step) << i;
    EXPECT_DOUBLE_EQ(rec.walls.back(), w.now);
    for (size_t i = 0; i + 1 < rec.lasts.size(); i++)
        EXPECT_FALSE(rec.lasts[i]) << i;
    EXPECT_TRUE(rec.lasts.back());
}

// Which step (1-based) of a 16-step frame takes each event.
struct landing {
    fake_world *world;
    frame_io io;
    int step = 0;
    std::vector<std::pair<int, int>> taken; // code, step
};

void note_event(void *c, int code, int)
{
    landing *l = (landing *)c;
    l->taken.push_back({code, l->step});
}

void landing_step(void *c, double wall, int last)
{
    landing *l = (landing *)c;
    l->step++;
    frame_take_events(&l->io, wall, last, note_event, l);
}

TEST(FrameLoop, EachEventLandsInTheStepWhoseTimeItPrecedes)
{
    fake_world w;
    w.now = 0.125;
    w.events = {
        {1, 1, 0.0},            // step 1
        {2, 1, 2.0 / 128},      // exactly step 2's time: step 2
        {3, 1, 2.0 / 128 + 1e-6}, // just after: step 3
        {4, 1, 0.02},           // step 3 (0.0234)
        {5, 1, 0.1},            // step 13 (0.1016)
        {6, 1, 0.2},            // after the frame's end: the last step takes it
    };
    frame_clock clock;
    landing l;
    l.world = &w;
    l.io = fake_io(&w);
    double now;
    double dt = frame_measure(&clock, &l.io, 0, 0, &now);
    frame_commit(&clock, now, dt);
    frame_run_steps(&clock, &l.io, landing_step, &l);
    std::vector<std::pair<int, int>> want = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 13}, {6, 16}};
    EXPECT_EQ(l.taken, want);
}

TEST(FrameLoop, AnEarlyEventWaitsBehindALaterOne)
{
    // Events are delivered in queue order: one stamped late holds back those behind it.
    fake_world w;
    w.now = 0.125;
    w.events = {{1, 1, 0.05}, {2, 1, 0.0}};
    frame_clock clock;
    landing l;
    l.world = &w;
    l.io = fake_io(&w);
    double now;
    frame_commit(&clock, 0.125, frame_measure(&clock, &l.io, 0, 0, &now));
    frame_run_steps(&clock, &l.io, landing_step, &l);
    std::vector<std::pair<int, int>> want = {{1, 7}, {2, 7}};
    EXPECT_EQ(l.taken, want);
}

TEST(FrameLoop, KeysBecomeControlsStepByStep)
{
    config_reset();
    frame_input input;
    frame_input_init(&input);
    settings.throttle_key.key_code = 0x102D; // x
    settings.left_key.key_code = 0x114B;
    settings.right_key.key_code = 0x114D;
    settings.lean_forward_key.key_code = 0x1031;
    float c[control_count];

    // Pressed and released within one step: nothing for that step.
    frame_input_key(&input, 0x102D, 1);
    frame_input_key(&input, 0x102D, 0);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_throttle], 0);

    // Pressed in one step, released in a later one: held in every step between.
    frame_input_key(&input, 0x102D, 1);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_throttle], 1);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_throttle], 1);
    frame_input_key(&input, 0x102D, 0);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_throttle], 0);

    // Left and Right share the steer control with opposite scales; Lean Forward is -1.
    frame_input_key(&input, 0x114B, 1);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_steer], 1);
    frame_input_key(&input, 0x114D, 1);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_steer], 0);
    frame_input_key(&input, 0x114B, 0);
    frame_input_key(&input, 0x1031, 1);
    frame_input_controls(&input, c);
    EXPECT_EQ(c[control_steer], -1);
    EXPECT_EQ(c[control_lean], -1);
    config_reset();
}

TEST(FrameLoop, AxisBindingValues)
{
    struct {
        int raw;
        float min, max, expected;
    } cases[] = {
        {16384, 0.0625f, 0.9375f, 0.5f},
        {32767, 0.0625f, 0.9375f, 1.0f},
        {0, 0.0625f, 0.9375f, 0.0f},
        {-16384, -0.0625f, -0.9375f, 0.5f}, // an axis bound the other way
        {16384, -0.0625f, -0.9375f, 0.0f},
        {16384, 0.5f, 0.5f, 0.0f},          // an empty range is unbound
        {16384, 0.0f, 0.0f, 0.0f},
        {16384, 0.0f, NAN, 0.0f},
        {8192, 0.0f, 1.0f, 0.25f},
    };
    for (auto &c : cases)
        EXPECT_FLOAT_EQ(binding_axis_value(c.raw, c.min, c.max), c.expected)
            << c.raw << " in " << c.min << ".." << c.max;
}

TEST(FrameLoop, OnlineClockSync)
{
    EXPECT_DOUBLE_EQ(frame_online_scale(0.01, 0.5f, 1), 0.01 * 2.5);
    EXPECT_DOUBLE_EQ(frame_online_scale(0.01, 2.0f, 1), 0.01 * 4);
    EXPECT_DOUBLE_EQ(frame_online_scale(0.01, 0.0625f, 0), 0.01 * 1.0625);
    EXPECT_DOUBLE_EQ(frame_online_scale(0.01, -0.5f, 0), 0.01 * 0.75);
    EXPECT_DOUBLE_EQ(frame_online_scale(0.01, -3.0f, 1), 0.01 * 0.5);
}

TEST(FrameLoop, ScreenshotNumbering)
{
    struct {
        std::vector<const char *> names;
        int expected;
    } cases[] = {
        {{}, 1},
        {{"screenshot007.png", "screenshot003.ppm"}, 8},
        {{"screenshot12", "screenshot2.png"}, 13},
        {{"screenshot-1.png"}, 1},          // a sign is not a number
        {{"screenshot+5.png"}, 1},
        {{"screenshot 5.png"}, 1},
        {{"screenshot.png", "screenshots.txt"}, 1},
        {{"screenshot4294967295.png"}, 1}, // too long to be one of ours
        {{"myscreenshot9.png", "screenshot002.png"}, 3},
    };
    for (auto &c : cases) {
        std::vector<const char *> names = c.names;
        names.push_back(nullptr);
        EXPECT_EQ(screenshot_next_number(names.data()), c.expected) << (c.names.empty() ? "" : c.names[0]);
    }
}

TEST(FrameLoop, VideoFrameIsTopRowFirst)
{
    // Two rows as GL reads them, bottom first.
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    video_frame_write(out, rgb, 2, 2);
    fclose(out);
    std::string header = "P6\n2 2\n255\n";
    ASSERT_EQ(size, header.size() + 12);
    EXPECT_EQ(std::string(buffer, header.size()), header);
    const unsigned char want[] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(buffer + header.size(), want, 12), 0);
    free(buffer);
}

// The shell's keys with no window: menus, pause, view cycling and the bike to follow.
class GameKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        config_reset();
        frame_input_init(&loop_input);
        settings.pause_key.key_code = 0x1045;
        settings.console_key.key_code = 0x1014;
        settings.prev_key.key_code = 0x101A;
        settings.next_key.key_code = 0x101B;
        loop.menu_page = -1;
        loop.menu_item = 0;
        loop.view_mode = view_rider;
        loop.paused = 0;
        loop.quit_flag = 0;
        options.editor_enabled = 0;
        spy = 0;
        loop.viewed_slot = 0;
        for (int i = 0; i < race_slots; i++)
            race.rider_kinds[i] = rider_kind_outside;
        race.classification_count = 0;
    }
    void TearDown() override
    {
        loop.menu_page = -1;
        loop.paused = 0;
        loop.quit_flag = 0;
        race.classification_count = 0;
        config_reset();
    }
    static void press(int code)
    {
        frame_handle_event(code, 1);
        frame_handle_event(code, 0);
    }
};

TEST_F(GameKeys, EscOpensAndClosesTheMenu)
{
    press(menu_keys[menu_key_esc]);
    EXPECT_EQ(loop.menu_page, 0);
    loop.menu_item = 3;
    press(menu_keys[menu_key_esc]);
    EXPECT_EQ(loop.menu_page, -1);
    EXPECT_EQ(loop.menu_item, 0);
    // While a menu is open the game keys do nothing.
    loop.menu_page = 2;
    press(0x1045);
    EXPECT_EQ(loop.paused, 0);
}

TEST_F(GameKeys, PauseChatAndTheCloseBox)
{
    press(0x1045);
    EXPECT_EQ(loop.paused, 1);
    press(0x1045);
    EXPECT_EQ(loop.paused, 0);
    press(0x1014);
    EXPECT_EQ(loop.menu_page, 15);
    loop.menu_page = -1;
    loop.view_mode = view_title;
    press(0x1045);
    EXPECT_EQ(loop.paused, 0) << "nothing else happens over the title backdrop";
    press(tavl_close_event);
    EXPECT_EQ(loop.quit_flag, 1);
}

TEST_F(GameKeys, TabCyclesTheViews)
{
    int expected[] = {view_chase, view_free, view_rider, view_chase};
    for (int v : expected) {
        press(9);
        EXPECT_EQ(loop.view_mode, v);
    }
    options.editor_enabled = 1;
    loop.view_mode = view_rider;
    press(9);
    EXPECT_EQ(loop.view_mode, view_editor);
    press('1');
    EXPECT_EQ(editor.mode, editor_smooth) << "in the editor view its keys go to the editor first";
    editor_free();
    press(9);
    EXPECT_EQ(loop.view_mode, view_chase) << "out of the editor to the chase camera";
}

TEST_F(GameKeys, PreviousAndNextBikeStayInTheClassification)
{
    int order[] = {7, 3, 12};
    for (int i = 0; i < 3; i++)
        race.classification[i].slot = order[i];
    race.classification_count = 3;
    struct {
        int from, key, to;
    } cases[] = {
        {7, 0x101A, 7},   // Previous Bike on the leader stays on the leader
        {7, 0x101B, 3},
        {3, 0x101A, 7},
        {12, 0x101B, 12}, // Next Bike on the last stays there
        {30, 0x101A, 12}, // a slot not classified goes to the last classified
        {30, 0x101B, 12},
    };
    for (auto &c : cases) {
        loop.viewed_slot = c.from;
        press(c.key);
        EXPECT_EQ(loop.viewed_slot, c.to) << c.from;
    }
    // The local rider's view does not change unless spying.
    race.rider_kinds[3] = rider_kind_human;
    loop.viewed_slot = 3;
    press(0x101B);
    EXPECT_EQ(loop.viewed_slot, 3);
    spy = 1;
    press(0x101B);
    EXPECT_EQ(loop.viewed_slot, 12);
    race.rider_kinds[3] = rider_kind_outside;
}

TEST_F(GameKeys, EngineVolumeByViewPauseAndMenu)
{
    const struct {
        int paused, view, menu, local;
        double volume_setting;
        float volume;
    } cases[] = {
        {0, view_rider, -1, 1, 10, 1.0f},   {0, view_chase, -1, 0, 10, 1.0f},  {0, view_rider, -1, 1, 4, 0.4f},
        {1, view_rider, -1, 1, 10, 0},      {0, view_editor, -1, 1, 10, 0},    {0, view_rider, 0, 1, 10, 0},
        {0, view_chase, 3, 0, 10, 0.25f},   {0, view_free, 0, 0, 6, 0.15f},    {1, view_chase, 0, 0, 10, 0},
        {0, view_rider, -1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.paused << " " << c.view << " " << c.menu << " " << c.local);
        loop.paused = c.paused;
        loop.view_mode = c.view;
        loop.menu_page = c.menu;
        race.rider_kinds[0] = c.local ? rider_kind_human : rider_kind_robot;
        settings.volume.value = c.volume_setting;
        EXPECT_FLOAT_EQ(frame_sound_volume(), c.volume);
    }
}

TEST(FrameLoop, CapturePicksTheAxisMovedFurthest)
{
    struct {
        std::vector<int> raw;
        int pick, negative;
    } cases[] = {
        {{0, 0, 0}, -1, 0},
        {{16000, -16000}, -1, 0},       // neither past half way
        {{20000, -30000, 25000}, 1, 1}, // the largest magnitude, moved the negative way
        {{32767, 0}, 0, 0},
        {{}, -1, 0},
    };
    for (auto &c : cases) {
        int negative = 0;
        EXPECT_EQ(binding_capture_pick(c.raw.data(), (int)c.raw.size(), &negative), c.pick);
        if (c.pick >= 0) {
            EXPECT_EQ(negative, c.negative);
        }
    }
}

// The whole road of a steering key as a player rides: the key event, the binding table, the
// default Reversed Steering (which negates the steer), the rider's controls, a few seconds of
// riding and the heading. Left turns the bike left and Right turns it right with the default
// settings and at the Stability values where the bar and the lean controller share the work.
struct PlayerSteering : ::testing::Test {
    fake_world world;
    bare_window bw;
    tavl_window *saved_window = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        options = game_options{};
        options.learn_lines = 0;
        saved_window = window;
        window = &bw.w;
        frame_loop_set_io(fake_io(&world));
    }
    void TearDown() override
    {
        race_free_riders(0);
        release_axes(&loop_input);
        window = saved_window;
        frame_loop_set_io(frame_io{});
        config_reset();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; i++) {
            frame_step(world.now, 1);
            world.now += sim_step;
        }
    }
    void key(const widget_binding &b, int pressed) { world.events.push_back({b.key_code, pressed, world.now}); }
    float heading()
    {
        dVector3 back;
        dBodyVectorToWorld(race_rider(0)->bodies[body_frame], 0, 0, 1, back);
        return (float)std::atan2(back[0], back[2]);
    }
    // Rides out of the gate on the throttle key, then holds the steering key: the heading
    // change in radians (positive to the left).
    float ride_and_hold(const widget_binding &steering_key)
    {
        frame_input_init(&loop_input);
        bind_controls(&loop_input);
        int lineup[race_slots] = {lineup_human};
        race_setup setup;
        setup.lineup = lineup;
        setup.laps = 2;
        setup.track = "pebblepit";
        setup.player.number = "7";
        setup.player.bike = "crf250";
        race.step_counter = 0;
        race_reset(setup);
        loop.menu_page = -1;
        loop.view_mode = view_rider;
        loop.paused = 0;
        EXPECT_EQ(loop.viewed_slot, 0);
        EXPECT_EQ(race.rider_kinds[0], rider_kind_human);
        steps(race.gate_drop_step - race.step_counter);
        key(settings.throttle_key, 1);
        steps(2 * 128);
        key(settings.throttle_key, 0);
        float before = heading();
        key(steering_key, 1);
        steps(192);
        key(steering_key, 0);
        steps(1);
        EXPECT_EQ(race_rider(0)->crash_countdown, 0);
        return std::remainder(heading() - before, (float)(2 * M_PI));
    }
};

TEST_F(PlayerSteering, LeftTurnsLeftAndRightTurnsRight)
{
    struct {
        int arcade, stability; // -1: the default
    } const cases[] = {{-1, -1}, {0, 100}, {0, 90}, {0, 85}, {0, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "arcade " << c.arcade << " stability " << c.stability);
        for (int right = 0; right < 2; right++) {
            config_reset();
            ASSERT_EQ(settings.reverse_steering.index, 1) << "the default Reversed Steering";
            if (c.arcade >= 0)
                settings.arcade.index = c.arcade;
            if (c.stability >= 0)
                settings.stability.value = c.stability;
            stability_preset_apply((int)settings.stability.value);
            float turned = ride_and_hold(right ? settings.right_key : settings.left_key);
            if (right)
                EXPECT_LT(turned, -0.2f) << "Right turned " << turned;
            else
                EXPECT_GT(turned, 0.2f) << "Left turned " << turned;
        }
    }
}

} // namespace
