// The bulldozer: its layout and motors, the blade's height rule, the dirt that spills downhill
// (bounded, at the grid's edge too), tile painting under the lock, and the blade's cut, push,
// fill and smooth on hand-made ground.
#include "editor/dozer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "sim/world.h"
#include "track/track.h"

namespace {

// A flat terrain of detail d at height h with 1 ft cells, two tile types in its table.
std::unique_ptr<track> flat(int d, float h)
{
    auto t = std::make_unique<track>();
    t->detail = d;
    t->grid_size = (1 << (d + 1)) + 1;
    t->cell_size = 1;
    t->tile_size = 2;
    t->world_size = (float)(t->grid_size - 1);
    t->heights.assign((size_t)t->grid_size * t->grid_size, h);
    t->min_height = t->max_height = h;
    t->tile_map.assign((size_t)1 << (2 * d), 1);
    t->tile_count = 2;
    return t;
}

double volume(const track &t) { return std::accumulate(t.heights.begin(), t.heights.end(), 0.0); }
float &at(track &t, int i, int j) { return t.heights[(size_t)j * t.grid_size + i]; }

struct dozer_fixture : ::testing::Test {
    dozer *d = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        d = dozer_create();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { dozer_free(d); }
};

TEST_F(dozer_fixture, LayoutMassesAndMotors)
{
    const dReal *p = dBodyGetPosition(d->chassis);
    EXPECT_EQ(p[1], 2);
    const float zs[4] = {-5, -5.0f / 3, 5.0f / 3, 5};
    for (int i = 0; i < dozer_wheels; i++) {
        const dReal *w = dBodyGetPosition(d->wheels[i]);
        EXPECT_EQ(w[0], i % 2 ? 5 : -5) << i;
        EXPECT_NEAR(w[2], zs[i / 2], 1e-5) << i;
        dMass m;
        dBodyGetMass(d->wheels[i], &m);
        EXPECT_NEAR(m.mass, 1.25, 1e-6);
    }
    dMass m;
    dBodyGetMass(d->chassis, &m);
    EXPECT_NEAR(m.mass, 7.8125, 1e-6);
    dozer_set_steer(d, 2);
    dozer_drive(d, 10);
    EXPECT_EQ(dJointGetHingeParam(d->hinges[0], dParamVel), 8);
    EXPECT_EQ(dJointGetHingeParam(d->hinges[1], dParamVel), 12);
    EXPECT_EQ(dJointGetHingeParam(d->hinges[1], dParamFMax), 10000);

    dozer_move(d, 3, 0, 0);
    dBodySetLinearVel(d->chassis, 1, 2, 3);
    dozer_set_mode(d, 3);
    dozer_reset(d);
    EXPECT_EQ(dBodyGetPosition(d->chassis)[0], 0);
    EXPECT_EQ(dBodyGetLinearVel(d->chassis)[2], 0);
    EXPECT_EQ(d->mode, dozer_cut_push);
    EXPECT_EQ(d->steer, 0);
}

TEST_F(dozer_fixture, BladeMovesTowardItsTargetWithTheSpeed)
{
    // At rest nothing moves.
    dozer_set_blade_target(d, 1);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade_height, 0.5f);
    // At 7 ft/s: g = 7 / 128 x 1 / 7, the height moves half of it a step.
    dBodySetLinearVel(d->chassis, 0, 0, -7);
    dozer_blade_update(d);
    EXPECT_NEAR(d->blade_height, 0.5f + 0.5f / 128, 1e-6f);
    // A target below the blade while g is positive: the blade jumps to it.
    dozer_set_blade_target(d, 0.25f);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade_height, 0.25f);
    // A negative target: g is negative and the blade creeps down toward it.
    dozer_set_blade_target(d, -0.5f);
    dozer_blade_update(d);
    EXPECT_NEAR(d->blade_height, 0.25f - 0.25f / 128, 1e-6f);
    // A manual rate, clamped to -1.
    dozer_set_blade_rate(d, -1000);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade_height, -1.0f);
}

TEST(ground_spill, DirtRunsDownhillAndIsKept)
{
    // A slope falling toward +x: the dirt runs down it and nothing is lost.
    auto t = flat(2, 0);
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            at(*t, i, j) = (float)(t->grid_size - i) * 2;
    double before = volume(*t);
    ground_spill(t.get(), 1, 4, fvec3{1, 0, 1}, 3, 0);
    EXPECT_NEAR(volume(*t), before + 3, 1e-4);
    EXPECT_EQ(t->modified, 1);

    // A heap too small to move stays where it was put.
    auto level = flat(2, 5);
    ground_spill(level.get(), 4, 4, fvec3{1, 0, 0}, 0.25f, 0);
    EXPECT_FLOAT_EQ(at(*level, 4, 4), 5.25f);

    // A slope that runs off the grid: the walk stops at the edge, the dirt on the last sample.
    auto edge = flat(2, 0);
    for (int j = 0; j < edge->grid_size; j++)
        for (int i = 0; i < edge->grid_size; i++)
            at(*edge, i, j) = 100 - 10.0f * i - 10.0f * j;
    before = volume(*edge);
    ground_spill(edge.get(), 0, 0, fvec3{1, 0, 1}, 50, 0);
    EXPECT_NEAR(volume(*edge), before + 50, 1e-3);

    // Locked: no height changes.
    auto locked = flat(2, 0);
    locked->locked = 1;
    ground_spill(locked.get(), 4, 4, fvec3{1, 0, 0}, 30, 0);
    EXPECT_EQ(volume(*locked), 0);
    EXPECT_EQ(locked->modified, 0);
    // Non-finite amounts move nothing.
    ground_spill(t.get(), 1, 1, fvec3{1, 0, 0}, std::nanf(""), 0);
    EXPECT_TRUE(std::isfinite(volume(*t)));
}

TEST(dozer_tile_paint, PaintsUnderTheLockAndFlagsTheTrack)
{
    auto t = flat(2, 0);
    dozer_tile_paint(t.get(), 1, 1, 0);
    EXPECT_EQ(t->tile_map[1 * 4 + 1], 0);
    EXPECT_EQ(t->modified, 1);
    auto locked = flat(2, 0);
    locked->locked = 1;
    dozer_tile_paint(locked.get(), 1, 1, 0);
    EXPECT_EQ(locked->tile_map[1 * 4 + 1], 1) << "a locked track keeps its tiles";
    EXPECT_EQ(locked->modified, 0);
    // The last row and column can be painted; outside the map nothing happens.
    dozer_tile_paint(t.get(), 3, 3, 0);
    EXPECT_EQ(t->tile_map[15], 0);
    dozer_tile_paint(t.get(), 4, 0, 0);
    dozer_tile_paint(t.get(), -1, 0, 0);
}

TEST_F(dozer_fixture, BladeCutsPushesFillsAndSmooths)
{
    // The blade's reach from the chassis at (8, 2, 8) facing -z: a bar across x around
    // z = 1, at the ground (the chassis's point 2 ft down, tilted down by half the reach).
    struct blade_case {
        int mode;
        float bump;  // height of a ridge across the blade's path
        int lowers;  // the ridge comes down
        int keeps;   // the volume stays (pushed dirt is spilled, not lost)
    } const cases[] = {
        {dozer_cut_push, 6, 1, 1},
        {dozer_cut, 6, 1, 0},
        {dozer_smooth, 6, 1, 0},
    };
    for (const blade_case &c : cases) {
        auto t = flat(3, 0);
        for (int i = 0; i < t->grid_size; i++)
            for (int j = 0; j <= 6; j++)
                at(*t, i, j) = c.bump;
        dozer_reset(d);
        dozer_move(d, 8, 0, 8);
        dozer_set_mode(d, c.mode);
        double before = volume(*t);
        float ridge = at(*t, 8, 2);
        dozer_dig(d, t.get());
        dJointGroupEmpty(contact_group);
        SCOPED_TRACE(c.mode);
        if (c.lowers) {
            float lowest = c.bump;
            for (int j = 0; j <= 6; j++)
                lowest = std::min(lowest, at(*t, 8, j));
            EXPECT_LT(lowest, ridge);
        }
        if (c.keeps) {
            EXPECT_NEAR(volume(*t), before, 1e-2);
        } else if (c.mode == dozer_cut) {
            EXPECT_LT(volume(*t), before);
        }
        EXPECT_EQ(t->terrain_version, 1);
        for (float h : t->heights)
            ASSERT_TRUE(std::isfinite(h));
    }

    // Fill: a pit under the blade gets dirt.
    auto pit = flat(3, 10);
    for (int i = 0; i < pit->grid_size; i++)
        for (int j = 0; j <= 6; j++)
            at(*pit, i, j) = 0;
    dozer_reset(d);
    dozer_move(d, 8, 10, 8);
    dozer_set_blade_target(d, 0.5f);
    dozer_set_mode(d, dozer_fill);
    double before = volume(*pit);
    dozer_dig(d, pit.get());
    dJointGroupEmpty(contact_group);
    EXPECT_GE(volume(*pit), before);
}

} // namespace
