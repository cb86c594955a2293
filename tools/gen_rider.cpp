// The rider: his body in kit (jersey with chest protector, pants, knee braces, gloves, boots)
// in the bind pose of the bike table's nine skin points (arms out, legs straight down),
// skinned to the nine bones of the rider drawing; the first-person body (forearms, gloves and
// legs only, so the eye sees past no torso, shoulders or upper arms); the number on his back;
// the helmet with chin bar, peak and goggles; and the riding-gear and helmet textures with
// their graphics variants. Each model with two distance levels.
#include "sim/bike.h"
#include "tools/builder.h"
#include "tools/mesh.h"
#include "tools/paint.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char *archive = "zzzz.saf";

v3 fv(const float *p) { return {p[0], p[1], p[2]}; }

// The bones, as the rider drawing numbers them.
enum bone { left_forearm, right_forearm, left_upper_arm, right_upper_arm, left_shin, right_shin, left_thigh,
            right_thigh, pelvis };

// ---- Riding-gear atlas (256 x 256): the torso wraps the lower half, sleeves and legs the
// quarter above it, small parts in cells of the top quarter ----
const uv_rect gear_torso = {0.0, 0.0, 1.0, 0.5};
const uv_rect gear_sleeve = {0.0, 0.5, 0.5, 0.75};
const uv_rect gear_leg = {0.5, 0.5, 1.0, 0.75};
uv_rect gear_cell(int i) { return uv_cell(i, 0, 8); }
enum gear_cell_index { g_glove, g_boot, g_buckle, g_brace, g_sole, g_number, g_neck, g_count };

struct kit {
    rgba jersey, second, pants, pants_second, gloves, boots;
};

struct skeleton {
    v3 point[9];
    double upper_arm, forearm, thigh, shin;
};

skeleton skeleton_of(const bike_info &row)
{
    skeleton s;
    for (int b = 0; b < 9; b++)
        s.point[b] = fv(row.skin_points[b]);
    s.upper_arm = row.upper_arm, s.forearm = row.forearm, s.thigh = row.thigh, s.shin = row.shin;
    return s;
}

double ramp(double v, double a, double b) { return std::clamp((v - a) / (b - a), 0.0, 1.0); }

// Weights from the bind position: torso on the pelvis bone, the limbs on their bones,
// blended across each joint.
std::array<float, skin_bones> rider_weights(const skeleton &s, v3 p)
{
    std::array<float, skin_bones> w{};
    double shoulder_y = s.point[left_upper_arm].y, hip_y = s.point[left_thigh].y;
    double shoulder_x = std::fabs(s.point[right_upper_arm].x), elbow_x = std::fabs(s.point[right_forearm].x);
    double knee_y = s.point[left_shin].y;
    double ax = std::fabs(p.x);
    bool right = p.x > 0;
    if (p.y > (shoulder_y + hip_y) / 2 && ax > shoulder_x - 0.12) {
        double to_arm = ramp(ax, shoulder_x - 0.12, shoulder_x + 0.1);
        double to_fore = ramp(ax, elbow_x - 0.1, elbow_x + 0.1);
        w[pelvis] = float(1 - to_arm);
        w[right ? right_upper_arm : left_upper_arm] = float(to_arm * (1 - to_fore));
        w[right ? right_forearm : left_forearm] = float(to_arm * to_fore);
        return w;
    }
    double to_leg = ramp(-p.y, -hip_y - 0.05, -hip_y + 0.2);
    double to_shin = ramp(-p.y, -knee_y - 0.1, -knee_y + 0.1);
    double r = std::clamp(0.5 + p.x / 0.2, 0.0, 1.0); // how much to the right leg
    w[pelvis] = float(1 - to_leg);
    w[left_thigh] = float(to_leg * (1 - to_shin) * (1 - r));
    w[right_thigh] = float(to_leg * (1 - to_shin) * r);
    w[left_shin] = float(to_leg * to_shin * (1 - r));
    w[right_shin] = float(to_leg * to_shin * r);
    return w;
}

// The first-person arm starts just above the elbow: the eye sits a few inches from the
// shoulders, so an upper arm there would fill the top corners of the view.
void left_arm(mesh &m, const skeleton &s, bool first_person)
{
    double y = s.point[left_upper_arm].y, z = s.point[left_upper_arm].z;
    double sx = s.point[left_upper_arm].x, ex = s.point[left_forearm].x, hx = ex - s.forearm; // hand
    int round = mesh_segments(m, 12, 4);
    // Sleeve from inside the shoulder (or above the elbow) to the glove's cuff.
    std::vector<sweep_ring> sleeve = {{{sx + 0.2, y - 0.02, z}, 0.22, 0.22},
                                      {{sx - 0.05, y, z}, 0.22, 0.21},
                                      {{(sx + ex) / 2, y, z}, 0.18, 0.17}};
    if (first_person)
        sleeve = {{{ex + 0.15, y, z}, 0.155, 0.155}};
    sleeve.insert(sleeve.end(), {{{ex, y, z}, 0.15, 0.15}, {{(ex + hx) / 2, y, z}, 0.14, 0.13}, {{hx + 0.28, y, z}, 0.12, 0.11}});
    // Its ends are inside the shoulder and the cuff: no caps, unless it starts at the elbow.
    mesh_sweep(m, sleeve, {0, 1, 0}, round, gear_sleeve, first_person);
    // Glove: cuff and fist round the grip point, and the thumb.
    mesh_tube(m, {{hx + 0.32, y, z}, {hx + 0.16, y, z}}, 0.125, round, gear_cell(g_glove));
    mesh_blob(m, {hx + 0.04, y - 0.01, z - 0.02}, {0.15, 0.12, 0.12}, 0.6, 0.6, mesh_segments(m, 10), mesh_segments(m, 6),
              gear_cell(g_glove));
    mesh_blob(m, {hx + 0.08, y + 0.07, z - 0.1}, {0.08, 0.04, 0.04}, 1, 1, mesh_segments(m, 6), mesh_segments(m, 4),
              gear_cell(g_glove));
}

void left_leg(mesh &m, const skeleton &s)
{
    double x = s.point[left_thigh].x, hy = s.point[left_thigh].y, ky = s.point[left_shin].y, z = 0.0;
    double fy = ky - s.shin; // the foot on the peg
    int round = mesh_segments(m, 12, 4);
    // Pants from inside the hips into the boot top.
    mesh_sweep(m,
               {{{x, hy + 0.15, z}, 0.26, 0.3},
                {{x - 0.01, hy - 0.3, z}, 0.26, 0.29},
                {{x, (hy + ky) / 2, z - 0.01}, 0.22, 0.24},
                {{x, ky + 0.1, z - 0.02}, 0.19, 0.2},
                {{x, ky - 0.35, z}, 0.18, 0.19}},
               {1, 0, 0}, round, gear_leg, false); // its ends are in the hips and the boot
    // Knee brace over the knee.
    mesh_blob(m, {x, ky, z - 0.14}, {0.18, 0.26, 0.1}, 0.6, 0.6, mesh_segments(m, 10), mesh_segments(m, 6),
              gear_cell(g_brace));
    // Boot: shaft, buckles and the foot, whose ball stands on the peg.
    mesh_sweep(m, {{{x, ky - 0.25, z}, 0.2, 0.21}, {{x, fy + 0.8, z}, 0.19, 0.2}, {{x, fy + 0.2, z + 0.04}, 0.17, 0.19}},
               {1, 0, 0}, round, gear_cell(g_boot));
    mesh_blob(m, {x, fy + 0.05, z - 0.08}, {0.15, 0.14, 0.46}, 0.4, 0.5, mesh_segments(m, 12), mesh_segments(m, 6),
              gear_cell(g_boot));
    mesh_box(m, {x, fy - 0.08, z - 0.08}, {0.15, 0.03, 0.44}, gear_cell(g_sole));
    if (m.detail >= 0.5)
        for (int k = 0; k < 3; k++)
            mesh_box(m, {x - 0.185, fy + 0.55 + 0.32 * k, z}, {0.02, 0.045, 0.12}, gear_cell(g_buckle));
}

void torso(mesh &m, const skeleton &s)
{
    double hy = s.point[pelvis].y, sy = s.point[left_upper_arm].y;
    int round = mesh_segments(m, 18, 5);
    mesh_sweep(m,
               {{{0, hy - 0.17, 0.05}, 0.36, 0.3},
                {{0, hy, 0.04}, 0.43, 0.33},
                {{0, hy + 0.45, 0.01}, 0.4, 0.3},
                {{0, (hy + sy) / 2 + 0.1, -0.02}, 0.47, 0.34},
                {{0, sy - 0.4, -0.03}, 0.56, 0.37},
                {{0, sy - 0.1, 0.0}, 0.6, 0.34},
                {{0, sy + 0.1, 0.02}, 0.42, 0.26},
                {{0, sy + 0.2, 0.02}, 0.17, 0.16},
                {{0, sy + 0.4, 0.0}, 0.15, 0.15}},
               {1, 0, 0}, round, gear_torso);
    // Shoulder cups of the chest protector (they follow the upper arms) and the neck brace.
    for (double side : {-1.0, 1.0})
        mesh_blob(m, {side * 0.58, sy + 0.08, 0}, {0.24, 0.16, 0.3}, 0.8, 0.8, mesh_segments(m, 12, 5),
                  mesh_segments(m, 6, 3), gear_cell(g_brace));
    mesh_lathe(m, {{0.2, sy + 0.08}, {0.34, sy + 0.12}, {0.33, sy + 0.2}, {0.18, sy + 0.24}}, {0, 0, 0}, {0, 1, 0},
               {1, 0, 0}, mesh_segments(m, 16, 6), gear_cell(g_neck), true);
}

void rider_body(mesh &m, const skeleton &s, bool first_person)
{
    if (!first_person)
        torso(m, s);
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    left_arm(m, s, first_person);
    left_leg(m, s);
    mesh_mirror_x(m, v0, t0);
    mesh_skin(m, [&s](v3 p) { return rider_weights(s, p); });
}

// The number on the back: the plate picture's digits on the jersey's back panel.
void rider_plate(mesh &m, const skeleton &s)
{
    double sy = s.point[left_upper_arm].y;
    double z = 0.375, y0 = sy - 0.9, y1 = sy - 0.25, half = (y1 - y0) / 2;
    // Seen from behind, the right-hand side is +x.
    mesh_quad(m, {-half, y0, z}, {half, y0, z}, {half, y1, z}, {-half, y1, z}, {0, 0, 1, 1});
    mesh_skin(m, [](v3) {
        std::array<float, skin_bones> w{};
        w[pelvis] = 1;
        return w;
    });
}

// ---- The helmet: its own frame, facing -z, centred on the head point ----

uv_rect helmet_cell(int i) { return uv_cell(i, 0, 8); }
enum helmet_cell_index { h_chin, h_peak, h_face, h_lens, h_strap, h_vent };
const uv_rect helmet_shell = {0.0, 0.0, 1.0, 0.5};

// The motocross helmet; open leaves out the chin guard (the "open" variant, an open-face
// helmet with the jaw in the liner's colour).
void helmet(mesh &m, mesh &env, bool open)
{
    // The shell is round enough with 20 sides under smooth shading; the face, lens and chin
    // blobs are half buried in it, so they need fewer.
    int segments = mesh_segments(m, 20, 6), rings = mesh_segments(m, 12, 4);
    mesh_blob(m, {0, 0.05, 0.03}, {0.42, 0.44, 0.5}, 1, 1, segments, rings, helmet_shell);
    // Chin guard jutting forward under the face, or the bare jaw.
    if (open)
        mesh_blob(m, {0, -0.25, -0.22}, {0.22, 0.14, 0.2}, 1, 1, mesh_segments(m, 12, 5), mesh_segments(m, 6, 4),
                  helmet_cell(h_face));
    else
        mesh_blob(m, {0, -0.24, -0.3}, {0.3, 0.16, 0.26}, 0.8, 0.9, mesh_segments(m, 12, 5), mesh_segments(m, 6, 4),
                  helmet_cell(h_chin));
    // Peak over the eyes, tipped up.
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    mesh_prism(m, {{-0.36, -0.2}, {0.36, -0.2}, {0.3, -0.6}, {0, -0.66}, {-0.3, -0.6}}, {0, 0.32, 0}, {1, 0, 0},
               {0, 0, 1}, 0, 0.035, helmet_cell(h_peak), helmet_cell(h_peak));
    mesh_apply(m, v0, t0, [](v3 p) {
        double a = 0.22, dz = p.z + 0.2;
        return v3{p.x, 0.32 + (p.y - 0.32) * std::cos(a) - dz * std::sin(a), -0.2 + dz * std::cos(a) + (p.y - 0.32) * std::sin(a)};
    });
    // Face opening, goggles (lens shiny) and the strap round the shell.
    mesh_blob(m, {0, -0.04, -0.4}, {0.29, 0.17, 0.12}, 1, 1, mesh_segments(m, 10, 5), mesh_segments(m, 6, 4),
              helmet_cell(h_face));
    mesh_blob(m, {0, 0.05, -0.44}, {0.3, 0.1, 0.08}, 0.7, 0.7, mesh_segments(m, 14, 5), mesh_segments(m, 6, 3),
              helmet_cell(h_lens));
    mesh_blob(env, {0, 0.05, -0.44}, {0.3, 0.1, 0.08}, 0.7, 0.7, mesh_segments(m, 14, 5), mesh_segments(m, 6, 3),
              helmet_cell(h_lens));
    mesh_blob(m, {0, 0.05, 0.03}, {0.435, 0.055, 0.515}, 1, 1, segments, 4, helmet_cell(h_strap));
}

// ---- Textures ----

canvas gear_texture(const kit &k, uint32_t seed)
{
    const int side = 256;
    canvas t = canvas_new(side, side, k.jersey);
    auto region = [&](uv_rect r, const std::function<rgba(double s, double q)> &f) {
        int x0 = (int)std::lround(r.u0 * side), x1 = (int)std::lround(r.u1 * side);
        int y0 = (int)std::lround((1 - r.v1) * side), y1 = (int)std::lround((1 - r.v0) * side);
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                double s = (x + 0.5 - x0) / (x1 - x0), q = 1 - (y + 0.5 - y0) / (y1 - y0);
                double grain = 1 + 0.05 * (hash_unit((uint32_t)x, (uint32_t)y, seed) - 0.5);
                canvas_at(t, x, y) = shade(f(s, q), grain);
            }
    };
    // Torso: s round the body (0.25 the chest, 0.75 the back), q by the torso's rings from
    // the hips up (0.375 at the belly, 0.625 at the shoulders).
    region(gear_torso, [&](double s, double q) {
        double front = std::fabs(s - 0.25), back = std::fabs(s - 0.75);
        if (q < 0.16)
            return k.pants; // the pants' waist
        if (back < 0.13 && q > 0.33 && q < 0.6)
            return shade(k.second, 0.35); // the number panel
        if (front < 0.2 && q > 0.36 && q < 0.68)
            return std::fabs(front - 0.1) < 0.03 ? k.jersey : k.second; // chest protector
        if (std::fmod(s + 0.02, 0.5) < 0.04)
            return k.second; // side seams
        if (q > 0.22 && q < 0.3)
            return k.second; // the band round the belly
        return k.jersey;
    });
    // Sleeves: s round, q from the shoulder to the cuff.
    region(gear_sleeve, [&](double, double q) {
        if (q > 0.93)
            return k.gloves;
        if ((q > 0.45 && q < 0.52) || (q > 0.56 && q < 0.6))
            return k.second;
        return k.jersey;
    });
    // Pants legs: s round (0.25 the front, seen from the axis' side), q from the hip down.
    region(gear_leg, [&](double s, double q) {
        if (std::fabs(s - 0.0) < 0.06 || std::fabs(s - 1.0) < 0.06 || std::fabs(s - 0.5) < 0.06)
            return k.pants_second;
        if (q < 0.3 && std::fabs(s - 0.25) < 0.15)
            return shade(k.pants, 0.8); // leather knee patch
        return k.pants;
    });
    const rgba cells[g_count] = {k.gloves, k.boots, rgb255(200, 202, 206), rgb255(40, 40, 44),
                                 rgb255(30, 30, 30), shade(k.second, 0.35), rgb255(40, 40, 44)};
    for (int i = 0; i < g_count; i++)
        region(gear_cell(i), [&](double, double) { return cells[i]; });
    return t;
}

struct helmet_scheme {
    rgba shell, stripe, accent, lens;
};

canvas helmet_texture(const helmet_scheme &h, uint32_t seed)
{
    const int side = 256;
    canvas t = canvas_new(side, side, h.shell);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            double s = (x + 0.5) / side, q = 1 - (y + 0.5) / side;
            rgba c = h.shell;
            if (q < 0.5) {
                // The shell: s round (0.75 the front), q' from the chin up.
                double v = q / 0.5, front = std::fabs(s - 0.75), back = std::fabs(s - 0.25);
                bool crown = v > 0.55;
                if (crown && (front < 0.035 || back < 0.035))
                    c = h.stripe; // the stripe over the crown, front to back
                else if (crown && (std::fabs(front - 0.08) < 0.02 || std::fabs(back - 0.08) < 0.02))
                    c = h.accent;
                else if (v < 0.38 && v > 0.3)
                    c = h.stripe; // the band above the rim
                else if (std::fabs(std::fmod(s * 8 + v * 2, 1.0) - 0.5) < 0.1 && v > 0.4 && v < 0.52)
                    c = h.accent; // flashes on the sides
            } else {
                int i = std::min(7, (int)(s * 8));
                const rgba cells[8] = {h.shell, h.stripe, rgb255(25, 25, 28), h.lens, rgb255(20, 20, 22), h.accent,
                                       h.shell, h.shell};
                c = cells[i];
            }
            canvas_at(t, x, y) = shade(c, 1 + 0.04 * (hash_unit((uint32_t)x, (uint32_t)y, seed) - 0.5));
        }
    return t;
}

} // namespace

BUILDER_GENERATOR(rider)
{
    const bike_info &row = *bike_table[0];
    const skeleton s = skeleton_of(row);
    auto stem = [](const char *name) {
        std::string n = name + 1; // without "@"
        return n.substr(0, n.rfind('.'));
    };
    mesh_put_model(b, stem(row.part_files[part_rider_body_model]), [&](mesh &m, mesh &) { rider_body(m, s, false); }, "rider");
    mesh_put_model(b, stem(row.part_files[part_rider_body_fp_model]), [&](mesh &m, mesh &) { rider_body(m, s, true); }, "rider");
    mesh plate;
    rider_plate(plate, s);
    builder_put_member(b, archive, row.part_files[part_rider_plate_model] + 1, builder_text(qm_text({{8, 1, {0.2, 0.2, 0.2}, &plate}}, "rider")),
                       true);
    std::string helmet_stem = stem(row.part_files[part_helmet_model]);
    mesh_put_model(b, helmet_stem, [&](mesh &m, mesh &env) { helmet(m, env, false); });
    // The open-face variant: picked by any helmet picture named "rider_head-open-....png".
    mesh_put_model(b, helmet_stem + "-open", [&](mesh &m, mesh &env) { helmet(m, env, true); });

    // Riding gear: the default kit and three more for the robots and the menus.
    const kit kits[] = {
        {rgb255(30, 62, 180), rgb255(240, 240, 240), rgb255(28, 50, 140), rgb255(240, 240, 240), rgb255(240, 240, 240),
         rgb255(235, 235, 235)},
        {rgb255(200, 24, 28), rgb255(25, 25, 28), rgb255(30, 30, 34), rgb255(200, 24, 28), rgb255(25, 25, 28),
         rgb255(30, 30, 32)},
        {rgb255(250, 220, 30), rgb255(25, 25, 28), rgb255(40, 40, 44), rgb255(250, 220, 30), rgb255(250, 220, 30),
         rgb255(240, 240, 240)},
        {rgb255(90, 200, 50), rgb255(245, 245, 245), rgb255(245, 245, 245), rgb255(90, 200, 50), rgb255(30, 30, 32),
         rgb255(30, 30, 32)},
    };
    const helmet_scheme helmets[] = {
        {rgb255(240, 240, 240), rgb255(30, 62, 180), rgb255(220, 30, 30), rgb255(230, 140, 30)},
        {rgb255(200, 24, 28), rgb255(245, 245, 245), rgb255(25, 25, 28), rgb255(90, 150, 230)},
        {rgb255(25, 25, 28), rgb255(250, 220, 30), rgb255(250, 120, 20), rgb255(200, 200, 210)},
        {rgb255(245, 245, 245), rgb255(90, 200, 50), rgb255(25, 25, 28), rgb255(220, 60, 180)},
    };
    std::string gear = stem(row.part_files[part_gear_texture]), head = stem(row.part_files[part_helmet_texture]);
    for (int k = 0; k < 4; k++) {
        std::string suffix = k ? builder_format("-alt%d.png", k) : std::string(".png");
        builder_put_member(b, archive, gear + suffix, canvas_png(gear_texture(kits[k], 300 + k), 3));
        builder_put_member(b, archive, head + suffix, canvas_png(helmet_texture(helmets[k], 400 + k), 3));
    }
    builder_put_member(b, archive, head + "-open-black.png",
                       canvas_png(helmet_texture({rgb255(25, 25, 28), rgb255(230, 230, 230), rgb255(200, 30, 30),
                                                  rgb255(140, 140, 150)},
                                                 410),
                                  3));
    // The helmet's specular map (its variants fall back to it): a glossy shell and peak, the
    // lens brightest, the face, liner and strap dull.
    canvas gloss = canvas_new(64, 64, rgb255(200, 200, 200));
    const int dull[] = {h_face, h_strap};
    for (int i : dull)
        canvas_rect(gloss, i * 8, 0, i * 8 + 8, 8, rgb255(20, 20, 20));
    canvas_rect(gloss, h_lens * 8, 0, h_lens * 8 + 8, 8, rgb255(255, 255, 255));
    builder_put_member(b, archive, head + "_spec.png", canvas_png(gloss, 3));
}
