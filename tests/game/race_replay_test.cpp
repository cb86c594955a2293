// A short race on the sample track, recorded to a demo and played back: a scripted player
// (held throttle and steering from an input table) and a scripted robot race over a short
// course of three checkpoints ahead of the start gate. Played back, the riders take the
// recorded poses frame for frame, and the classification and "results.txt" come out the same.
#include "game/race.h"

#include <gtest/gtest.h>

#include "tests/game/race_helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "game/demo.h"
#include "game/race_reset.h"
#include "game/rules.h"
#include "game/lists.h"
#include "game/options.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Inputs held from a step counted from the gate drop until the next row.
struct input_row {
    // Rows must stand in rising order of this value, since input_at stops at the first row that is
    // not yet due.
    int from; // steps after the drop
    float throttle, steer, brake;
};
// The first row starts far below zero, so it covers the wait before the gate drops: no throttle
// and full brake. The row at 0 then releases the brake on the drop itself.
const input_row player_inputs[] = {
    {-100000, 0, 0, 1}, {0, 0.7f, 0, 0}, {120, 1.0f, 0.02f, 0}, {260, 0.8f, 0, 0},
};
const input_row robot_inputs[] = {
    {-100000, 0, 0, 1}, {10, 0.7f, 0, 0}, {150, 1.0f, 0.01f, 0},
};

// Returns the last row whose start has been reached, counting from the gate drop. For the player
// at 130 steps after the drop, rows 0 and 120 are due and 260 is not, so the third row is
// returned: throttle 1.0, steer 0.02.
const input_row &input_at(const input_row *table, int count, int step)
{
    int i = 0;
    // The count check comes first, so the row past the end is not read and the last row stays in
    // force for the rest of the race.
    while (i + 1 < count && step - race.gate_drop_step >= table[i + 1].from)
        i++;
    return table[i];
}

// Sets every control the script covers, so nothing chosen earlier for these controls remains. The
// single brake value goes to both the front and the rear brake.
void hold(rider *r, const input_row &in)
{
    rider_set_throttle(r, in.throttle);
    rider_set_steer(r, in.steer);
    rider_set_front_brake(r, in.brake);
    rider_set_rear_brake(r, in.brake);
    rider_set_clutch(r, 1);
}

// The robot's driver for this test: its script, over whatever the robot driver chose.
void scripted_robot(rider *r)
{
    // The kind check leaves the human rider alone, whose inputs the test sets before each
    // race_step. The 3 is the row count of robot_inputs and must change with the table.
    if (race.rider_kinds[r->slot] == rider_kind_robot)
        hold(r, input_at(robot_inputs, 3, race.step_counter));
}

// A reset on Pebble Pit.
void reset(const int *given, int play_demo, int record_demo, int time_limit, int laps, int skill)
{
    reset_on("pebblepit", given, play_demo, record_demo, time_limit, laps, skill);
}

// Three checkpoints 30, 60 and 90 ft ahead of gate 0; each list is the three of them.
checkpoint course[3];
// Indices into course: the first three entries serve the first lap, the next three a later lap,
// matching the two lengths of 3 set in use_short_course.
int course_lists[6] = {0, 1, 2, 0, 1, 2};
// Holds the track's own pointers and counts, not copies of the arrays, so it is good only while
// those arrays live.
struct timing_saved {
    checkpoint *points;
    int count, *lists, first, lap, first_segments, lap_segments;
} saved;

// Call this after a reset, because it reads the start gate of the loaded track and replaces that
// track's checkpoints.
void use_short_course()
{
    saved = {the_track.gates.checkpoints, the_track.gates.checkpoint_count, the_track.gates.lap_lists, the_track.gates.first_lap_length, the_track.gates.lap_length, the_track.gates.first_segments, the_track.gates.lap_segments};
    float yaw = the_track.gates.start_gate_yaw[0];
    // Unit vector pointing ahead of the gate on the ground plane. A yaw of 0 gives (0, -1), so
    // ahead is then negative z.
    float fx = -std::sin(yaw), fz = -std::cos(yaw);
    for (int k = 0; k < 3; k++) {
        float d = 30.0f * (k + 1);
        // Only x and z are set. The height stays zero because course has static storage.
        course[k].point[0] = the_track.gates.start_gate_pos[0][0] + fx * d;
        course[k].point[2] = the_track.gates.start_gate_pos[0][2] + fz * d;
        course[k].vector[0] = fx;
        course[k].vector[2] = fz;
        course[k].length = 25;
    }
    the_track.gates.checkpoints = course;
    the_track.gates.checkpoint_count = 3;
    the_track.gates.lap_lists = course_lists;
    the_track.gates.first_lap_length = the_track.gates.lap_length = 3;
    the_track.gates.first_segments = the_track.gates.lap_segments = 3;
    // Comes after the fields above are set, so that the race's timing is taken from the short
    // course.
    race_timing_from_track();
}

// The sample data set's gate bar stands up in its resting orientation, which is where the
// race drops a flap to; the gates lose their shapes here so the riders get away.
std::vector<std::pair<int, struct shape *>> gate_shapes;
// Takes the shape pointer off each start gate's statue and remembers it by statue index for
// restore_start_gates.
void clear_start_gates()
{
    for (int g = 0; g < the_track.gates.start_gate_count; g++) {
        int index = the_track.gates.start_gate_statue[g];
        // A gate may have no valid statue index; such a gate is passed over.
        if (index < 0 || index >= the_track.objects.statues.count)
            continue;
        statue &s = ((statue *)the_track.objects.statues.items)[index];
        // If two gates name the same statue, the second finds a null shape and records nothing, so
        // the saved list holds no null to restore.
        if (s.shape)
            gate_shapes.push_back({index, s.shape});
        s.shape = nullptr;
    }
}
void restore_start_gates()
{
    for (auto &[index, shape] : gate_shapes)
        if (index < the_track.objects.statues.count)
            ((statue *)the_track.objects.statues.items)[index].shape = shape;
    // Emptying the list makes a second restore do nothing.
    gate_shapes.clear();
}

void restore_course()
{
    restore_start_gates();
    the_track.gates.checkpoints = saved.points;
    the_track.gates.checkpoint_count = saved.count;
    the_track.gates.lap_lists = saved.lists;
    the_track.gates.first_lap_length = saved.first;
    the_track.gates.lap_length = saved.lap;
    the_track.gates.first_segments = saved.first_segments;
    the_track.gates.lap_segments = saved.lap_segments;
}

// Reads a whole file from the data write path. A null path or a file that cannot be opened gives
// an empty string, which the test checks for. Binary mode keeps the "\r\n" that without_date
// searches for.
std::string read_home(const char *name)
{
    char *path = data_write_path(name);
    std::ifstream in(path ? path : "", std::ios::binary);
    free(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct pose_record {
    double frame[3], rider[3], quat[4];
};

// ODE returns pointers to the body's current state, which the next step changes, so the values are
// copied out.
pose_record pose_of(const rider *r)
{
    pose_record p;
    const dReal *f = dBodyGetPosition(r->bodies[body_frame]);
    const dReal *b = dBodyGetPosition(r->bodies[body_rider]);
    const dReal *q = dBodyGetQuaternion(r->bodies[body_frame]);
    for (int k = 0; k < 3; k++)
        p.frame[k] = f[k], p.rider[k] = b[k];
    for (int k = 0; k < 4; k++)
        p.quat[k] = q[k];
    return p;
}

// Cuts from "|Date=" up to the first line end, keeping the line end: "A|Date=x\r\nB" becomes
// "A\r\nB". This relies on the date being the last field of the first line. Text lacking either
// marker is returned unchanged.
std::string without_date(const std::string &results)
{
    size_t date = results.find("|Date=");
    size_t end = results.find("\r\n");
    if (date == std::string::npos || end == std::string::npos)
        return results;
    return results.substr(0, date) + results.substr(end);
}

TEST(race_replay, RecordedRacePlaysBackFrameForFrame)
{
    ASSERT_TRUE(world_create());
    track_dirs = {"copperhollow", "pebblepit"};
    options = game_options{};
    options.learn_lines = 0;
    race_rider_observer = scripted_robot;
    options.playback_demo_name = nullptr;
    char *results_path = data_write_path("@results.txt");
    // A results file left by an earlier run would otherwise pass the check that one was written.
    remove(results_path);

    // The race, recorded.
    int lineup_values[race_slots] = {lineup_human, lineup_robot_number + 20}; // robot 20 rides a kx125
    race.step_counter = 0;
    // Record on, play off, no time limit, one lap, skill 0.
    reset(lineup_values, 0, 1, 0, 1, 0);
    ASSERT_STREQ(the_track.track_dir, "pebblepit");
    ASSERT_NE(record_stream, nullptr);
    ASSERT_TRUE(race_rider(0) && race_rider(1));
    use_short_course();
    clear_start_gates();
    race_classify();
    // Bounds the loop, so a rider who gets stuck fails the test instead of hanging it.
    const int limit = race.gate_drop_step + 3000;
    std::vector<std::vector<pose_record>> recorded(1);
    // Entry 0 is the pose before the first step. One entry follows per race_step, so the step
    // counter serves as the index when playback looks up a pose.
    recorded[0] = {pose_of(race_rider(0)), pose_of(race_rider(1))};
    while (!race.race_over && race.step_counter < limit) {
        hold(race_rider(0), input_at(player_inputs, 4, race.step_counter));
        race_step();
        recorded.push_back({pose_of(race_rider(0)), pose_of(race_rider(1))});
    }
    ASSERT_TRUE(race.race_over) << "the race did not end by step " << race.step_counter;
    const int end_step = race.step_counter;
    // Copied because the playback race writes its own classification into the same global; the
    // passages below are kept for the same reason.
    classification_entry order[race_slots];
    int order_count = race.classification_count;
    for (int i = 0; i < order_count; i++)
        order[i] = race.final_classification[i];
    ASSERT_EQ(order_count, 2);
    std::vector<int> passages[2];
    for (int slot = 0; slot < 2; slot++)
        for (int i = 0; i < rider_checkpoints_passed(race_rider(slot)); i++)
            passages[slot].push_back(rider_checkpoint_step(race_rider(slot), i));
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(order[i].checkpoints_passed, 3);
    std::string results = read_home("@results.txt");
    ASSERT_FALSE(results.empty());
    EXPECT_NE(results.find("   7 |        kx125 |    1 |"), std::string::npos) << results;
    // Recording is ended before the demo file is read back.
    demo_record_stop();
    std::string demo = read_home("@demos/default.kvdemo");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(demo.rfind("KV05 2 0 1 ", 0), 0u);

    // Played back.
    remove(results_path);
    // The track gets its own checkpoints and gate shapes back before the next reset works on it.
    restore_course();
    // With the script gone, the riders' motion has to come from the demo. The lineup is all zeros
    // too, yet two riders are expected.
    race_rider_observer = nullptr;
    int empty[race_slots] = {};
    reset(empty, 1, 0, 0, 1, 0);
    ASSERT_EQ(demo_rider_count, 2);
    ASSERT_TRUE(race_rider(0) && race_rider(1));
    EXPECT_EQ(race.rider_kinds[0], rider_kind_outside);
    EXPECT_EQ(race.rider_kinds[1], rider_kind_outside);
    use_short_course();
    clear_start_gates();
    race_classify();
    int worst_step = -1;
    double worst = 0;
    while (!race.race_over && race.step_counter < limit) {
        race_step();
        // Playback that outlasts the recording has no pose to compare with; the step check after
        // the loop then reports the difference.
        if ((size_t)race.step_counter >= recorded.size())
            break;
        for (int slot = 0; slot < 2; slot++) {
            pose_record now = pose_of(race_rider(slot));
            const pose_record &then = recorded[race.step_counter][slot];
            for (int k = 0; k < 3; k++) {
                // Positions are folded into one largest per-axis difference, so a drift gives a
                // single failure naming its worst step. Rotations are checked on every step.
                double d = std::max(std::fabs(now.frame[k] - then.frame[k]), std::fabs(now.rider[k] - then.rider[k]));
                if (d > worst)
                    worst = d, worst_step = race.step_counter;
            }
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(now.quat[k], then.quat[k], 1e-4) << "step " << race.step_counter;
        }
    }
    EXPECT_LT(worst, 2e-3) << "worst at step " << worst_step;
    for (int slot = 0; slot < 2; slot++) {
        std::vector<int> again;
        for (int i = 0; i < rider_checkpoints_passed(race_rider(slot)); i++)
            again.push_back(rider_checkpoint_step(race_rider(slot), i));
        EXPECT_EQ(again, passages[slot]) << "slot " << slot;
    }
    ASSERT_TRUE(race.race_over);
    EXPECT_EQ(race.step_counter, end_step);
    ASSERT_EQ(race.classification_count, order_count);
    for (int i = 0; i < order_count; i++) {
        EXPECT_EQ(race.final_classification[i].slot, order[i].slot);
        EXPECT_EQ(race.final_classification[i].checkpoints_passed, order[i].checkpoints_passed);
        EXPECT_EQ(race.final_classification[i].step, order[i].step);
    }
    // The two files are written at different times, so the date is left out of the comparison.
    EXPECT_EQ(without_date(read_home("@results.txt")), without_date(results));

    // Skipped forward and rewound, the riders land on the recorded frame of the step landed
    // on, and plain playback goes on frame for frame from there.
    reset(empty, 1, 0, 0, 1, 0);
    use_short_course();
    clear_start_gates();
    race_classify();
    // A failed ASSERT in a lambda returns from the lambda alone; here it keeps the lookup below
    // within the recording.
    auto on_the_recording = [&](const char *what) {
        ASSERT_LT((size_t)race.step_counter, recorded.size()) << what;
        for (int slot = 0; slot < 2; slot++) {
            pose_record now = pose_of(race_rider(slot));
            const pose_record &then = recorded[race.step_counter][slot];
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(now.frame[k], then.frame[k], 2e-3) << what << " step " << race.step_counter;
                EXPECT_NEAR(now.rider[k], then.rider[k], 2e-3) << what << " step " << race.step_counter;
            }
        }
    };
    auto play = [&](int steps, const char *what) {
        for (int i = 0; i < steps; i++) {
            race_step();
            on_the_recording(what);
        }
    };
    while (race.step_counter < race.gate_drop_step + 60)
        race_step();
    on_the_recording("played");
    demo_skip(1);
    // One skip moves 128 steps: from 60 after the drop to 188.
    EXPECT_EQ(race.step_counter, race.gate_drop_step + 60 + 128);
    on_the_recording("skipped");
    play(10, "after the skip");
    demo_skip(-1);
    // Ten played steps led from 188 to 198, and going back 128 lands on 70.
    EXPECT_EQ(race.step_counter, race.gate_drop_step + 70);
    on_the_recording("rewound");
    play(10, "after the rewind");

    demo_play_close();
    restore_course();
    race_free_riders(0);
    free(results_path);
}

} // namespace
