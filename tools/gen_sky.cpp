// The sky: the five faces of the sky box ("sky-n.ppm" .. "sky-u.ppm"), painted from one sky
// over all directions (blue overhead, hazy at the horizon, a ring of far hills, soft clouds and
// the sun where the sample tracks' lighting puts it), so the faces meet without seams; the
// environment map "sky-env.ppm" of shiny parts (the same sky in the angular map the model
// drawing uses, ground below); the lens-flare sprites; and the default roost sprite.
#include "tools/builder.h"
#include "tools/paint.h"
#include "tools/sun.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr const char *archive = "zzzz.saf";
constexpr double pi = 3.14159265358979323846;

struct dir3 {
    double x, y, z;
};

dir3 unit(dir3 d)
{
    double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

const dir3 sun = unit({sample_sun[0], sample_sun[1], sample_sun[2]});

rgba sky_colour(dir3 d, bool with_ground)
{
    double e = std::asin(std::clamp(d.y, -1.0, 1.0));
    double az = std::atan2(d.x, -d.z);
    rgba horizon = rgb255(200, 214, 228), zenith = rgb255(70, 120, 205);
    rgba c = mix(horizon, zenith, std::pow(std::clamp(e / (pi / 2), 0.0, 1.0), 0.55));
    // Clouds on a plane overhead.
    if (d.y > 0.03) {
        double u = d.x / d.y * 0.9, v = d.z / d.y * 0.9;
        double n = noise_fractal(u + 40, v + 40, 64, 4, 77);
        double cover = std::clamp((n - 0.52) * 3.5, 0.0, 1.0) * std::clamp(d.y * 6, 0.0, 1.0);
        c = mix(c, rgb255(246, 246, 248), cover * 0.85);
    }
    // Far hills round the horizon.
    double hill = 0.035 + 0.025 * std::sin(3 * az + 0.5) + 0.015 * std::sin(7 * az + 2) + 0.008 * std::sin(17 * az);
    if (e < hill) {
        double depth = std::clamp((hill - e) / 0.06, 0.0, 1.0);
        c = mix(rgb255(140, 160, 170), rgb255(95, 120, 105), depth);
        if (e < 0)
            c = with_ground ? mix(rgb255(95, 110, 80), rgb255(110, 90, 60), std::clamp(-e * 2, 0.0, 1.0))
                            : rgb255(120, 135, 120);
    }
    // The sun and its glow.
    double a = std::acos(std::clamp(d.x * sun.x + d.y * sun.y + d.z * sun.z, -1.0, 1.0));
    c = mix(c, rgb255(255, 246, 220), std::exp(-a * a / 0.02) * 0.45);
    if (a < 0.045)
        c = rgb255(255, 255, 248);
    return c;
}

// One face of the box: the picture's (s, t) from its top-left corner, with the sky box's
// texture inset of 1/128 at every edge.
canvas sky_face(int face)
{
    const int side = 256;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [face](double x, double y, rgba) {
        double s = (x / side - 1.0 / 128) / (126.0 / 128) * 2 - 1, t = (y / side - 1.0 / 128) / (126.0 / 128) * 2 - 1;
        dir3 d;
        switch (face) {
        case 0: d = {s, -t, -1}; break; // north (-z)
        case 1: d = {1, -t, s}; break;  // east (+x)
        case 2: d = {-s, -t, 1}; break; // south (+z)
        case 3: d = {-1, -t, -s}; break; // west (-x)
        default: d = {s, 1, -t}; break; // up: the top edge to the south
        }
        return sky_colour(unit(d), false);
    });
    return c;
}

// The angular map: (u, v) - 0.5 points along the reflection's horizontal direction, its length
// times 2 pi is the angle from straight up.
canvas environment()
{
    const int side = 256;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [](double x, double y, rgba) {
        double u = x / side - 0.5, v = y / side - 0.5, r = std::hypot(u, v);
        if (r > 0.5)
            return rgb255(90, 80, 60);
        double angle = 2 * pi * r, s = r > 1e-9 ? std::sin(angle) / r : 0;
        return shade(sky_colour(unit({u * s + 1e-9, std::cos(angle), v * s}), true), 0.8);
    });
    return c;
}

canvas flare_sprite(int kind)
{
    const int side = 64;
    canvas c = canvas_new(side, side, {1, 1, 1, 0});
    canvas_each(c, [kind](double x, double y, rgba) {
        double u = (x - 32) / 32, v = (y - 32) / 32, r = std::hypot(u, v);
        double a = 0;
        if (kind == 0) // glow with rays
            a = std::exp(-r * r * 6) + 0.25 * std::exp(-r * 3) * std::pow(std::fabs(std::cos(std::atan2(v, u) * 3)), 20);
        else if (kind == 1) // ring
            a = std::exp(-std::pow((r - 0.75) / 0.08, 2)) * 0.8;
        else { // hexagon
            double ang = std::atan2(v, u), sector = std::fmod(ang + pi * 2, pi / 3) - pi / 6;
            double edge = r * std::cos(sector) / std::cos(pi / 6);
            a = std::clamp((0.85 - edge) * 12, 0.0, 1.0) * (0.35 + 0.25 * edge);
        }
        return rgba{1, 1, 1, std::clamp(a, 0.0, 1.0)};
    });
    return c;
}

canvas roost_sprite()
{
    const int side = 32;
    canvas c = canvas_new(side, side, {1, 1, 1, 0});
    canvas_each(c, [](double x, double y, rgba) {
        double u = (x - 16) / 16, v = (y - 16) / 16, r = std::hypot(u, v);
        double n = noise_tile(x / 4, y / 4, 8, 5);
        double a = std::clamp((0.9 - r) * 3, 0.0, 1.0) * (0.6 + 0.4 * n);
        return rgba{0.55 + 0.2 * n, 0.42 + 0.15 * n, 0.28 + 0.1 * n, a};
    });
    return c;
}

} // namespace

BUILDER_GENERATOR(sky)
{
    const char *faces[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int f = 0; f < 5; f++)
        builder_put_member(b, archive, faces[f], canvas_ppm(sky_face(f)), true);
    builder_put_member(b, archive, "sky-env.ppm", canvas_ppm(environment()), true);
    const char *flares[3] = {"flare-glow.png", "flare-ring.png", "flare-hex.png"};
    for (int k = 0; k < 3; k++)
        builder_put_member(b, archive, flares[k], canvas_png(flare_sprite(k), 4));
    builder_put_member(b, archive, "roost.png", canvas_png(roost_sprite(), 4));
}
