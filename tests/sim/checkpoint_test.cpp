// Checkpoint passages, skips, laps, lap times and the finish on a small straight course.
#include "sim/checkpoint.h"
#include "sim/rider.h"

#include <gtest/gtest.h>

namespace {

// The leader as the race sees him: a rider record in slot 0 holding the leader's progress.
rider leader_rider;
void make_leader(const checkpoint_progress &p)
{
    tavl_array_free(&leader_rider.checkpoint_times);
    tavl_array_init(&leader_rider.checkpoint_times, sizeof(int));
    for (int i = 0; i < p.checkpoint_times.count; i++)
        tavl_array_append(&leader_rider.checkpoint_times, (int *)p.checkpoint_times.items + i);
    leader_rider.checkpoints_passed = p.checkpoints_passed;
    leader_rider.finished = p.finished;
    leader_rider.failure = p.failure;
    race.riders[0] = &leader_rider;
}


// Four checkpoints along +x, 100 ft apart, each a half-disc of 10 ft facing +x.
// First lap: 1, 2 (flagged), 3. Normal lap: 0, 1 (flagged), 2, 3.
struct course_fixture : ::testing::Test {
    checkpoint points[4];
    int lists[7] = {1, checkpoint_flag + 2, 3, 0, checkpoint_flag + 1, 2, 3};
    checkpoint_progress me, lead;

    void SetUp() override
    {
        for (int i = 0; i < 4; i++) {
            points[i].point[0] = 100.0f * i;
            points[i].vector[0] = 1;
            points[i].length = 10;
        }
        timing_course = {points, 4, lists, 3, 4, 2, 3};
        tavl_array_init(&me.checkpoint_times, sizeof(int));
        tavl_array_init(&lead.checkpoint_times, sizeof(int));
        race.step_counter = 0;
        race.gate_drop_step = 100;
        race.finish_laps = 3;
        race.classification_count = 0;
        race_classify_hook = nullptr;
    }
    void TearDown() override
    {
        tavl_array_free(&me.checkpoint_times);
        tavl_array_free(&lead.checkpoint_times);
        timing_course = {};
        race.riders[0] = nullptr;
        tavl_array_free(&leader_rider.checkpoint_times);
    }
    // Rides to checkpoint c's centre (just ahead of it) and runs the passage test.
    int ride_to(checkpoint_progress &who, int c, int step)
    {
        race.step_counter = step;
        int e = progress_passage_test(progress_of(&who), points[c].point[0] + 1, 0);
        if (e >= 0) {
            progress_record_passage(progress_of(&who), e);
            progress_complete_passage(progress_of(&who), e);
        }
        return e;
    }
};


TEST_F(course_fixture, PassagesMapOntoTheLapLists)
{
    struct row {
        int n, checkpoint, ends_lap, boundary, segment_after;
    } rows[] = {
        {0, 1, 0, 1, 0}, {1, 2, 0, 0, 1}, {2, 3, 1, 1, 1}, {3, 0, 0, 1, 2},
        {4, 1, 0, 0, 3}, {5, 2, 0, 1, 3}, {6, 3, 1, 1, 4}, {7, 0, 0, 1, 5},
    };
    for (const row &r : rows) {
        EXPECT_EQ(checkpoint_of_passage(r.n), r.checkpoint) << r.n;
        EXPECT_EQ(checkpoint_ends_lap(r.n), r.ends_lap) << r.n;
        EXPECT_EQ(checkpoint_is_boundary(r.n), r.boundary) << r.n;
        EXPECT_EQ(checkpoint_segment(r.n), r.segment_after) << r.n;
    }
    // Segments 2, 3, 4 are the lap's rows; segment 5 is row 2 again.
    EXPECT_EQ(checkpoint_row(1), 1);
    EXPECT_EQ(checkpoint_row(5), 2);
    EXPECT_EQ(checkpoint_row(7), 4);
    EXPECT_EQ(checkpoint_lap_end(1), 2);
    EXPECT_EQ(checkpoint_lap_end(2), 6);
}

TEST_F(course_fixture, HalfDiscIncludesItsEdgesAndNotTheBackSide)
{
    checkpoint c;
    c.vector[0] = 1;
    c.length = 5;
    EXPECT_TRUE(checkpoint_at(c, 0, 4));   // on the line through the centre
    EXPECT_TRUE(checkpoint_at(c, 5, 0));   // exactly at the radius
    EXPECT_FALSE(checkpoint_at(c, -0.1f, 0));
    EXPECT_FALSE(checkpoint_at(c, 5.1f, 0));
}

TEST_F(course_fixture, SkippedCheckpointIsMissingAndCanBeRidden)
{
    EXPECT_EQ(ride_to(me, 1, 200), 0);
    // Skips the flagged checkpoint 2 and reaches 3, the lap's end.
    EXPECT_EQ(ride_to(me, 3, 300), 2);
    EXPECT_EQ(me.checkpoints_passed, 3);
    EXPECT_EQ(progress_step(progress_of(&me), 1), -1);
    EXPECT_EQ(progress_laps_completed(progress_of(&me)), 1);
    // Goes back to the missed one: set back, time overwritten.
    EXPECT_EQ(ride_to(me, 2, 310), 1);
    EXPECT_EQ(me.checkpoints_passed, 2);
    EXPECT_EQ(progress_step(progress_of(&me), 1), 310);
    // Back in order: the lap's end is already recorded, so the next is passage 3.
    EXPECT_EQ(ride_to(me, 0, 320), 3);
}

TEST_F(course_fixture, LastCheckpointOfALapCannotBeSkipped)
{
    ride_to(me, 1, 200);
    ride_to(me, 2, 250);
    // Checkpoint 0 follows 3 (the lap's end): skipping 3 gives nothing.
    EXPECT_EQ(ride_to(me, 0, 300), -1);
    EXPECT_EQ(me.checkpoints_passed, 2);
    EXPECT_EQ(ride_to(me, 3, 310), 2);
    EXPECT_EQ(ride_to(me, 0, 400), 3);
}

TEST_F(course_fixture, LapTimesRunFromTheDropAndBetweenLapEnds)
{
    int steps[] = {150, 200, 356, 400, 450, 500, 612};
    for (int n = 0; n < 7; n++)
        ride_to(me, checkpoint_of_passage(n), steps[n]);
    progress_ref p = progress_of(&me);
    EXPECT_EQ(progress_laps_completed(p), 2);
    EXPECT_FLOAT_EQ(progress_lap_time(p, 1), (356 - 100) / 128.0f);
    EXPECT_FLOAT_EQ(progress_lap_time(p, 2), (612 - 356) / 128.0f);
    EXPECT_FLOAT_EQ(progress_lap_time(p, -1), (612 - 356) / 128.0f);
    EXPECT_EQ(progress_lap_time(p, 3), 0);
    EXPECT_EQ(progress_lap_time(p, 0), 0);
    // A missing lap end gives no time.
    progress_set_step(p, 2, -1);
    EXPECT_EQ(progress_lap_time(p, 2), 0);
    // First lap in progress: no last lap.
    checkpoint_progress fresh;
    tavl_array_init(&fresh.checkpoint_times, sizeof(int));
    EXPECT_EQ(progress_lap_time(progress_of(&fresh), -1), 0);
    tavl_array_free(&fresh.checkpoint_times);
}

TEST_F(course_fixture, FinishAfterTheLapsAndBehindAFinishedLeader)
{
    race.finish_laps = 2;
    for (int n = 0; n < 7; n++)
        ride_to(lead, checkpoint_of_passage(n), 200 + 10 * n);
    EXPECT_EQ(lead.finished, 1);
    // The leader is past the final passage (6) at step 260.
    race.classification[0] = {0, lead.checkpoints_passed, 260};
    race.classification_count = 1;
    make_leader(lead);
    // Still on his first lap, having started it before the leader finished: finished
    // only at his next lap end.
    ride_to(me, checkpoint_of_passage(0), 250);
    ride_to(me, checkpoint_of_passage(1), 300);
    EXPECT_FALSE(progress_check_finished(progress_of(&me)));
    ride_to(me, checkpoint_of_passage(2), 400);
    EXPECT_EQ(me.finished, 1);
    EXPECT_TRUE(progress_check_finished(progress_of(&me)));
    EXPECT_EQ(progress_passage_test(progress_of(&me), 1, 0), -1);
    // Truncating before a passage clears the finish.
    progress_truncate(progress_of(&me), 1);
    EXPECT_EQ(me.finished, 0);
    EXPECT_EQ(me.checkpoint_times.count, 1);
}

TEST_F(course_fixture, WithoutTimingEverythingAnswersZero)
{
    timing_course = {};
    ride_to(me, 1, 200);
    progress_ref p = progress_of(&me);
    EXPECT_EQ(me.checkpoints_passed, 0);
    EXPECT_EQ(progress_laps_completed(p), 0);
    EXPECT_EQ(progress_lap_time(p, 1), 0);
    EXPECT_EQ(checkpoint_segment(5), 0);
    EXPECT_EQ(progress_check_finished(p), 0);
    EXPECT_EQ(rider_laps_completed(nullptr), 0);
}

TEST_F(course_fixture, TimesThatCannotGrowAreDropped)
{
    progress_ref p = progress_of(&me);
    progress_set_step(p, 40, 7);
    EXPECT_EQ(me.checkpoint_times.count, 41);
    EXPECT_EQ(progress_step(p, 39), -1);
    EXPECT_EQ(progress_step(p, 40), 7);
    auto saved = tavl_array_realloc;
    tavl_array_realloc = [](void *, size_t) -> void * { return nullptr; };
    progress_set_step(p, 100, 9);
    tavl_array_realloc = saved;
    EXPECT_EQ(progress_step(p, 100), -1);
    EXPECT_EQ(progress_step(p, -1), -1);
}

} // namespace
