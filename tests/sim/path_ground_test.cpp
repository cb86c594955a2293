// The kept ground under the path points against the terrain itself: every answer is
// ground_normal's and terrain_tile_at's to the bit, when the entry is new, when it is kept,
// when another point comes to the same entry (a spliced path), while erosion changes the
// ground, and over other heights.
#include "sim/path_ground.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/helpers.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct path_ground_fixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(getenv("KV_TEST_DATA"), nullptr);
        track_free();
        the_track.track_dir = string_intern("pebblepit");
        ASSERT_EQ(track_load(), 1);
        roost_erode = 0;
    }
    void TearDown() override
    {
        roost_erode = 0;
        track_free();
    }
};

void expect_as_terrain(path_ground *cache, int index, float x, float z)
{
    float normal[3], expected[3];
    int tile = -1;
    path_ground_at(cache, index, x, z, normal, &tile);
    ground_normal(&the_track, x, z, expected);
    EXPECT_EQ(std::memcmp(normal, expected, sizeof normal), 0) << index << " " << x << " " << z;
    EXPECT_EQ(tile, terrain_tile_at(&the_track, x, z)) << index << " " << x << " " << z;
}

TEST_F(path_ground_fixture, EveryAnswerIsTheTerrains)
{
    path_ground cache;
    unsigned seed = 5;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    std::vector<float> xs, zs;
    for (int i = 0; i < 64; i++) {
        xs.push_back(120 + 200 * next());
        zs.push_back(40 + 200 * next());
    }
    // New, kept, and other points at the same entries (and the same point at other entries).
    for (int round = 0; round < 3; round++)
        for (int i = 0; i < 64; i++)
            expect_as_terrain(&cache, i + round, xs[i], zs[i]);
    // A point a bit away from a kept one, at its entry.
    expect_as_terrain(&cache, 5, std::nextafter(xs[5], 1e9f), zs[5]);
    expect_as_terrain(&cache, 5, xs[5], std::nextafter(zs[5], -1e9f));

    // Erosion changes the ground under a point it has already answered for.
    expect_as_terrain(&cache, 9, xs[9], zs[9]);
    roost_erode = 1;
    for (int k = 0; k < 3; k++) {
        ground_deform(&the_track, xs[9], zs[9], 2.5f);
        expect_as_terrain(&cache, 9, xs[9], zs[9]);
    }
    roost_erode = 0;
    ground_deform(&the_track, xs[9], zs[9], -1.0f); // erosion had the last word: nothing kept
    expect_as_terrain(&cache, 9, xs[9], zs[9]);

    // Other heights: nothing found over the old ones is kept.
    expect_as_terrain(&cache, 3, xs[3], zs[3]);
    std::vector<float> other(the_track.heights.size(), 7.0f);
    std::swap(other, the_track.heights);
    expect_as_terrain(&cache, 3, xs[3], zs[3]);
    std::swap(other, the_track.heights);
    expect_as_terrain(&cache, 3, xs[3], zs[3]);
}

} // namespace
