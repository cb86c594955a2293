// The sample tracks: "copperhollow", a 1024 ft hollow of rolling hills with a loop of dirt
// through it, three tabletop jumps, a wide start pad, hay bales, tyre stacks, trees and
// flaggers; and "pebblepit", a small oval in the older track format (inline heights and a
// "texturelist"). The models, textures and shapes they name come from the objects generator.
// Positions are kept to multiples of 1/64 ft so that every file reads
// back and saves again byte for byte.
#include "sim/race_state.h"
#include "tools/builder.h"
#include "tools/racing_line.h"
#include "tools/sun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr const char *archive = "zzzz.saf";

// Rounds to the 1/64 grid that "%f" prints exactly and a float holds exactly.
double q64(double v)
{
    // A 1/64 step is 0.015625, six decimals, which is why "%f" loses nothing. For example 1.23
    // becomes 79 / 64 = 1.234375.
    return std::round(v * 64.0) / 64.0;
}

// Cubic ease from 0 at e0 to 1 at e1, held constant outside, with zero slope at both ends so
// blended ground has no crease. The two edges must differ, because their distance is the divisor.
// The steepest point is the middle, at 1.5 / (e1 - e0): a 3 ft jump face over 11 ft peaks at a
// slope of about 0.41.
double smoothstep(double e0, double e1, double v)
{
    double t = std::clamp((v - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// ---- The racing line ----


// Signed arc distance from a to b around a loop of length L, in (-L/2, L/2].
double loop_delta(double a, double b, double L)
{
    // fmod keeps the sign of its input and stays within one loop, so a single correction by L is
    // enough. With L = 1000, going from 950 to 30 gives -920 and then +80, the short way over the
    // seam.
    double d = std::fmod(b - a, L);
    if (d > L / 2)
        d -= L;
    if (d <= -L / 2)
        d += L;
    return d;
}

// The take-off curves up out of the ground over its first part, then runs straight to the lip at
// the table's height: a bike leaves it with both wheels on one slope. (A face that rounds over
// into the table, as a smoothstep does, kicks the rear wheel up while the front is already
// flying: every bike left it pitching nose down and landed on its front wheel.)
constexpr double takeoff_curve_share = 0.5;

double jump_profile(const line_jump &j, double ds)
{
    if (ds < 0 || ds > j.takeoff + j.table + j.landing)
        return 0;
    if (ds < j.takeoff) {
        double a = j.takeoff * takeoff_curve_share, k = j.height / (j.takeoff - a / 2);
        return ds < a ? k * ds * ds / (2 * a) : k * (ds - a / 2);
    }
    if (ds < j.takeoff + j.table)
        return j.height;
    return j.height * (1 - smoothstep(j.takeoff + j.table, j.takeoff + j.table + j.landing, ds));
}

// What one track needs from its generator.
struct track_design {
    std::string dir;
    std::string description;
    int detail;
    double cell;
    std::vector<std::array<double, 2>> points; // racing line control points
    double half_width;
    int gates;
    double gate_spacing;
    double gate_s; // arc position of the gate line
    double pad_half_width;
    std::vector<line_jump> jumps;
    int checkpoints;
    double (*hills)(double x, double z, double w);
    // Chooses between inline binary heights with a "texturelist", and a separate height PNG with a
    // "tileinfo".
    bool old_format;
    int bales, trees;
    // Drives only the places and sizes of the trees.
    uint32_t seed;
};

double copperhollow_hills(double x, double z, double w)
{
    // The waves add at most 8 + 5 + 3, so the floor stays between 14 and 46 ft before the rim is
    // added.
    double h = 30 + 8 * std::sin(x * 0.011 + 0.7) * std::cos(z * 0.009 + 0.3) + 5 * std::sin((x - z) * 0.017 + 1.1) +
               3 * std::cos(x * 0.031) * std::sin(z * 0.027);
    // Distance to the nearest border. The rim adds its full 20 ft at the border itself, 10 ft at
    // 75 ft in and nothing from 150 ft on.
    double edge = std::min(std::min(x, w - x), std::min(z, w - z));
    return h + 20 * (1 - smoothstep(0, 150, edge)); // the rim of the hollow
}

double pebblepit_hills(double x, double z, double w)
{
    double edge = std::min(std::min(x, w - x), std::min(z, w - z));
    return 10 + 2 * std::sin(x * 0.02) * std::cos(z * 0.025) + 8 * (1 - smoothstep(0, 90, edge));
}

// The tile types in "tileinfo" order.
enum { tile_dirt, tile_grass, tile_hardpack, tile_gravel };

// "tileinfo" has no comments: every line is a keyword the reader knows.
std::string tileinfo_text()
{
    return "texture @ground/dirt.png\n"
           "friction 1.05 3\nfriction 0.9 20\nfriction 0.75 60\n"
           "roll_resist 5 15 1\n"
           "roost texture=@ground/roost_dirt.png count=10 dig=1 size=0.3 grow=3 r=130 g=95 b=60 fade_a=-256\n"
           "addtile\n"
           "texture @ground/grass.png\n"
           "friction 0.85 3\nfriction 0.65 20\nfriction 0.5 60\n"
           "roll_resist 7 20 1\n"
           "roost texture=@ground/roost_grass.png count=4 dig=0.3 size=0.25 r=90 g=125 b=55 fade_a=-384\n"
           "addtile\n"
           "texture @ground/hardpack.png\n"
           "friction 1.1 3\nfriction 1.0 20\nfriction 0.85 60\n"
           "roll_resist 4 12 1\n"
           "roost texture=@ground/roost_dirt.png count=3 dig=0.2 size=0.2 r=170 g=140 b=100 fade_a=-384\n"
           "addtile\n"
           "texture @ground/gravel.png\n"
           "friction 0.9 3\nfriction 0.8 20\nfriction 0.7 60\n"
           "roll_resist 6 18 1\n"
           "roost texture=@ground/roost_dirt.png count=6 dig=0.5 size=0.15 grow=1 r=140 g=130 b=120 fade_a=-256\n"
           "roost splash=1 texture=@ground/roost_dirt.png count=0.5 dig=0 size=0.1 r=160 g=150 b=140 fade_a=-512\n"
           "addtile\n";
}

// The sample tracks' light, written to "lighting" and baked into the shading.
constexpr double sample_sun_color[3] = {1.0, 0.95, 0.85};
constexpr double sample_ambient[3] = {0.45, 0.47, 0.52};

std::string light_text(const double v[3])
{
    return builder_format("[ %g %g %g ]", v[0], v[1], v[2]);
}

// The 8-bit PNG writer takes RGB; "map.png" is the racing line over the shaded ground.
void generate(builder &b, const track_design &t)
{
    const int grid = (1 << (t.detail + 1)) + 1;
    const int tiles = 1 << t.detail;
    const double c = t.cell;
    const double w = (grid - 1) * c;
    std::vector<line_sample> line = racing_line(t.points, 1.0, true);
    const double L = line.back().s + 1.0;

    // Checks that keep the track rideable: no turn tighter than a bike can take, and no two
    // stretches of the loop so close that their shoulders merge.
    for (size_t i = 0; i < line.size(); i++) {
        size_t j = (i + 10) % line.size();
        double turn = std::fabs(std::atan2(line[i].tx * line[j].tz - line[i].tz * line[j].tx,
                                           line[i].tx * line[j].tx + line[i].tz * line[j].tz));
        if (turn > 10.0 / 45.0) // a radius under 45 ft
            builder_fail(b, "%s: turn too tight at s = %.0f", t.dir.c_str(), line[i].s);
        if (line[i].x < 60 || line[i].x > w - 60 || line[i].z < 60 || line[i].z > w - 60)
            builder_fail(b, "%s: the line leaves the terrain at s = %.0f", t.dir.c_str(), line[i].s);
    }
    for (size_t i = 0; i < line.size(); i += 4)
        for (size_t j = i + 1; j < line.size(); j += 4)
            if (std::fabs(loop_delta(line[i].s, line[j].s, L)) > 250 &&
                std::hypot(line[i].x - line[j].x, line[i].z - line[j].z) < 2 * t.half_width + 50)
                builder_fail(b, "%s: the loop comes too close to itself at s = %.0f and %.0f", t.dir.c_str(),
                             line[i].s, line[j].s);

    // The line's own profile: the hills low-passed along it, so the track rolls with the land.
    std::vector<double> profile(line.size());
    for (size_t i = 0; i < line.size(); i++) {
        double sum = 0;
        int n = 0;
        for (int k = -60; k <= 60; k += 3, n++) {
            const line_sample &p = line[(i + line.size() + k) % line.size()];
            sum += t.hills(p.x, p.z, w);
        }
        profile[i] = sum / n;
    }
    // The start pad: level at the height of the gate line, P feet either side of it from behind
    // the grid's last row (50 ft at least) to 30 ft ahead, then narrowing to the track over
    // 120 ft; its edge blends into the land over 40 ft.
    const int grid_rows = (race_slots + t.gates - 1) / t.gates;
    const double pad_back = std::max(50.0, racing_grid_row_feet * grid_rows - 5);
    size_t gate_index = (size_t)t.gate_s;
    const line_sample &g = line[gate_index];
    const double pad_height = profile[gate_index];
    // Ahead of the pad the blend runs along the track over pad_lead_out feet: over 40 ft the pad's
    // edge was a drop that bikes left at full speed and landed on their front wheels.
    constexpr double pad_blend = 40, pad_lead_out = 160;
    auto pad_half_width_at = [&](double uc) {
        return uc <= 30 ? t.pad_half_width : t.pad_half_width - (t.pad_half_width - 20) * (uc - 30) / 120;
    };
    auto pad_outside_ahead = [&](double x, double z, double ahead_scale) {
        double u = (x - g.x) * g.tx + (z - g.z) * g.tz, v = -(x - g.x) * g.tz + (z - g.z) * g.tx;
        double uc = std::clamp(u, -pad_back, 150.0);
        double width = pad_half_width_at(uc);
        double along = u - uc;
        return std::hypot(along > 0 ? along * ahead_scale : along, std::max(0.0, std::fabs(v) - width));
    };
    auto pad_outside = [&](double x, double z) { return pad_outside_ahead(x, z, 1); };
    auto pad_weight = [&](double x, double z) {
        return 1 - smoothstep(0, pad_blend, pad_outside_ahead(x, z, pad_blend / pad_lead_out));
    };

    // The nearest line sample of every height sample within reach.
    std::vector<double> dist((size_t)grid * grid, 1e9);
    std::vector<int> nearest((size_t)grid * grid, -1);
    for (size_t k = 0; k < line.size(); k++) {
        double reach = t.half_width + 32;
        int i0 = std::max(0, (int)std::floor((line[k].x - reach) / c)), i1 = std::min(grid - 1, (int)((line[k].x + reach) / c) + 1);
        int j0 = std::max(0, (int)std::floor((line[k].z - reach) / c)), j1 = std::min(grid - 1, (int)((line[k].z + reach) / c) + 1);
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                double d = std::hypot(i * c - line[k].x, j * c - line[k].z);
                size_t at = (size_t)j * grid + i;
                if (d < dist[at]) {
                    dist[at] = d;
                    nearest[at] = (int)k;
                }
            }
    }

    std::vector<double> heights((size_t)grid * grid);
    std::vector<uint8_t> tile_of((size_t)grid * grid, tile_grass);
    for (int j = 0; j < grid; j++)
        for (int i = 0; i < grid; i++) {
            size_t at = (size_t)j * grid + i;
            double x = i * c, z = j * c;
            double h = t.hills(x, z, w);
            int k = nearest[at];
            if (k >= 0) {
                double d = dist[at];
                double blend = 1 - smoothstep(t.half_width, t.half_width + 30, d);
                h = h * (1 - blend) + profile[k] * blend;
                double bump = 0;
                for (const line_jump &jp : t.jumps)
                    bump += jump_profile(jp, loop_delta(jp.s, line[k].s, L));
                h += bump * (1 - smoothstep(t.half_width - 6, t.half_width + 4, d));
                if (d < t.half_width)
                    tile_of[at] = tile_dirt;
                else if (d < t.half_width + 5)
                    tile_of[at] = tile_gravel;
            }
            double pad = pad_weight(x, z);
            h = h * (1 - pad) + pad_height * pad;
            if (pad >= 1)
                tile_of[at] = tile_hardpack;
            heights[at] = h;
        }

    // Steepness checks: the racing line stays moderate (a jump face at most about 32 degrees);
    // nothing anywhere is a wall.
    for (int j = 0; j + 1 < grid; j++)
        for (int i = 0; i + 1 < grid; i++) {
            size_t at = (size_t)j * grid + i;
            double gx = (heights[at + 1] - heights[at]) / c, gz = (heights[at + grid] - heights[at]) / c;
            double g = std::hypot(gx, gz);
            bool on_line = nearest[at] >= 0 && dist[at] < t.half_width;
            if (g > (on_line ? 0.62 : 0.7))
                builder_fail(b, "%s: slope %.2f at (%d, %d)", t.dir.c_str(), g, i, j);
        }

    double low = *std::min_element(heights.begin(), heights.end());
    double high = *std::max_element(heights.begin(), heights.end());
    low = std::floor(low);
    high = std::ceil(high);
    std::vector<uint16_t> samples(heights.size());
    for (size_t at = 0; at < heights.size(); at++)
        samples[at] = (uint16_t)std::lround((heights[at] - low) / (high - low) * 65535);
    // The game's heights, as it will read them back.
    for (size_t at = 0; at < heights.size(); at++)
        heights[at] = low + samples[at] * (high - low) / 65535;

    const std::string dir = t.dir + "/";
    std::string header = builder_format("%d %g %g %g\n", t.detail, c, low, high);
    if (t.old_format) {
        std::string hf = builder_format("%d %g %g %g :", t.detail, c, low, high);
        builder_bytes bytes(hf.begin(), hf.end());
        for (uint16_t v : samples) {
            bytes.push_back((uint8_t)(v & 255));
            bytes.push_back((uint8_t)(v >> 8));
        }
        builder_put_member(b, archive, dir + "terrain.hf", bytes, true);
    } else {
        builder_put_member(b, archive, dir + "terrain.hf", builder_text(header));
        builder_put_member(b, archive, dir + "terrain.png", builder_png_gray16(grid, grid, samples.data()));
    }

    // Shading: the light on each sample's slope, as the game itself lights a sample when the
    // ground changes (sun colour times the sun on the slope, plus the ambient of "lighting"), so
    // the editor's brushes and the roost leave no patches; the tile textures give the colour.
    const double sun_length = std::sqrt(sample_sun[0] * sample_sun[0] + sample_sun[1] * sample_sun[1] +
                                        sample_sun[2] * sample_sun[2]);
    const double sun[3] = {sample_sun[0] / sun_length, sample_sun[1] / sun_length, sample_sun[2] / sun_length};
    std::vector<uint8_t> shading((size_t)grid * grid * 3);
    for (int j = 0; j < grid; j++)
        for (int i = 0; i < grid; i++) {
            auto hh = [&](int a, int bb) {
                return heights[(size_t)std::clamp(bb, 0, grid - 1) * grid + std::clamp(a, 0, grid - 1)];
            };
            double nx = -(hh(i + 1, j) - hh(i - 1, j)) / (2 * c), nz = -(hh(i, j + 1) - hh(i, j - 1)) / (2 * c);
            double l = std::sqrt(nx * nx + 1 + nz * nz);
            double d = std::clamp((nx * sun[0] + sun[1] + nz * sun[2]) / l, 0.0, 1.0);
            uint8_t *p = &shading[((size_t)j * grid + i) * 3];
            for (int k = 0; k < 3; k++)
                p[k] = (uint8_t)std::clamp((sample_sun_color[k] * d + sample_ambient[k]) * 255, 0.0, 255.0);
        }
    builder_put_member(b, archive, dir + "shading.ppm", builder_ppm(grid, grid, shading.data()), true);

    // Tiles: the ground type at each tile's centre sample.
    builder_bytes tilemap((size_t)tiles * tiles);
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++)
            tilemap[(size_t)tz * tiles + tx] = tile_of[(size_t)(2 * tz + 1) * grid + 2 * tx + 1];
    builder_put_member(b, archive, dir + "tilemap", tilemap, true);
    if (t.old_format)
        builder_put_member(b, archive, dir + "texturelist",
                           builder_text("1.0 5.0 15.0 ground/dirt.png\n0.8 7.0 20.0 ground/grass.png\n"
                                        "1.1 4.0 12.0 ground/hardpack.png\n0.9 6.0 18.0 ground/gravel.png\n"));
    else
        builder_put_member(b, archive, dir + "tileinfo", builder_text(tileinfo_text()));


    // Timing gates: the start line across the pad, checkpoints evenly round the loop with the
    // finish line just past the gates, and one pass-only checkpoint on the way.
    std::string gates = "startinggate:\n";
    double yaw = q64(std::atan2(-g.tx, -g.tz));
    // Gate 0, the pole, stands on the racing line, the others outwards from it alternately.
    std::vector<double> across;
    for (int k = 0; k < t.gates; k++)
        across.push_back((k - (t.gates - 1) / 2.0) * t.gate_spacing);
    std::stable_sort(across.begin(), across.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (int k = 0; k < t.gates; k++) {
        double o = across[k];
        gates += builder_format("[%f %f %f]", q64(g.x - g.tz * o), 0.0, q64(g.z + g.tx * o));
        gates += builder_format(" %f\n", yaw);
    }
    gates += "checkpoints:\n";
    std::vector<int> cp_index;
    for (int k = 0; k < t.checkpoints; k++) {
        double s = std::fmod(t.gate_s + 40 + L * k / t.checkpoints, L);
        int at = (int)s % (int)line.size();
        cp_index.push_back(at);
        const line_sample &p = line[at];
        // A checkpoint reaches 12 ft past the track's edges, and past the start pad's where it
        // stands on the pad: the finish line is, and a rider knocked wide across the pad missed
        // it and had to ride a whole lap again.
        double reach = t.half_width + 12;
        double u = (p.x - g.x) * g.tx + (p.z - g.z) * g.tz, v = -(p.x - g.x) * g.tz + (p.z - g.z) * g.tx;
        if (u >= -pad_back && u <= 150 && std::fabs(v) <= pad_half_width_at(u))
            reach = std::max(reach, pad_half_width_at(u) + std::fabs(v) + 12);
        gates += builder_format("%f [%f %f %f] [%f %f %f]\n", q64(reach), q64(p.x), q64(profile[at]),
                                q64(p.z), q64(p.tx), 0.0, q64(p.tz));
    }
    const int pass_only = t.checkpoints / 2;
    auto lap = [&](const char *title) {
        std::string s = std::string(title) + ":\n";
        for (int k = 1; k <= t.checkpoints; k++) {
            int cp = k % t.checkpoints;
            s += builder_format("%d ", cp == pass_only ? cp + 100000 : cp);
        }
        return s + "\n";
    };
    gates += lap("firstlap") + lap("normallap");
    builder_put_member(b, archive, dir + "timing_gates", builder_text(gates));

    builder_random rnd;
    builder_random_seed(rnd, t.seed);

    // Statues: hay bales on the outside of the turns at every other checkpoint, tyre stacks
    // beside the jumps.
    std::string statues;
    auto statue_line = [&](double x, double z, double heading_x, double heading_z, const char *kind,
                           const char *texture) {
        double a = q64(std::atan2(-heading_z, heading_x));
        statues += builder_format("[%f %f %f] %f @objects/%s.qm @objects/%s.png @objects/%s.shp\n", q64(x), 0.0, q64(z),
                                  a, kind, texture, kind);
    };
    int placed = 0;
    for (int k = 1; k < t.checkpoints && placed < t.bales; k += 2, placed++) {
        const line_sample &p = line[cp_index[k]];
        const line_sample &ahead = line[(cp_index[k] + 20) % line.size()];
        double turn = p.tx * ahead.tz - p.tz * ahead.tx; // > 0 turning toward +normal
        double side = turn > 0 ? -1 : 1;                   // the outside of the turn
        double d = t.half_width + 7;
        statue_line(p.x - p.tz * d * side, p.z + p.tx * d * side, p.tx, p.tz, "haybale", "haybale-repeat");
    }
    for (const line_jump &jp : t.jumps) {
        const line_sample &p = line[(size_t)(jp.s + jp.takeoff) % line.size()];
        for (int side = -1; side <= 1; side += 2) {
            double d = t.half_width + 6;
            statue_line(p.x - p.tz * d * side, p.z + p.tx * d * side, p.tx, p.tz, "tires", "tires");
        }
    }
    // Scenery standing upright whatever the slope (a yaw at or below -2 pi): solid pines among
    // the billboard trees, well clear of the track, and an arch over the track a quarter of
    // the way round, its pillars beyond the track's edges like the bales and tyres.
    builder_random scenery;
    builder_random_seed(scenery, t.seed + 1);
    const double upright = -4 * pi;
    int pines = 0;
    for (int attempt = 0; attempt < 20000 && pines < t.trees / 4; attempt++) {
        double x = q64(40 + builder_random_unit(scenery) * (w - 80)), z = q64(40 + builder_random_unit(scenery) * (w - 80));
        double yaw = q64(builder_random_unit(scenery) * 6.25 + upright);
        int i = (int)std::lround(x / c), j = (int)std::lround(z / c);
        size_t at = (size_t)j * grid + i;
        if ((nearest[at] >= 0 && dist[at] < t.half_width + 50) || pad_outside(x, z) < 50)
            continue;
        statues += builder_format("[%f %f %f] %f @objects/pine.qm @objects/pine.png @objects/pine.shp\n", x, 0.0, z, yaw);
        pines++;
    }
    const line_sample &arch = line[cp_index[t.checkpoints / 4]];
    statues += builder_format("[%f %f %f] %f @objects/arch.qm @objects/arch.png @objects/arch.shp\n", q64(arch.x), 0.0, q64(arch.z),
                              q64(std::atan2(-arch.tz, arch.tx) + upright));
    builder_put_member(b, archive, dir + "statues", builder_text(statues));

    // Billboards: trees well clear of the track, banners along the start pad.
    std::string billboards;
    int trees = 0;
    for (int attempt = 0; attempt < 20000 && trees < t.trees; attempt++) {
        double x = q64(40 + builder_random_unit(rnd) * (w - 80)), z = q64(40 + builder_random_unit(rnd) * (w - 80));
        int i = (int)std::lround(x / c), j = (int)std::lround(z / c);
        size_t at = (size_t)j * grid + i;
        if ((nearest[at] >= 0 && dist[at] < t.half_width + 40) || pad_outside(x, z) < 40)
            continue;
        double size = q64(18 + builder_random_unit(rnd) * 14);
        billboards += builder_format("[%f %f %f] %f %f @objects/tree.png\n", x, 0.0, z, size, 0.5);
        trees++;
    }
    for (int k = 0; k < 4; k++) {
        double o = t.pad_half_width + 10;
        double along = 20.0 + 35 * k;
        const line_sample &p = line[(gate_index + (size_t)along) % line.size()];
        static const char *const tints[4] = {"#ff6020#", "#2060ff#", "#ffd020#", "#20c060#"};
        for (int side = -1; side <= 1; side += 2)
            billboards += builder_format("[%f %f %f] %f %f %s@objects/banner.png\n", q64(p.x - p.tz * o * side), 0.5,
                                         q64(p.z + p.tx * o * side), 3.0, 4.0, tints[k]);
    }
    builder_put_member(b, archive, dir + "billboards", builder_text(billboards));

    // Flaggers: the starter walks across in front of the gates, the lap board stands at the
    // finish, corner flaggers watch the landings.
    double side_x = -g.tz, side_z = g.tx;
    double edge = t.pad_half_width + 8;
    std::string flaggers = builder_format(
        "[%f %f %f] [%f %f %f] %f %f %f @objects/starter0.png @objects/starter1.png @objects/starter2.png "
        "@objects/starter3.seq @objects/starter4.png\n",
        q64(g.x + g.tx * 8 + side_x * edge), 0.0, q64(g.z + g.tz * 8 + side_z * edge), q64(g.x + g.tx * 8 + side_x * (edge + 12)),
        0.0, q64(g.z + g.tz * 8 + side_z * (edge + 12)), 6.0, 0.5, 2.0);
    const line_sample &finish = line[cp_index[0]];
    flaggers += builder_format("[%f %f %f] %f %f @objects/lapboard0.png @objects/lapboard1.png @objects/lapboard2.png "
                               "@objects/lapboard3.png\n",
                               q64(finish.x - side_x * edge), 0.0, q64(finish.z - side_z * edge), 5.0, 1.0);
    for (const line_jump &jp : t.jumps) {
        size_t at = (size_t)(jp.s + jp.takeoff + jp.table + jp.landing + 10) % line.size();
        const line_sample &p = line[at];
        // The checkpoints a crashed rider heads for when he lies here: the next two.
        int next = 0;
        double best = L;
        for (int k = 0; k < t.checkpoints; k++) {
            double ahead = loop_delta(p.s, line[cp_index[k]].s, L);
            ahead = ahead < 0 ? ahead + L : ahead;
            if (ahead < best) {
                best = ahead;
                next = k;
            }
        }
        double d = t.half_width + 14;
        flaggers += builder_format("[%f %f %f] %f %f %d %d %d %d @objects/flag_green.png @objects/flag_yellow.seq\n",
                                   q64(p.x + p.tz * d), 0.0, q64(p.z - p.tx * d), 6.0, 0.5, next,
                                   (next + 1) % t.checkpoints, -1, -1);
    }
    builder_put_member(b, archive, dir + "flaggers", builder_text(flaggers));

    const std::string sun_text = builder_format("[ %g %g %g ]", sample_sun[0], sample_sun[1], sample_sun[2]);
    builder_put_member(b, archive, dir + "lighting",
                       builder_text("sun_vector " + sun_text +
                                    "\n"
                                    "sun_color " + light_text(sample_sun_color) + "\n" +
                                    "ambient " + light_text(sample_ambient) + "\n"
                                    "global_ambient [ 0.2 0.2 0.22 ]\n"
                                    "fog [ 0.72 0.76 0.82 ] 0.0006\n"
                                    // The sun's lens flare: its glow, then rings and hexagons along
                                    // the line through the middle of the view.
                                    "flare_element [ 0 1 ] [ 1 0.95 0.8 ] 0.35 @flare-glow.png\n"
                                    "flare_element [ 0 0.55 ] [ 0.35 0.55 1 ] 0.07 @flare-hex.png\n"
                                    "flare_element [ 0 0.2 ] [ 0.5 1 0.5 ] 0.04 @flare-hex.png\n"
                                    "flare_element [ 0 -0.3 ] [ 1 0.7 0.4 ] 0.1 @flare-ring.png\n"
                                    "flare_element [ 0 -0.7 ] [ 0.6 0.6 1 ] 0.06 @flare-hex.png\n"
                                    "flare_vector " +
                                    sun_text + "\n"));
    builder_put_member(b, archive, dir + "desc", builder_text(t.description + "\n"));

    // "map.png": the racing line in white over a dim ground, 256 x 256, see-through elsewhere.
    const int map_side = 256;
    std::vector<uint8_t> map((size_t)map_side * map_side * 4, 0);
    for (int y = 0; y < map_side; y++)
        for (int x = 0; x < map_side; x++) {
            double wx = (x + 0.5) * w / map_side, wz = (y + 0.5) * w / map_side;
            int i = std::clamp((int)std::lround(wx / c), 0, grid - 1), j = std::clamp((int)std::lround(wz / c), 0, grid - 1);
            size_t at = (size_t)j * grid + i;
            uint8_t *p = &map[((size_t)y * map_side + x) * 4];
            if ((nearest[at] >= 0 && dist[at] < t.half_width) || pad_outside(wx, wz) <= 0) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 230;
            } else {
                p[0] = 40, p[1] = 60, p[2] = 40, p[3] = 90;
            }
        }
    builder_put_member(b, archive, dir + "map.png", builder_png(map_side, map_side, 4, map.data()));
}

} // namespace

BUILDER_GENERATOR(track)
{
    track_design copper;
    copper.dir = "copperhollow";
    copper.description = "Copper Hollow";
    copper.detail = 8;
    copper.cell = 2.0;
    // A loop of harmonics round the hollow's middle (turn radii 90 ft and more), from the start
    // straight on.
    copper.points = copperhollow_line;
    copper.half_width = 15;
    // The gates stand in the robots' five lanes, so forty riders line up in five files eight
    // deep: launched forty abreast across the pad, they merged into the track's lanes all at
    // once, rode into each other and stood in a heap, the back of the field twenty seconds and
    // more from the first checkpoint.
    copper.gates = racing_lane_count;
    copper.gate_spacing = racing_lane_spacing;
    copper.gate_s = 960; // on the straightest stretch of the loop
    copper.pad_half_width = 75;
    copper.jumps = copperhollow_jumps;
    copper.checkpoints = 16;
    copper.hills = copperhollow_hills;
    copper.old_format = false;
    copper.bales = 8;
    copper.trees = 60;
    copper.seed = 20261219;
    generate(b, copper);

    track_design pebble;
    pebble.dir = "pebblepit";
    pebble.description = "Pebble Pit";
    pebble.detail = 6;
    pebble.cell = 4.0;
    pebble.points = pebblepit_line;
    pebble.half_width = 14;
    // Five gates in the robots' lanes, as on Copper Hollow: twenty gates 3.5 ft apart, forty
    // riders in two rows, squeezed into the lanes at the first turn and jammed there.
    pebble.gates = racing_lane_count;
    pebble.gate_spacing = racing_lane_spacing;
    pebble.gate_s = 40;
    pebble.pad_half_width = 36;
    pebble.jumps = {};
    pebble.checkpoints = 6;
    pebble.hills = pebblepit_hills;
    pebble.old_format = true;
    pebble.bales = 2;
    pebble.trees = 12;
    pebble.seed = 7;
    generate(b, pebble);
}
