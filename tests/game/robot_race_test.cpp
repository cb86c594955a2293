// Robots on the sample track: ten robots race two laps from the gate and all finish in a
// plausible time; after a scripted human rider's laps the lane database holds more tested
// lanes than before.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include "tests/game/race_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "data/files.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "game/lists.h"
#include "game/options.h"
#include "sim/bike.h"
#include "sim/crash.h"
#include "sim/lanes.h"
#include "sim/learner.h"
#include "sim/physics.h"
#include "sim/pose_geom.h"
#include "sim/planner.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct robot_race : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        options = game_options{};
        race.step_counter = 0;
        // Every run starts from the data set's lines files.
        for (const char *file : lines_file_list)
            for (const char *track : {"pebblepit", "copperhollow"}) {
                std::string name = std::string("@") + track + "/" + file;
                if (char *path = data_write_path(name.c_str())) {
                    remove(path);
                    free(path);
                }
            }
    }
    void TearDown() override
    {
        race_free_riders(0);
        race_rider_observer = nullptr;
    }
};

// A reset on Pebble Pit.
void reset(const int *given, int play_demo, int record_demo, int time_limit, int laps, int skill)
{
    reset_on("pebblepit", given, play_demo, record_demo, time_limit, laps, skill);
}

int tested_lanes()
{
    int n = 0;
    for (int r = 0; r < lines_rows(); r++)
        for (int k = 0; k < lanes_per_segment; k++)
            n += lines_lane(r, k)->point_count > 0 && lines_lane(r, k)->tests > 0;
    return n;
}

// Runs the race until every robot has finished or the clock passes the limit; the steps at
// which each slot finished (0 for not finished).
void run_race(int slots, int limit_steps, int finish_step[race_slots])
{
    for (int i = 0; i < race_slots; i++)
        finish_step[i] = 0;
    while (race.step_counter < limit_steps) {
        race_step();
        int done = 0;
        for (int s = 0; s < slots; s++) {
            rider *r = race_rider(s);
            if (r && r->finished && !finish_step[s])
                finish_step[s] = race.step_counter;
            done += finish_step[s] != 0;
        }
        if (done == slots)
            break;
    }
}

TEST_F(robot_race, TenRobotsFinishTwoLaps)
{
    int lineup[race_slots] = {};
    for (int i = 0; i < 10; i++)
        lineup[i] = lineup_robot;
    reset(lineup, 0, 0, 0, 2, 1);
    ASSERT_NE(lines, nullptr);
    ASSERT_GT(lines_lane(0, 0)->point_count, 0) << "the sample track ships its lines files";
    int finish[race_slots];
    run_race(10, race.gate_drop_step + 300 * 128, finish);
    for (int s = 0; s < 10; s++) {
        rider *r = race_rider(s);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->finished) << "slot " << s << " passed " << r->checkpoints_passed;
        float seconds = (finish[s] - race.gate_drop_step) / 128.0f;
        printf("slot %d finished after %.1f s\n", s, seconds);
        // Two laps of about 1100 ft: plausible between 25 and 200 seconds.
        EXPECT_GT(seconds, 25) << s;
        EXPECT_LT(seconds, 200) << s;
    }
}

int used_lanes()
{
    int n = 0;
    for (int r = 0; r < lines_rows(); r++)
        for (int k = 0; k < lanes_per_segment; k++)
            n += lines_lane(r, k)->point_count > 0;
    return n;
}

TEST_F(robot_race, HumanLapsTeachTheRobots)
{
    // Behind the pole, in his file, and expert robots over three laps: a robot of that file
    // finding its lane just taken picks another that continues its path as well, one the human
    // taught (the robots ride their five lanes cleanly, so the shipped ones are soon tested and an
    // untested lane is tried only so).
    const int human_slot = 5;
    const int laps = 3, skill = 2;
    int robots_only[race_slots] = {};
    for (int i = 0; i < 6; i++)
        robots_only[i] = lineup_robot;
    int finish[race_slots];
    reset(robots_only, 0, 0, 0, laps, skill);
    ASSERT_NE(lines, nullptr);
    const int shipped = used_lanes();
    run_race(6, race.gate_drop_step + 300 * 128, finish);
    const int tested_before = tested_lanes();
    printf("lanes %d, tested after the robots' race: %d\n", shipped, tested_before);

    // A scripted human rides the laps with the robots: his passes become lanes.
    int with_human[race_slots] = {};
    for (int i = 0; i < 6; i++)
        with_human[i] = i == human_slot ? lineup_human : lineup_robot;
    race_rider_observer = human_as_robot;
    reset(with_human, 0, 0, 0, laps, skill);
    EXPECT_EQ(tested_lanes(), tested_before) << "the database was saved and loaded back";
    const int id_before = lane_id_counter;
    run_race(6, race.gate_drop_step + 300 * 128, finish);
    EXPECT_TRUE(race_rider(human_slot)->finished);
    int learnt = 0;
    for (int r = 0; r < lines_rows(); r++)
        for (int k = 0; k < lanes_per_segment; k++)
            learnt += lines_lane(r, k)->id > id_before;
    printf("lanes learnt from the human: %d\n", learnt);
    EXPECT_GT(learnt, 0);
    race_rider_observer = nullptr;

    // The robots race again on what they learnt.
    reset(robots_only, 0, 0, 0, laps, skill);
    EXPECT_GT(used_lanes(), shipped);
    run_race(6, race.gate_drop_step + 300 * 128, finish);
    const int tested_after = tested_lanes();
    printf("tested after the second robots' race: %d\n", tested_after);
    EXPECT_GT(tested_after, tested_before);
    for (int s = 0; s < 6; s++)
        EXPECT_TRUE(race_rider(s)->finished) << s;
}

} // namespace

namespace {

// Every body of the rider turned by `angle` about `axis` through `centre`, and left at rest.
void rotate_rider(rider *r, const dReal *axis, const dReal *centre, float angle)
{
    dQuaternion q;
    dQFromAxisAndAngle(q, axis[0], axis[1], axis[2], angle);
    dMatrix3 turn;
    dRfromQ(turn, q);
    for (dBodyID b : r->bodies) {
        const dReal *bp = dBodyGetPosition(b);
        dReal d[3] = {bp[0] - centre[0], bp[1] - centre[1], bp[2] - centre[2]};
        dReal n[3];
        for (int i = 0; i < 3; i++)
            n[i] = centre[i] + turn[4 * i] * d[0] + turn[4 * i + 1] * d[1] + turn[4 * i + 2] * d[2];
        dBodySetPosition(b, n[0], n[1], n[2]);
        dQuaternion bq, out;
        memcpy(bq, dBodyGetQuaternion(b), sizeof bq);
        dQMultiply0(out, q, bq);
        dBodySetQuaternion(b, out);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
}

// The rider turned by `angle` about the frame's forward axis through the ground under the frame:
// the bike lies on its side.
void tip_over(rider *r, float angle)
{
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    const dReal *m = dBodyGetRotation(r->bodies[body_frame]);
    const dReal axis[3] = {m[2], m[6], m[10]};
    const dReal centre[3] = {p[0], p[1] - 2, p[2]};
    rotate_rider(r, axis, centre, angle);
}

} // namespace

// A robot knocked onto its side stands its bike up and rides on within seconds; before, it lay
// there until the long-stuck help, 20 s and more.
TEST_F(robot_race, KnockedOverRobotStandsUpAndRidesOn)
{
    int lineup[race_slots] = {lineup_robot};
    reset(lineup, 0, 0, 0, 2, 1);
    rider *r = race_rider(0);
    ASSERT_NE(r, nullptr);
    while (race.step_counter < race.gate_drop_step + 8 * 128)
        race_step();
    ASSERT_GT(r->checkpoints_passed, 0) << "the robot rides";
    const int passed = r->checkpoints_passed;
    tip_over(r, 1.45f);
    for (int i = 0; i < 2; i++)
        race_step();
    EXPECT_GT(std::fabs(body_lean_angle(r->bodies[body_frame])), 1.0f) << "it lies on its side";
    int upright_step = 0;
    const int tipped = race.step_counter;
    while (race.step_counter < tipped + 15 * 128 && r->checkpoints_passed == passed) {
        race_step();
        if (!upright_step && r->crash_countdown == 0 && std::fabs(body_lean_angle(r->bodies[body_frame])) < 0.3f)
            upright_step = race.step_counter;
    }
    EXPECT_NE(upright_step, 0) << "the bike was stood up";
    EXPECT_GT(r->checkpoints_passed, passed) << "and the robot rode on to its next gate within 15 s";
    printf("upright after %.1f s, next gate after %.1f s\n", (upright_step - tipped) / 128.0,
           (race.step_counter - tipped) / 128.0);
}

namespace {

// The rider turned by `angle` about the vertical through the frame, at rest.
void turn_about(rider *r, float angle)
{
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    const dReal centre[3] = {p[0], p[1], p[2]};
    const dReal up[3] = {0, 1, 0};
    rotate_rider(r, up, centre, angle);
}

// A robot riding alone on Pebble Pit for `seconds` after the drop.
rider *lone_robot_after(float seconds)
{
    int lineup[race_slots] = {lineup_robot};
    reset_on("pebblepit", lineup, 0, 0, 0, 2, 1);
    rider *r = race_rider(0);
    if (!r)
        return nullptr;
    while (race.step_counter < race.gate_drop_step + (int)(seconds * 128))
        race_step();
    return r;
}

} // namespace

// A robot stuck facing away from its path turns round in its recovery and rides on, without
// wandering off from the path: at several places on the track, with its path point straight
// behind it or a little to either side (straight behind, the side of it flickered from step to
// step, and a robot crawled straight on, away from its path).
TEST_F(robot_race, StuckRobotFacingBackwardsTurnsRoundToItsPath)
{
    const struct {
        float seconds, angle;
    } cases[] = {{8, 3.14159265f}, {8, 3.0f}, {8, 3.28f}, {14, 3.14159265f}, {20, 3.14159265f}, {20, 3.05f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s after the drop, turned by " << c.angle);
        race_free_riders(0);
        rider *r = lone_robot_after(c.seconds);
        ASSERT_NE(r, nullptr);
        ASSERT_GT(r->checkpoints_passed, 0) << "the robot rides";
        turn_about(r, c.angle);
        r->robot_words[1] = 3;
        const int turned = race.step_counter;
        r->robot_words[0] = turned;
        float farthest = 0, moved = 0, up_x = 0, up_z = 0;
        int back = 0, up = 0, facing = 0;
        while (race.step_counter < turned + 20 * 128 && !back) {
            race_step();
            const line_point *pts = (const line_point *)r->robot_path.items;
            ASSERT_GT(r->robot_path.count, 0);
            const line_point &at = pts[std::min(r->robot_point, r->robot_path.count - 1)];
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            farthest = std::max(farthest, (float)std::hypot(at.x - p[0], at.z - p[2]));
            if (r->crash_countdown > 0 || r->robot_righting) {
                up = facing = 0; // turned at speed, it may fall first
            } else if (!up) {
                up = race.step_counter; // on its wheels
                up_x = (float)p[0];
                up_z = (float)p[2];
            }
            if (up && !facing) {
                // Facing within 45 degrees of its point, across the ground.
                const dReal *m = dBodyGetRotation(r->bodies[body_frame]);
                float fx = (float)-m[2], fz = (float)-m[10], dx = at.x - (float)p[0], dz = at.z - (float)p[2];
                if (fx * dx + fz * dz > 0.7071f * std::hypot(fx, fz) * std::hypot(dx, dz)) {
                    facing = race.step_counter;
                    moved = (float)std::hypot(p[0] - up_x, p[2] - up_z);
                }
            }
            if (r->robot_words[1] == 0)
                back = race.step_counter;
        }
        EXPECT_NE(back, 0) << "it was back on its path, out of its recovery, within 20 s";
        EXPECT_LT(farthest, 100) << "without riding off away from its path";
        // Riding a loop round to its point took 5 s and 30 ft across: it turns on the spot.
        EXPECT_NE(facing, 0) << "it came round to face its point";
        EXPECT_LT(facing - up, 3 * 128) << "within 3 s of standing on its wheels";
        EXPECT_LT(moved, 8) << "turning on the spot";
        printf("facing its point %.1f s after standing on its wheels, %.1f ft from there; back on its path after "
               "%.1f s, at most %.0f ft from its path point\n",
               (facing - up) / 128.0, moved, (race.step_counter - turned) / 128.0, farthest);
    }
}

// A robot stopped short of a jump goes back to driving as soon as it is on its line again and
// takes the jump at speed: held in its recovery until past the jump, it crawled up to the
// take-off and over the table at the recovery's pace.
TEST_F(robot_race, RobotStoppedShortOfAJumpRidesItAtSpeed)
{
    int lineup[race_slots] = {lineup_robot};
    reset_on("copperhollow", lineup, 0, 0, 0, 2, 2);
    rider *r = race_rider(0);
    ASSERT_NE(r, nullptr);
    // Ride until the take-off of the first jump (its path's first point in the air) lies 70 to
    // 90 ft ahead, then stop the bike there, stuck as after a tangle.
    float lip_x = 0, lip_z = 0;
    bool stopped = false;
    while (!stopped && race.step_counter < race.gate_drop_step + 60 * 128) {
        race_step();
        const line_point *pts = (const line_point *)r->robot_path.items;
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        for (int i = r->robot_point; i < r->robot_path.count && !stopped; i++) {
            if (pts[i].speed >= 0)
                continue;
            float d = (float)std::hypot(pts[i].x - p[0], pts[i].z - p[2]);
            if (d > 70 && d < 90 && r->checkpoints_passed > 0) {
                lip_x = pts[i].x;
                lip_z = pts[i].z;
                stopped = true;
            }
            break;
        }
    }
    ASSERT_TRUE(stopped) << "the robot came up to a jump";
    for (dBodyID b : r->bodies) {
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
    r->robot_words[1] = 3;
    const int from = race.step_counter;
    r->robot_words[0] = from;
    int driving = 0;
    float lip_speed = -1;
    while (race.step_counter < from + 20 * 128 && lip_speed < 0) {
        race_step();
        if (!driving && r->robot_words[1] == 0)
            driving = race.step_counter;
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        if (std::hypot(lip_x - p[0], lip_z - p[2]) < 6) {
            const dReal *v = dBodyGetLinearVel(r->bodies[body_frame]);
            lip_speed = (float)std::hypot(v[0], std::hypot(v[1], v[2]));
        }
    }
    ASSERT_GE(lip_speed, 0) << "it reached the take-off within 20 s";
    EXPECT_NE(driving, 0) << "back to driving before the take-off";
    EXPECT_GT(lip_speed, 18) << "at speed, not at the recovery's crawl";
    printf("driving after %.1f s, at the take-off after %.1f s at %.1f ft/s\n", (driving - from) / 128.0,
           (race.step_counter - from) / 128.0, lip_speed);
}

namespace {

// Rider o, driven by nobody, standing at (x, z) facing along (fx, fz), placed just clear of
// the ground.
void stand_at(rider *o, float x, float z, float fx, float fz)
{
    o->personality = 0;
    for (float y = terrain_height(&the_track, x, z);; y += 0.25f) {
        bike_place(o, x, y, z, std::atan2(-fx, -fz));
        if (!rider_ground_contacts(o) || y > terrain_height(&the_track, x, z) + 20)
            break;
    }
}

void hold_still(rider *o)
{
    rider_set_throttle(o, 0);
    rider_set_front_brake(o, 1);
    rider_set_rear_brake(o, 1);
    rider_set_sit(o, 1);
}

// Pebble Pit with `riders` robots; slot 0 rides on for 8 s after the drop and is then brought
// to a stand when `stop`. A point of its path ahead, `ahead` points after the one it makes
// for, and the path's direction there, in (at, fx, fz).
bool robot_on_its_path(int riders, bool stop, int ahead, const line_point **at, float *fx, float *fz)
{
    int lineup[race_slots] = {};
    for (int k = 0; k < riders; k++)
        lineup[k] = lineup_robot;
    reset_on("pebblepit", lineup, 0, 0, 0, 2, 1);
    rider *r = race_rider(0);
    if (!r)
        return false;
    while (race.step_counter < race.gate_drop_step + 8 * 128)
        race_step();
    const int k = r->robot_point + ahead;
    if (r->checkpoints_passed == 0 || r->robot_path.count <= k + 1)
        return false;
    if (stop)
        for (dBodyID b : r->bodies) {
            dBodySetLinearVel(b, 0, 0, 0);
            dBodySetAngularVel(b, 0, 0, 0);
        }
    const line_point *pts = (const line_point *)r->robot_path.items;
    const line_point &p = pts[k], &next = pts[k + 1];
    float dx = next.x - p.x, dz = next.z - p.z, d = std::hypot(dx, dz);
    if (!(d > 0.5f))
        return false;
    *at = &p;
    *fx = dx / d;
    *fz = dz / d;
    return true;
}

} // namespace

// A robot rides round a rider standing on its line, on the side away from him, without
// stopping behind him and waiting for its recovery (the Part's follow rule held it at a stand
// there, and on a busy track the riders behind rode into it): on the line, and a little to
// either side of it.
TEST_F(robot_race, RobotRidesRoundARiderStandingOnItsLine)
{
    for (float offset : {0.0f, 2.5f, -2.5f}) {
        SCOPED_TRACE(testing::Message() << "standing " << offset << " ft to the right of the line");
        race_free_riders(0);
        const line_point *at = nullptr;
        float fx = 0, fz = 0;
        ASSERT_TRUE(robot_on_its_path(2, false, 2, &at, &fx, &fz));
        rider *r = race_rider(0), *other = race_rider(1);
        ASSERT_NE(other, nullptr);
        // The path's right-hand side, as a bike facing along it has it.
        stand_at(other, at->x - fz * offset, at->z + fx * offset, fx, fz);
        dJointGroupEmpty(contact_group);
        const int placed = race.step_counter;
        int recovering = 0, touched = 0;
        float apart = 0;
        while (race.step_counter < placed + 15 * 128 && apart < 50) {
            hold_still(other);
            race_step();
            recovering += r->robot_words[1] != 0;
            touched += r->last_rider_contact_step == race.step_counter - 1;
            const dReal *a = dBodyGetPosition(r->bodies[body_frame]), *b = dBodyGetPosition(other->bodies[body_frame]);
            float along = (float)((a[0] - b[0]) * fx + (a[2] - b[2]) * fz);
            apart = along > 0 ? (float)std::hypot(a[0] - b[0], a[2] - b[2]) : 0;
        }
        printf("%.1f ft off the line: %.0f ft past him after %.1f s, %.1f s recovering, %.1f s touching\n", offset,
               apart, (race.step_counter - placed) / 128.0, recovering / 128.0, touched / 128.0);
        EXPECT_GE(apart, 50) << "it got past him";
        EXPECT_EQ(recovering, 0) << "without stopping long enough to recover";
        EXPECT_EQ(touched, 0) << "and without touching him";
    }
}

// A robot held up behind riders standing across its way, with no room to ride round them,
// waits upright, a foot down, until its recovery takes it round; sitting up on the pegs at a
// stand its bike toppled over, was stood up and toppled again, for as long as the rider ahead
// stood there.
TEST_F(robot_race, RobotWaitingBehindAStandingRiderStaysUpright)
{
    const line_point *at = nullptr;
    float fx = 0, fz = 0;
    ASSERT_TRUE(robot_on_its_path(4, true, 0, &at, &fx, &fz));
    rider *r = race_rider(0), *other = race_rider(1);
    ASSERT_NE(other, nullptr);
    // The second rider, driven by nobody, standing with his brakes on at the robot's next path
    // point, facing along the path, and two more beside him, too near for a way round.
    const float beside = 10;
    stand_at(other, at->x, at->z, fx, fz);
    stand_at(race_rider(2), at->x - fz * beside, at->z + fx * beside, fx, fz);
    stand_at(race_rider(3), at->x + fz * beside, at->z - fx * beside, fx, fz);
    dJointGroupEmpty(contact_group);
    const int passed = r->checkpoints_passed, placed = race.step_counter;
    float worst_lean = 0, slowest = 1e9f, fastest = 0;
    int standing = 0;
    while (race.step_counter < placed + 20 * 128) {
        for (int k = 1; k < 4; k++)
            hold_still(race_rider(k));
        race_step();
        float v0 = (float)std::sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(r->bodies[body_frame])));
        fastest = std::max(fastest, v0);
        if (fastest > 10)
            slowest = std::min(slowest, v0);
        if (v0 < 3 && r->crash_countdown == 0 && r->robot_words[1] == 0) {
            standing++;
            worst_lean = std::max(worst_lean, std::fabs(body_lean_angle(r->bodies[body_frame])));
        }
    }
    const dReal *a = dBodyGetPosition(r->bodies[body_frame]), *b = dBodyGetPosition(other->bodies[body_frame]);
    float apart = (float)std::hypot(a[0] - b[0], a[2] - b[2]);
    printf("slowest %.1f ft/s, %.1f s at a stand waiting, leaning at most %.2f rad, %d gates in 20 s, %.0f ft "
           "from him\n",
           slowest, standing / 128.0, worst_lean, r->checkpoints_passed - passed, apart);
    EXPECT_LT(slowest, 3) << "it rode up to him and stopped";
    EXPECT_LT(worst_lean, 0.5f) << "waiting it stays upright";
    EXPECT_GT(r->checkpoints_passed, passed) << "it got past him and on";
    EXPECT_GT(apart, 50) << "and rides on";
    EXPECT_EQ(r->robot_words[1], 0) << "out of its recovery";
}

// A recovering robot wedged with its nose against a statue backs off and turns towards its
// path; pushing on with the crawl's throttle it stood there, through the drag too, until the
// recovery started again from some other point of its path 40 s later.
TEST_F(robot_race, RobotWedgedAgainstAStatueBacksOffAndRidesOn)
{
    rider *r = lone_robot_after(5);
    ASSERT_NE(r, nullptr);
    // The post by the first turn of Pebble Pit, where robots got wedged.
    const statue *post = nullptr;
    for (int k = 0; k < the_track.objects.statues.count; k++)
        if (statue_at(k)->shape && std::hypot(statue_at(k)->x - 410.6f, statue_at(k)->z - 142.2f) < 1)
            post = statue_at(k);
    ASSERT_NE(post, nullptr);
    // Riding on until the point it makes for lies past the post, its path leading away from it
    // there: placed by a point short of the post, the robot faced back down the track.
    auto past_post = [&] {
        if (r->robot_point < 1 || r->robot_point >= r->robot_path.count)
            return false;
        const line_point *pts = (const line_point *)r->robot_path.items;
        const line_point &at = pts[r->robot_point], &before = pts[r->robot_point - 1];
        return (at.x - post->x) * (at.x - before.x) + (at.z - post->z) * (at.z - before.z) > 0;
    };
    while (!past_post() && race.step_counter < race.gate_drop_step + 20 * 128)
        race_step();
    ASSERT_TRUE(past_post()) << "the robot rode up to the post";
    const line_point &target = ((const line_point *)r->robot_path.items)[r->robot_point];
    // Facing the post from 4.5 ft, the path point beyond it 25 degrees off to the right.
    float wx = target.x - post->x, wz = target.z - post->z, w = std::hypot(wx, wz);
    ASSERT_GT(w, 10);
    const float turn = 25 * 3.14159265f / 180;
    float fx = (wx * std::cos(turn) + wz * std::sin(turn)) / w, fz = (wz * std::cos(turn) - wx * std::sin(turn)) / w;
    float x = post->x - 4.5f * fx, z = post->z - 4.5f * fz;
    // The bike carried there, its path and progress kept.
    const dReal *m = dBodyGetRotation(r->bodies[body_frame]);
    turn_about(r, std::atan2(-fx, -fz) - std::atan2((float)m[2], (float)m[10]));
    const dReal *p0 = dBodyGetPosition(r->bodies[body_frame]);
    float px = (float)p0[0], pz = (float)p0[2];
    bike_move(r, x - px, terrain_height(&the_track, x, z) - terrain_height(&the_track, px, pz) + 0.25f, z - pz);
    dJointGroupEmpty(contact_group);
    const int placed = race.step_counter;
    int recovered = 0;
    float wedged_speed = -1;
    while (race.step_counter < placed + 16 * 128 && !recovered) {
        race_step();
        if (race.step_counter == placed + 1) {
            r->robot_words[1] = 3;
            r->robot_words[0] = placed;
        }
        if (race.step_counter == placed + 3 * 128)
            wedged_speed = (float)std::sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(r->bodies[body_frame])));
        if (race.step_counter > placed + 1 && r->robot_words[1] == 0)
            recovered = race.step_counter;
    }
    printf("%.1f ft/s after 3 s, recovered after %.1f s\n", wedged_speed, recovered ? (recovered - placed) / 128.0 : -1.0);
    EXPECT_LT(wedged_speed, 2) << "it was wedged";
    EXPECT_NE(recovered, 0) << "and got away from it, back to riding its path, within 16 s";
}
// The horizontal distance from a point to a robot's path (its polyline).
float off_path(const rider *r, float x, float z)
{
    const line_point *p = (const line_point *)r->robot_path.items;
    float best = 1e9f;
    for (int k = 0; k + 1 < r->robot_path.count; k++) {
        float ax = p[k].x, az = p[k].z, dx = p[k + 1].x - ax, dz = p[k + 1].z - az;
        float l2 = dx * dx + dz * dz, t = l2 > 0 ? std::clamp(((x - ax) * dx + (z - az) * dz) / l2, 0.0f, 1.0f) : 0;
        best = std::min(best, std::hypot(x - ax - t * dx, z - az - t * dz));
    }
    return best;
}

// A full grid on Pebble Pit launches along its files: with the bars held straight through the
// launch, bikes leaning a little turned off their lanes, neighbours 6 ft apart met at 30 ft/s
// and fell, and the riders behind them in their files piled in (this line-up lost one so at
// every skill).
TEST_F(robot_race, FullGridLaunchesAlongItsFiles)
{
    const int bikes[3] = {lineup_robot, lineup_robot_250, lineup_robot_125};
    int lineup[race_slots];
    for (int i = 0; i < race_slots; i++)
        lineup[i] = bikes[i % 3];
    race.step_counter = 1; // the robots' order
    reset(lineup, 0, 0, 0, 3, 1);
    float worst = 0, worst_lean = 0;
    int worst_slot = -1;
    while (race.step_counter < race.gate_drop_step + 4 * 128) {
        race_step();
        if (race.step_counter <= race.gate_drop_step)
            continue;
        for (int s = 0; s < race_slots; s++) {
            const rider *r = race_rider(s);
            ASSERT_NE(r, nullptr);
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            float d = off_path(r, (float)p[0], (float)p[2]);
            if (d > worst)
                worst = d, worst_slot = s;
            worst_lean = std::max(worst_lean, std::fabs(body_lean_angle(r->bodies[body_frame])));
        }
    }
    printf("at most %.2f ft off its path (slot %d), leaning at most %.2f rad, in the first 4 s\n", worst, worst_slot,
           worst_lean);
    EXPECT_LT(worst, 1.5f) << "every robot keeps to its file";
    EXPECT_LT(worst_lean, 0.8f) << "and none falls";
}

// Two full rows on Pebble Pit's grid launch without riding into each other: a robot that got
// away sooner than the rider in front of it (the rows stand a bike's length and a few feet
// apart) rode into him within a second of the drop, and riders went down.
TEST_F(robot_race, SecondRowLaunchesWithoutRidingIntoTheFirst)
{
    int lineup[race_slots] = {};
    for (int i = 0; i < 16; i++)
        lineup[i] = lineup_robot;
    reset(lineup, 0, 0, 0, 2, 1);
    int crashed = 0;
    while (race.step_counter < race.gate_drop_step + 4 * 128) {
        race_step();
        for (int s = 0; s < 16; s++)
            if (race_rider(s) && race_rider(s)->crash_countdown > 0 && !(crashed & (1 << s))) {
                crashed |= 1 << s;
                printf("slot %d crashed %.2f s after the drop\n", s, (race.step_counter - race.gate_drop_step) / 128.0);
            }
    }
    EXPECT_EQ(crashed, 0);
}
