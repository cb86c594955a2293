// The planner: lanes connect when the next one starts on the arc the previous one ended on;
// the cheapest closed chain round the lap and the cheapest lead-in to it become best_lines.
#include "sim/planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base.h"
#include "track/track.h"

namespace {

constexpr float step = 1.0f / 128;
constexpr float five = 640.0f;

float hdist2(const plan_point &c, const line_point &p)
{
    float dx = p.x - c.x, dz = p.z - c.z;
    return dx * dx + dz * dz;
}

// The connection matrix of a row and the next row's, kept between plans: it depends only on
// the lanes of the two rows, which are known by their ids (a new lane always gets a new id;
// a new table restarts the ids, so the table's address and size are part of the key).
struct connection_cache {
    const lane *table = nullptr;
    int rows = 0;
    int ids[2][lanes_per_segment] = {};
    bool conn[lanes_per_segment][lanes_per_segment] = {};
    // The successors of every lane, ascending, ended by plan_no_lane.
    unsigned char next[lanes_per_segment][lanes_per_segment + 1] = {};
};
std::vector<connection_cache> connections;

const connection_cache &connection_matrix(int row_from, int row_to)
{
    if ((int)connections.size() < lines_rows())
        connections.resize((size_t)lines_rows());
    connection_cache &c = connections[(size_t)row_from];
    const lane *from = lines_lane(row_from, 0), *to = lines_lane(row_to, 0);
    bool same = c.table == lines && c.rows == lines_rows();
    for (int k = 0; k < lanes_per_segment && same; k++)
        same = c.ids[0][k] == from[k].id && c.ids[1][k] == to[k].id;
    if (same)
        return c;
    c.table = lines;
    c.rows = lines_rows();
    for (int k = 0; k < lanes_per_segment; k++) {
        c.ids[0][k] = from[k].id;
        c.ids[1][k] = to[k].id;
    }
    for (int i = 0; i < lanes_per_segment; i++) {
        int n = 0;
        for (int j = 0; j < lanes_per_segment; j++) {
            c.conn[i][j] = lanes_connect(&from[i], &to[j]);
            if (c.conn[i][j])
                c.next[i][n++] = (unsigned char)j;
        }
        c.next[i][n] = plan_no_lane;
    }
    return c;
}

} // namespace

int plan_row(int s)
{
    if (s < the_track.gates.first_segments)
        return s;
    if (the_track.gates.lap_segments <= 0)
        return -1;
    return the_track.gates.first_segments + (s - the_track.gates.first_segments) % the_track.gates.lap_segments;
}

int lane_cost(const lane *l, int type)
{
    int t = l->tests, f = l->failures;
    float share = t + f > 0 ? (float)f / (float)(t + f) : 0;
    switch (type) {
    case 0:
        return t < 5 ? 1000000 : (int)(l->sum_a / (float)t + std::min(1.0f, share) * five);
    case 1:
        return t < 5 ? 1000000 : (int)(l->sum_a / (float)t + std::min(1.0f, 8.0f / 7.0f * share) * five);
    case 2:
        return t < 1 ? 1000000 : (int)(l->sum_a / (float)t + std::min(1.0f, 4 * share) * five);
    default: {
        if (t + f > 5 && f > 4 * t)
            return 100000;
        unsigned v = (unsigned)(t + 4 * f);
        int k = 0;
        while (v) {
            k++;
            v >>= 1;
        }
        return k == 0 ? 0 : (k + 4) * 1000;
    }
    }
}

plan_point circle_center_xz(const line_point &p1, const line_point &p2, const line_point &p3)
{
    // Centre = m + t (d.z, -d.x) with m the midpoint of p1 p2 and d = p2 - p1; t solves
    // |c - p2|^2 = |c - p3|^2, a linear equation in t.
    float mx = (p1.x + p2.x) * 0.5f, mz = (p1.z + p2.z) * 0.5f;
    float ux = p2.z - p1.z, uz = -(p2.x - p1.x);
    // 2 (c . (p3 - p2)) = |p3|^2 - |p2|^2
    float ex = p3.x - p2.x, ez = p3.z - p2.z;
    float det = 2 * (ux * ex + uz * ez);
    float rhs = (p3.x * p3.x + p3.z * p3.z) - (p2.x * p2.x + p2.z * p2.z) - 2 * (mx * ex + mz * ez);
    float t = std::fabs(det) <= 1e-6f ? 1000000.0f : rhs / det;
    return {mx + t * ux, p1.y, mz + t * uz};
}

int lanes_connect(const lane *i, const lane *j)
{
    if (i->point_count <= 2 || j->point_count <= 1)
        return 0;
    const line_point *a = i->points + i->point_count - 3;
    plan_point c = circle_center_xz(a[0], a[1], a[2]);
    float rho2 = hdist2(c, a[2]);
    if (std::fabs(a[2].speed) > std::fabs(j->points[0].speed) + 15)
        return 0;
    float rho = std::sqrt(rho2);
    float d1s = hdist2(c, j->points[0]);
    float lo = std::max(rho - 2.5f, 0.0f), hi = rho + 2.5f;
    if (d1s < lo * lo || d1s > hi * hi)
        return 0;
    float d1 = std::sqrt(d1s), d2 = std::sqrt(hdist2(c, j->points[1]));
    return std::fabs(d2 - d1) <= 2 ? 1 : 0;
}

void lines_dp(plan_back *back, plan_costs &d, int a, int b, int type)
{
    static plan_costs next;
    for (int n = a; n < a + b; n++) {
        int row = plan_row(n), row_next = plan_row(n + 1);
        const lane *lanes = lines_lane(row, 0);
        if (!lanes || !lines_lane(row_next, 0)) {
            for (auto &line : d)
                for (int &v : line)
                    v = plan_unreachable;
            continue;
        }
        const connection_cache &cc = connection_matrix(row, row_next);
        int c[lanes_per_segment];
        for (int j = 0; j < lanes_per_segment; j++)
            c[j] = lane_cost(&lanes[j], type);
        if (n == a) {
            for (int j = 0; j < lanes_per_segment; j++)
                for (int k = 0; k < lanes_per_segment; k++)
                    d[j][k] = cc.conn[j][k] ? c[j] : plan_unreachable;
            if (back)
                for (int x = 0; x < lanes_per_segment; x++)
                    for (int k = 0; k < lanes_per_segment; k++)
                        back[0][x][k] = cc.conn[x][k] ? (unsigned char)x : (unsigned char)plan_no_lane;
            continue;
        }
        // Relax along the connections only: for each reachable lane j, its successors i.
        // Predecessors are visited in ascending order and only a strictly smaller sum wins,
        // so equal sums keep the lowest j.
        for (int x = 0; x < lanes_per_segment; x++) {
            int *out = next[x];
            for (int i = 0; i < lanes_per_segment; i++)
                out[i] = plan_unreachable;
            unsigned char from[lanes_per_segment];
            for (int i = 0; i < lanes_per_segment; i++)
                from[i] = plan_no_lane;
            for (int j = 0; j < lanes_per_segment; j++) {
                if (d[x][j] >= plan_unreachable)
                    continue;
                int sum = c[j] + d[x][j];
                if (sum >= plan_unreachable)
                    continue;
                for (const unsigned char *i = cc.next[j]; *i != plan_no_lane; i++)
                    if (sum < out[*i]) {
                        out[*i] = sum;
                        from[*i] = (unsigned char)j;
                    }
            }
            if (back)
                memcpy(back[n - a][x], from, sizeof from);
        }
        memcpy(d, next, sizeof next);
    }
}

void lines_lane_reach(int a, int b, int type, int out[lanes_per_segment])
{
    // Backwards, each lane's cheapest way to the end is found once for every lane that
    // reaches it, not once per starting lane. While no sum can reach plan_unreachable (no
    // cost below 0 and b of the largest below it), the forward program never drops a sum,
    // and integer minima of sums are the same in any order; otherwise it runs as it is.
    std::vector<int> costs((size_t)std::max(b, 0) * lanes_per_segment);
    long long largest = 0;
    bool plain = b > 0;
    for (int n = a; n < a + b && plain; n++) {
        const lane *lanes = lines_lane(plan_row(n), 0);
        if (!lanes || !lines_lane(plan_row(n + 1), 0)) {
            // A segment without lanes leaves every chain unreachable.
            for (int x = 0; x < lanes_per_segment; x++)
                out[x] = plan_unreachable;
            return;
        }
        for (int j = 0; j < lanes_per_segment; j++) {
            int c = lane_cost(&lanes[j], type);
            plain = plain && c >= 0;
            largest = std::max(largest, (long long)c);
            costs[(size_t)(n - a) * lanes_per_segment + (size_t)j] = c;
        }
    }
    if (!plain || largest * b >= plan_unreachable) {
        static plan_costs d;
        lines_dp(nullptr, d, a, b, type);
        for (int x = 0; x < lanes_per_segment; x++) {
            out[x] = plan_unreachable;
            for (int j = 0; j < lanes_per_segment; j++)
                out[x] = std::min(out[x], d[x][j]);
        }
        return;
    }
    int to_end[lanes_per_segment], here[lanes_per_segment];
    for (int &v : to_end)
        v = 0;
    for (int n = a + b - 1; n >= a; n--) {
        const connection_cache &cc = connection_matrix(plan_row(n), plan_row(n + 1));
        const int *c = &costs[(size_t)(n - a) * lanes_per_segment];
        for (int j = 0; j < lanes_per_segment; j++) {
            int rest = plan_unreachable;
            for (const unsigned char *i = cc.next[j]; *i != plan_no_lane; i++)
                rest = std::min(rest, to_end[*i]);
            here[j] = rest >= plan_unreachable ? plan_unreachable : c[j] + rest;
        }
        memcpy(to_end, here, sizeof here);
    }
    memcpy(out, to_end, sizeof to_end);
}

namespace {

// Walks the back tables from the lane `arrive` reached after the last segment, for a chain
// that began on lane `start`, and writes best_lines[type] for rows of segments a .. a + b - 1.
void write_chain(const std::vector<plan_back> &back, int a, int b, int start, int arrive, int type)
{
    int rows = lines_rows();
    int lane_at = arrive;
    for (int k = b - 1; k >= 1; k--) {
        int row = plan_row(a + k);
        int j = lane_at < plan_no_lane ? back[k][start][lane_at] : plan_no_lane;
        const lane *l = j < plan_no_lane ? lines_lane(row, j) : nullptr;
        best_lines[type * rows + row] = l && l->tests >= 5 ? l->id : 0;
        lane_at = j;
    }
    const lane *l = lines_lane(plan_row(a), start);
    best_lines[type * rows + plan_row(a)] = l && l->tests >= 5 ? l->id : 0;
}

} // namespace

void lines_best_line(int type, int *lap_cost, int *lead_cost)
{
    if (!lines || lines_rows() <= 0 || !best_lines)
        return;
    std::vector<plan_back> back((size_t)std::max(the_track.gates.first_segments, the_track.gates.lap_segments));
    static plan_costs d;
    lines_dp(back.data(), d, the_track.gates.first_segments, the_track.gates.lap_segments, type);
    int b = 0;
    for (int x = 1; x < lanes_per_segment; x++)
        if (d[x][x] < d[b][b])
            b = x;
    int lap = d[b][b];
    // The lap's last lane is the one that arrives back on b: walk from (b, b).
    write_chain(back, the_track.gates.first_segments, the_track.gates.lap_segments, b, b, type);
    lines_dp(back.data(), d, 0, the_track.gates.first_segments, type);
    int m = 0;
    for (int x = 1; x < lanes_per_segment; x++)
        if (d[x][b] < d[m][b])
            m = x;
    int lead = d[m][b];
    write_chain(back, 0, the_track.gates.first_segments, m, b, type);
    if (debug_level > 0) {
        tavl_log("First lap: %f\n", lead * step);
        tavl_log("Normal lap: %f\n", lap * step);
    }
    if (lap_cost)
        *lap_cost = lap;
    if (lead_cost)
        *lead_cost = lead;
}

void autopilot_plan_lines()
{
    if (lines_rows() <= 0)
        return;
    for (int t = 0; t < 3; t++)
        lines_best_line(t, nullptr, nullptr);
}

int best_line_id(int type, int row)
{
    if (!best_lines || type < 0 || type > 2 || row < 0 || row >= lines_rows())
        return 0;
    return best_lines[type * lines_rows() + row];
}
