// Lines files of the line_sample tracks ("lines_novice", "lines_amateur", "lines_expert"), so robots
// know the tracks on a fresh data set. The lanes are laid geometrically along each track's
// racing line: the same closed curve the track generator carves (its control points are
// shared with it and checked against the track's own checkpoints), with target speeds from
// the curvature, the start launch and braking limits, sampled every quarter second as a
// human rider's pass is. Row 0 holds one lane from every start gate; the other rows hold five
// parallel lanes. They carry no tests: the robots' own runs and human passes grade them.
// Runs after the track generator, whose "timing_gates" it reads.
#include "sim/race_state.h"
#include "tools/builder.h"
#include "tools/racing_line.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct lines_track {
    const char *dir;
    const line_points *points;
    const std::vector<line_jump> *jumps;
};

// The speed for a tabletop, ft/s at the expert's scale: faster, a bike flew past the landing
// into the flat and crashed there (at 50 ft/s, 50 ft and more); at this it lands on the
// landing's slope.
constexpr double jump_speed = 36;

// The race reset's grid: riders beyond the gates' count stand in rows this far apart behind them.
constexpr double grid_row_feet = 10;


struct gates_file {
    std::vector<std::array<double, 3>> start;
    std::vector<std::array<double, 3>> checkpoints;
    std::vector<int> first_lap, normal_lap;
};

bool parse_gates(const std::string &text, gates_file &g)
{
    std::istringstream in(text);
    std::string line;
    int section = -1;
    while (std::getline(in, line)) {
        if (line == "startinggate:") section = 0;
        else if (line == "checkpoints:") section = 1;
        else if (line == "firstlap:") section = 2;
        else if (line == "normallap:") section = 3;
        else if (section == 0) {
            double x, y, z, yaw;
            if (sscanf(line.c_str(), "[%lf %lf %lf] %lf", &x, &y, &z, &yaw) == 4)
                g.start.push_back({x, y, z});
        } else if (section == 1) {
            double len, x, y, z;
            if (sscanf(line.c_str(), "%lf [%lf %lf %lf]", &len, &x, &y, &z) == 4)
                g.checkpoints.push_back({x, y, z});
        } else if (section == 2 || section == 3) {
            std::istringstream entries(line);
            int v;
            while (entries >> v)
                (section == 2 ? g.first_lap : g.normal_lap).push_back(v);
        }
    }
    return !g.start.empty() && !g.checkpoints.empty() && !g.first_lap.empty() && !g.normal_lap.empty();
}

bool find_member(const builder &b, const std::string &name, std::string *text)
{
    for (const builder_archive &a : b.archives)
        for (const builder_archive_member &m : a.members)
            if (m.name == name) {
                text->assign(m.bytes.begin(), m.bytes.end());
                return true;
            }
    return false;
}

double smoothstep01(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : x * x * (3 - 2 * x); }

struct lane_points {
    std::string text;
    int count = 0;
};

struct track_plan {
    std::vector<line_sample> line;
    double L = 0;
    std::vector<double> speed;      // along the line, per foot
    std::vector<double> cp_s;       // arc position of every checkpoint
    std::vector<double> cp_y;
    double gate_s = 0;
    std::vector<line_jump> jumps;
};

// Over a jump a lane's points carry negative speeds from the lip to the middle of the landing,
// as a human's pass records them in the air: the robots know a jump is coming, line up with it
// and keep their speed up the face rather than braking on it.
bool in_flight(const track_plan &p, double s)
{
    for (const line_jump &j : p.jumps) {
        double d = std::fmod(s - (j.s + j.takeoff) + 4 * p.L, p.L);
        if (d < j.table + j.landing / 2)
            return true;
    }
    return false;
}

double arc_ahead(double from, double to, double L)
{
    double d = std::fmod(to - from + 2 * L, L);
    return d <= 0 ? L : d;
}

const line_sample &at(const track_plan &p, double s)
{
    long i = (long)std::floor(std::fmod(s + 4 * p.L, p.L));
    return p.line[(size_t)i % p.line.size()];
}
double speed_at(const track_plan &p, double s) { return p.speed[(size_t)((long)std::floor(std::fmod(s + 4 * p.L, p.L))) % p.speed.size()]; }

// Ground height along the line: the checkpoints' heights, linear in arc length between them.
double height_at(const track_plan &p, double s)
{
    size_t n = p.cp_s.size();
    for (size_t k = 0; k < n; k++) {
        double a = p.cp_s[k], b = p.cp_s[(k + 1) % n];
        double span = arc_ahead(a, b, p.L), d = arc_ahead(a, s, p.L);
        if (d <= span || n == 1)
            return p.cp_y[k] + (p.cp_y[(k + 1) % n] - p.cp_y[k]) * (n == 1 ? 0 : d / span);
    }
    return p.cp_y[0];
}

// One lane from arc position s0 over `len` feet; the lateral offset goes from o0 to o1 over
// `blend` feet from `blend_from` on; launch: speeds climb from standstill. Times are in steps.
lane_points lay_lane(const track_plan &p, double s0, double len, double o0, double o1, double blend_from, double blend,
                     bool launch, double scale)
{
    lane_points out;
    double d = 0;
    while (d < len) {
        const line_sample &c = at(p, s0 + d);
        double o = o0 + (o1 - o0) * smoothstep01(blend > 0 ? (d - blend_from) / blend : 1);
        double v = speed_at(p, s0 + d) * scale;
        if (launch)
            v = std::min(v, std::sqrt(2 * 14.0 * (d + 1)));
        // Curvature sign for the lean: heading change over the next 10 ft.
        const line_sample &n = at(p, s0 + d + 10);
        double turn = c.tx * n.tz - c.tz * n.tx; // > 0 turning right (x right, z back)
        double lean = -std::atan(v * v / (32 * std::max(10 / std::max(std::fabs(turn), 1e-6), 1.0))) * (turn > 0 ? 1 : -1);
        out.text += builder_format("[%f %f %f] %f %f\n", c.x - c.tz * o, height_at(p, s0 + d) + 2.0, c.z + c.tx * o,
                                   in_flight(p, s0 + d) ? -v : v, lean);
        out.count++;
        d += std::max(v * 0.25, 2.0);
    }
    return out;
}

int travel_steps(const track_plan &p, double s0, double len, bool launch, double scale)
{
    double t = 0;
    for (double d = 0; d < len; d += 1) {
        double v = speed_at(p, s0 + d) * scale;
        if (launch)
            v = std::min(v, std::sqrt(2 * 14.0 * (d + 1)));
        t += 1 / std::max(v, 1.0);
    }
    return (int)(t * 128);
}

void generate_lines(builder &b, const lines_track &t)
{
    std::string text;
    gates_file g;
    if (!find_member(b, std::string(t.dir) + "/timing_gates", &text) || !parse_gates(text, g)) {
        builder_fail(b, "%s: no timing gates for the lines files", t.dir);
        return;
    }
    track_plan p;
    p.line = racing_line(*t.points, 1.0, false);
    p.L = p.line.back().s + 1.0;
    p.jumps = *t.jumps;
    size_t m = p.line.size();

    // Target speeds: the lateral grip a robot can hold on the curve, then braking and
    // acceleration limits round the loop.
    std::vector<double> limit(m);
    for (size_t i = 0; i < m; i++) {
        const line_sample &a = p.line[(i + m - 8) % m], &c = p.line[(i + 8) % m];
        double turn = std::fabs(std::atan2(a.tx * c.tz - a.tz * c.tx, a.tx * c.tx + a.tz * c.tz));
        double radius = 16 / std::max(turn, 1e-6);
        limit[i] = std::min(55.0, std::sqrt(0.45 * 32 * radius));
    }
    for (const line_jump &j : *t.jumps)
        for (double d = 0; d <= j.takeoff + j.table; d += 1) {
            size_t i = (size_t)std::floor(std::fmod(j.s + d + 4 * p.L, p.L)) % m;
            limit[i] = std::min(limit[i], jump_speed);
        }
    p.speed = limit;
    for (int pass = 0; pass < 3; pass++) {
        for (size_t i = m; i-- > 0;) // braking at 10 ft/s^2
            p.speed[i] = std::min(p.speed[i], std::sqrt(p.speed[(i + 1) % m] * p.speed[(i + 1) % m] + 2 * 10.0));
        for (size_t i = 0; i < m; i++) // acceleration at 12 ft/s^2
            p.speed[(i + 1) % m] = std::min(p.speed[(i + 1) % m], std::sqrt(p.speed[i] * p.speed[i] + 2 * 12.0));
    }

    auto nearest = [&](double x, double z, double *dist) {
        size_t best = 0;
        double bd = 1e18;
        for (size_t i = 0; i < m; i++) {
            double d = std::hypot(p.line[i].x - x, p.line[i].z - z);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        *dist = bd;
        return p.line[best].s;
    };
    for (const auto &c : g.checkpoints) {
        double dist;
        p.cp_s.push_back(nearest(c[0], c[2], &dist));
        p.cp_y.push_back(c[1]);
        if (dist > 2) {
            builder_fail(b, "%s: the lines' racing line misses a checkpoint by %.1f ft", t.dir, dist);
            return;
        }
    }
    double gx = 0, gz = 0;
    for (const auto &s : g.start) {
        gx += s[0];
        gz += s[2];
    }
    gx /= (double)g.start.size();
    gz /= (double)g.start.size();
    double gate_dist;
    p.gate_s = nearest(gx, gz, &gate_dist);

    // Segment boundaries as checkpoint indices, lead-in then lap.
    std::vector<int> first, lap;
    for (int e : g.first_lap)
        if (e < 100000)
            first.push_back(e);
    for (int e : g.normal_lap)
        if (e < 100000)
            lap.push_back(e);
    const int rows = (int)(first.size() + lap.size());
    auto cp_s = [&](int cp) { return p.cp_s[(size_t)cp % p.cp_s.size()]; };
    // Row r: start arc, length; row 0 from the gates.
    std::vector<double> row_start(rows), row_len(rows);
    for (int r = 0; r < rows; r++) {
        double from, to;
        if (r < (int)first.size()) {
            from = r == 0 ? p.gate_s : cp_s(first[r - 1]);
            to = cp_s(first[r]);
        } else {
            int k = r - (int)first.size(), n = (int)lap.size();
            from = cp_s(lap[(k + n - 1) % n]);
            to = cp_s(lap[k]);
        }
        row_start[r] = from;
        row_len[r] = arc_ahead(from, to, p.L);
    }
    auto next_row = [&](int r) {
        int nf = (int)first.size(), nl = (int)lap.size();
        return r + 1 < nf + nl ? r + 1 : nf + ((r + 1 - nf) % nl);
    };

    static const char *const names[3] = {"lines_novice", "lines_amateur", "lines_expert"};
    static const double scales[3] = {0.8, 0.9, 1.0};
    // Five lanes 3 ft apart over the middle of the track: with three, forty robots rode in three
    // files, boxed in behind each other and bumping one another over.
    const double offsets[5] = {-6.0, -3.0, 0.0, 3.0, 6.0};
    // The start lanes begin behind the grid's last row: the race puts riders beyond the gates'
    // count in rows 10 ft apart behind them, and a robot behind its lane's first point held that
    // point's walking pace as its target, braked hard out of the launch and went over the bars.
    const int grid_rows = (race_slots + (int)g.start.size() - 1) / (int)g.start.size();
    const double behind = grid_row_feet * grid_rows;
    for (int level = 0; level < 3; level++) {
        double scale = scales[level];
        std::string out = builder_format("ct03 %d\n", rows);
        for (int r = 0; r < rows; r++) {
            int nr = next_row(r);
            int own = travel_steps(p, row_start[r], row_len[r], r == 0, scale);
            int both = own + travel_steps(p, row_start[nr], row_len[nr], false, scale);
            std::vector<lane_points> lanes;
            if (r == 0) {
                // Each gate's lane merges into the lane on its own side, in the gates' order
                // across the pad, so no two start lanes cross (gate k to lane k mod 5 had them
                // cutting across each other's files right after the launch).
                const line_sample &c = at(p, p.gate_s);
                std::vector<double> across;
                for (const auto &s : g.start)
                    across.push_back((s[0] - c.x) * -c.tz + (s[2] - c.z) * c.tx);
                const double lo = *std::min_element(across.begin(), across.end());
                const double hi = *std::max_element(across.begin(), across.end());
                const int last = (int)std::size(offsets) - 1;
                for (size_t k = 0; k < g.start.size() && k < 45; k++) {
                    double o = across[k];
                    int to = hi > lo ? (int)std::lround((o - lo) / (hi - lo) * last) : last / 2;
                    lanes.push_back(lay_lane(p, p.gate_s - behind, row_len[0] + behind, o, offsets[to], behind,
                                             std::min(150.0, row_len[0]), true, scale));
                }
            } else {
                for (double o : offsets)
                    lanes.push_back(lay_lane(p, row_start[r], row_len[r], o, o, 0, 0, false, scale));
            }
            out += builder_format("%d\n", (int)lanes.size());
            for (const lane_points &l : lanes) {
                out += builder_format("%d %d %d 0 1000000 1000000 0 0 0\n", l.count, own, both);
                out += l.text;
            }
        }
        builder_put_member(b, "zzzz.saf", std::string(t.dir) + "/" + names[level], builder_text(out));
    }
}

} // namespace

// Named to run after the track generator.
BUILDER_GENERATOR(track_lines)
{
    static const std::vector<line_jump> no_jumps;
    generate_lines(b, {"copperhollow", &copperhollow_line, &copperhollow_jumps});
    generate_lines(b, {"pebblepit", &pebblepit_line, &no_jumps});
}
