// Wheel and sphere contacts, watched through the contact observer: the joints' friction,
// ERP and CFM, the tile curves, rolling resistance, sphere pairs and springs, and the shapes.
#include "sim/contact.h"

#include "media/shape.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct seen_contact {
    dContact contact;
    dBodyID b1, b2;
};
std::vector<seen_contact> seen;

void watch(const dContact *c, dBodyID b1, dBodyID b2) { seen.push_back({*c, b1, b2}); }

constexpr float ring = 0.8333f, tube = 0.3333f;
constexpr int detail = 2, grid = 9; // 4 x 4 tiles over 8 x 8 cells
constexpr float cell = 2;

float expected_erp(float k, float c) { return sim_step_f * k / (sim_step_f * k + c); }
float expected_cfm(float k, float c) { return 1 / (sim_step_f * k + c); }

class ContactTest : public ::testing::Test {
protected:
    std::unique_ptr<track> ground = std::make_unique<track>();
    std::vector<float> &heights = ground->heights;
    std::vector<unsigned char> &tiles = ground->tile_map;
    dBodyID wheel_body = nullptr;
    wheel_contact wheel;

    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        dJointGroupEmpty(contact_group);
        seen.clear();
        contact_observer = watch;
        heights.assign(grid * grid, 0.0f);
        ground->grid_size = grid;
        ground->cell_size = cell;
        ground->detail = detail;
        tiles.assign((1 << detail) * (1 << detail), 0);
        ground->world_size = cell * (grid - 1);
        // Tile 0: friction 1.0 at every speed; resistance (5, 15).
        ground->tile_friction[0][0] = 1.0f;
        ground->tile_roll_resist[0][0][0] = 5;
        ground->tile_roll_resist[0][0][1] = 15;
        wheel_body = dBodyCreate(ode_world);
        wheel.body = wheel_body;
        wheel.ring_radius = ring;
        wheel.tube_radius = tube;
    }
    void TearDown() override
    {
        contact_observer = nullptr;
        dJointGroupEmpty(contact_group);
        dBodyDestroy(wheel_body);
    }
    // The wheel upright over (5, 5), its tube sunk by `sink` ft into the flat ground.
    void wheel_at_sink(float sink, float vx = 0, float vz = 0)
    {
        dBodySetPosition(wheel_body, 5, ring + tube - sink, 5);
        dBodySetLinearVel(wheel_body, vx, 0, vz);
        dBodySetAngularVel(wheel_body, 0, 0, 0);
    }
};

TEST_F(ContactTest, WheelOnFlatGroundMakesOneSoftJoint)
{
    wheel_at_sink(0.1f);
    ASSERT_EQ(wheel_ground_contact(ground.get(), &wheel, 1), 1);
    ASSERT_EQ(seen.size(), 1u);
    const dContact &c = seen[0].contact;
    EXPECT_EQ(seen[0].b1, wheel_body);
    EXPECT_EQ(seen[0].b2, nullptr);
    EXPECT_EQ(c.surface.mode, dContactApprox1 | dContactSoftERP | dContactSoftCFM | dContactFDir1);
    EXPECT_NEAR(c.geom.depth, 0.1, 1e-4);
    EXPECT_NEAR(c.geom.normal[1], 1, 1e-6);
    EXPECT_NEAR(c.geom.pos[1], -0.1, 1e-4);
    EXPECT_NEAR(c.surface.mu, 1.0, 1e-6);
    // At rest the friction direction runs across the axle: the rolling direction.
    EXPECT_NEAR(std::fabs(c.fdir1[2]), 1, 1e-6);
    EXPECT_NEAR(wheel.depth, 0.1f, 1e-4f);
    EXPECT_NEAR(wheel.normal[1], 1, 1e-6f);

    // The joint is in the group: the world step writes the wheel's feedback.
    dWorldStep(ode_world, sim_step);
    dJointGroupEmpty(contact_group);
    EXPECT_GT(wheel.feedback.f1[1], 0);
}

TEST_F(ContactTest, TireStiffnessAndDampingGrowWithTheCubeOfTheSink)
{
    struct scase {
        float sink, k, c;
    } cases[] = {
        {tube, 25000, 2500},
        {tube * 1.5f, 25000, 2500}, // beyond the tube radius the tire is fully sunk
        {tube * 0.5f, 4000, 487.5f},
        {0.01f, 24000 * std::pow(0.01f / tube, 3.0f) + 1000, 2300 * std::pow(0.01f / tube, 3.0f) + 200},
    };
    for (const scase &s : cases) {
        seen.clear();
        wheel_at_sink(s.sink);
        ASSERT_EQ(wheel_ground_contact(ground.get(), &wheel, 1), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NEAR(seen[0].contact.surface.soft_erp, expected_erp(s.k, s.c), 1e-4) << s.sink;
        EXPECT_NEAR(seen[0].contact.surface.soft_cfm, expected_cfm(s.k, s.c), 1e-7) << s.sink;
    }
}

TEST_F(ContactTest, TileFrictionCurveAndGrip)
{
    // Tile 1: mu 1.0 at 10 ft/s, 0.5 at 20 ft/s.
    ground->tile_friction[1][0] = 1.0f;
    ground->tile_friction[1][1] = 0.5f;
    ground->tile_friction_keys[1][0] = 10;
    ground->tile_friction_keys[1][1] = 20;
    // Tile 2: the first key 0, so mu0 at every speed.
    ground->tile_friction[2][0] = 0.7f;
    ground->tile_friction[2][1] = 0.1f;
    ground->tile_friction_keys[2][1] = 20;
    struct fcase {
        int tile;
        float speed, grip, mu;
    } cases[] = {
        {1, 5, 1, 1.0f},          {1, 10, 1, 1.0f}, {1, std::sqrt(250.0f), 1, 0.75f}, {1, 25, 1, 0.5f},
        {1, std::sqrt(250.0f), 0.5f, 0.375f}, {2, 0, 1, 0.7f},  {2, 30, 1, 0.7f},
    };
    for (const fcase &f : cases) {
        std::fill(tiles.begin(), tiles.end(), (unsigned char)f.tile);
        seen.clear();
        wheel_at_sink(0.1f, 0, -f.speed);
        ASSERT_EQ(wheel_ground_contact(ground.get(), &wheel, f.grip), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NEAR(seen[0].contact.surface.mu, f.mu, 1e-5) << f.tile << " " << f.speed;
    }
    // The tile under a point far off the map is the nearest edge tile.
    tiles.assign(tiles.size(), 0);
    tiles[3] = 9;  // row 0, last column
    tiles[12] = 7; // last row, column 0
    EXPECT_EQ(terrain_tile_at(ground.get(), 1e30f, -1e30f), 9);
    EXPECT_EQ(terrain_tile_at(ground.get(), -1e30f, 1e30f), 7);
    EXPECT_EQ(terrain_tile_at(ground.get(), std::numeric_limits<float>::quiet_NaN(), 0), 0);
}

TEST_F(ContactTest, FrictionDirectionLiesAcrossTheSlide)
{
    wheel_at_sink(0.1f, 0, -10); // sliding forwards
    wheel_ground_contact(ground.get(), &wheel, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].contact.fdir1[0], -1, 1e-6);
    EXPECT_NEAR(seen[0].contact.fdir1[2], 0, 1e-6);

    // Below 1/32 ft/s across the normal the axle decides.
    seen.clear();
    wheel_at_sink(0.1f, 0.02f, 0);
    wheel_ground_contact(ground.get(), &wheel, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(std::fabs(seen[0].contact.fdir1[2]), 1, 1e-6);
}

TEST_F(ContactTest, RollingResistanceOpposesTheMotionAlongTheGround)
{
    struct rcase {
        float speed, sink, force;
    } cases[] = {
        {10, tube, 15},           // full sink: b
        {10, tube * 0.5f, 10},    // half sink: halfway from a to b
        {0.5f, tube, 15 * 0.5f},  // below 1 ft/s it fades with the speed
    };
    for (const rcase &r : cases) {
        wheel_at_sink(r.sink, 0, -r.speed);
        dBodySetForce(wheel_body, 0, 0, 0);
        wheel_ground_contact(ground.get(), &wheel, 1);
        const dReal *f = dBodyGetForce(wheel_body);
        EXPECT_NEAR(f[2], r.force, 1e-3) << r.speed << " " << r.sink;
        EXPECT_NEAR(f[0], 0, 1e-6);
        EXPECT_NEAR(f[1], 0, 1e-6);
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(ContactTest, WheelInTheAirMakesNothing)
{
    wheel.depth = 0.2f;
    wheel_at_sink(-1, 0, -10);
    dBodySetForce(wheel_body, 0, 0, 0);
    EXPECT_EQ(wheel_ground_contact(ground.get(), &wheel, 1), 0);
    EXPECT_EQ(wheel.depth, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dBodyGetForce(wheel_body)[2], 0);
}

TEST_F(ContactTest, NoNonFiniteContactReachesTheWorld)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int field = 0; field < 4; field++) {
        dContact c = {};
        c.surface.mode = contact_soft_mode;
        c.surface.soft_erp = 0.5;
        c.surface.soft_cfm = 0.001;
        c.geom.normal[1] = 1;
        c.geom.depth = 0.1;
        if (field == 0)
            c.geom.depth = nan;
        else if (field == 1)
            c.geom.normal[0] = nan;
        else if (field == 2)
            c.surface.soft_cfm = std::numeric_limits<double>::infinity();
        else
            c.geom.pos[2] = nan;
        contact_joint_add(&c, wheel_body, nullptr, nullptr);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dBodyGetNumJoints(wheel_body), 0);
    // A sound one does become a joint.
    dContact c = {};
    c.surface.mode = contact_soft_mode;
    c.geom.normal[1] = 1;
    contact_joint_add(&c, wheel_body, nullptr, nullptr);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(dBodyGetNumJoints(wheel_body), 1);
}

// The ground search as plainly as it reads: both triangles of every cell under the square,
// the exact measure of each, the strictly deepest kept, its normal made upward.
template <class Measure>
int plain_ground_search(const track *t, fvec3 centre, float h, Measure measure, fvec3 *point, fvec3 *normal,
                        float *depth)
{
    float cs = t->cell_size, best = 0;
    fvec3 best_point, best_normal;
    for (int z = int(std::floor((centre.z - h) / cs)); z < int(std::ceil((centre.z + h) / cs)); z++)
        for (int x = int(std::floor((centre.x - h) / cs)); x < int(std::ceil((centre.x + h) / cs)); x++) {
            float cell[2][3][3];
            terrain_cell_triangles(t, x, z, cell);
            for (const auto &v : cell) {
                contact_triangle tri = {{fvec3_from(v[0]), fvec3_from(v[1]), fvec3_from(v[2])}};
                fvec3 p, n;
                float d = measure(tri, &p, &n);
                if (d > best) {
                    best = d;
                    best_point = p;
                    best_normal = n;
                }
            }
        }
    if (!(best > 0))
        return 0;
    *point = best_point;
    *normal = contact_ground_normal(best_normal);
    *depth = best;
    return 1;
}

// Over bumpy ground and over terraces (flat patches, where neighbouring triangles touch
// equally deep and the first in the plain order must win), wheels at every attitude and
// spheres of every size from sunk to clear: the ground searches, with all their shortcuts,
// find the same contacts to the last bit as the plain search.
TEST_F(ContactTest, GroundSearchesMatchThePlainSearch)
{
    unsigned state = 4242;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    auto same = [](fvec3 a, fvec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    int wheel_hits = 0, sphere_hits = 0;
    for (int i = 0; i < 40000; i++) {
        if (i == 0)
            for (float &h : heights)
                h = next(-0.75f, 0.75f);
        if (i == 20000)
            for (float &h : heights)
                h = next(0, 1) < 0.6f ? 0 : 0.5f;
        fvec3 c = {next(-1, 17), next(-1.5f, 2.5f), next(-1, 17)};
        dMatrix3 turn;
        dRFromEulerAngles(turn, next(-1.5f, 1.5f), next(-3.2f, 3.2f), next(-0.8f, 0.8f));
        dBodySetPosition(wheel_body, c.x, c.y, c.z);
        dBodySetRotation(wheel_body, turn);
        fvec3 p1, n1, p2, n2;
        float d1 = 0, d2 = 0;
        int found = wheel_find_ground_contact(ground.get(), &wheel, &p1, &n1, &d1);
        fvec3 at = fvec3_from_ode(dBodyGetPosition(wheel_body));
        fvec3 axle = ode_body_axis(wheel_body, fvec3_from(wheel.axle));
        int plain = plain_ground_search(
            ground.get(), at, ring + tube,
            [&](const contact_triangle &t, fvec3 *p, fvec3 *n) {
                return torus_triangle_penetration(at, axle, ring, tube, t, p, n);
            },
            &p2, &n2, &d2);
        ASSERT_EQ(found, plain) << i;
        if (found) {
            wheel_hits++;
            ASSERT_TRUE(d1 == d2 && same(p1, p2) && same(n1, n2)) << i;
        }
        float radius = next(0.05f, 1.2f);
        found = sphere_find_ground_contact(ground.get(), c, radius, &p1, &n1, &d1);
        plain = plain_ground_search(
            ground.get(), c, radius,
            [&](const contact_triangle &t, fvec3 *p, fvec3 *n) {
                return sphere_triangle_penetration(c, radius, t, p, n);
            },
            &p2, &n2, &d2);
        ASSERT_EQ(found, plain) << i;
        if (found) {
            sphere_hits++;
            ASSERT_TRUE(d1 == d2 && same(p1, p2) && same(n1, n2)) << i;
        }
    }
    EXPECT_GT(wheel_hits, 4000);
    EXPECT_GT(sphere_hits, 4000);
    EXPECT_LT(wheel_hits, 36000); // and many wheels and spheres in the air
    EXPECT_LT(sphere_hits, 36000);
}

TEST_F(ContactTest, GroundSearchFarAwayOrNotFinite)
{
    // Far off the heightfield, and at NaN or infinite positions, the search stays bounded.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    fvec3 centres[] = {{1e30f, 0, 1e30f}, {-1e30f, -5, -1e30f}, {nan, 0, 0}, {0, 0, inf}, {-inf, 0, -inf}};
    for (fvec3 c : centres) {
        fvec3 point, normal;
        float depth;
        EXPECT_EQ(sphere_find_ground_contact(ground.get(), c, 1, &point, &normal, &depth), 0);
    }
    // The edge heights continue beyond the map.
    fvec3 point, normal;
    float depth = 0;
    EXPECT_EQ(sphere_find_ground_contact(ground.get(), {-20, 0.5f, 30}, 1, &point, &normal, &depth), 1);
    EXPECT_NEAR(depth, 0.5f, 1e-5f);
}

TEST_F(ContactTest, SphereGroundJoints)
{
    dBodyID body = dBodyCreate(ode_world);
    EXPECT_EQ(sphere_ground_contact_plain(ground.get(), {3, 0.2f, 3}, 0.5f, 0.8f, body), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, contact_soft_mode);
    EXPECT_NEAR(seen[0].contact.surface.mu, 0.8, 1e-6);
    EXPECT_NEAR(seen[0].contact.geom.depth, 0.3, 1e-5);
    EXPECT_NEAR(seen[0].contact.surface.soft_erp, expected_erp(2500, 250), 1e-6);
    EXPECT_NEAR(seen[0].contact.surface.soft_cfm, expected_cfm(2500, 250), 1e-7);

    // Without a body: found, but no joint.
    seen.clear();
    EXPECT_EQ(sphere_ground_contact_plain(ground.get(), {3, 0.2f, 3}, 0.5f, 0.8f, nullptr), 1);
    EXPECT_TRUE(seen.empty());

    seen.clear();
    EXPECT_EQ(sphere_ground_joint(ground.get(), {3, 0.2f, 3}, 0.5f, 0.8f, 0.3f, {0, 0, 1}, body), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, contact_soft_mode | dContactMu2 | dContactFDir1);
    EXPECT_NEAR(seen[0].contact.surface.mu2, 0.3, 1e-6);
    EXPECT_NEAR(seen[0].contact.fdir1[0], 1, 1e-6);
    // A direction along the normal gives no friction direction and no mu2.
    seen.clear();
    EXPECT_EQ(sphere_ground_joint(ground.get(), {3, 0.2f, 3}, 0.5f, 0.8f, 0.3f, {0, 2, 0}, body), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contact.surface.mode, contact_soft_mode);
    dJointGroupEmpty(contact_group);
    dBodyDestroy(body);
}

collision_sphere ball(fvec3 c, float radius, float friction = 1, float k = 1000, float damping = 100)
{
    collision_sphere s;
    s.x = c.x;
    s.y = c.y;
    s.z = c.z;
    s.radius = radius;
    s.friction = friction;
    s.stiffness = k;
    s.damping = damping;
    return s;
}

TEST_F(ContactTest, SphereAgainstSphere)
{
    dBodyID a = dBodyCreate(ode_world), b = dBodyCreate(ode_world);
    dBodySetLinearVel(a, 0, 0, 3);
    struct scase {
        const char *name;
        collision_sphere sa, sb;
        int result;
        float depth;
        fvec3 normal, point;
    } cases[] = {
        {"just touching", ball({0, 0, 0}, 1), ball({0, 0, 2}, 1), 0, 0, {}, {}},
        {"apart", ball({0, 0, 0}, 1), ball({0, 3, 0}, 1), 0, 0, {}, {}},
        {"overlap along z", ball({0, 0, 0}, 1, 0.4f, 3000, 50), ball({0, 0, 1.5f}, 1, 0.9f, 2000, 80), 1, 0.5f,
         {0, 0, 1}, {0, 0, 0.75f}},
        {"small in large", ball({1, 1, 1}, 2), ball({1, 1.5f, 1}, 0.25f), 1, 1.75f, {0, 1, 0}, {1, 2.125f, 1}},
        // One centre: no direction between them, so b is pushed straight up.
        {"same centre", ball({2, 2, 2}, 1), ball({2, 2, 2}, 0.5f), 1, 1.5f, {0, 1, 0}, {2, 2.25f, 2}},
    };
    for (const scase &s : cases) {
        seen.clear();
        contact_record record;
        EXPECT_EQ(sphere_sphere_contact(s.sa, a, s.sb, b, 0, &record), s.result) << s.name;
        if (!s.result) {
            EXPECT_TRUE(seen.empty()) << s.name;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << s.name;
        const dContact &c = seen[0].contact;
        EXPECT_EQ(seen[0].b1, b) << s.name; // the normal pushes b away from a
        EXPECT_EQ(seen[0].b2, a) << s.name;
        EXPECT_EQ(c.surface.mode, contact_soft_mode);
        EXPECT_NEAR(c.geom.depth, s.depth, 1e-5) << s.name;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c.geom.normal[i], (&s.normal.x)[i], 1e-5) << s.name;
            EXPECT_NEAR(c.geom.pos[i], (&s.point.x)[i], 1e-5) << s.name;
            EXPECT_TRUE(std::isfinite(record.normal[i]));
        }
        EXPECT_NEAR(c.surface.mu, std::min(s.sa.friction, s.sb.friction), 1e-6);
        float k = std::min(s.sa.stiffness, s.sb.stiffness), damping = std::min(s.sa.damping, s.sb.damping);
        EXPECT_NEAR(c.surface.soft_erp, expected_erp(k, damping), 1e-6) << s.name;
        EXPECT_NEAR(c.surface.soft_cfm, expected_cfm(k, damping), 1e-8) << s.name;
        EXPECT_NEAR(record.depth, s.depth, 1e-5f);
        EXPECT_NEAR(record.point_velocity[2], 3, 1e-5f); // body a's velocity at the point
    }

    // Neither body: the overlap counts, nothing is made.
    seen.clear();
    EXPECT_EQ(sphere_sphere_contact(ball({0, 0, 0}, 1), nullptr, ball({0, 0, 1}, 1), nullptr, 0, nullptr), 1);
    EXPECT_TRUE(seen.empty());
    // A sphere without stiffness or damping makes no joint (its CFM would be infinite).
    EXPECT_EQ(sphere_sphere_contact(ball({0, 0, 0}, 1, 1, 0, 0), a, ball({0, 0, 1}, 1), b, 0, nullptr), 1);
    EXPECT_TRUE(seen.empty());
    dJointGroupEmpty(contact_group);
    dBodyDestroy(a);
    dBodyDestroy(b);
}

TEST_F(ContactTest, SpringModeForcesAreLimitedAndSpareDisabledBodies)
{
    dBodyID a = dBodyCreate(ode_world), b = dBodyCreate(ode_world);
    struct pcase {
        const char *name;
        float gap;   // centre distance along x
        float va;    // a's velocity along x
        bool b_enabled;
        float force; // on b along x
    } cases[] = {
        {"soft overlap", 1.9f, 0, true, 0.1f * 1000},
        {"closing adds damping", 1.9f, 2, true, 0.1f * 1000 + 2 * 100},
        {"deep overlap is capped", 0.5f, 0, true, 1000},
        {"parting fast is capped", 1.9f, -50, true, -1000},
        {"disabled body gets nothing", 1.9f, 0, false, 0},
    };
    for (const pcase &p : cases) {
        seen.clear();
        dBodySetForce(a, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
        dBodySetLinearVel(a, p.va, 0, 0);
        if (p.b_enabled)
            dBodyEnable(b);
        else
            dBodyDisable(b);
        EXPECT_EQ(sphere_sphere_contact(ball({0, 0, 0}, 1), a, ball({p.gap, 0, 0}, 1), b, 1, nullptr), 1);
        EXPECT_TRUE(seen.empty()) << p.name;
        EXPECT_NEAR(dBodyGetForce(b)[0], p.force, 1e-2) << p.name;
        float on_a = p.b_enabled ? -p.force : -(0.1f * 1000);
        EXPECT_NEAR(dBodyGetForce(a)[0], on_a, 1e-2) << p.name;
    }
    dBodyDestroy(a);
    dBodyDestroy(b);
}

// A one-sphere shape instance and its template, without a file.
struct test_shape {
    collision_sphere local[2], world[2];
    shape templ, instance;
    test_shape(std::initializer_list<collision_sphere> spheres)
    {
        int n = 0;
        for (const collision_sphere &s : spheres) {
            local[n] = world[n] = s;
            float r = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius;
            templ.radius = std::max(templ.radius, r);
            n++;
        }
        templ.count = instance.count = n;
        templ.spheres = local;
        instance.spheres = world;
        instance.template_shape = &templ;
        instance.radius = templ.radius;
    }
};

const contact_rotation identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ContactTest, ShapeAgainstShapeMovesTheSpheresIntoTheWorld)
{
    test_shape a({ball({0, 0, 1}, 0.5f)}), b({ball({0, 0, 0}, 0.5f)});
    dBodyID body = dBodyCreate(ode_world);
    // A turned a quarter about y: its sphere's local (0, 0, 1) lands at world x + 1.
    const contact_rotation quarter = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    EXPECT_EQ(shape_shape_collide(&a.instance, body, {0, 0, 0}, quarter, &b.instance, nullptr, {1.8f, 0, 0},
                                  identity, 0),
              1);
    EXPECT_NEAR(a.world[0].x, 1, 1e-6f);
    EXPECT_NEAR(a.local[0].z, 1, 1e-6f); // the template keeps its own coordinates
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].contact.geom.depth, 0.2, 1e-5);
    EXPECT_EQ(seen[0].b1, nullptr);
    EXPECT_EQ(seen[0].b2, body);
    // Out of reach by the bounding radii: nothing is even placed.
    seen.clear();
    EXPECT_EQ(shape_shape_collide(&a.instance, body, {0, 0, 0}, identity, &b.instance, nullptr, {3, 0, 0},
                                  identity, 0),
              0);
    EXPECT_TRUE(seen.empty());
    dJointGroupEmpty(contact_group);
    dBodyDestroy(body);
}

TEST_F(ContactTest, ShapeAgainstTireAndGround)
{
    // A sphere just in front of the tire's lowest part, at tube height.
    test_shape rock({ball({0, 0, 0}, 0.3f, 0.6f, 5000, 400)});
    dBodySetPosition(wheel_body, 5, 3, 5);
    fvec3 rock_at = {5, 3 - ring - 0.5f, 5};
    wheel.depth = 0;
    EXPECT_EQ(shape_wheel_collide(&rock.instance, nullptr, rock_at, identity, &wheel, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].b1, nullptr); // the rock has no body: the static world's side
    EXPECT_EQ(seen[0].b2, wheel_body);
    EXPECT_NEAR(seen[0].contact.surface.mu, 0.6, 1e-6);
    EXPECT_NEAR(seen[0].contact.surface.soft_erp, expected_erp(5000, 400), 1e-6);
    // Without ground this step the tire reports the shape contact as its own.
    EXPECT_NEAR(wheel.depth, tube + 0.3f - 0.5f, 1e-5f);
    EXPECT_NEAR(wheel.normal[1], -1, 1e-5f); // from the tire towards the shape

    // With ground under it the wheel keeps what the ground search wrote.
    wheel.depth = 0.05f;
    wheel.normal[1] = 1;
    EXPECT_EQ(shape_wheel_collide(&rock.instance, nullptr, rock_at, identity, &wheel, 0), 1);
    EXPECT_EQ(wheel.depth, 0.05f);
    EXPECT_EQ(wheel.normal[1], 1);

    // The shape against the ground: fixed stiffness and damping, the sphere's friction.
    seen.clear();
    dBodyID body = dBodyCreate(ode_world);
    EXPECT_EQ(shape_ground_collide(&rock.instance, body, {3, 0.1f, 3}, identity, ground.get()), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].contact.surface.mu, 0.6, 1e-6);
    EXPECT_NEAR(seen[0].contact.surface.soft_erp, expected_erp(2500, 250), 1e-6);
    EXPECT_NEAR(seen[0].contact.geom.depth, 0.2, 1e-5);
    seen.clear();
    EXPECT_EQ(shape_ground_collide(&rock.instance, nullptr, {3, 0.1f, 3}, identity, ground.get()), 1);
    EXPECT_TRUE(seen.empty());
    dJointGroupEmpty(contact_group);
    dBodyDestroy(body);
}

// A shape of several spheres over bumpy ground at every attitude, from sunk to clear: its
// ground contacts are those of its spheres' own plain searches, in order, to the last bit.
// Half the placements stretch or squeeze the rotation's rows, so that a shortcut taking the
// shape for a ball of its template's size would show; the second half has the terrain's
// height bound built.
TEST_F(ContactTest, ShapeOnGroundMatchesItsSpheresOwnSearches)
{
    unsigned state = 777;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    for (float &h : heights)
        h = next(-0.75f, 0.75f);
    collision_sphere local[4], world[4];
    const fvec3 centres[4] = {{0, 0, 0}, {0.8f, 0.3f, 0}, {-0.5f, 1.2f, 0.4f}, {0, -0.4f, -1}};
    for (int i = 0; i < 4; i++)
        local[i] = ball(centres[i], 0.2f + 0.15f * i, 0.5f + 0.1f * i);
    shape templ, instance;
    templ.count = instance.count = 4;
    templ.spheres = local;
    instance.spheres = world;
    instance.template_shape = &templ;
    int touching = 0, clear = 0;
    for (int i = 0; i < 7500; i++) {
        if (i == 2500)
            terrain_height_bound_build(ground.get());
        // Last, flat ground and the shape resting on it to within a hundredth of a foot, where
        // every bound that tells it clear is held to its rounding room.
        const bool resting = i >= 5000;
        if (i == 5000) {
            std::fill(heights.begin(), heights.end(), 0.25f);
            terrain_height_bound_build(ground.get());
        }
        fvec3 p = {next(1, 15), next(-1, 3), next(1, 15)};
        dMatrix3 turn;
        dRFromEulerAngles(turn, next(-3.2f, 3.2f), next(-3.2f, 3.2f), next(-3.2f, 3.2f));
        contact_rotation rot;
        for (int row = 0; row < 3; row++) {
            float stretch = i % 2 ? next(0.25f, 2) : 1;
            for (int col = 0; col < 3; col++)
                rot[row * 3 + col] = float(turn[row * 4 + col]) * stretch;
        }
        if (resting) {
            shape_place(&instance, {p.x, 0, p.z}, rot);
            float bottom = FLT_MAX;
            for (const collision_sphere &sp : world)
                bottom = std::min(bottom, sp.y - sp.radius);
            p.y = 0.25f - bottom + next(-0.01f, 0.01f);
        }
        seen.clear();
        int touched = shape_ground_collide(&instance, wheel_body, p, rot, ground.get());
        dJointGroupEmpty(contact_group);
        // The spheres where the contacts must have found them (a shape clear of the ground
        // need not be placed).
        shape_place(&instance, p, rot);
        size_t made = 0;
        int expected = 0;
        for (const collision_sphere &sp : world) {
            fvec3 c = {sp.x, sp.y, sp.z}, point, normal;
            float depth = 0;
            if (!plain_ground_search(
                    ground.get(), c, sp.radius,
                    [&](const contact_triangle &t, fvec3 *q, fvec3 *n) {
                        return sphere_triangle_penetration(c, sp.radius, t, q, n);
                    },
                    &point, &normal, &depth))
                continue;
            expected = 1;
            ASSERT_LT(made, seen.size()) << i;
            const dContactGeom &g = seen[made++].contact.geom;
            ASSERT_TRUE(g.pos[0] == point.x && g.pos[1] == point.y && g.pos[2] == point.z) << i;
            ASSERT_TRUE(g.normal[0] == normal.x && g.normal[1] == normal.y && g.normal[2] == normal.z) << i;
            ASSERT_EQ(g.depth, depth) << i;
        }
        ASSERT_EQ(made, seen.size()) << i;
        ASSERT_EQ(touched, expected) << i;
        (touched ? touching : clear)++;
    }
    EXPECT_GT(touching, 500);
    EXPECT_GT(clear, 500);
}

TEST(ContactGround, NormalsPointUpward)
{
    struct ncase {
        fvec3 found, expected;
    } cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0.6f, -0.8f, 0}, {1, 0, 0}},           // pointing down: laid flat
        {{0.01f, -1, 0.01f}, {0, 1, 0}},         // nearly straight down: straight up
        {{0, 0, 0}, {0, 1, 0}},
    };
    for (const ncase &c : cases) {
        fvec3 n = contact_ground_normal(c.found);
        EXPECT_NEAR(n.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(n.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(n.z, c.expected.z, 1e-6f);
    }
}

TEST(ContactSoft, ParametersFromStiffnessAndDamping)
{
    float erp = -1, cfm = -1;
    ASSERT_EQ(contact_soft_params(25000, 2500, &erp, &cfm), 1);
    EXPECT_NEAR(erp, 195.3125f / (195.3125f + 2500), 1e-6f);
    EXPECT_NEAR(cfm, 1 / (195.3125f + 2500), 1e-9f);
    EXPECT_EQ(contact_soft_params(0, 0, &erp, &cfm), 0);
    EXPECT_EQ(contact_soft_params(-1280, 0, &erp, &cfm), 0);
    EXPECT_EQ(contact_soft_params(std::numeric_limits<float>::quiet_NaN(), 1, &erp, &cfm), 0);
}

} // namespace
