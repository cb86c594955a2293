// Editor state: the start on a track load, the tear-down (twice, and after a failed load), the
// undo ring through all eight levels and past them, the "Tile" slider's range from the tile
// table, and "edinfo" read, written and read back, with the lines a reader must drop.
#include "editor_fixture.h"

#include "editor/tilemap.h"

#include <cmath>
#include <limits>

namespace {

int flat(int, int)
{
    return 100;
}

using editor_state_test = editor_track;

TEST_F(editor_state_test, start_on_track_load)
{
    load("ed_start", 2, flat);
    EXPECT_EQ(editor.levels, 1);
    EXPECT_EQ(editor.next_slot, 1);
    EXPECT_EQ(editor.commit_pending, 0);
    EXPECT_STREQ(editor.status, "OK");
    EXPECT_EQ(editor.mode, editor_raise);
    EXPECT_FLOAT_EQ(editor.view_x, 4);
    EXPECT_FLOAT_EQ(editor.view_z, 4);
    EXPECT_EQ(editor.selected_gradient, -1);
    EXPECT_EQ(editor.selected_checkpoint, -1);
    EXPECT_EQ(editor.selected_billboard, 0);
    EXPECT_EQ(editor.working, heights());
    EXPECT_EQ(editor.undo_ring[0].heights, heights());
    EXPECT_EQ(editor.undo_ring[0].shading, shading());
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_EQ(editor.levels, 1);

    track_free();
    EXPECT_EQ(editor.record, nullptr) << "the track's free tears the editor down";
    EXPECT_TRUE(editor.working.empty());
    EXPECT_TRUE(editor.undo_ring[3].heights.empty());
}

TEST_F(editor_state_test, free_twice_and_after_a_failed_load)
{
    load("ed_free", 1, flat);
    editor_free();
    editor_free();
    EXPECT_EQ(editor.record, nullptr);
    // A track whose terrain cannot load: the track's free still calls the editor's free.
    fixture_put("ed_broken/terrain.hf", "not a height field");
    EXPECT_EQ(fixture_load("ed_broken"), 0);
    track_free();
    editor_free();
    EXPECT_EQ(editor.record, nullptr);
    // Nothing to commit or undo without a track.
    editor_commit();
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
}

// One stroke in mode 0 at a given point: the press commits, applications, the release commits.
void stroke(float x, float z, float strength)
{
    editor_commit();
    brush_settings b;
    b.px = x;
    b.pz = z;
    b.outer = 1.5f;
    b.inner = 1.5f;
    b.strength = strength;
    brush_apply(editor_raise, b);
    brush_apply(editor_raise, b);
    editor_commit();
}

TEST_F(editor_state_test, undo_through_every_level_and_past_them)
{
    load("ed_undo", 2, flat);
    std::vector<std::vector<float>> height_after{heights()};
    std::vector<std::vector<unsigned char>> shading_after{shading()};
    for (int k = 0; k < 10; k++) {
        // A shading of its own with each stroke, so the ring's shading copies are seen to matter.
        the_track.shading[k * 5] = (unsigned char)(200 + k);
        stroke((float)(k % 8), (float)(k / 2), 1.0f + k);
        height_after.push_back(heights());
        shading_after.push_back(shading());
        ASSERT_NE(height_after[k + 1], height_after[k]) << "stroke " << k;
    }
    EXPECT_EQ(editor.levels, 8);
    int version = the_track.terrain_version;
    for (int k = 1; k <= 7; k++) {
        editor_undo();
        EXPECT_STREQ(editor.status, "Undo!");
        EXPECT_EQ(heights(), height_after[10 - k]) << "undo " << k;
        EXPECT_EQ(shading(), shading_after[10 - k]) << "undo " << k;
        EXPECT_EQ(editor.working, height_after[10 - k]);
        EXPECT_EQ(the_track.terrain_version, version + k);
    }
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), height_after[3]) << "past the ring: the oldest snapshot stays";
    EXPECT_EQ(the_track.modified, 1) << "undo does not clear the modified flag";
    // A new stroke after the undos overwrites the slot given up: no redo.
    stroke(4, 4, 2);
    EXPECT_EQ(editor.levels, 2);
    editor_undo();
    EXPECT_EQ(heights(), height_after[3]);
}

TEST_F(editor_state_test, one_stroke_then_undo)
{
    load("ed_stroke", 2, flat);
    std::vector<float> before = heights();
    editor_commit(); // the press: nothing pending, so no snapshot
    EXPECT_EQ(editor.levels, 1);
    brush_settings b;
    b.px = b.pz = 4;
    b.outer = b.inner = 2;
    b.strength = 8;
    brush_apply(editor_raise, b);
    EXPECT_STREQ(editor.status, "Update needed!");
    EXPECT_EQ(editor.commit_pending, 1);
    editor_commit(); // the release
    EXPECT_EQ(editor.levels, 2);
    EXPECT_EQ(editor.working, heights());
    editor_undo();
    EXPECT_STREQ(editor.status, "Undo!");
    EXPECT_EQ(heights(), before);
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
}

TEST_F(editor_state_test, a_pending_gradient_stroke_is_undone_whole)
{
    load("ed_pending", 2, flat);
    std::vector<float> before = heights();
    gradient *g = editor_new_gradient();
    g->points = {{0, 5}, {8, 5}};
    brush_settings b;
    b.px = b.pz = 4;
    b.outer = b.inner = 2;
    b.strength = 1;
    brush_apply(editor_linear_paint, b);
    ASSERT_NE(heights(), before);
    editor_undo();
    EXPECT_STREQ(editor.status, "Undo!");
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(editor.levels, 1);
}

TEST_F(editor_state_test, undo_leaves_the_tile_map)
{
    load("ed_tiles", 2, flat);
    stroke(4, 4, 3);
    the_track.tile_map[5] = 0;
    std::vector<unsigned char> tiles(&the_track.tile_map[0], &the_track.tile_map[0] + 16);
    editor_undo();
    EXPECT_EQ(std::vector<unsigned char>(&the_track.tile_map[0], &the_track.tile_map[0] + 16), tiles);
}

TEST_F(editor_state_test, tile_slider_range_from_the_plain_tiles)
{
    editor_widgets.tile.value = 200;
    load("ed_tile_range", 1, flat);
    int plain = editor_plain_tile_count(&the_track);
    EXPECT_EQ(editor_widgets.tile.maximum, std::max(plain - 1, 0));
    EXPECT_LE(editor_widgets.tile.value, editor_widgets.tile.maximum) << "the value is clamped to the table";
    EXPECT_GE(editor_widgets.tile.value, 0);

    // Entries counted up to the first that is not plain.
    the_track.tile_count = 5;
    for (unsigned t = 0; t < 5; t++)
        the_track.tile_codes[t] = (t << 16) | (t << 8);
    the_track.tile_codes[3] = (0u << 16) | (1u << 8) | 1;
    EXPECT_EQ(editor_plain_tile_count(&the_track), 3);
    the_track.tile_codes[0] = (1u << 16) | (1u << 8);
    EXPECT_EQ(editor_plain_tile_count(&the_track), 0);
    // A table starting with a tile that is not plain: the slider's maximum is 0.
    editor_init(&the_track);
    EXPECT_EQ(editor_widgets.tile.maximum, 0);
    EXPECT_EQ(editor_widgets.tile.value, 0);
}

struct gradient_expect {
    float x1, z1, x2, z2;
    std::vector<gradient_point> points;
    std::vector<unsigned char> types;
};

void expect_gradients(const std::vector<gradient_expect> &want)
{
    ASSERT_EQ(editor.gradients.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
        const gradient &g = editor.gradients[k];
        EXPECT_FLOAT_EQ(g.x1, want[k].x1) << k;
        EXPECT_FLOAT_EQ(g.z1, want[k].z1) << k;
        EXPECT_FLOAT_EQ(g.x2, want[k].x2) << k;
        EXPECT_FLOAT_EQ(g.z2, want[k].z2) << k;
        ASSERT_EQ(g.points.size(), want[k].points.size()) << k;
        ASSERT_EQ(g.types.size(), g.points.size()) << k;
        for (size_t p = 0; p < g.points.size(); p++) {
            EXPECT_FLOAT_EQ(g.points[p].distance, want[k].points[p].distance) << k << "/" << p;
            EXPECT_FLOAT_EQ(g.points[p].height, want[k].points[p].height) << k << "/" << p;
            EXPECT_EQ(g.types[p], want[k].types[p]) << k << "/" << p;
        }
    }
}

TEST_F(editor_state_test, edinfo_lines_kept_and_dropped)
{
    editor_track_files("ed_info", 2, 1.0f, flat);
    std::string long_line = "add_gradient 1 2 3 4 " + std::string(1200, ' ') + "\n";
    fixture_put("ed_info/edinfo",
                "add_point 1 2 3\n"                        // before any gradient: ignored
                "add_gradient1 2 3 4\n"                    // the keyword runs into a digit
                "  add_gradient\t10 20 30.5 40\n"          // leading blanks and a tab
                "add_point 0 0 1\n"
                "add_point 1 5.5 2\n"
                "add_point 7 5.5 9\n"                      // does not increase: dropped
                "add_point 0 4 9\n"                        // goes back: dropped
                "add_point 0 nan 1\n"                      // not a number
                "add_point 0 8 inf\n"                      // not finite
                "add_point 1 8\n"                          // too few fields
                "add_point 2 9.25 -3\n"                    // a type other than 1 is a Line
                "add_gradient 1 2 inf 4\n"                 // not finite: no gradient
                "comment line\n" +
                    long_line +                            // over the line limit: dropped whole
                    "add_gradient 0 0 0 0\n"               // a line of no length, no points
                    "add_gradient 5 5 9 5\n"
                    "add_point 1 0 0");                    // the last line without its end
    ASSERT_EQ(fixture_load("ed_info"), 1);
    expect_gradients({
        {10, 20, 30.5f, 40, {{0, 1}, {5.5f, 2}, {9.25f, -3}}, {0, 1, 0}},
        {0, 0, 0, 0, {}, {}},
        {5, 5, 9, 5, {{0, 0}}, {1}},
    });
    EXPECT_EQ(editor.selected_gradient, 2) << "the last gradient read stays selected";
    EXPECT_STREQ(editor.status, "OK");
}

TEST_F(editor_state_test, edinfo_round_trip)
{
    load("ed_trip", 2, flat);
    EXPECT_TRUE(editor.gradients.empty()) << "no edinfo: no gradients";
    EXPECT_EQ(editor_save_edinfo(), 1);
    EXPECT_EQ(fixture_get("ed_trip/edinfo"), "") << "no gradients: an empty file";

    gradient *a = editor_new_gradient();
    a->x1 = 1.5f;
    a->z1 = 2.25f;
    a->x2 = 60;
    a->z2 = -4;
    a->points = {{0, 0}, {10, 5.125f}, {20.5f, -1}};
    a->types = {1, 0, 1};
    gradient *b = editor_new_gradient();
    b->points.clear();
    b->types.clear();
    std::vector<gradient_expect> want;
    for (const gradient &g : editor.gradients)
        want.push_back({g.x1, g.z1, g.x2, g.z2, g.points, g.types});
    ASSERT_EQ(editor_save_edinfo(), 1);
    std::string head = "add_gradient 1.500000 2.250000 60.000000 -4.000000\nadd_point 1 0.000000 0.000000\n";
    EXPECT_EQ(fixture_get("ed_trip/edinfo").substr(0, head.size()), head);
    ASSERT_EQ(fixture_load("ed_trip"), 1);
    expect_gradients(want);
    EXPECT_EQ(editor.selected_gradient, 1);
}

TEST_F(editor_state_test, save_all)
{
    load("ed_save", 1, flat);
    editor_new_gradient();
    the_track.heights[3] = 250;
    editor_save_all();
    EXPECT_STREQ(editor.status, "Saved!");
    EXPECT_TRUE(fixture_exists("ed_save/edinfo"));
    EXPECT_TRUE(fixture_exists("ed_save/terrain.png"));
    ASSERT_EQ(fixture_load("ed_save"), 1);
    EXPECT_NEAR(height(3, 0), 250, 0.01);
    EXPECT_EQ(editor.gradients.size(), 1u);
}

// A writer that cannot open its temporary (here a directory stands in its place) fails the
// save: the status says so, that file keeps its old content, and the other files are written.
TEST_F(editor_state_test, save_all_reports_a_failed_writer_and_keeps_its_old_file)
{
    for (const char *blocked : {"edinfo", "statues", "timing_gates"}) {
        SCOPED_TRACE(blocked);
        load("ed_fail", 1, flat);
        std::string file = std::string("ed_fail/") + blocked;
        fixture_put(file, "old content\n");
        std::string temp = fixture_path(file + ".tmp");
        remove(temp.c_str());
        ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
        editor_new_gradient();
        the_track.heights[3] = 250;
        EXPECT_EQ(editor_save_all(), 0);
        EXPECT_STREQ(editor.status, "Save failed!");
        EXPECT_EQ(fixture_get(file), "old content\n");
        EXPECT_TRUE(fixture_exists("ed_fail/terrain.png")) << "the other files are still written";
        EXPECT_TRUE(fixture_exists("ed_fail/billboards"));
        rmdir(temp.c_str());
        fixture_remove(file);
        track_free();
        fixture_remove("ed_fail/terrain.png");
        fixture_remove("ed_fail/billboards");
    }
}

} // namespace
