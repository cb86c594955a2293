// Lines files of the line_sample tracks ("lines_novice", "lines_amateur", "lines_expert"), so robots
// know the tracks on a fresh data set. The lanes are laid geometrically along each track's
// racing line: the same closed curve the track generator carves (its control points are
// shared with it and checked against the track's own checkpoints), with target speeds from
// the curvature, the start launch and braking limits, sampled every quarter second as a
// human rider's pass is. Row 0 holds one lane from every spot of the start grid; the other rows
// hold five parallel lanes. They carry no tests: the robots' own runs and human passes grade them.
// Runs after the track generator, whose "timing_gates" it reads.
#include "sim/race_state.h"
#include "tools/builder.h"
#include "track/gates.h"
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

// The race reset puts grid row j this many rows behind its gate (j + 1/16).
constexpr double grid_row_offset = 0.0625;
// The start lanes of one file end at least this far apart along the line (a pick marks lanes
// ending within 3 ft as used), the row behind this much sooner.
constexpr double end_apart = 4.0;
// A grid spot's start lane begins this far behind its rider (the rows stand 10 ft apart): he is
// never behind his lane's first point, and it is his nearest lane by far.
constexpr double start_lane_lead = 3.0;


struct gates_file {
    std::vector<std::array<double, 3>> start;
    std::vector<double> start_yaw;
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
            if (sscanf(line.c_str(), "[%lf %lf %lf] %lf", &x, &y, &z, &yaw) == 4) {
                g.start.push_back({x, y, z});
                g.start_yaw.push_back(yaw);
            }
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
// A grid file: the start lane runs straight from `from` along `dir` for the first `straight`
// feet (the riders of a gate stand in a straight file behind it, whatever the line does behind
// the pad), then along the line.
struct lane_file {
    double from[2] = {0, 0};
    double dir[2] = {0, 0};
    double straight = 0;
};

lane_points lay_lane(const track_plan &p, double s0, double len, double o0, double o1, double blend_from, double blend,
                     bool launch, double scale, const lane_file *file = nullptr)
{
    lane_points out;
    double d = 0;
    auto point = [&](double d) {
        const line_sample &c = at(p, s0 + d);
        double o = o0 + (o1 - o0) * smoothstep01(blend > 0 ? (d - blend_from) / blend : 1);
        double v = speed_at(p, s0 + d) * scale;
        if (launch)
            v = std::min(v, std::sqrt(2 * 14.0 * (d + 1)));
        // Curvature sign for the lean: heading change over the next 10 ft.
        const line_sample &n = at(p, s0 + d + 10);
        double turn = c.tx * n.tz - c.tz * n.tx; // > 0 turning right (x right, z back)
        double lean = -std::atan(v * v / (32 * std::max(10 / std::max(std::fabs(turn), 1e-6), 1.0))) * (turn > 0 ? 1 : -1);
        double x = c.x - c.tz * o, z = c.z + c.tx * o;
        if (file && d < file->straight) {
            x = file->from[0] + file->dir[0] * d;
            z = file->from[1] + file->dir[1] * d;
            lean = 0;
        }
        out.text += builder_format("[%f %f %f] %f %f\n", x, height_at(p, s0 + d) + 2.0, z, in_flight(p, s0 + d) ? -v : v,
                                   lean);
        out.count++;
        return v;
    };
    while (d < len)
        d += std::max(point(d) * 0.25, 2.0);
    // A lane whose end was set apart from the others' ends closes exactly there.
    if (file)
        point(len);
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
    // The lanes across the track (see racing_lane_spacing): with three lanes, forty robots rode in
    // three files, boxed in behind each other and bumping one another over; with five 3 ft apart
    // over the middle, neighbours' traffic boxes overlapped, so a rider held up the one beside
    // him, that one the next, and a crowd slowed to a stand.
    std::vector<double> offsets;
    for (int k = 0; k < racing_lane_count; k++)
        offsets.push_back((k - (racing_lane_count - 1) / 2.0) * racing_lane_spacing);
    const size_t gate_count = g.start.size();
    const int spots = std::min(race_slots, lanes_per_segment);
    for (int level = 0; level < 3; level++) {
        double scale = scales[level];
        std::string out = builder_format("ct03 %d\n", rows);
        for (int r = 0; r < rows; r++) {
            int nr = next_row(r);
            int own = travel_steps(p, row_start[r], row_len[r], r == 0, scale);
            int both = own + travel_steps(p, row_start[nr], row_len[nr], false, scale);
            std::vector<lane_points> lanes;
            if (r == 0) {
                // One lane from every spot of the grid (gate k, row j: the race reset's layout),
                // starting just behind the rider, so each robot's nearest lane is its own: a lane per
                // gate began behind the last row, far from the front rows, whose robots took
                // whichever lane was free and cut across the files. It runs straight along the
                // gate's heading to the gate line (the file stands straight, whatever the line
                // does behind the pad), then along the line at the gate's own offset, easing
                // into the nearest lane when a gate stands off the lanes. The lanes of one file
                // end apart along the line: a pick makes every lane ending within 3 ft of its end
                // used for a while, and the next robot of the file took another file's lane.
                // The rows behind end short of the first checkpoint, where the next lanes begin:
                // ending past it, the last rows' paths ran back to the next lane's start, the
                // point advance waited there and they crawled the first turn, 15 s and more
                // from the gate drop to the first checkpoint.
                const line_sample &c = at(p, p.gate_s);
                for (int spot = 0; spot < spots; spot++) {
                    size_t k = (size_t)spot % gate_count;
                    int j = spot / (int)gate_count;
                    double o = (g.start[k][0] - c.x) * -c.tz + (g.start[k][2] - c.z) * c.tx;
                    double to = offsets[0];
                    for (double x : offsets)
                        if (std::fabs(x - o) < std::fabs(to - o))
                            to = x;
                    double back = racing_grid_row_feet * (j + grid_row_offset) + start_lane_lead;
                    lane_file file;
                    // The grid stands along the gate's yaw, forward (-sin, -cos).
                    file.dir[0] = -std::sin(g.start_yaw[k]);
                    file.dir[1] = -std::cos(g.start_yaw[k]);
                    file.from[0] = g.start[k][0] - file.dir[0] * back;
                    file.from[1] = g.start[k][2] - file.dir[1] * back;
                    file.straight = back;
                    lanes.push_back(lay_lane(p, p.gate_s - back, row_len[0] + back - end_apart * j, o, to, back,
                                             std::min(150.0, row_len[0]), true, scale, &file));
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
