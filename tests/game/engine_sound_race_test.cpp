// The engine sound of a recorded race, measured as a listener would hear it: a robot races on
// the sample track with its engine sound on the readback driver, frames of two steps update
// the sound and every step appends its mixed block, as --record-audio does. The engine's pitch
// (found by autocorrelation of the recording) follows the rider's rpm, and a rider passing a
// listener beside the track is heard on the left, then on the right, and lower after passing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/engine_sound.h"
#include "platform/audio.h"
#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/engine.h"
#include "sim/learner.h"
#include "sim/lanes.h"
#include "sim/planner.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/world.h"

namespace {

constexpr int steps_per_frame = 2;
constexpr int frame_bytes = audio_record_block * 2 * steps_per_frame;
constexpr double record_rate = audio_record_rate;
constexpr int decimate = 4; // 22080 Hz is plenty for engine pitches

struct frame_log {
    float rpm;
    float load; // 0 misfires nearly always .. 1 never
    float position[3];
    float speed;
};

struct recorded_race : ::testing::Test {
    tavl_audio_device *device = nullptr;
    std::vector<uint8_t> recording; // 8-bit unsigned stereo at 88320 Hz
    std::vector<frame_log> frames;
    int listener_fixed = 0;

    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        track_dirs = {"copperhollow", "pebblepit"};
        options = game_options{};
        options.learn_lines = 0;
        race.step_counter = 0;
        device = tavl_audio_open_readback(nullptr, audio_record_rate, audio_record_block);
        ASSERT_TRUE(device);
        engine_sound_device(device);
        int lineup[race_slots] = {};
        lineup[0] = lineup_robot_250;
        race_setup setup = race_setup_from_settings(lineup, 0, 0, 0, 1000, 2);
        setup.track = "copperhollow";
        race_reset(setup);
        ASSERT_TRUE(race_rider(0));
        ASSERT_TRUE(engine_sounds[0].sound);
        race.gate_drop_step = 128; // no need to wait at the gate
    }
    void TearDown() override
    {
        race_free_riders(0);
        engine_sound_device(nullptr);
        if (device)
            tavl_audio_close(device);
    }

    // The listener rides with the bike, at its frame body: centred and unshifted.
    void listen_on_the_bike()
    {
        dBodyID body = rider_get_frame_body(race_rider(0));
        const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
        for (int i = 0; i < 3; i++) {
            engine_sound_listener.position[i] = (float)p[i];
            engine_sound_listener.velocity[i] = (float)v[i];
        }
    }

    // One frame: the sound updates, then two steps each append a mixed block.
    void frame()
    {
        rider *r = race_rider(0);
        if (!listener_fixed)
            listen_on_the_bike();
        engine_sound_update(0, 1.0f);
        const dReal *p = dBodyGetPosition(rider_get_frame_body(r));
        const dReal *v = dBodyGetLinearVel(rider_get_frame_body(r));
        const pipe_profile &pipe = engine_sounds[0].pipe;
        float load = (engine_torque(r) - pipe.torque_low) / (pipe.torque_high - pipe.torque_low);
        frames.push_back({engine_rpm(r), load, {(float)p[0], (float)p[1], (float)p[2]},
                          (float)std::sqrt(v[0] * v[0] + v[2] * v[2])});
        for (int s = 0; s < steps_per_frame; s++) {
            race_step();
            const uint8_t *block = tavl_audio_readback(device);
            recording.insert(recording.end(), block, block + audio_record_block * 2);
        }
    }

    // Left, right or both channels of a stretch of frames, as signed samples at 22080 Hz.
    std::vector<float> samples(int first_frame, int count, int channel) const
    {
        std::vector<float> out;
        size_t begin = (size_t)first_frame * frame_bytes, end = begin + (size_t)count * frame_bytes;
        end = std::min(end, recording.size());
        for (size_t i = begin; i + 2 * decimate <= end; i += 2 * decimate) {
            float sum = 0;
            for (int k = 0; k < decimate; k++) {
                int l = recording[i + 2 * k] - 128, r = recording[i + 2 * k + 1] - 128;
                sum += channel == 0 ? (float)l : (channel == 1 ? (float)r : (float)(l + r));
            }
            out.push_back(sum);
        }
        return out;
    }
};

// The fundamental by normalised autocorrelation between fmin and fmax, of the signal's energy
// envelope: every firing is a burst, however the pipe rings after it. The shortest lag whose
// correlation comes within 10 % of the best wins, so that multiples of the period do not.
double pitch_of(const std::vector<float> &x, double fmin, double fmax)
{
    double rate = record_rate / decimate;
    constexpr int smooth = 22; // 1 ms
    std::vector<double> e(x.size(), 0);
    double run = 0;
    for (size_t i = 0; i < x.size(); i++) {
        run += (double)x[i] * x[i];
        if (i >= smooth)
            run -= (double)x[i - smooth] * x[i - smooth];
        e[i] = run;
    }
    int lag_min = (int)(rate / fmax), lag_max = (int)(rate / fmin);
    int n = (int)e.size() - lag_max;
    if (n <= smooth)
        return 0;
    double mean = 0;
    for (double v : e)
        mean += v;
    mean /= (double)e.size();
    std::vector<double> r(lag_max + 1, 0);
    double best = 0;
    for (int lag = lag_min; lag <= lag_max; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = smooth; i < n; i++) {
            double a = e[i] - mean, b = e[i + lag] - mean;
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        best = std::max(best, r[lag]);
    }
    if (best < 0.3)
        return 0;
    for (int lag = lag_min + 1; lag < lag_max; lag++)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // Parabolic refinement of the peak.
            double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            double shift = a - 2 * b + c != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
            return rate / (lag + shift);
        }
    return 0;
}

double energy(const std::vector<float> &x)
{
    double e = 0;
    for (float v : x)
        e += (double)v * v;
    return e / std::max<size_t>(x.size(), 1);
}

// The firing rate of the robot's engine in a stretch of frames (its class fires every second turn).
double firing_rate(const std::vector<frame_log> &frames, int first, int count)
{
    double sum = 0;
    for (int i = first; i < first + count; i++)
        sum += frames[i].rpm;
    return sum / count * pipe_profile_builtin("250f")->firings_per_rev / 60;
}

TEST_F(recorded_race, pitch_rises_with_the_rpm)
{
    ASSERT_STREQ(rider_get_bike_class(race_rider(0)), "250f");
    // Thirty seconds: from the pole, on the racing line, the robot holds its revs high through
    // the first twenty.
    while (race.step_counter < race.gate_drop_step + 30 * 128)
        frame();
    // Windows of 0.2 s (13 frames of two steps) after the first second. What plays in a window
    // was made 0.1 s (about 7 frames) earlier, from the rpm of then.
    constexpr int window = 13, latency = 7;
    std::vector<double> rpm, pitch;
    for (int f = 64; f + window < (int)frames.size(); f += 4) {
        // Only windows where the rpm holds within 15 %, with at least five firings and hardly a
        // misfire (an engine bouncing on its limiter misfires in a rhythm of its own).
        float lo = 1e9f, hi = 0, load = 1;
        for (int i = f - latency; i < f - latency + window; i++) {
            lo = std::min(lo, frames[i].rpm);
            hi = std::max(hi, frames[i].rpm);
            load = std::min(load, frames[i].load);
        }
        if (hi > lo * 1.15f || lo < 3000 || load < 0.8f)
            continue;
        double expected = firing_rate(frames, f - latency, window);
        double found = pitch_of(samples(f, window, 2), 10, 250);
        rpm.push_back(expected * 60 / 0.5);
        pitch.push_back(found);
        EXPECT_NEAR(found / expected, 1 + 0.5 / 32, 0.05) << "frame " << f << " rpm " << expected * 120;
    }
    ASSERT_GE(rpm.size(), 10u) << "too few steady windows";
    // The pitch follows the rpm: a strong rank correlation across the race.
    double mr = 0, mp = 0;
    for (size_t i = 0; i < rpm.size(); i++) {
        mr += rpm[i];
        mp += pitch[i];
    }
    mr /= (double)rpm.size();
    mp /= (double)rpm.size();
    double cov = 0, vr = 0, vp = 0;
    for (size_t i = 0; i < rpm.size(); i++) {
        cov += (rpm[i] - mr) * (pitch[i] - mp);
        vr += (rpm[i] - mr) * (rpm[i] - mr);
        vp += (pitch[i] - mp) * (pitch[i] - mp);
    }
    double correlation = cov / std::sqrt(vr * vp);
    auto low = std::min_element(rpm.begin(), rpm.end()) - rpm.begin();
    auto high = std::max_element(rpm.begin(), rpm.end()) - rpm.begin();
    printf("%zu windows, rpm %.0f..%.0f, pitch %.1f..%.1f Hz, correlation %.3f\n", rpm.size(), rpm[low], rpm[high],
           pitch[low], pitch[high], correlation);
    EXPECT_GT(rpm[high], rpm[low] * 1.2) << "the rider's rpm hardly changed";
    EXPECT_GT(pitch[high], pitch[low] * 1.15);
    EXPECT_GT(correlation, 0.95);
}

TEST_F(recorded_race, a_passing_rider_is_heard_left_then_right_and_lower)
{
    // Ride until at speed, then stand the listener 60 ft ahead and 12 ft to the rider's right,
    // facing the track: the rider comes from its left.
    while (race.step_counter < race.gate_drop_step + 20 * 128) {
        frame();
        if (frames.back().speed > 35 && race.step_counter > race.gate_drop_step + 4 * 128)
            break;
    }
    ASSERT_GT(frames.back().speed, 35) << "the robot never got going";
    const dReal *v = dBodyGetLinearVel(rider_get_frame_body(race_rider(0)));
    float dir[3] = {(float)v[0], 0, (float)v[2]};
    float length = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    dir[0] /= length;
    dir[2] /= length;
    const float side[3] = {-dir[2], 0, dir[0]}; // the rider's right: dir x up
    const frame_log &at = frames.back();
    engine_sound_listener = {};
    for (int i = 0; i < 3; i++) {
        engine_sound_listener.position[i] = at.position[i] + 60 * dir[i] + 12 * side[i];
        engine_sound_listener.right[i] = dir[i];
    }
    engine_sound_listener.position[1] = at.position[1];
    listener_fixed = 1;
    int start = (int)frames.size();
    for (int f = 0; f < 4 * 64; f++)
        frame();

    // The closest approach.
    int closest = start;
    float nearest = 1e9f;
    for (int f = start; f < (int)frames.size(); f++) {
        float d = 0;
        for (int i = 0; i < 3; i++)
            d += (frames[f].position[i] - engine_sound_listener.position[i]) *
                 (frames[f].position[i] - engine_sound_listener.position[i]);
        if (d < nearest) {
            nearest = d;
            closest = f;
        }
    }
    ASSERT_LT(std::sqrt(nearest), 30) << "the rider never came near";
    constexpr int span = 26, gap = 32, latency = 7;
    ASSERT_GT(closest - start, gap + span + latency) << "the listener stood too near";
    ASSERT_LT(closest + gap + span, (int)frames.size());

    // From 0.9 s to 0.5 s before the pass and as long after it: left, then right.
    int before = closest - gap - span, after = closest + gap;
    double left_before = energy(samples(before, span, 0)), right_before = energy(samples(before, span, 1));
    double left_after = energy(samples(after, span, 0)), right_after = energy(samples(after, span, 1));
    printf("closest %.1f ft; before L %.0f R %.0f, after L %.0f R %.0f\n", std::sqrt(nearest), left_before,
           right_before, left_after, right_after);
    EXPECT_GT(left_before, 2 * right_before);
    EXPECT_GT(right_after, 2 * left_after);

    // The pitch against the engine's own firing rate of when the sound was made: above it
    // coming, below it going, by about twice the speed over the speed of sound.
    double shift_before = pitch_of(samples(before, span, 2), 10, 250) / firing_rate(frames, before - latency, span);
    double shift_after = pitch_of(samples(after, span, 2), 10, 250) / firing_rate(frames, after - latency, span);
    double speed = frames[closest].speed;
    printf("speed %.1f ft/s; pitch over firing rate %.3f before, %.3f after\n", speed, shift_before, shift_after);
    const double unshifted = 1 + 0.5 / 32; // the mean of the firings' jitter
    EXPECT_GT(shift_before, unshifted);
    EXPECT_LT(shift_after, unshifted);
    EXPECT_GT(shift_before / shift_after, 1 + speed / 1140.63f);
}

} // namespace
