// Track loading: the order of the files, the track hash over exactly the files it names,
// the flaggers, the hooks, load failure, and the whole sample track of the data set.
#include "track_fixture.h"

#include "track/lighting.h"
#include "track/terrain.h"

#include <cmath>
#include <algorithm>
#include <set>

namespace {

// Shared base of the tests below. They load into the one global the_track, so TearDown frees it
// after a test, also when an ASSERT ended the test early. The files written by the fixture helpers
// stay in the home folder, which is why tests that write tracks use directory names of their own.
struct track_files : ::testing::Test {
    void TearDown() override { track_free(); }
};

// Computes the expected hash independently of the loader: the raw bytes are joined in the given
// order, with no separators, and digested in one go. The order of the list therefore matters. A
// file that can't be opened adds nothing, because fixture_get then returns an empty string.
std::string hash_of(const std::vector<std::string> &files)
{
    std::string all;
    for (const std::string &f : files)
        all += fixture_get(f);
    uint8_t d[20];
    digest_of(all, d);
    return hex_of(d);
}

TEST_F(track_files, minimal_track_loads_and_hashes_its_terrain_files)
{
    fixture_minimal_track("minimal");
    ASSERT_EQ(fixture_load("minimal"), 1);
    EXPECT_STREQ(the_track.track_dir, "minimal");
    // With no description set for the directory, the title is the directory name.
    EXPECT_STREQ(the_track.track_title, "minimal");
    EXPECT_EQ(the_track.grid_size, fixture_grid);
    EXPECT_EQ(the_track.gates.checkpoint_count, 0);
    EXPECT_EQ(the_track.gates.start_gate_count, 0);
    EXPECT_EQ(the_track.objects.statues.count, 0);
    EXPECT_EQ(the_track.objects.flaggers.count, 0);
    // This track has no billboards file, yet the list isn't empty: the roost sprites take the
    // first roost_sprite_count places, so billboards from a file would start right after them.
    EXPECT_EQ(the_track.objects.billboards.count, roost_sprite_count);
    EXPECT_EQ(the_track.objects.first_file_billboard, roost_sprite_count);
    EXPECT_EQ(the_track.objects.first_file_statue, 0);
    // Index -1 means there is no such flagger; 0 can't serve for that, because it is a real
    // billboard index.
    EXPECT_EQ(the_track.objects.starter_flagger.billboard, -1);
    EXPECT_EQ(the_track.objects.lap_flagger.billboard, -1);
    EXPECT_EQ(the_track.map_texture, 0u);
    for (int i = 0; i < roost_sprite_count; i++)
        ASSERT_EQ(the_track.objects.roost_sprites[i], i);
    // The order list has room for two entries per billboard, so its count is checked against twice
    // the number of billboards.
    EXPECT_EQ(the_track.objects.billboard_order.count, 2 * the_track.objects.billboards.count);
    // The minimal track also has a shading.ppm, but it is left out of the expected list: the hash
    // is over the terrain heights, the texture list and the tile map.
    EXPECT_EQ(hex_of(the_track.track_hash), hash_of({"minimal/terrain.hf", "minimal/texturelist", "minimal/tilemap"}));
}

TEST_F(track_files, missing_terrain_fails_and_clears_the_names)
{
    fixture_put("noterrain/texturelist", "dirt.png\n");
    // A statues file is present on purpose, so the zero statue count below shows that a load
    // without terrain leaves no statues behind.
    fixture_put("noterrain/statues", "[1 0 1] 0 null null null\n");
    EXPECT_EQ(fixture_load("noterrain"), 0);
    EXPECT_EQ(the_track.track_dir, nullptr);
    EXPECT_EQ(the_track.track_title, nullptr);
    EXPECT_EQ(the_track.objects.statues.count, 0);
    // The failed load has already cleared the names, and freeing twice more must be harmless,
    // since fixture_load and TearDown both free without asking whether a track is loaded.
    track_free();
    track_free();
    // Without a directory name the load must report failure with 0.
    the_track.track_dir = nullptr;
    EXPECT_EQ(track_load(), 0);
}

// Builds a track with every optional file; returns the files the hash must cover, in order.
std::vector<std::string> full_fixture(const std::string &dir)
{
    fixture_minimal_track(dir);
    fixture_put(dir + "/tileinfo", "texture @dirt.png\nfriction 1.0 1.0\naddtile\n");
    // Three checkpoints, indexed 0 to 2, are used by both laps; the test that edits this file
    // relies on the count of 3.
    fixture_put(dir + "/timing_gates", "checkpoints: 10 [20 0 20] [1 0 0] 10 [200 0 20] [0 0 1] 10 [200 0 200] "
                                       "[-1 0 0] firstlap: 0 1 2 normallap: 0 1 2\n");
    fixture_put(dir + "/shared.shp", "1\n0 1 0 2 0.8 1000 10\n");
    fixture_put(dir + "/other.shp", "1\n0 0 0 1 0.8 1000 10\n");
    // The first and third statues name the same shape file and the second names another, so the
    // list of distinct shapes in order of first use is shared.shp, other.shp.
    fixture_put(dir + "/statues", "[10 0 10] 0 @bale.qm @bale.png @" + dir + "/shared.shp\n[30 0 10] 0 @bale.qm @bale.png @" +
                                      dir + "/other.shp\n[50 0 10] 0 @bale.qm @bale.png @" + dir + "/shared.shp\n");
    fixture_put(dir + "/billboards", "[5 0 5] 10 0.5 @tree.png\n");
    fixture_put(dir + "/flaggers", "[1 0 1] [5 0 1] 2 0.5 2.0 @s0.png @s1.png @s2.png @s3.png @s4.png\n");
    fixture_put(dir + "/lighting", "sun_vector [ 0 2 0 ]\n");
    fixture_put(dir + "/decals", "[10 10] 0 4 1 @skid.png\n");
    fixture_put(dir + "/shadingx2.ppm", fixture_shading());
    // Hash order: terrain and tile files, then gates and statues, then the shape files. The
    // texturelist written by fixture_minimal_track isn't in this list; the hash test inserts it at
    // index 1, directly after terrain.hf.
    return {dir + "/terrain.hf", dir + "/tilemap",     dir + "/tileinfo",  dir + "/timing_gates",
            dir + "/statues",    dir + "/shared.shp", dir + "/other.shp"};
}

TEST_F(track_files, hash_covers_exactly_its_files)
{
    std::vector<std::string> covered = full_fixture("hashed");
    // "texturelist" is there as well (the minimal track has one): it comes after terrain.png.
    covered.insert(covered.begin() + 1, "hashed/texturelist");
    ASSERT_EQ(fixture_load("hashed"), 1);
    // Kept as a string copy, because the loads below overwrite the_track.track_hash.
    const std::string base = hex_of(the_track.track_hash);
    EXPECT_EQ(base, hash_of(covered)) << "each shape file once, in statue order";
    EXPECT_EQ(the_track.objects.statues.count, 3);
    EXPECT_EQ(the_track.gates.checkpoint_count, 3);

    struct {
        const char *file;
        std::string text;
        // True if replacing the file with this text must give a hash other than base.
        bool changes;
    } edits[] = {
        {"billboards", "[6 0 5] 10 0.5 @tree.png\n", false},
        {"flaggers", "", false},
        {"lighting", "sun_vector [ 1 2 0 ]\n", false},
        {"decals", "[11 10] 0 4 1 @skid.png\n", false},
        {"shadingx2.ppm", fixture_shading(), false},
        {"statues", "[10 0 10] 0 @bale.qm @bale.png @hashed/shared.shp\n", true},
        {"timing_gates", "checkpoints: 10 [20 0 20] [1 0 0] firstlap: 0 normallap: 0\n", true},
        {"shared.shp", "1\n0 1 0 2 0.8 1000 11\n", true},
    };
    // Edits are tried one at a time: the old bytes are saved, the new text is loaded and compared
    // with base, and the old bytes are put back. Without the restore, a hash changed by one edit
    // would carry over and spoil the result of the next.
    for (const auto &e : edits) {
        std::string path = std::string("hashed/") + e.file;
        std::string old = fixture_get(path);
        fixture_put(path, e.text);
        ASSERT_EQ(fixture_load("hashed"), 1);
        EXPECT_EQ(hex_of(the_track.track_hash) != base, e.changes) << e.file;
        fixture_put(path, old);
    }
    // With the original bytes back in place the hash must return to base, so it depends on the
    // file contents and not on how often the track was loaded or rewritten.
    ASSERT_EQ(fixture_load("hashed"), 1);
    EXPECT_EQ(hex_of(the_track.track_hash), base);
}

// One text for the flaggers file and what must survive of it. The flags and the corner count also
// determine how many billboards the flaggers take.
struct flagger_case {
    const char *what;
    std::string text;
    bool starter, lap;
    int corners;
    // Must hold four values whenever corners is above 0, because the check reads indices 0 to 3;
    // it may stay empty otherwise.
    std::vector<int> checkpoints; // of the first corner flagger
};

TEST_F(track_files, flaggers_good_and_damaged)
{
    full_fixture("flagged");
    // Ten checkpoints, so indices clamp to -1..9.
    std::string gates = "checkpoints:";
    // Places the checkpoints in a row along x at 20, 40 and so on up to 200, all at z 20.
    for (int i = 0; i < 10; i++)
        gates += " 10 [" + std::to_string(20 + 20 * i) + " 0 20] [1 0 0]";
    fixture_put("flagged/timing_gates", gates + " firstlap: 0 normallap: 0 5 9\n");
    const std::string starter = "[1 0 1] [5 0 1] 2 0.5 2.0 @s0.png @s1.png @s2.png @s3.png @s4.png\n";
    const std::string lap = "[9 1 9] 3 1 @l0.png @l1.png @l2.png @l3.png\n";
    // The texts break off or go wrong at different points, and what was complete before that point
    // must be kept. The starter is accepted with three of its five names but not without its walk
    // time. In the clamping case -5 0 3 999 becomes -1 0 3 9. The number 1e999 is too large for a
    // float, so that starter is refused.
    const flagger_case cases[] = {
        {"starter with three names", "[1 0 1] [5 0 1] 2 0.5 2.0 @s0.png @s1.png @s2.png", true, false, 0, {}},
        {"starter short of a number", "[1 0 1] [5 0 1] 2 0.5 @s0.png", false, false, 0, {}},
        {"starter and lap board", starter + lap, true, true, 0, {}},
        {"corner indices clamp", starter + lap + "[40 0 40] 4 0.5 -5 0 3 999 @a.png @b.png\n", true, true, 1,
         {-1, 0, 3, 9}},
        {"corner without its second name", starter + lap + "[40 0 40] 4 0.5 1 2 3 4 @a.png", true, true, 0, {}},
        {"two corners, then garbage",
         starter + lap + "[40 0 40] 4 0.5 1 2 3 4 @a.png @b.png\n[50 0 40] 4 0.5 -1 -1 -1 -1 @a.png @b.png\nxyz", true,
         true, 2, {1, 2, 3, 4}},
        {"non-finite starter", "[1 0 1] [5 0 1e999] 2 0.5 2.0 @s0.png @s1.png @s2.png @s3.png @s4.png\n", false,
         false, 0, {}},
    };
    for (const flagger_case &c : cases) {
        // Adds the case's description to any failure message inside the loop.
        SCOPED_TRACE(c.what);
        fixture_put("flagged/flaggers", c.text);
        ASSERT_EQ(fixture_load("flagged"), 1);
        ASSERT_EQ(the_track.gates.checkpoint_count, 10);
        // An accepted flagger takes one billboard between the roost sprites and those of the
        // billboards file. With a starter, a lap board and one corner, made is 3 and the first
        // file billboard is at roost_sprite_count + 3.
        int made = (c.starter ? 1 : 0) + (c.lap ? 1 : 0) + c.corners;
        EXPECT_EQ(the_track.objects.first_file_billboard, roost_sprite_count + made);
        EXPECT_EQ(the_track.objects.starter_flagger.billboard >= 0, c.starter);
        EXPECT_EQ(the_track.objects.lap_flagger.billboard >= 0, c.lap);
        ASSERT_EQ(the_track.objects.flaggers.count, c.corners);
        if (c.starter) {
            // The starter comes first in the file, so it gets the first place after the roost
            // sprites.
            EXPECT_EQ(the_track.objects.starter_flagger.billboard, roost_sprite_count);
            const billboard *b = billboard_at(the_track.objects.starter_flagger.billboard);
            EXPECT_STREQ(b->texture_file, "@s0.png");
            EXPECT_FLOAT_EQ(b->size, 2);
            EXPECT_FLOAT_EQ(b->aspect, 0.5f);
            // The expected values are those of the starter line "[1 0 1] [5 0 1] 2 0.5 2.0": x of
            // the second point is 5 and the last number, 2.0, is the walk time.
            EXPECT_FLOAT_EQ(the_track.objects.starter_flagger.p1[0], 5);
            EXPECT_FLOAT_EQ(the_track.objects.starter_flagger.walk_time, 2);
        }
        if (c.lap) {
            EXPECT_FLOAT_EQ(billboard_at(the_track.objects.lap_flagger.billboard)->y_offset, 1);
        }
        if (c.corners > 0) {
            // Just the first corner flagger is compared; in the case with two, the second one has
            // -1 in all four places and is checked through the count alone.
            const flagger *f = flagger_at(0);
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(f->checkpoint[k], c.checkpoints[k]) << k;
            EXPECT_STREQ(billboard_at(f->billboard)->texture_file, "@a.png");
        }
    }

    // A track without "flaggers" never keeps the previous track's.
    fixture_put("flagged/flaggers", starter + lap);
    ASSERT_EQ(fixture_load("flagged"), 1);
    // Makes sure there really is a starter to forget before the track without a flaggers file is
    // loaded.
    ASSERT_GE(the_track.objects.starter_flagger.billboard, 0);
    fixture_minimal_track("unflagged");
    ASSERT_EQ(fixture_load("unflagged"), 1);
    EXPECT_EQ(the_track.objects.starter_flagger.billboard, -1);
    EXPECT_EQ(the_track.objects.lap_flagger.billboard, -1);
    // The walk time must also go back to its default of 1, not stay at the 2 read for the previous
    // track.
    EXPECT_FLOAT_EQ(the_track.objects.starter_flagger.walk_time, 1.0f);
}

// The hook lambdas below capture nothing, so they report through these variables.
int editor_inits = 0, editor_frees = 0;
track *editor_record = nullptr;

TEST_F(track_files, title_and_editor_hooks)
{
    fixture_minimal_track("hooked");
    // Frees before the hooks are set, so that this call can't count in editor_frees. For the same
    // reason the load is written out below instead of using fixture_load, which would call
    // track_free with the hooks already in place.
    track_free();
    track_list_description = [](const char *dir) -> const char * {
        // Null for any other directory makes the loader fall back to the directory name, as the
        // "unlisted" track shows further down.
        return strcmp(dir, "hooked") == 0 ? "Hooked Valley" : nullptr;
    };
    track_editor_init = [](track *record) {
        editor_inits++;
        editor_record = record;
    };
    track_editor_free = [] { editor_frees++; };
    the_track.track_dir = string_intern("hooked");
    ASSERT_EQ(track_load(), 1);
    EXPECT_STREQ(the_track.track_title, "Hooked Valley");
    EXPECT_EQ(editor_inits, 1);
    // The editor must be handed the global record itself, not a copy of it.
    EXPECT_EQ(editor_record, &the_track);
    track_free();
    EXPECT_EQ(editor_frees, 1);
    fixture_minimal_track("unlisted");
    ASSERT_EQ(fixture_load("unlisted"), 1);
    EXPECT_STREQ(the_track.track_title, "unlisted");
    // The hooks are global and would stay active for later tests; they are cleared here, before
    // TearDown frees the track.
    track_list_description = nullptr;
    track_editor_init = nullptr;
    track_editor_free = nullptr;
}

// The sample track of the generated data set.
constexpr const char *sample_track = "copperhollow";

TEST_F(track_files, sample_track_loads_whole)
{
    // The sample tracks come from the generated data set, so the run needs this variable set;
    // stopping here gives a clearer failure than a track that won't load.
    ASSERT_NE(getenv("KV_TEST_DATA"), nullptr);
    ASSERT_EQ(fixture_load(sample_track), 1);
    const float w = the_track.world_size;
    EXPECT_GT(w, 500);

    // Gates: a closed loop of checkpoints inside the terrain, lap lists that use them all.
    ASSERT_GE(the_track.gates.checkpoint_count, 8);
    ASSERT_GT(the_track.gates.first_lap_length, 0);
    ASSERT_GT(the_track.gates.lap_length, 0);
    EXPECT_GE(the_track.gates.first_segments, 1);
    EXPECT_GE(the_track.gates.lap_segments, 4);
    std::set<int> used;
    // lap_lists holds the first lap's entries followed directly by those of the normal lap. An
    // entry can carry lap_entry_pass_only on top of its checkpoint index, and the remainder gives
    // the index back.
    for (int k = 0; k < the_track.gates.first_lap_length + the_track.gates.lap_length; k++) {
        int c = the_track.gates.lap_lists[k] % lap_entry_pass_only;
        ASSERT_GE(c, 0);
        ASSERT_LT(c, the_track.gates.checkpoint_count);
        // Counts normal-lap entries alone, so the size check below requires the normal lap by
        // itself to visit every checkpoint.
        if (k >= the_track.gates.first_lap_length)
            used.insert(c);
    }
    EXPECT_EQ((int)used.size(), the_track.gates.checkpoint_count);
    for (int i = 0; i < the_track.gates.checkpoint_count; i++) {
        const checkpoint &c = the_track.gates.checkpoints[i];
        EXPECT_GT(c.point[0], 0);
        EXPECT_LT(c.point[0], w);
        EXPECT_GT(c.point[2], 0);
        EXPECT_LT(c.point[2], w);
        EXPECT_GE(c.length, 20);
        // The ground-plane part of the vector must be longer than about 0.71, so a gate can't have
        // a direction that is nearly vertical or zero.
        EXPECT_GT(c.vector[0] * c.vector[0] + c.vector[2] * c.vector[2], 0.5f);
    }
    // Each checkpoint lies ahead of the one before along the normal lap: the next one's
    // point is on the passing side of the previous gate.
    for (int k = 0; k < the_track.gates.lap_length; k++) {
        const checkpoint &a = the_track.gates.checkpoints[the_track.gates.lap_lists[the_track.gates.first_lap_length + k] % lap_entry_pass_only];
        // The inner remainder wraps the last gate to the first and so closes the loop: with 8
        // entries, k = 7 pairs entry 7 with entry 0.
        const checkpoint &b = the_track.gates.checkpoints[the_track.gates.lap_lists[the_track.gates.first_lap_length + (k + 1) % the_track.gates.lap_length] % lap_entry_pass_only];
        float dx = b.point[0] - a.point[0], dz = b.point[2] - a.point[2];
        // A positive dot product with the gate's vector means that the next point is in front of
        // this gate.
        EXPECT_GT(dx * a.vector[0] + dz * a.vector[2], 0) << k;
    }

    // Start gates in the robots' five lanes (the field stands in rows behind them), each with a
    // statue that has the gate's shape, all facing down the track: the first checkpoint of the
    // first lap lies ahead of every gate (a bike with yaw a faces (-sin a, -cos a)), and so does
    // the gate's statue.
    EXPECT_EQ(the_track.gates.start_gate_count, 5);
    const checkpoint &first_gate = the_track.gates.checkpoints[the_track.gates.lap_lists[0] % lap_entry_pass_only];
    for (int g = 0; g < the_track.gates.start_gate_count; g++) {
        // These two bounds must hold before statue_at is called with the index.
        ASSERT_GE(the_track.gates.start_gate_statue[g], 0);
        ASSERT_LT(the_track.gates.start_gate_statue[g], the_track.objects.statues.count);
        const statue *s = statue_at(the_track.gates.start_gate_statue[g]);
        EXPECT_NE(s->shape, nullptr) << g;
        // Unit vector of the direction the gate faces; yaw 0 gives (0, -1), towards smaller z.
        float fx = -std::sin(the_track.gates.start_gate_yaw[g]), fz = -std::cos(the_track.gates.start_gate_yaw[g]);
        // Distance measured along the facing direction, so the first checkpoint must be more than
        // 50 ft ahead of the gate, however far to the side it is.
        EXPECT_GT((first_gate.point[0] - the_track.gates.start_gate_pos[g][0]) * fx + (first_gate.point[2] - the_track.gates.start_gate_pos[g][2]) * fz, 50) << g;
        // The same projection puts the gate's statue 3 ft in front of the start position.
        EXPECT_NEAR((s->x - the_track.gates.start_gate_pos[g][0]) * fx + (s->z - the_track.gates.start_gate_pos[g][2]) * fz, 3, 1e-3) << g;
    }

    // Statues stand on the ground and have shapes; billboards and flaggers are there.
    EXPECT_GT(the_track.objects.statues.count - the_track.objects.first_file_statue, 3);
    for (int i = 0; i < the_track.objects.statues.count; i++) {
        const statue *s = statue_at(i);
        EXPECT_NE(s->shape, nullptr) << i;
        EXPECT_FLOAT_EQ(s->y, terrain_height(&the_track, s->x, s->z) + s->y_offset) << i;
        EXPECT_GE(s->y_offset, -0.5f);
        EXPECT_LE(s->y_offset, 0.5f);
        EXPECT_GT(s->x, 0);
        EXPECT_LT(s->x, w);
    }
    // Adds up the entries of all grid cells. The sum is compared with "at least" because a statue
    // listed in several cells counts more than once.
    int listed = 0;
    for (const dyn_array &cell : the_track.objects.statue_grid)
        listed += cell.count;
    EXPECT_GE(listed, the_track.objects.statues.count);
    EXPECT_GT(the_track.objects.billboards.count - the_track.objects.first_file_billboard, 3);
    EXPECT_GE(the_track.objects.starter_flagger.billboard, 0);
    EXPECT_GE(the_track.objects.lap_flagger.billboard, 0);
    EXPECT_GE(the_track.objects.flaggers.count, 1);
    for (int i = 0; i < the_track.objects.flaggers.count; i++)
        for (int k = 0; k < 4; k++) {
            // -1 is a legal value here, the same lower limit that the clamping case expects.
            EXPECT_GE(flagger_at(i)->checkpoint[k], -1);
            EXPECT_LT(flagger_at(i)->checkpoint[k], the_track.gates.checkpoint_count);
        }
    EXPECT_GE(the_track.tile_count, 3);
    // The squared length must be 1, so the sun vector has unit length after loading.
    EXPECT_NEAR(the_track.light.track_lighting.sun_vector[0] * the_track.light.track_lighting.sun_vector[0] +
                    the_track.light.track_lighting.sun_vector[1] * the_track.light.track_lighting.sun_vector[1] +
                    the_track.light.track_lighting.sun_vector[2] * the_track.light.track_lighting.sun_vector[2],
                1, 1e-4);

    // The racing line is rideable: between consecutive checkpoints the ground never climbs
    // or falls more steeply than a bike can take.
    for (int k = 0; k < the_track.gates.lap_length; k++) {
        const checkpoint &a = the_track.gates.checkpoints[the_track.gates.lap_lists[the_track.gates.first_lap_length + k] % lap_entry_pass_only];
        const checkpoint &b = the_track.gates.checkpoints[the_track.gates.lap_lists[the_track.gates.first_lap_length + (k + 1) % the_track.gates.lap_length] % lap_entry_pass_only];
        const int steps = 200;
        float last = terrain_height(&the_track, a.point[0], a.point[2]);
        // Horizontal length of one of the 200 steps on the straight line from gate to gate. On a
        // 100 ft segment it is 0.5 ft, so the limit of 0.7 below allows a height change of just
        // under 0.35 ft per step, a slope of about 35 degrees.
        float step = std::hypot(b.point[0] - a.point[0], b.point[2] - a.point[2]) / steps;
        for (int s = 1; s <= steps; s++) {
            float t = (float)s / steps;
            float h = terrain_height(&the_track, a.point[0] + (b.point[0] - a.point[0]) * t,
                                     a.point[2] + (b.point[2] - a.point[2]) * t);
            EXPECT_LT(std::fabs(h - last) / step, 0.7f) << "segment " << k << " at " << t;
            // Each sample is compared with the one before it, so a short steep bump is caught even
            // where the segment as a whole is nearly level.
            last = h;
        }
    }

    // The hash is the same on every load.
    uint8_t first[20];
    // The bytes are copied because the next load writes into the same array.
    memcpy(first, the_track.track_hash, 20);
    ASSERT_EQ(fixture_load(sample_track), 1);
    EXPECT_EQ(hex_of(the_track.track_hash), hex_of(first));
}

TEST_F(track_files, sample_track_files_write_back_unchanged)
{
    ASSERT_EQ(fixture_load(sample_track), 1);
    uint8_t before[20];
    memcpy(before, the_track.track_hash, 20);
    const char *const files[] = {"timing_gates", "billboards", "statues"};
    std::vector<std::string> read;
    for (const char *f : files) {
        // The caller owns the returned name and frees it once the stream is open.
        char *name = track_file_name(f);
        stream_ptr in(stream_open(name, "rb"));
        free(name);
        ASSERT_TRUE(in) << f;
        std::string text;
        // An int, so that the negative end value can't be confused with a data byte.
        int c;
        while ((c = stream_getc(in.get())) >= 0)
            text += (char)c;
        read.push_back(text);
    }
    // The saves write out what the load left in the_track, so they must come after the originals
    // were read and before another load.
    ASSERT_TRUE(timing_gates_save());
    ASSERT_TRUE(billboards_save());
    ASSERT_TRUE(statues_save());
    for (size_t k = 0; k < 3; k++) {
        // The saved copies are read from the home folder and must match the originals byte for
        // byte, including number formatting and line ends.
        EXPECT_EQ(fixture_get(std::string(sample_track) + "/" + files[k]), read[k]) << files[k];
        // Removes the saved copy, so that the load below and later tests don't find it in the home
        // folder.
        fixture_remove(std::string(sample_track) + "/" + files[k]);
    }
    ASSERT_EQ(fixture_load(sample_track), 1);
    EXPECT_EQ(hex_of(the_track.track_hash), hex_of(before));
}

// The bytes of a data file as the game reads it (".gz" members inflated).
std::string data_bytes(const std::string &name)
{
    stream_ptr in(stream_open(name.c_str(), "rb"));
    std::string text;
    // A missing file yields an empty string. The hash test relies on this when it goes through a
    // fixed list of names that needn't all exist in a track.
    if (!in)
        return text;
    char buffer[4096];
    size_t n;
    // A read may return fewer bytes than asked for, so n bytes are appended and the loop runs
    // until a read gives 0.
    while ((n = stream_read(in.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    return text;
}

TEST_F(track_files, sample_track_hashes_follow_the_named_files)
{
    // Pebble Pit is in the older form, with gzip members: the hash is over the inflated bytes.
    for (const char *dir : {sample_track, "pebblepit"}) {
        SCOPED_TRACE(dir);
        ASSERT_EQ(fixture_load(dir), 1);
        std::string all;
        // The names are in hash order. A name the track doesn't have adds no bytes, so one list
        // serves both tracks.
        for (const char *file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"})
            all += data_bytes(std::string("@") + dir + "/" + file);
        std::vector<std::string> shapes;
        for (int i = 0; i < the_track.objects.statues.count; i++) {
            const char *name = statue_at(i)->shape_file;
            ASSERT_NE(name, nullptr);
            // Compares the text of the names, not their pointers. A vector with a search keeps the
            // order of first use, a, b, a giving a, b, where a sorted set could change the order
            // and with it the digest.
            if (std::find(shapes.begin(), shapes.end(), name) == shapes.end())
                shapes.push_back(name);
        }
        // Without at least one shape file the comparison would say nothing about shapes.
        EXPECT_GE(shapes.size(), 1u);
        for (const std::string &s : shapes)
            all += data_bytes(s);
        uint8_t expected[20];
        digest_of(all, expected);
        EXPECT_EQ(hex_of(the_track.track_hash), hex_of(expected));
    }
}

TEST_F(track_files, second_sample_track_loads)
{
    ASSERT_EQ(fixture_load("pebblepit"), 1);
    EXPECT_STREQ(the_track.track_dir, "pebblepit");
    EXPECT_GT(the_track.gates.checkpoint_count, 3);
    EXPECT_GT(the_track.gates.start_gate_count, 0);
    EXPECT_EQ(the_track.tile_count, 4);
    // Statues from first_file_statue on come from the statues file, so at least one must have been
    // read from there.
    EXPECT_GT(the_track.objects.statues.count - the_track.objects.first_file_statue, 0);
}

TEST_F(track_files, sample_finish_lines_reach_across_the_start_pad)
{
    // A rider knocked wide on the level start pad still crosses the finish line: missing it
    // sends him round a whole lap again.
    for (const char *dir : {"copperhollow", "pebblepit"}) {
        ASSERT_EQ(fixture_load(dir), 1) << dir;
        const track_gates &g = the_track.gates;
        ASSERT_GT(g.start_gate_count, 0) << dir;
        // The last entry of the normal lap is the finish line.
        const checkpoint &c = g.checkpoints[g.lap_lists[g.first_lap_length + g.lap_length - 1] % lap_entry_pass_only];
        // The ground height at the first start gate is taken as the level of the whole pad.
        const float pad = terrain_height(&the_track, g.start_gate_pos[0][0], g.start_gate_pos[0][2]);
        // Dividing by n makes (fx, fz) a unit vector, so the offsets below are in feet whatever
        // the length of the checkpoint's vector.
        const float n = std::hypot(c.vector[0], c.vector[2]), fx = c.vector[0] / n, fz = c.vector[2] / n;
        int level = 0;
        for (int side : {-1, 1})
            for (float out = 0; out < 200; out += 1) {
                // Goes out sideways along (-fz, fx) and 1 ft past the line. For a gate facing (1,
                // 0), side 1 and out 10 give the gate's point plus (1, 10).
                float x = c.point[0] - side * fz * out + fx, z = c.point[2] + side * fx * out + fz;
                // Stops where the ground leaves the pad's level by more than 0.05 ft; the break
                // ends this side alone, and the other side is still walked.
                if (std::fabs(terrain_height(&the_track, x, z) - pad) > 0.05f)
                    break;
                level++;
                const float p[3] = {x, 0, z};
                EXPECT_TRUE(checkpoint_passed(&c, p)) << dir << ": " << out << " ft out on the pad";
            }
        // Guards against an empty pass: had the walk stopped at once, no crossing would have been
        // checked. The count covers both sides, and the middle is counted once for each.
        EXPECT_GT(level, 40) << dir << ": the finish line stands on the pad";
    }
}

TEST_F(track_files, sample_tracks_load_without_a_warning)
{
    // The builder writes only what the readers accept.
    for (const char *dir : {"copperhollow", "pebblepit"}) {
        // Clears the console before each load, so that lines left by earlier loads or tests aren't
        // blamed on this track.
        console_clear();
        ASSERT_EQ(fixture_load(dir), 1) << dir;
        for (const auto &line : console_ring.lines) {
            std::string text = line;
            // Lower-cases a copy so that any spelling of the word is found, while the message
            // shows the line as printed. The cast to unsigned char is needed because tolower is
            // undefined for other negative values than EOF.
            for (char &c : text)
                c = (char)tolower((unsigned char)c);
            EXPECT_EQ(text.find("warning"), std::string::npos) << dir << ": " << line;
        }
    }
}

} // namespace
