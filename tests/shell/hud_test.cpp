// The HUD's and the overlay's texts: times, the race length, best laps and gaps from
// checkpoint times, penalties, ping, frame rate and render statistics, the instruments'
// geometry, and what the two layers lay out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/helpers.h"
#include "game/config.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "media/render_stats.h"
#include "shell/frame_loop.h"
#include "shell/hud.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

TEST(hud_text, TimesInTenthsAndMilliseconds)
{
    // Tenths are cut, not rounded: 59.99 s reads 0:59.9, where rounding up would have to carry
    // into the minute. Negative and NaN times read as zero in both formats.
    const struct {
        double seconds;
        const char *tenths, *ms;
    } cases[] = {
        {0, "0:00.0", "0:00.000"},          {65.4321, "1:05.4", "1:05.432"}, {59.99, "0:59.9", "0:59.990"},
        {600.05, "10:00.0", "10:00.050"},    {-3, "0:00.0", "0:00.000"},       {NAN, "0:00.0", "0:00.000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hud_time_text(c.seconds, 0), c.tenths) << c.seconds;
        EXPECT_EQ(hud_time_text(c.seconds, 1), c.ms) << c.seconds;
    }
}

TEST(hud_text, RaceLength)
{
    // One minute in simulation steps: 60 s at 128 steps a second.
    const int minute = 7680;
    // A length of 0 steps leaves the minutes out and 0 laps leaves the laps out. Any other step
    // count is rounded to whole minutes, even down to none: 3839 steps is one short of half a
    // minute and still prints "0 minutes". The words stay plural for 1.
    const struct {
        int steps, laps;
        const char *text;
    } cases[] = {
        {0, 5, "5 laps"},
        {2 * minute, 3, "2 minutes + 3 laps"},
        {2 * minute, 0, "2 minutes"},
        {minute * 5 / 2, 0, "3 minutes"},   // halves go up
        {minute * 9 / 4, 0, "2 minutes"},
        {minute / 2 - 1, 1, "0 minutes + 1 laps"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(race_length_text(c.steps, c.laps), c.text) << c.steps;
}

TEST(hud_text, InstrumentsGeometry)
{
    // The needle stands at 0 degrees for 8000 and 135 degrees to the negative side for 0. NaN
    // takes the same position as 0.
    EXPECT_FLOAT_EQ(hud_needle_degrees(8000), 0);
    EXPECT_FLOAT_EQ(hud_needle_degrees(0), -135);
    EXPECT_FLOAT_EQ(hud_needle_degrees(NAN), -135);
    const struct {
        int gear, column, row;
    } gears[] = {{0, 0, 0}, {1, 1, 0}, {4, 1, 1}, {5, 2, 1}, {8, 2, 2}, {9, 0, 0}, {-3, 0, 0}};
    // The gears fill a grid three wide, row by row: gear 5 gives column 5 % 3 = 2 and row 5 / 3 =
    // 1. Anything outside 0 to 8 falls back to the first cell, so 9 does not start a fourth row.
    for (const auto &g : gears) {
        int column, row;
        hud_gear_cell(g.gear, &column, &row);
        EXPECT_EQ(column, g.column) << g.gear;
        EXPECT_EQ(row, g.row) << g.gear;
    }
    // The map arrow of a bike on end keeps a direction instead of dividing by zero.
    float dx, dz;
    hud_arrow_direction(0, 0, &dx, &dz);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dz, 1);
    // The result has unit length: (3, -4) is 5 long, which gives 0.6 and -0.8.
    hud_arrow_direction(3, -4, &dx, &dz);
    EXPECT_FLOAT_EQ(dx, 0.6f);
    EXPECT_FLOAT_EQ(dz, -0.8f);
    // For NaN only finite components are required; which direction comes out is left open.
    hud_arrow_direction(NAN, 1, &dx, &dz);
    EXPECT_TRUE(std::isfinite(dx) && std::isfinite(dz));
    // The lean band turns red just above 36 degrees.
    EXPECT_LT(std::fabs(hud_lean_angle(std::sin(0.62f), std::cos(0.62f))), hud_lean_red);
    // 0.62 rad is about 35.5 degrees and 0.64 about 36.7, so the two checks bracket the limit.
    // They compare magnitudes, so the sign of the angle is not pinned here.
    EXPECT_GT(std::fabs(hud_lean_angle(std::sin(0.64f), std::cos(0.64f))), hud_lean_red);
    EXPECT_EQ(hud_lean_angle(NAN, 1), 0);
}

TEST(hud_text, FramesPingAndPenalties)
{
    EXPECT_EQ(hud_fps(0), 0); // the first frame has no time yet
    EXPECT_EQ(hud_fps(-1), 0);
    EXPECT_EQ(hud_fps(0.02), 50);
    // 1 / 0.3 is 3.33, shown as a whole number.
    EXPECT_EQ(hud_fps(0.3), 3);
    // Both arguments are in steps of 1/128 s: 16 steps are 125 ms, 8 are 62.5 ms and print as 62,
    // and -4 are -31.25 ms and print as -31.
    EXPECT_EQ(hud_ping_text(16, 8), "Ping - 125ms (62ms offset)");
    EXPECT_EQ(hud_ping_text(0, -4), "Ping - 0ms (-31ms offset)");
    // The rider's number is padded on the left to three characters. Laps appear only when there
    // are some, with the singular for one, and the seconds follow with two decimals.
    EXPECT_EQ(hud_penalty_text("7", 0, 1.5), "  7 penalized 1.50 seconds for cutting track");
    EXPECT_EQ(hud_penalty_text("123", 1, 2), "123 penalized 1 lap 2.00 seconds for cutting track");
    EXPECT_EQ(hud_penalty_text("12", 2, 0.25), " 12 penalized 2 laps 0.25 seconds for cutting track");
}

TEST(hud_text, RenderStatisticsRaiseTheirMaxima)
{
    // Each pair is the current count, then the maximum so far. The ground, billboard and shader
    // counts start above their maxima, so those three must be raised; the others must keep theirs.
    render_statistics s;
    s.ground_polygons = {120, 100};
    s.model_triangles = {5, 900};
    s.billboards = {3, 0};
    s.decals = {0, 0};
    s.texture_changes = {7, 7};
    s.shader_changes = {2, 1};
    std::vector<std::string> lines = hud_render_stats_lines(&s);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Ground polygons - 120 max=120");
    EXPECT_EQ(lines[1], "Model polygons - 5 max=900");
    EXPECT_EQ(lines[2], "Billboards - 3 max=3");
    EXPECT_EQ(lines[3], "Decals - 0 max=0");
    EXPECT_EQ(lines[4], "Texture Changes - 7 max=7");
    EXPECT_EQ(lines[5], "Shader Changes - 2 max=2");
    // The raised maximum is stored back through the pointer, not just printed, so it carries over
    // to the next call.
    EXPECT_EQ(s.ground_polygons.max, 120);
}

// A course of 3 first-lap and 4 normal-lap checkpoints, and two riders' plain progress.
struct lap_fixture : ::testing::Test {
    checkpoint points[4];
    // The first three entries are the first lap, which lacks checkpoint 0, and the last four are a
    // normal lap. Laps therefore end at passages 3, 7, 11 and so on.
    int lists[7] = {1, 2, 3, 0, 1, 2, 3};
    checkpoint_progress me, other;
    void SetUp() override
    {
        // The course points into this fixture's own arrays, so TearDown has to clear it before
        // they go away.
        timing_course = {points, 4, lists, 3, 4, 3, 4};
        tavl_array_init(&me.checkpoint_times, sizeof(int));
        tavl_array_init(&other.checkpoint_times, sizeof(int));
        race = race_state{};
        race.gate_drop_step = 100;
    }
    void TearDown() override
    {
        tavl_array_free(&me.checkpoint_times);
        tavl_array_free(&other.checkpoint_times);
        timing_course = {};
    }
    // Passages at the given steps.
    static void ride(checkpoint_progress &p, std::initializer_list<int> steps)
    {
        // Every ride writes from passage 0 again, so a second call in a test replaces the earlier
        // steps instead of adding to them.
        int i = 0;
        for (int s : steps)
            progress_set_step(progress_of(&p), i++, s);
        p.checkpoints_passed = i;
    }
};

TEST_F(lap_fixture, BestLapNeedsTwoLapsAndSkipsMissingTimes)
{
    ride(me, {110, 120, 130});
    EXPECT_EQ(hud_best_lap(progress_of(&me)), 0); // first lap only
    ride(me, {110, 120, 130, 140, 150, 160, 200});
    // Lap 2 runs from passage 3 to passage 7: 200 - 130 = 70 steps.
    EXPECT_EQ(hud_best_lap(progress_of(&me)), 2);
    // Lap 3 faster than lap 2.
    ride(me, {110, 120, 130, 140, 150, 160, 200, 210, 220, 230, 250});
    // Lap 3 takes 250 - 200 = 50 steps against 70 for lap 2.
    EXPECT_EQ(hud_best_lap(progress_of(&me)), 3);
    // A tie keeps the earlier lap.
    ride(me, {110, 120, 130, 140, 150, 160, 200, 210, 220, 230, 270});
    // Here lap 3 takes 270 - 200 = 70 steps, the same as lap 2.
    EXPECT_EQ(hud_best_lap(progress_of(&me)), 2);
    // A lap with a missing time (0) never stays best.
    ride(me, {110, 120, 130, 140, 150, 160, -1, 210, 220, 230, 260});
    EXPECT_EQ(hud_best_lap(progress_of(&me)), 3);
}

TEST_F(lap_fixture, GapsAtTheLastCommonCheckpoint)
{
    ride(me, {110, 120, 130});
    ride(other, {105, 115, 128, 140, 150});
    // An entry holds the slot, the number of checkpoints passed and the step of the last one. The
    // gap is the other rider's step minus one's own, so it is negative when the other got there
    // first.
    classification_entry a{0, 3, 130}, b{1, 5, 150};
    // Different counts: checkpoint 2 of each.
    EXPECT_EQ(hud_gap(progress_of(&me), a, progress_of(&other), b), 128 - 130);
    // Same counts: the last steps.
    classification_entry c{1, 3, 125};
    // With equal counts the entries' own steps are used: 125 comes from the entry, while the
    // recorded third passage of the other rider is 128.
    EXPECT_EQ(hud_gap(progress_of(&me), a, progress_of(&other), c), 125 - 130);
    // A step below 1 gives no gap.
    classification_entry z{1, 3, 0};
    EXPECT_EQ(hud_gap(progress_of(&me), a, progress_of(&other), z), 0);
    // The first lap needs 3 passages and each later one 4 more, so 3 passages make one lap, 2 make
    // none and 7 make two. A normal lap of 0 checkpoints gives 0 laps instead of a division by
    // zero.
    EXPECT_EQ(hud_entry_laps(a, 3, 4), 1);
    EXPECT_EQ(hud_entry_laps({0, 2, 0}, 3, 4), 0);
    EXPECT_EQ(hud_entry_laps({0, 7, 0}, 3, 4), 2);
    EXPECT_EQ(hud_entry_laps({0, 7, 0}, 3, 0), 0);
}

TEST_F(lap_fixture, PitboardWithOneClassifiedRider)
{
    race.classification[0] = {0, 0, 0};
    race.classification_count = 1;
    hud_pitboard_text t = hud_pitboard(0);
    EXPECT_EQ(t.place, "L1 P1");
    EXPECT_EQ(t.gap, "+0.0 ");
    EXPECT_EQ(t.last, "");
    EXPECT_EQ(t.best, "");
    race.time_trial = 1;
    // 61 s of 128 steps plus 64 steps is 61.5 s. The last and best laps were empty above, and in a
    // time trial the place drops its lap number.
    race.last_lap_steps = 128 * 61 + 64;
    race.best_lap_steps = 128 * 59;
    t = hud_pitboard(0);
    EXPECT_EQ(t.place, "P1");
    EXPECT_EQ(t.last, "Last - 1:01.5 ");
    EXPECT_EQ(t.best, "Best - 0:59.0");
    // A slot not classified stands after every classified rider; an index off the table is safe.
    EXPECT_EQ(hud_position(5), 1);
    // The position counts from 0 and the board from 1, so position 1, after the single classified
    // rider, reads P2.
    EXPECT_EQ(hud_pitboard(-1).place, "P2");
    EXPECT_EQ(hud_pitboard(race_slots + 3).place, "P2");
}

// Starts each overlay test from reset race, loop and option state with an empty console. Layout
// only fills a list of items, which the tests search by text, so no window is needed.
struct overlay_fixture : ::testing::Test {
    void SetUp() override
    {
        race = race_state{};
        loop = loop_state{};
        options = game_options{};
        // These switches are globals outside the three structs, so they need their own reset.
        draw_fps = draw_time = draw_ping = 0;
        console_clear();
    }
    static ui_draw layout()
    {
        ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
        overlay_layout(&d, 0);
        return d;
    }
};

TEST_F(overlay_fixture, FirstFrameRateAndTimeBeforeTheGateDrop)
{
    draw_fps = 1;
    draw_time = 1;
    loop_clock.frame_time_max = 0;
    // 1600 steps before the gate drop the race time would be negative, and it shows as zero.
    race.step_counter = 100;
    race.gate_drop_step = 1700;
    ui_draw d = layout();
    EXPECT_EQ(ui_find_text(d, "FPS - 0"), 1);
    EXPECT_EQ(ui_find_text(d, "Time - 0:00.0 "), 1);
    EXPECT_EQ(loop_clock.frame_time_max, 0);
    // Laying out the frame rate leaves the longest frame time at 0 and the shortest at 1, so the
    // frames that follow can move both.
    EXPECT_EQ(loop_clock.frame_time_min, 1);
    // The rate comes from the longest frame time: 1 / 0.04 = 25.
    loop_clock.frame_time_max = 0.04;
    // 75 s and 13 steps after the gate drop: 13 / 128 is 0.10 s, hence 1:15.1.
    race.step_counter = 1700 + 128 * 75 + 13;
    d = layout();
    EXPECT_EQ(ui_find_text(d, "FPS - 25"), 1);
    EXPECT_EQ(ui_find_text(d, "Time - 1:15.1 "), 1);
}

TEST_F(overlay_fixture, ConsoleLinesOldestFirstAndRenderStats)
{
    console_print("first line");
    console_print("second line");
    options.draw_render_stats = 1;
    ui_draw d = layout();
    int first = -1, second = -1, ground = -1;
    for (size_t i = 0; i < d.items.size(); i++) {
        if (d.items[i].text == "first line")
            first = (int)i;
        if (d.items[i].text == "second line")
            second = (int)i;
        // Matched by its prefix, because this test does not set the counts that follow.
        if (d.items[i].text.rfind("Ground polygons - ", 0) == 0)
            ground = (int)i;
    }
    // The indices must be valid before they are used on the items below.
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_LT(first, second);
    EXPECT_GE(ground, 0);
    EXPECT_GT(d.items[first].y, d.items[second].y); // one line below the other
    // No results board without a finished leader.
    EXPECT_EQ(ui_find_text(d, "Results"), 0);
}

TEST_F(overlay_fixture, ConsoleLinesAcrossTheRingsWrap)
{
    // The newest line at ring entry 0, the two before it at the end of the ring.
    snprintf(console_ring.lines[998], console_line_size, "oldest");
    snprintf(console_ring.lines[999], console_line_size, "middle");
    snprintf(console_ring.lines[0], console_line_size, "newest");
    // The write index is the entry after the newest, so three lines are read back from entries 0,
    // 999 and 998.
    console_ring.write_index = 1;
    console_ring.shown = 3;
    ui_draw d = layout();
    ASSERT_EQ(ui_find_text(d, "oldest") + ui_find_text(d, "middle") + ui_find_text(d, "newest"), 3);
    float y[3] = {};
    for (const ui_item &i : d.items)
        for (int k = 0; k < 3; k++)
            if (i.text == (const char *[]){"oldest", "middle", "newest"}[k])
                y[k] = i.y;
    // y grows upward, so the oldest line stands highest.
    EXPECT_GT(y[0], y[1]);
    EXPECT_GT(y[1], y[2]);
    // More shown than the overlay holds: the five newest.
    for (int i = 990; i < 998; i++)
        snprintf(console_ring.lines[i], console_line_size, "line %d", i);
    console_ring.shown = 40;
    d = layout();
    // The fixture has the other overlay texts switched off, so each text item counted here is a
    // console line.
    int lines = 0;
    for (const ui_item &i : d.items)
        lines += i.shape == ui_shape_text;
    EXPECT_EQ(lines, console_shown_max);
    console_clear();
}

TEST_F(overlay_fixture, CaptionForTheFirstThreeSeconds)
{
    the_track.track_title = "Copper Hollow";
    race.race_laps = 4;
    const struct {
        int step;
        int shown;
        float alpha;
    } cases[] = {{0, 1, 1}, {256, 1, 1}, {320, 1, 0.5f}, {384, 0, 0}, {300 * 128, 0, 0}};
    // The caption is opaque up to step 256 and fades out by step 384, which is 3 s: step 320 is
    // half way, so alpha is 0.5. From 384 on it is not laid out at all, and the alpha in those
    // rows is not compared.
    for (const auto &c : cases) {
        race.step_counter = c.step;
        ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
        hud_layout(&d, 0);
        EXPECT_EQ(ui_find_text(d, "Copper Hollow"), c.shown) << c.step;
        EXPECT_EQ(ui_find_text(d, "4 laps"), c.shown) << c.step;
        for (const ui_item &i : d.items) {
            if (i.text == "Copper Hollow") {
                EXPECT_FLOAT_EQ(i.color.a, c.alpha);
            }
        }
    }
    // The fixture does not reset the track, so the title is put back here for the tests that
    // follow.
    the_track.track_title = nullptr;
}

TEST_F(overlay_fixture, NoMapWithoutItsTextureAndNoInstrumentsWithoutARider)
{
    // Past the caption's 384 steps, so the caption cannot add items to the list.
    race.step_counter = 1000;
    the_track.map_texture = 0;
    ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
    hud_layout(&d, 0);
    EXPECT_TRUE(d.items.empty());
    // With a map but nobody riding: the map alone, in the top right corner.
    the_track.map_texture = 9;
    the_track.world_size = 1024;
    // This reuses the same list, which the check above showed to be empty, so the one item found
    // must be the map.
    hud_layout(&d, 0);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.items[0].texture, 9u);
    const ui_vertex &v0 = d.vertices[d.items[0].first];
    // The map's width is a share of the view's height, 0.75, and is measured back from the right
    // edge at 1.0. Its first vertex is the top left corner.
    EXPECT_NEAR(v0.x, 1.0f - hud_map_scale * 0.75f, 1e-5f);
    EXPECT_NEAR(v0.y, 0.75f, 1e-5f);
    the_track.map_texture = 0;
    the_track.world_size = 0;
}

TEST_F(overlay_fixture, NotesOnTheirLines)
{
    ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
    // Both notes are asked for at once, and each must appear exactly once beside the other.
    notes_layout(&d, 1, 1);
    EXPECT_EQ(ui_find_text(d, "Paused"), 1);
    EXPECT_EQ(ui_find_text(d, "Warmup mode - collisions disabled"), 1);
}

} // namespace
