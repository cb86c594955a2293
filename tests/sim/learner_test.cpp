// Line learning on a small course of three checkpoints: a human's clean segment becomes a lane
// with the times of its segment and the next, a duplicate or a skipped checkpoint offers
// nothing, a crash spoils the segment, and a robot's failure charges the lane it rode.
#include "sim/learner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "data/files.h"
#include "data/helpers.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/lanes.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

struct learner_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override
    {
        track_free();
        objects_create();
        the_track.track_dir = string_intern("learner_fixture");
        char *path = data_write_path("@learner_fixture/timing_gates");
        ASSERT_NE(path, nullptr);
        data_make_parents(path);
        {
            std::ofstream out(path, std::ios::trunc);
            out << "checkpoints:\n10 [0 0 -100] [0 0 -1]\n10 [0 0 -200] [0 0 -1]\n10 [0 0 -300] [0 0 -1]\n"
                   "firstlap:\n1 2 0\nnormallap:\n1 2 0\n";
        }
        free(path);
        char *name = track_file_name("timing_gates");
        timing_gates_load(name);
        free(name);
        ASSERT_EQ(lines_rows(), 6);
        timing_course = {the_track.gates.checkpoints, the_track.gates.checkpoint_count, the_track.gates.lap_lists, the_track.gates.first_lap_length, the_track.gates.lap_length, the_track.gates.first_segments, the_track.gates.lap_segments};
        race_classify_hook = nullptr;
        ASSERT_TRUE(world_create());
        r = rider_create("crf250(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race.step_counter = 0;
        race.gate_drop_step = 1000000; // no stall test
        race.finish_laps = 10;
    }
    void TearDown() override
    {
        rider_free(r);
        world_destroy();
        timing_course = {};
        track_free();
    }
    // Runs the learner from the current step up to step `until`, the front wheel at the
    // checkpoint on the last step (or far from every checkpoint on the others).
    void ride_to(int until, int checkpoint)
    {
        const dReal *w = dBodyGetPosition(r->bodies[body_front_wheel]);
        for (; race.step_counter <= until; race.step_counter++) {
            float x = race.step_counter == until ? 0 : 60, z = race.step_counter == until ? the_track.gates.checkpoints[checkpoint].point[2] - 1 : 0;
            w = dBodyGetPosition(r->bodies[body_front_wheel]);
            bike_move(r, x - (float)w[0], 0, z - (float)w[2]);
            lines_learn_step(r);
        }
    }
    int lanes_in(int row)
    {
        int n = 0;
        for (int k = 0; k < lanes_per_segment; k++)
            n += lines_lane(row, k)->point_count > 0;
        return n;
    }
};

TEST_F(learner_fixture, CleanSegmentBecomesALane)
{
    ride_to(64, 1);
    EXPECT_EQ(r->checkpoints_passed, 1);
    EXPECT_EQ(lanes_in(0), 0) << "the first boundary offers nothing";
    ride_to(200, 2);
    ASSERT_EQ(lanes_in(0), 1);
    const lane *l = lines_lane(0, 0);
    EXPECT_EQ(l->point_count, 3) << "samples at steps 0, 32 and 64";
    EXPECT_EQ(l->time_a, 64);
    EXPECT_EQ(l->time_b, 200);
    EXPECT_EQ(l->tests, 0);
    EXPECT_NE(l->id, 0);
    ride_to(300, 0);
    EXPECT_EQ(lanes_in(1), 1) << "segment 1 from step 64 on";
    EXPECT_EQ(lines_lane(1, 0)->time_a, 136);
}

TEST_F(learner_fixture, SamePathTwiceIsADuplicate)
{
    // Three laps ridden the same way (a lap of 320 steps samples at the same phases): the lap
    // rows take each segment once.
    for (int lap = 0; lap < 3; lap++) {
        ride_to(320 * lap + 64, 1);
        ride_to(320 * lap + 200, 2);
        ride_to(320 * lap + 300, 0);
    }
    EXPECT_EQ(r->checkpoints_passed, 9);
    EXPECT_EQ(lanes_in(3), 1);
    EXPECT_EQ(lanes_in(4), 1);
}

TEST_F(learner_fixture, CrashSpoilsAndSkipOffersNothing)
{
    ride_to(64, 1);
    r->failure = 1; // a crash during segment 1
    ride_to(200, 2);
    EXPECT_EQ(lanes_in(0), 1) << "segment 0 was clean";
    ride_to(300, 0);
    EXPECT_EQ(lanes_in(1), 0) << "segment 1 is spoiled";
    // Skipping checkpoint 1 of the next lap: the boundary at checkpoint 2 offers nothing.
    ride_to(500, 2);
    EXPECT_EQ(r->checkpoints_passed, 5);
    EXPECT_EQ(lanes_in(2), 0);
    EXPECT_EQ(lanes_in(3), 0);
}

TEST_F(learner_fixture, RobotFailureChargesItsLane)
{
    lane *l = lines_lane(1, 4);
    l->points = (line_point *)xmalloc(sizeof(line_point) * 2);
    l->point_count = 2;
    l->id = ++lane_id_counter;
    r->segment_lanes[1] = l->id;
    r->segment_lanes[2] = 12345; // evicted meanwhile: ignored
    lines_charge(r, 1);
    lines_charge(r, 2);
    EXPECT_EQ(l->failures, 1);
    EXPECT_EQ(r->segment_lanes[1], 0);
    EXPECT_EQ(r->segment_lanes[2], 0);
    lines_charge(r, 1);
    EXPECT_EQ(l->failures, 1) << "charged once";

    // A robot standing still after the drop scores one failure, and no more until it passes
    // a checkpoint.
    rider_set_personality(r, "bram");
    race.gate_drop_step = 0;
    race.step_counter = 3 * 128;
    r->segment_lanes[0] = l->id;
    lines_lane(0, 0)->id = 0;
    lane *first = lines_lane(0, 1);
    first->points = (line_point *)xmalloc(sizeof(line_point) * 2);
    first->point_count = 2;
    first->id = ++lane_id_counter;
    r->segment_lanes[0] = first->id;
    lines_learn_step(r);
    lines_learn_step(r);
    EXPECT_EQ(first->failures, 1);
    EXPECT_EQ(r->failure, 2);
}

} // namespace
