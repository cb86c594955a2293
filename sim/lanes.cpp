// Lines files: "ct03 rows", then per row a lane count and per lane nine statistics and its
// points. Files come from the user's home folder or the data set, so every count is checked
// before it is trusted: a damaged file loads what came before the damage, never more.
#include "sim/lanes.h"

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/helpers.h"
#include "data/stream.h"
#include "track/track.h"

// Keeps the table of riding lines for the current track, with a fixed number of lane slots per
// track segment, and moves it between memory and the lines files. Loading empties the table and
// fills it lane by lane through lane_read; saving writes the occupied slots back. lane_estimate
// turns a lane's statistics into an expected time in steps, which lines_worst_lane uses to pick a
// lane to give up. lines_prune combines that choice with a count of crossings to thin out crowded
// rows. A slot is free when its point_count is 0, and its points are heap memory that lane_empty
// releases.
const char *const lines_file_list[3] = {"lines_novice", "lines_amateur", "lines_expert"};
// While this is 0, lines_save writes nothing.
int lines_learning = 1;

namespace {

constexpr int five_seconds = 640; // trunc(5 / step)
constexpr int stat_limit = 65535;
constexpr int sum_limit = 100000000;

bool is_lines_file_name(const char *file)
{
    if (!file)
        return false;
    for (const char *name : lines_file_list)
        if (strcmp(name, file) == 0)
            return true;
    return false;
}

float dist2(const line_point &a, const line_point &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Whether some segment of a crosses some segment of b (in x and z).
bool lanes_cross(const lane &a, const lane &b)
{
    // Two segments cross when each one's line separates the other's ends; one test alone would
    // also accept segments that lie well apart. Lanes of fewer than two points have no segment and
    // never cross.
    for (int i = 0; i + 1 < a.point_count; i++)
        for (int j = 0; j + 1 < b.point_count; j++)
            if (line_separates(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1]) &&
                line_separates(b.points[j], b.points[j + 1], a.points[i], a.points[i + 1]))
                return true;
    return false;
}

} // namespace

// Zero without a table, so the loops that run over all rows do nothing then.
int lines_rows() { return lines ? the_track.gates.first_segments + the_track.gates.lap_segments : 0; }

lane *lines_lane(int row, int k)
{
    if (!lines || row < 0 || row >= lines_rows() || k < 0 || k >= lines_row_lanes)
        return nullptr;
    // Slots of one row lie next to each other, so callers may index from the pointer to lane 0
    // across the row.
    return lines + row * lines_row_lanes + k;
}

// Leaves last_picked alone; lines_reset_picks handles that. The points must be null or from the
// heap when this is called.
void lane_empty(lane *l)
{
    free(l->points);
    l->points = nullptr;
    l->point_count = 0;
    l->time_a = l->time_b = lane_time_none;
    l->tests = 0;
    l->best_a = l->best_b = lane_time_none;
    l->sum_a = l->sum_b = 0;
    l->failures = 0;
    l->id = 0;
}

void lines_clear()
{
    int n = lines_rows() * lines_row_lanes;
    for (int i = 0; i < n; i++)
        lane_empty(&lines[i]);
}

void lines_reset_picks()
{
    int n = lines_rows() * lines_row_lanes;
    for (int i = 0; i < n; i++)
        lines[i].last_picked = lane_never_picked;
}

// Returns 0 when the text cannot be followed any further, and 1 when the lane was read past, even
// if it was dropped or into is null. The caller can go on to the next lane only after a 1.
int lane_read(stream *in, lane *into)
{
    int v[9];
    if (stream_scanf(in, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]) != 9)
        return 0;
    int count = v[0];
    if (count < 0 || count > lane_point_limit) {
        console_printf("Warning: lines file: lane of %d points\n", count);
        return 0;
    }
    // Negative statistics would turn the estimates into divisions by zero; such a lane is
    // read past and dropped.
    bool damaged = false;
    for (int k = 1; k < 9; k++)
        if (v[k] < 0)
            damaged = true;
    // Points are gathered here first, so the target slot changes only once the whole lane has been
    // read and found sound.
    std::vector<line_point> points;
    for (int i = 0; i < count; i++) {
        line_point p;
        if (stream_scanf(in, " [ %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5)
            return 0; // the lane stays as it was
        // Reading goes on after a bad value, so that the stream ends up at the start of the next
        // lane.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.speed) ||
            !std::isfinite(p.lean))
            damaged = true;
        if (into)
            points.push_back(p);
    }
    if (damaged) {
        console_printf("Warning: lines file: damaged lane dropped\n");
        return 1;
    }
    if (!into)
        return 1;
    lane_empty(into);
    if (count > 0) {
        into->points = (line_point *)xmalloc(sizeof(line_point) * count);
        memcpy(into->points, points.data(), sizeof(line_point) * count);
    }
    into->point_count = count;
    into->time_a = v[1];
    into->time_b = v[2];
    into->tests = v[3];
    into->best_a = v[4];
    into->best_b = v[5];
    into->sum_a = v[6];
    into->sum_b = v[7];
    into->failures = v[8];
    into->id = ++lane_id_counter;
    // Halves the counts until they fit while keeping the averages: 200000 tests with sum_b
    // 20000000 become 50000 with 5000000 after two passes, still 100 per test. The bound on n ends
    // the loop when tests is down to 1 or 0 and sum_b can shrink no more.
    for (int n = 0; n < 17 && (into->sum_b > sum_limit || into->tests > stat_limit || into->failures > stat_limit); n++) {
        int h = into->tests / 2;
        if (h != 0) {
            // Dividing before multiplying keeps the product within int, at the cost of the
            // average's fraction.
            into->sum_a = h * (into->sum_a / into->tests);
            into->sum_b = h * (into->sum_b / into->tests);
            into->tests = h;
        }
        into->failures /= 2;
    }
    // Catches what halving left too large, such as a huge sum on a single test, or sum_a, which
    // the loop does not check.
    into->sum_a = std::min(into->sum_a, sum_limit);
    into->sum_b = std::min(into->sum_b, sum_limit);
    into->tests = std::min(into->tests, stat_limit);
    into->failures = std::min(into->failures, stat_limit);
    return 1;
}

// Returns 1 only when every row was read. The old table is gone even when the file cannot be
// opened, and after damage the lanes read so far stay loaded.
int lines_load(const char *file)
{
    lines_clear();
    if (!the_track.track_dir || !lines || !file)
        return 0;
    char *name = track_file_name(file);
    stream *in = stream_open(name, "rb");
    free(name);
    if (!in)
        return 0;
    int rows = 0;
    int complete = 0;
    // Rows are matched to segments by position, so a file with another row count is refused whole.
    if (stream_scanf(in, "ct03 %d ", &rows) != 1 || rows != lines_rows()) {
        console_printf("Warning: '%s' is not a lines file of this track\n", file);
    } else {
        int row = 0;
        for (; row < rows; row++) {
            int count = 0;
            if (stream_scanf(in, " %d ", &count) != 1)
                break;
            if (count < 0)
                break;
            if (debug_level > 0)
                tavl_log("%d: %d\n", row, count);
            int a = 0;
            // Lanes beyond the slots of a row are still parsed, with a null target, to reach the
            // next row.
            for (; a < count; a++)
                if (!lane_read(in, a < lines_row_lanes ? lines_lane(row, a) : nullptr))
                    break;
            if (a < count)
                break;
        }
        complete = row == rows;
        if (!complete)
            console_printf("Warning: '%s' is damaged after row %d\n", file, row);
    }
    stream_close(in);
    return complete;
}

int lines_write(stream *out)
{
    int rows = lines_rows();
    if (stream_printf(out, "ct03 %d\n", rows) < 0)
        return 0;
    for (int r = 0; r < rows; r++) {
        // The count precedes the lanes in the file, so the occupied slots are counted first. Free
        // slots are not written, so lanes may change slot on the next load.
        int used = 0;
        for (int k = 0; k < lines_row_lanes; k++)
            used += lines_lane(r, k)->point_count > 0;
        if (stream_printf(out, "%d\n", used) < 0)
            return 0;
        for (int k = 0; k < lines_row_lanes; k++) {
            const lane *l = lines_lane(r, k);
            if (l->point_count <= 0)
                continue;
            if (stream_printf(out, "%d %d %d %d %d %d %d %d %d\n", l->point_count, l->time_a, l->time_b, l->tests,
                              l->best_a, l->best_b, l->sum_a, l->sum_b, l->failures) < 0)
                return 0;
            for (int i = 0; i < l->point_count; i++) {
                const line_point &p = l->points[i];
                if (stream_printf(out, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) < 0)
                    return 0;
            }
        }
    }
    return 1;
}

int lines_save(const char *file)
{
    if (!lines_learning || !the_track.track_dir || !lines)
        return 0;
    // Only the three lines files are ever rewritten beside the track.
    if (!is_lines_file_name(file))
        return 0;
    return track_file_save(file, [](stream *out, void *) { return lines_write(out); }, nullptr);
}

int line_separates(const line_point &a, const line_point &b, const line_point &c, const line_point &d)
{
    // The sign tells the side of the line through a and b in x and z. With a at (0, 0) and b at
    // (4, 0) it is 4 * z, so z = -1 and z = 1 are separated. A point exactly on the line counts
    // with the positive side.
    auto side = [&](const line_point &p) { return (a.z - b.z) * (p.x - a.x) + (b.x - a.x) * (p.z - a.z); };
    return (side(c) < 0) != (side(d) < 0);
}

int lane_estimate(const lane *l)
{
    long long e;
    // A tested lane costs its mean time plus five seconds scaled by its share of failures: sum_b
    // 2000 over 4 tests with 1 failure gives 500 + 640 / 5 = 628.
    if (l->tests > 0)
        e = l->sum_b / l->tests + (long long)five_seconds * l->failures / (l->tests + std::max(l->failures, 0));
    else
        e = (long long)l->time_b * 5 / 4 + (l->failures > 0 ? five_seconds : 0);
    return (int)std::min<long long>(e, INT_MAX);
}

// Returns the slot with the highest estimate, the lowest slot on a tie, or -1 when no lane may be
// given up.
int lines_worst_lane(int row)
{
    lane *base = lines_lane(row, 0);
    if (!base)
        return -1;
    int e[lines_row_lanes];
    int good = 0;
    for (int i = 0; i < lines_row_lanes; i++) {
        e[i] = lane_estimate(&base[i]);
        good += base[i].tests > base[i].failures;
    }
    for (int i = 0; i < lines_row_lanes; i++) {
        if (base[i].point_count <= 0)
            continue;
        bool alone = true;
        // Squared distance, so another lane starting less than 2 away ends the search.
        for (int j = 0; j < lines_row_lanes && alone; j++)
            if (j != i && base[j].point_count > 0 && dist2(base[i].points[0], base[j].points[0]) < 4)
                alone = false;
        // A lane with no neighbour at its start is judged a quarter faster, 800 as 600, which
        // makes it less likely to be given up.
        if (alone)
            e[i] = (int)(3LL * e[i] / 4);
    }
    int kept = -1;
    for (int i = 0; i < lines_row_lanes; i++) {
        if (base[i].point_count <= 0)
            continue;
        // While 22 or fewer lanes have more tests than failures, those lanes are exempt.
        if (good <= 22 && base[i].tests > base[i].failures)
            continue;
        if (kept < 0 || e[i] > e[kept])
            kept = i;
    }
    return kept;
}

// Works only on the rows of the first segments. Each pass empties at most two lanes: the one
// picked by crossings, then the worst by estimate.
void lines_prune()
{
    for (int row = 0; row < the_track.gates.first_segments && row < lines_rows(); row++) {
        lane *base = lines_lane(row, 0);
        int u = 0;
        for (int i = 0; i < lines_row_lanes; i++)
            u += base[i].point_count > 0;
        while (u > 43) {
            // Counted anew in each pass, since emptying lanes changes how many others a lane
            // crosses.
            int m[lines_row_lanes] = {};
            for (int i = 0; i < lines_row_lanes; i++) {
                if (base[i].point_count < 2)
                    continue;
                for (int j = 0; j < lines_row_lanes; j++)
                    if (j != i && base[j].point_count >= 2 && lanes_cross(base[i], base[j]))
                        m[i]++;
            }
            int chosen = -1;
            for (int l = 0; l < lines_row_lanes; l++) {
                if (m[l] <= 0)
                    continue;
                if (chosen < 0 || m[l] > m[chosen]) {
                    chosen = l;
                    continue;
                }
                if (m[l] != m[chosen])
                    continue;
                const lane &a = base[l], &c = base[chosen];
                if ((a.tests > 0 && c.tests == 0) || (a.tests > 0 && c.tests > 0 && a.sum_b / a.tests < c.sum_b / c.tests) ||
                    (a.tests == 0 && c.tests == 0 && a.time_b < c.time_b))
                    chosen = l;
            }
            if (chosen >= 0)
                lane_empty(&base[chosen]);
            // Asked after the crossing lane is gone, so the same slot is not chosen twice and lone
            // starts are judged on what remains.
            int worst = lines_worst_lane(row);
            if (worst >= 0)
                lane_empty(&base[worst]);
            u -= 2;
        }
    }
}
