// The collision shapes of the bikes, the riders, the wheels and the starting gate: sets of
// spheres in each body's own coordinates (x to the rider's right, y up, z backwards), written
// as ".shp" text files into the base archive.
#include "tools/builder.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct sphere_row {
    float x, y, z, radius, friction, stiffness, damping;
};

// Solid parts of the bike: firm against other riders, with plastic-on-dirt friction.
constexpr float part_friction = 0.6f, part_stiffness = 5000, part_damping = 500;
// The rider's body: softer, and it grips the ground more.
constexpr float body_friction = 0.8f, body_stiffness = 3000, body_damping = 300;

std::string shape_text(const std::vector<sphere_row> &spheres)
{
    std::string text = builder_format("%d\n", int(spheres.size()));
    for (const sphere_row &s : spheres)
        text += builder_format("%.4f %.4f %.4f %.4f %.3f %.1f %.1f\n", s.x, s.y, s.z, s.radius, s.friction,
                               s.stiffness, s.damping);
    return text;
}

sphere_row part(float x, float y, float z, float radius)
{
    return {x, y, z, radius, part_friction, part_stiffness, part_damping};
}

sphere_row body(float x, float y, float z, float radius)
{
    return {x, y, z, radius, body_friction, body_stiffness, body_damping};
}

// Spheres around a wheel's rim, in the wheel's plane (the axle is x).
std::vector<sphere_row> wheel_shape(float ring_radius, float tube_radius)
{
    std::vector<sphere_row> spheres;
    constexpr int count = 8;
    for (int i = 0; i < count; i++) {
        double angle = i * 2 * std::numbers::pi / count;
        float y = float(ring_radius * std::sin(angle)), z = float(ring_radius * std::cos(angle));
        spheres.push_back({0, y, z, tube_radius, 1.0f, 25000, 2500});
    }
    return spheres;
}

} // namespace

BUILDER_GENERATOR(shapes)
{
    // Frame body origin at (0, 1.98, 3.6) on a bike at rest: engine, skid plate, tank, seat.
    // The lowest sphere stays about 0.8 ft above flat ground.
    std::vector<sphere_row> frame = {
        part(0, -0.40f, -0.30f, 0.55f), part(0, -0.85f, -0.30f, 0.30f), part(0, 0.60f, -0.80f, 0.50f),
        part(0, 0.75f, 0.80f, 0.45f),   part(0, 0.80f, 1.70f, 0.40f),
    };
    // Steering body at (0, 2.9, 2.16): bar ends near the grips, top clamp, upper fork tubes.
    std::vector<sphere_row> fork_upper = {
        part(-0.95f, 1.10f, 0.70f, 0.25f), part(0.95f, 1.10f, 0.70f, 0.25f), part(0, 0.60f, 0.30f, 0.30f),
        part(-0.35f, 0, -0.10f, 0.20f),    part(0.35f, 0, -0.10f, 0.20f),
    };
    // Fork lower body at (0, 1.77, 1.59): the sliders down towards the front axle.
    std::vector<sphere_row> fork_lower = {
        part(-0.42f, -0.20f, -0.15f, 0.16f),
        part(0.42f, -0.20f, -0.15f, 0.16f),
        part(-0.42f, -0.50f, -0.35f, 0.15f),
        part(0.42f, -0.50f, -0.35f, 0.15f),
    };
    // Swingarm body at (0, 1.34, 4.99): both arms from the pivot to the rear axle.
    std::vector<sphere_row> swingarm = {
        part(-0.40f, 0.10f, -0.50f, 0.20f),
        part(0.40f, 0.10f, -0.50f, 0.20f),
        part(-0.40f, -0.10f, 0.40f, 0.20f),
        part(0.40f, -0.10f, 0.40f, 0.20f),
    };
    // Rider body at (0, 4.5, 4.12): helmet, chest, pelvis, knees.
    std::vector<sphere_row> rider = {
        body(0, 0.81f, -0.94f, 0.45f),    body(0, 0.10f, -0.20f, 0.60f),  body(0, -0.50f, 0.60f, 0.50f),
        body(-0.55f, -0.90f, -0.20f, 0.30f), body(0.55f, -0.90f, -0.20f, 0.30f),
    };
    // A starting gate's flap, as it lies when dropped: flat on the ground from its pivot back
    // towards the riders (+z), wide spheres sunk so that only a low, smooth hump shows that
    // the tires roll over. Raised, the race turns it about x by 3 pi / 16, which lifts the far
    // end to axle height in front of the waiting front wheel. The spheres overlap, so no
    // tire slips through.
    std::vector<sphere_row> gate;
    for (int column = 0; column < 4; column++)
        for (int along = 0; along < 5; along++)
            gate.push_back(part(-1.2f + column * 0.8f, -0.35f, 0.5f + along * 0.5f, 0.5f));

    struct named {
        const char *name;
        const std::vector<sphere_row> &spheres;
    };
    std::vector<sphere_row> front = wheel_shape(0.8333f, 0.3333f), rear = wheel_shape(0.75f, 0.3333f);
    const named shapes[] = {
        {"generic_frame.shp", frame},
        {"generic_fork_upper.shp", fork_upper},
        {"generic_fork_lower.shp", fork_lower},
        {"generic_swingarm.shp", swingarm},
        {"generic_rider.shp", rider},
        {"front_wheel.shp", front},
        {"rear_wheel.shp", rear},
        {"startgate.shp", gate},
    };
    for (const named &s : shapes)
        builder_put_member(b, "zzzz.saf", s.name, builder_text(shape_text(s.spheres)));
}
