// The contact geometry as tables of cases: rings, planes, spheres and tori against triangles,
// the edge and vertex cases and the degenerate ones (which must stay finite).
#include "sim/contact_geom.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float ring = 0.8333f, tube = 0.3333f;

bool finite(fvec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void expect_near(fvec3 a, fvec3 b, float tolerance, const char *what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A large flat triangle at y = 0 whose face normal points up; (-5, *, -5) lies well inside.
const contact_triangle flat = {{{-50, 0, -50}, {-50, 0, 50}, {50, 0, -50}}};

TEST(ContactGeom, RingClosestPoint)
{
    struct rcase {
        const char *name;
        fvec3 c, a;
        float r;
        fvec3 p, expected;
    } cases[] = {
        {"in the plane", {1, 2, 3}, {1, 0, 0}, 2, {1, 2, 13}, {1, 2, 5}},
        {"off the plane, long axis", {0, 0, 0}, {5, 0, 0}, 1, {7, 3, 4}, {0, 0.6f, 0.8f}},
        {"on the axis", {1, 2, 3}, {0, 0, 2}, 2, {1, 2, 8}, {3, 2, 3}},
        {"on an x axis", {0, 0, 0}, {3, 0, 0}, 2, {-4, 0, 0}, {0, 2, 0}},
        {"at the centre, tilted axis", {0, 0, 0}, {1, 1, 0}, 1, {0, 0, 0},
         {std::sqrt(0.5f), -std::sqrt(0.5f), 0}},
    };
    for (const rcase &c : cases)
        expect_near(ring_closest_point(c.c, c.a, c.r, c.p), c.expected, 1e-5f, c.name);

    // A zero axis or a ring too small for a direction gives a finite answer.
    EXPECT_TRUE(finite(ring_closest_point({0, 0, 0}, {0, 0, 0}, 1, {1, 2, 3})));
    EXPECT_TRUE(finite(ring_closest_point({0, 0, 0}, {1, 0, 0}, 1e-9f, {0, 0, 0})));
    EXPECT_TRUE(finite(ring_closest_point({0, 0, 0}, {1, 0, 0}, 0, {5, 0, 0})));
}

TEST(ContactGeom, LinePlaneAndRingOffset)
{
    fvec3 x;
    EXPECT_EQ(line_plane_intersect({0, 5, 0}, {0, -2, 0}, {0, 1, 0}, {0, 3, 0}, &x), 1);
    expect_near(x, {0, 1, 0}, 1e-6f, "meets");
    EXPECT_EQ(line_plane_intersect({1, 5, 2}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, &x), 0);
    expect_near(x, {1, 5, 2}, 0, "parallel keeps the line point");

    fvec3 p = {0, 0, 5};
    ring_point_offset(&p, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, 2, 0.5f);
    expect_near(p, {0, -0.5f, 2}, 1e-6f, "offset");
}

TEST(ContactGeom, SphereTriangle)
{
    const contact_triangle steep = {{{0, 0, 0}, {0, 0, 10}, {1, 10, 0}}};
    const float s2 = std::sqrt(0.5f);
    fvec3 steep_n = {-100, 10, 0};
    steep_n = steep_n * (1 / fvec3_length(steep_n));
    fvec3 steep_centre = fvec3{1.0f / 3, 10.0f / 3, 10.0f / 3} - steep_n * 5;
    struct scase {
        const char *name;
        contact_triangle t;
        fvec3 s;
        float radius;
        float depth;
        fvec3 point, normal;
        bool check_contact;
    } cases[] = {
        {"above the middle", flat, {-5, 0.1f, -5}, 0.3f, 0.2f, {-5, -0.2f, -5}, {0, 1, 0}, true},
        {"just below the face", flat, {-5, -0.1f, -5}, 0.3f, 0.4f, {-5, -0.4f, -5}, {0, 1, 0}, true},
        {"sunk deep, pushed up", flat, {-5, -5, -5}, 0.3f, 5.3f, {-5, -5.3f, -5}, {0, 1, 0}, true},
        {"out of reach above", flat, {-5, 2, -5}, 0.3f, -1.7f, {-5, 1.7f, -5}, {0, 1, 0}, true},
        {"beside an edge", flat, {-50.1f, 0, 0}, 0.3f, 0.2f, {-49.8f, 0, 0}, {-1, 0, 0}, true},
        {"outside a corner", flat, {-51, 0, 51}, 2, 2 - std::sqrt(2.0f), {-51 + 2 * s2, 0, 51 - 2 * s2},
         {-s2, 0, s2}, true},
        // The foot of the centre falls within the long edge, which therefore decides.
        {"first covering edge wins", flat, {-51, 0, -51}, 2, 2 - 51 * std::sqrt(2.0f), {}, {}, false},
        {"deep below but outside the vertical prism", steep, steep_centre, 0.3f, 0, {}, {}, false},
    };
    for (const scase &c : cases) {
        fvec3 point = {9, 9, 9}, normal = {9, 9, 9};
        float depth = sphere_triangle_penetration(c.s, c.radius, c.t, &point, &normal);
        EXPECT_NEAR(depth, c.depth, 1e-4f) << c.name;
        if (c.check_contact) {
            expect_near(point, c.point, 1e-4f, c.name);
            expect_near(normal, c.normal, 1e-5f, c.name);
        }
    }

    // Degenerate triangles and a centre on the triangle give finite answers.
    const contact_triangle line = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
    const contact_triangle point_triangle = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
    for (const contact_triangle &t : {line, point_triangle, flat}) {
        fvec3 point, normal;
        float depth = sphere_triangle_penetration({1, 0, 0}, 0.5f, t, &point, &normal);
        EXPECT_TRUE(std::isfinite(depth));
        EXPECT_TRUE(finite(point) && finite(normal));
    }
}

TEST(ContactGeom, TorusTriangle)
{
    const fvec3 x_axis = {1, 0, 0}, y_axis = {0, 1, 0}, up = {0, 1, 0};
    // A triangle ahead of the wheel whose near edge runs across under it, along the axle.
    const contact_triangle ahead = {{{-1, 0, 1}, {-1, 0, 3}, {1, 0, 1}}};
    const float reach = std::sqrt(ring * ring + 1);
    // A triangle beside the ring's lowest point whose edge passes through the wheel's disc.
    const contact_triangle disc_edge = {{{-1, 0, 0.5f}, {-1, 0, 2}, {1, 0, 0.5f}}};
    const fvec3 disc_c = {0, ring - 0.2f, 0};
    const fvec3 disc_radial = fvec3{0, -(ring - 0.2f), 0.5f} * (1 / fvec3_length(fvec3{0, -(ring - 0.2f), 0.5f}));
    const fvec3 disc_n = fvec3{0, 2 * (ring - 0.2f), -1} * (1 / fvec3_length(fvec3{0, 2 * (ring - 0.2f), -1}));
    struct tcase {
        const char *name;
        contact_triangle t;
        fvec3 c, a;
        float depth;
        fvec3 point, normal;
    } cases[] = {
        {"lowest point on the plane", flat, {-5, ring, -5}, x_axis, tube, {-5, -tube, -5}, up},
        {"tube sunk 0.1", flat, {-5, ring + tube - 0.1f, -5}, x_axis, 0.1f, {-5, -0.1f, -5}, up},
        {"in the air", flat, {-5, ring + tube + 1, -5}, x_axis, -1, {-5, 1, -5}, up},
        {"ring half under the plane", flat, {-5, ring - 0.2f, -5}, x_axis, tube + 0.2f, {-5, -0.2f - tube, -5},
         up},
        {"ring buried", flat, {-5, -ring - 0.5f, -5}, x_axis, 2 * ring, {-5, -2 * ring - 0.5f, -5}, up},
        {"axis tilted, lowest point on the plane", flat, {-5, ring * std::sqrt(0.5f) * std::sqrt(2.0f), -5},
         {1, 0, 1}, tube, {-5, -tube, -5}, up},
        // The nearest feature is the triangle's edge beside the wheel: unnormalised normal.
        {"edge ahead of the wheel", ahead, {0, ring, 0}, x_axis, tube - (reach - ring), {0, 0, 1},
         {0, ring - ring * ring / reach, ring / reach - 1}},
        {"edge through the disc", disc_edge, disc_c, x_axis, tube - 1.0f / (1 << 20),
         disc_c + disc_radial * ring - disc_n * tube, disc_n},
        // A tire lying flat on flat ground: the ring plane is parallel to the triangle.
        {"flat tire resting", flat, {-5, 0.2f, -5}, y_axis, tube - 0.2f, {-5, 0, -5}, up},
        {"flat tire lifted", flat, {-5, 2, -5}, y_axis, tube - 2, {-5, 0, -5}, up},
        {"flat tire sunk", flat, {-5, -0.1f, -5}, y_axis, 2 * ring, {-5, -0.1f, -5}, up},
        {"flat tire upside down", flat, {-5, 0.2f, -5}, {0, -3, 0}, tube - 0.2f, {-5, 0, -5}, up},
    };
    for (const tcase &c : cases) {
        fvec3 point = {9, 9, 9}, normal = {9, 9, 9};
        float depth = torus_triangle_penetration(c.c, c.a, ring, tube, c.t, &point, &normal);
        EXPECT_NEAR(depth, c.depth, 2e-4f) << c.name;
        expect_near(point, c.point, 2e-3f, c.name);
        expect_near(normal, c.normal, 2e-3f, c.name);
    }
}

TEST(ContactGeom, TorusNearlyFlatAndDegenerateStayFinite)
{
    const contact_triangle line = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
    struct dcase {
        const char *name;
        contact_triangle t;
        fvec3 c, a;
    } cases[] = {
        {"flat within rounding", flat, {-5, 0.2f, -5}, {1e-9f, 1, 0}},
        {"flat, just tilted", flat, {-5, 0.2f, -5}, {1e-4f, 1, 0}},
        {"flat beside the triangle", flat, {60, 0.2f, 60}, {0, 1, 0}},
        {"flat on the corner", flat, {-50, 0.2f, -50}, {0, 1, 0}},
        {"degenerate triangle", line, {0, 0.5f, 0}, {1, 0, 0}},
        {"zero axis", flat, {-5, 0.5f, -5}, {0, 0, 0}},
        {"centre on a vertex", flat, {-50, 0, -50}, {1, 0, 0}},
    };
    for (const dcase &c : cases) {
        fvec3 point = {}, normal = {};
        float depth = torus_triangle_penetration(c.c, c.a, ring, tube, c.t, &point, &normal);
        EXPECT_TRUE(std::isfinite(depth)) << c.name;
        EXPECT_TRUE(finite(point) && finite(normal)) << c.name;
        EXPECT_LE(depth, 2 * ring) << c.name;
    }
    // A flat tire within rounding of flat rests exactly like a flat one.
    fvec3 point, normal;
    EXPECT_NEAR(torus_triangle_penetration({-5, 0.2f, -5}, {1e-9f, 1, 0}, ring, tube, flat, &point, &normal),
                tube - 0.2f, 1e-5f);
}

TEST(ContactGeom, TorusEdgeDistance)
{
    struct ecase {
        const char *name;
        contact_triangle t;
        fvec3 ref;
        float distance;
        fvec3 point, normal;
    } cases[] = {
        // An edge in the ring plane through the centre passes through the ring itself: the
        // normal comes from edge and tangent, the tangent turned by the reference direction.
        {"edge through the ring", {{{0, -2, 0}, {0, 2, 0}, {0, 0, 3}}}, {0, 0, 1}, 0, {-tube, -1, 0}, {1, 0, 0}},
        {"edge through the ring, other reference", {{{0, -2, 0}, {0, 2, 0}, {0, 0, 3}}}, {0, 0, -1}, 0,
         {tube, -1, 0}, {-1, 0, 0}},
        // A vertex in the disc: the normal runs along the axis towards the ring plane.
        {"vertex on the positive side", {{{0.5f, 0, 0}, {2, 0, 1}, {2, 0, -1}}}, {0, 1, 0}, 0.5f, {0.5f, 0, 0},
         {-1, 0, 0}},
        {"vertex on the negative side", {{{-0.5f, 0, 0}, {-2, 0, -1}, {-2, 0, 1}}}, {0, 1, 0}, 0.5f, {-0.5f, 0, 0},
         {1, 0, 0}},
        // Edge 0, edge 2 and vertex 0 all measure 1: edge 0 wins.
        {"ties go to the lowest index", {{{0, 2, 0}, {0, 3, 1}, {0, 3, -1}}}, {0, 1, 0}, 1, {0, 2, 0}, {0, -1, 0}},
    };
    for (const ecase &c : cases) {
        fvec3 point = {9, 9, 9}, normal = {9, 9, 9};
        float d = torus_triangle_edge_distance({0, 0, 0}, {1, 0, 0}, 1, tube, c.t, c.ref, &point, &normal);
        EXPECT_NEAR(d, c.distance, 1e-5f) << c.name;
        expect_near(point, c.point, 1e-4f, c.name);
        expect_near(normal, c.normal, 1e-4f, c.name);
    }
}

// A wheel rolled over many positions and angles against a tilted triangle never yields a
// non-finite result, and the depth never exceeds what the torus can hold.
TEST(ContactGeom, TorusSweepStaysFinite)
{
    const contact_triangle tilted = {{{0, 0, 0}, {0, 0.5f, 2}, {2, 0.3f, 0}}};
    for (int i = 0; i < 40; i++)
        for (int j = 0; j < 16; j++) {
            float angle = j * 0.3926991f;
            fvec3 c = {-1 + i * 0.1f, 0.6f, -0.5f + i * 0.07f};
            fvec3 a = {std::cos(angle), std::sin(angle) * 0.5f, std::sin(angle)};
            fvec3 point, normal;
            float depth = torus_triangle_penetration(c, a, ring, tube, tilted, &point, &normal);
            ASSERT_TRUE(std::isfinite(depth)) << i << " " << j;
            ASSERT_TRUE(finite(point) && finite(normal)) << i << " " << j;
            ASSERT_LE(depth, 2 * ring);
        }
}

// The ground searches' cheap rejections: a triangle they skip must never have given a positive
// depth, and the cases on the edge of the bounds still reach the exact tests.
TEST(ContactGeom, TorusApartCases)
{
    // An upright wheel rolling along z: axis x, centre 1 ft up, its lowest point at y = -0.1667.
    const fvec3 c = {0, 1, 0}, a = {1, 0, 0};
    const float slab = tube + 1.0f / 64; // the tube radius plus the rejection's margin
    struct tcase {
        const char *name;
        contact_triangle t;
        int apart;
    } cases[] = {
        {"beside the tire, just outside the tube",
         {{{slab + 0.001f, 0.2f, -1}, {slab + 0.001f, 0.2f, 1}, {slab + 1, 0.2f, -1}}},
         1},
        {"beside the tire, cutting the tube",
         {{{slab - 0.05f, 0.2f, -1}, {slab - 0.05f, 0.2f, 1}, {slab + 1, 0.2f, -1}}},
         0},
        {"ground under the tire", {{{-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}}}, 0},
        {"ground far ahead", {{{-1, 0, 3}, {-1, 0, 5}, {1, 0, 3}}}, 1},
        {"ground well below", {{{-1, -1.5f, -1}, {-1, -1.5f, 1}, {1, -1.5f, -1}}}, 1},
        {"ground over the centre: the sunk wheel's deep contact", {{{-1, 5, -1}, {-1, 5, 1}, {1, 5, -1}}}, 0},
    };
    for (const tcase &k : cases) {
        EXPECT_EQ(torus_triangle_apart(c, a, ring, tube, k.t), k.apart) << k.name;
        fvec3 point, normal;
        float depth = torus_triangle_penetration(c, a, ring, tube, k.t, &point, &normal);
        if (k.apart) {
            EXPECT_LE(depth, 0) << k.name;
        }
    }
    fvec3 point, normal;
    EXPECT_GT(torus_triangle_penetration(c, a, ring, tube, cases[1].t, &point, &normal), 0);
    EXPECT_FLOAT_EQ(torus_triangle_penetration(c, a, ring, tube, cases[5].t, &point, &normal), 2 * ring);
}

TEST(ContactGeom, SphereApartCases)
{
    const fvec3 s = {0, 0.2f, 0};
    const float radius = 0.3f, reach = radius + 1.0f / 64;
    struct scase {
        const char *name;
        contact_triangle t;
        int apart;
    } cases[] = {
        {"off to the side, just outside",
         {{{reach + 0.001f, 0.2f, -1}, {reach + 0.001f, 0.2f, 1}, {2, 0.2f, -1}}},
         1},
        {"off to the side, just inside", {{{reach - 0.03f, 0.2f, -1}, {reach - 0.03f, 0.2f, 1}, {2, 0.2f, -1}}}, 0},
        {"under the centre", {{{-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}}}, 0},
        {"well below", {{{-1, -0.2f, -1}, {-1, -0.2f, 1}, {1, -0.2f, -1}}}, 1},
        {"just below the reach", {{{-1, -0.1f, -1}, {-1, -0.1f, 1}, {1, -0.1f, -1}}}, 0},
        {"over the centre: the sunk sphere's deep contact", {{{-1, 3, -1}, {-1, 3, 1}, {1, 3, -1}}}, 0},
    };
    for (const scase &k : cases) {
        EXPECT_EQ(sphere_triangle_apart(s, radius, k.t), k.apart) << k.name;
        fvec3 point, normal;
        float depth = sphere_triangle_penetration(s, radius, k.t, &point, &normal);
        if (k.apart) {
            EXPECT_LE(depth, 0) << k.name;
        }
    }
    fvec3 point, normal;
    EXPECT_GT(sphere_triangle_penetration(s, radius, cases[1].t, &point, &normal), 0);
    EXPECT_GT(sphere_triangle_penetration(s, radius, cases[5].t, &point, &normal), 2 * radius);
}

// Many wheels and spheres at random places and axes around terrain-like triangles (face
// normal up): whatever the rejection skips would have made no contact.
TEST(ContactGeom, ApartNeverHidesAContact)
{
    unsigned state = 12345;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    int skipped = 0, kept = 0, boxed = 0;
    for (int i = 0; i < 200000; i++) {
        float x0 = next(-2, 2), z0 = next(-2, 2), cs = next(0.5f, 4);
        contact_triangle t = {{{x0, next(-1, 1), z0}, {x0, next(-1, 1), z0 + cs}, {x0 + cs, next(-1, 1), z0}}};
        if (i & 1)
            t = {{{x0 + cs, next(-1, 1), z0 + cs}, {x0 + cs, next(-1, 1), z0}, {x0, next(-1, 1), z0 + cs}}};
        fvec3 c = {next(-3, 3), next(-2, 2.5f), next(-3, 3)};
        fvec3 a = {next(-1, 1), next(-0.5f, 0.5f), next(-1, 1)};
        fvec3 point, normal;
        // A cell turned down by its box alone holds only triangles turned down one by one.
        torus_probe probe = torus_probe_of(c, a, ring, tube);
        if (torus_probe_box_apart(probe, x0, x0 + cs, z0, z0 + cs)) {
            boxed++;
            ASSERT_TRUE(torus_probe_apart(probe, t)) << i;
        }
        if (torus_triangle_apart(c, a, ring, tube, t)) {
            skipped++;
            ASSERT_LE(torus_triangle_penetration(c, a, ring, tube, t, &point, &normal), 0) << i;
        } else {
            kept++;
        }
        float radius = next(0.05f, 0.6f);
        if (sphere_triangle_apart(c, radius, t)) {
            ASSERT_LE(sphere_triangle_penetration(c, radius, t, &point, &normal), 0) << i;
        }
    }
    EXPECT_GT(skipped, 1000); // the sweep does exercise the rejection
    EXPECT_GT(kept, 1000);
    EXPECT_GT(boxed, 1000);
}

// resting: the centre within a tire's height over the triangle, where its measures come out
// close to the floors, so that the bounds which skip them are held to their rounding room.
void torus_beyond_a_floor_is_exact(fvec3 offset, bool resting)
{
    unsigned state = 987;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    auto same = [](fvec3 a, fvec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    int exact_above = 0, cut_short = 0;
    for (int i = 0; i < 100000; i++) {
        float x0 = next(-2, 2), z0 = next(-2, 2), cs = next(0.5f, 4);
        contact_triangle t = {{{x0, next(-1, 1), z0}, {x0, next(-1, 1), z0 + cs}, {x0 + cs, next(-1, 1), z0}}};
        if (i & 1)
            t = {{{x0 + cs, next(-1, 1), z0 + cs}, {x0 + cs, next(-1, 1), z0}, {x0, next(-1, 1), z0 + cs}}};
        for (fvec3 &v : t.v)
            v = v + offset;
        // Upright wheels mostly, some leaning and some lying flat; the centre from sunk to clear.
        fvec3 a = i % 7 == 0 ? fvec3{next(-0.1f, 0.1f), 1, next(-0.1f, 0.1f)}
                             : fvec3{next(-1, 1), next(-0.4f, 0.4f), next(-1, 1)};
        fvec3 c = fvec3{next(-3, 3), next(-1.5f, 2.5f), next(-3, 3)} + offset;
        if (resting)
            c = fvec3{x0 + next(-0.5f, cs + 0.5f) + offset.x,
                      (t.v[0].y + t.v[1].y + t.v[2].y) / 3 + next(0.2f, ring + tube + 0.2f),
                      z0 + next(-0.5f, cs + 0.5f) + offset.z};
        fvec3 point, normal;
        float exact = torus_triangle_penetration(c, a, ring, tube, t, &point, &normal);
        const float floors[] = {0, exact, std::nextafter(exact, -1.0f), exact - 0.01f, exact + 0.01f,
                                next(0, 2 * tube), next(0, 2 * ring + tube)};
        const torus_probe probe = torus_probe_of(c, a, ring, tube);
        for (float floor : floors) {
            // With the test whether the triangle keeps clear, and without it.
            for (int measured = 0; measured < 2; measured++) {
                fvec3 p = {7, 7, 7}, n = {7, 7, 7};
                float over = measured ? torus_probe_penetration_measured(probe, t, floor, &p, &n)
                                      : torus_triangle_penetration_over(c, a, ring, tube, t, floor, &p, &n);
                if (exact > floor) {
                    exact_above++;
                    ASSERT_EQ(over, exact) << i << " floor " << floor << " offset " << offset.x << " " << measured;
                    ASSERT_TRUE(same(p, point) && same(n, normal))
                        << i << " floor " << floor << " offset " << offset.x << " " << measured;
                } else {
                    ASSERT_LE(over, floor) << i << " floor " << floor << " offset " << offset.x << " " << measured;
                    cut_short += over != exact;
                }
                if (measured)
                    continue;
                // Told what the apart test noted, the same answer to the last bit.
                torus_triangle_notes notes;
                notes.never_under = notes.heights = 7;
                if (torus_probe_apart_noting(probe, t, &notes) != torus_probe_apart(probe, t))
                    FAIL() << i;
                fvec3 q = {7, 7, 7}, m = {7, 7, 7};
                float noted = torus_probe_penetration_over_noted(probe, t, notes, floor, &q, &m);
                ASSERT_EQ(std::bit_cast<uint32_t>(noted), std::bit_cast<uint32_t>(over)) << i << " floor " << floor;
                ASSERT_TRUE(same(p, q) && same(n, m)) << i << " floor " << floor;
            }
        }
    }
    EXPECT_GT(exact_above, 10000); // the sweep does reach deep contacts
    EXPECT_GT(cut_short, 10000);   // and does skip work
}

// The ground search asks only for depths beyond its best so far: above that floor the answer
// is the exact one to the last bit, at or below it nothing deeper is made up; near the origin
// and far out on a big track, where the rounding is coarser; tires anywhere and tires resting
// on the triangle.
TEST(ContactGeom, TorusBeyondAFloorIsExact)
{
    for (bool resting : {false, true})
        for (fvec3 offset : {fvec3{0, 0, 0}, fvec3{1536, 240, -1792}, fvec3{-3900.5f, -70, 4000.25f}})
            torus_beyond_a_floor_is_exact(offset, resting);
}

// A terrain cell that the ground search passes over without making its triangles holds none
// that could beat the floor: each is turned down by the apart test or measured no deeper than
// the floor, as the search would have found; near the origin and far out on a big track.
TEST(ContactGeom, ClearCellHidesNoDeeperTriangle)
{
    unsigned state = 2024;
    auto next = [&](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    int clear = 0, measured = 0;
    for (int base : {0, 1000}) {
        for (int i = 0; i < 100000; i++) {
            const float cs = i % 3 == 0 ? 2 : next(0.5f, 4), lift = base ? 240 : 0;
            const int x = base + int(next(-3, 3)), z = -base + int(next(-3, 3));
            float sample[2][2];
            for (auto &row : sample)
                for (float &h : row)
                    h = lift + (i % 5 == 0 ? 0 : next(-1, 1));
            float cell[2][3][3];
            terrain_cell_triangles_of(x, z, cs, sample, cell);
            const float x0 = float(x) * cs, x1 = float(x + 1) * cs, z0 = float(z) * cs, z1 = float(z + 1) * cs;
            fvec3 a = i % 7 == 0 ? fvec3{next(-0.1f, 0.1f), 1, next(-0.1f, 0.1f)}
                                 : fvec3{next(-1, 1), next(-0.4f, 0.4f), next(-1, 1)};
            fvec3 c = {x0 + next(-2.5f, cs + 2.5f), lift + next(-1.5f, 2.5f), z0 + next(-2.5f, cs + 2.5f)};
            const torus_probe probe = torus_probe_of(c, a, ring, tube);
            for (float floor : {0.0f, next(0, 0.1f), next(0, 2 * tube), next(0, 2 * ring + tube)}) {
                if (!torus_probe_cell_clear(probe, x0, x1, z0, z1, sample, floor))
                    continue;
                clear++;
                // Never with a sample that is not a number or not finite.
                if (i % 97 == 0)
                    for (int k = 0; k < 4; k++)
                        for (float bad : {NAN, INFINITY, -INFINITY}) {
                            float spoilt[2][2] = {{sample[0][0], sample[0][1]}, {sample[1][0], sample[1][1]}};
                            spoilt[k / 2][k % 2] = bad;
                            ASSERT_FALSE(torus_probe_cell_clear(probe, x0, x1, z0, z1, spoilt, floor)) << i << " " << k;
                        }
                for (const auto &v : cell) {
                    contact_triangle t = {{fvec3_from(v[0]), fvec3_from(v[1]), fvec3_from(v[2])}};
                    fvec3 point, normal;
                    ASSERT_LE(torus_triangle_penetration(c, a, ring, tube, t, &point, &normal), floor) << i;
                    torus_triangle_notes notes;
                    if (torus_probe_apart_noting(probe, t, &notes))
                        continue;
                    measured++;
                    ASSERT_LE(torus_probe_penetration_over_noted(probe, t, notes, floor, &point, &normal), floor) << i;
                }
            }
        }
    }
    EXPECT_GT(clear, 50000); // the sweep does pass over cells
    EXPECT_GT(measured, 20000); // and over cells whose triangles each keep clear of the tire
}

} // namespace
