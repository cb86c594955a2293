// Roost on the sample track: the particle pool and its sprites, the spread angle (finite when
// a tile's fast and slow speeds are equal), emission counts, and erosion that digs, fills and
// marks the track modified.
#include "sim/roost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/helpers.h"
#include "sim/contact.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct roost_fixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(getenv("KV_TEST_DATA"), nullptr);
        track_free();
        the_track.track_dir = string_intern("pebblepit");
        ASSERT_EQ(track_load(), 1);
        roost_erode = 0;
        roost_density = 250;
        roost_clear();
    }
    void TearDown() override
    {
        roost_clear();
        roost_erode = 0;
        track_free();
    }
    void ground_bound_lands_as_exact(float erode);
};

TEST(roost_spread, AnglesStayFinite)
{
    roost_type defaults;
    // f = 32^2 / 64^2 = 0.25 of the way from the slow angle to the fast one.
    EXPECT_NEAR(roost_spread_angle(defaults, 32 * 32, 6.2831855f), 0.75f * 1.5707964f + 0.25f * 0.19634955f, 1e-5);
    EXPECT_NEAR(roost_spread_angle(defaults, 32 * 32, 0.3926991f), 0.3926991f, 1e-6) << "the front wheel's limit";
    roost_type same = defaults;
    same.slow_speed = same.fast_speed = 20;
    for (float w2 : {0.0f, 399.0f, 400.0f, 1e6f}) {
        float a = roost_spread_angle(same, w2, 6.2831855f);
        EXPECT_TRUE(std::isfinite(a)) << w2;
        EXPECT_FLOAT_EQ(a, w2 < 400 ? same.slow_angle : same.fast_angle) << w2;
    }
    same.slow_speed = same.fast_speed = 0;
    EXPECT_TRUE(std::isfinite(roost_spread_angle(same, 0, 6.2831855f)));
}

TEST_F(roost_fixture, PoolOfTwoThousand)
{
    roost_type type;
    type.kind = 1;
    type.texture = 7;
    float p[3] = {200, 50, 110}, v[3] = {0, 10, 0};
    for (int i = 0; i < roost_particle_count; i++)
        ASSERT_EQ(roost_add(p, v, 0.05f, &type), 1) << i;
    EXPECT_EQ(roost_add(p, v, 0.05f, &type), 0) << "the 2001st is not made";
    EXPECT_EQ(roost_count(), roost_particle_count);
    const billboard *b = billboard_at(the_track.objects.roost_sprites[0]);
    EXPECT_EQ(b->texture, 7u);
    EXPECT_FLOAT_EQ(b->x, 200);
    // A reset frees them all and hides their sprites, even those still flying up.
    roost_clear();
    EXPECT_EQ(roost_count(), 0);
    EXPECT_EQ(b->texture, 0u);
}

// The nodes fly in a fixed order (their sprites with them): node 0 first after a reset, then a
// landed particle's node before any other, the last of those landed in one step first, and the
// ones still flying keep their order.
TEST_F(roost_fixture, NodesFlyAgainInTheOrderTheyLanded)
{
    roost_type type;
    type.kind = 1;
    auto node_of = [](int k) { return (int)(roost_flying[k] - roost_particles); };
    auto flying_nodes = [&] {
        std::vector<int> nodes;
        for (int k = 0; k < roost_flying_count; k++)
            nodes.push_back(node_of(k));
        return nodes;
    };
    float ground = terrain_height(&the_track, 200, 110);
    auto add = [&](float up) {
        float p[3] = {200, ground - 0.01f, 110}, v[3] = {0, up, 0}; // below: lands on its first step down
        ASSERT_EQ(roost_add(p, v, 0.05f, &type), 1);
    };
    // Three drop at once, newest first: node 0, the oldest, is spare last and flies next.
    for (int i = 0; i < 3; i++)
        add(0);
    EXPECT_EQ(flying_nodes(), (std::vector<int>{0, 1, 2}));
    roost_step();
    EXPECT_EQ(roost_count(), 0);
    add(20), add(0), add(20), add(0);
    EXPECT_EQ(flying_nodes(), (std::vector<int>{0, 1, 2, 3}));
    roost_step(); // nodes 3 and 1 land, in that order
    EXPECT_EQ(flying_nodes(), (std::vector<int>{0, 2}));
    add(20), add(20), add(20);
    EXPECT_EQ(flying_nodes(), (std::vector<int>{0, 2, 1, 3, 4}));
    EXPECT_EQ(billboard_at(the_track.objects.roost_sprites[1])->texture, type.texture);
    while (roost_count() > 0)
        roost_step();
    add(0);
    EXPECT_EQ(flying_nodes(), (std::vector<int>{1})) << "the last to land were nodes 4, 3 and 1, in that order";
}

TEST_F(roost_fixture, ParticlesFlyAndLand)
{
    roost_type type;
    type.kind = 1;
    type.texture = 3;
    float ground = terrain_height(&the_track, 200, 110);
    float p[3] = {200, ground + 0.5f, 110}, v[3] = {5, 20, 0};
    ASSERT_EQ(roost_add(p, v, 0.05f, &type), 1);
    int steps = 0;
    while (roost_count() > 0 && steps < 1000) {
        roost_step();
        steps++;
    }
    EXPECT_EQ(roost_count(), 0);
    // Up at about 20 ft/s and down past the start: a little over a second.
    EXPECT_GT(steps, 128);
    EXPECT_LT(steps, 256);
    EXPECT_EQ(billboard_at(the_track.objects.roost_sprites[0])->texture, 0u);
}

// Falling particles well above the ground skip the exact height: every particle flies and
// lands on the same step and spot with the ground bound as without it, with erosion (which
// asks the track each time) and without (which takes the bound's reads once a step).
TEST_F(roost_fixture, TheGroundBoundLandsEveryParticleAsTheExactHeightDoes)
{
    for (float erode : {0.5f, 0.0f}) {
        SCOPED_TRACE(erode);
        ground_bound_lands_as_exact(erode);
    }
}

void roost_fixture::ground_bound_lands_as_exact(float erode)
{
    ASSERT_GT(the_track.height_bound_side, 0) << "the loaded terrain has its bound";
    roost_type type;
    type.kind = 1;
    type.drag = 0.5f;
    roost_erode = erode;
    const std::vector<float> heights = the_track.heights;
    int skipped = 0;
    auto run = [&](bool bound) {
        the_track.heights = heights;
        terrain_height_bound_build(&the_track);
        if (!bound)
            the_track.height_bound_of = nullptr; // a bound over other heights is never used
        roost_clear();
        unsigned seed = 99;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        std::vector<float> trace;
        for (int step = 0; step < 400; step++) {
            for (int k = 0; k < 4 && step < 200; k++) {
                float x = 150 + 100 * next(), z = 60 + 100 * next();
                float p[3] = {x, terrain_height(&the_track, x, z) + 0.01f, z};
                float v[3] = {40 * next() - 20, 30 * next(), 40 * next() - 20};
                roost_add(p, v, 0.1f, &type);
            }
            for (int k = 0; k < roost_flying_count; k++) {
                const roost_particle *q = roost_flying[k];
                skipped += q->velocity[1] < 0 &&
                           terrain_surely_above(&the_track, q->position[0], q->position[1], q->position[2]);
            }
            roost_step();
            trace.push_back((float)roost_count());
            for (int k = 0; k < roost_flying_count; k++)
                trace.insert(trace.end(), roost_flying[k]->position, roost_flying[k]->position + 3);
        }
        trace.insert(trace.end(), the_track.heights.begin(), the_track.heights.end());
        return trace;
    };
    std::vector<float> with_bound = run(true);
    EXPECT_GT(skipped, 1000);
    skipped = 0;
    std::vector<float> exact = run(false);
    EXPECT_EQ(skipped, 0);
    ASSERT_EQ(with_bound.size(), exact.size());
    EXPECT_EQ(std::memcmp(with_bound.data(), exact.data(), exact.size() * sizeof(float)), 0);
    the_track.heights = heights;
    terrain_height_bound_build(&the_track);
}

// The sprites wait for drawing: brought up only now and then, every sprite still flying ends
// as when each step brought it up, to the bit, and the same sprites are hidden.
TEST_F(roost_fixture, SpritesBroughtUpLateAreAsIfTheyFollowedEveryStep)
{
    roost_type types[3];
    types[0].kind = 1;
    types[0].texture = 4;
    types[0].grow = 0.75f;
    types[0].fade_a = -3;
    types[0].fade_r = 7; // clamps at 255
    types[1].kind = 2;
    types[1].texture = 5;
    types[1].grow = -0.1f;
    types[1].fade_g = -40; // clamps at 0
    types[1].drag = 0.3f;
    types[2].kind = 1;
    types[2].texture = 6;
    types[2].b = 10;
    types[2].fade_b = 3; // climbs to 255 and stops there
    auto run = [&](int sync_every) {
        roost_clear();
        unsigned seed = 7;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (int step = 0; step < 300; step++) {
            for (int k = 0; k < 3 && step < 200; k++) {
                float x = 150 + 100 * next(), z = 60 + 100 * next();
                float p[3] = {x, terrain_height(&the_track, x, z) + 0.01f, z};
                float v[3] = {40 * next() - 20, 30 * next(), 40 * next() - 20};
                roost_add(p, v, 0.1f, &types[k]);
            }
            roost_step();
            if (step % sync_every == 0)
                roost_sync_sprites();
        }
        roost_sync_sprites();
        std::vector<billboard> sprites;
        for (int i = 0; i < roost_sprite_count; i++)
            sprites.push_back(*billboard_at(the_track.objects.roost_sprites[i]));
        return sprites;
    };
    const std::vector<billboard> every = run(1), late = run(5), last = run(1000);
    int flying = 0;
    for (int i = 0; i < roost_sprite_count; i++) {
        SCOPED_TRACE(i);
        for (const std::vector<billboard> *other : {&late, &last}) {
            const billboard &a = every[i], &b = (*other)[i];
            EXPECT_EQ(a.texture, b.texture);
            if (!a.texture)
                continue; // hidden: nothing reads the rest
            EXPECT_EQ(std::memcmp(&a.x, &b.x, 4 * sizeof(float)), 0); // x, y, z, size
            EXPECT_EQ(a.r, b.r);
            EXPECT_EQ(a.g, b.g);
            EXPECT_EQ(a.b, b.b);
            EXPECT_EQ(a.a, b.a);
        }
        flying += every[i].texture != 0;
    }
    EXPECT_GT(flying, 50) << "some still in the air at the end";
}

TEST_F(roost_fixture, ErosionDigsAndFills)
{
    roost_type type;
    type.kind = 1;
    float x = 220, z = 110;
    float before = terrain_height(&the_track, x, z);
    the_track.modified = 0;
    float p[3] = {x, before, z}, v[3] = {0, 0, 0};

    // Without erosion the ground never changes.
    ASSERT_EQ(roost_add(p, v, 0.1f, &type), 1);
    EXPECT_EQ(roost_flying[roost_flying_count - 1]->dirt, 102);
    while (roost_count() > 0)
        roost_step();
    EXPECT_FLOAT_EQ(terrain_height(&the_track, x, z), before);
    EXPECT_EQ(the_track.modified, 0);

    // With erosion the particle digs where it starts and fills where it lands (here: the same
    // spot, as it falls straight down).
    roost_erode = 1;
    ASSERT_EQ(roost_add(p, v, 0.1f, &type), 1);
    EXPECT_LT(terrain_height(&the_track, x, z), before - 0.001f);
    EXPECT_EQ(the_track.modified, 1);
    int steps = 0;
    while (roost_count() > 0 && steps++ < 1000)
        roost_step();
    EXPECT_NEAR(terrain_height(&the_track, x, z), before, 1e-3);
}

TEST_F(roost_fixture, EmissionFollowsTheDensity)
{
    // A wheel that touches nothing throws nothing, whatever the density.
    wheel_contact w;
    roost_density = 1000;
    roost_wheel(&w, 1, 10, 6.2831855f);
    EXPECT_EQ(roost_count(), 0);
    roost_density = 0;
    roost_emit(nullptr, 1);
    EXPECT_EQ(roost_count(), 0);
}

} // namespace
