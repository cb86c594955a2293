// What the sample tracks stand on and put about: the ground tile textures (seamless, so
// neighbouring tiles of one kind meet without an edge) and their roost sprites; the starting
// gate's grate (lying flat from its hinge toward the riders, as its shape does); the statues,
// hay bales (with a repeating straw texture and its normal map) and tyre stacks (with normal and
// specular maps), pines and the arch over the track; the billboards, trees and banners; and
// the flaggers: the starter, the lap board and the corner flags, with the walking starter and
// the waved yellow flag as ".seq" animations.
#include "tools/builder.h"
#include "tools/mesh.h"
#include "tools/paint.h"
#include "track/ground_tex.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char *archive = "zzzz.saf";
constexpr double pi = 3.14159265358979323846;

// ---- Ground ----

// A composite draws each tile from the inner part of its texture, leaving out the outer
// sixteenth, so the pattern repeats over that part: its edges join the next tile of the same
// kind, and the margin around it (which the texture filter and the small mip levels read) holds
// the continuation of the opposite edge. Feature sizes on the ground are as when the pattern
// repeated over the whole texture: 7 noise cells per tile.
constexpr int ground_side = 256;
constexpr double ground_margin = ground_side * (double)ground_tile_inset;  // 16 texels
constexpr double ground_repeat = ground_side - 2 * ground_margin;          // 224 texels
constexpr int ground_cells = 7;

// A texel coordinate (pixel centre) as a place in the repeating part, 0 .. ground_repeat.
double ground_wrap(double p)
{
    double q = std::fmod(p - ground_margin, ground_repeat);
    return q < 0 ? q + ground_repeat : q;
}

canvas ground_texture(int kind)
{
    canvas c = canvas_new(ground_side, ground_side, {});
    canvas_each(c, [kind](double x, double y, rgba) {
        double wx = ground_wrap(x), wy = ground_wrap(y);
        double u = wx / ground_repeat * ground_cells, v = wy / ground_repeat * ground_cells;
        double n = noise_fractal(u, v, ground_cells, 5, 10 + kind);
        double fine = hash_unit((uint32_t)wx, (uint32_t)wy, 50 + kind);
        switch (kind) {
        case 0: { // dirt: loam with clods and small stones
            rgba base = mix(rgb255(118, 82, 52), rgb255(158, 114, 74), n);
            // A scatter of small round stones, one in some cells of a grid of 4 per noise cell.
            const int stone_cells = 4 * ground_cells;
            double cx = u * 4, cy = v * 4;
            int ix = (int)cx % stone_cells, iy = (int)cy % stone_cells;
            if (hash_unit(ix, iy, 33) < 0.3) {
                double d = std::hypot(cx - std::floor(cx) - 0.5, cy - std::floor(cy) - 0.5);
                double r = 0.15 + 0.2 * hash_unit(ix, iy, 34);
                if (d < r)
                    base = shade(mix(rgb255(140, 128, 112), rgb255(175, 165, 150), hash_unit(ix, iy, 35)),
                                 1.1 - 0.5 * d / r);
            }
            return shade(base, 0.92 + 0.16 * fine);
        }
        case 1: { // grass: blades over earth
            double blades = noise_tile_xy(u * 6, v * 2, 6 * ground_cells, 2 * ground_cells, 41) * 0.6 + fine * 0.4;
            rgba base = mix(rgb255(58, 96, 38), rgb255(104, 150, 64), blades);
            return mix(base, rgb255(110, 90, 60), std::clamp((0.3 - n) * 3, 0.0, 0.5));
        }
        case 2: { // hardpack: pale, packed, cracked
            rgba base = mix(rgb255(160, 128, 92), rgb255(190, 160, 118), n);
            double crack = std::fabs(noise_tile(u * 2, v * 2, 2 * ground_cells, 61) - 0.5);
            if (crack < 0.015)
                base = shade(base, 0.75);
            return shade(base, 0.95 + 0.1 * fine);
        }
        default: { // gravel: packed stones
            const int stone_cells = 6 * ground_cells;
            double cellx = u * 6, celly = v * 6;
            double best = 9;
            double tone = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    int ix = (int)std::floor(cellx) + dx, iy = (int)std::floor(celly) + dy;
                    int kx = ((ix % stone_cells) + stone_cells) % stone_cells;
                    int ky = ((iy % stone_cells) + stone_cells) % stone_cells;
                    double px = ix + hash_unit(kx, ky, 71), py = iy + hash_unit(kx, ky, 72);
                    double d = std::hypot(cellx - px, celly - py);
                    if (d < best)
                        best = d, tone = hash_unit(kx, ky, 73);
                }
            rgba stone = mix(rgb255(110, 104, 96), rgb255(176, 168, 156), tone);
            return shade(stone, std::clamp(1.15 - best * 0.7, 0.55, 1.1) * (0.94 + 0.12 * fine));
        }
        }
    });
    return c;
}

canvas clod_sprite(rgba colour, uint32_t seed)
{
    canvas c = canvas_new(32, 32, {colour.r, colour.g, colour.b, 0});
    canvas_each(c, [&](double x, double y, rgba) {
        double r = std::hypot(x - 16, y - 16) / 16;
        double n = noise_tile(x / 5, y / 5, 7, seed);
        double a = std::clamp((0.85 - r - 0.3 * n) * 4, 0.0, 1.0);
        return rgba{colour.r * (0.8 + 0.4 * n), colour.g * (0.8 + 0.4 * n), colour.b * (0.8 + 0.4 * n), a};
    });
    return c;
}

// ---- Models ----

void startgate(mesh &m)
{
    // The grate from its hinge (z = 0) back to the riders, x across the slot.
    const double half = 1.6, length = 2.6;
    int round = mesh_segments(m, 8, 4);
    uv_rect steel = uv_cell(0, 0, 4), paint = uv_cell(1, 0, 4), stripe = {0.02, 0.02, 0.98, 0.48};
    mesh_tube(m, {{-half - 0.1, 0.1, 0}, {half + 0.1, 0.1, 0}}, 0.1, round, steel);       // hinge
    mesh_tube(m, {{-half, 0.08, 0}, {-half, 0.08, length}}, 0.07, round, steel);            // side rails
    mesh_tube(m, {{half, 0.08, 0}, {half, 0.08, length}}, 0.07, round, steel);
    int bars = m.detail >= 0.5 ? 6 : 3;
    for (int k = 1; k <= bars; k++) {
        double z = length * k / (bars + 1);
        mesh_tube(m, {{-half, 0.06, z}, {half, 0.06, z}}, 0.035, round, steel); // cross bars
    }
    if (m.detail >= 0.5)
        for (int k = -3; k <= 3; k++)
            mesh_box(m, {k * 0.45, 0.05, length / 2}, {0.02, 0.02, length / 2}, steel); // slats along
    // The painted board at the far end, which faces the waiting front wheel when raised.
    mesh_box(m, {0, 0.12, length - 0.12}, {half, 0, 0}, {0, 0.09, 0}, {0, 0, 0.12}, stripe);
    mesh_box(m, {0, 0.1, length + 0.02}, {half, 0.06, 0.04}, paint);
}

void haybale(mesh &m)
{
    // 4 x 2.5 x 2.5 ft, its straw repeating four times along and twice round.
    mesh_blob(m, {0, 1.25, 0}, {2.0, 1.25, 1.25}, 0.25, 0.3, mesh_segments(m, 20, 6), mesh_segments(m, 10, 4),
              {0, 0, 4, 2});
    // Twine round it.
    for (double x : {-1.1, 1.1})
        mesh_blob(m, {x, 1.25, 0}, {0.04, 1.27, 1.27}, 0.25, 0.3, mesh_segments(m, 20, 6), mesh_segments(m, 10, 4),
                  {0.97, 0.99, 0.99, 1.0});
}

void tyre_stack(mesh &m)
{
    // Four car tyres 2.6 ft across, stacked to 3 ft.
    int sides = mesh_segments(m, 28, 8);
    for (int k = 0; k < 4; k++) {
        double y = 0.375 + 0.75 * k;
        mesh_lathe(m, {{0.75, y - 0.3}, {1.1, y - 0.36}, {1.28, y - 0.25}, {1.3, y}, {1.28, y + 0.25}, {1.1, y + 0.36},
                       {0.75, y + 0.3}, {0.7, y}},
                   {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, sides, k == 2 ? uv_rect{0.5, 0, 1, 1} : uv_rect{0, 0, 0.5, 1}, true);
    }
}

// A pine 30 ft tall: trunk and four tiers of needles; bark on the left half of its picture,
// needles on the right.
void pine(mesh &m)
{
    int sides = mesh_segments(m, 14, 5);
    mesh_lathe(m, {{0, -2}, {0.7, -2}, {0.55, 4}, {0.3, 14}, {0, 15}}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, sides,
               {0, 0, 0.5, 1});
    for (int k = 0; k < 4; k++) {
        double y = 5 + 5.5 * k, r = 6.5 - 1.4 * k, h = 9 - 1.2 * k;
        mesh_lathe(m, {{0, y}, {r, y + 0.6}, {r * 0.35, y + h * 0.6}, {0, y + h}}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0},
                   sides, {0.5, 0, 1, 1});
    }
}

// The arch over the track, 43 ft across its local z: two pillars sunk into the ground and a beam
// with the banner on both faces.
void finish_arch(mesh &m, double half_span)
{
    uv_rect pillar = {0.02, 0.02, 0.48, 0.48}, beam = {0.52, 0.02, 0.98, 0.48}, banner = {0, 0.5, 1, 1};
    for (double side : {-1.0, 1.0})
        mesh_box(m, {0, 4.5, side * half_span}, {0.7, 7.5, 0.7}, pillar);
    mesh_box(m, {0, 13.2, 0}, {0.5, 1.3, half_span + 0.7}, beam);
    double z = half_span - 0.8;
    // Each face reads left to right as its riders see it.
    mesh_quad(m, {-0.52, 12.1, -z}, {-0.52, 12.1, z}, {-0.52, 14.3, z}, {-0.52, 14.3, -z}, banner);
    mesh_quad(m, {0.52, 12.1, z}, {0.52, 12.1, -z}, {0.52, 14.3, -z}, {0.52, 14.3, z}, banner);
}

// ---- Textures for the objects ----

canvas straw()
{
    const int side = 128;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [](double x, double y, rgba) {
        double u = x / side, v = y / side;
        double s = noise_tile(u * 4, v * 32, 4, 91) * 0.6 + noise_tile(u * 8, v * 64, 8, 92) * 0.4;
        rgba base = mix(rgb255(176, 140, 64), rgb255(232, 204, 120), s);
        if (u > 0.96 || v > 0.985) // twine
            base = rgb255(90, 70, 50);
        return base;
    });
    return c;
}

canvas straw_normals()
{
    const int side = 128;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [](double x, double y, rgba) {
        double u = x / side, v = y / side, e = 1.0 / side;
        auto h = [](double a, double b) { return noise_tile(a * 4, b * 32, 4, 91); };
        double dx = (h(u + e, v) - h(u - e, v)) * 0.5, dy = (h(u, v + e) - h(u, v - e)) * 4;
        double l = std::sqrt(dx * dx + dy * dy + 1);
        return rgba{0.5 - dx / l / 2, 0.5 - dy / l / 2, 0.5 + 0.5 / l, 1};
    });
    return c;
}

canvas tyre_rubber(bool maps)
{
    const int side = 128;
    canvas c = canvas_new(side, side, {});
    canvas_each(c, [maps](double x, double y, rgba) {
        double u = std::fmod(x / 64, 1.0), v = y / side;
        bool painted = x >= 64 && v > 0.4 && v < 0.6; // one tyre in the stack wears a white band
        bool tread = std::fmod(u * 24, 1.0) < 0.5 && v > 0.3 && v < 0.7;
        if (maps == false)
            return painted ? rgb255(230, 230, 225) : tread ? rgb255(24, 24, 26) : rgb255(38, 38, 40);
        return painted ? rgb255(150, 150, 150) : tread ? rgb255(30, 30, 30) : rgb255(70, 70, 70);
    });
    return c;
}

canvas tyre_normals()
{
    const int side = 128;
    canvas c = canvas_new(side, side, {0.5, 0.5, 1, 1});
    canvas_each(c, [](double x, double y, rgba) {
        double u = std::fmod(x / 64, 1.0), v = y / side;
        double edge = std::sin(u * 24 * 2 * pi);
        if (v > 0.3 && v < 0.7)
            return rgba{0.5 + 0.3 * edge, 0.5, std::sqrt(1 - 0.09 * edge * edge) * 0.5 + 0.5, 1};
        return rgba{0.5, 0.5, 1, 1};
    });
    return c;
}

canvas gate_texture()
{
    const int side = 128;
    canvas c = canvas_new(side, side, rgb255(150, 154, 160));
    canvas_each(c, [](double x, double y, rgba) {
        double n = hash_unit((uint32_t)x, (uint32_t)y, 5) * 0.08;
        if (y >= 64) { // the board: yellow and black chevrons
            bool yellow = std::fmod((x + (y - 64) * 0.8) / 24, 1.0) < 0.5;
            return shade(yellow ? rgb255(240, 200, 30) : rgb255(25, 25, 28), 0.96 + n);
        }
        if (x >= 32 && x < 64)
            return shade(rgb255(220, 40, 30), 0.96 + n); // painted edge
        return shade(rgb255(150, 154, 160), 0.9 + n);  // galvanised steel
    });
    return c;
}

// A billboard sprite: f(u, v) gives colour and cover, u across, v up, both 0..1.
canvas sprite(int w, int h, const std::function<rgba(double u, double v)> &f)
{
    canvas c = canvas_new(w, h, {1, 1, 1, 0});
    canvas_each(c, [&](double x, double y, rgba) {
        rgba p = f(x / w, 1 - y / h);
        return p;
    });
    return c;
}

canvas tree()
{
    return sprite(128, 256, [](double u, double v) {
        double x = u - 0.5;
        if (v < 0.22 && std::fabs(x) < 0.035 + 0.02 * (0.22 - v))
            return mix(rgb255(80, 56, 36), rgb255(110, 80, 52), 0.5 + x * 8);
        // Crown: tiers of foliage narrowing upward, ragged by noise.
        double n = noise_tile(u * 12, v * 24, 12, 81);
        double tier = std::fmod(v * 6, 1.0);
        double width = (1 - v) * 0.46 * (0.75 + 0.25 * tier) + 0.02;
        if (v > 0.12 && std::fabs(x) < width * (0.85 + 0.3 * n)) {
            double light = 0.7 + 0.3 * (x < 0 ? 1 : 0.6) * (1 - tier * 0.5) + 0.2 * (n - 0.5);
            return shade(rgb255(48, 104, 46), light);
        }
        return rgba{1, 1, 1, 0};
    });
}

canvas pine_texture()
{
    canvas c = canvas_new(128, 128, {});
    canvas_each(c, [](double x, double y, rgba) {
        if (x < 64) // bark: dark furrows running up
            return shade(rgb255(92, 66, 44), 0.7 + 0.5 * noise_tile(x / 6, y / 24, 11, 101));
        double n = noise_tile(x / 5, y / 5, 26, 102);
        return shade(rgb255(44, 92, 48), 0.65 + 0.5 * n);
    });
    return c;
}

canvas arch_texture(typeface *bold)
{
    canvas c = canvas_new(512, 256, {});
    canvas_rect(c, 0, 0, 512, 128, rgb255(240, 240, 240));
    canvas_rect(c, 0, 0, 512, 10, rgb255(200, 30, 30));
    canvas_rect(c, 0, 118, 512, 128, rgb255(200, 30, 30));
    canvas_text_centred(c, bold, "KALVORA  MOTOCROSS", 256, 86, 54, rgb255(25, 25, 30), 0.9);
    canvas_each(c, [](double x, double y, rgba p) {
        if (y < 128)
            return p;
        if (x < 256) // pillars: a red and white chequer, which reads the same on every face
            return ((int)(x / 32) + (int)(y / 32)) % 2 ? rgb255(200, 30, 30) : rgb255(240, 240, 240);
        return rgb255(60, 62, 66); // the beam's steel
    });
    return c;
}

canvas banner(typeface *bold)
{
    canvas c = canvas_new(256, 64, {1, 1, 1, 0});
    canvas_rect(c, 0, 6, 256, 58, rgb255(248, 248, 248));
    canvas_rect(c, 0, 6, 256, 10, rgb255(40, 40, 40));
    canvas_rect(c, 0, 54, 256, 58, rgb255(40, 40, 40));
    canvas_text_centred(c, bold, "KALVORA", 128, 48, 40, rgb255(30, 30, 30), 1.1);
    return c;
}

// The people by the track, 64 x 128: a body, a head, an arm and whatever they hold.
enum person_pose { pose_board_down, pose_board_up, pose_board_turned, pose_walk_a, pose_walk_b, pose_flag };
canvas person(rgba shirt, int pose, rgba held, double wave)
{
    canvas c = canvas_new(64, 128, {1, 1, 1, 0});
    const rgba skin = rgb255(220, 180, 150), trousers = rgb255(40, 44, 60);
    double swing = pose == pose_walk_a ? 6 : pose == pose_walk_b ? -6 : 0;
    canvas_line(c, 28, 80, 28 - swing, 124, 9, trousers);
    canvas_line(c, 36, 80, 36 + swing, 124, 9, trousers);
    canvas_rect(c, 22, 44, 42, 84, shirt);
    canvas_disc(c, 32, 34, 9, skin);
    canvas_disc(c, 32, 30, 9, rgb255(50, 40, 30), 3);
    canvas_line(c, 24, 50, 18 - swing, 76, 6, shirt);
    if (pose == pose_board_down || pose == pose_walk_a || pose == pose_walk_b)
        canvas_line(c, 40, 50, 46 + swing, 76, 6, shirt);
    if (pose == pose_board_up || pose == pose_board_turned) {
        canvas_line(c, 40, 50, 50, 24, 6, shirt);
        canvas_rect(c, 42, 4, 62, 24, held);
        if (pose == pose_board_turned)
            canvas_rect(c, 42, 4, 62, 24, shade(held, 0.5));
    }
    if (pose == pose_flag) {
        double tip = 44 + 12 * wave;
        canvas_line(c, 40, 50, tip, 20, 6, shirt);
        canvas_line(c, tip, 20, tip + 2, 2, 2, rgb255(60, 60, 60));
        for (int k = 0; k < 18; k++) {
            double x = tip + 2 + k, y = 3 + 4 * std::sin(k * 0.4 + wave * 3);
            canvas_line(c, x, y, x, y + 14, 1.5, held);
        }
    }
    return c;
}

// The lap board on its post (square, as the lap flagger stands 5 ft high and as wide): blank,
// half-way, one lap to go, chequered.
canvas lap_board(typeface *bold, int k)
{
    canvas c = canvas_new(128, 128, {1, 1, 1, 0});
    canvas_line(c, 64, 80, 64, 127, 6, rgb255(90, 70, 50));
    canvas_rect(c, 14, 6, 114, 86, rgb255(30, 30, 30));
    canvas_rect(c, 18, 10, 110, 82, rgb255(240, 240, 230));
    if (k == 3) // chequered for the finish
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++)
                if ((x + y) % 2)
                    canvas_rect(c, 18 + x * 11.5, 10 + y * 12, 29.5 + x * 11.5, 22 + y * 12, rgb255(20, 20, 20));
    const char *texts[3] = {"", "1/2", "1"};
    if (k < 3)
        canvas_text_centred(c, bold, texts[k], 64, 64, k == 1 ? 40 : 56, rgb255(20, 20, 20));
    return c;
}

// ".seq": the header, the sequence, then the images inline as Q7.
builder_bytes seq(const std::vector<canvas> &images, const std::vector<int> &sequence, int frame_steps, bool loop)
{
    std::string head = builder_format("ANIM1\n%d %d %d %d\n", (int)sequence.size(), (int)images.size(), frame_steps,
                                      loop ? 1 : 0);
    for (int s : sequence)
        head += builder_format("%d ", s);
    head += "\n";
    builder_bytes out = builder_text(head);
    for (const canvas &c : images) {
        builder_bytes q = canvas_predictive(c, 4);
        out.insert(out.end(), q.begin(), q.end());
        out.push_back('\n');
    }
    return out;
}

} // namespace

BUILDER_GENERATOR(objects)
{
    typeface_ptr bold = typeface_open(b, "DejaVuSans-Bold.ttf");
    if (!bold)
        return;
    const char *grounds[4] = {"ground/dirt.png", "ground/grass.png", "ground/hardpack.png", "ground/gravel.png"};
    for (int k = 0; k < 4; k++)
        builder_put_member(b, archive, grounds[k], canvas_png(ground_texture(k), 3));
    builder_put_member(b, archive, "ground/roost_dirt.png", canvas_png(clod_sprite(rgb255(125, 90, 58), 3), 4));
    builder_put_member(b, archive, "ground/roost_grass.png", canvas_png(clod_sprite(rgb255(90, 125, 52), 4), 4));

    mesh_put_model(b, "startgate", [](mesh &m, mesh &) { startgate(m); });
    builder_put_member(b, archive, "startgate.ppm", canvas_ppm(gate_texture()), true);
    // "startgate.shp" comes with the bike and rider shapes.

    mesh_put_model(b, "objects/haybale", [](mesh &m, mesh &) { haybale(m); });
    builder_put_member(b, archive, "objects/haybale-repeat.png", canvas_png(straw(), 3));
    builder_put_member(b, archive, "objects/haybale_norm-repeat.png", canvas_png(straw_normals(), 3));
    builder_put_member(b, archive, "objects/haybale.shp",
                       builder_text("3\n-1.2 1.25 0 1.3 0.6 15000 1500\n0 1.25 0 1.3 0.6 15000 1500\n"
                                    "1.2 1.25 0 1.3 0.6 15000 1500\n"));
    mesh_put_model(b, "objects/tires", [](mesh &m, mesh &) { tyre_stack(m); });
    builder_put_member(b, archive, "objects/tires.png", canvas_png(tyre_rubber(false), 3));
    builder_put_member(b, archive, "objects/tires_norm.png", canvas_png(tyre_normals(), 3));
    builder_put_member(b, archive, "objects/tires_spec.png", canvas_png(tyre_rubber(true), 3));
    builder_put_member(b, archive, "objects/tires.shp",
                       builder_text("2\n0 0.8 0 1.3 0.8 20000 2500\n0 2.1 0 1.3 0.8 20000 2500\n"));

    // Thin sprites keep their cover in the smaller mip levels, so they do not fade with distance.
    const std::vector<builder_png_text> keep_cover = {{"Comment", "[mip_max_alpha]"}};
    builder_put_member(b, archive, "objects/tree.png", canvas_png(tree(), 4, keep_cover));
    mesh_put_model(b, "objects/pine", [](mesh &m, mesh &) { pine(m); });
    builder_put_member(b, archive, "objects/pine.png", canvas_png(pine_texture(), 3));
    // The trunk is solid; the needles give way.
    builder_put_member(b, archive, "objects/pine.shp",
                       builder_text("3\n0 0.8 0 0.8 0.7 20000 2000\n0 2.4 0 0.7 0.7 20000 2000\n0 4 0 0.6 0.7 20000 2000\n"));
    const double arch_half_span = 21;
    mesh_put_model(b, "objects/arch", [arch_half_span](mesh &m, mesh &) { finish_arch(m, arch_half_span); });
    std::string arch_shape = "12\n";
    for (double side : {-1.0, 1.0})
        for (int k = 0; k < 6; k++)
            arch_shape += builder_format("0 %g %g 0.9 0.6 20000 2000\n", 0.8 + 2 * k, side * arch_half_span);
    builder_put_member(b, archive, "objects/arch.shp", builder_text(arch_shape));
    builder_put_member(b, archive, "objects/arch.png", canvas_png(arch_texture(bold.get()), 3));
    builder_put_member(b, archive, "objects/banner.png", canvas_png(banner(bold.get()), 4));

    // The starter: holding the board down, showing it, turning it, walking off, standing.
    const rgba starter_shirt = rgb255(230, 230, 230), board = rgb255(250, 210, 40);
    const int poses[5] = {pose_board_down, pose_board_up, pose_board_turned, pose_walk_a, pose_board_down};
    for (int k = 0; k < 5; k++)
        builder_put_member(b, archive, builder_format("objects/starter%d.png", k),
                           canvas_png(person(starter_shirt, poses[k], board, 0), 4, keep_cover));
    builder_put_member(b, archive, "objects/starter3.seq",
                       seq({person(starter_shirt, pose_walk_a, board, 0), person(starter_shirt, pose_board_down, board, 0),
                            person(starter_shirt, pose_walk_b, board, 0)},
                           {0, 1, 2, 1}, 16, true),
                       true);
    for (int k = 0; k < 4; k++)
        builder_put_member(b, archive, builder_format("objects/lapboard%d.png", k), canvas_png(lap_board(bold.get(), k), 4, keep_cover));
    const rgba marshal = rgb255(240, 120, 20);
    builder_put_member(b, archive, "objects/flag_green.png",
                       canvas_png(person(marshal, pose_flag, rgb255(40, 190, 60), 0), 4, keep_cover));
    builder_put_member(b, archive, "objects/flag_yellow.png",
                       canvas_png(person(marshal, pose_flag, rgb255(250, 215, 30), 0), 4, keep_cover));
    std::vector<canvas> waves;
    for (int k = 0; k < 4; k++)
        waves.push_back(person(marshal, pose_flag, rgb255(250, 215, 30), std::sin(k * pi / 2)));
    builder_put_member(b, archive, "objects/flag_yellow.seq", seq(waves, {0, 1, 2, 3}, 8, true), true);
}
