// The line learner. Paths are sampled every 32 steps into one of two buffers by segment
// parity, so at each segment boundary the path of the segment before (with the time of its
// own segment and of the one after it) can be offered as a lane.
#include "sim/learner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/helpers.h"
#include "data/vec.h"
#include "sim/checkpoint.h"
#include "sim/lanes.h"
#include "sim/ode_util.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

constexpr float step = sim_step_f;
// Set by lines_learn_step just before rider_checkpoint_update and read by human_boundary inside
// that call, so it holds for the rider being stepped and for no other.
int passed_before = 0; // checkpoints_passed before this step's passage test

float frame_speed(const rider *r)
{
    return (float)vec3_length(ode_linear_vel(r->bodies[body_frame]));
}

int known(const rider *r, int i) { return rider_checkpoint_step(r, i) != -1; }
// A boundary of -1 stands for the race's step 0, so the first segment is timed from there. Callers
// test the passages with all_known first, as an unknown one would give -1 as its time.
int time_at(const rider *r, int b) { return b < 0 ? 0 : rider_checkpoint_step(r, b); }

// The two boundary passages before e (-1 where there are fewer).
void boundaries_before(int e, int *b0, int *b1)
{
    *b0 = *b1 = -1;
    // The nearest boundary goes to b1 and the one before it to b0. With a single boundary before
    // e, b0 stays -1.
    int found = 0;
    for (int n = e - 1; n >= 0 && found < 2; n--)
        if (checkpoint_is_boundary(n)) {
            if (found == 0)
                *b1 = n;
            else
                *b0 = n;
            found++;
        }
}

bool all_known(const rider *r, int from, int to)
{
    // b0 may be -1, hence the clamp to the first passage.
    for (int n = std::max(from, 0); n <= to; n++)
        if (!known(r, n))
            return false;
    return true;
}

void empty_human_paths(rider *r)
{
    r->path[0].count = 0;
    r->path[1].count = 0;
}

void forget_lanes(rider *r)
{
    for (int &id : r->segment_lanes)
        id = 0;
}

// Robots remember a lane by id, not by slot: when human_offer puts another lane into the slot the
// id changes, and a late result finds nothing instead of counting for the newcomer. Id 0 means no
// lane.
lane *lane_by_id(int row, int id)
{
    if (id == 0)
        return nullptr;
    for (int k = 0; k < lanes_per_segment; k++) {
        lane *l = lines_lane(row, k);
        if (l && l->id == id)
            return l;
    }
    return nullptr;
}

void robot_boundary(rider *r, int e)
{
    // w is the segment that ends at e. The lane that can be tested now is the one of w - 1,
    // because its time_b runs to the end of the segment after it.
    int w = checkpoint_segment(e);
    if (w <= 0 || !lines) {
        empty_human_paths(r);
        return;
    }
    int n = r->robot_path.count;
    const line_point *pts = (const line_point *)r->robot_path.items;
    bool lost = n == 0;
    if (!lost) {
        int v = (int)path_progress(r);
        // Progress 0, or progress past the end, clamps p and q to the same point. Then l2 is 0,
        // the distance counts as 0 and the speed test alone decides.
        const line_point &p = pts[std::clamp(v - 1, 0, n - 1)], &q = pts[std::clamp(v, 0, n - 1)];
        const dReal *x = ode_position(r->bodies[body_frame]);
        float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        float ox = (float)x[0] - p.x, oy = (float)x[1] - p.y, oz = (float)x[2] - p.z;
        float l2 = dx * dx + dy * dy + dz * dz;
        float d2 = 0;
        if (l2 > 0) {
            // Squared distance from the line through p and q, from the cross product of the offset
            // and the direction: |o x d|^2 / |d|^2.
            float cx = oy * dz - oz * dy, cy = oz * dx - ox * dz, cz = ox * dy - oy * dx;
            d2 = (cx * cx + cy * cy + cz * cz) / l2;
        }
        // Lost means more than 4 off that line, or 15/16 of the speed above both points' speeds.
        // With points at 30 and 32, a frame at 35 gives 32.8 and is lost, one at 34 gives 31.9 and
        // is not. The points' speeds are taken without sign, since airborne samples are stored
        // negative.
        float s = frame_speed(r) * 0.9375f;
        if (d2 > 16 || (s > std::fabs(p.speed) && s > std::fabs(q.speed)))
            lost = true;
    }
    if (lost) {
        lines_charge(r, w);
        forget_lanes(r);
    } else {
        int b0, b1;
        boundaries_before(e, &b0, &b1);
        int missing = -1;
        // A checkpoint missed between b0 and b1 is charged to its own segment. One missed after b1
        // just blocks the test below; at the next boundary it falls into this range.
        for (int k = b0 + 1; k <= b1; k++)
            if (!known(r, k)) {
                missing = k;
                break;
            }
        if (missing >= 0) {
            lines_charge(r, checkpoint_segment(missing));
            forget_lanes(r);
        } else if (all_known(r, b0, e)) {
            // Both times count from b0: passages at steps 1000, 1400 and 1900 give a = 400 and b =
            // 900.
            int a = time_at(r, b1) - time_at(r, b0), b = time_at(r, e) - time_at(r, b0);
            if (lane *l = lane_by_id(checkpoint_row(w - 1), r->segment_lanes[((w - 1) % 4 + 4) % 4])) {
                l->tests += 1;
                l->best_a = std::min(l->best_a, a);
                l->best_b = std::min(l->best_b, b);
                l->sum_a += a;
                l->sum_b += b;
            }
        }
    }
    empty_human_paths(r);
}

bool same_path(const lane *l, const line_point *p, int n)
{
    if (l->point_count != n)
        return false;
    for (int i = 0; i < n; i++) {
        const line_point &a = l->points[i], &b = p[i];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // Two samples match within 1/16 in speed and 1/16 in distance (0.00390625 is its square);
        // the lean is not compared.
        if (std::fabs(a.speed - b.speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f)
            return false;
    }
    return true;
}

void human_offer(rider *r, int e)
{
    int segment = checkpoint_segment(e);
    if (segment <= 0 || !lines)
        return;
    int b0, b1;
    boundaries_before(e, &b0, &b1);
    if (!all_known(r, b0, e))
        return;
    // The path offered is that of the segment before the one just ended, so it lies in the other
    // buffer.
    int parity = (segment - 1) % 2;
    dyn_array &path = r->path[parity];
    int row = checkpoint_row(segment - 1);
    if (path.count == 0 || (r->path_spoiled & (1 << parity))) {
        if (debug_level > 0)
            tavl_log("auto pilot: %d canceled\n", row);
        return;
    }
    const line_point *pts = (const line_point *)path.items;
    int n = path.count;
    for (int k = 0; k < lanes_per_segment; k++)
        if (same_path(lines_lane(row, k), pts, n)) {
            if (debug_level > 0)
                tavl_log("auto pilot: %d rejected (duplicate)\n", row);
            return;
        }
    int a = time_at(r, b1) - time_at(r, b0), b = time_at(r, e) - time_at(r, b0);
    int slot = -1;
    // An empty slot is taken first; a full row gives up its worst lane.
    for (int k = 0; k < lanes_per_segment && slot < 0; k++)
        if (lines_lane(row, k)->point_count == 0)
            slot = k;
    if (slot < 0)
        slot = lines_worst_lane(row);
    if (slot < 0)
        return;
    lane *l = lines_lane(row, slot);
    // The newcomer's two-segment time plus a quarter must not exceed the estimate of the lane it
    // replaces: 800 steps need an estimate of at least 1000. The product is taken in long long so
    // that it cannot overflow an int.
    if ((long long)b * 5 / 4 > lane_estimate(l)) {
        if (debug_level > 0)
            tavl_log("auto pilot: %d rejected (too slow)\n", row);
        return;
    }
    if (debug_level > 0)
        tavl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", row,
                 l->time_a * step, l->time_b * step, l->tests, l->failures,
                 l->tests ? l->sum_a / l->tests * step : 0.0f, l->tests ? l->sum_b / l->tests * step : 0.0f, a * step,
                 b * step);
    int last_picked = l->last_picked;
    lane_empty(l);
    // The lane gets its own copy, because the rider's buffer is emptied and filled again for a
    // later segment.
    l->points = (line_point *)xmalloc(sizeof(line_point) * n);
    memcpy(l->points, pts, sizeof(line_point) * n);
    l->point_count = n;
    l->time_a = a;
    l->time_b = b;
    l->last_picked = last_picked;
    l->id = ++lane_id_counter;
}

void human_boundary(rider *r, int e)
{
    // Passages were skipped on the way to e, so neither buffer holds a whole segment. The next
    // boundary then finds the older path empty and cancels it.
    if (e - passed_before != 0) {
        empty_human_paths(r);
        return;
    }
    human_offer(r, e);
    // The segment now beginning has the parity of the path just offered, so its buffer may be
    // emptied only after human_offer has copied it.
    int next = checkpoint_segment(e + 1) % 2;
    r->path[next].count = 0;
    r->path_spoiled &= ~(1 << next);
}

void boundary(rider *r, int e)
{
    if (r->personality != 0)
        robot_boundary(r, e);
    else
        human_boundary(r, e);
}

} // namespace

void lines_charge(rider *r, int s)
{
    if (s < 0)
        return;
    int &id = r->segment_lanes[s % 4];
    int was = id;
    // The id is cleared before the lookup, so one ride is charged at most once.
    id = 0;
    if (lane *l = lane_by_id(checkpoint_row(s), was))
        l->failures += 1;
}

void lines_learn_step(rider *r)
{
    if (!r || timing_course.checkpoint_count <= 0 || r->finished || !r->bodies[body_frame])
        return;
    bool robot = r->personality != 0;
    if (!robot && race.step_counter % 32 == 0) {
        const dReal *x = ode_position(r->bodies[body_frame]);
        float speed = frame_speed(r);
        // A sample with both wheels off the ground stores its speed negated; readers take the
        // absolute value where they need the speed itself.
        if (r->front_contact.depth <= 0 && r->rear_contact.depth <= 0)
            speed = -speed;
        line_point p{(float)x[0], (float)x[1], (float)x[2], speed, body_lean_angle(r->bodies[body_frame])};
        tavl_array_append(&r->path[checkpoint_segment(r->checkpoints_passed) % 2], &p);
    }
    if (r->failure == 0 && race.step_counter * step > race.gate_drop_step * step + 2 && frame_speed(r) < 5)
        r->failure = 1;
    if (r->failure == 1) {
        // State 1 is a fresh failure and 2 one already dealt with, so the charges below are not
        // repeated on the next step.
        r->failure = 2;
        if (robot) {
            lines_charge(r, checkpoint_segment(r->checkpoints_passed));
            // A failure within a second of the last passage is blamed on the segment before as
            // well. Both charges need the ids that forget_lanes then clears.
            int last = rider_checkpoint_step(r, r->checkpoints_passed - 1);
            if (r->checkpoints_passed > 0 && last != -1 && (race.step_counter - last) * step < 1.0f)
                lines_charge(r, checkpoint_segment(r->checkpoints_passed - 1));
            forget_lanes(r);
        }
    }
    // Must be taken before the update, which can advance checkpoints_passed and calls boundary.
    passed_before = r->checkpoints_passed;
    int e = rider_checkpoint_update(r, boundary);
    if (e >= 0 && robot && r->finished) {
        // A finished robot rolls out: its remaining path slows down.
        int n = r->robot_path.count;
        int p = (int)path_progress(r);
        line_point *pts = (line_point *)r->robot_path.items;
        // The factor falls from 1 at the robot's place towards 1/4 at the end: with p = 100 and n
        // = 110 the last point keeps 0.325 of its speed. This runs once, since a finished rider
        // returns at the top on later steps.
        for (int j = std::max(p, 0); j < n; j++)
            pts[j].speed *= 0.25f + 0.75f * (float)(n - j) / (float)(n - p);
    }
}
