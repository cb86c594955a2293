// Timing gates: the "timing_gates" reader on good and damaged files, the pass test, the lane
// rows, and saving (round trip, and a failed write that must keep the old file).
#include "track_fixture.h"

#include <cmath>
#include <vector>

namespace {

// Starting gates place statues among the track's objects, so objects_create has to run before any
// load. track_dir names the same folder that load writes to, which lets track_file_name find the
// fixture file.
struct gates : ::testing::Test {
    void SetUp() override
    {
        track_free();
        objects_create();
        the_track.track_dir = string_intern("gates_fixture");
    }
    void TearDown() override { track_free(); }
    // Goes through a real file and the track's own file naming. The name returned is the caller's
    // to free.
    void load(const std::string &text)
    {
        fixture_put("gates_fixture/timing_gates", text);
        char *name = track_file_name("timing_gates");
        timing_gates_load(name);
        free(name);
    }
};

// Checkpoints only, with no lap lists: each test appends its own "firstlap:" and "normallap:". The
// closing newline keeps the next word separate when strings are joined.
const char *const three_gates = "checkpoints:\n"
                                "10 [0 0 0] [1 0 0]\n"
                                "10 [50 0 0] [1 0 0]\n"
                                "10 [100 0 0] [0 0 1]\n";

// Expected state after one load. Lengths count all stored entries of a lap, while segments count
// only those below 100000: "0 100001 2" has length 3 but 2 segments.
struct gate_case {
    const char *what;
    std::string text;
    int starts, checkpoints, first_length, lap_length, first_segments, lap_segments;
    std::vector<int> lists; // first lap then normal lap, as stored
};

TEST_F(gates, reads_files_good_and_damaged)
{
    // In the clamping case there are two checkpoints, so indices run 0 to 1: 100003 keeps its flag
    // and becomes 100001, -4 becomes 0 and 7 becomes 1. Two of those three are unflagged, hence
    // two first-lap segments.
    const gate_case cases[] = {
        {"complete file", std::string("startinggate:\n[10 0 20] 0.5\n[14 0 20] 0.5\n") + three_gates +
                              "firstlap:\n1 2\nnormallap:\n0 1 2\n",
         2, 3, 2, 3, 2, 3, {1, 2, 0, 1, 2}},
        {"no starting gates", std::string(three_gates) + "firstlap: 0 normallap: 0 100001 2", 0, 3, 1, 3, 1, 2,
         {0, 0, 100001, 2}},
        {"first word unknown", std::string("gates:\n") + three_gates + "firstlap: 0 normallap: 0", 0, 0, 0, 0, 0, 0, {}},
        {"clamped and flagged entries on two checkpoints",
         "checkpoints: 5 [0 0 0] [1 0 0] 5 [9 0 0] [1 0 0] firstlap: 100003 -4 7 normallap: 1", 0, 2, 3, 1, 2, 1,
         {100001, 0, 1, 1}},
        {"every normal-lap entry flagged", std::string(three_gates) + "firstlap: 0 normallap: 100000 100001", 0, 0, 0,
         0, 0, 0, {}},
        {"no normal lap", std::string(three_gates) + "firstlap: 0 1 2", 0, 0, 0, 0, 0, 0, {}},
        {"no checkpoints", "checkpoints: firstlap: 0 normallap: 0", 0, 0, 0, 0, 0, 0, {}},
        {"truncated checkpoint ends the list", "checkpoints: 5 [0 0 0] [1 0 0] 5 [9 0", 0, 0, 0, 0, 0, 0, {}},
        // The overflowing entry is read whole, dropped, and ends the list; the lap lists follow.
        {"non-finite checkpoint ends the list",
         "checkpoints: 5 [0 0 0] [1 0 0] 1e999 [9 0 0] [1 0 0] firstlap: 0 normallap: 0", 0, 1, 1, 1, 1, 1, {0, 0}},
        // 2147483647 is flagged (>= 100000): the first lap ends no segment, so nothing is kept.
        {"only a flagged first-lap entry", "checkpoints: 5 [0 0 0] [1 0 0] firstlap: 2147483647 normallap: 0", 0, 0, 0,
         0, 0, 0, {}},
        {"empty file", "", 0, 0, 0, 0, 0, 0, {}},
    };
    // Nothing is reset between cases, so each load must also replace what the one before left. The
    // second case expects no starting gates right after a file that had two.
    for (const gate_case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.text);
        EXPECT_EQ(the_track.gates.start_gate_count, c.starts);
        EXPECT_EQ(the_track.gates.checkpoint_count, c.checkpoints);
        EXPECT_EQ(the_track.gates.first_lap_length, c.first_length);
        EXPECT_EQ(the_track.gates.lap_length, c.lap_length);
        EXPECT_EQ(the_track.gates.first_segments, c.first_segments);
        EXPECT_EQ(the_track.gates.lap_segments, c.lap_segments);
        // Fatal on purpose: the loop below indexes lap_lists by the expected size, so a mismatch
        // must stop the test before it reads past the stored entries.
        ASSERT_EQ(c.lists.size(), (size_t)(the_track.gates.first_lap_length + the_track.gates.lap_length));
        for (size_t k = 0; k < c.lists.size(); k++)
            EXPECT_EQ(the_track.gates.lap_lists[k], c.lists[k]) << k;
        // The lane table exists exactly when checkpoints were kept; a rejected file must not leave
        // the previous case's table behind.
        EXPECT_EQ(lines != nullptr, c.checkpoints > 0);
    }
}

TEST_F(gates, missing_file_leaves_nothing)
{
    // A good file is loaded first, so the zeros checked below show that a failed load clears old
    // state and does not merely find it empty.
    load(std::string("startinggate: [1 0 1] 0\n") + three_gates + "firstlap: 0 normallap: 0");
    ASSERT_EQ(the_track.gates.checkpoint_count, 3);
    fixture_remove("gates_fixture/timing_gates");
    timing_gates_load("@gates_fixture/timing_gates");
    EXPECT_EQ(the_track.gates.checkpoint_count, 0);
    EXPECT_EQ(the_track.gates.start_gate_count, 0);
    EXPECT_EQ(the_track.gates.first_lap_length + the_track.gates.lap_length, 0);
    EXPECT_EQ(lines, nullptr);
}

TEST_F(gates, start_gate_yaw_wraps_and_statue_stands_behind)
{
    load("startinggate: [10 2 20] 3.5 [30 0 20] 3.14159265 [50 0 20] -3.14159265 [70 0 20] -10");
    ASSERT_EQ(the_track.gates.start_gate_count, 4);
    // Yaws are brought into -pi to pi: 3.5 becomes about -2.783. Both ends of the range are left
    // as they are, so pi and -pi do not turn into each other.
    EXPECT_FLOAT_EQ(the_track.gates.start_gate_yaw[0], 3.5f - 6.2831855f);
    EXPECT_EQ(the_track.gates.start_gate_yaw[1], 3.14159265f);
    EXPECT_EQ(the_track.gates.start_gate_yaw[2], -3.14159265f);
    // -10 needs two full turns to come into range, giving about 2.566; adding a single turn would
    // leave it at about -3.717.
    EXPECT_NEAR(the_track.gates.start_gate_yaw[3], -10 + 4 * M_PI, 1e-5);
    const statue *s = statue_at(the_track.gates.start_gate_statue[0]);
    float a = the_track.gates.start_gate_yaw[0];
    // Three units back along the gate's heading. With a yaw of about -2.783 the sine is -0.351 and
    // the cosine -0.936, so the statue stands near x 11.05, z 22.81.
    EXPECT_FLOAT_EQ(s->x, 10 - 3 * std::sin(a));
    EXPECT_FLOAT_EQ(s->z, 20 - 3 * std::cos(a));
    EXPECT_FLOAT_EQ(s->y_offset, 2);
    EXPECT_FLOAT_EQ(s->yaw, a);
    EXPECT_STREQ(s->model_file, "@startgate.qm");
    EXPECT_STREQ(s->texture_file, "@startgate.ppm");
    EXPECT_STREQ(s->shape_file, "@startgate.shp");
    EXPECT_EQ(the_track.objects.statues.count, 4);
}

TEST_F(gates, at_most_forty_starting_gates)
{
    std::string text = "startinggate:";
    for (int i = 0; i < 45; i++)
        text += " [" + std::to_string(i) + " 0 0] 0";
    load(text + std::string("\n") + three_gates + "firstlap: 0 normallap: 0");
    EXPECT_EQ(the_track.gates.start_gate_count, start_gate_max);
    // The 41st entry is then read as the next word, which is not "checkpoints:".
    EXPECT_EQ(the_track.gates.checkpoint_count, 0);
}

TEST_F(gates, lane_rows_follow_the_segments)
{
    // Checkpoints 0 and 1 come up twice in the normal lap, and each visit is a segment of its own:
    // 1 + 5 gives the six rows walked below.
    load(std::string(three_gates) + "firstlap: 0 normallap: 0 1 2 0 1");
    ASSERT_EQ(the_track.gates.first_segments, 1);
    ASSERT_EQ(the_track.gates.lap_segments, 5);
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(best_lines, nullptr);
    for (int i = 0; i < 6 * lanes_per_segment; i++) {
        EXPECT_EQ(lines[i].point_count, 0);
        EXPECT_EQ(lines[i].points, nullptr);
        // Unset times hold lane_time_none rather than 0, so an empty lane cannot pass for one
        // ridden in no time.
        EXPECT_EQ(lines[i].time_a, lane_time_none);
        EXPECT_EQ(lines[i].best_b, lane_time_none);
        EXPECT_EQ(lines[i].id, 0);
    }
    EXPECT_EQ(lane_id_counter, 0);
}

TEST_F(gates, lap_entry_runs_first_lap_then_repeats)
{
    load(std::string(three_gates) + "firstlap: 2 normallap: 0 100001 2");
    // Position 0 is the whole first lap; after it the three normal-lap entries repeat. Position 5
    // gives (5 - 1) % 3 = 1, the entry 100001, returned with its flag still on.
    const int expected[] = {2, 0, 100001, 2, 0, 100001, 2};
    for (int p = 0; p < 7; p++)
        EXPECT_EQ(lap_entry(p), expected[p]) << p;
    // A position before the start gives -1, which is not a valid checkpoint index.
    EXPECT_EQ(lap_entry(-1), -1);
}

TEST(gate_pass, half_disc_ahead_of_the_point)
{
    // The checkpoint faces +z, so "ahead" means z of 50 or more, and length is the radius of the
    // disc. Both edges count as inside. The last case is 7 across and 7.2 ahead: 49 + 51.84 =
    // 100.84, just over 10 squared.
    checkpoint c;
    c.point[0] = 100;
    c.point[2] = 50;
    c.vector[0] = 0;
    c.vector[2] = 1;
    c.length = 10;
    struct {
        float x, y, z;
        int passes;
    } cases[] = {
        {100, 0, 50, 1},   // the centre
        {105, 0, 50, 1},   // on the line, within length
        {110, 0, 50, 1},   // exactly at length
        {110.01f, 0, 50, 0},
        {100, 0, 49.9f, 0}, // just behind
        {100, 0, 60, 1},   // straight ahead at length
        {100, 500, 55, 1}, // height is ignored
        {93, 0, 57.2f, 0}, // ahead but outside the disc
    };
    for (const auto &k : cases) {
        float p[3] = {k.x, k.y, k.z};
        EXPECT_EQ(checkpoint_passed(&c, p), k.passes) << k.x << " " << k.z;
    }
}

TEST_F(gates, save_and_reload_keep_everything)
{
    load("startinggate: [10 0 20] 0.25\ncheckpoints: 12 [1 2 3] [0 0 1] 8 [4 5 6] [1 0 0] 9 [7 8 9] [-1 0 0]\n"
         "firstlap: 1 100002 normallap: 0 100002 1\n");
    ASSERT_TRUE(timing_gates_save());
    std::string saved = fixture_get("gates_fixture/timing_gates");
    // The match is exact, including the space after each list's last entry. The input numbers are
    // all exact at six decimals, so no rounding shows in the text.
    EXPECT_EQ(saved, "startinggate:\n[10.000000 0.000000 20.000000] 0.250000\n"
                     "checkpoints:\n12.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
                     "8.000000 [4.000000 5.000000 6.000000] [1.000000 0.000000 0.000000]\n"
                     "9.000000 [7.000000 8.000000 9.000000] [-1.000000 0.000000 0.000000]\n"
                     "firstlap:\n1 100002 \nnormallap:\n0 100002 1 \n");
    EXPECT_FALSE(fixture_exists("gates_fixture/timing_gates.tmp"));
    // Starts from empty objects, so the statue of the first load is gone before the reload places
    // its own.
    objects_free();
    objects_create();
    timing_gates_load("@gates_fixture/timing_gates");
    EXPECT_EQ(the_track.gates.checkpoint_count, 3);
    EXPECT_EQ(the_track.gates.start_gate_count, 1);
    ASSERT_EQ(the_track.gates.first_lap_length, 2);
    EXPECT_EQ(the_track.gates.lap_lists[1], 100002);
    // The normal lap is stored right after the two first-lap entries, so index 3 is its second
    // entry.
    EXPECT_EQ(the_track.gates.lap_lists[3], 100002);
    EXPECT_FLOAT_EQ(the_track.gates.checkpoints[2].vector[0], -1);
}

TEST_F(gates, failed_write_keeps_the_old_file)
{
    const std::string old = std::string(three_gates) + "firstlap: 0 normallap: 0 1 2\n";
    load(old);
    // The temporary lands on a full device: the write fails and the old file must stay.
    std::string temp = fixture_path("gates_fixture/timing_gates.tmp");
    // symlink fails if the name already exists, so any leftover is removed first.
    remove(temp.c_str());
    // /dev/full opens normally and fails only when data is written out, which is why this half
    // expects "Can't write" and the next "Can't open".
    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    console_clear();
    EXPECT_EQ(timing_gates_save(), 0);
    EXPECT_EQ(fixture_get("gates_fixture/timing_gates"), old);
    EXPECT_FALSE(fixture_exists("gates_fixture/timing_gates.tmp"));
    EXPECT_STREQ(console_shown_line(1), "Can't write 'timing_gates'\n");

    // A folder that cannot be written: the file cannot be opened.
    std::string folder = fixture_path("gates_fixture");
    // Read and search permission stay, so the old file can still be read back while no temporary
    // can be created beside it.
    chmod(folder.c_str(), 0500);
    if (access(folder.c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_EQ(timing_gates_save(), 0);
        EXPECT_STREQ(console_shown_line(1), "Can't open 'timing_gates'\n");
        EXPECT_EQ(fixture_get("gates_fixture/timing_gates"), old);
    }
    // Restored even when the check was skipped, so that later tests can write to the folder again.
    chmod(folder.c_str(), 0755);
}

} // namespace
