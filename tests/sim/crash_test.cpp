// Rider contacts and crashes on a flat test track: hard landings, landing on the head,
// statues, arcade grip, rider-against-rider bump timers, the tether and the re-attach.
#include "sim/crash.h"

#include "media/shape.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/physics.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr int detail = 4, grid = 33; // 32 x 32 cells of 1 ft, 16 x 16 tiles
constexpr float centre = 16;
constexpr float tether_test_length = 5; // the crashed rider's tether at its longest, ft

// The contact is stored by value, because the tests read it long after the observer call that
// handed over the pointer has returned.
struct seen_contact {
    dContact contact;
    dBodyID b1, b2;
};
// This list is global and outlives a test, so SetUp clears it, and tests clear it again just
// before the call whose contacts they want to count.
std::vector<seen_contact> seen;
void watch(const dContact *c, dBodyID b1, dBodyID b2) { seen.push_back({*c, b1, b2}); }

void set_rotation(dBodyID body, float ax, float ay, float az, float angle)
{
    dMatrix3 m;
    dRFromAxisAndAngle(m, ax, ay, az, angle);
    dBodySetRotation(body, m);
}

// A crash takes the rider's joint off its bodies, so an empty first body slot means that he is
// loose.
bool rider_attached(const rider *r) { return dJointGetBody(r->joints[joint_rider], 0) != nullptr; }

class CrashTest : public ::testing::Test {
protected:
    std::vector<float> &heights = the_track.heights;
    std::vector<unsigned char> &tiles = the_track.tile_map;
    rider *r = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        heights.assign(grid * grid, 0.0f);
        the_track.grid_size = grid;
        the_track.cell_size = 1;
        the_track.detail = detail;
        the_track.world_size = grid - 1;
        tiles.assign((1 << detail) * (1 << detail), 0);
        the_track.tile_friction[0][0] = 1;
        race.step_counter = 100;
        r = make_rider(centre, centre);
        seen.clear();
        contact_observer = watch;
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        dJointGroupEmpty(contact_group);
        rider_free(r);
        world_destroy();
        heights.clear();
        tiles.clear();
    }
    rider *make_rider(float x, float z, float yaw = 0)
    {
        rider *made = rider_create("crf250(2009)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        if (made)
            bike_place(made, x, 0, z, yaw);
        return made;
    }
    dBodyID body(int index) const { return r->bodies[index]; }
    // The rider body alone, lowered until its `drop` ft of helmet (upside down) or knees
    // (upright) lie in the ground, moving at `speed` ft/s.
    void rider_body_on_ground(bool upside_down, float speed)
    {
        dBodyID b = body(body_rider);
        if (upside_down) {
            set_rotation(b, 0, 0, 1, pi);
            dBodySetPosition(b, centre + 6, 0.81f + 0.45f - 0.1f, centre);
        } else {
            dBodySetPosition(b, centre + 6, 0.9f + 0.3f - 0.1f, centre);
        }
        dBodySetLinearVel(b, speed, 0, 0);
    }
};

TEST_F(CrashTest, TheRiderHasHisShapes)
{
    for (int asset : {asset_frame_shape, asset_fork_upper_shape, asset_fork_lower_shape, asset_swingarm_shape,
                      asset_rider_shape, asset_front_wheel_shape, asset_rear_wheel_shape})
        EXPECT_NE(rider_shape(r, asset), nullptr) << asset;
}

TEST_F(CrashTest, BikeAtRestTouchesWithItsTiresOnly)
{
    EXPECT_NE(rider_ground_contacts(r), 0);
    EXPECT_GT(r->front_contact.depth, 0);
    EXPECT_GT(r->rear_contact.depth, 0);
    EXPECT_EQ(r->failure, 0);
    EXPECT_EQ(r->crash_countdown, 0);
    // In a ground contact the touching body is b1, so any other body here would mean that a part
    // besides the wheels reaches the ground.
    for (const seen_contact &c : seen)
        EXPECT_TRUE(c.b1 == body(body_front_wheel) || c.b1 == body(body_rear_wheel));
}

TEST_F(CrashTest, LandingOnTheHeadCrashes)
{
    // The limit for the head lies between 4 and 6 ft/s, while the upright body may slide at 10
    // ft/s without a crash.
    struct lcase {
        const char *name;
        bool upside_down;
        float speed;
        bool crashes;
    } cases[] = {
        {"upright at 10 ft/s", false, 10, false},
        {"upside down at 6 ft/s", true, 6, true},
        {"upside down at 4 ft/s", true, 4, false},
    };
    for (const lcase &c : cases) {
        // Placing the bike also ends a crash and seats the rider again. The last case depends on
        // it, since it expects an attached rider right after a case that crashed.
        bike_place(r, centre, 0, centre, 0);
        rider_body_on_ground(c.upside_down, c.speed);
        rider_ground_contacts(r);
        EXPECT_EQ(r->crash_countdown > 0, c.crashes) << c.name;
        EXPECT_EQ(rider_attached(r), !c.crashes) << c.name;
        EXPECT_EQ(r->failure, 1) << c.name; // the body touched the ground
        dJointGroupEmpty(contact_group);
    }
    // A crashed rider is not crashed again.
    r->crash_countdown = 300;
    // At 20 ft/s on the head a seated rider would crash, so an unchanged 300 shows that a running
    // countdown is not started over.
    rider_body_on_ground(true, 20);
    rider_ground_contacts(r);
    EXPECT_EQ(r->crash_countdown, 300);
}

// Everything the contact pass may write: the rider record, its shapes' placed spheres and its
// bodies' force accumulators (the contact joints are seen through the observer).
struct rider_snapshot {
    std::vector<unsigned char> record;
    std::vector<float> spheres, forces;

    explicit rider_snapshot(const rider *r)
        : record((const unsigned char *)r, (const unsigned char *)r + sizeof *r)
    {
        for (int asset = 0; asset < rider_asset_count; asset++)
            if (const shape *s = rider_shape(r, asset))
                for (int i = 0; i < s->count; i++)
                    spheres.insert(spheres.end(), {s->spheres[i].x, s->spheres[i].y, s->spheres[i].z});
        for (dBodyID b : r->bodies)
            if (b) {
                const dReal *f = dBodyGetForce(b), *t = dBodyGetTorque(b);
                forces.insert(forces.end(), {(float)f[0], (float)f[1], (float)f[2], (float)t[0], (float)t[1], (float)t[2]});
            }
    }
    bool operator==(const rider_snapshot &o) const
    {
        return record == o.record && spheres == o.spheres && forces == o.forces;
    }
};

// The side-effect-free ground query gives the contact pass's answer and changes nothing, on
// placements where the tires, only the rider's body (upside down, fast enough to crash), or
// nothing touches.
TEST_F(CrashTest, GroundQueryAgreesWithTheContactsAndChangesNothing)
{
    struct qcase {
        const char *name;
        float lift;       // ft the whole bike is raised
        bool on_his_head; // then the rider body alone is put upside down on the ground at 6 ft/s
        int touches;
    } cases[] = {
        {"at rest on its tires", 0, false, 1},
        {"half a foot up", 0.5f, false, 0},
        {"ten feet up", 10, false, 0},
        {"rider on his head", 10, true, 1},
    };
    for (const qcase &c : cases) {
        bike_place(r, centre, 0, centre, 0);
        bike_move(r, 0, c.lift, 0);
        if (c.on_his_head)
            rider_body_on_ground(true, 6);
        // A first pass places every shape, so the snapshot holds real sphere positions.
        rider_ground_contacts(r);
        dJointGroupEmpty(contact_group);
        seen.clear();
        for (int k = 0; k < 2; k++) {
            // Moved by a bit, so that a query that placed the shapes would leave them changed.
            bike_move(r, 0.125f, 0, 0);
            rider_snapshot before(r);
            EXPECT_EQ(rider_touches_ground(r), c.touches) << c.name;
            EXPECT_TRUE(rider_snapshot(r) == before) << c.name;
            EXPECT_TRUE(seen.empty()) << c.name;
            EXPECT_EQ(rider_ground_contacts(r) != 0, c.touches != 0) << c.name;
            dJointGroupEmpty(contact_group);
            seen.clear();
        }
    }
}

TEST_F(CrashTest, HardLandingCrashesTheRider)
{
    // Two differences matter: how much the speed changed since the older sample, and how fast the
    // rider moves against the frame. The first has its limit between 40 and 45 ft/s. The fourth
    // case has neither, and the fifth repeats the first with a negative bump timer, which
    // suppresses the crash.
    struct hcase {
        const char *name;
        float ring_vy;     // the rider's vertical speed four steps ago
        float frame_vy;    // now
        float rider_vy;
        float bump;
        bool crashes;
    } cases[] = {
        {"stopped from 45 ft/s down", -45, 0, 0, 0, true},
        {"stopped from 40 ft/s down", -40, 0, 0, 0, false},
        {"flung off at 40 ft/s", 0, 0, 40, 0, true},
        {"moving together at 30 ft/s", -30, -30, -30, 0, false},
        {"negative bump timer", -45, 0, 0, -10, false},
    };
    for (const hcase &c : cases) {
        bike_place(r, centre, 0, centre, 0);
        // Every entry of the ring gets the same velocity, so the result does not depend on where
        // the ring currently stands.
        for (auto &v : r->velocity_ring) {
            v[0] = v[2] = 0;
            v[1] = c.ring_vy;
        }
        for (dBodyID b : r->bodies)
            dBodySetLinearVel(b, 0, c.frame_vy, 0);
        // This has to follow the loop above, which also gives the rider's body the frame's speed;
        // in the other order the "flung off" case would lose its 40 ft/s.
        dBodySetLinearVel(body(body_rider), 0, c.rider_vy, 0);
        r->bump_timer = c.bump;
        crash_check(r);
        EXPECT_EQ(r->crash_countdown, c.crashes ? rider_crash_steps : 0) << c.name;
        EXPECT_EQ(rider_attached(r), !c.crashes) << c.name;
    }
}

// The whole loop of the race step: contacts, world step, physics step.
TEST_F(CrashTest, DroppedBikeCrashesOnlyFromHigh)
{
    struct dcase {
        float height;
        bool crashes;
    } cases[] = {{0.5f, false}, {40, true}};
    for (const dcase &d : cases) {
        bike_place(r, centre, d.height, centre, 0);
        for (int step = 0; step < 3 * 128; step++) {
            rider_world_contacts(r);
            world_step();
            bike_step(r, 1);
            race.step_counter++;
        }
        EXPECT_EQ(r->crash_countdown > 0, d.crashes) << d.height;
        EXPECT_TRUE(std::isfinite(float(dBodyGetPosition(body(body_frame))[1])));
    }
}

TEST_F(CrashTest, CrashedFeetStartAtTheirPlacesWithTheBodysVelocity)
{
    dBodySetLinearVel(body(body_rider), 3, 0, 0);
    rider_crash(r);
    EXPECT_EQ(r->crash_countdown, rider_crash_steps);
    // In crash_feet the second index picks position (0) or velocity (1), and the third the axis.
    // The body moves at 3 ft/s along x, so both feet must start with 3 in that component.
    for (int side = 0; side < 2; side++) {
        EXPECT_TRUE(std::isfinite(r->crash_feet[side][0][1]));
        EXPECT_NEAR(r->crash_feet[side][1][0], 3, 1e-4f);
    }
}

TEST_F(CrashTest, StatuesCrashFastRidersAndRecordTheirContact)
{
    shape *gate = shape_load("@startgate.shp");
    ASSERT_NE(gate, nullptr);
    const contact_rotation identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // One sphere of the gate's flap (local (0.4, -0.35, 0.5)) right in the rider's chest.
    fvec3 chest = contact_body_position(body(body_rider)) + fvec3{0, 0.1f, -0.2f};
    fvec3 at = chest - fvec3{0.4f, -0.35f, 0.5f};
    for (float speed : {19.0f, 21.0f}) {
        bike_place(r, centre, 0, centre, 0);
        dBodySetLinearVel(body(body_rider), 0, 0, -speed);
        int bits = rider_object_collide(r, gate, nullptr, at, identity);
        EXPECT_TRUE(bits & rider_part_rider) << speed;
        EXPECT_EQ(r->crash_countdown > 0, speed > 20) << speed;
        dJointGroupEmpty(contact_group);
    }
    free(gate);

    // Through the statue list and its grid.
    objects_create();
    int index = statue_add(at.x, at.y, at.z, 0, nullptr, nullptr, "@startgate.shp");
    statue_grid_add(index);
    bike_place(r, centre, 0, centre, 0);
    statue_at(index)->last_contact_step = -1;
    race.step_counter = 1234;
    rider_world_contacts(r);
    EXPECT_EQ(statue_at(index)->last_contact_step, 1234);
    // A statue out of reach is left alone.
    statue_at(index)->last_contact_step = -1;
    bike_place(r, 2, 0, 2, 0);
    rider_world_contacts(r);
    EXPECT_EQ(statue_at(index)->last_contact_step, -1);
    objects_free();
}

// A start gate's flap is met like any statue while the race moves the flaps, and no more once
// they have settled ten seconds after the drop; another statue is met all the same.
TEST_F(CrashTest, StartGatesAreClearedTenSecondsAfterTheDrop)
{
    // One sphere of the flap (local (0.4, -0.35, 0.5)) in the rider's chest, as above.
    fvec3 chest = contact_body_position(body(body_rider)) + fvec3{0, 0.1f, -0.2f};
    fvec3 at = chest - fvec3{0.4f, -0.35f, 0.5f};
    objects_create();
    const int gate = statue_add(at.x, at.y, at.z, 0, nullptr, nullptr, "@startgate.shp");
    const int other = statue_add(at.x, at.y, at.z, 0, nullptr, nullptr, "@startgate.shp");
    statue_grid_add(gate);
    statue_grid_add(other);
    const auto saved = the_track.gates;
    the_track.gates.start_gate_count = 1;
    the_track.gates.start_gate_statue[0] = gate;
    race.gate_drop_step = 2000;
    const struct {
        int step;
        bool met;
    } cases[] = {{1000, true}, {2000, true}, {2000 + 1280, true}, {2000 + 1281, false}, {2000 + 20000, false}};
    for (const auto &c : cases) {
        bike_place(r, centre, 0, centre, 0);
        statue_at(gate)->last_contact_step = statue_at(other)->last_contact_step = -1;
        race.step_counter = c.step;
        rider_world_contacts(r);
        EXPECT_EQ(statue_at(gate)->last_contact_step == c.step, c.met) << c.step;
        EXPECT_EQ(statue_at(other)->last_contact_step, c.step) << c.step;
        dJointGroupEmpty(contact_group);
    }
    the_track.gates = saved;
    race.gate_drop_step = 0;
    objects_free();
}

bool same_contacts(const std::vector<seen_contact> &a, const std::vector<seen_contact> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::memcmp(&a[i].contact, &b[i].contact, sizeof(dContact)) != 0 || a[i].b1 != b[i].b1 ||
            a[i].b2 != b[i].b2)
            return false;
    return true;
}

// The statue pass tests the whole rider before his parts: a ball statue put all round him,
// from inside him to just beyond his bound, makes the very contacts and marks that every
// part and tire tested in full makes.
TEST_F(CrashTest, StatuesOutOfReachOfTheWholeRiderAreThoseNoPartTouches)
{
    objects_create();
    const float ball_y = 8;
    int index = statue_add(centre, ball_y, centre, 0, nullptr, nullptr, nullptr);
    ASSERT_GE(index, 0);
    statue *ball = statue_at(index);
    // A ball of half a foot: its bound is the sphere itself, so touches come right up to the
    // rider's bound.
    static collision_sphere ball_sphere = {0, 0, 0, 0.5f, 1, 20000, 100};
    static const shape ball_template = {"ball", 1, &ball_sphere, nullptr, 0.5f};
    struct instance {
        shape s;
        collision_sphere sphere;
    };
    instance *made = (instance *)malloc(sizeof(instance));
    ASSERT_NE(made, nullptr);
    made->sphere = ball_sphere;
    made->s = {"ball", 1, &made->sphere, &ball_template, 0.5f};
    ball->shape = &made->s; // freed with the statues
    statue_grid_add(index);
    static const contact_rotation identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float *orientation = ball->facing_distance != 0 ? identity : ball->orientation;
    const fvec3 at = {ball->x, ball->y, ball->z};
    int touching = 0, apart = 0, near_untouched = 0;
    float farthest_touch = 0; // in reaches of the bound
    int step = 500;
    for (float yaw : {0.0f, 2.5f}) {
        bike_place(r, centre, 0, centre, yaw);
        fvec3 c0;
        float reach0;
        ASSERT_TRUE(rider_bound(r, &c0, &reach0));
        reach0 += ball->shape->radius;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    if (!dx && !dy && !dz)
                        continue;
                    fvec3 u = fvec3{(float)dx, (float)dy, (float)dz} * (1 / std::sqrt((float)(dx * dx + dy * dy + dz * dz)));
                    for (int k = 0; k <= 72; k++) {
                        // The ball at a share of the reach from the frame: the bike moves, not the statue.
                        float share = 0.1f + k / 64.0f;
                        fvec3 wanted = c0 + u * (share * reach0);
                        fvec3 move = at - wanted;
                        bike_place(r, centre + move.x, move.y, centre + move.z, yaw);
                        dJointGroupEmpty(contact_group);
                        // In full: the ground, then every part and tire against the statue.
                        seen.clear();
                        rider_ground_contacts(r);
                        int hit = rider_shape_collide(r, ball->shape, nullptr, at, orientation, 0, 0);
                        std::vector<seen_contact> full = seen;
                        dJointGroupEmpty(contact_group);
                        seen.clear();
                        ball->last_contact_step = -1;
                        race.step_counter = ++step;
                        rider_world_contacts(r);
                        EXPECT_TRUE(same_contacts(seen, full)) << yaw << " " << dx << dy << dz << " " << share;
                        EXPECT_EQ(ball->last_contact_step, hit ? step : -1) << yaw << " " << share;
                        fvec3 c;
                        float radius;
                        ASSERT_TRUE(rider_bound(r, &c, &radius));
                        if (rider_bounds_apart(at, ball->shape->radius, c, radius))
                            apart++;
                        else if (hit)
                            touching++;
                        else
                            near_untouched++;
                        if (hit)
                            farthest_touch = std::max(farthest_touch, share);
                    }
                }
    }
    EXPECT_GT(touching, 0);
    EXPECT_GT(apart, 0);
    EXPECT_GT(near_untouched, 0);
    EXPECT_GT(farthest_touch, 0.75f) << "touches come near the bound";
    dJointGroupEmpty(contact_group);
    objects_free();
}

// The starting gate of the data set, turned as the race turns it: raised it holds a bike that
// pulls against it, dropped the bike rolls over the flap.
TEST_F(CrashTest, StartingGateHoldsTheBikeUntilItDrops)
{
    objects_create();
    int index = statue_add(centre, 0, 17, 0, nullptr, nullptr, "@startgate.shp");
    ASSERT_NE(statue_at(index)->shape, nullptr);
    statue_grid_add(index);
    auto set_flap = [&](float angle) {
        float c = std::cos(angle * 3 * pi / 16), s = std::sin(angle * 3 * pi / 16);
        const float rows[9] = {1, 0, 0, 0, c, s, 0, -s, c};
        std::copy(rows, rows + 9, statue_at(index)->orientation);
    };
    auto ahead = [&] { return 20.625f - float(dBodyGetPosition(body(body_frame))[2]) + 3.6f; };
    bike_place(r, centre, 0, 20.625f, 0);
    set_flap(1);
    rider_set_clutch(r, 1);
    rider_set_throttle(r, 0.4f);
    auto ride = [&](float seconds) {
        for (int step = 0; step < seconds * 128; step++) {
            rider_world_contacts(r);
            world_step();
            bike_step(r, 1);
            race.step_counter++;
        }
    };
    ride(2);
    EXPECT_LT(ahead(), 2.5f) << "the raised gate holds the bike";
    EXPECT_EQ(r->crash_countdown, 0);
    set_flap(0);
    ride(2);
    EXPECT_GT(ahead(), 5) << "the bike rolls over the dropped flap";
    EXPECT_EQ(r->crash_countdown, 0);
    objects_free();
}

TEST_F(CrashTest, ArcadeGripFallsWithTheLean)
{
    // The arcade values follow 1 - 1.5 * lean / pi up to a lean of pi / 4. At pi / 8 that is 1 -
    // 0.1875 = 0.8125, at pi / 4 it is 0.625, and pi / 3 stays at 0.625. Without arcade the lean
    // leaves the grip at the tile's friction of 1.
    struct gcase {
        bool arcade;
        float lean, grip;
    } cases[] = {
        {false, pi / 4, 1}, {true, 0, 1}, {true, pi / 8, 0.8125f}, {true, pi / 4, 0.625f}, {true, pi / 3, 0.625f},
    };
    for (const gcase &g : cases) {
        bike_place(r, centre, 0, centre, 0);
        rider_set_arcade(r, g.arcade);
        // Turning the frame alone leaves the wheels upright on the ground, so both still touch
        // while the lean is read from the frame.
        set_rotation(body(body_frame), 0, 0, 1, g.lean);
        seen.clear();
        rider_ground_contacts(r);
        int wheels = 0;
        for (const seen_contact &c : seen)
            if (c.b1 == body(body_front_wheel) || c.b1 == body(body_rear_wheel)) {
                EXPECT_NEAR(c.contact.surface.mu, g.grip, 1e-4) << g.lean;
                wheels++;
            }
        // Without this count the loop would also pass if no wheel had touched.
        EXPECT_EQ(wheels, 2);
        dJointGroupEmpty(contact_group);
    }
}

class RiderPairTest : public CrashTest {
protected:
    rider *other = nullptr;
    void TearDown() override
    {
        // The second rider must go before the base class destroys the world. He may be missing,
        // since place() creates him on first use.
        if (other)
            rider_free(other);
        CrashTest::TearDown();
    }
    // The other bike's rear wheel half a foot behind this one's front wheel, or (facing)
    // its front wheel just ahead of this one's.
    void place(bool facing, float speed_a, float speed_b)
    {
        if (!other)
            other = make_rider(0, 0);
        ASSERT_NE(other, nullptr);
        bike_place(r, centre, 0, centre, 0);
        if (facing)
            bike_place(other, centre, 0, centre + 1.11f + 1.11f - 0.5f, pi);
        else
            bike_place(other, centre, 0, centre + 1.11f - 6.0f - 0.5f, 0);
        for (dBodyID b : r->bodies)
            dBodySetLinearVel(b, 0, 0, -speed_a);
        for (dBodyID b : other->bodies)
            dBodySetLinearVel(b, 0, 0, -speed_b);
        r->bump_timer = other->bump_timer = 0;
        // The step counter stands still between cases. Without this reset a later case would count
        // as a second test in the same step and be answered with spring forces, not contact
        // joints.
        r->last_rider_contact_step = other->last_rider_contact_step = -1;
        // These start nonzero so that a collision's clearing of them to 0 can be seen.
        r->segment_lanes[2] = other->segment_lanes[1] = 5;
    }
};

TEST_F(RiderPairTest, TheRammerGetsTheBumpTimer)
{
    struct bcase {
        const char *name;
        bool facing;
        float speed_a, speed_b, bump_a, bump_b;
        int personality_a = 0, personality_b = 0; // robots' rams leave their bikes steady
    } cases[] = {
        {"ramming at 10 ft/s", false, 10, 0, 256, 0},
        {"nudging at 1 ft/s", false, 1, 0, 0, 0},
        {"front to front at speed", true, 10, 10, 192, 192},
        {"front to front, one standing", true, 10, 1, 192, 0},
        {"a robot ramming at 10 ft/s", false, 10, 0, 0, 0, 1, 0},
        {"a robot rammed by a rider", false, 10, 0, 256, 0, 0, 1},
        {"front to front, a robot and a rider", true, 10, 10, 0, 192, 2, 0},
    };
    for (const bcase &c : cases) {
        place(c.facing, c.speed_a, c.speed_b);
        r->personality = c.personality_a;
        other->personality = c.personality_b;
        EXPECT_NE(rider_rider_collide(r, other, 0), 0) << c.name;
        EXPECT_EQ(r->bump_timer, c.bump_a) << c.name;
        EXPECT_EQ(other->bump_timer, c.bump_b) << c.name;
        EXPECT_EQ(r->last_rider_contact_step, race.step_counter);
        EXPECT_EQ(other->last_rider_contact_step, race.step_counter);
        EXPECT_EQ(r->segment_lanes[2], 0);
        EXPECT_EQ(other->segment_lanes[1], 0);
        dJointGroupEmpty(contact_group);
    }
    r->personality = other->personality = 0;
    // A larger timer is kept.
    place(true, 10, 10);
    r->bump_timer = 300;
    rider_rider_collide(r, other, 0);
    EXPECT_EQ(r->bump_timer, 300);
}

TEST_F(RiderPairTest, ASecondTestInTheSameStepUsesSprings)
{
    place(false, 10, 0);
    seen.clear();
    ASSERT_NE(rider_rider_collide(r, other, 0), 0);
    EXPECT_FALSE(seen.empty()); // contact joints the first time
    seen.clear();
    // The forces are cleared so that whatever is found on these bodies afterwards was put there by
    // the second call.
    for (dBodyID b : other->bodies)
        dBodySetForce(b, 0, 0, 0);
    ASSERT_NE(rider_rider_collide(r, other, 0), 0);
    EXPECT_TRUE(seen.empty()); // forces the second time
    float push = 0;
    for (dBodyID b : other->bodies)
        push += std::fabs(float(dBodyGetForce(b)[2]));
    EXPECT_GT(push, 0);

    // Far apart: nothing touches.
    bike_place(other, 2, 0, 2, 0);
    // Both stamps are reset so that the -1 checked below proves that a miss leaves no stamp.
    r->last_rider_contact_step = other->last_rider_contact_step = -1;
    EXPECT_EQ(rider_rider_collide(r, other, 0), 0);
    EXPECT_EQ(r->last_rider_contact_step, -1);
}

// The pair test's early out: riders it calls apart are ones whose parts, each tested in full,
// touch nothing; riders side by side are never called apart.
TEST_F(RiderPairTest, RidersApartTouchNothing)
{
    place(false, 0, 0);
    const int assets[] = {asset_front_wheel_shape, asset_rear_wheel_shape, asset_frame_shape,
                          asset_fork_upper_shape,  asset_fork_lower_shape, asset_swingarm_shape,
                          asset_rider_shape};
    const int bodies[] = {body_front_wheel, body_rear_wheel, body_frame,        body_steering,
                          body_fork_lower,  body_swingarm,   body_rider};
    // Every part of a against b, the full test without the early out.
    auto parts_touch = [&](rider *a, rider *b) {
        int hit = 0;
        for (int i = 0; i < 7; i++) {
            shape *s = rider_shape(a, assets[i]);
            dBodyID body = a->bodies[bodies[i]];
            contact_rotation rot;
            contact_body_rotation(body, rot);
            hit |= rider_shape_collide(b, s, body, contact_body_position(body), rot, 0, 0);
        }
        return hit;
    };
    int apart = 0, near = 0;
    for (int i = 0; i <= 80; i++) {
        float dx = i * 0.125f;
        bike_place(other, centre + dx, 0, centre + 0.5f * dx, 0);
        seen.clear();
        if (rider_riders_apart(r, other)) {
            apart++;
            EXPECT_EQ(parts_touch(r, other), 0) << dx;
            EXPECT_EQ(parts_touch(other, r), 0) << dx;
            EXPECT_TRUE(seen.empty()) << dx;
            EXPECT_EQ(rider_rider_collide(r, other, 0), 0) << dx;
        } else {
            near++;
        }
        EXPECT_EQ(rider_riders_apart(r, other), rider_riders_apart(other, r)) << dx;
        dJointGroupEmpty(contact_group);
        // The race step's pair test with the bounds it found once: the same contacts as in full.
        fvec3 cb;
        float rb;
        int bounded = rider_bound(other, &cb, &rb);
        r->last_rider_contact_step = other->last_rider_contact_step = -1;
        seen.clear();
        int full = rider_rider_collide(r, other, 0);
        std::vector<seen_contact> full_contacts = seen;
        dJointGroupEmpty(contact_group);
        r->last_rider_contact_step = other->last_rider_contact_step = -1;
        seen.clear();
        EXPECT_EQ(rider_rider_collide_near(r, other, 0, bounded, cb, rb), full) << dx;
        EXPECT_TRUE(same_contacts(seen, full_contacts)) << dx;
        dJointGroupEmpty(contact_group);
    }
    EXPECT_GT(apart, 0);
    EXPECT_GT(near, 0);
    // Side by side, one bike's width apart: they touch, and they are not apart.
    bike_place(other, centre + 1, 0, centre, 0);
    EXPECT_EQ(rider_riders_apart(r, other), 0);
    EXPECT_NE(rider_rider_collide(r, other, 0), 0);
    // The bounds the race step finds once per rider agree.
    fvec3 ca, cb;
    float ra, rb;
    ASSERT_TRUE(rider_bound(r, &ca, &ra) && rider_bound(other, &cb, &rb));
    EXPECT_GT(ra, 1);
    bike_place(other, centre + 20, 0, centre, 0);
    ASSERT_TRUE(rider_bound(other, &cb, &rb));
    EXPECT_EQ(rider_bounds_apart(ca, ra, cb, rb), rider_riders_apart(r, other));
    EXPECT_EQ(rider_riders_apart(r, other), 1);
}

TEST_F(RiderPairTest, FasterRiderSortsFirst)
{
    place(false, 10, 3);
    // The sign follows the qsort convention: negative puts the first argument first, here the
    // rider at 10 ft/s before the one at 3.
    EXPECT_LT(rider_speed_compare(r, other), 0);
    EXPECT_GT(rider_speed_compare(other, r), 0);
    EXPECT_EQ(rider_speed_compare(r, r), 0);
}

TEST_F(CrashTest, TetherDrawsTheRiderBack)
{
    rider_crash(r);
    dBodyID frame = body(body_frame), b = body(body_rider);
    // The rider lies 8 ft to the side of his seat.
    fvec3 seat = contact_body_position(b);
    dBodySetPosition(b, seat.x + 8, seat.y, seat.z);
    struct tcase {
        int countdown;
        float length;
    } cases[] = {{511, 5.0f * (511 - 128) / 384}, {320, 2.5f}, {128, 0}};
    for (const tcase &t : cases) {
        seen.clear();
        r->crash_countdown = t.countdown;
        rider_tether(r);
        ASSERT_EQ(seen.size(), 3u) << t.countdown;
        for (const seen_contact &c : seen) {
            EXPECT_EQ(c.b1, frame);
            EXPECT_EQ(c.b2, b);
            EXPECT_NEAR(c.contact.geom.depth, 8 - t.length, 1e-3) << t.countdown;
            // The normal is the whole offset from frame point to rider point, not a unit
            // vector: it pulls the frame towards the rider and back.
            const dReal *n = c.contact.geom.normal;
            EXPECT_NEAR(n[0], 8, 1e-4);
            EXPECT_NEAR(n[1], 0, 1e-4);
            EXPECT_NEAR(n[2], 0, 1e-4);
            EXPECT_NEAR(c.contact.surface.mu, 0, 0);
            EXPECT_NEAR(c.contact.surface.soft_erp, sim_step_f * 5000 / (sim_step_f * 5000 + 500), 1e-6);
        }
        dJointGroupEmpty(contact_group);
    }
    // Near the end one foot climbs back towards its peg.
    r->crash_countdown = 300;
    for (auto &foot : r->crash_feet) {
        foot[0][0] = seat.x + 8;
        foot[0][1] = 0;
        foot[0][2] = seat.z;
        foot[1][0] = foot[1][1] = foot[1][2] = 0;
    }
    rider_tether(r);
    float climbing = 0;
    for (auto &foot : r->crash_feet) {
        float v = std::sqrt(foot[1][0] * foot[1][0] + foot[1][1] * foot[1][1] + foot[1][2] * foot[1][2]);
        EXPECT_LE(v, 4.0001f);
        climbing += v;
    }
    EXPECT_NEAR(climbing, 4, 1e-3f);
    // Within reach the rope is slack.
    seen.clear();
    dBodySetPosition(b, seat.x, seat.y, seat.z);
    r->crash_countdown = 511;
    rider_tether(r);
    EXPECT_TRUE(seen.empty());
}

// A tumbling rider holds the bars: ropes from each shoulder to its grip, and on the crash step
// one from the hip to a point 10 ft behind the grips, each fixed at the body points.
TEST_F(CrashTest, TumblingRiderIsRopedByHisHandsToTheBars)
{
    rider_crash(r);
    dBodyID b = body(body_rider), steering = body(body_steering);
    // Thrown 3 ft to the side and up, turned a quarter about the vertical, still moving.
    fvec3 p = contact_body_position(b);
    dBodySetPosition(b, p.x + 3, p.y + 1, p.z);
    set_rotation(b, 0, 1, 0, pi / 2);
    dBodySetLinearVel(b, 4, 0, 0);
    const bike_info &info = r->info;
    auto world = [](dBodyID body, fvec3 local) {
        dVector3 w;
        dBodyGetRelPointPos(body, local.x, local.y, local.z, w);
        return fvec3_from_ode(w);
    };
    float reach = 0.875f * (info.upper_arm + info.forearm);
    struct rope {
        fvec3 at_body, at_bars;
        float length;
    } ropes[] = {
        {fvec3_from(info.shoulders[0]), fvec3_from(info.grips[0]), reach},
        {fvec3_from(info.shoulders[1]), fvec3_from(info.grips[1]), reach},
        {{0, info.hips[1][1], info.hips[1][2]}, {0, info.grips[1][1], info.grips[1][2] + 10}, 8},
    };
    seen.clear();
    bike_step(r, 1);
    for (const rope &e : ropes) {
        fvec3 pa = world(b, e.at_body), pb = world(steering, e.at_bars);
        fvec3 d = pb - pa;
        float stretch = fvec3_length(d) - e.length;
        ASSERT_GT(stretch, 0.01f) << "the test wants every rope taut";
        const seen_contact *found = nullptr;
        for (const seen_contact &c : seen)
            if (c.b1 == b && c.b2 == steering && std::fabs(c.contact.geom.pos[0] - pa.x) < 1e-4 &&
                std::fabs(c.contact.geom.pos[1] - pa.y) < 1e-4 && std::fabs(c.contact.geom.pos[2] - pa.z) < 1e-4)
                found = &c;
        ASSERT_NE(found, nullptr) << "no rope at the body point " << pa.x << " " << pa.y << " " << pa.z;
        EXPECT_NEAR(found->contact.geom.depth, stretch, 1e-4);
        const dReal *n = found->contact.geom.normal;
        EXPECT_NEAR(n[0], d.x, 1e-4);
        EXPECT_NEAR(n[1], d.y, 1e-4);
        EXPECT_NEAR(n[2], d.z, 1e-4);
    }
    dJointGroupEmpty(contact_group);
    // After the crash step only the hands hold on.
    seen.clear();
    r->crash_countdown = rider_crash_steps - 1;
    dBodySetLinearVel(b, 4, 0, 0);
    bike_step(r, 1);
    int hands = 0;
    for (const seen_contact &c : seen)
        hands += c.b1 == b && c.b2 == steering && c.contact.surface.mu == 0;
    EXPECT_EQ(hands, 2);
    dJointGroupEmpty(contact_group);
}

TEST_F(CrashTest, CrashedRiderAtRestIsAttachedAgainAfterTheCountdown)
{
    rider_crash(r);
    ASSERT_FALSE(rider_attached(r));
    // The bound keeps the loop finite should the countdown stop falling. The world is not stepped,
    // and the velocities are zeroed before every bike_step so that the rider counts as at rest.
    for (int i = 0; i < rider_crash_steps && r->crash_countdown > 0; i++) {
        for (dBodyID b : r->bodies) {
            dBodySetLinearVel(b, 0, 0, 0);
            dBodySetAngularVel(b, 0, 0, 0);
        }
        bike_step(r, 1);
        dJointGroupEmpty(contact_group);
        // The step that brings the countdown to 0 is also the one that seats the rider again, so
        // the check is left out for it.
        if (r->crash_countdown > 0) {
            ASSERT_FALSE(rider_attached(r)) << i;
        }
    }
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_TRUE(rider_attached(r));
}

// Whatever the world step did, the race goes on: a rider whose bodies are not finite, too fast
// or torn from his bike is reset as a crash ends, and a sound rider is left alone.
TEST_F(CrashTest, RiderGoneWrongIsPutBackAndASoundOneIsLeftAlone)
{
    dBodyID frame = body(body_frame);
    fvec3 home = contact_body_position(frame);
    ASSERT_EQ(rider_keep_sane(r), rider_sane);
    EXPECT_EQ(r->sane_resets, 0);
    EXPECT_FLOAT_EQ(contact_body_position(frame).x, home.x);
    EXPECT_NEAR(rider_seat_distance(r), 0, 1e-4);

    // Flung out on the rope: sound up to four rope reaches from the seat (beyond four tether
    // lengths, so the bike data decide), put back past them.
    float reach = rider_rope_reach(r);
    ASSERT_GT(reach, tether_test_length + 0.25f);
    for (float beyond : {-0.25f, 0.25f}) {
        SCOPED_TRACE(beyond);
        bike_place(r, centre, 0, centre, 0);
        rider_crash(r);
        float far = rider_sane_reach_factor * reach + beyond;
        fvec3 p = contact_body_position(body(body_rider));
        dBodySetPosition(body(body_rider), p.x, p.y + far - rider_seat_distance(r), p.z);
        ASSERT_NEAR(rider_seat_distance(r), far, 0.05f);
        EXPECT_EQ(rider_keep_sane(r), beyond < 0 ? rider_sane : rider_put_back_on_bike);
    }

    struct tcase {
        const char *what;
        int body;
        float position[3], velocity[3];
        int expected;
    } const cases[] = {
        {"rider body not finite", body_rider, {NAN, 0, 0}, {0, 0, 0}, rider_put_back_on_bike},
        {"rider body 288 ft away", body_rider, {288, 190, 0}, {0, 0, 0}, rider_put_back_on_bike},
        {"rider body too fast", body_rider, {0, 0, 0}, {400, 0, 0}, rider_put_back_on_bike},
        {"frame not finite", body_frame, {0, 0, 0}, {0, NAN, 0}, rider_bike_put_back},
        {"wheel too fast", body_front_wheel, {0, 0, 0}, {0, 0, -350}, rider_bike_put_back},
    };
    for (const tcase &t : cases) {
        SCOPED_TRACE(t.what);
        bike_place(r, centre, 0, centre, 0);
        rider_crash(r);
        dBodyID hit = body(t.body);
        fvec3 p = contact_body_position(hit);
        dBodySetPosition(hit, p.x + t.position[0], p.y + t.position[1], p.z + t.position[2]);
        dBodySetLinearVel(hit, t.velocity[0], t.velocity[1], t.velocity[2]);
        int before = r->sane_resets;
        EXPECT_EQ(rider_keep_sane(r), t.expected);
        EXPECT_EQ(r->sane_resets, before + 1);
        EXPECT_EQ(r->crash_countdown, 0);
        EXPECT_TRUE(rider_attached(r));
        EXPECT_NEAR(rider_seat_distance(r), 0, 1e-3);
        for (dBodyID each : r->bodies) {
            fvec3 q = contact_body_position(each), v = fvec3_from_ode(dBodyGetLinearVel(each));
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
            EXPECT_LE(fvec3_length(v), rider_sane_speed);
        }
        // The rider moves with his bike, so the next step's jolt test sees no crash.
        crash_check(r);
        EXPECT_EQ(r->crash_countdown, 0);
        EXPECT_EQ(rider_keep_sane(r), rider_sane);
        // Without timing the bike stands where the race put it, on the ground.
        if (t.expected == rider_bike_put_back) {
            fvec3 f = contact_body_position(frame);
            EXPECT_NEAR(f.x, centre + r->info.frame_pos[0], 1e-3);
            EXPECT_NEAR(f.z, centre + r->info.frame_pos[2], 1e-3);
            EXPECT_NEAR(f.y, r->info.frame_pos[1] + 0.5f, 1e-3);
        }
    }

    // Finite as a float is what counts: a double just short of rounding to an infinite float
    // is sound, the halfway point to 2^128 and beyond are not (a wheel's spin, a force).
    const double largest_float = std::numeric_limits<float>::max(), halfway = 0x1.ffffffp127;
    ASSERT_TRUE(std::isinf((float)halfway) && !std::isinf((float)std::nextafter(halfway, 0.0)));
    struct spin_case {
        double value;
        bool as_force;
        int expected;
    } const spins[] = {
        {largest_float, false, rider_sane},
        {std::nextafter(halfway, 0.0), false, rider_sane},
        {-halfway, false, rider_bike_put_back},
        {1e300, false, rider_bike_put_back},
        {std::nextafter(halfway, 0.0), true, rider_sane},
        {halfway, true, rider_forces_dropped},
    };
    for (const spin_case &t : spins) {
        SCOPED_TRACE(t.value);
        bike_place(r, centre, 0, centre, 0);
        dBodyID wheel = body(body_rear_wheel);
        if (t.as_force)
            dBodySetForce(wheel, 0, t.value, 0);
        else
            dBodySetAngularVel(wheel, 0, 0, t.value);
        EXPECT_EQ(rider_keep_sane(r), t.expected);
        dBodySetAngularVel(wheel, 0, 0, 0);
        dBodySetForce(wheel, 0, 0, 0);
    }
}

} // namespace
