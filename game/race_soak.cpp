// Race soak: one robot race run headless, watched and measured at every step.
#include "game/race_soak.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/checkpoint.h"
#include "sim/crash.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

float body_speed(dBodyID b)
{
    const dReal *v = dBodyGetLinearVel(b);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool body_finite(dBodyID b)
{
    const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b), *v = dBodyGetLinearVel(b),
                *w = dBodyGetAngularVel(b);
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(p[k]) || !std::isfinite(v[k]) || !std::isfinite(w[k]))
            return false;
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

// Per slot, what the watch keeps between steps.
struct watch {
    int countdown = 0;
    int passed = 0;
    int last_pass_step = 0;
    long robot_steps = 0, recovery_steps = 0, crash_steps = 0;
};

} // namespace

soak_report soak_run(const soak_setup &setup)
{
    soak_report out;
    // The race as the game sets it up, with nothing written back: no learning, no erosion.
    options = game_options{};
    options.learn_lines = 0;
    options.erode_amount = 0;
    const int robots = std::clamp(setup.robots, 1, race_slots);
    static const int bikes[] = {lineup_robot, lineup_robot_250, lineup_robot_125};
    int lineup_values[race_slots] = {};
    for (int slot = 0; slot < robots; slot++)
        lineup_values[slot] = bikes[(slot + std::max(setup.rotation, 0)) % 3];
    const int end_step = (int)(setup.seconds / sim_step);
    const int grace_steps = (int)(std::max(setup.grace, 0.0f) / sim_step);
    race.step_counter = (int)setup.seed; // the reset shuffles the robots from it
    race_setup reset;
    reset.lineup = lineup_values;
    reset.time_limit = setup.laps > 0 ? 0 : end_step;
    reset.laps = std::max(setup.laps, 0); // 0: when the time is up, the leader's lap is the last
    reset.skill = setup.skill;
    reset.track = setup.track;
    race_reset(reset);
    if (the_track.heights.empty() || !race_rider(0) || !the_track.track_dir ||
        std::string_view(the_track.track_dir) != setup.track)
        return out;
    out.started = 1;
    for (int slot = 0; slot < race_slots; slot++)
        out.robots += race_rider(slot) != nullptr;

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
                out.crashes++;
            x.countdown = r->crash_countdown;
            if (r->checkpoints_passed != x.passed) {
                x.passed = r->checkpoints_passed;
                x.last_pass_step = now;
            }
            if (!racing || r->finished)
                continue;
            x.robot_steps++;
            x.recovery_steps += r->robot_words[1] != 0 || r->robot_righting;
            x.crash_steps += r->crash_countdown > 0;
            float stall = (now - x.last_pass_step) * sim_step_f;
            if (stall > out.longest_stall)
                out.longest_stall = stall, out.stall_slot = slot;
        }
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
        for (int k = 1; k <= done; k++) {
            int end = rider_checkpoint_step(r, checkpoint_lap_end(k));
            int start = k == 1 ? race.gate_drop_step : rider_checkpoint_step(r, checkpoint_lap_end(k - 1));
            if (end >= 0 && start >= 0 && end > start)
                laps.push_back((end - start) * sim_step_f);
        }
        robot_steps += w[slot].robot_steps;
        recovery += w[slot].recovery_steps;
        crashed += w[slot].crash_steps;
    }
    if (out.laps_min == 1 << 30)
        out.laps_min = 0;
    std::sort(laps.begin(), laps.end());
    out.lap_count = (int)laps.size();
    if (!laps.empty()) {
        out.lap_min = laps.front();
        out.lap_max = laps.back();
        size_t n = laps.size();
        out.lap_median = n % 2 ? laps[n / 2] : 0.5f * (laps[n / 2 - 1] + laps[n / 2]);
    }
    out.crashes_per_robot_lap = lap_total > 0 ? (float)out.crashes / lap_total : (float)out.crashes / out.robots;
    if (robot_steps > 0) {
        out.recovery_share = (float)recovery / robot_steps;
        out.crash_share = (float)crashed / robot_steps;
    }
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
