// The engine sound's cost for 40 bikes: the synthesiser alone (samples, bytes and placement for
// one simulation step of sound per bike), and the whole per-slot update on the readback driver
// with its mix of one step. The goal is under 1 % of one core at real time: the counter
// "core_percent" is the time per step over the step's 1/128 s, in percent (the library prints it
// with an "s", as it does every inverted rate).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/engine_sound.h"
#include "platform/audio.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

constexpr int bikes = 40;
constexpr double step_seconds = 1.0 / 128;
const char *const classes[] = {"250f", "125", "50"};

void report(benchmark::State &state)
{
    state.counters["core_percent"] = benchmark::Counter(
        (double)state.iterations() * step_seconds / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * bikes);
}

// One step of sound per bike: 344 or 345 samples at 44100 Hz, as the frames of a real-time game
// add up to.
void BM_synth_40_bikes(benchmark::State &state)
{
    std::vector<std::unique_ptr<engine_sound>> sounds;
    for (int i = 0; i < bikes; i++) {
        sounds.push_back(std::make_unique<engine_sound>());
        engine_sound_reset(sounds.back().get(), pipe_profile_builtin(classes[i % 3]));
    }
    engine_random random = engine_random_default();
    engine_listener listener;
    uint8_t bytes[engine_write_max];
    double owed = 0;
    float rpm = 4000;
    for (auto _ : state) {
        owed += engine_sample_rate * step_seconds;
        int n = (int)owed;
        owed -= n;
        rpm = rpm > 13000 ? 4000 : rpm + 7;
        for (int i = 0; i < bikes; i++) {
            engine_sound *s = sounds[i].get();
            uint32_t start = s->write_pos;
            engine_synth(s, n, {rpm + 100.0f * i, 0.8f, 1.0f}, random);
            engine_ring_bytes(s, start, n, bytes);
            float position[3] = {10.0f * i, 0, 30}, velocity[3] = {0, 0, -40};
            benchmark::DoNotOptimize(engine_place(position, velocity, listener, 0.8f));
        }
        benchmark::DoNotOptimize(bytes);
    }
    report(state);
}
BENCHMARK(BM_synth_40_bikes);

// 40 riders with their sounds on the readback driver: per step, one mixed block and every
// slot's update (which synthesises what playback used up, writes it and places the sound).
void BM_update_40_riders(benchmark::State &state)
{
    if (!world_create()) {
        state.SkipWithError("no world");
        return;
    }
    tavl_audio_device *device = tavl_audio_open_readback(nullptr, audio_record_rate, audio_record_block);
    if (!device) {
        state.SkipWithError("no readback driver");
        return;
    }
    engine_sound_device(device);
    const char *models[] = {"crf250(2009)", "kx125", "rs50kx"};
    for (int i = 0; i < bikes; i++) {
        race.riders[i] = rider_create(models[i % 3], i, "1", nullptr, nullptr, nullptr, nullptr);
        race.riders[i]->engine_speed = (6000 + 150 * i) * 3.14159265 / 30;
        race.riders[i]->throttle = 0.7f;
        engine_sound_init(i, race.riders[i], nullptr);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavl_audio_readback(device));
        for (int i = 0; i < bikes; i++)
            engine_sound_update(i, 0.5f);
    }
    report(state);
    for (int i = 0; i < bikes; i++) {
        engine_sound_free(i);
        rider_free(race.riders[i]);
        race.riders[i] = nullptr;
    }
    engine_sound_device(nullptr);
    tavl_audio_close(device);
    world_destroy();
}
BENCHMARK(BM_update_40_riders);

} // namespace
