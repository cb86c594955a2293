// Track objects: billboard tints, statue orientation and facing, the statue grid, the names
// kept when a load failed, the savers' round trip, and growth failures.
#include "track_fixture.h"

#include "track/terrain.h"

#include <cmath>
#include <vector>

namespace {

// Gives each test empty object lists on flat ground. With world_size 0 there is no heightfield
// under the objects; tests that need a slope load a small track, and tests of the statue grid set
// world_size themselves. All of it lives in the global the_track, so the same state is cleared
// before and after.
struct objects : ::testing::Test {
    void SetUp() override
    {
        track_free();
        the_track.world_size = 0;
        objects_create();
        the_track.track_dir = string_intern("objects_fixture");
        // Two collision shapes for the grid tests: one sphere-like entry of size 5, and a file of
        // two entries where the first is far larger, so that a statue can cover one cell or
        // several.
        fixture_put("objects_fixture/r5.shp", "1\n0 0 0 5 1 1 1\n");
        fixture_put("objects_fixture/r100.shp", "2\n0 50 0 50 1 1 1\n0 0 0 10 1 1 1\n");
    }
    void TearDown() override
    {
        track_free();
        the_track.world_size = 0;
    }
};

TEST_F(objects, billboard_tint_prefix)
{
    // A tint is '#', six hex digits of either case and another '#'. ff8000 gives 255, 128, 0, and
    // the prefix is cut from the texture name. When a digit or the closing '#' is wrong, the
    // colour stays white and the whole string is kept as the name.
    struct {
        const char *name;
        unsigned char r, g, b;
        const char *texture;
    } cases[] = {
        {"#ff8000#@flag.png", 255, 128, 0, "@flag.png"},
        {"#00FFaa#@tree.png", 0, 255, 170, "@tree.png"},
        {"#zz8000#x.png", 255, 255, 255, "#zz8000#x.png"},
        {"#ff8000x@a.png", 255, 255, 255, "#ff8000x@a.png"},
        {"#ff8000#", 255, 128, 0, ""}, // a tint and an empty texture name
        {"@plain.png", 255, 255, 255, "@plain.png"},
    };
    for (const auto &c : cases) {
        int i = billboard_add(1, 2, 3, 4, 0.5f, c.name);
        const billboard *b = billboard_at(i);
        EXPECT_EQ(b->r, c.r) << c.name;
        EXPECT_EQ(b->g, c.g) << c.name;
        EXPECT_EQ(b->b, c.b) << c.name;
        EXPECT_STREQ(b->texture_file, c.texture) << c.name;
        EXPECT_EQ(b->a, 255);
    }
    // Every billboard adds two entries to the order list, so the six above make twelve.
    EXPECT_EQ(the_track.objects.billboard_order.count, 2 * the_track.objects.billboards.count);
    // A billboard may have no texture name at all; it is still added, with a null name and texture
    // 0.
    int none = billboard_add(0, 0, 0, 1, 1, nullptr);
    EXPECT_EQ(billboard_at(none)->texture_file, nullptr);
    EXPECT_EQ(billboard_at(none)->texture, 0u);
}

TEST_F(objects, statue_facing_and_orientation)
{
    // The yaw has two meanings. Up to 3.2, a little over half a turn in radians, it turns the
    // statue and facing_distance is 0. From 3.25 on, it encodes a distance as a power of two, 4
    // giving 2^4 = 16, and the orientation stays the identity.
    struct {
        float yaw;
        float facing;
        bool identity;
    } cases[] = {
        {4.0f, 16.0f, true},
        {3.25f, std::pow(2.0f, 3.25f), true},
        {3.2f, 0, false},
        {0, 0, true}, // flat ground: the identity as well
    };
    for (const auto &c : cases) {
        const statue *s = statue_at(statue_add(10, 0, 10, c.yaw, nullptr, nullptr, nullptr));
        EXPECT_FLOAT_EQ(s->facing_distance, c.facing) << c.yaw;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        bool is_identity = true;
        for (int k = 0; k < 9; k++)
            is_identity = is_identity && std::fabs(s->orientation[k] - identity[k]) < 1e-6f;
        EXPECT_EQ(is_identity, c.identity) << c.yaw;
    }
}

TEST_F(objects, statues_follow_the_slope_unless_upright)
{
    fixture_minimal_track("objects_slope");
    ASSERT_EQ(fixture_load("objects_slope"), 1);
    // The fixture rises 1 ft per 8 ft of x.
    const statue *lean = statue_at(statue_add(100, 0.5f, 60, 0, nullptr, nullptr, nullptr));
    // The height passed in is an offset from the ground: at x = 100 the ground is 100 / 8 = 12.5,
    // and 0.5 on top gives 13.
    EXPECT_NEAR(lean->y, 100.0f / 8 + 0.5f, 1e-3); // heights are 16-bit samples
    // The matrix is stored by rows with the axes in its columns, so the up axis is elements 1, 4
    // and 7. On a rise of 1/8 along x it is (-0.125, 1, 0) divided by its length, about (-0.124,
    // 0.992, 0).
    float up[3] = {lean->orientation[1], lean->orientation[4], lean->orientation[7]};
    float l = std::sqrt(1 + 1.0f / 64);
    EXPECT_NEAR(up[0], -0.125f / l, 1e-5);
    EXPECT_NEAR(up[1], 1 / l, 1e-5);
    EXPECT_NEAR(up[2], 0, 1e-5);

    // A yaw of -7 keeps the statue vertical on the same slope, yet still turns it by that very
    // angle: the x axis, elements 0, 3 and 6, is compared with the cosine and sine of -7.
    const statue *upright = statue_at(statue_add(100, 0, 60, -7, nullptr, nullptr, nullptr));
    EXPECT_NEAR(upright->orientation[4], 1, 1e-6); // U = (0, 1, 0)
    // The heading X = (cos -7, 0, -sin -7) stays level.
    EXPECT_NEAR(upright->orientation[0], std::cos(-7.0f), 1e-5);
    EXPECT_NEAR(upright->orientation[6], -std::sin(-7.0f), 1e-5);
    EXPECT_NEAR(upright->orientation[3], 0, 1e-6);

    // Dropping again after the ground changed.
    int i = statue_add(40, 1, 40, 0, nullptr, nullptr, nullptr);
    // Writing heights directly moves no statue; statue_drop() has to be called. This one stood at
    // 40 / 8 + 1 = 6.
    for (int k = 0; k < the_track.grid_size * the_track.grid_size; k++)
        the_track.heights[k] = 7;
    statue_drop(statue_at(i));
    // The ground at 7 plus the statue's own offset of 1. Adding to the old height of 6 instead
    // would give 13, so dropping twice does not pile up.
    EXPECT_FLOAT_EQ(statue_at(i)->y, 8);
    EXPECT_NEAR(statue_at(i)->orientation[4], 1, 1e-6);
}

TEST_F(objects, statue_grid_cells)
{
    the_track.world_size = 1024;
    // i0 to i1 and j0 to j1 are the inclusive columns (x) and rows (z) that must list the statue.
    // Positions outside the world land in the edge cells: x = -5000 in column 0 and z = 1e9 in row
    // 7, never outside the array.
    struct {
        float x, z;
        const char *shape;
        int i0, i1, j0, j1;
    } cases[] = {
        {0, 0, "@objects_fixture/r5.shp", 0, 0, 0, 0},
        {512, 512, "@objects_fixture/r100.shp", 2, 5, 2, 5},
        {1024, 300, "@objects_fixture/r5.shp", 7, 7, 1, 1},
        {-5000, 1e9f, "@objects_fixture/r5.shp", 0, 0, 7, 7},
    };
    for (const auto &c : cases) {
        int index = statue_add(c.x, 0, c.z, 0, nullptr, nullptr, c.shape);
        // A statue without a shape is left out of the grid, so a shape that failed to load would
        // make the cell checks below meaningless.
        ASSERT_NE(statue_at(index)->shape, nullptr) << c.shape;
        statue_grid_rebuild();
        for (int j = 0; j < statue_grid_side; j++)
            for (int i = 0; i < statue_grid_side; i++) {
                // Cells are stored row by row and hold statue indices, not pointers. Statues of
                // earlier cases are still listed, so the search looks for this index alone, and it
                // must be absent from all other cells as well as present in the expected ones.
                const dyn_array &cell = the_track.objects.statue_grid[j * statue_grid_side + i];
                bool listed = false;
                for (int k = 0; k < cell.count; k++)
                    listed = listed || ((int *)cell.items)[k] == index;
                bool inside = i >= c.i0 && i <= c.i1 && j >= c.j0 && j <= c.j1;
                EXPECT_EQ(listed, inside) << c.x << "," << c.z << " cell " << i << "," << j;
            }
    }
    // NaN fails every comparison, so a plain clamp could let it through to the integer conversion;
    // it must give cell 0.
    EXPECT_EQ(statue_grid_cell(NAN), 0);
}

TEST_F(objects, missing_shape_warns_and_stays_out_of_the_grid)
{
    the_track.world_size = 1024;
    console_clear();
    // The model and texture are missing too, but the last line on the console must be the one
    // about the shape. The statue itself is still added.
    int i = statue_add(500, 0, 500, 0, "@nothing.qm", "@nothing.png", "@objects_fixture/absent.shp");
    EXPECT_STREQ(console_shown_line(1), "Warning: missing shape file @objects_fixture/absent.shp");
    EXPECT_EQ(statue_at(i)->shape, nullptr);
    statue_grid_rebuild();
    for (const dyn_array &cell : the_track.objects.statue_grid)
        EXPECT_EQ(cell.count, 0);
}

TEST_F(objects, savers_write_back_what_was_read)
{
    fixture_minimal_track("objects_roundtrip");
    // Every texture, model and the one missing shape below fail to load here; the objects must
    // still be written back under the names they were read by.
    const std::string billboards_text = "[10.000000 0.000000 20.000000] 12.000000 0.500000 @tree.png\n"
                                        "[30.500000 1.250000 40.000000] 3.000000 2.000000 #ff8000#@flag.png\n"
                                        "[-5.000000 0.000000 7.000000] 1.000000 1.000000 @missing/banner.png\n";
    // The texts are already in the savers' own format, six decimals and "null" for an absent name,
    // so they can be compared byte for byte. They also hold values that loading transforms: a tint
    // prefix, a yaw that means a distance, and an offset from the ground that must not come back
    // as an absolute height.
    const std::string statues_text = "[50.000000 0.000000 60.000000] 0.500000 @bale.qm @bale.png "
                                     "@objects_fixture/r5.shp\n"
                                     "[70.000000 -1.000000 80.000000] 4.000000 null null null\n"
                                     "[90.000000 0.000000 100.000000] -7.000000 @wall.qm null @objects_fixture/gone.shp\n";
    fixture_put("objects_roundtrip/billboards", billboards_text);
    fixture_put("objects_roundtrip/statues", statues_text);
    ASSERT_EQ(fixture_load("objects_roundtrip"), 1);
    // Objects in front of first_file_billboard and first_file_statue were made by the loader, so
    // the subtraction leaves those read from the files.
    EXPECT_EQ(the_track.objects.billboards.count - the_track.objects.first_file_billboard, 3);
    EXPECT_EQ(the_track.objects.statues.count - the_track.objects.first_file_statue, 3);
    ASSERT_TRUE(billboards_save());
    ASSERT_TRUE(statues_save());
    EXPECT_EQ(fixture_get("objects_roundtrip/billboards"), billboards_text);
    EXPECT_EQ(fixture_get("objects_roundtrip/statues"), statues_text);

    // Objects the loader made (roost sprites, flaggers) are never written; nor billboards
    // without any texture name.
    billboard_add(1, 1, 1, 1, 1, nullptr);
    ASSERT_TRUE(billboards_save());
    EXPECT_EQ(fixture_get("objects_roundtrip/billboards"), billboards_text);
}

TEST_F(objects, damaged_object_files_keep_what_came_before)
{
    fixture_minimal_track("objects_damaged");
    // A line that lacks a field ends the reading: in the first case the second line has one number
    // too few, and the well-formed third line is not reached. The track itself must still load,
    // with the objects read so far.
    struct {
        const char *billboards;
        const char *statues;
        int billboard_count, statue_count;
    } cases[] = {
        {"[1 0 1] 2 1 @a.png\n[1 0 1] 2 @b.png\n[1 0 1] 2 1 @c.png\n",
         "[1 0 1] 0 @a.qm @a.png null\n[1 0 1] @b.qm @b.png null\n", 1, 1},
        {"[1 0 1] 2 1 @a.png\n[nan 0 1] 2 1 @b.png\n", "[1 0 1] inf @a.qm @a.png null\n", 1, 0},
        {"[1 0 1] 2 1\n", "[1 0 1] 0 @a.qm @a.png\n", 0, 0},
        {"garbage", "", 0, 0},
    };
    for (const auto &c : cases) {
        fixture_put("objects_damaged/billboards", c.billboards);
        fixture_put("objects_damaged/statues", c.statues);
        ASSERT_EQ(fixture_load("objects_damaged"), 1);
        EXPECT_EQ(the_track.objects.billboards.count - the_track.objects.first_file_billboard, c.billboard_count) << c.billboards;
        EXPECT_EQ(the_track.objects.statues.count - the_track.objects.first_file_statue, c.statue_count) << c.statues;
    }
}

TEST_F(objects, failed_saves_keep_the_old_files)
{
    fixture_minimal_track("objects_failing");
    const std::string old_billboards = "[1.000000 0.000000 1.000000] 2.000000 1.000000 @a.png\n";
    const std::string old_statues = "[1.000000 0.000000 1.000000] 0.000000 @a.qm @a.png null\n";
    fixture_put("objects_failing/billboards", old_billboards);
    fixture_put("objects_failing/statues", old_statues);
    ASSERT_EQ(fixture_load("objects_failing"), 1);
    // New objects that a failed save must not half-write over the old files.
    billboard_add(5, 0, 5, 3, 1, "@b.png");
    statue_add(5, 0, 5, 0, "@b.qm", "@b.png", nullptr);
    // The old text is held by reference; the strings declared above outlive the table.
    struct {
        const char *file;
        int (*save)();
        const std::string &old;
    } savers[] = {{"billboards", billboards_save, old_billboards}, {"statues", statues_save, old_statues}};
    for (const auto &s : savers) {
        std::string temp = std::string("objects_failing/") + s.file + ".tmp";
        // symlink() fails when the name exists, so a file left by an earlier run is removed first.
        fixture_remove(temp);
        // Opening /dev/full works but writing to it reports a full disk. The failure thus comes
        // after the open, where a saver that ignores write or close errors would go on to replace
        // the old file.
        ASSERT_EQ(symlink("/dev/full", fixture_path(temp).c_str()), 0);
        console_clear();
        EXPECT_EQ(s.save(), 0) << s.file;
        EXPECT_EQ(fixture_get(std::string("objects_failing/") + s.file), s.old) << s.file;
        // The temporary must be gone for the next step as well: left in place, the link would send
        // the retry to /dev/full again.
        EXPECT_FALSE(fixture_exists(temp)) << s.file;
        EXPECT_EQ(std::string(console_shown_line(1)), std::string("Can't write '") + s.file + "'\n");
        // Once the disk has room again the save goes through.
        EXPECT_EQ(s.save(), 1) << s.file;
        EXPECT_NE(fixture_get(std::string("objects_failing/") + s.file), s.old) << s.file;
    }
}

TEST(statue_maps, companion_map_names)
{
    // The suffix goes before "-repeat" if the name has it, otherwise before the extension, and
    // each stem is tried as .seq, .png and .ppm in that order. Names from the texture come first,
    // then those from the model. Equal stems are listed twice, and a texture without an extension
    // gives no names, even with a model.
    struct {
        const char *texture, *model, *suffix;
        std::vector<std::string> names;
    } cases[] = {
        {"@wall-repeat.png", nullptr, "_norm", {"@wall_norm-repeat.seq", "@wall_norm-repeat.png", "@wall_norm-repeat.ppm"}},
        {"@rock.png",
         "@rock.qm",
         "_norm",
         {"@rock_norm.seq", "@rock_norm.png", "@rock_norm.ppm", "@rock_norm.seq", "@rock_norm.png", "@rock_norm.ppm"}},
        {"@fence.ppm", "@models/fence.qm", "_spec",
         {"@fence_spec.seq", "@fence_spec.png", "@fence_spec.ppm", "@models/fence_spec.seq", "@models/fence_spec.png",
          "@models/fence_spec.ppm"}},
        {"@noextension", "@rock.qm", "_norm", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statue_map_names(c.texture, c.model, c.suffix), c.names) << c.texture;
}

// The allocator fails from the next growth on.
void *refuse(void *, size_t)
{
    return nullptr;
}

TEST_F(objects, full_lists_take_the_out_of_memory_exit)
{
    // Fills both lists to their first capacity with the real allocator, so that the next add of
    // either kind has to grow a list.
    for (int i = 0; i < dyn_array_initial_capacity; i++) {
        billboard_add(0, 0, 0, 1, 1, nullptr);
        statue_add(0, 0, 0, 0, nullptr, nullptr, nullptr);
    }
    // googletest runs the block in a child process. The allocator replaced there stays replaced
    // only in that child, which is why the second block has to set it again.
    EXPECT_EXIT(
        {
            tavl_array_realloc = refuse;
            billboard_add(5, 0, 5, 1, 1, "@x.png");
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
    EXPECT_EXIT(
        {
            tavl_array_realloc = refuse;
            statue_add(5, 0, 5, 0, nullptr, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "Out of virtual memory");
}

} // namespace
