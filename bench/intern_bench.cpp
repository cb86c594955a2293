// Interning names as the object files bring them: fifty thousand distinct texture names
// (a big "billboards" file) interned once, then looked up again.
#include <benchmark/benchmark.h>

#include "data/helpers.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> names(int count, int run)
{
    std::vector<std::string> out;
    // Both the run and the index go into the name, so names(2, 0) gives
    // "@billboards/run0/tree_0.png" and "@billboards/run0/tree_1.png": no duplicates inside a
    // batch or between runs.
    for (int i = 0; i < count; i++)
        out.push_back("@billboards/run" + std::to_string(run) + "/tree_" + std::to_string(i) + ".png");
    return out;
}

void intern_new_names(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        // Building the strings is kept out of the timing, and the rising run number keeps one
        // iteration from repeating the names of the one before it.
        state.PauseTiming();
        std::vector<std::string> batch = names((int)state.range(0), run++);
        state.ResumeTiming();
        for (const std::string &n : batch)
            benchmark::DoNotOptimize(string_intern(n.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(intern_new_names)->Arg(50000)->Unit(benchmark::kMillisecond);

void intern_known_names(benchmark::State &state)
{
    // Run -1 cannot clash with intern_new_names, which counts up from 0. The untimed pass below
    // interns the batch first, so the timed loop meets only known names.
    std::vector<std::string> batch = names((int)state.range(0), -1);
    for (const std::string &n : batch)
        string_intern(n.c_str());
    for (auto _ : state)
        for (const std::string &n : batch)
            benchmark::DoNotOptimize(string_intern(n.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(intern_known_names)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
