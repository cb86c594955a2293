// Race soak: one robot race run headless, watched and measured at every step.
#include "game/race_soak.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/files.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/checkpoint.h"
#include "sim/crash.h"
#include "sim/lanes.h"
#include "sim/ode_util.h"
#include "sim/planner.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

float body_speed(dBodyID b)
{
    const dReal *v = ode_linear_vel(b);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool body_finite(dBodyID b)
{
    const dReal *p = ode_position(b), *q = ode_quaternion(b), *v = ode_linear_vel(b),
                *w = ode_angular_vel(b);
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(w[k]))
            return false;
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

// What a robot is doing in one step, as the stall watch and the trace see it.
struct robot_look {
    float x = 0, z = 0, speed = 0, lean = 0;
    float point_distance = 0; // horizontal, to the path point it makes for
    float since_progress = 0; // seconds since it last passed a path point
    bool recovering = false, dragged = false, crashed = false, righting = false, slow = false;
    bool backwards = false, held = false, touching = false, wedged = false, no_path = false;
    int nearest_slot = -1;
    float nearest = 1e9f; // ft to the nearest other frame
};

fvec3 body_pos(dBodyID b) { return fvec3_from_ode(ode_position(b)); }

const line_point *robot_point_at(const rider *r, int i)
{
    if (i < 0 || i >= r->robot_path.count)
        return nullptr;
    return (const line_point *)r->robot_path.items + i;
}

robot_look look_at(const rider *r, int now)
{
    robot_look l;
    fvec3 p = body_pos(r->bodies[body_frame]);
    const dReal *m = ode_rotation(r->bodies[body_frame]);
    fvec3 forward{-(float)m[2], -(float)m[6], -(float)m[10]};
    l.x = p.x, l.z = p.z;
    l.speed = body_speed(r->bodies[body_frame]);
    l.lean = body_lean_angle(r->bodies[body_frame]);
    l.since_progress = (now - r->robot_words[0]) * sim_step_f;
    l.recovering = r->robot_words[1] != 0;
    l.dragged = l.recovering && l.since_progress > 19;
    l.crashed = r->crash_countdown > 0;
    l.righting = r->robot_righting != 0;
    l.slow = l.speed < 2;
    l.no_path = r->robot_path.count - r->robot_point <= 10;
    const line_point *at = robot_point_at(r, r->robot_point), *before = robot_point_at(r, r->robot_point - 1);
    if (at) {
        float dx = at->x - p.x, dz = at->z - p.z, d2 = dx * dx + dz * dz;
        l.point_distance = std::sqrt(d2);
        if (before) {
            float sx = at->x - before->x, sz = at->z - before->z;
            bool behind = sx * forward.x + sz * forward.z < 0;
            l.backwards = behind;
            float reach = robot_point_reach;
            l.held = d2 < reach * reach && d2 > 16 && sx * sx + sz * sz > 1 && behind;
        }
    }
    // The race step stamps contacts with the step it ran, one before the counter now.
    l.touching = r->last_rider_contact_step == now - 1;
    for (int k = 0; k < the_track.objects.statues.count && !l.wedged; k++) {
        const statue *s = statue_at(k);
        float dx = s->x - p.x, dz = s->z - p.z;
        l.wedged = s->last_contact_step == now - 1 && dx * dx + dz * dz < 30 * 30;
    }
    for (int slot = 0; slot < race_slots; slot++) {
        const rider *o = race_rider(slot);
        if (!o || o == r)
            continue;
        float d = fvec3_length(body_pos(o->bodies[body_frame]) - p);
        if (d < l.nearest)
            l.nearest = d, l.nearest_slot = slot;
    }
    return l;
}

// A stall as it grows: step counts of each state.
struct stall_tally {
    int start_step = 0, passed = 0, steps = 0;
    float x = 0, z = 0, end_x = 0, end_z = 0;
    double speed = 0, point_distance = 0;
    int recovery = 0, dragged = 0, crashed = 0, righting = 0, slow = 0, backwards = 0, held = 0, crowded = 0,
        touching = 0, wedged = 0, no_path = 0, restarts = 0;
};

void tally_step(stall_tally &t, const robot_look &l, bool restarted)
{
    if (t.steps == 0)
        t.x = l.x, t.z = l.z;
    t.end_x = l.x, t.end_z = l.z;
    t.steps++;
    t.speed += l.speed;
    t.point_distance += l.point_distance;
    t.recovery += l.recovering;
    t.dragged += l.dragged;
    t.crashed += l.crashed;
    t.righting += l.righting;
    t.slow += l.slow;
    t.backwards += l.backwards;
    t.held += l.held;
    t.crowded += l.nearest < 6;
    t.touching += l.touching;
    t.wedged += l.wedged;
    t.no_path += l.no_path;
    t.restarts += restarted;
}

soak_stall stall_of(const stall_tally &t, int slot)
{
    soak_stall s;
    if (t.steps == 0)
        return s;
    float n = (float)t.steps;
    s.slot = slot;
    s.start = (t.start_step - race.gate_drop_step) * sim_step_f;
    s.seconds = n * sim_step_f;
    s.passed = t.passed;
    s.x = t.x, s.z = t.z, s.end_x = t.end_x, s.end_z = t.end_z;
    s.speed = (float)(t.speed / n);
    s.point_distance = (float)(t.point_distance / n);
    s.recovery = t.recovery / n, s.dragged = t.dragged / n, s.crashed = t.crashed / n;
    s.righting = t.righting / n, s.slow = t.slow / n, s.backwards = t.backwards / n, s.held = t.held / n;
    s.crowded = t.crowded / n, s.touching = t.touching / n, s.wedged = t.wedged / n, s.no_path = t.no_path / n;
    s.restarts = (float)t.restarts;
    return s;
}

void trace_line(const rider *r, const robot_look &l, int now)
{
    fprintf(stderr,
            "%2d t %7.2f gates %3d at %7.1f %7.1f v %5.1f lean %5.2f age %5.1f rec %d cd %3d right %d pt %3d/%3d "
            "d %5.1f%s%s near %4.1f(%2d)%s%s%s th %.2f st %5.2f sit %.1f gear %d\n",
            r->slot, (now - race.gate_drop_step) * sim_step_f, r->checkpoints_passed, l.x, l.z, l.speed, l.lean,
            l.since_progress, r->robot_words[1], r->crash_countdown, r->robot_righting, r->robot_point,
            r->robot_path.count, l.point_distance, l.backwards ? " BACK" : "", l.held ? " HELD" : "", l.nearest,
            l.nearest_slot, l.touching ? " TOUCH" : "", l.wedged ? " WEDGED" : "", l.no_path ? " NOPATH" : "",
            r->throttle, r->steer, r->sit, r->gear);
}

// Per slot, what the watch keeps between steps.
struct watch {
    int crashes = 0;
    int countdown = 0;
    int passed = 0;
    int last_pass_step = 0;
    long robot_steps = 0, recovery_steps = 0, crash_steps = 0;
    float since_progress = 0;
    stall_tally stall, longest;
};

// Of sorted times; 0 for none.
float median(const std::vector<float> &sorted)
{
    size_t n = sorted.size();
    if (n == 0)
        return 0;
    return n % 2 ? sorted[n / 2] : 0.5f * (sorted[n / 2 - 1] + sorted[n / 2]);
}

// A lane's print: what the lines file keeps of it exactly (its row, point count and recorded
// times) and where it starts and ends to a sixteenth of a foot.
uint64_t lane_print(int row, const lane &l)
{
    if (l.point_count <= 0 || !l.points)
        return 0;
    const line_point &a = l.points[0], &b = l.points[l.point_count - 1];
    const long long parts[] = {row, l.point_count, l.time_a, l.time_b, std::llround(a.x * 16), std::llround(a.z * 16),
                               std::llround(b.x * 16), std::llround(b.z * 16)};
    uint64_t h = 14695981039346656037ull;
    for (long long v : parts)
        for (int k = 0; k < 8; k++) {
            h ^= (uint64_t)(v >> (8 * k)) & 0xff;
            h *= 1099511628211ull;
        }
    return h ? h : 1;
}

bool taught_print(const soak_lanes *lanes, uint64_t print)
{
    return lanes && print && std::find(lanes->taught.begin(), lanes->taught.end(), print) != lanes->taught.end();
}

// What the race observer needs: who teaches, and which lane ids human passes taught.
struct soak_watch {
    int teacher = -1;
    int teacher_row = 1; // his personality row while the robot driver rides for him
    float teacher_speed = 1;
    bool teacher_raised = false; // the lane last joined to his path had its speeds raised
    int first_new_id = 0;         // ids above the counter at the reset were learnt in this race
    std::vector<char> taught_ids; // by id, for the lanes the race started with
    int segment[race_slots] = {};
    int picks = 0, picks_taught = 0;
};
soak_watch the_watch;

bool taught_id(int id)
{
    if (id > the_watch.first_new_id)
        return true;
    return id > 0 && id < (int)the_watch.taught_ids.size() && the_watch.taught_ids[id];
}

// The teacher rides as olan would: his quick start takes him off the pole ahead of the pack,
// so traffic spoils fewer of his passes and slows fewer of the lanes he leaves.
constexpr const char *teacher_personality = "olan";

int personality_row(const char *name)
{
    for (int i = 1; i < 5; i++)
        if (!strcmp(rider_personality_names[i], name))
            return i;
    return 1;
}

// A braver rider: the lane the robot driver has just picked for the teacher joins his path at
// the end, and there its target speeds are raised. A lane he taught himself carries the speeds
// he rode: raised again, they would climb from race to race.
// He still takes a jump at the speed it is laid out for: raised, he flew past the tabletops'
// landings into the flat (41-45 ft/s where the lanes take off at 36), and the robots that took
// his lanes in the next races landed among the riders beside them there. So the airborne points
// and the approach to them (a robot carries the speed it has some seconds before the take-off
// over the lip) keep the lane's speeds.
constexpr int jump_approach_points = 12; // 3 s of path points before a take-off

// Whether an airborne point lies among path points k .. min(k + jump_approach_points, end - 1).
bool jump_ahead(const line_point *points, int k, int end)
{
    for (int j = k; j < end && j <= k + jump_approach_points; j++)
        if (points[j].speed < 0)
            return true;
    return false;
}

void brave_path(rider *r)
{
    const int s = r->robot_segment - 1;
    const int id = r->segment_lanes[(s % 4 + 4) % 4];
    const lane *picked = nullptr;
    for (int k = 0; k < lines_row_lanes && !picked && id != 0 && !taught_id(id); k++)
        if (const lane *l = lines_lane(checkpoint_row(s), k); l && l->id == id)
            picked = l;
    const bool tail_raised = the_watch.teacher_raised;
    the_watch.teacher_raised = picked != nullptr;
    if (!picked)
        return;
    line_point *points = (line_point *)r->robot_path.items;
    const int n = r->robot_path.count, first = std::max(n - picked->point_count, 0);
    const float f = the_watch.teacher_speed;
    // The lane before, raised up to its end, may lead into a jump of this one.
    for (int k = std::max(r->robot_point, 0); tail_raised && k < first; k++)
        if (!jump_ahead(points, k, first) && jump_ahead(points, k, n))
            points[k].speed /= f;
    for (int k = first; k < n; k++)
        if (!jump_ahead(points, k, n))
            points[k].speed *= f;
}

// Sees every rider after the robot driver: the teacher rides as a robot would (the robot's
// controls expect the plain bike), and every lane pick is counted.
void soak_observe(rider *r)
{
    if (r->slot == the_watch.teacher && race.rider_kinds[r->slot] == rider_kind_human && r->personality == 0) {
        r->flags &= (unsigned char)~(flag_arcade | flag_dab_when_stopped);
        r->personality = the_watch.teacher_row;
        const int segment = r->robot_segment;
        autopilot_step(r);
        r->personality = 0;
        if (r->robot_segment > segment && the_watch.teacher_speed != 1)
            brave_path(r);
    }
    if (r->slot < 0 || r->slot >= race_slots)
        return;
    int &seen = the_watch.segment[r->slot];
    if (r->robot_segment > seen) {
        int id = r->segment_lanes[((r->robot_segment - 1) % 4 + 4) % 4];
        if (race.rider_kinds[r->slot] == rider_kind_robot && id != 0) {
            the_watch.picks++;
            the_watch.picks_taught += taught_id(id);
        }
    }
    seen = r->robot_segment;
}

// The database in numbers: lanes with points, and the tests and failures by lane id.
struct lane_census {
    int lanes = 0;
    std::vector<int> tests, failures; // by id
};

lane_census take_census()
{
    lane_census c;
    c.tests.assign(lane_id_counter + 1, 0);
    c.failures.assign(lane_id_counter + 1, 0);
    for (int row = 0; row < lines_rows(); row++)
        for (int k = 0; k < lines_row_lanes; k++) {
            const lane *l = lines_lane(row, k);
            if (l->point_count <= 0)
                continue;
            c.lanes++;
            if (l->id > 0 && l->id <= lane_id_counter) {
                c.tests[l->id] = l->tests;
                c.failures[l->id] = l->failures;
            }
        }
    return c;
}

} // namespace

soak_report soak_run(const soak_setup &setup, soak_lanes *lanes)
{
    soak_report out;
    // The race as the game sets it up, with nothing written back but, when asked, the lines:
    // no erosion.
    options = game_options{};
    options.learn_lines = setup.learn ? 1 : 0;
    options.erode_amount = 0;
    const int robots = std::clamp(setup.robots, 1, race_slots);
    static const int bikes[] = {lineup_robot, lineup_robot_250, lineup_robot_125};
    int lineup_values[race_slots] = {};
    for (int slot = 0; slot < robots; slot++)
        lineup_values[slot] = bikes[(slot + std::max(setup.rotation, 0)) % 3];
    const int teacher = setup.teacher >= 0 && setup.teacher < robots ? setup.teacher : -1;
    if (teacher >= 0 && setup.alone)
        for (int slot = 0; slot < robots; slot++)
            if (slot != teacher)
                lineup_values[slot] = lineup_empty;
    const int end_step = (int)(setup.seconds / sim_step);
    const int grace_steps = (int)(std::max(setup.grace, 0.0f) / sim_step);
    race.step_counter = (int)setup.seed; // the reset shuffles the robots from it
    race_setup reset;
    reset.lineup = lineup_values;
    reset.time_limit = setup.laps > 0 ? 0 : end_step;
    reset.laps = std::max(setup.laps, 0); // 0: when the time is up, the leader's lap is the last
    reset.skill = setup.skill;
    reset.track = setup.track;
    reset.practice_mode = setup.practice;
    if (teacher >= 0) {
        // The teacher takes the bike class of his slot.
        lineup_values[teacher] = lineup_human;
        reset.player.number = "1";
        reset.player.bike = bikes[(teacher + std::max(setup.rotation, 0)) % 3] == lineup_robot_125 ? "kx125" : "kx250f";
    }
    race_reset(reset);
    for (int slot = 0; slot < race_slots; slot++)
        out.robots += race_rider(slot) != nullptr;
    if (the_track.heights.empty() || out.robots == 0 || !the_track.track_dir ||
        std::string_view(the_track.track_dir) != setup.track) {
        out.robots = 0;
        return out;
    }
    out.started = 1;

    // The database as the reset left it.
    const lane_census start = take_census();
    out.lanes_at_start = start.lanes;
    the_watch = soak_watch{};
    the_watch.teacher = teacher;
    the_watch.teacher_row = personality_row(teacher_personality);
    the_watch.teacher_speed = std::isfinite(setup.teacher_speed) && setup.teacher_speed > 0 ? setup.teacher_speed : 1;
    the_watch.first_new_id = lane_id_counter;
    the_watch.taught_ids.assign(lane_id_counter + 1, 0);
    const int rows = std::min(lines_rows(), soak_rows_max);
    for (int row = 0; row < lines_rows(); row++)
        for (int k = 0; k < lines_row_lanes; k++) {
            const lane *l = lines_lane(row, k);
            uint64_t print = lane_print(row, *l);
            if (l->id > 0 && l->id <= lane_id_counter && taught_print(lanes, print)) {
                the_watch.taught_ids[l->id] = 1;
                out.taught_held++;
                out.taught_ready += l->tests >= soak_named_tests;
                out.taught_tests_held += l->tests;
                out.taught_tests_most = std::max(out.taught_tests_most, l->tests);
            }
            for (int t = 0; t < soak_cost_types; t++)
                if (row < rows && l->id != 0 && best_line_id(t, row) == l->id) {
                    out.best_print[t][row] = print;
                    out.best_set++;
                    out.best_taught += taught_print(lanes, print);
                }
        }
    for (int slot = 0; slot < race_slots; slot++)
        if (rider *r = race_rider(slot))
            the_watch.segment[slot] = r->robot_segment;
    void (*observer_before)(rider *) = race_rider_observer;
    race_rider_observer = soak_observe;

    std::vector<watch> w(race_slots);
    for (watch &x : w)
        x.last_pass_step = race.gate_drop_step;
    while (race.step_counter < end_step || (race.step_counter < end_step + grace_steps && !race.race_over)) {
        if (setup.laps > 0) {
            int done = 0;
            for (int slot = 0; slot < race_slots; slot++)
                done += race_rider(slot) && race_rider(slot)->finished;
            if (done == out.robots)
                break;
        }
        race_step();
        const int now = race.step_counter;
        const bool racing = now > race.gate_drop_step;
        for (int slot = 0; slot < race_slots; slot++) {
            rider *r = race_rider(slot);
            if (!r)
                continue;
            watch &x = w[slot];
            bool finite = true;
            for (dBodyID b : r->bodies) {
                finite = finite && body_finite(b);
                float v = body_speed(b);
                if (v > out.top_speed)
                    out.top_speed = v, out.top_speed_slot = slot;
                if (v > rider_sane_speed)
                    out.too_fast++;
            }
            out.not_finite += !finite;
            float reach = rider_rope_reach(r), distance = rider_seat_distance(r);
            if (!(distance <= reach))
                out.beyond_rope++;
            if (distance > out.farthest_rider)
                out.farthest_rider = distance, out.farthest_ratio = distance / reach, out.farthest_slot = slot;
            if (x.countdown == 0 && r->crash_countdown > 0)
                out.crashes++, x.crashes++;
            x.countdown = r->crash_countdown;
            if (r->checkpoints_passed != x.passed) {
                x.passed = r->checkpoints_passed;
                x.last_pass_step = now;
                if (x.stall.steps > x.longest.steps)
                    x.longest = x.stall;
                x.stall = stall_tally{};
                x.stall.start_step = now;
                x.stall.passed = x.passed;
            }
            if (!racing || r->finished)
                continue;
            if (x.stall.steps == 0)
                x.stall.start_step = std::max(x.stall.start_step, race.gate_drop_step);
            robot_look look = look_at(r, now);
            // The recovery starting again from another path point: progress stamped after 40 s.
            bool restarted = x.since_progress > 40 && look.since_progress == 0;
            x.since_progress = look.since_progress;
            tally_step(x.stall, look, restarted);
            if ((slot == setup.trace_slot || setup.trace_slot >= race_slots) && (now - race.gate_drop_step) % 64 == 0)
                trace_line(r, look, now);
            x.robot_steps++;
            x.recovery_steps += r->robot_words[1] != 0 || r->robot_righting;
            x.crash_steps += r->crash_countdown > 0;
            float stall = (now - x.last_pass_step) * sim_step_f;
            if (stall > out.longest_stall)
                out.longest_stall = stall, out.stall_slot = slot;
        }
    }

    race_rider_observer = observer_before;
    out.picks = the_watch.picks;
    out.picks_taught = the_watch.picks_taught;

    // What the learner did: lanes stored (every new id), and the robots' runs graded.
    const lane_census end = take_census();
    out.lanes_at_end = end.lanes;
    out.lanes_learnt = lane_id_counter - the_watch.first_new_id;
    out.lanes_replaced = std::max(out.lanes_learnt - (end.lanes - start.lanes), 0);
    for (int id = 1; id < (int)end.tests.size(); id++) {
        bool old = id < (int)start.tests.size();
        int tests = std::max(end.tests[id] - (old ? start.tests[id] : 0), 0);
        int failures = std::max(end.failures[id] - (old ? start.failures[id] : 0), 0);
        out.lane_tests += tests;
        out.lane_failures += failures;
        if (taught_id(id)) {
            out.taught_tests += tests;
            out.taught_failures += failures;
        }
    }
    for (int row = 0; row < lines_rows(); row++)
        for (int k = 0; k < lines_row_lanes; k++) {
            const lane *l = lines_lane(row, k);
            if (l->id > the_watch.first_new_id && lanes)
                lanes->taught.push_back(lane_print(row, *l));
            float &air = l->id > the_watch.first_new_id ? out.taught_air_speed : out.lanes_air_speed;
            if (l->id > the_watch.first_new_id || !taught_id(l->id))
                for (int i = 0; i < l->point_count; i++)
                    if (l->points[i].speed < 0)
                        air = std::max(air, -l->points[i].speed);
        }

    out.race_seconds = race.step_counter * sim_step_f;
    std::vector<float> laps;
    long robot_steps = 0, recovery = 0, crashed = 0;
    int lap_total = 0;
    out.laps_min = 1 << 30;
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r)
            continue;
        out.finishers += r->finished != 0;
        out.resets += r->sane_resets;
        int done = rider_laps_completed(r);
        out.laps_min = std::min(out.laps_min, done);
        out.laps_max = std::max(out.laps_max, done);
        lap_total += done;
        std::vector<float> own;
        for (int k = 1; k <= done; k++) {
            int end = rider_checkpoint_step(r, checkpoint_lap_end(k));
            int start = k == 1 ? race.gate_drop_step : rider_checkpoint_step(r, checkpoint_lap_end(k - 1));
            if (end >= 0 && start >= 0 && end > start)
                own.push_back((end - start) * sim_step_f);
        }
        laps.insert(laps.end(), own.begin(), own.end());
        if (slot == teacher) {
            std::sort(own.begin(), own.end());
            out.teacher_laps = done;
            out.teacher_lap_min = own.empty() ? 0 : own.front();
            out.teacher_lap_median = median(own);
            out.teacher_crashes = w[slot].crashes;
            out.teacher_recovery =
                w[slot].robot_steps > 0 ? (float)w[slot].recovery_steps / (float)w[slot].robot_steps : 0;
        }
        robot_steps += w[slot].robot_steps;
        recovery += w[slot].recovery_steps;
        crashed += w[slot].crash_steps;
    }
    if (out.laps_min == 1 << 30)
        out.laps_min = 0;
    std::vector<soak_stall> worst;
    for (int slot = 0; slot < race_slots; slot++) {
        watch &x = w[slot];
        if (x.stall.steps > x.longest.steps)
            x.longest = x.stall;
        if (x.longest.steps > 0)
            worst.push_back(stall_of(x.longest, slot));
        const float marks[3] = {15, 30, 60};
        for (int k = 0; k < 3; k++)
            out.stalled[k] += x.longest.steps * sim_step_f >= marks[k];
    }
    std::sort(worst.begin(), worst.end(), [](const soak_stall &a, const soak_stall &b) { return a.seconds > b.seconds; });
    for (int k = 0; k < soak_stall_cases && k < (int)worst.size(); k++)
        out.stalls[k] = worst[k];
    std::sort(laps.begin(), laps.end());
    out.lap_count = (int)laps.size();
    if (!laps.empty()) {
        out.lap_min = laps.front();
        out.lap_max = laps.back();
        out.lap_median = median(laps);
    }
    out.crashes_per_robot_lap = lap_total > 0 ? (float)out.crashes / lap_total : (float)out.crashes / out.robots;
    if (robot_steps > 0) {
        out.recovery_share = (float)recovery / robot_steps;
        out.crash_share = (float)crashed / robot_steps;
    }
    // A learning race writes its lines as the shut-down would; after any race no lines file is
    // current, so the next reset writes nothing of this race's.
    if (setup.learn && lines_current >= 0)
        lines_save(lines_file_names[lines_current]);
    lines_current = -1;
    race_free_riders(0);
    return out;
}

void soak_print_header(FILE *out)
{
    fprintf(out, "%-13s %5s %3s %3s %3s %7s %7s %7s %5s %22s %8s %6s %6s %7s %7s %12s %4s %4s\n", "track", "seed",
            "rot", "skl", "bot", "race_s", "finish", "laps", "timed", "lap_s min/med/max", "crash/l", "recov", "crash",
            "stall_s", "top_fps", "rider_ft", "nan", "rset");
}

void soak_print_row(FILE *out, const soak_setup &setup, const soak_report &r)
{
    if (!r.started) {
        fprintf(out, "%-13s %5u %3d  the race did not start\n", setup.track, (unsigned)setup.seed, setup.rotation);
        return;
    }
    char laps[16], lap_times[32], rider[16];
    snprintf(laps, sizeof laps, "%d-%d", r.laps_min, r.laps_max);
    snprintf(lap_times, sizeof lap_times, "%.1f/%.1f/%.1f", r.lap_min, r.lap_median, r.lap_max);
    snprintf(rider, sizeof rider, "%.2f(%.0f%%)", r.farthest_rider, 100 * r.farthest_ratio);
    fprintf(out, "%-13s %5u %3d %3d %3d %7.0f %3d/%-3d %7s %5d %22s %8.3f %5.1f%% %5.1f%% %7.1f %7.1f %12s %4d %4d\n",
            setup.track, (unsigned)setup.seed, setup.rotation, setup.skill, r.robots, r.race_seconds, r.finishers, r.robots,
            laps, r.lap_count, lap_times, r.crashes_per_robot_lap, 100 * r.recovery_share, 100 * r.crash_share,
            r.longest_stall, r.top_speed, rider, r.not_finite, r.resets);
    fflush(out);
}

int soak_best_changes(const soak_report &before, const soak_report &after)
{
    int n = 0;
    for (int t = 0; t < soak_cost_types; t++)
        for (int row = 0; row < soak_rows_max; row++)
            n += before.best_print[t][row] != after.best_print[t][row];
    return n;
}

namespace {

// The lines file a sequence starts from, thinned: the track's lines as a race reset loads them,
// every row but the start's keeping only its `keep` middle lanes, written into the home folder,
// where the sequence's races find them. False when the track did not load or nothing was written.
bool thin_lines(const soak_setup &setup, int keep)
{
    options = game_options{};
    options.learn_lines = 1;
    options.erode_amount = 0;
    int lineup_values[race_slots] = {};
    lineup_values[0] = lineup_robot;
    race_setup reset;
    reset.lineup = lineup_values;
    reset.time_limit = (int)(60 / sim_step);
    reset.skill = setup.skill;
    reset.track = setup.track;
    race_reset(reset);
    bool written = false;
    if (lines_current >= 0 && the_track.track_dir && std::string_view(the_track.track_dir) == setup.track) {
        for (int row = 1; row < lines_rows(); row++) {
            std::vector<int> used;
            for (int k = 0; k < lines_row_lanes; k++)
                if (lines_lane(row, k)->point_count > 0)
                    used.push_back(k);
            const int n = (int)used.size(), from = std::max(n - keep, 0) / 2;
            for (int i = 0; i < n; i++)
                if (i < from || i >= from + keep)
                    lane_empty(lines_lane(row, used[i]));
        }
        written = lines_save(lines_file_names[lines_current]) == 1;
    }
    lines_current = -1;
    race_free_riders(0);
    return written;
}

} // namespace

std::vector<soak_report> soak_learn_run(const soak_learn_setup &setup)
{
    std::vector<soak_report> out;
    if (!setup.home || !*setup.home)
        return out;
    // Nothing of an earlier race may be written into the new home, nor this sequence's lines
    // into the old one: no lines file is current at either end.
    const char *was = getenv("XDG_DATA_HOME");
    const std::string old_home = was ? was : "";
    const bool had_home = was != nullptr;
    lines_current = -1;
    setenv("XDG_DATA_HOME", setup.home, 1);
    data_files_reset();
    soak_lanes lanes;
    // A thinned start that cannot be written runs no race: they would ride the full lines.
    const bool thinned = setup.keep_lanes <= 0 || thin_lines(setup.race, setup.keep_lanes);
    const int trials = std::max(setup.trials, 1), teaching = std::max(setup.teaching, 0);
    const int settle = std::max(setup.settle, 0), middle = teaching + settle;
    for (int k = setup.skip_before ? trials : 0; thinned && k < 2 * trials + middle; k++) {
        soak_setup race_setup = setup.race;
        const bool teach = k >= trials && k < trials + teaching;
        const bool settling = k >= trials + teaching && k < trials + middle;
        race_setup.learn = teach || settling;
        race_setup.teacher = teach ? setup.teacher : -1;
        race_setup.alone = teach && setup.alone;
        race_setup.teacher_speed = setup.teacher_speed;
        race_setup.practice = settling && setup.practice;
        const int trial = k < trials ? k : k - trials - middle;
        race_setup.seed = setup.race.seed + (teach       ? 100 + (k - trials)
                                             : settling ? 200 + (k - trials - teaching)
                                                        : 1000 * trial);
        out.push_back(soak_run(race_setup, &lanes));
        if (!out.back().started)
            break;
    }
    lines_current = -1;
    if (had_home)
        setenv("XDG_DATA_HOME", old_home.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    data_files_reset();
    return out;
}

void soak_print_learn_header(FILE *out)
{
    fprintf(out, "%-8s %-13s %5s %3s %3s %3s %7s %7s %5s %22s %8s %6s %6s %7s %9s %6s %5s %11s %10s %13s %8s %4s %12s  %s\n",
            "race", "track", "seed", "rot", "skl", "bot", "finish", "laps", "timed", "lap_s min/med/max", "crash/l",
            "recov", "crash", "stall_s", "lanes", "learnt", "repl", "tests/fails", "taught t/f", "picks(taught)",
            "best(tgt)", "chg", "taught r/h/m", "teacher laps min/med crash recov air(lanes')");
}

void soak_print_learn_row(FILE *out, const char *what, const soak_setup &setup, const soak_report &r, int best_changes)
{
    if (!r.started) {
        fprintf(out, "%-8s %-13s %5u %3d  the race did not start\n", what, setup.track, (unsigned)setup.seed,
                setup.rotation);
        return;
    }
    char laps[16], lap_times[32], lanes[24], tests[24], taught[24], picks[24], best[16];
    snprintf(laps, sizeof laps, "%d-%d", r.laps_min, r.laps_max);
    snprintf(lap_times, sizeof lap_times, "%.1f/%.1f/%.1f", r.lap_min, r.lap_median, r.lap_max);
    snprintf(lanes, sizeof lanes, "%d>%d", r.lanes_at_start, r.lanes_at_end);
    snprintf(tests, sizeof tests, "%d/%d", r.lane_tests, r.lane_failures);
    snprintf(taught, sizeof taught, "%d/%d", r.taught_tests, r.taught_failures);
    snprintf(picks, sizeof picks, "%d(%.0f%%)", r.picks, r.picks ? 100.0 * r.picks_taught / r.picks : 0.0);
    snprintf(best, sizeof best, "%d(%d)", r.best_set, r.best_taught);
    char held[24];
    snprintf(held, sizeof held, "%d/%d/%d", r.taught_ready, r.taught_held, r.taught_tests_most);
    char teacher[64] = "";
    if (setup.teacher >= 0)
        snprintf(teacher, sizeof teacher, "%d %.1f/%.1f %d %.1f%% %.0f(%.0f)", r.teacher_laps, r.teacher_lap_min,
                 r.teacher_lap_median, r.teacher_crashes, 100 * r.teacher_recovery, r.taught_air_speed,
                 r.lanes_air_speed);
    fprintf(out,
            "%-8s %-13s %5u %3d %3d %3d %3d/%-3d %7s %5d %22s %8.3f %5.1f%% %5.1f%% %7.1f %9s %6d %5d %11s %10s %13s "
            "%8s %4d %12s  %s\n",
            what, setup.track, (unsigned)setup.seed, setup.rotation, setup.skill, r.robots, r.finishers, r.robots, laps,
            r.lap_count, lap_times, r.crashes_per_robot_lap, 100 * r.recovery_share, 100 * r.crash_share,
            r.longest_stall, lanes, r.lanes_learnt, r.lanes_replaced, tests, taught, picks, best, best_changes,
            held, teacher);
    fflush(out);
}

void soak_print_stalls(FILE *out, const soak_report &r, float seconds)
{
    fprintf(out, "  robots stalled 15 s or more: %d, 30 s: %d, 60 s: %d\n", r.stalled[0], r.stalled[1], r.stalled[2]);
    for (const soak_stall &s : r.stalls) {
        if (s.slot < 0 || s.seconds < seconds)
            continue;
        fprintf(out,
                "  stall slot %2d %5.1f s from %6.1f s, gate %3d, (%.0f, %.0f) to (%.0f, %.0f): v %.1f, point %.1f ft; "
                "recovery %.0f%% dragged %.0f%% crashed %.0f%% righting %.0f%% slow %.0f%% backwards %.0f%% held %.0f%% "
                "crowded %.0f%% touching %.0f%% wedged %.0f%% no-path %.0f%% restarts %.0f\n",
                s.slot, s.seconds, s.start, s.passed, s.x, s.z, s.end_x, s.end_z, s.speed, s.point_distance,
                100 * s.recovery, 100 * s.dragged, 100 * s.crashed, 100 * s.righting, 100 * s.slow, 100 * s.backwards,
                100 * s.held, 100 * s.crowded, 100 * s.touching, 100 * s.wedged, 100 * s.no_path, s.restarts);
    }
    fflush(out);
}
