// The lane database: lines files round trip, damaged files load what came before the damage
// (never an out-of-memory exit, a hang or a division by zero), saving goes through a temporary
// file under the three lines file names only, and the estimate, worst lane and prune rules.
#include "sim/lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "data/files.h"
#include "data/helpers.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Turns a path relative to the writable data directory into a full one by way of data_write_path's
// "@" prefix. The returned C string is freed here after copying, and a null result becomes an
// empty path, since building a std::string from null is undefined.
std::string home_path(const std::string &rest)
{
    char *p = data_write_path(("@" + rest).c_str());
    std::string path = p ? p : "";
    free(p);
    return path;
}

// Writes the bytes exactly as given, replacing any older file. Parent directories are made first
// because an ofstream creates the file but not its directory.
void put(const std::string &rest, const std::string &bytes)
{
    std::string path = home_path(rest);
    data_make_parents(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// in the normal way instead of stopping the test.
std::string get(const std::string &rest)
{
    std::ifstream in(home_path(rest), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Three checkpoints, every entry a boundary: 3 lead-in rows and 3 lap rows.
struct lanes_fixture : ::testing::Test {
    void SetUp() override
    {
        track_free();
        objects_create();
        // The directory name has to be set before track_file_name is asked for the gates file, and
        // it has to match the directory that put writes to.
        the_track.track_dir = string_intern("lanes_fixture");
        put("lanes_fixture/timing_gates", "checkpoints:\n"
                                          "10 [0 0 0] [1 0 0]\n"
                                          "10 [50 0 0] [1 0 0]\n"
                                          "10 [100 0 0] [0 0 1]\n"
                                          "firstlap:\n1 2 0\nnormallap:\n1 2 0\n");
        char *name = track_file_name("timing_gates");
        timing_gates_load(name);
        free(name);
        // Three firstlap entries plus three normallap entries give rows 0 to 2 and rows 3 to 5.
        // The tests below rely on this split.
        ASSERT_EQ(lines_rows(), 6);
        lines_learning = 1;
        // Lines files left by an earlier test or run would otherwise be loaded or compared by
        // mistake. A failing remove just means there was none.
        for (const char *f : lines_file_list)
            remove(home_path(std::string("lanes_fixture/") + f).c_str());
    }
    // Runs even after a failed ASSERT, so a test that set lines_learning to 0 cannot pass that on
    // to the next one.
    void TearDown() override
    {
        track_free();
        lines_learning = 1;
    }
};

// Builds a straight lane along x at a fixed z, so lanes filled with different z values are
// parallel. The a figures are half the b figures: time_b 900 gives time_a 450. Best times are left
// as lane_empty sets them, and every filled lane gets a fresh id.
void fill(lane *l, int points, float x0, float z0, int time_b, int tests = 0, int sum_b = 0, int failures = 0)
{
    lane_empty(l);
    l->points = (line_point *)xmalloc(sizeof(line_point) * points);
    for (int i = 0; i < points; i++)
        l->points[i] = {x0 + 10.0f * i, 1.5f, z0, 30.0f + i, -0.25f * i};
    l->point_count = points;
    l->time_a = time_b / 2;
    l->time_b = time_b;
    l->tests = tests;
    l->sum_a = sum_b / 2;
    l->sum_b = sum_b;
    l->failures = failures;
    l->id = ++lane_id_counter;
}

// Counts filled slots wherever they sit in the row, since a row may have gaps; a point_count of 0
// marks an empty slot.
int used(int row)
{
    int n = 0;
    for (int k = 0; k < lanes_per_segment; k++)
        n += lines_lane(row, k)->point_count > 0;
    return n;
}

TEST_F(lanes_fixture, SaveAndLoadRoundTrip)
{
    fill(lines_lane(0, 0), 3, 0, 0, 900, 4, 3600, 1);
    fill(lines_lane(0, 7), 2, 5, 5, 1000);
    fill(lines_lane(4, 44), 5, -3, 2, 1200, 10, 12000, 0);
    lines_lane(4, 44)->best_a = 580;
    lines_lane(4, 44)->best_b = 1150;
    ASSERT_EQ(lines_save("lines_amateur"), 1);
    // Checks the start of the file only. After the header and the lane count come points, time_a,
    // time_b, tests, best_a, best_b, sum_a, sum_b and failures; the sums 1800 and 3600 are the
    // filled 3600 and its half.
    EXPECT_EQ(get("lanes_fixture/lines_amateur").rfind("ct03 6\n2\n3 450 900 4 1000000 1000000 1800 3600 1\n", 0), 0u);
    struct stat st;
    EXPECT_NE(stat(home_path("lanes_fixture/lines_amateur.tmp").c_str(), &st), 0) << "no temporary left behind";

    // Emptying the database first makes sure that what is checked next came from the file and not
    // from the lanes filled above.
    lines_clear();
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(lines_load("lines_amateur"), 1);
    // Slots are packed in file order; ids are handed out anew.
    EXPECT_EQ(used(0), 2);
    EXPECT_EQ(used(4), 1);
    const lane *a = lines_lane(0, 0), *b = lines_lane(0, 1), *c = lines_lane(4, 0);
    EXPECT_EQ(a->point_count, 3);
    EXPECT_EQ(a->tests, 4);
    EXPECT_EQ(a->failures, 1);
    EXPECT_EQ(a->sum_b, 3600);
    EXPECT_FLOAT_EQ(a->points[2].x, 20);
    EXPECT_FLOAT_EQ(a->points[2].speed, 32);
    EXPECT_FLOAT_EQ(a->points[2].lean, -0.5f);
    EXPECT_EQ(b->time_b, 1000);
    EXPECT_EQ(c->best_a, 580);
    EXPECT_EQ(c->best_b, 1150);
    EXPECT_NE(a->id, 0);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(lines_lane(0, 2)->id, 0);
}

// Builds a file of the fixture's six rows: the given text for row 0, then five empty rows.
std::string file_with_row0(const std::string &row0, const std::string &header = "ct03 6\n")
{
    return header + row0 + "0\n0\n0\n0\n0\n";
}

// Two points, times 100 and 200, no tests and no failures: a lane that loads by itself, so any
// loss in a case below comes from the text around it.
const std::string good_lane = "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7 8] 9 10\n";

TEST_F(lanes_fixture, DamagedFilesLoadWhatCameBefore)
{
    // Here complete is the expected return value of lines_load. It is separate from the lane
    // count: a lane with readable but impossible values is dropped and reading goes on (complete
    // 1), while text that cannot be parsed ends the load (complete 0) and keeps the lanes already
    // read. In the case with one test and minus one failure, the two add up to 0.
    struct damaged_case {
        const char *what;
        std::string text;
        int complete;
        int lanes_in_row0;
    } cases[] = {
        {"good", file_with_row0("1\n" + good_lane), 1, 1},
        {"bad header", file_with_row0("1\n" + good_lane, "ct02 6\n"), 0, 0},
        {"no header", "hello\n", 0, 0},
        {"row count of another track", file_with_row0("1\n" + good_lane, "ct03 7\n"), 0, 0},
        {"empty file", "", 0, 0},
        {"truncated in a point", "ct03 6\n2\n" + good_lane + "2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 5\n[6 7", 0, 1},
        {"truncated in the statistics", "ct03 6\n2\n" + good_lane + "2 100 200", 0, 1},
        {"huge point count", "ct03 6\n2\n" + good_lane + "2000000000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 1},
        {"negative point count", "ct03 6\n2\n" + good_lane + "-5 1 1 0 1 1 0 0 0\n", 0, 1},
        {"point count beyond the points", "ct03 6\n2\n" + good_lane + "100000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 1},
        {"huge lane count", "ct03 6\n2147483647\n" + good_lane, 0, 1},
        {"negative lane count", "ct03 6\n-3\n" + good_lane, 0, 0},
        {"one test and minus one failure", file_with_row0("2\n" + good_lane + "2 100 200 1 1000000 1000000 50 90 -1\n[1 2 3] 4 5\n[6 7 8] 9 10\n"), 1, 1},
        {"negative sums", file_with_row0("1\n2 100 200 3 1000000 1000000 -50 -90 0\n[1 2 3] 4 5\n[6 7 8] 9 10\n"), 1, 0},
        {"not a number in a point", file_with_row0("2\n" + good_lane + "2 100 200 0 1000000 1000000 0 0 0\n[nan 2 3] 4 5\n[6 7 8] 9 10\n"), 0, 1},
        {"overflowing speed", file_with_row0("2\n2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 1e999 5\n[6 7 8] 9 10\n" + good_lane), 1, 1},
        {"letters for a count", "ct03 6\nmany\n" + good_lane, 0, 0},
    };
    for (const damaged_case &c : cases) {
        put("lanes_fixture/lines_novice", c.text);
        fill(lines_lane(3, 3), 2, 0, 0, 100); // the load must empty the old database first
        EXPECT_EQ(lines_load("lines_novice"), c.complete) << c.what;
        EXPECT_EQ(used(0), c.lanes_in_row0) << c.what;
        EXPECT_EQ(used(3), 0) << c.what;
        // Whatever survives a damaged file must still be usable: counts not negative, a positive
        // estimate and finite points.
        for (int r = 0; r < lines_rows(); r++)
            for (int k = 0; k < lanes_per_segment; k++) {
                const lane *l = lines_lane(r, k);
                if (l->point_count == 0)
                    continue;
                EXPECT_GE(l->tests, 0) << c.what;
                EXPECT_GE(l->failures, 0) << c.what;
                EXPECT_GT(lane_estimate(l), 0) << c.what;
                for (int i = 0; i < l->point_count; i++)
                    EXPECT_TRUE(std::isfinite(l->points[i].x) && std::isfinite(l->points[i].speed)) << c.what;
            }
        EXPECT_GE(lines_worst_lane(0), used(0) ? 0 : -1) << c.what;
    }
    remove(home_path("lanes_fixture/lines_novice").c_str());
    EXPECT_EQ(lines_load("lines_novice"), 0) << "missing file";
    EXPECT_EQ(used(0), 0);
}

// A row holds 45 lanes, but the 46th must still be consumed from the file. Otherwise its text
// would be taken for the lane count of row 1, and the single lane there would be lost.
TEST_F(lanes_fixture, RowsPastTheFortyFifthLaneAreReadPast)
{
    std::string row0 = "46\n";
    for (int i = 0; i < 46; i++)
        row0 += good_lane;
    put("lanes_fixture/lines_expert", "ct03 6\n" + row0 + "1\n" + good_lane + "0\n0\n0\n0\n");
    EXPECT_EQ(lines_load("lines_expert"), 1);
    EXPECT_EQ(used(0), 45);
    EXPECT_EQ(used(1), 1);
}

// Sum and test count must shrink together. The mean is 600000000 / 100000 = 6000; cutting each to
// its own limit would give 100000000 / 65535, about 1525, and make the lane look far faster than
// it was.
TEST_F(lanes_fixture, OversizedStatisticsKeepTheirMeans)
{
    put("lanes_fixture/lines_novice",
        file_with_row0("1\n2 100 200 100000 1000000 1000000 300000000 600000000 70000\n[1 2 3] 4 5\n[6 7 8] 9 10\n"));
    ASSERT_EQ(lines_load("lines_novice"), 1);
    const lane *l = lines_lane(0, 0);
    EXPECT_LE(l->sum_b, 100000000);
    EXPECT_LE(l->tests, 65535);
    EXPECT_LE(l->failures, 65535);
    EXPECT_EQ(l->sum_b / l->tests, 6000);
}

TEST_F(lanes_fixture, SavingOnlyUnderTheLinesNamesAndNeverLosingTheOldFile)
{
    fill(lines_lane(1, 0), 2, 0, 0, 500);
    // The name must match a lines file name as a whole, so neither another file of the track nor a
    // path leading out of its directory is accepted.
    EXPECT_EQ(lines_save("timing_gates"), 0);
    EXPECT_EQ(lines_save("../lines_novice"), 0);
    EXPECT_EQ(lines_save(nullptr), 0);
    EXPECT_NE(get("lanes_fixture/timing_gates").find("checkpoints:"), std::string::npos);

    put("lanes_fixture/lines_novice", "old\n");
    lines_learning = 0;
    EXPECT_EQ(lines_save("lines_novice"), 0);
    EXPECT_EQ(get("lanes_fixture/lines_novice"), "old\n") << "--nolearn never rewrites the file";
    lines_learning = 1;

    // A temporary that cannot be made: the write fails and the old file stays.
    std::string temp = home_path("lanes_fixture/lines_novice.tmp");
    // A directory standing at the temporary's path makes opening it for writing fail, without
    // depending on file permissions.
    mkdir(temp.c_str(), 0755);
    EXPECT_NE(lines_save("lines_novice"), 1);
    EXPECT_EQ(get("lanes_fixture/lines_novice"), "old\n");
    // The obstacle has to go before the next save, which then succeeds and replaces the old text.
    // Row 0 is written as 0 lanes and row 1 as one lane with times 250 and 500.
    rmdir(temp.c_str());
    EXPECT_EQ(lines_save("lines_novice"), 1);
    EXPECT_EQ(get("lanes_fixture/lines_novice").rfind("ct03 6\n0\n1\n2 250 500", 0), 0u);
}

// Both lanes have a base time of 1000 and one failure. With four tests (4000 / 4) the failure adds
// only 128, while the untested lane comes to 1890. An empty lane ranks behind both by a wide
// margin.
TEST(lane_rules, EstimateAndCrossing)
{
    lane untested;
    untested.time_b = 1000;
    untested.failures = 1;
    EXPECT_EQ(lane_estimate(&untested), 1890);
    lane tested;
    tested.tests = 4;
    tested.sum_b = 4000;
    tested.failures = 1;
    EXPECT_EQ(lane_estimate(&tested), 1128);
    lane empty;
    EXPECT_GE(lane_estimate(&empty), 1250000);

    // The segment a to b runs along x at z 0. The segment c to d passes through it at x 5, whereas
    // e and f both lie on its positive z side, so only their extension would cross it. Swapping
    // the two segments must not change the answer.
    line_point a{0, 0, 0}, b{10, 0, 0}, c{5, 0, -5}, d{5, 0, 5}, e{5, 0, 1}, f{5, 0, 2};
    EXPECT_EQ(line_separates(a, b, c, d), 1);
    EXPECT_EQ(line_separates(a, b, e, f), 0);
    EXPECT_EQ(line_separates(c, d, a, b), 1);
}

TEST_F(lanes_fixture, WorstLaneSparesGoodLanesWhileFewAreGood)
{
    // A full row: lanes side by side (never isolated), estimates rising with the slot.
    for (int k = 0; k < 45; k++)
        fill(lines_lane(2, k), 2, 0, 0.5f * k, 1000 + 10 * k);
    // 22 good lanes, the slowest of them the slowest overall.
    for (int k = 23; k < 45; k++) {
        lines_lane(2, k)->tests = 1;
        lines_lane(2, k)->sum_b = 2000 + 10 * k;
    }
    // Slot 44 is slowest with a mean of 2440, but the tested lanes 23 to 44 are spared. The choice
    // falls on slot 22, the slowest untested lane with a time of 1220.
    EXPECT_EQ(lines_worst_lane(2), 22);
    // With 23 good lanes any lane may go: the highest estimate first.
    lines_lane(2, 22)->tests = 1;
    // A mean of 100 makes slot 22 count as good without making it a candidate, so slot 44 is now
    // the expected answer.
    lines_lane(2, 22)->sum_b = 100;
    EXPECT_EQ(lines_worst_lane(2), 44);
    EXPECT_EQ(lines_worst_lane(99), -1);
    EXPECT_EQ(lines_worst_lane(3), -1);
}

TEST_F(lanes_fixture, PruneOfARowOfFortyFour)
{
    // Parallel lanes: no crossings, so the prune gives up exactly one lane, the worst.
    for (int k = 0; k < 44; k++)
        fill(lines_lane(0, k), 3, 0, 3.0f * k, 1000 + k);
    // Times run from 1000 to 1043, so the lane given up is the one in slot 43.
    lines_prune();
    EXPECT_EQ(used(0), 43);
    EXPECT_EQ(lines_lane(0, 43)->point_count, 0);

    // One lane across all the others: it goes first, then the worst.
    for (int k = 0; k < 44; k++)
        fill(lines_lane(0, k), 3, 0, 3.0f * k, 1000 + k);
    // This lane stays at x 5 while z runs from -10 to 190, and so cuts all the others, which lie
    // at z 0 to 129. Its time is still 1005, so its removal can only come from the crossings, not
    // from a poor estimate.
    lane *across = lines_lane(0, 5);
    for (int i = 0; i < 3; i++)
        across->points[i] = {5.0f, 0, -10.0f + 100 * i, 30, 0};
    lines_prune();
    EXPECT_EQ(used(0), 42);
    EXPECT_EQ(lines_lane(0, 5)->point_count, 0);
    EXPECT_EQ(lines_lane(0, 43)->point_count, 0);

    // Rows of the repeating lap are left as loaded.
    for (int k = 0; k < 45; k++)
        fill(lines_lane(4, k), 3, 0, 3.0f * k, 1000 + k);
    // Row 4 belongs to the normallap rows, so even a full row of 45 lanes must come through
    // untouched.
    lines_prune();
    EXPECT_EQ(used(4), 45);
}

} // namespace
