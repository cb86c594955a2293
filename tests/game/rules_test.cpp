// Race rules: the order, lap targets of a timed race, the end of the race, cut-track
// penalties with lap removal, and the results file.
#include "game/rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "data/files.h"
#include "game/race.h"
#include "sim/rider.h"
#include "track/track.h"

namespace {

// Four checkpoints; both lap lists run 0, 1, 2, 3, so passages 3, 7, 11 end laps.
struct rules_fixture : ::testing::Test {
    checkpoint points[4];
    int lists[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    // Owns the riders of the running test. The race holds the same pointers but does not free
    // them, so a test may use each slot once: a second add() to a slot would lose the first rider
    // here.
    rider *made[race_slots] = {};

    void SetUp() override
    {
        timing_course = {points, 4, lists, 4, 4, 4, 4};
        for (int i = 0; i < race_slots; i++) {
            race.riders[i] = nullptr;
            race.rider_kinds[i] = rider_kind_outside;
        }
        race.step_counter = 0;
        // Times in the results count from this step at 128 steps a second, so a passage at 1920 is
        // (1920 - 1792) / 128 = 1.000 s.
        race.gate_drop_step = 1792;
        race.race_length = 0;
        race.race_laps = 1;
        race.finish_laps = 1;
        race.half_race_laps = 1;
        race.race_over = 0;
        race.classification_count = 0;
        race_net = {};
        the_track.track_dir = "sample";
    }
    void TearDown() override
    {
        for (int i = 0; i < race_slots; i++)
            if (made[i]) {
                tavl_array_free(&made[i]->checkpoint_times);
                delete made[i];
            }
        // The race outlives the fixture. Its pointers to deleted riders, and the course's pointers
        // into this object's arrays, must be gone before the next test starts.
        for (rider *&r : race.riders)
            r = nullptr;
        timing_course = {};
        race_net = {};
        the_track.track_dir = nullptr;
    }
    // A rider in a slot with its passages (-1 for missing ones).
    rider *add(int slot, const char *number, const char *bike, std::initializer_list<int> steps, int finished = 1,
               int kind = rider_kind_robot)
    {
        rider *r = new rider;
        tavl_array_init(&r->checkpoint_times, sizeof(int));
        snprintf(r->number, sizeof r->number, "%s", number);
        r->info.name = bike;
        int i = 0;
        for (int s : steps)
            rider_set_checkpoint_step(r, i++, s);
        // Missing passages count too: {2000, -1, 3000, 3100} gives 4 passed, with the second one
        // lacking a time.
        r->checkpoints_passed = i;
        r->finished = finished;
        made[slot] = race.riders[slot] = r;
        race.rider_kinds[slot] = kind;
        return r;
    }
};

TEST_F(rules_fixture, CompareMorePassagesThenEarlierThenLowerSlot)
{
    // Entries are slot, passages, step. In the first row 5 passages at step 900 beat 4 at step
    // 100, so the step matters only when the passages are equal.
    struct row {
        classification_entry a, b;
        int sign;
    } rows[] = {
        {{0, 5, 900}, {1, 4, 100}, -1},
        {{0, 4, 100}, {1, 5, 900}, 1},
        {{3, 4, 100}, {1, 4, 200}, -1},
        {{3, 4, 100}, {1, 4, 100}, 1},
        {{1, 4, 100}, {3, 4, 100}, -1},
    };
    for (const row &r : rows) {
        int c = classification_compare(&r.a, &r.b);
        // Reduces the result to -1, 0 or 1, as only the sign of a comparison matters for sorting.
        EXPECT_EQ((c > 0) - (c < 0), r.sign);
    }
    add(5, "1", "a", {2000, 2100}, 0);
    add(2, "2", "b", {2000, 2100}, 0);
    add(9, "3", "c", {2000, 2100, 2300}, 0);
    race_classify();
    ASSERT_EQ(race.classification_count, 3);
    EXPECT_EQ(race.classification[0].slot, 9);
    EXPECT_EQ(race.classification[1].slot, 2); // a tie: the lower slot leads
    EXPECT_EQ(race.classification[2].slot, 5);
    EXPECT_EQ(race.race_over, 0);
}

TEST_F(rules_fixture, TimedRaceFixesHalfAndFinishLaps)
{
    // 600 s at 128 steps a second is 76800 steps, so half time falls at step 38400.
    race.race_length = (int)(600 / (1.0 / 128)); // 10 minutes
    race.race_laps = 2;
    // Both targets start unset, so the values below can only come from race_classify().
    race.half_race_laps = race.finish_laps = race_laps_unset;
    // The leader has done 6 laps (24 passages), the other 5.
    std::initializer_list<int> six = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200,
                                      1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400};
    add(0, "1", "a", six, 0);
    add(1, "2", "b", {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700,
                      1800, 1900, 2000},
        0);
    race.step_counter = race.race_length / 2 - 1;
    race_classify();
    EXPECT_EQ(race.half_race_laps, race_laps_unset);
    race.step_counter = race.race_length / 2;
    race_classify();
    // The leader has 24 passages, which is 6 laps, and is on his 7th: that lap becomes the
    // half-way target.
    EXPECT_EQ(race.half_race_laps, 7);
    EXPECT_EQ(race.finish_laps, race_laps_unset);
    race.step_counter = race.race_length;
    race_classify();
    // The lap under way when time runs out, 6 + 1, plus the 2 laps of race_laps.
    EXPECT_EQ(race.finish_laps, 9);
    // One more lap when someone finished lap 7 before the time was up.
    rider_set_checkpoint_step(race.riders[0], 27, 5000);
    // Index 27 is the 28th passage and ends lap 7. Step 5000 lies before the limit of 76800, so
    // the target already set is worked out again: 7 + 1 + 2 = 10.
    race.riders[0]->checkpoints_passed = 28;
    race_classify();
    EXPECT_EQ(race.finish_laps, 10);
}

TEST_F(rules_fixture, CutPenaltyIsTheTimeUnderTheFieldPlusOneSecond)
{
    rider *b = add(1, "2", "b", {2000, 2400, 2800, 3280}, 0);
    rider *c = add(2, "3", "c", {2010, 2410, 2810, 3290}, 0);
    // Skipped passages 1 and 2 and rode the stretch 3 s quicker than the field plus 1 s.
    rider *cheat = add(0, "1", "a", {2000, -1, -1, 2000 + 1280 + 128 - 384}, 0);
    race_classify(); // the order the averages are taken over
    // Both others took 1280 steps from passage 0 to 3. The cheat's own 1024 is left out; with it
    // the mean would be about 1194.
    EXPECT_EQ(section_time_average(0, 3), 1280);
    // Allowed are 1280 + 128 = 1408 steps and he took 3024 - 2000 = 1024, which leaves 384, or 3
    // s.
    EXPECT_EQ(race_cut_penalty(cheat), 384);
    b->finished = c->finished = cheat->finished = 1;
    race_classify();
    EXPECT_EQ(race.race_over, 1);
    ASSERT_EQ(race.classification_count, 3);
    EXPECT_EQ(race.classification[0].slot, 0); // first on the road
    EXPECT_EQ(race.final_classification[0].slot, 1);
    EXPECT_EQ(race.final_classification[1].slot, 2);
    // With the penalty he stands at 3408, behind 3280 and 3290. The order on the road stays as it
    // was in race.classification.
    EXPECT_EQ(race.final_classification[2].slot, 0);
    EXPECT_EQ(race.final_classification[2].step, 3024 + 384);
}

TEST_F(rules_fixture, SkippedStretchWithoutDataExpectsSixtyOneSeconds)
{
    rider *alone = add(0, "1", "a", {2000, -1, 3000, 3100}, 0);
    race_classify();
    // Nobody has a time for passage 1 or another clean run from 0 to 2, so the fallback of 7680
    // steps, 60 s, applies.
    EXPECT_EQ(section_time_average(0, 2), 7680);
    EXPECT_EQ(race_cut_penalty(alone), 7680 + 128 - 1000);
}

TEST_F(rules_fixture, PenaltyAboveTheBestLapTakesWholeLaps)
{
    race.race_laps = race.finish_laps = 3;
    add(1, "2", "b", {320, 640, 960, 1280, 1600, 1920, 2240, 2560, 2880, 3200, 3520, 3840});
    add(2, "3", "c", {330, 650, 970, 1290, 1610, 1930, 2250, 2570, 2890, 3210, 3530, 3850});
    // Not finished yet, so the penalty and best lap can be checked before the race ends and the
    // final order is made.
    rider *cheat = add(0, "1", "a", {320, 640, 960, 1280, 1600, -1, -1, 1700, 1925, 2150, 2375, 2600}, 0);
    race_classify();
    // The stretch 4 -> 7 as the field rides it: 960, 960, and his own of the next lap, 675:
    // 865; expected 993, he took 100.
    EXPECT_EQ(race_cut_penalty(cheat), 893);
    // Laps count from 1: lap 2 runs from passage 3 at 1280 to passage 7 at 1700, while lap 3 takes
    // 900 steps.
    EXPECT_EQ(race_best_lap(cheat), 2); // 420 steps, his quickest
    cheat->finished = 1;
    race_classify();
    ASSERT_EQ(race.race_over, 1);
    const classification_entry &last = race.final_classification[2];
    EXPECT_EQ(last.slot, 0);
    // 893 = 2 * 420 + 53. Each lap taken removes 4 passages, 12 - 8 = 4, and only the remainder is
    // added to his last step.
    EXPECT_EQ(last.checkpoints_passed, 4); // two laps of 420 taken, 53 left
    EXPECT_EQ(last.step, 2600 + 53);
}

TEST_F(rules_fixture, MissingLapEndsNeverRemoveLaps)
{
    race.race_laps = race.finish_laps = 3;
    add(1, "2", "b", {320, 640, 960, 1280, 1600, 1920, 2240, 2560, 2880, 3200, 3520, 3840});
    // Times never received for his whole second lap end and beyond: no lap has a length.
    rider *gaps = add(0, "1", "a", {320, 640, 960, 1280, 1300, -1, -1, -1, 1400, 1500, 1600, -1}, 0);
    race_classify();
    // He goes from passage 4 to 8 in 100 steps where the other rider needs 1280, so there is a
    // penalty to apply.
    EXPECT_GT(race_cut_penalty(gaps), 0);
    EXPECT_EQ(race_best_lap(gaps), 3); // no lap has a time: the last one stands
    gaps->finished = 1;
    race_classify();
    ASSERT_EQ(race.race_over, 1);
    int index = 0;
    // His place is not what is tested, so he is looked up by slot. The assertion after the loop
    // keeps a failed search from indexing past the end.
    while (index < race.classification_count && race.final_classification[index].slot != 0)
        index++;
    ASSERT_LT(index, race.classification_count);
    // All 12 passages remain: without a lap length the penalty cannot be turned into laps.
    EXPECT_EQ(race.final_classification[index].checkpoints_passed, 12);
}

TEST_F(rules_fixture, UnfinishedRobotHoldsUpTheEndOfflineButNotASilentPeerOnline)
{
    add(0, "1", "a", {2000, 2100, 2200, 2300});
    add(1, "2", "b", {2000, 2100}, 0);
    race_classify();
    EXPECT_EQ(race.race_over, 0);

    const int now = race.step_counter = 5000;
    race_net.online = 1;
    race_net.network_slot = 0;
    race_net.own_race_slot = 0;
    // Only slot 1 is silent, for 128 steps or one second, which is enough for its unfinished rider
    // not to be waited for.
    for (int slot = 0; slot < race_slots; slot++)
        race_net.slot_update_step[slot] = slot == 1 ? now - 128 : now;
    race_classify();
    EXPECT_EQ(race.race_over, 1);
}

TEST_F(rules_fixture, ResultsTextRowsAndPassages)
{
    add(0, "7", "crf250(2008)", {1920, 2048, 2176, 2368});
    add(1, "12", "kx125", {1984, -1, 2240, 2432});
    race_classify();
    ASSERT_EQ(race.race_over, 1);
    // The second rider passes the end at (2432 - 1792) / 128 = 5.000 s, as the passage list shows.
    // His total is 6.000 because he skipped passage 1: he took 256 steps where 256 + 128 were
    // expected, so 128 steps are added.
    std::string expected = "Time=0.00|Laps=1|Track=sample|Date=1234\r\n"
                           " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
                           "   7 | crf250(2008) |    1 |   0:04.500 |    0 |   0:00.000\r\n"
                           "  12 |        kx125 |    1 |   0:06.000 |    0 |   0:00.000\r\n"
                           "\r\n4\r\n   1.000    2.000    3.000    4.500\r\n"
                           "\r\n4\r\n   1.500       -1    3.500    5.000\r\n";
    EXPECT_EQ(race_results_text(1234), expected);
}

std::string read_file(const char *path)
{
    // Binary mode keeps the \r\n line ends. A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(rules_fixture, ResultsFileOnlyWhenTheLeaderFinished)
{
    char *path = data_write_path("@results.txt");
    ASSERT_NE(path, nullptr);
    // A file left by an earlier run would otherwise pass for a fresh one.
    remove(path);
    add(0, "7", "crf250(2008)", {1920, 2048, 2176, 2368});
    race_classify();
    std::string text = read_file(path);
    // rfind with position 0 tests the start of the text only. It stops before the date, which this
    // test does not choose.
    EXPECT_EQ(text.rfind("Time=0.00|Laps=1|Track=sample|Date=", 0), 0u);
    EXPECT_NE(text.find("   7 | crf250(2008) |    1 |   0:04.500 |"), std::string::npos);

    // The leader on the road is not finished (he is past the final passage only by a
    // network lap record): nothing written, though the race ends.
    remove(path);
    // Reopens the race so that the next race_classify() can end it a second time.
    race.race_over = 0;
    race.riders[0]->finished = 0;
    race_net.online = 1;
    race_net.network_slot = 1;
    race_net.own_race_slot = 1;
    // The step counter is still 0, so every slot appears silent for 100000 steps and the
    // unfinished rider does not hold up the end.
    for (int &step : race_net.slot_update_step)
        step = -100000;
    race.finish_laps = 2;
    race_classify();
    EXPECT_EQ(race.race_over, 1);
    // Opening for reading serves as the test for existence, as it never creates the file.
    FILE *f = fopen(path, "rb");
    EXPECT_EQ(f, nullptr);
    if (f)
        fclose(f);
    free(path);
}

TEST_F(rules_fixture, TrackWithoutTimingDividesByNothing)
{
    timing_course = {};
    add(0, "1", "a", {}, 0);
    EXPECT_EQ(section_time_average(5, 9), 7680);
    EXPECT_EQ(race_cut_penalty(race.riders[0]), 0);
    race_classify();
    // A rider without any passage is still classified, but does not end the race.
    EXPECT_EQ(race.classification_count, 1);
    EXPECT_EQ(race.race_over, 0);
    EXPECT_EQ(checkpoint_laps(12), 0);
    // A lap list without a normal lap: nothing divides by its length either.
    timing_course = {points, 4, lists, 4, 0, 4, 0};
    EXPECT_EQ(checkpoint_laps(9), 0);
    // With no normal lap to wrap around in, passage 9 stays at the end of the four entries, and
    // row 7 below comes back unchanged.
    EXPECT_EQ(checkpoint_segment(9), 4);
    EXPECT_EQ(checkpoint_row(7), 7);
    EXPECT_EQ(section_time_average(5, 7), 7680);
}

} // namespace
