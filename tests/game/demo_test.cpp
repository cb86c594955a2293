// Demo files: the header, what a demo may name, frame sets, truncated files, recording,
// seeking and rewinding, and the fast-lap copy of the time trial.
#include "game/demo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "data/files.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "game/engine_sound.h"
#include "game/lists.h"
#include "game/options.h"
#include "media/glcaps.h"
#include "media/model.h"
#include "media/texture.h"
#include "sim/bike.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

// The path comes back in memory that must be freed, so it is copied into a std::string first and
// callers own nothing. A null path becomes an empty string, which fopen cannot open.
std::string home_path(const char *name)
{
    char *p = data_write_path(name);
    std::string s = p ? p : "";
    free(p);
    return s;
}

// Returns void because ASSERT_NE can only be used in a void function. A failed assertion leaves
// this helper, not the calling test. The length comes from bytes.size(), so frame data may hold
// zero bytes.
void write_file(const char *name, const std::string &bytes)
{
    std::string path = home_path(name);
    data_make_parents(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A missing file reads as an empty string, the same as an empty one; use file_exists to tell them
// apart.
std::string read_file(const char *name)
{
    std::ifstream in(home_path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int file_exists(const char *name)
{
    FILE *f = fopen(home_path(name).c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

// Filler frame data for tests that look only at the header: 2 sets of 3 riders at 39 bytes make
// 234 bytes. The cast comes first so that the whole product is computed as size_t.
std::string frames(int sets, int riders, int size, uint8_t fill = 0x40)
{
    return std::string((size_t)sets * riders * size, (char)fill);
}

// The demo code works on globals (race, options, track_dirs, the_track), so each test starts from
// values set here and hands back closed streams and freed riders.
struct demo_fixture : ::testing::Test {
    void SetUp() override
    {
        // Assigned anew for each test, which also drops the names RefusedHeaders adds.
        track_dirs = {"copperhollow", "pebblepit"};
        options.playback_demo_name = "@demos/test.kvdemo";
        race.time_trial = 0;
        race_net = {};
        race.step_counter = 0;
        // Slots are only cleared, not freed; TearDown has already freed the riders of the test
        // before. The kind set here is also what marks a rider as one that is not recorded.
        for (int i = 0; i < race_slots; i++) {
            race.riders[i] = nullptr;
            race.rider_kinds[i] = rider_kind_outside;
        }
    }
    void TearDown() override
    {
        demo_play_close();
        demo_record_stop();
        race_free_riders(0);
        options.playback_demo_name = nullptr;
        the_track.track_dir = nullptr;
    }
};

TEST_F(demo_fixture, FrameSizeAndHeaderTable)
{
    EXPECT_EQ(demo_frame_size(4), 26);
    EXPECT_EQ(demo_frame_size(5), 39);
    // An unknown version has frame size 0.
    EXPECT_EQ(demo_frame_size(3), 0);
    struct row {
        const char *line;
        // Expected fields for accepted lines; refused lines are compared by ok alone. "KV04 1
        // 7680" names no laps, so laps and has_laps are both 0, and a version 4 line always yields
        // drop step 1792, since it carries none. The rows also pin the limits from both sides: 40
        // riders pass and 41 fail, 10000 laps pass and 10001 fail, length 11059200 passes and
        // 11059201 fails.
        int ok, version = 0, count = 0, length = 0, laps = 0, has_laps = 0, drop = 0;
    } rows[] = {
        {"KV05 2 0 3 1800", 1, 5, 2, 0, 3, 1, 1800},
        {"KV04 1 7680 2", 1, 4, 1, 7680, 2, 1, 1792},
        {"KV04 1 7680", 1, 4, 1, 7680, 0, 0, 1792},
        {"KV05 40 0 1 1", 1, 5, 40, 0, 1, 1, 1},
        {"KV05 0 0 1 1", 1, 5, 0, 0, 1, 1, 1},
        {"KV05 41 0 1 1", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 -1 0 1 1", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 2000000000 0 1 1", 0, 0, 0, 0, 0, 0, 0},
        {"KV06 1 0 1 1", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 2", 0, 0, 0, 0, 0, 0, 0},
        {"kv05 1 0 1 1", 0, 0, 0, 0, 0, 0, 0},
        // The race it describes must be one a race can be.
        {"KV05 1 11059200 10000 11059200", 1, 5, 1, 11059200, 10000, 1, 11059200},
        {"KV05 1 0 2147483647 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 0 10001 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 0 -1 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 11059201 1 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 -7680 1 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 99999999999999999999 1 1800", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 0 1 2147483647", 0, 0, 0, 0, 0, 0, 0},
        {"KV05 1 0 1 -5", 0, 0, 0, 0, 0, 0, 0},
        {"KV04 1 2147483647", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        demo_header h;
        // Fatal, because the fields of h mean something only if the line was accepted.
        ASSERT_EQ(demo_header_parse(r.line, &h), r.ok) << r.line;
        if (!r.ok)
            continue;
        EXPECT_EQ(h.version, r.version) << r.line;
        EXPECT_EQ(h.rider_count, r.count) << r.line;
        EXPECT_EQ(h.race_length, r.length) << r.line;
        EXPECT_EQ(h.race_laps, r.laps) << r.line;
        EXPECT_EQ(h.has_laps, r.has_laps) << r.line;
        EXPECT_EQ(h.gate_drop_step, r.drop) << r.line;
    }
}

TEST_F(demo_fixture, OpenReadsRidersAndKeepsOnlySafeNames)
{
    // After the version line and the track come two lines per rider: bike|gear|bike
    // texture|wheels|helmet, then the number. The second rider's textures each break the naming
    // rule differently: no leading @, an absolute path, a .. part, a backslash. Its two surplus
    // fields are ignored.
    std::string header = "KV05 3 7680 4 1800\ncopperhollow\n"
                         "kx125|@rider_body-alt1.png|@kx125-alt1.png|@wheels-alt1.png|@rider_head-alt2.png\n1234\n"
                         "crf250|../../../etc/passwd|/etc/shadow|@a/../../b.png|@x\\y.png|extra|dropped\n5\n"
                         "|||\n\n";
    write_file("@demos/test.kvdemo", header + frames(2, 3, 39));
    // A value the header does not hold, so that the 4 checked below can only have come from the
    // file.
    race.race_laps = 99;
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_STREQ(demo_track_name, "copperhollow");
    EXPECT_EQ(demo_rider_count, 3);
    EXPECT_EQ(demo_version, 5);
    // Frames start at the byte right after the last number line; seeking counts from here.
    EXPECT_EQ(demo_data_start, (int)header.size());
    EXPECT_EQ(race.race_length, 7680);
    EXPECT_EQ(race.race_laps, 4);
    EXPECT_EQ(race.gate_drop_step, 1800);
    EXPECT_STREQ(race.demo_riders[0].bike, "kx125");
    EXPECT_STREQ(race.demo_riders[0].gear_texture, "@rider_body-alt1.png");
    EXPECT_STREQ(race.demo_riders[0].bike_texture, "@kx125-alt1.png");
    EXPECT_STREQ(race.demo_riders[0].wheel_texture, "@wheels-alt1.png");
    EXPECT_STREQ(race.demo_riders[0].helmet_texture, "@rider_head-alt2.png");
    // The file says 1234; only the first three characters are kept.
    EXPECT_STREQ(race.demo_riders[0].number, "123");
    EXPECT_STREQ(race.demo_riders[1].bike, "crf250");
    // A refused texture name becomes null, but the rider keeps its bike and number and the demo
    // still opens.
    EXPECT_EQ(race.demo_riders[1].gear_texture, nullptr);
    EXPECT_EQ(race.demo_riders[1].bike_texture, nullptr);
    EXPECT_EQ(race.demo_riders[1].wheel_texture, nullptr);
    EXPECT_EQ(race.demo_riders[1].helmet_texture, nullptr);
    EXPECT_STREQ(race.demo_riders[1].number, "5");
    // An empty bike field gives null, while an empty number line gives an empty string.
    EXPECT_EQ(race.demo_riders[2].bike, nullptr);
    EXPECT_STREQ(race.demo_riders[2].number, "");
}

TEST_F(demo_fixture, RefusedHeaders)
{
    // Both names are added to the known tracks, so length alone decides: 1023 characters are
    // accepted, 1024 refused.
    std::string long_name(1023, 'a'), longer(1024, 'b');
    track_dirs.push_back(long_name);
    track_dirs.push_back(longer);
    struct row {
        std::string file;
        int ok;
    } rows[] = {
        {"KV05 1 0 1 1\n" + long_name + "\nkx125||||\n1\n", 1},
        {"KV05 1 0 1 1\n" + longer + "\nkx125||||\n1\n", 0},
        {"KV05 1 0 1 1\ncopperhollow\nkx125||||", 0},             // rider line without its newline
        {"KV05 1 0 1 1\ncopperhollow\nkx125||||\n1", 0},          // number line without its newline
        {"KV05 41 0 1 1\ncopperhollow\n", 0},                     // more riders than slots
        {"KV05 0 0 1 1\n../../outside\n", 0},                     // a path, not a known track
        {"KV05 0 0 1 1\n@copperhollow\n", 0},
        {"KV05 0 0 1 1\n/work\n", 0},
        {"KV05 0 0 1 1\npebblepit\n", 1},
        {"KV05 0 0 2147483647 1\npebblepit\n", 0},                // more laps than a race can have
        {"", 0},
    };
    for (const row &r : rows) {
        write_file("@demos/test.kvdemo", r.file);
        EXPECT_EQ(demo_play_open(), r.ok) << r.file.substr(0, 40);
        // A refused open must leave nothing behind, neither from its own partly read header nor
        // from an accepted row before it.
        if (!r.ok) {
            EXPECT_EQ(playback_stream, nullptr);
            EXPECT_EQ(demo_track_name, nullptr);
            EXPECT_EQ(demo_rider_count, 0);
        }
        // Also runs after a refused open, so closing with no stream open has to work.
        demo_play_close();
    }
    options.playback_demo_name = "@demos/missing.kvdemo";
    EXPECT_EQ(demo_play_open(), 0);
}

// Two demo riders on the track, driven from the file.
struct playback_fixture : demo_fixture {
    // The base SetUp must run first: it clears the rider slots and would lose the riders created
    // here. The world has to exist before rider_create, and a failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        demo_fixture::SetUp();
        ASSERT_TRUE(world_create());
        // The same 1024 and -20 as the pose_scale in frame_set, so a frame encoded there decodes
        // to the same position.
        pose_world = {1024, -20, nullptr};
        // Slots with gaps on purpose: the first recorded rider drives slot 2 and the second slot
        // 5, so frames go to occupied slots in order, not to slots 0 and 1.
        for (int slot : {2, 5}) {
            race.riders[slot] = rider_create("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
            race.rider_kinds[slot] = rider_kind_outside;
            bike_disable(race.riders[slot]);
        }
        for (int slot = 0; slot < race_slots; slot++)
            engine_sound_volume(slot, -1);
    }
    // A frame set in which both riders stand at x = 100 + step.
    static std::string frame_set(int step, int version = 5)
    {
        // The second rider stands 10 further along x, so step 3 gives 103 and 113, and a mix-up of
        // riders shows. A version 4 frame is the first 26 bytes of the same encoding, a version 5
        // frame the first 39.
        std::string out;
        for (int i = 0; i < 2; i++) {
            pose_values v;
            v.frame_pos[0] = 100.0f + step + 10 * i;
            v.frame_pos[1] = 10;
            v.frame_pos[2] = 100;
            uint8_t bytes[pose_frame_size];
            pose_scale s = {1024, -20, 1, 1};
            pose_frame_encode(v, s, bytes);
            out.append((const char *)bytes, version == 5 ? 39 : 26);
        }
        return out;
    }
    // Reads the physics body itself, so the tests check where the rider really ended up and not
    // what was read from the file.
    static float frame_x(int slot) { return (float)dBodyGetPosition(race.riders[slot]->bodies[body_frame])[0]; }
};

TEST_F(playback_fixture, FramesDriveTheRidersUntilATruncatedEnd)
{
    std::string file = "KV05 2 0 1 1800\ncopperhollow\nkx125||||\n1\nkx125||||\n2\n";
    for (int s = 0; s < 3; s++)
        file += frame_set(s);
    // 50 bytes are one whole frame of 39 and 11 bytes of the next.
    file += frame_set(3).substr(0, 50); // the last set cut off inside the second rider
    write_file("@demos/test.kvdemo", file);
    ASSERT_EQ(demo_play_open(), 1);
    for (int s = 0; s < 3; s++) {
        demo_play_frames();
        EXPECT_NEAR(frame_x(2), 100 + s, 0.01);
        EXPECT_NEAR(frame_x(5), 110 + s, 0.01);
        EXPECT_EQ(engine_sound_scale(2), 1);
    }
    demo_play_frames(); // first rider's frame is whole, the second's is cut
    // Each rider's frame is applied on its own: rider 2 moves on to 103, while rider 5 stays at
    // 112 from the set before and falls silent.
    EXPECT_NEAR(frame_x(2), 103, 0.01);
    EXPECT_NEAR(frame_x(5), 112, 0.01);
    EXPECT_EQ(engine_sound_scale(2), 1);
    EXPECT_EQ(engine_sound_scale(5), 0);
    for (int i = 0; i < 5; i++)
        demo_play_frames(); // past the end: riders stay, silent
    EXPECT_EQ(engine_sound_scale(2), 0);
    EXPECT_NEAR(frame_x(2), 103, 0.01);
}

TEST_F(playback_fixture, Version4DemoPlaysWithShortFrames)
{
    std::string file = "KV04 2 0\ncopperhollow\nkx125||||\n1\nkx125||||\n2\n";
    // The second set starts 52 bytes into the frame data; reading with the 39-byte size would land
    // in the wrong place and miss x = 101.
    for (int s = 0; s < 2; s++)
        file += frame_set(s, 4);
    write_file("@demos/test.kvdemo", file);
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(race.gate_drop_step, 1792);
    demo_play_frames();
    demo_play_frames();
    EXPECT_NEAR(frame_x(2), 101, 0.01);
    EXPECT_NEAR(frame_x(5), 111, 0.01);
}

TEST_F(playback_fixture, MoreRecordedRidersThanSlotsSkipsTheirFrames)
{
    std::string file = "KV05 3 0 1 1800\ncopperhollow\nkx125||||\n1\nkx125||||\n2\nkx125||||\n3\n";
    // The third rider has no slot, but its 39 bytes must still be read past. Otherwise the second
    // call would start on these zeros and give them to rider 2.
    for (int s = 0; s < 2; s++)
        file += frame_set(s) + std::string(39, '\0');
    write_file("@demos/test.kvdemo", file);
    ASSERT_EQ(demo_play_open(), 1);
    demo_play_frames();
    demo_play_frames();
    EXPECT_NEAR(frame_x(2), 101, 0.01);
    EXPECT_NEAR(frame_x(5), 111, 0.01);
}

TEST_F(playback_fixture, SkipAndRewindLandOnTheirSteps)
{
    std::string file = "KV05 2 0 1 1800\ncopperhollow\nkx125||||\n1\nkx125||||\n2\n";
    // Positions repeat from set 300 on; the steps checked below, 228 and 2, lie before that, so x
    // = 100 + step holds for them.
    for (int s = 0; s < 400; s++)
        file += frame_set(s % 300);
    write_file("@demos/test.kvdemo", file);
    ASSERT_EQ(demo_play_open(), 1);
    timing_course = {};
    // Rider 2 passed gates at steps 50 and 90.
    rider_set_checkpoint_step(race.riders[2], 0, 50);
    rider_set_checkpoint_step(race.riders[2], 1, 90);
    race.riders[2]->checkpoints_passed = 2;
    // Set so that the rewind can be seen to clear it.
    race.race_over = 1;
    race.step_counter = 100;
    demo_skip(1);
    // One skip is 128 steps: 100 + 128 = 228. Both gates lie before that step, so the count stays
    // at 2.
    EXPECT_EQ(race.step_counter, 228);
    EXPECT_NEAR(frame_x(2), 100 + 228, 0.01); // the frames of steps 227 and 228, as plain playback
    EXPECT_EQ(rider_checkpoints_passed(race.riders[2]), 2);
    // Only the counter goes back; the stream still stands behind set 228. That x is right after
    // the rewind shows that the place in the file follows from the step, not from where the stream
    // was.
    race.step_counter = 100;
    demo_skip(-1);
    // 100 - 128 would be -28; the rewind stops at step 2 instead. Gates passed at 50 and 90 now
    // lie ahead, so the count drops to 0.
    EXPECT_EQ(race.step_counter, 2);
    EXPECT_NEAR(frame_x(2), 102, 0.01);
    EXPECT_EQ(rider_checkpoints_passed(race.riders[2]), 0);
    EXPECT_EQ(race.race_over, 0);
    // Not while a rider of the player's or a robot is on the track.
    race.rider_kinds[5] = rider_kind_robot;
    demo_skip(1);
    EXPECT_EQ(race.step_counter, 2);
}

TEST_F(playback_fixture, RecordingWritesHeaderAndFramesAndKeepsTheName)
{
    // Written as the header's track line. It must be one of track_dirs, or demo_play_open below
    // would refuse the recording.
    the_track.track_dir = "copperhollow";
    race.rider_kinds[2] = rider_kind_human;
    race.rider_kinds[5] = rider_kind_robot;
    race.riders[7] = rider_create("crf250(2008)", 7, "9", nullptr, nullptr, nullptr, nullptr); // a demo rider: not recorded
    race.race_length = 0;
    race.race_laps = 3;
    race.gate_drop_step = 1800;
    demo_write_header();
    ASSERT_NE(record_stream, nullptr);
    demo_write_frames();
    demo_write_frames();
    // Under its own name and flushed at every step: a game that ends here keeps it all.
    std::string header = "KV05 2 0 3 1800\ncopperhollow\nkx125||||\n1\nkx125||||\n1\n";
    std::string text = read_file("@demos/default.kvdemo");
    ASSERT_EQ(text.substr(0, header.size()), header);
    // 2 sets of 2 riders at 39 bytes: 156 bytes after the header. The stream is still open here,
    // so the bytes are there only because each step is flushed.
    EXPECT_EQ(text.size(), header.size() + 2 * 2 * 39);
    EXPECT_FALSE(file_exists("@demos/default.kvdemo.part"));
    demo_write_frames();
    EXPECT_EQ(read_file("@demos/default.kvdemo").size(), header.size() + 3 * 2 * 39);
    demo_record_stop();
    text = read_file("@demos/default.kvdemo");
    ASSERT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.size(), header.size() + 3 * 2 * 39);
    // It plays back in this game.
    options.playback_demo_name = nullptr;
    // With no playback name set, the file opened is the default recording just made.
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(demo_rider_count, 2);
    // Never recorded over while it plays: it stays whole.
    demo_write_header();
    // Opening the file for writing would empty it under the playback, so no recording starts.
    EXPECT_EQ(record_stream, nullptr);
    demo_play_close();
    EXPECT_EQ(read_file("@demos/default.kvdemo").size(), header.size() + 3 * 2 * 39);
    // namedemo: the next closed recording is kept under that name.
    demo_save_name = "mine.kvdemo";
    demo_write_header();
    demo_write_frames();
    demo_record_stop();
    EXPECT_TRUE(file_exists("@demos/mine.kvdemo"));
    // The name serves for one recording; left set, it would apply to the next one too.
    EXPECT_TRUE(demo_save_name.empty());
}

TEST_F(demo_fixture, FastLapCopyNeverLosesTheGhost)
{
    the_track.track_dir = "copperhollow";
    write_file("@copperhollow/fastlap.kvdemo", "old ghost");
    // The home folder outlives a test run, so a last lap from an earlier run may still be there.
    remove(home_path("@copperhollow/lastlap.kvdemo").c_str());
    EXPECT_EQ(demo_copy_fast_lap(), 0); // no last lap: the ghost stays
    EXPECT_EQ(read_file("@copperhollow/fastlap.kvdemo"), "old ghost");
    write_file("@copperhollow/lastlap.kvdemo", "");
    EXPECT_EQ(demo_copy_fast_lap(), 0); // an empty last lap neither
    EXPECT_EQ(read_file("@copperhollow/fastlap.kvdemo"), "old ghost");
    // The differing last byte shows up a copy that stops short or loses its end.
    std::string lap(5000, 'x');
    lap[4999] = 'y';
    write_file("@copperhollow/lastlap.kvdemo", lap);
    EXPECT_EQ(demo_copy_fast_lap(), 1);
    EXPECT_EQ(read_file("@copperhollow/fastlap.kvdemo"), lap);
    // No temporary file may remain after a successful copy.
    EXPECT_FALSE(file_exists("@copperhollow/fastlap.kvdemo.part"));
}

} // namespace

// With a GL context the riders' graphics names go into the header, so a demo recorded in the
// game replays with the same bikes, wheels, kit and helmets. The pictures stand in the home
// folder, the first data folder.
TEST_F(demo_fixture, RecordingKeepsTheRidersGraphicsNames)
{
    ASSERT_TRUE(world_create());
    // 48 bytes are 4 x 4 pixels of 3 bytes each, as the P6 header declares.
    const std::string ppm = "P6\n4 4\n255\n" + std::string(48, '\x7f');
    const std::string qm = "QM1\n32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";
    const char *pictures[] = {"@kx125.png", "@kx125-alt1.png", "@wheels.png", "@rider_body.png", "@rider_head.png",
                              "@rider_head-alt2.png"};
    const char *models[] = {"@kx125_frame.qm", "@front_wheel.qm", "@rear_wheel.qm", "@rider_body.qm", "@rider_head.qm"};
    for (const char *name : pictures)
        write_file(name, ppm);
    for (const char *name : models)
        write_file(name, qm);
    gl_caps.texture_units = 1;
    // The argument order differs from the header's: helmet comes before bike texture here, but is
    // the last field there. Gear and wheels are passed as null, and the header must still name the
    // pictures in use, @rider_body.png and @wheels.png.
    race.riders[3] = rider_create("kx125", 3, "5", nullptr, "@rider_head-alt2.png", "@kx125-alt1.png", nullptr);
    race.rider_kinds[3] = rider_kind_human;
    the_track.track_dir = "copperhollow";
    race.race_length = 0;
    race.race_laps = 2;
    race.gate_drop_step = 1700;
    demo_write_header();
    demo_record_stop();
    std::string text = read_file("@demos/default.kvdemo");
    EXPECT_NE(text.find("kx125|@rider_body.png|@kx125-alt1.png|@wheels.png|@rider_head-alt2.png\n5\n"),
              std::string::npos)
        << text.substr(0, 200);
    // Riders go first, while the textures, models and world they use still exist; the world goes
    // last. TearDown then calls race_free_riders again on the emptied slots.
    race_free_riders(0);
    textures_reset();
    models_reset();
    // Global as well, so it goes back to its defaults for tests that run later in the same
    // process.
    gl_caps = gl_capabilities{};
    // Left in the home folder, these files would be found by later tests, and a header expected to
    // read kx125|||| would name textures.
    for (const char *name : pictures)
        remove(home_path(name).c_str());
    for (const char *name : models)
        remove(home_path(name).c_str());
    world_destroy();
}
