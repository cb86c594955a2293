// The robot driver's pieces: the turning radius from the lean (finite when upright), the
// pursuit arc, path progress, the traffic boxes, the personality table, the start-gate launch
// and the speed control, and a robot without a path standing on its brakes.
#include "sim/robot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/helpers.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/rider.h"
#include "sim/lanes.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/track.h"

namespace {

// Each case runs through the same pair of checks: the radius is finite and no larger than 1e6 in
// magnitude. The awkward leans are both signs of zero, angles near 1e-9, a quarter turn, where the
// tangent blows up, and NaN.
TEST(robot_turn, RadiusFromLeanIsFinite)
{
    struct turn_case {
        float v, lean, g;
    } cases[] = {{40, 0, 1}, {40, -0.0f, 1}, {0, 0, 1}, {40, 1e-9f, 1}, {40, -1e-9f, 2}, {40, 0.5f, 1}, {40, -0.5f, 1},
                 {40, 1.5707964f, 1}, {40, NAN, 1}};
    for (const turn_case &c : cases) {
        float r = robot_turn_radius(c.v, c.lean, c.g);
        EXPECT_TRUE(std::isfinite(r)) << c.lean;
        EXPECT_LE(std::fabs(r), 1e6f) << c.lean;
    }
    // The expected radius is v squared over tan(lean) times 32: 1600 / (0.5463 * 32) is about
    // 91.5. A negative lean gives a positive radius, a right turn.
    EXPECT_NEAR(robot_turn_radius(40, -0.5f, 1), 1600 / (std::tan(0.5f) * 32), 1e-2) << "leaning right turns right";
    EXPECT_LT(robot_turn_radius(40, 0.5f, 1), 0);
    // Upright, the radius sits at the cap. Only its magnitude is checked, so either sign will do.
    EXPECT_EQ(std::fabs(robot_turn_radius(40, 0, 1)), 1e6f);
}

TEST(robot_table, Personalities)
{
    EXPECT_STREQ(autopilot_personalities[2].name, "corvin");
    EXPECT_EQ(autopilot_personalities[2].cost_type, 2);
    EXPECT_EQ(autopilot_personalities[2].cost_type_leading, 1);
    EXPECT_EQ(autopilot_personalities[4].cost_type, 3);
    EXPECT_FLOAT_EQ(autopilot_personalities[3].reaction_max, 0.1f);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(autopilot_personalities[i].name, rider_personality_names[i]);
}

struct robot_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        r = rider_create("crf250(2009)", 3, "42", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        race.step_counter = 0;
        race.gate_drop_step = 13 * 128;
    }
    void TearDown() override
    {
        rider_free(r);
        world_destroy();
    }
    void path(std::initializer_list<line_point> points)
    {
        r->robot_path.count = 0;
        for (const line_point &p : points)
            tavl_array_append(&r->robot_path, &p);
    }
    float frame(int k) { return (float)dBodyGetPosition(r->bodies[body_frame])[k]; }
    // A straight path along -z through the frame, every point at `speed` but the two at and
    // behind the robot's point, which carry `here` (negative: ridden in the air); the robot has
    // just made progress, so it is not in recovery.
    void straight_path_at(float speed, float here)
    {
        float x = frame(0), y = frame(1), z = frame(2);
        path({{x, y, z + 18, speed, 0}, {x, y, z + 9, here, 0}, {x, y, z, here, 0}, {x, y, z - 9, speed, 0},
              {x, y, z - 18, speed, 0}, {x, y, z - 27, speed, 0}, {x, y, z - 36, speed, 0}, {x, y, z - 45, speed, 0}});
        r->robot_point = 3;
        race.step_counter = 20 * 128;
        r->robot_words[0] = race.step_counter;
        r->robot_words[1] = 0;
    }
};

TEST_F(robot_fixture, PursuitAndProgress)
{
    robot_axes axes = robot_axes_of(r); // standing still: the world axes
    EXPECT_EQ(axes.first[0], 1);
    EXPECT_EQ(axes.third[2], 1);
    float ahead[3] = {frame(0), frame(1), frame(2) - 20};
    EXPECT_GT(std::fabs(pursuit_curvature(r, ahead, 1e6f, axes)), 1000) << "straight on";
    float right[3] = {frame(0) + 10, frame(1), frame(2) - 20};
    float radius = pursuit_curvature(r, right, 1e6f, axes);
    EXPECT_GT(radius, 0);
    EXPECT_TRUE(std::isfinite(radius));
    // The target is 5 to the left and 20 behind. The answer is a fixed tight left turn of -10,
    // with the same sign rule as robot_turn_radius.
    float behind[3] = {frame(0) - 5, frame(1), frame(2) + 20};
    EXPECT_EQ(pursuit_curvature(r, behind, 100, axes), -10);

    // The bike faces -z: points 0 and 1 lie behind it, 2 and 3 ahead.
    float x = frame(0), y = frame(1), z = frame(2);
    path({{x, y, z + 20, 30, 0}, {x, y, z + 5, 30, 0}, {x, y, z - 5, 30, 0}, {x, y, z - 15, 30, 0}});
    r->robot_point = 3;
    // The bike is midway between points 1 and 2, 5 from each, hence the fraction of one half. The
    // whole part is one above the index of the point just behind.
    EXPECT_NEAR(path_progress(r), 2.5f, 1e-3);
    r->robot_point = 0;
    EXPECT_EQ(path_progress(r), 0);
}

TEST_F(robot_fixture, BoxCorners)
{
    robot_axes axes = robot_axes_of(r);
    float c[3] = {10, 0, 20}, out[4][3];
    // With world axes the sides are x = 10 - 2 = 8 and 10 + 2 = 12, the ends z = 20 + 4 = 24 and
    // 20 - 6 = 14. The first and last corners share the end at 24.
    box_corners(out, c, axes, -2, 4, 2, -6);
    EXPECT_FLOAT_EQ(out[0][0], 8);
    EXPECT_FLOAT_EQ(out[0][2], 24);
    EXPECT_FLOAT_EQ(out[1][2], 14);
    EXPECT_FLOAT_EQ(out[2][0], 12);
    EXPECT_FLOAT_EQ(out[3][2], 24);
}

TEST_F(robot_fixture, LaunchAndSpeedControl)
{
    autopilot_launch(r, 0);
    EXPECT_EQ(r->throttle, 1);
    EXPECT_EQ(r->clutch, 0);
    EXPECT_EQ(r->sit, 1);
    EXPECT_EQ(r->gear, 1) << "second gear";
    EXPECT_FALSE(rider_get_auto_shift(r));
    autopilot_launch(r, 0.25f);
    EXPECT_EQ(r->clutch, 1);
    EXPECT_EQ(r->sit, 0);
    EXPECT_TRUE(rider_get_auto_shift(r));

    // No simulation step runs here, so the contact depth is set by hand.
    r->rear_contact.depth = 0.1f; // on the ground
    r->gear = 2;
    autopilot_speed_control(r, 20, 30);
    EXPECT_EQ(r->throttle, 1);
    EXPECT_EQ(r->front_brake, 0);
    // Throttle follows the speed still missing, limited to 1: 10 short gives 1, 0.5 short gives
    // 0.5. Above the target the same difference goes to the rear brake.
    autopilot_speed_control(r, 29.5f, 30);
    EXPECT_FLOAT_EQ(r->throttle, 0.5f);
    autopilot_speed_control(r, 30.5f, 30);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_FLOAT_EQ(r->rear_brake, 0.5f);
    EXPECT_EQ(r->clutch, 1);
}

TEST_F(robot_fixture, NoPathMeansBrakes)
{
    rider_set_personality(r, "olan");
    EXPECT_EQ(r->personality, 3);
    race.step_counter = 20 * 128;
    autopilot_step(r); // no lane table, no path
    EXPECT_EQ(r->front_brake, 1);
    EXPECT_EQ(r->rear_brake, 1);
    EXPECT_EQ(r->sit, 1);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->flags & robot_flags, robot_flags);
    rider_set_personality(r, "nobody");
    EXPECT_EQ(r->personality, 1);
}

// The lean steering needs both wheels down over a jump: on its front wheel alone on a table,
// rolling at a radian a second, the robot leaves the bars to the wheel, where on the ground (or
// with its path ridden on the ground) the same roll rate steers it hard against the roll.
TEST_F(robot_fixture, OverAJumpTheFrontWheelAloneDoesNotSteerTheLean)
{
    struct steer_case {
        const char *what;
        bool rear_down, flight;
        bool lean_steered;
    } cases[] = {
        {"front wheel alone, over the jump", false, true, false},
        {"both wheels down, over the jump", true, true, true},
        {"front wheel alone, on the ground", false, false, true},
    };
    for (const steer_case &c : cases) {
        // Moving at 30 ft/s along -z and rolling at 1 rad/s about the frame's own z axis, every
        // body as one, so the steering hinge stands still.
        for (dBodyID b : r->bodies)
            if (b) {
                dBodySetLinearVel(b, 0, 0, -30);
                dBodySetAngularVel(b, 0, 0, 0);
            }
        const dReal *m = dBodyGetRotation(r->bodies[body_frame]);
        for (dBodyID b : r->bodies)
            if (b)
                dBodySetAngularVel(b, m[2], m[6], m[10]);
        straight_path_at(30, c.flight ? -30 : 30);
        r->front_contact.depth = 0.1f;
        r->rear_contact.depth = c.rear_down ? 0.1f : 0;
        autopilot_control(r);
        if (c.lean_steered)
            EXPECT_EQ(std::fabs(r->steer), 1) << c.what;
        else
            EXPECT_LT(std::fabs(r->steer), 0.25f) << c.what;
    }
}

// With the rear wheel down and the front up, the bars cannot steer the lean, so a robot past
// its first checkpoint shuts the throttle rather than hold a wheelie; off the start and over a
// jump it keeps it open.
TEST_F(robot_fixture, AWheelieShutsTheThrottleOnlyPastTheStartAndAwayFromJumps)
{
    struct wheelie_case {
        const char *what;
        bool front_down, flight;
        int passed;
        bool closed;
    } cases[] = {
        {"front up, past the first checkpoint", false, false, 3, true},
        {"both wheels down", true, false, 3, false},
        {"front up off the start", false, false, 0, false},
        {"front up over a jump", false, true, 3, false},
    };
    for (const wheelie_case &c : cases) {
        for (dBodyID b : r->bodies)
            if (b) {
                dBodySetLinearVel(b, 0, 0, -20);
                dBodySetAngularVel(b, 0, 0, 0);
            }
        straight_path_at(50, c.flight ? -50 : 50);
        r->checkpoints_passed = c.passed;
        r->robot_throttle = 1;
        r->front_contact.depth = c.front_down ? 0.1f : 0;
        r->rear_contact.depth = 0.1f;
        autopilot_control(r);
        if (c.closed)
            EXPECT_EQ(r->robot_throttle, 0) << c.what;
        else
            EXPECT_GT(r->robot_throttle, 0.9f) << c.what;
    }
}

// A new race forgets every pick (lines_reset_picks), so a robot's first pick of the race weighs
// the plan in full. Two circles of lanes: the outer one slow, the inner one fast; the robot
// stands between them a little nearer the outer lane's start, whose match is then a shade
// better, but the fast circle's plan weight must win.
TEST_F(robot_fixture, FirstPickOfTheRaceWeighsThePlan)
{
    constexpr int first = 2, lap = 4, rows = first + lap;
    timing_gates_free();
    the_track.gates.first_segments = first;
    the_track.gates.lap_segments = lap;
    timing_course = {};
    timing_course.first_segments = first;
    timing_course.lap_segments = lap;
    lines = (lane *)xmalloc(sizeof(lane) * rows * lanes_per_segment);
    for (int i = 0; i < rows * lanes_per_segment; i++)
        lines[i] = lane{};
    best_lines = (int *)xmalloc(sizeof(int) * 3 * rows);
    memset(best_lines, 0, sizeof(int) * 3 * rows);
    // Quarter arcs of the circle of radius `radius`, 8 points each; lanes of one circle join.
    auto arc = [](int row, int slot, float radius, int quarter, int sum_a) {
        lane *l = lines_lane(row, slot);
        l->points = (line_point *)xmalloc(sizeof(line_point) * 8);
        for (int i = 0; i < 8; i++) {
            float a = 2 * 3.14159265f * (quarter + i / 7.0f) / 4;
            l->points[i] = {radius * std::cos(a), 0, radius * std::sin(a), 40, 0};
        }
        l->point_count = 8;
        l->tests = 6;
        l->sum_a = sum_a;
        l->sum_b = 2 * sum_a;
        l->time_a = l->time_b = 1000;
        l->id = ++lane_id_counter;
        return l->id;
    };
    int inner = 0;
    for (int row = 0; row < rows; row++) {
        int quarter = row < first ? row : row - first;
        arc(row, 0, 110, quarter, 6 * 1600);
        int id = arc(row, 3, 100, quarter, 6 * 800);
        if (row == 1)
            inner = id;
    }
    // Row 1 starts at (0, 0, radius): the robot stands at z = 105.3, 4.7 ft from the outer
    // lane's start and 5.3 ft from the inner one's.
    bike_place(r, -r->info.frame_pos[0], -r->info.frame_pos[1], 105.3f - r->info.frame_pos[2], 0);
    rider_set_personality(r, "bram");
    r->robot_segment = 1;
    for (lane *l = lines; l < lines + rows * lanes_per_segment; l++)
        l->last_picked = 12345; // picked in the race before
    race.step_counter = 1;
    lines_reset_picks();
    for (lane *l = lines; l < lines + rows * lanes_per_segment; l++)
        EXPECT_EQ(l->last_picked, lane_never_picked);
    ASSERT_EQ(autopilot_pick_lane(r), 1);
    EXPECT_EQ(r->segment_lanes[1], inner);
    timing_gates_free();
    the_track.gates.first_segments = the_track.gates.lap_segments = 0;
    timing_course = {};
}

} // namespace
