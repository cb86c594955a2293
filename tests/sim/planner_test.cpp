// Best-line planning on small hand-built lane tables: lanes on two concentric circles (a lane
// joins only the lanes of its own circle), the costs by type, ties to the lower slot, a broken
// lap, and a lap of one segment.
#include "sim/planner.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/helpers.h"
#include "track/gates.h"

namespace {

constexpr float pi = 3.14159265f;

struct plan_fixture : ::testing::Test {
    int rows = 0;
    void make(int first, int lap)
    {
        timing_gates_free();
        the_track.gates.first_segments = first;
        the_track.gates.lap_segments = lap;
        rows = first + lap;
        lines = (lane *)xmalloc(sizeof(lane) * rows * lanes_per_segment);
        for (int i = 0; i < rows * lanes_per_segment; i++)
            lines[i] = lane{};
        best_lines = (int *)xmalloc(sizeof(int) * 3 * rows);
        memset(best_lines, 0, sizeof(int) * 3 * rows);
    }
    void TearDown() override
    {
        timing_gates_free();
        the_track.gates.first_segments = the_track.gates.lap_segments = 0;
    }
    // An arc of the circle of radius r over arc number `arc` of `arcs`, 8 points.
    lane *arc(int row, int slot, float radius, int arc_index, int arcs, int tests, int sum_a, int failures = 0)
    {
        lane *l = lines_lane(row, slot);
        lane_empty(l);
        const int n = 8;
        l->points = (line_point *)xmalloc(sizeof(line_point) * n);
        for (int i = 0; i < n; i++) {
            float a = 2 * pi * (arc_index + (float)i / (n - 1)) / arcs;
            l->points[i] = {radius * std::cos(a), 0, radius * std::sin(a), 40, 0};
        }
        l->point_count = n;
        l->tests = tests;
        l->sum_a = sum_a;
        l->sum_b = 2 * sum_a;
        l->failures = failures;
        l->time_a = l->time_b = 1000;
        l->id = ++lane_id_counter;
        return l;
    }
    int best(int type, int row) { return best_line_id(type, row); }
};

TEST(plan_costs, ByType)
{
    struct cost_case {
        int tests, failures, sum_a, type, cost;
    } cases[] = {
        {4, 0, 4000, 0, 1000000},     {5, 0, 5000, 0, 1000},        {5, 5, 5000, 0, 1000 + 320},
        {6, 1, 6000, 1, 1000 + 104},  {4, 0, 4000, 1, 1000000},     {1, 0, 900, 2, 900},
        {0, 0, 0, 2, 1000000},        {3, 1, 3000, 2, 1000 + 640},  {0, 0, 0, 3, 0},
        {3, 0, 3000, 3, 6000},        {1, 5, 100, 3, 100000},       {0, 1, 0, 3, 7000},
    };
    for (const cost_case &c : cases) {
        lane l;
        l.tests = c.tests;
        l.failures = c.failures;
        l.sum_a = c.sum_a;
        EXPECT_EQ(lane_cost(&l, c.type), c.cost) << c.tests << " " << c.failures << " type " << c.type;
    }
}

TEST(plan_geometry, CircleCentre)
{
    line_point a{10, 3, 0}, b{0, 0, 10}, c{-10, 0, 0};
    plan_point o = circle_center_xz(a, b, c);
    EXPECT_NEAR(o.x, 0, 1e-4);
    EXPECT_NEAR(o.z, 0, 1e-4);
    EXPECT_EQ(o.y, 3);
    line_point d{0, 0, 0}, e{1, 0, 0}, f{2, 0, 0};
    plan_point far = circle_center_xz(d, e, f);
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.z));
    EXPECT_GT(std::fabs(far.z), 1e5);
}

TEST_F(plan_fixture, CheapestChainsPerCircle)
{
    make(2, 4);
    // Lead-in rows are arcs 0 and 1 of a quarter-circle split, the lap the four quarters.
    // Inner circle (slot 3) fast, outer circle (slot 0) slow; a lane of another circle never
    // connects (10 ft apart).
    int inner[6], outer[6];
    for (int r = 0; r < 6; r++) {
        int arc_index = r < 2 ? r : r - 2;
        outer[r] = arc(r, 0, 110, arc_index, 4, 6, 6 * 900)->id;
        inner[r] = arc(r, 3, 100, arc_index, 4, 6, 6 * 800)->id;
    }
    EXPECT_TRUE(lanes_connect(lines_lane(2, 3), lines_lane(3, 3)));
    EXPECT_FALSE(lanes_connect(lines_lane(2, 3), lines_lane(3, 0)));
    EXPECT_TRUE(lanes_connect(lines_lane(5, 0), lines_lane(2, 0))) << "the lap closes";
    int lap = 0, lead = 0;
    lines_best_line(0, &lap, &lead);
    EXPECT_EQ(lap, 4 * 800);
    EXPECT_EQ(lead, 2 * 800);
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(best(0, r), inner[r]) << r;

    // Types 0 and 1 need five tests; type 2 takes one.
    for (int r = 0; r < 6; r++) {
        lines_lane(r, 3)->tests = 1;
        lines_lane(r, 3)->sum_a = 700;
    }
    autopilot_plan_lines();
    for (int r = 0; r < 6; r++) {
        EXPECT_EQ(best(0, r), outer[r]) << r;
        EXPECT_EQ(best(1, r), outer[r]) << r;
        EXPECT_EQ(best(2, r), 0) << "chosen, but fewer than five tests " << r;
    }
    lines_best_line(2, &lap, nullptr);
    EXPECT_EQ(lap, 4 * 700);
}

TEST_F(plan_fixture, TiesGoToTheLowerSlot)
{
    make(1, 2);
    int low[3];
    for (int r = 0; r < 3; r++) {
        int arc_index = r < 1 ? 0 : r - 1;
        arc(r, 9, 100, arc_index, 2, 5, 5000);
        low[r] = arc(r, 2, 100, arc_index, 2, 5, 5000)->id;
    }
    int lap = 0;
    lines_best_line(0, &lap, nullptr);
    EXPECT_EQ(lap, 2000);
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(best(0, r), low[r]) << r;
}

TEST_F(plan_fixture, BrokenLapAndOneSegmentLap)
{
    make(2, 3);
    for (int r = 0; r < 5; r++)
        if (r != 3) // the lap's second row has no lane
            arc(r, 0, 100, r < 2 ? r : r - 2, 3, 5, 5000);
    int lap = 0, lead = 0;
    lines_best_line(0, &lap, &lead);
    EXPECT_GE(lap, plan_unreachable);
    for (int r = 3; r < 5; r++) // the walk back meets no predecessor
        EXPECT_EQ(best(0, r), 0) << r;

    // One lap segment: a lane that joins itself closes the lap.
    make(1, 1);
    arc(0, 0, 100, 0, 1, 5, 5000);
    int self = arc(1, 4, 100, 0, 1, 5, 4000)->id;
    lines_best_line(0, &lap, &lead);
    EXPECT_EQ(lap, 800);
    EXPECT_EQ(best(0, 1), self);
}

TEST_F(plan_fixture, EmptyDatabasePlansNothing)
{
    timing_gates_free();
    autopilot_plan_lines(); // no table: nothing happens
    make(2, 2);
    int lap = 0, lead = 0;
    lines_best_line(0, &lap, &lead);
    EXPECT_GE(lap, plan_unreachable);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(best(0, r), 0);
}

// A robot's lane pick asks each lane's cheapest chain over the next segments; it must be the
// smallest entry of that lane's row in the full program, on tables with several circles, empty
// slots, lanes untested (cost 1,000,000), every cost type, and costs so large that the program
// drops sums on the way.
TEST_F(plan_fixture, LaneReachIsTheProgramsCheapestRow)
{
    struct reach_case {
        int first, lap, sum_scale;
    } cases[] = {{2, 5, 1}, {3, 2, 1}, {1, 1, 1}, {2, 5, 30000}};
    for (const reach_case &rc : cases) {
        make(rc.first, rc.lap);
        unsigned seed = 12345;
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int r = 0; r < rows; r++) {
            int arc_index = r < rc.first ? r : r - rc.first;
            for (int circle = 0; circle < 6; circle++) {
                if (next() % 8 == 0)
                    continue; // a gap in this circle's chain
                int slot = (int)(next() % lanes_per_segment);
                int tests = (int)(next() % 8);
                arc(r, slot, 100 + 10.0f * circle, arc_index, std::max(rc.first, rc.lap), tests,
                    tests * (int)(500 + next() % 1000) * rc.sum_scale, (int)(next() % 3));
            }
        }
        for (int type = 0; type < 4; type++)
            for (int s = 0; s < rows; s++) {
                static plan_costs d;
                lines_dp(nullptr, d, s, 8, type);
                int reach[lanes_per_segment];
                lines_lane_reach(s, 8, type, reach);
                for (int x = 0; x < lanes_per_segment; x++) {
                    int cheapest = plan_unreachable;
                    for (int j = 0; j < lanes_per_segment; j++)
                        cheapest = std::min(cheapest, d[x][j]);
                    EXPECT_EQ(reach[x], cheapest) << rc.first << "+" << rc.lap << " type " << type << " from " << s
                                                  << " lane " << x;
                }
            }
    }
}

} // namespace
