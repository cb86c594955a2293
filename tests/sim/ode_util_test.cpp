// The body state readers against the library's getters, before and after they learn the offsets.
#include <gtest/gtest.h>

#include <vector>

#include "sim/bike.h"
#include "sim/ode_util.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// Four bodies with state set by hand in a world that is never stepped, so nothing moves between
// the two reads that a check compares.
struct readers_fixture : ::testing::Test {
    std::vector<dBodyID> bodies;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        // The learned offsets are global and outlive a test, so they are cleared here and again in
        // TearDown; otherwise the first comparison could already run on offsets.
        ode_fields = {};
        for (int i = 0; i < 4; i++) {
            dBodyID b = dBodyCreate(ode_world);
            dBodySetPosition(b, i, 2 * i, 3 * i);
            dBodySetLinearVel(b, -i, 1, 0.5);
            dBodySetAngularVel(b, 0.25, i, -1);
            dBodyAddForce(b, i, 0, 1);
            dBodyAddTorque(b, 0, -i, 2);
            bodies.push_back(b);
        }
    }
    void TearDown() override
    {
        for (dBodyID b : bodies)
            dBodyDestroy(b);
        ode_fields = {};
        world_destroy();
    }
    // The library's getters return pointers into the body, so equality here means the same address
    // and not just the same numbers.
    void expect_getters_answers()
    {
        for (dBodyID b : bodies) {
            EXPECT_EQ(ode_position(b), dBodyGetPosition(b));
            EXPECT_EQ(ode_rotation(b), dBodyGetRotation(b));
            EXPECT_EQ(ode_quaternion(b), dBodyGetQuaternion(b));
            EXPECT_EQ(ode_linear_vel(b), dBodyGetLinearVel(b));
            EXPECT_EQ(ode_angular_vel(b), dBodyGetAngularVel(b));
            EXPECT_EQ(ode_force(b), dBodyGetForce(b));
            EXPECT_EQ(ode_torque(b), dBodyGetTorque(b));
        }
    }
};

TEST_F(readers_fixture, read_what_the_getters_return_before_and_after_learning)
{
    expect_getters_answers(); // through the getters
    ode_body_fields_learn(bodies[1]);
    ASSERT_TRUE(ode_fields.known);
    expect_getters_answers(); // from the offsets, for bodies never learned too
    for (dBodyID b : bodies)
        ode_body_fields_learn(b);
    EXPECT_TRUE(ode_fields.known);
    // A null body must leave what was learned in place.
    ode_body_fields_learn(nullptr);
    EXPECT_TRUE(ode_fields.known);
    // This body is created after the learning and given no state, yet the same offsets must fit
    // it.
    dBodyID later = dBodyCreate(ode_world);
    bodies.push_back(later);
    expect_getters_answers();
}

TEST_F(readers_fixture, a_rider_teaches_them)
{
    rider *r = rider_create("crf250(2009)", 3, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // SetUp cleared the offsets and nothing here calls the learner, so creating the rider must
    // have done it.
    EXPECT_TRUE(ode_fields.known);
    for (dBodyID b : r->bodies)
        if (b)
            bodies.push_back(b);
    expect_getters_answers();
    // Drops the rider's bodies and keeps the four from SetUp, so TearDown does not destroy bodies
    // that went with the rider.
    bodies.resize(4);
    rider_free(r);
}

} // namespace
