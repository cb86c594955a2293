// The traffic table: what it gives for a rider is what his bodies hold, to the last bit, after
// a fill, after a rider moved and was read again, and after the table was cleared; a rider in
// another's slot, or one without a frame, is read from his own bodies or not at all.
#include "sim/traffic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/bike.h"
#include "sim/ode_util.h"
#include "sim/race_state.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

struct traffic_fixture : ::testing::Test {
    rider *riders[3] = {};
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        race = {};
        for (int i = 0; i < 3; i++) {
            riders[i] = rider_create("crf250(2009)", i, "7", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(riders[i], nullptr);
            dBodyID f = riders[i]->bodies[body_frame];
            dBodySetPosition(f, 10.1 * i + 0.3, 2.7, -4.9 * i);
            dBodySetLinearVel(f, 3.3 * i - 1, 0.7, 12.9 + i);
            race.riders[i] = riders[i];
        }
    }
    void TearDown() override
    {
        traffic_clear();
        for (rider *r : riders)
            rider_free(r);
        race = {};
    }
};

bool same_bits(fvec3 a, fvec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_as_bodies(const rider *r, int slot)
{
    traffic_motion m;
    ASSERT_TRUE(traffic_motion_of(slot, r, &m));
    dBodyID f = r->bodies[body_frame];
    fvec3 v = fvec3_from_ode(dBodyGetLinearVel(f));
    EXPECT_TRUE(same_bits(m.position, fvec3_from_ode(dBodyGetPosition(f))));
    EXPECT_TRUE(same_bits(m.velocity, v));
    float s = fvec3_length(v);
    EXPECT_EQ(std::memcmp(&m.speed, &s, sizeof s), 0);
}

TEST_F(traffic_fixture, HoldsWhatTheBodiesHold)
{
    traffic_fill();
    for (int i = 0; i < 3; i++)
        expect_as_bodies(riders[i], i);

    // Moved after the fill: read again, he is where his bodies are.
    dBodySetPosition(riders[1]->bodies[body_frame], -50, 1, 8);
    dBodySetLinearVel(riders[1]->bodies[body_frame], 0, -9, 0);
    traffic_note(riders[1]);
    expect_as_bodies(riders[1], 1);

    // Cleared, every read goes to the bodies.
    traffic_clear();
    dBodySetPosition(riders[2]->bodies[body_frame], 5, 5, 5);
    expect_as_bodies(riders[2], 2);

    // A rider asked for in a slot that holds another is read from his own bodies.
    traffic_fill();
    expect_as_bodies(riders[0], 2);
}

TEST_F(traffic_fixture, RidersOutOfTheirSlotsAndWithoutFrames)
{
    // Slot 1 holds rider 2, whose own slot says 2: the fill leaves slot 1 empty.
    race.riders[1] = riders[2];
    traffic_fill();
    expect_as_bodies(riders[2], 1);
    traffic_motion m;
    EXPECT_FALSE(traffic_motion_of(0, nullptr, &m));
    dBodyID frame = riders[0]->bodies[body_frame];
    riders[0]->bodies[body_frame] = nullptr;
    traffic_note(riders[0]);
    EXPECT_FALSE(traffic_motion_of(0, riders[0], &m)) << "no frame, no motion";
    riders[0]->bodies[body_frame] = frame;
    traffic_note(riders[0]);
    expect_as_bodies(riders[0], 0);
}

} // namespace
