// Robots racing on the sample track: a 40-robot race in simulated seconds per wall second on
// one core (a stretch, and a whole three-lap race), where a racing step's time goes (contacts,
// robots, the world step, against its own world step and against a bare world step of forty
// bikes standing on flat ground), and the cost of the lane picks at the race start (one
// robot's pick, and all forty robots picking in the first step).
// Run with KV_HOME pointing at the generated data set (build folder "gamedata"), e.g.
//   build/bench/bench_race_bench --benchmark_filter=race40_step_cost
//   build/bench/bench_race_bench --benchmark_filter=race40_three_laps
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/race.h"
#include "game/race_reset.h"
#include "game/lists.h"
#include "game/options.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/crash.h"
#include "sim/lanes.h"
#include "sim/learner.h"
#include "sim/planner.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

bool race_ready = false;

// A race of 40 robots on the 40-gate sample track, reset once per benchmark.
bool start_race(benchmark::State &state, int laps = 1000)
{
    if (!getenv("KV_HOME")) {
        state.SkipWithError("KV_HOME must point at the data set");
        return false;
    }
    if (!race_ready) {
        if (!world_create()) {
            state.SkipWithError("no world");
            return false;
        }
        track_dirs = {"copperhollow", "pebblepit"};
        race_ready = true;
    }
    options.learn_lines = 0; // never rewrite the lines files from a benchmark
    int lineup[race_slots];
    for (int &v : lineup)
        v = lineup_robot;
    race.step_counter = 0;
    race_setup setup;
    setup.lineup = lineup;
    setup.skill = 2;
    setup.laps = laps;
    setup.track = "copperhollow";
    race_reset(setup);
    if (!race_rider(39) || !lines) {
        state.SkipWithError("the race did not start");
        return false;
    }
    return true;
}

void BM_race40(benchmark::State &state)
{
    if (!start_race(state))
        return;
    while (race.step_counter < race.gate_drop_step + 3 * 128) // through the start and the launch
        race_step();
    for (auto _ : state)
        for (int i = 0; i < 128; i++)
            race_step();
    state.counters["sim_s_per_wall_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    int moving = 0;
    for (int s = 0; s < race_slots; s++)
        if (rider *r = race_rider(s))
            moving += r->checkpoints_passed > 0;
    state.counters["robots_past_a_gate"] = moving;
}
// A fixed stretch of the race, so that runs measure the same racing (the race soak,
// bench/race_soak, runs races long).
BENCHMARK(BM_race40)->Unit(benchmark::kMillisecond)->Iterations(60);

double cpu_now()
{
    // The thread's own processor time: a loaded machine's waits are not the step's cost.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Seconds of one bare world step of forty bikes (the race's models) standing on flat ground,
// no race around them: the race's riders are freed, the ground is flattened at the track's
// lowest height, each step makes only the ground contacts (untimed) and then the world step
// (timed). The ground is given back afterwards; the race must be reset before it runs again.
double bare_world_step(const std::vector<std::string> &models)
{
    race_free_riders(0);
    std::vector<float> heights(the_track.heights.size(), the_track.min_height);
    std::swap(heights, the_track.heights);
    std::vector<rider *> bikes;
    for (size_t i = 0; i < models.size(); i++) {
        rider *r = rider_create(models[i].c_str(), (int)i, "1", nullptr, nullptr, nullptr, nullptr);
        if (!r)
            continue;
        float x, z, yaw;
        grid_spot((int)i, &x, &z, &yaw);
        race_drop_rider(r, x, z, yaw);
        bikes.push_back(r);
    }
    constexpr int settle_steps = 128, timed_steps = 5 * 128;
    double spent = 0;
    for (int step = 0; step < settle_steps + timed_steps; step++) {
        for (rider *r : bikes)
            rider_ground_contacts(r);
        double t = cpu_now();
        world_step();
        if (step >= settle_steps)
            spent += cpu_now() - t;
    }
    for (rider *r : bikes)
        rider_free(r);
    std::swap(heights, the_track.heights);
    return spent / timed_steps;
}

// The racing window after the start (gate drop + 3 s .. + 8 s), 128 steps an iteration, with
// the race clock on: robots_on times each robot's driver as well.
race_step_clock time_racing_window(benchmark::State *state, int robots_on, int iterations)
{
    while (race.step_counter < race.gate_drop_step + 3 * 128)
        race_step();
    race_clock = {};
    race_clock.on = 1;
    race_clock.robots_on = robots_on;
    if (state)
        for (auto _ : *state)
            for (int i = 0; i < 128; i++)
                race_step();
    else
        for (int k = 0; k < iterations; k++)
            for (int i = 0; i < 128; i++)
                race_step();
    race_clock.on = 0;
    return race_clock;
}

// Where a racing step's time goes: the race step against the world step inside it, and against a
// bare world step of forty bikes built in the same run. The race runs exactly as without the clock
// (the race digest test). The step's totals come from a pass that reads the clock only around the
// contacts and the world step; the robots' share from a second pass over the same window of a
// race started again, timing every robot too: those 80 reads a step slow the code around them by
// more than their own cost.
void BM_race40_step_cost(benchmark::State &state)
{
    if (!start_race(state))
        return;
    race_step_clock c = time_racing_window(&state, 0, 0);
    const int iterations = (int)state.iterations();
    // Each read of the thread's clock costs a few hundred ns (a system call): about one read's
    // cost lies in each timed span, and the step holds all the inner reads.
    constexpr int calibration_reads = 100000;
    double t0 = cpu_now();
    for (int i = 0; i < calibration_reads - 1; i++)
        benchmark::DoNotOptimize(cpu_now());
    const double read = (cpu_now() - t0) / calibration_reads;
    auto calibrate = [read](race_step_clock &k) {
        k.step -= (double)(k.steps + k.clock_reads) * read;
        k.contacts -= (double)k.steps * read;
        k.world -= (double)k.steps * read;
        k.robots -= (double)k.robot_steps * read;
    };
    calibrate(c);
    std::vector<std::string> models;
    for (int s = 0; s < race_slots; s++)
        if (rider *r = race_rider(s))
            models.push_back(r->info.name);
    if (!start_race(state))
        return;
    race_step_clock r = time_racing_window(nullptr, 1, iterations);
    calibrate(r);
    const double step = c.step / (double)std::max(1LL, c.steps);
    const double bare = bare_world_step(models);
    state.counters["step_ms"] = step * 1e3;
    state.counters["step_over_own_world_step"] = c.world > 0 ? c.step / c.world : 0;
    state.counters["step_over_bare_world_step"] = bare > 0 ? step / bare : 0;
    state.counters["bare_world_step_ms"] = bare * 1e3;
    state.counters["contacts_share"] = c.step > 0 ? c.contacts / c.step : 0;
    state.counters["robots_share"] = r.step > 0 ? r.robots / r.step : 0;
    state.counters["world_step_share"] = c.step > 0 ? c.world / c.step : 0;
    state.counters["timed_robots_step_ms"] = r.step / (double)std::max(1LL, r.steps) * 1e3;
    state.counters["riders"] = (double)models.size();
    state.counters["clock_read_ns"] = read * 1e9;
}
BENCHMARK(BM_race40_step_cost)->Unit(benchmark::kMillisecond)->Iterations(5);

// A whole three-lap race of forty robots, from the reset until every robot has finished
// (capped at 20 simulated minutes), in simulated seconds per wall second on one core.
void BM_race40_three_laps(benchmark::State &state)
{
    constexpr int laps = 3, cap_steps = 20 * 60 * 128;
    double simulated = 0;
    int finished = 0, riders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ready = start_race(state, laps);
        state.ResumeTiming();
        if (!ready)
            return;
        const int first = race.step_counter;
        for (;;) {
            race_step();
            if ((race.step_counter & 127) || race.step_counter <= race.gate_drop_step)
                continue;
            finished = riders = 0;
            for (int s = 0; s < race_slots; s++)
                if (rider *r = race_rider(s)) {
                    riders++;
                    finished += rider_laps_completed(r) >= laps;
                }
            if (finished == riders || race.step_counter - first >= cap_steps)
                break;
        }
        simulated += (race.step_counter - first) * sim_step;
    }
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["sim_s"] = simulated / (double)state.iterations();
    state.counters["finished"] = finished;
    state.counters["riders"] = riders;
}
BENCHMARK(BM_race40_three_laps)->Unit(benchmark::kSecond)->Iterations(1);

void forget_path(rider *r)
{
    r->robot_path.count = 0;
    r->robot_point = 0;
    r->robot_segment = 0;
    for (int &id : r->segment_lanes)
        id = 0;
}

void BM_lane_pick_at_start(benchmark::State &state)
{
    if (!start_race(state))
        return;
    rider *r = race_rider(0);
    for (auto _ : state) {
        forget_path(r);
        benchmark::DoNotOptimize(autopilot_pick_lane(r));
    }
}
BENCHMARK(BM_lane_pick_at_start)->Unit(benchmark::kMicrosecond);

// The first step of the race: every robot picks its first lane.
void BM_forty_picks_at_start(benchmark::State &state)
{
    if (!start_race(state))
        return;
    for (auto _ : state) {
        for (int s = 0; s < race_slots; s++)
            if (rider *r = race_rider(s)) {
                forget_path(r);
                autopilot_pick_lane(r);
            }
    }
}
BENCHMARK(BM_forty_picks_at_start)->Unit(benchmark::kMillisecond);

// The planning of the race reset.
void BM_plan_lines(benchmark::State &state)
{
    if (!start_race(state))
        return;
    for (auto _ : state)
        autopilot_plan_lines();
}
BENCHMARK(BM_plan_lines)->Unit(benchmark::kMillisecond);

} // namespace
