// Tile painting: the plain tile laid on the cells under the brush, the last tile row and column
// included, variants of one code picked among, the neighbours refitted to the transition tiles
// the table holds (and left alone where it holds none), and a locked track left as it is.
#include "editor_fixture.h"

#include "editor/tilemap.h"

namespace {

int flat(int, int)
{
    return 10;
}

// Types 0 and 1 plain, 2 a second variant of 1, 3 a transition: type 0 with the (+x, +z)
// corner of type 1.
void tile_table()
{
    the_track.tile_count = 4;
    the_track.tile_codes[0] = (0u << 16) | (0u << 8);
    the_track.tile_codes[1] = (1u << 16) | (1u << 8);
    the_track.tile_codes[2] = (1u << 16) | (1u << 8);
    the_track.tile_codes[3] = (0u << 16) | (1u << 8) | tile_corner_px_pz;
}

int tile(int a, int b)
{
    return the_track.tile_map[(size_t)b * (1 << the_track.detail) + a];
}

using tilemap_test = editor_track;

TEST_F(tilemap_test, corner_types)
{
    load("tm_corners", 2, flat);
    tile_table();
    EXPECT_EQ(tile_corner_type(&the_track, 3, tile_corner_px_pz), 1);
    EXPECT_EQ(tile_corner_type(&the_track, 3, tile_corner_nx_nz), 0);
    EXPECT_EQ(tile_corner_type(&the_track, 1, tile_corner_nx_pz), 1);
}

TEST_F(tilemap_test, paints_every_cell_to_the_far_edges)
{
    load("tm_edges", 2, flat); // 4 x 4 tiles of 2 ft on an 8 ft square
    tile_table();
    // A brush over the whole square paints every cell, the last row and column too.
    tilemap_paint(&the_track, 4, 4, 100, 1);
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            EXPECT_TRUE(tile(a, b) == 1 || tile(a, b) == 2) << a << "," << b;
        }
    EXPECT_EQ(the_track.modified, 1);
    // The last cell alone, from a brush just over its centre (sample 7, 7).
    tilemap_paint(&the_track, 4, 4, 100, 0);
    tilemap_paint(&the_track, 7, 7, 0.5f, 1);
    EXPECT_NE(tile(3, 3), 0);
    EXPECT_EQ(tile(2, 2), 3) << "its corner neighbour takes the transition tile";
    EXPECT_EQ(tile(2, 3), 0) << "no tile in the table fits: the cell keeps its tile";
    // Brushes past the edges and far off the map write nothing outside.
    tilemap_paint(&the_track, -100, 1e30f, 1e30f, 1);
    tilemap_paint(&the_track, 1e30f, -1e30f, 5, 1);
}

TEST_F(tilemap_test, variants_locked_and_the_slider)
{
    load("tm_variants", 3, flat); // 8 x 8 tiles
    tile_table();
    rand15_seed(1);
    tilemap_paint(&the_track, 8, 8, 100, 1);
    int ones = 0, twos = 0;
    for (int k = 0; k < 64; k++) {
        ones += the_track.tile_map[k] == 1;
        twos += the_track.tile_map[k] == 2;
    }
    EXPECT_EQ(ones + twos, 64);
    EXPECT_GT(ones, 0);
    EXPECT_GT(twos, 0) << "the variants of one code are picked at random";

    std::vector<unsigned char> before(&the_track.tile_map[0], &the_track.tile_map[0] + 64);
    the_track.locked = 1;
    the_track.modified = 0;
    tilemap_paint(&the_track, 8, 8, 100, 0);
    EXPECT_EQ(std::vector<unsigned char>(&the_track.tile_map[0], &the_track.tile_map[0] + 64), before);
    EXPECT_EQ(the_track.modified, 0);

    // The update paints at the cadence of the brushes with the slider's tile, clamped to the table.
    the_track.locked = 0;
    loop.frame_width = loop.frame_height = 16; // Zoom 0: 1 ft per pixel
    editor_widgets.zoom.value = 0;
    editor_widgets.tile.value = 9;
    editor.mode = editor_tilemap;
    cursor_x = cursor_y = 8;
    editor_key(menu_keys[menu_key_cursor_left], 1);
    editor_update();
    editor_key(menu_keys[menu_key_cursor_left], 0);
    EXPECT_EQ(tile(4, 4), 3) << "tile 9 does not exist: the last one is painted";
}

} // namespace
