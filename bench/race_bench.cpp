// Robots racing on the sample track: a 40-robot race in simulated seconds per wall second on
// one core, and the cost of the lane picks at the race start (one robot's pick, and all forty
// robots picking in the first step).
// Run with KV_HOME pointing at the generated data set (build folder "gamedata").
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/race.h"
#include "game/race_reset.h"
#include "game/lists.h"
#include "game/options.h"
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
bool start_race(benchmark::State &state)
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
