// The bikes: for every model prefix of the bike table its frame (twin-spar frame, engine,
// tank, shrouds, seat, side panels, exhaust, shock), fork upper (triple clamps, outer tubes,
// handlebar, front plate board, front fender), fork lower (stanchions, axle lugs, guards,
// caliper), swingarm (arms, chain, caliper), side and front number plates; the two wheels
// (knobbly tyres, rims, spokes, hubs, discs, sprocket) and a disc-wheel variant; each model
// with two distance levels. Every part is built in bike coordinates where the bike table puts
// the bodies, then moved into its body's own frame. Also the bike and wheel textures with
// their graphics variants, and the specular and normal maps that go with them.
#include "sim/bike.h"
#include "tools/builder.h"
#include "tools/mesh.h"
#include "tools/paint.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr const char *archive = "zzzz.saf";

v3 fv(const float *p) { return {p[0], p[1], p[2]}; }

// ---- The bike texture atlas: 8 x 8 cells of 32 pixels ----

constexpr int atlas = 8;
uv_rect cell(int column, int row) { return uv_cell(column, row, atlas); }
enum bike_cell_index {
    c_main,    // the model's plastic colour
    c_second,  // the second plastic colour (fenders, fork guards)
    c_black,   // black plastic and rubber
    c_seat,    // the seat cover
    c_frame,   // the frame's metal
    c_engine,  // engine cases
    c_cast,    // bright cast parts (cylinder, covers)
    c_chrome,  // polished steel
    c_tube,    // fork tubes
    c_slider,  // fork sliders
    c_grille,  // radiator core
    c_chain,   // the chain
    c_rubber,  // grips
    c_header,  // exhaust header, heat-tinted
    c_can,     // silencer sleeve
    c_plate,   // number plate background
    c_spring,  // shock spring
    c_count
};
uv_rect bcell(int index) { return cell(index % atlas, index / atlas); }
// The graphics decals: the shroud's picture in the lower-left quarter, the fenders' stripe in
// the lower-right one.
const uv_rect decal_shroud = {0.02, 0.02, 0.48, 0.48};
const uv_rect decal_fender = {0.52, 0.02, 0.98, 0.48};

struct paint_scheme {
    rgba main, second, plate, frame, spring, stripe;
    int pattern; // graphics style: 0 stripes, 1 swoosh, 2 chevrons
};

// ---- Builders ----

struct bike_shape {
    bool two_stroke;
    double tank_height; // small per-maker differences
    double shroud_flare;
    double silencer_length;
};

void translate(mesh &m, v3 d)
{
    for (mesh_vertex &v : m.vertices)
        v.p = v.p + d;
}

// Both sides at once: build the left side (x < 0) and mirror it.
template <typename F> void both_sides(mesh &m, F build)
{
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    build();
    mesh_mirror_x(m, v0, t0);
}

std::vector<sweep_ring> rings_of(const std::vector<v3> &path, double a, double b)
{
    std::vector<sweep_ring> r;
    for (const v3 &p : path)
        r.push_back({p, a, b});
    return r;
}

// A smooth path through control points (Catmull-Rom), n samples per span.
std::vector<v3> spline(const std::vector<v3> &points, int per_span)
{
    std::vector<v3> out;
    int n = (int)points.size();
    for (int i = 0; i + 1 < n; i++) {
        v3 p0 = points[std::max(i - 1, 0)], p1 = points[i], p2 = points[i + 1], p3 = points[std::min(i + 2, n - 1)];
        for (int k = 0; k < per_span; k++) {
            double t = double(k) / per_span, t2 = t * t, t3 = t2 * t;
            out.push_back((p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p1 * 3 - p0 - p2 * 3 + p3) * t3) *
                          0.5);
        }
    }
    out.push_back(points.back());
    return out;
}

// A moulded plastic panel: the outline (z, y) seen from the side, as a slab of rounded edges
// half_thickness thick about x = centre; the picture is mapped flat onto it from the side.
void plastic_panel(mesh &m, const std::vector<std::pair<double, double>> &outline, double centre,
                   double half_thickness, uv_rect picture)
{
    double z0 = 1e9, z1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto &p : outline) {
        z0 = std::min(z0, p.first), z1 = std::max(z1, p.first);
        y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
    }
    // A thin slab: a few sides round its section give the rounded edges; the section's
    // highest corner reaches the outline.
    int sides = mesh_segments(m, 6, 4);
    double reach = 0;
    for (int j = 0; j < sides; j++)
        reach = std::max(reach, std::sin(2 * pi * j / sides));
    // The outline's vertical extent at each of a row of stations along z.
    int n = mesh_segments(m, 8, 4);
    std::vector<sweep_ring> rings;
    for (int k = 0; k <= n; k++) {
        double z = z0 + (z1 - z0) * (0.02 + 0.96 * k / n), lo = 1e9, hi = -1e9;
        for (size_t i = 0; i < outline.size(); i++) {
            auto a = outline[i], b = outline[(i + 1) % outline.size()];
            if ((a.first - z) * (b.first - z) > 0 || a.first == b.first)
                continue;
            double y = a.second + (b.second - a.second) * (z - a.first) / (b.first - a.first);
            lo = std::min(lo, y), hi = std::max(hi, y);
        }
        if (hi > lo)
            rings.push_back({{centre, (lo + hi) / 2, z}, half_thickness, (hi - lo) / 2 / reach});
    }
    size_t v0 = m.vertices.size();
    mesh_sweep(m, rings, {1, 0, 0}, sides, picture);
    for (size_t i = v0; i < m.vertices.size(); i++) {
        mesh_vertex &v = m.vertices[i];
        double s = (v.p.z - z0) / (z1 - z0), t = (v.p.y - y0) / (y1 - y0);
        v.u = picture.u0 + (picture.u1 - picture.u0) * s;
        v.v = picture.v0 + (picture.v1 - picture.v0) * t;
    }
}

void frame_model(mesh &m, mesh &env, const bike_info &row, const bike_shape &s)
{
    const v3 head = fv(row.steering_pos), lower = fv(row.fork_lower_pos), pivot = fv(row.swingarm_pivot);
    const v3 axis = normalise(head - lower);
    // Eight sides and two samples a span keep the thin tubes round under smooth shading.
    const int round = mesh_segments(m, 8, 4), along = mesh_segments(m, 2, 1);

    // Head tube round the steering axis.
    mesh_tube(m, {head - axis * 0.33, head + axis * 0.22}, 0.11, round, bcell(c_frame));
    // Twin spars from the head tube round the engine to the swingarm pivot, and the cradle
    // under the engine.
    both_sides(m, [&] {
        mesh_sweep(m, rings_of(spline({head + v3{-0.12, 0.0, 0.12}, {-0.3, 2.85, 2.9}, {-0.36, 2.55, 3.65}, {-0.35, 2.1, 4.05},
                                      {-0.33, 1.6, 4.17}, {-0.3, 1.2, 4.0}},
                                     along),
                              0.06, 0.13),
                   {1, 0, 0}, round, bcell(c_frame));
        mesh_tube(m, spline({{0, 1.15, 2.85}, {-0.18, 0.97, 3.15}, {-0.2, 0.93, 3.75}, {-0.3, 1.2, 4.0}}, along), 0.055,
                  round, bcell(c_frame));
        // Sub-frame back to the tail, and its lower strut.
        // (inside the side panels).
        mesh_tube(m, spline({{-0.33, 2.72, 3.75}, {-0.2, 2.95, 4.35}, {-0.19, 3.03, 5.65}}, along), 0.045, round,
                  bcell(c_frame));
        mesh_tube(m, spline({{-0.33, 2.1, 4.1}, {-0.2, 2.62, 4.55}, {-0.19, 2.93, 5.55}}, along), 0.04, round,
                  bcell(c_frame));
        // Foot peg on its bracket.
        v3 peg = fv(row.frame_pos) + fv(row.pegs[0]);
        mesh_box(m, peg + v3{0.07, 0.0, 0}, {0.14, 0.035, 0.07}, bcell(c_chrome));
        mesh_box(m, {-0.36, 1.48, peg.z + 0.05}, {0.06, 0.08, 0.1}, bcell(c_frame));
    });
    // Down tube from under the head to the cradle.
    mesh_tube(m, spline({head + v3{0, -0.25, 0.15}, {0, 1.9, 2.55}, {0, 1.15, 2.85}}, along), 0.07, round,
              bcell(c_frame));

    // Engine: crankcase, cylinder leaning forward, head; side covers.
    mesh_blob(m, {0, 1.62, 3.45}, {0.27, 0.4, 0.5}, 0.35, 0.35, mesh_segments(m, 12), mesh_segments(m, 6),
              bcell(c_engine));
    double lean = s.two_stroke ? 0.12 : 0.22;
    v3 ey = {0, std::cos(lean), -std::sin(lean)}, ez = {0, std::sin(lean), std::cos(lean)};
    v3 cyl = {0, 2.25, 3.12};
    mesh_blob(m, cyl, {0.2, 0.3, 0.21}, {1, 0, 0}, ey, ez, 0.3, 0.3, mesh_segments(m, 12), mesh_segments(m, 6),
              bcell(c_cast));
    if (s.two_stroke && m.detail >= 0.5) // cooling fins on the two-stroke head
        for (int k = 0; k < 4; k++)
            mesh_box(m, cyl + ey * (0.32 + 0.06 * k), {0.25, 0, 0}, ey * 0.015, ez * 0.24, bcell(c_cast));
    else
        mesh_blob(m, cyl + ey * 0.36, {0.26, 0.11, 0.27}, {1, 0, 0}, ey, ez, 0.3, 0.3, mesh_segments(m, 12),
                  mesh_segments(m, 4), bcell(c_engine));
    int disc = mesh_segments(m, 20, 6);
    mesh_lathe(m, {{0, 0}, {0.3, 0}, {0.28, 0.06}, {0.18, 0.09}, {0, 0.09}}, {0.24, 1.62, 3.5}, {1, 0, 0}, {0, 1, 0}, disc,
               bcell(c_cast));
    mesh_lathe(m, {{0, 0}, {0.22, 0}, {0.2, 0.05}, {0, 0.07}}, {-0.24, 1.66, 3.3}, {-1, 0, 0}, {0, 1, 0}, disc,
               bcell(c_cast));
    // Skid plate.
    mesh_box(m, {0, 1.0, 3.42}, {0.24, 0.03, 0.55}, bcell(c_black));
    // Radiators either side of the down tube, and their hoses to the head.
    both_sides(m, [&] {
        mesh_box(m, {-0.3, 2.35, 2.72}, {0.05, 0, 0}, {0, 0.34, 0.08}, {0, -0.05, 0.22}, bcell(c_grille));
        mesh_tube(m, spline({{-0.27, 2.62, 2.8}, {-0.2, 2.7, 2.95}, {-0.1, 2.58, 3.08}}, along), 0.035,
                  mesh_segments(m, 8, 3), bcell(c_black));
    });
    // Gear lever ahead of the left peg, brake pedal ahead of the right.
    mesh_tube(m, {{-0.33, 1.74, 3.95}, {-0.4, 1.62, 3.8}, {-0.47, 1.6, 3.7}}, 0.025, mesh_segments(m, 6, 3),
              bcell(c_cast));
    mesh_tube(m, {{0.34, 1.5, 4.15}, {0.38, 1.44, 3.9}, {0.44, 1.46, 3.72}}, 0.03, mesh_segments(m, 6, 3),
              bcell(c_cast));
    // Tank under the shrouds and the seat's nose (mostly hidden: a coarse blob does).
    mesh_blob(m, {0, 3.05 + s.tank_height, 2.95}, {0.36, 0.28, 0.55}, 0.5, 0.6, mesh_segments(m, 12),
              mesh_segments(m, 6), bcell(c_main));
    // Shrouds: moulded panels carrying the graphics, flared out at the front.
    both_sides(m, [&] {
        size_t v0 = m.vertices.size(), t0 = m.triangles.size();
        plastic_panel(m,
                      {{2.3, 3.28}, {3.35, 3.38}, {3.58, 3.05}, {3.25, 2.6}, {2.95, 2.22}, {2.5, 2.12}, {2.22, 2.45},
                       {2.2, 2.95}},
                      -0.365, 0.03, decal_shroud);
        double flare = s.shroud_flare;
        mesh_apply(m, v0, t0, [flare](v3 p) {
            double k = std::clamp((3.4 - p.z) / 1.2, 0.0, 1.0) * std::clamp((3.4 - p.y) / 1.2, 0.0, 1.0);
            return v3{p.x - flare * k, p.y, p.z};
        });
    });
    // Seat from the tank to the tail.
    mesh_sweep(m,
               {{{0, 3.2 + s.tank_height, 2.95}, 0.1, 0.05},
                {{0, 3.32, 3.3}, 0.17, 0.09},
                {{0, 3.3, 3.9}, 0.2, 0.1},
                {{0, 3.27, 4.7}, 0.22, 0.1},
                {{0, 3.27, 5.45}, 0.22, 0.1},
                {{0, 3.24, 5.95}, 0.17, 0.07}},
               {1, 0, 0}, mesh_segments(m, 14), bcell(c_seat));
    // Side panels under the seat, with the plate background for the numbers.
    both_sides(m, [&] {
        plastic_panel(m, {{4.25, 3.22}, {5.75, 3.24}, {5.5, 2.6}, {4.55, 2.52}, {4.22, 2.85}}, -0.27, 0.03,
                      bcell(c_plate));
    });
    // Rear fender up to the tail.
    mesh_sweep(m, rings_of(spline({{0, 3.1, 5.1}, {0, 3.25, 6.0}, {0, 3.38, 6.8}}, along + 1), 0.22, 0.05), {1, 0, 0},
               mesh_segments(m, 10), decal_fender);
    // Air box between the sub-frame rails.
    mesh_blob(m, {0, 2.8, 4.75}, {0.15, 0.3, 0.55}, 0.4, 0.4, mesh_segments(m, 12), mesh_segments(m, 6), bcell(c_black));
    // Rear shock: body, reservoir and spring from the frame to the linkage.
    v3 top = {0, 2.78, 4.3}, bottom = {0, 1.45, 4.6};
    v3 shock = normalise(bottom - top);
    mesh_tube(m, {top, bottom}, 0.07, round, bcell(c_chrome));
    mesh_tube(m, {top + v3{0.12, -0.05, 0}, top + v3{0.12, -0.6, 0.1}}, 0.06, round, bcell(c_can));
    if (m.detail > 0.75) { // the coil only up close: beyond, a few pixels of spring colour
        std::vector<sweep_ring> coil;
        v3 side = normalise(cross(shock, {1, 0, 0})), side2 = cross(shock, side);
        int turns = 7, per = 4;
        for (int k = 0; k <= turns * per; k++) {
            double t = double(k) / (turns * per), a = 2 * pi * turns * t;
            v3 c = lerp(top + shock * 0.15, bottom - shock * 0.25, t) + side * (0.13 * std::cos(a)) + side2 * (0.13 * std::sin(a));
            coil.push_back({c, 0.025, 0.025});
        }
        mesh_sweep(m, coil, {1, 0, 0}, 4, bcell(c_spring));
    } else
        mesh_tube(m, {top + shock * 0.15, bottom - shock * 0.25}, 0.15, round, bcell(c_spring));
    // Swingarm pivot bolt.
    mesh_tube(m, {pivot + v3{-0.4, 0, 0}, pivot + v3{0.4, 0, 0}}, 0.05, round, bcell(c_chrome));

    // Exhaust on the right: header round the front of the engine, then the silencer under the
    // side panel. A two-stroke gets its fat expansion chamber.
    if (s.two_stroke) {
        std::vector<v3> path = spline({{0.02, 2.2, 2.95}, {0.14, 2.05, 2.55}, {0.3, 1.72, 2.6}, {0.38, 1.5, 3.1},
                                       {0.4, 1.8, 3.85}, {0.33, 2.25, 4.45}, {0.3, 2.42, 4.85}},
                                      along);
        std::vector<sweep_ring> pipe;
        for (size_t k = 0; k < path.size(); k++) {
            double t = double(k) / (path.size() - 1);
            double r = 0.06 + 0.15 * std::sin(pi * std::pow(t, 0.8));
            pipe.push_back({path[k], r, r});
        }
        mesh_sweep(m, pipe, {1, 0, 0}, round, bcell(c_header));
        mesh_sweep(m, {{{0.3, 2.42, 4.85}, 0.09, 0.09}, {{0.3, 2.47, 5.05}, 0.13, 0.13}, {{0.32, 2.72, 5.75}, 0.13, 0.13},
                       {{0.32, 2.74, 5.85}, 0.08, 0.08}},
                   {0, 1, 0}, round, bcell(c_can));
        mesh_tube(env, {{0.32, 2.74, 5.84}, {0.325, 2.76, 5.95}}, 0.05, round, bcell(c_chrome));
    } else {
        mesh_tube(m, spline({{0.06, 2.5, 2.88}, {0.18, 2.35, 2.6}, {0.33, 2.02, 2.68}, {0.38, 1.85, 3.1}, {0.38, 2.0, 3.7},
                             {0.34, 2.3, 4.3}, {0.31, 2.42, 4.8}},
                            along),
                  0.065, round, bcell(c_header));
        double end = 4.9 + s.silencer_length;
        mesh_sweep(m, {{{0.31, 2.42, 4.8}, 0.08, 0.08}, {{0.31, 2.47, 5.05}, 0.15, 0.14}, {{0.33, 2.82, end - 0.1}, 0.16, 0.14},
                       {{0.33, 2.85, end}, 0.11, 0.1}},
                   {0, 1, 0}, round, bcell(c_can));
        mesh_tube(env, {{0.33, 2.85, end - 0.02}, {0.335, 2.87, end + 0.1}}, 0.05, round, bcell(c_chrome));
    }
    translate(m, -fv(row.frame_pos));
    translate(env, -fv(row.frame_pos));
}

void fork_upper_model(mesh &m, const bike_info &row)
{
    const v3 head = fv(row.steering_pos), lower = fv(row.fork_lower_pos);
    const v3 a = normalise(head - lower);
    const v3 forward = normalise(cross({1, 0, 0}, a)) * -1; // perpendicular to the axis, to the front
    const v3 offset = forward * 0.12;
    const double half = row.fork_width / 2;
    const int round = mesh_segments(m, 14, 4);
    // Triple clamps.
    for (double t : {0.3, -0.3})
        mesh_prism(m, {{-half - 0.11, -0.05}, {half + 0.11, -0.05}, {half + 0.08, 0.14}, {-half - 0.08, 0.14}},
                   head + a * t + offset, {1, 0, 0}, forward * -1, -0.06, 0.06, bcell(c_cast), bcell(c_cast));
    // Outer fork tubes from the top clamp down.
    both_sides(m, [&] {
        v3 x = {-half, 0, 0};
        mesh_tube(m, {head + offset + x + a * 0.38, head + offset + x + a * -0.98}, 0.085, round, bcell(c_tube));
    });
    // Handlebar through both grips, with clamps, pad, grips and levers.
    v3 gl = head + fv(row.grips[0]), gr = head + fv(row.grips[1]);
    v3 top = head + a * 0.38 + offset * 0.3;
    std::vector<v3> bar = spline({gl + v3{-0.12, 0.01, 0.02}, gl, {-0.68, gl.y - 0.07, gl.z - 0.14}, {-0.28, top.y + 0.32, top.z + 0.08},
                                  {0, top.y + 0.3, top.z + 0.06}, {0.28, top.y + 0.32, top.z + 0.08},
                                  {0.68, gr.y - 0.07, gr.z - 0.14}, gr, gr + v3{0.12, 0.01, 0.02}},
                                 mesh_segments(m, 2, 1));
    mesh_tube(m, bar, 0.045, mesh_segments(m, 8, 4), bcell(c_cast));
    mesh_blob(m, {0, top.y + 0.32, top.z + 0.06}, {0.2, 0.07, 0.07}, 1, 1, mesh_segments(m, 10), mesh_segments(m, 5),
              bcell(c_black));
    both_sides(m, [&] {
        mesh_box(m, {-0.16, top.y + 0.12, top.z + 0.02}, {0.05, 0.13, 0.06}, bcell(c_cast));
        v3 dir = normalise(gl - v3{-0.68, gl.y - 0.07, gl.z - 0.14});
        mesh_tube(m, {gl - dir * 0.22, gl + dir * 0.14}, 0.065, mesh_segments(m, 10, 4), bcell(c_rubber));
        // Lever ahead of the grip.
        mesh_box(m, gl - dir * 0.3 + v3{0, -0.02, -0.16}, {0.26, 0, 0.04}, {0, 0.02, 0}, {0, 0, 0.02}, bcell(c_cast));
    });
    // Front plate board, facing forward above the head.
    v3 plate_centre = head + a * 0.62 + forward * 0.32;
    mesh_prism(m, {{-0.36, -0.32}, {0.36, -0.32}, {0.38, 0.2}, {0.22, 0.36}, {-0.22, 0.36}, {-0.38, 0.2}}, plate_centre,
               {-1, 0, 0}, a, 0, 0.04, bcell(c_plate), bcell(c_second));
    // Front fender over the tyre, on the lower clamp.
    v3 wheel = fv(row.front_wheel.pos);
    std::vector<sweep_ring> fender;
    int n = mesh_segments(m, 10, 3);
    for (int k = 0; k <= n; k++) {
        double phi = -0.7 + 1.55 * k / n;
        double r = 1.4 + 0.04 * k / n;
        fender.push_back({wheel + v3{0, r * std::cos(phi), -r * std::sin(phi)}, 0.2 - 0.05 * k / n, 0.025});
    }
    mesh_sweep(m, fender, {1, 0, 0}, mesh_segments(m, 10), decal_fender);
    translate(m, -head);
}

void fork_lower_model(mesh &m, mesh &env, const bike_info &row)
{
    const v3 head = fv(row.steering_pos), lower = fv(row.fork_lower_pos), axle = fv(row.front_wheel.pos);
    const v3 a = normalise(head - lower);
    const v3 forward = normalise(cross({1, 0, 0}, a)) * -1;
    const double half = row.fork_width / 2;
    const int round = mesh_segments(m, 14, 4);
    // The stanchions run along the fork axis through the axle's foot.
    v3 foot = axle + a * 0.05;
    both_sides(m, [&] {
        v3 x = {-half, 0, 0};
        v3 base = v3{x.x, foot.y, foot.z};
        mesh_tube(m, {base, base + a * 1.4}, 0.065, round, bcell(c_tube));
        mesh_tube(env, {base + a * 0.3, base + a * 1.4}, 0.066, round, bcell(c_chrome));
        // Axle lug and the guard in front of the tube.
        mesh_blob(m, base + a * 0.05, {0.075, 0.16, 0.1}, {1, 0, 0}, a, cross({1, 0, 0}, a), 0.5, 0.5,
                  mesh_segments(m, 10), mesh_segments(m, 5), bcell(c_cast));
        mesh_prism(m, {{-0.03, 0.15}, {0.1, 0.2}, {0.14, 0.9}, {0.03, 0.95}, {-0.04, 0.6}}, base + v3{-0.03, 0, 0},
                   forward, a, -0.05, 0.05, bcell(c_second), bcell(c_second));
    });
    // Axle and the brake caliper behind the left tube.
    mesh_tube(m, {axle + v3{-half - 0.06, 0, 0}, axle + v3{half + 0.06, 0, 0}}, 0.035, round, bcell(c_chrome));
    mesh_box(m, axle + v3{-half + 0.13, 0.28, 0.26}, {0.06, 0.12, 0.14}, bcell(c_cast));
    translate(m, -lower);
    translate(env, -lower);
}

void swingarm_model(mesh &m, const bike_info &row)
{
    const v3 pivot = fv(row.swingarm_pivot), axle = fv(row.rear_wheel.pos);
    const double half = row.frame_box[0] / 2;
    const int round = mesh_segments(m, 10, 4);
    both_sides(m, [&] {
        std::vector<sweep_ring> arm = {{pivot + v3{-0.28, 0, 0}, 0.06, 0.1},
                                       {lerp(pivot, axle, 0.35) + v3{-half, 0.03, 0}, 0.05, 0.12},
                                       {axle + v3{-half, 0, -0.15}, 0.045, 0.08},
                                       {axle + v3{-half, 0, 0.12}, 0.045, 0.07}};
        mesh_sweep(m, arm, {1, 0, 0}, round, bcell(c_frame));
        mesh_box(m, axle + v3{-half, 0, 0.02}, {0.05, 0.06, 0.1}, bcell(c_cast));
    });
    // Pivot housing, cross brace and the linkage below it.
    mesh_tube(m, {pivot + v3{-0.3, 0, 0}, pivot + v3{0.3, 0, 0}}, 0.09, round, bcell(c_frame));
    mesh_box(m, lerp(pivot, axle, 0.22) + v3{0, 0.02, 0}, {half - 0.03, 0.06, 0.1}, bcell(c_frame));
    mesh_box(m, lerp(pivot, axle, 0.2) + v3{0, -0.22, 0.05}, {0.1, 0.12, 0.2}, bcell(c_cast));
    // Chain on the left, from the countershaft to the rear sprocket: its top and bottom runs.
    v3 front = {-0.33, 1.68, 3.95}, rear = axle + v3{-0.33, 0, 0};
    auto run = [&](v3 p0, v3 p1) {
        v3 d = p1 - p0;
        mesh_box(m, lerp(p0, p1, 0.5), {0.025, 0, 0}, normalise(cross(d, {1, 0, 0})) * 0.02, normalise(d) * (length(d) / 2),
                 bcell(c_chain));
    };
    run(front + v3{0, 0.13, 0}, rear + v3{0, 0.36, 0});
    run(front - v3{0, 0.13, 0}, rear - v3{0, 0.36, 0});
    // Chain guide and the rear caliper.
    mesh_box(m, axle + v3{-0.36, -0.42, -0.55}, {0.04, 0.1, 0.25}, bcell(c_black));
    mesh_box(m, axle + v3{half - 0.12, -0.2, -0.28}, {0.05, 0.11, 0.12}, bcell(c_cast));
    translate(m, -fv(row.swingarm_pos));
}

// The number plates show only their digits (the plate picture is clear elsewhere); they lie
// just off the plate backgrounds of the side panels and the front board.
void side_plates_model(mesh &m, const bike_info &row)
{
    double x = 0.305, z0 = 4.62, z1 = 5.22, y0 = 2.6, y1 = 3.2;
    // Left side seen from the left: its right-hand side is the bike's rear.
    mesh_quad(m, {-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}, {0, 0, 1, 1});
    mesh_quad(m, {x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {0, 0, 1, 1});
    translate(m, -fv(row.frame_pos));
}

void front_plate_model(mesh &m, const bike_info &row)
{
    const v3 head = fv(row.steering_pos), lower = fv(row.fork_lower_pos);
    const v3 a = normalise(head - lower);
    const v3 forward = normalise(cross({1, 0, 0}, a)) * -1;
    v3 face = head + a * 0.62 + forward * 0.32;
    // The board is extruded along (-x) x a, which points forward-down to the front: its front face
    // lies at 0.04 along that; the plate a little beyond.
    v3 n = normalise(cross({-1, 0, 0}, a));
    v3 centre = face + n * 0.045 + a * 0.02;
    double s = 0.3;
    // Seen from the front, the right-hand side is the bike's left (-x).
    mesh_quad(m, centre + v3{s, 0, 0} - a * s, centre + v3{-s, 0, 0} - a * s, centre + v3{-s, 0, 0} + a * s,
              centre + v3{s, 0, 0} + a * s, {0, 0, 1, 1});
    translate(m, -head);
}

// ---- Wheels ----

struct wheel_shape {
    double rim_radius, outer, half_width;
    int spokes; // 0: disc wheel
    bool front;
};

uv_rect wcell(int column, int row) { return uv_cell(column, row, 4); }
// Wheel atlas: 4 x 4 cells: tyre side, tread, rim, hub, spoke, disc, sprocket, knob.
const uv_rect w_sidewall = wcell(0, 0), w_tread = wcell(1, 0), w_rim = wcell(2, 0), w_hub = wcell(3, 0),
              w_spoke = wcell(0, 1), w_disc = wcell(1, 1), w_sprocket = wcell(2, 1), w_knob = wcell(3, 1),
              w_cover = {0.02, 0.02, 0.48, 0.48};

// A tread knob: a block standing on the carcass, its top a little smaller than its foot. Only
// the top and the four sides, each face flat: the foot is sunk into the tyre and never seen.
// half_x is along the axle, up the half height, half_t along the tread; outer_only keeps only
// the top, the two faces across the tread and the face toward side (the middle level's knobs).
void knob(mesh &m, v3 c, v3 half_x, v3 up, v3 half_t, bool outer_only = false, double side = 0)
{
    const double taper = 0.8;
    const int sx[4] = {-1, 1, 1, -1}, st[4] = {-1, -1, 1, 1};
    v3 corner[8];
    for (int i = 0; i < 4; i++) {
        corner[i] = c - up + half_x * sx[i] + half_t * st[i];
        corner[4 + i] = c + up + (half_x * sx[i] + half_t * st[i]) * taper;
    }
    auto face = [&](int a, int b, int d, int e) {
        v3 n = normalise(cross(corner[b] - corner[a], corner[d] - corner[a]));
        v3 mid = (corner[a] + corner[b] + corner[d] + corner[e]) * 0.25;
        if (dot(n, mid - c) < 0) {
            std::swap(b, e);
            n = -n;
        }
        if (outer_only && std::fabs(dot(n, normalise(half_x))) > 0.5 && dot(n, {side, 0, 0}) <= 0)
            return;
        int q = (int)m.vertices.size();
        const double u[4] = {w_knob.u0, w_knob.u1, w_knob.u1, w_knob.u0}, v[4] = {w_knob.v0, w_knob.v0, w_knob.v1, w_knob.v1};
        const int k[4] = {a, b, d, e};
        for (int i = 0; i < 4; i++)
            m.vertices.push_back({corner[k[i]], n, u[i], v[i]});
        m.triangles.push_back({q, q + 1, q + 2});
        m.triangles.push_back({q, q + 2, q + 3});
    };
    face(4, 5, 6, 7);
    for (int i = 0; i < 4; i++)
        face(i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i);
}

void wheel_model(mesh &m, mesh &env, const wheel_shape &w)
{
    // Round the wheel: the knobs make the tyre's outline, so the carcass needs few sides even
    // up close; far away the whole wheel is a few pixels of rubber and metal.
    const bool near = m.detail > 0.75, far = m.detail < 0.4;
    int sides = near ? 28 : far ? 10 : 16, disc_sides = near ? 20 : far ? 8 : 12;
    double r0 = w.rim_radius, r1 = w.outer - (far ? 0.01 : 0.045), hw = w.half_width;
    // Tyre carcass: a rounded section from bead to bead, open inside the rim.
    std::vector<std::pair<double, double>> tyre;
    if (!near)
        tyre = {{r0 + 0.01, -hw * 0.75}, {(r0 + r1) / 2, -hw}, {r1 - 0.03, -hw * 0.8}, {r1, 0},
                {r1 - 0.03, hw * 0.8},   {(r0 + r1) / 2, hw},  {r0 + 0.01, hw * 0.75}};
    else
        tyre = {{r0 + 0.01, -hw * 0.75}, {r0 + 0.08, -hw * 0.98}, {(r0 + r1) / 2, -hw}, {r1 - 0.06, -hw * 0.92},
                {r1 - 0.01, -hw * 0.55}, {r1 - 0.01, hw * 0.55},  {r1 - 0.06, hw * 0.92}, {(r0 + r1) / 2, hw},
                {r0 + 0.08, hw * 0.98},  {r0 + 0.01, hw * 0.75}};
    mesh_lathe(m, tyre, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, sides, w_sidewall);
    // Knobs round the tread in staggered rows: what makes it a dirt tyre. Up close a centre
    // knob and two shoulder knobs, then a pair between; at the middle distance only the
    // shoulder knobs that break the outline, one side a row, with the faces that can be seen.
    if (!far) {
        int around = near ? (w.front ? 34 : 32) : (w.front ? 34 : 32);
        double depth = 0.032, along = w.front ? 0.045 : 0.055;
        for (int k = 0; k < around; k++) {
            double th = 2 * pi * k / around;
            v3 radial = {0, std::cos(th), std::sin(th)}, tangent = {0, -std::sin(th), std::cos(th)};
            std::vector<double> xs;
            if (!near)
                xs = {(k % 2) ? hw * 0.9 : -hw * 0.9};
            else if (k % 2)
                xs = {-hw * 0.55, hw * 0.55};
            else
                xs = {0.0, -hw * 0.95, hw * 0.95};
            for (double x : xs) {
                double edge = std::fabs(x) > hw * 0.8 ? 0.05 : 0.0;
                v3 c = radial * (w.outer - 0.029 - edge) + v3{x, 0, 0};
                knob(m, c, {hw * (near ? 0.2 : 0.3), 0, 0}, radial * depth, tangent * (near ? along : along * 1.3), !near,
                     x < 0 ? -1 : 1);
            }
        }
    }
    // Rim: the flanges either side of the well; beyond the near level a plain channel.
    if (near)
        mesh_lathe(m, {{r0 + 0.02, -hw * 0.72}, {r0 - 0.03, -hw * 0.72}, {r0 - 0.07, -hw * 0.4}, {r0 - 0.07, hw * 0.4},
                       {r0 - 0.03, hw * 0.72}, {r0 + 0.02, hw * 0.72}},
                   {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, sides, w_rim, true);
    else
        mesh_lathe(m, {{r0 + 0.02, -hw * 0.72}, {r0 - 0.07, -hw * 0.5}, {r0 - 0.07, hw * 0.5}, {r0 + 0.02, hw * 0.72}},
                   {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, sides, w_rim, true);
    // Hub.
    int round = near ? 12 : far ? 5 : 8;
    if (!near)
        mesh_lathe(m, {{0, -0.3}, {0.14, -0.22}, {0.09, 0}, {0.14, 0.22}, {0, 0.3}}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, round,
                   w_hub);
    else
        mesh_lathe(m, {{0, -0.3}, {0.06, -0.3}, {0.14, -0.22}, {0.15, -0.18}, {0.09, -0.12}, {0.08, 0.12}, {0.15, 0.18},
                       {0.14, 0.22}, {0.06, 0.3}, {0, 0.3}},
                   {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, round, w_hub);
    if (w.spokes > 0) {
        if (!far) {
            // Thin three-sided bars; at the middle distance every other one, a little thicker.
            int step = near ? 1 : 2;
            for (int k = 0; k < w.spokes; k += step) {
                int lacing = near ? k : k / 2;
                double side = (lacing % 2) ? 1 : -1;
                double th = 2 * pi * k / w.spokes, lace = side * 0.5;
                v3 hub = {side * 0.18, 0.14 * std::cos(th + lace), 0.14 * std::sin(th + lace)};
                v3 rim = {side * 0.05, (r0 - 0.06) * std::cos(th), (r0 - 0.06) * std::sin(th)};
                mesh_tube(m, {hub, rim}, near ? 0.012 : 0.016, 3, w_spoke, false);
            }
        } else // far away the spokes are a haze: a thin cone either side
            for (double side : {-1.0, 1.0})
                mesh_lathe(m, {{0.14, side * 0.18}, {r0 - 0.06, side * 0.05}, {r0 - 0.06, side * 0.04}},
                           {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, sides, w_spoke, true);
    } else {
        // A covered wheel: dished covers either side.
        for (double side : {-1.0, 1.0})
            mesh_lathe(m, {{0.12, side * 0.2}, {0.5, side * 0.14}, {r0 - 0.06, side * 0.06}, {r0 - 0.06, side * 0.03},
                           {0.5, side * 0.11}, {0.12, side * 0.17}},
                       {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, sides, w_cover, true);
    }
    // Brake disc (front left, rear right), polished from its carrier to the edge; the hub
    // hides its inner edge.
    double disc_side = w.front ? -1 : 1, disc_r = w.front ? 0.44 : 0.39;
    mesh_lathe(env, {{0.16, disc_side * 0.199}, {disc_r, disc_side * 0.199}, {disc_r, disc_side * 0.216}, {0.16, disc_side * 0.216}},
               {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, disc_sides, w_disc);
    if (!w.front) {
        // Rear sprocket on the left, teeth and all.
        std::vector<std::pair<double, double>> star;
        int teeth = near ? 24 : far ? 4 : 12;
        for (int k = 0; k < teeth * 2; k++) {
            double th = pi * k / teeth, r = far ? 0.36 : (k % 2) ? 0.345 : 0.375; // far: a plain plate
            star.push_back({r * std::cos(th), r * std::sin(th)});
        }
        mesh_prism(m, star, {-0.33, 0, 0}, {0, 1, 0}, {0, 0, 1}, -0.012, 0.012, w_sprocket, w_sprocket);
    }
}

// ---- Textures ----

// The bike atlas: flat colours with a little grain, and the decals.
canvas bike_texture(const paint_scheme &p, uint32_t seed)
{
    const int side = 256, c = side / atlas;
    canvas t = canvas_new(side, side, p.main);
    const rgba colours[c_count] = {
        p.main, p.second, rgb255(28, 28, 30), rgb255(35, 35, 38), p.frame, rgb255(70, 72, 76), rgb255(175, 178, 182),
        rgb255(210, 214, 220), rgb255(200, 165, 60), rgb255(30, 30, 32), rgb255(60, 62, 64), rgb255(90, 80, 70),
        rgb255(20, 20, 20), rgb255(150, 110, 85), rgb255(190, 192, 196), p.plate, p.spring,
    };
    for (int i = 0; i < c_count; i++) {
        int x0 = (i % atlas) * c, y0 = (i / atlas) * c;
        for (int y = y0; y < y0 + c; y++)
            for (int x = x0; x < x0 + c; x++) {
                double n = hash_unit((uint32_t)x, (uint32_t)y, seed) - 0.5;
                rgba v = colours[i];
                if (i == c_grille && ((x + y) % 4 == 0 || x % 4 == 0))
                    v = shade(v, 0.6);
                if (i == c_seat)
                    n += 0.2 * std::sin(y * 1.3);
                if (i == c_chain && x % 6 < 2)
                    v = shade(v, 0.6);
                if (i == c_header)
                    v = mix(v, rgb255(90, 90, 140), 0.5 + 0.5 * std::sin(y * 0.3));
                canvas_at(t, x, y) = shade(v, 1 + 0.06 * n);
            }
    }
    // Decals in the lower half: picture space (s, t) across each decal region.
    auto decal = [&](uv_rect r, int which) {
        int x0 = (int)(r.u0 * side), x1 = (int)(r.u1 * side), y0 = (int)((1 - r.v1) * side), y1 = (int)((1 - r.v0) * side);
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                double s = double(x - x0) / (x1 - x0), q = 1 - double(y - y0) / (y1 - y0); // q up
                rgba v = p.main;
                bool stripe = false, edge = false;
                if (p.pattern == 0)
                    stripe = std::fabs(q - 0.35 - 0.3 * s) < 0.09, edge = std::fabs(q - 0.35 - 0.3 * s) < 0.12;
                else if (p.pattern == 1)
                    stripe = std::fabs(q - 0.5 - 0.25 * std::sin(s * 3.5)) < 0.1, edge = std::fabs(q - 0.5 - 0.25 * std::sin(s * 3.5)) < 0.13;
                else {
                    double ch = std::fmod(s * 3 + std::fabs(q - 0.5) * 2, 1.0);
                    stripe = ch < 0.3 && std::fabs(q - 0.5) < 0.3;
                    edge = ch < 0.38 && std::fabs(q - 0.5) < 0.34;
                }
                if (which == 2) // the fender: plain second colour with a thin stripe
                    v = std::fabs(s - 0.5) < 0.06 ? p.stripe : p.second, stripe = edge = false;
                if (edge)
                    v = p.second;
                if (stripe)
                    v = p.stripe;
                canvas_at(t, x, y) = v;
            }
    };
    decal(decal_shroud, 0);
    decal(decal_fender, 2);
    return t;
}

// Shiny plastics and metal, dull seat, rubber and grille: grey levels per cell.
canvas bike_specular()
{
    const int side = 64, c = side / atlas;
    canvas t = canvas_new(side, side, rgb255(170, 170, 170));
    const int level[c_count] = {170, 170, 90, 30, 200, 120, 220, 255, 240, 150, 60, 80, 20, 120, 230, 170, 200};
    for (int i = 0; i < c_count; i++)
        canvas_rect(t, (i % atlas) * c, (i / atlas) * c, (i % atlas + 1) * c, (i / atlas + 1) * c,
                    rgb255(level[i], level[i], level[i]));
    return t;
}

struct wheel_scheme {
    rgba rim, hub, spoke, cover;
};

canvas wheel_texture(const wheel_scheme &w, uint32_t seed)
{
    const int side = 128, c = side / 4;
    canvas t = canvas_new(side, side, rgb255(30, 30, 30));
    const rgba colours[8] = {rgb255(34, 34, 36), rgb255(28, 28, 30), w.rim, w.hub, w.spoke,
                             rgb255(170, 172, 176), rgb255(120, 122, 126), rgb255(40, 40, 42)};
    for (int i = 0; i < 8; i++)
        for (int y = (i / 4) * c; y < (i / 4 + 1) * c; y++)
            for (int x = (i % 4) * c; x < (i % 4 + 1) * c; x++) {
                double n = hash_unit((uint32_t)x, (uint32_t)y, seed) - 0.5;
                rgba v = colours[i];
                if (i == 0 && y % 8 < 2) // sidewall lettering ridges
                    v = shade(v, 1.4);
                canvas_at(t, x, y) = shade(v, 1 + 0.08 * n);
            }
    canvas_rect(t, 0, 64, 64, 128, w.cover);
    canvas_disc(t, 32, 96, 26, shade(w.cover, 0.8), 5);
    return t;
}

// A gentle normal map for the wheels: ridged sidewalls and knob edges; flat elsewhere.
canvas wheel_normals()
{
    const int side = 128, c = side / 4;
    canvas t = canvas_new(side, side, rgb255(128, 128, 255));
    for (int y = 0; y < c; y++)
        for (int x = 0; x < c; x++) {
            double s = std::sin(y * 0.8);
            canvas_at(t, x, y) = {0.5, 0.5 + 0.25 * s, std::sqrt(1 - 0.0625 * s * s) * 0.5 + 0.5, 1};
        }
    return t;
}

struct bike_art {
    const char *prefix;
    paint_scheme scheme;
    bike_shape shape;
};

const rgba white = rgb255(238, 238, 236), black = rgb255(30, 30, 32), silver = rgb255(185, 188, 192);

// One scheme per maker's colours; the graphics variants recolour them.
paint_scheme scheme_for(const std::string &prefix)
{
    if (prefix.rfind("crf", 0) == 0 || prefix.rfind("cr", 0) == 0)
        return {rgb255(205, 22, 26), white, rgb255(190, 20, 24), rgb255(190, 192, 196), rgb255(200, 30, 30), white, 0};
    if (prefix.rfind("kx", 0) == 0)
        return {rgb255(96, 196, 40), black, rgb255(40, 120, 30), rgb255(60, 60, 64), rgb255(220, 220, 40), white, 1};
    if (prefix.rfind("rm", 0) == 0)
        return {rgb255(250, 214, 20), rgb255(30, 60, 170), rgb255(25, 45, 140), silver, rgb255(230, 230, 230), rgb255(30, 60, 170), 2};
    if (prefix.rfind("yz250f_se", 0) == 0)
        return {white, rgb255(20, 20, 24), black, rgb255(40, 40, 44), rgb255(220, 40, 40), rgb255(20, 50, 200), 0};
    if (prefix.rfind("yz", 0) == 0)
        return {rgb255(22, 62, 200), white, rgb255(20, 50, 170), rgb255(50, 70, 120), rgb255(220, 220, 230), white, 1};
    return {rgb255(245, 110, 10), black, black, rgb255(230, 110, 20), rgb255(240, 120, 10), white, 2}; // 125sx
}

paint_scheme variant_scheme(paint_scheme p, int alt)
{
    if (alt == 1) { // the maker's colours over black
        p.second = black;
        p.stripe = white;
        p.pattern = (p.pattern + 1) % 3;
    } else if (alt == 2) { // white bike with the maker's colour as graphics
        p.stripe = p.main;
        p.main = white;
        p.second = p.stripe;
        p.pattern = (p.pattern + 2) % 3;
    } else if (alt == 3) { // black bike
        p.stripe = p.main;
        p.main = black;
        p.second = rgb255(60, 60, 64);
        p.plate = black;
    }
    return p;
}

bike_shape shape_for(const bike_info &row, const std::string &prefix)
{
    bool two_stroke = std::string(row.engine_class) != "250f";
    double h = prefix.rfind("kx", 0) == 0 ? 0.02 : prefix.rfind("rm", 0) == 0 ? -0.02 : 0;
    double flare = prefix.rfind("yz", 0) == 0 ? 0.16 : 0.12;
    return {two_stroke, h, flare, two_stroke ? 1.0 : 1.3};
}

} // namespace

BUILDER_GENERATOR(bikes)
{
    // Models and textures for every model prefix and bike texture the table names.
    std::map<std::string, const bike_info *> prefixes; // frame model name -> first row using it
    std::map<std::string, std::string> textures;     // bike texture -> its prefix
    for (int i = 0; bike_table[i]; i++) {
        const bike_info *row = bike_table[i];
        std::string frame = row->part_files[part_frame_model] + 1; // without "@"
        std::string prefix = frame.substr(0, frame.size() - std::string("_frame.qm").size());
        prefixes.emplace(prefix, row);
        std::string texture = row->part_files[part_bike_texture] + 1;
        textures.emplace(texture, prefix);
    }
    for (const auto &[prefix, row] : prefixes) {
        bike_shape s = shape_for(*row, prefix);
        const bike_info &r = *row;
        mesh_put_model(b, prefix + "_frame", [&](mesh &m, mesh &env) { frame_model(m, env, r, s); });
        mesh_put_model(b, prefix + "_fork_upper", [&](mesh &m, mesh &) { fork_upper_model(m, r); });
        mesh_put_model(b, prefix + "_fork_lower", [&](mesh &m, mesh &env) { fork_lower_model(m, env, r); });
        mesh_put_model(b, prefix + "_swingarm", [&](mesh &m, mesh &) { swingarm_model(m, r); });
        mesh plates, front;
        side_plates_model(plates, r);
        front_plate_model(front, r);
        builder_put_member(b, archive, prefix + "_side_plates.qm",
                           builder_text(qm_text({{8, 1, {0.2, 0.2, 0.2}, &plates}})), true);
        builder_put_member(b, archive, prefix + "_front_plate.qm",
                           builder_text(qm_text({{8, 1, {0.2, 0.2, 0.2}, &front}})), true);
    }
    uint32_t seed = 100;
    for (const auto &[texture, prefix] : textures) {
        std::string stem = texture.substr(0, texture.size() - 4); // without ".png"
        paint_scheme p = scheme_for(stem);
        builder_put_member(b, archive, texture, canvas_png(bike_texture(p, seed++), 3));
        builder_put_member(b, archive, stem + "_spec.png", canvas_png(bike_specular(), 3));
        // Graphics variants: "-alt1" to "-alt3" for the robots and the menus.
        for (int alt = 1; alt <= 3; alt++)
            builder_put_member(b, archive, builder_format("%s-alt%d.png", stem.c_str(), alt),
                               canvas_png(bike_texture(variant_scheme(p, alt), seed++), 3));
    }

    // The wheels, shared by every bike, and the covered-wheel variant "wheels-disc-...".
    const bike_info &r = *bike_table[0];
    wheel_shape front = {0.875, r.front_wheel.ring_radius + r.front_wheel.tube_radius, 0.15, 36, true};
    wheel_shape rear = {0.75, r.rear_wheel.ring_radius + r.rear_wheel.tube_radius, 0.2, 36, false};
    std::string front_stem = std::string(r.part_files[part_front_wheel_model] + 1), rear_stem = std::string(r.part_files[part_rear_wheel_model] + 1);
    front_stem.resize(front_stem.size() - 3);
    rear_stem.resize(rear_stem.size() - 3);
    mesh_put_model(b, front_stem, [&](mesh &m, mesh &env) { wheel_model(m, env, front); });
    mesh_put_model(b, rear_stem, [&](mesh &m, mesh &env) { wheel_model(m, env, rear); });
    wheel_shape front_disc = front, rear_disc = rear;
    front_disc.spokes = rear_disc.spokes = 0;
    mesh_put_model(b, front_stem + "-disc", [&](mesh &m, mesh &env) { wheel_model(m, env, front_disc); });
    mesh_put_model(b, rear_stem + "-disc", [&](mesh &m, mesh &env) { wheel_model(m, env, rear_disc); });

    std::string wheels = r.part_files[part_wheel_texture] + 1; // "wheels.png"
    std::string wheel_stem = wheels.substr(0, wheels.size() - 4);
    const wheel_scheme silver_wheels = {rgb255(180, 184, 190), rgb255(160, 162, 166), rgb255(200, 200, 205), black};
    builder_put_member(b, archive, wheels, canvas_png(wheel_texture(silver_wheels, 7), 3));
    builder_put_member(b, archive, wheel_stem + "_norm.png", canvas_png(wheel_normals(), 3));
    const wheel_scheme alts[] = {
        {rgb255(30, 30, 32), rgb255(60, 60, 64), rgb255(160, 160, 165), black},          // black rims
        {rgb255(212, 170, 50), rgb255(200, 200, 205), rgb255(210, 210, 214), black},     // gold rims
        {rgb255(40, 70, 190), rgb255(190, 190, 195), rgb255(200, 200, 205), black},      // blue rims
    };
    for (int alt = 1; alt <= 3; alt++)
        builder_put_member(b, archive, builder_format("%s-alt%d.png", wheel_stem.c_str(), alt),
                           canvas_png(wheel_texture(alts[alt - 1], 7 + alt), 3));
    const wheel_scheme disc = {rgb255(30, 30, 32), rgb255(60, 60, 64), rgb255(160, 160, 165), rgb255(220, 60, 20)};
    builder_put_member(b, archive, wheel_stem + "-disc-orange.png", canvas_png(wheel_texture(disc, 12), 3));
}
