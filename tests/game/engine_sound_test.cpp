// Engine sound: the built-in profiles and their taps, pipe lines and ".pipeinfo" files with
// their lookup chain, the synthesiser against a sample-by-sample model of it, write-ahead,
// firing rates and misfires with a scripted random source, placement (Doppler, attenuation,
// pan), and a slot's sound through the readback driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/helpers.h"
#include "game/engine_sound.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// A random source that answers a fixed value, or walks a small generator of its own.
struct scripted_random {
    // Holding the draw at one value lets a test work out the misfire and the jitter of every
    // firing beforehand.
    int fixed = -1; // 0..32767, or -1 for the generator
    // The fixed seed gives two sources the same sequence, so a synthesiser and its model can each
    // draw from their own copy.
    uint32_t state = 12345;
    // Counts the draws, so that a test can tell whether two synthesisers drew equally often.
    int calls = 0;
};
// Gives the synthesiser its draws in 0..32767, the range its misfire and jitter sums divide by.
// The context must be the scripted_random that source() was given.
int scripted_next(void *context)
{
    auto *r = static_cast<scripted_random *>(context);
    r->calls++;
    if (r->fixed >= 0)
        return r->fixed;
    // Unsigned arithmetic, so the product wraps modulo 2^32 instead of overflowing.
    r->state = r->state * 1103515245u + 12345u;
    // Takes bits 16 to 30, because the low bits of a generator with a power-of-two modulus repeat
    // after short periods.
    return (int)((r->state >> 16) & 0x7fff);
}
// The result only points at r, so the scripted_random has to outlive every synthesis that draws
// from it.
engine_random source(scripted_random *r)
{
    return {r, scripted_next};
}

// A reset sound with the built-in pipe of a class. It lives on the heap because the object holds
// the whole ring of 32768 samples.
std::unique_ptr<engine_sound> fresh(const char *engine_class)
{
    auto s = std::make_unique<engine_sound>();
    engine_sound_reset(s.get(), pipe_profile_builtin(engine_class));
    return s;
}

// Turns a stored tap delay back into the echo's round trip in samples. A tap stores the ring size
// less the trip, so adding it to the write position, modulo the ring, steps back by the trip. For
// example 32382 is 386 samples, which is 5 ft there and back: 2 * 44100 * 5 / 1140.63 = 386.6, cut
// to 386.
uint32_t trip_of(uint32_t delay)
{
    return engine_ring_size - delay;
}

// The synthesiser as described, one sample at a time: the model engine_synth must match.
void model_synth(engine_sound &s, int n, const engine_state &in, const engine_random &random)
{
    const pipe_profile &p = s.pipe;
    // One firing is a phase of 2^24, so a rate in Hz becomes a step of rate / 44100 * 2^24 per
    // sample. The cap at 44100 keeps the step within one whole firing, which is why a single
    // subtraction is enough when the phase wraps below.
    auto step_of = [](float rate) {
        double r = std::fmin((double)rate, 44100.0);
        return (uint32_t)std::lround(r / 44100 * 16777216.0);
    };
    // The rate belongs to the firing under way and carries over from the previous call. New rpm in
    // the state has no effect until the next firing begins.
    uint32_t step = step_of(s.rate);
    for (int i = 0; i < n; i++) {
        // No tap may read this slot, since its sample is not made yet. Delays of 1..32767 ensure
        // that; 0 or 32768 would land on it.
        uint32_t w = s.write_pos;
        float sum = 0;
        for (int k = 0; k < 16; k++)
            sum += p.tap_gain[k] * s.ring[(w + p.tap_delay[k]) % 32768];
        // The top ten bits of the 24-bit phase pick one of 1024 waveform entries. A misfire caps
        // the pulse at 0.25 and does not scale it, so a misfired burst is equally strong at any
        // throttle while the pulse is above that.
        sum += p.waveform[(s.phase >> 14) & 1023] * std::fmin(s.pulse, s.misfire ? 0.25f : 1.0f);
        // The ring feeds back into itself through the taps, so the clamp bounds pipes whose echoes
        // would grow. A NaN sum also ends here, as fmax returns its other argument, and does not
        // circulate.
        s.ring[w] = std::fmin(std::fmax(sum, -16.0f), 16.0f);
        s.phase += step;
        // The new firing's settings start with the next sample. The phase keeps its remainder
        // after the subtraction, so firings stay on average at the exact rate and are not rounded
        // to whole samples.
        if (s.phase >= 16777216) {
            s.phase -= 16777216;
            s.pulse = p.pulse_low + (p.pulse_high - p.pulse_low) * in.throttle;
            s.firings++;
            // Load as 0..1 between the torque bounds of the class: for the 250f, torque 0 gives (0
            // + 2.5) / 5 = 0.5.
            float c = std::fmin(std::fmax((in.torque - p.torque_low) / (p.torque_high - p.torque_low), 0.0f), 1.0f);
            // The misfire draw comes before the jitter draw, and the order matters: swapped, the
            // same random sequence would give other firings. The comparison is strict, so full
            // load never misfires, even on the highest draw, and no load misfires on every draw
            // but 0.
            s.misfire = c < (float)random.next(random.context) / 32767;
            // Between 1 and 33/32, so jitter can only quicken a firing; the mean is 1 + 0.5 / 32.
            float jitter = ((float)random.next(random.context) / 32767 + 32) / 32;
            // 6000 rpm at half a firing per turn gives 50 firings a second before jitter. The
            // floor of 20 keeps a stopped or backwards engine pulsing, and fmax turns a NaN rpm
            // into 20 as well.
            s.rate = std::fmax(20.0f, jitter * in.rpm * p.firings_per_rev / 60);
            step = step_of(s.rate);
        }
        s.write_pos = (w + 1) % 32768;
    }
}

// Compares the tables with their formulas at chosen entries. 255 and 256 lie on either side of the
// quarter where the burst ends: 255 / 1023 is 0.2493 and 256 / 1023 is 0.2502.
TEST(pipe_profiles, waveforms_follow_their_formulas)
{
    const float *a = pipe_waveform_a(), *b = pipe_waveform_b();
    for (int i : {0, 1, 100, 255, 256, 511, 700, 1023}) {
        SCOPED_TRACE(i);
        // Divided by 1023 and not 1024, so the last entry sits exactly at x = 1.
        double x = (float)i / 1023.0f;
        double burst_a = x < 0.25 ? std::sin(16 * M_PI * x) * (1 - 4 * x) : 0;
        EXPECT_NEAR(a[i], 0.5 * (std::fabs(std::sin(3 * M_PI * x + 0.5246)) - 0.5) + burst_a, 1e-5);
        EXPECT_NEAR(b[i], x < 0.25 ? std::sin(8 * M_PI * x) * (1 - 4 * x) : 0, 1e-5);
    }
    // The two-stroke pulse is over after the first quarter of the firing.
    for (int i = 256; i < 1024; i++)
        ASSERT_EQ(b[i], 0.0f) << i;
}

TEST(pipe_profiles, classes_and_their_taps)
{
    const struct {
        const char *engine_class;
        const float *waveform;
        float firings, torque_low, torque_high, pulse_low, pulse_high, gain;
        uint32_t delay0, delay1, delay8, delay15;
    } cases[] = {
        {"250f", pipe_waveform_a(), 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, -0.85f / 16, 32382, 32386, 32419, 32453},
        {"125", pipe_waveform_b(), 1.0f, -3.5f, 3.5f, 0.75f, 1.0f, -0.75f / 16, 32633, 32635, 32645, 32656},
        {"50", pipe_waveform_b(), 1.0f, -3.5f, 1.5f, 0.75f, 1.0f, -0.75f / 16, 32633, 32635, 32645, 32656},
        {"250", pipe_waveform_a(), 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, -0.85f / 16, 32382, 32386, 32419, 32453},
        {nullptr, pipe_waveform_a(), 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, -0.85f / 16, 32382, 32386, 32419, 32453},
    };
    // The rows "250" and null expect the 250f numbers: a class without a profile of its own gets
    // that one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine_class ? c.engine_class : "none");
        const pipe_profile *p = pipe_profile_builtin(c.engine_class);
        // Compares addresses: profiles share the two waveform tables and hold no copies.
        EXPECT_EQ(p->waveform, c.waveform);
        EXPECT_EQ(p->firings_per_rev, c.firings);
        EXPECT_EQ(p->torque_low, c.torque_low);
        EXPECT_EQ(p->torque_high, c.torque_high);
        EXPECT_EQ(p->pulse_low, c.pulse_low);
        EXPECT_EQ(p->pulse_high, c.pulse_high);
        EXPECT_EQ(p->tap_delay[0], c.delay0);
        EXPECT_EQ(p->tap_delay[1], c.delay1);
        EXPECT_EQ(p->tap_delay[8], c.delay8);
        EXPECT_EQ(p->tap_delay[15], c.delay15);
        for (int k = 0; k < pipe_tap_count; k++) {
            EXPECT_FLOAT_EQ(p->tap_gain[k], c.gain) << k;
            if (k > 0) { // the pipe shortens along the taps
                // Equal neighbours are allowed, because trips are cut to whole samples and two
                // taps may end on the same one.
                EXPECT_GE(p->tap_delay[k], p->tap_delay[k - 1]) << k;
            }
        }
    }
    // The same object, not just equal values, so callers must copy a built-in profile before
    // changing its taps.
    EXPECT_EQ(pipe_profile_builtin("250f"), pipe_profile_builtin("anything"));
}

TEST(pipe_taps, ranges_lengths_and_refusals)
{
    // A copy, since changes to the built-in profile would reach every other test that uses it.
    pipe_profile base = *pipe_profile_builtin("250f");
    const struct {
        float a, b, g;
        int first, last;
        int accepted;
        int changed_first, changed_last; // the taps that must differ from the default's
        uint32_t delay_first;            // delay of the first changed tap
        float gain;                      // gain of every changed tap
    } cases[] = {
        // One tap: full gain, the whole length a.
        {5, 0.9182f, -0.85f, 3, 3, 1, 3, 3, 32768 - 386, -0.85f},
        {2, 2, -0.5f, 12, 3, 1, 12, 12, 32768 - 154, -0.5f}, // last raised to first
        {2, 2, -0.4f, -7, 1, 1, 0, 1, 32768 - 154, -0.2f},   // first clamped to 0
        {2, 2, -0.4f, 14, 99, 1, 14, 15, 32768 - 154, -0.2f}, // last clamped to 15
        {1000, 1000, -0.1f, 0, 0, 1, 0, 0, 1, -0.1f},        // a round trip longer than the ring
        {0, 0, -0.1f, 5, 5, 1, 5, 5, 32767, -0.1f},          // a pipe of no length echoes the last sample
        {-1, 2, -0.5f, 0, 15, 0, -1, -1, 0, 0},              // negative lengths are refused
        {2, -1, -0.5f, 0, 15, 0, -1, -1, 0, 0},
        {NAN, 1, -0.5f, 0, 15, 0, -1, -1, 0, 0},
        {1, INFINITY, -0.5f, 0, 15, 0, -1, -1, 0, 0},
        {1, 1, NAN, 0, 15, 0, -1, -1, 0, 0},
        {1, 1, -INFINITY, 0, 15, 0, -1, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.g << " " << c.first << " " << c.last);
        pipe_profile p = base;
        ASSERT_EQ(pipe_set_taps(&p, c.a, c.b, c.g, c.first, c.last), c.accepted);
        for (int k = 0; k < pipe_tap_count; k++) {
            // Refused rows have -1 for both ends, so no tap counts as inside and the whole pipe
            // must equal the default. Accepted rows share the gain evenly over the changed taps:
            // -0.4 over taps 0 and 1 is -0.2 each.
            int inside = k >= c.changed_first && k <= c.changed_last;
            if (!inside) {
                EXPECT_EQ(p.tap_delay[k], base.tap_delay[k]) << k;
                EXPECT_EQ(p.tap_gain[k], base.tap_gain[k]) << k;
            } else {
                EXPECT_FLOAT_EQ(p.tap_gain[k], c.gain) << k;
                // A trip of 0 or 32768 would read the very slot being written, so a pipe of no
                // length is held at 1 sample and one longer than the ring at 32767.
                EXPECT_GE(trip_of(p.tap_delay[k]), 1u) << k;
                EXPECT_LE(trip_of(p.tap_delay[k]), 32767u) << k;
            }
        }
        if (c.changed_first >= 0) {
            EXPECT_EQ(p.tap_delay[c.changed_first], c.delay_first);
        }
    }
}

// Feeds single lines to the parser. Numbers left out take defaults, so "pipe 3 3 -0.4 8" runs to
// tap 15 and spreads the gain over eight taps, -0.05 each. Tap numbers too big for an int still
// end up in range: the last row changes tap 15 alone, with the whole gain.
TEST(pipe_lines, parsed_with_defaults_comments_and_refusals)
{
    const struct {
        const char *line;
        int taps_set;
        float a;          // the length of tap first
        int first, last;  // the taps changed
        float gain;
    } cases[] = {
        {"pipe 5 0.9182 -0.85 3 3\n", 1, 5, 3, 3, -0.85f},
        {"pipe 2\n", 1, 2, 0, 15, -0.85f / 16},                  // defaults after the first number
        {"pipe 2 1 -0.32 # 4 4\n", 1, 2, 0, 15, -0.02f},         // the rest is a comment
        {"pipe 3 3 -0.4 8", 1, 3, 8, 15, -0.05f},
        {"pipe\n", 0, 0, -1, -1, 0},                             // not even one number
        {"pipe # 2 2\n", 0, 0, -1, -1, 0},
        {"# pipe 2 2\n", 0, 0, -1, -1, 0},
        {"  pipe 2\n", 0, 0, -1, -1, 0},                         // the word starts the line
        {"exhaust 2\n", 0, 0, -1, -1, 0},
        {"pipes 2\n", 0, 0, -1, -1, 0},
        {"pipe nan\n", 0, 0, -1, -1, 0},
        {"pipe inf 1\n", 0, 0, -1, -1, 0},
        {"pipe -2 1\n", 0, 0, -1, -1, 0},
        {"pipe 1 1 -0.5 99999999999999999999 -99999999999999999999\n", 1, 1, 15, 15, -0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        pipe_profile p{};
        // Starts from a 1 ft pipe with every gain 0, so a refused line must leave the zeros and an
        // accepted one shows in the gains it changes.
        pipe_set_taps(&p, 1, 1, 0, 0, 15);
        pipe_profile before = p;
        ASSERT_EQ(pipe_parse_line(&p, c.line), c.taps_set);
        for (int k = 0; k < pipe_tap_count; k++) {
            if (k >= c.first && k <= c.last)
                EXPECT_FLOAT_EQ(p.tap_gain[k], c.gain) << k;
            else
                EXPECT_EQ(p.tap_gain[k], before.tap_gain[k]) << k;
        }
        // Rows without a changed tap hold -1, which must not be used as an index. Where there is
        // one, the first changed tap has the full first length: 5 ft gives 386 samples.
        if (c.first >= 0) {
            EXPECT_EQ(trip_of(p.tap_delay[c.first]), (uint32_t)std::trunc(2.0 * 44100 * c.a / 1140.63));
        }
    }
}

// The defaults of the class are filled in first, then the typed numbers are read over them. Only
// numbers present replace anything, so after four numbers the last tap is still the default 15.
TEST(pipe_lines, command_numbers_over_class_defaults)
{
    float a, b, g;
    int first, last;
    pipe_defaults("250f", &a, &b, &g, &first, &last);
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 0.9182072f);
    EXPECT_EQ(g, -0.85f);
    pipe_defaults("125", &a, &b, &g, &first, &last);
    EXPECT_EQ(a, 1.75f);
    EXPECT_EQ(b, 0.3f);
    EXPECT_EQ(g, -0.75f);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 15);
    EXPECT_EQ(pipe_read_numbers(" 2.5 1 -0.2 4", &a, &b, &g, &first, &last), 4);
    EXPECT_EQ(a, 2.5f);
    EXPECT_EQ(g, -0.2f);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 15);
    EXPECT_EQ(pipe_read_numbers("x", &a, &b, &g, &first, &last), 0);
}

// Files in the home folder (the first search folder) for the lookup chain.
struct pipe_files : ::testing::Test {
    // Full paths of the files made by put(), for TearDown to delete.
    std::vector<std::string> written;
    // Writes one file and rebuilds the data index so that it covers the new file. A failed ASSERT
    // in here leaves only put(); the test itself goes on.
    void put(const char *name, const char *text)
    {
        char *path = data_write_path(name);
        ASSERT_TRUE(path);
        // The folder in a name such as "@sndtest/..." may not exist yet, and fopen does not create
        // folders.
        data_make_parents(path);
        FILE *f = std::fopen(path, "wb");
        ASSERT_TRUE(f);
        std::fputs(text, f);
        std::fclose(f);
        // Copied into a std::string before the C string is freed just below.
        written.push_back(path);
        std::free(path);
        data_index_build();
    }
    // Runs after a failed assertion too, so the files do not stay behind to be found by later
    // lookups.
    void TearDown() override
    {
        for (const std::string &p : written)
            std::remove(p.c_str());
    }
};

TEST_F(pipe_files, chain_of_a_graphics_name)
{
    using names = std::vector<std::string>;
    // The extension is replaced, then one dash part at a time is dropped from the end, which
    // orders the chain from the most specific name to the plain bike.
    EXPECT_EQ(pipe_file_chain("@bikes/crf250-red-2009.png"),
              (names{"@bikes/crf250-red-2009.pipeinfo", "@bikes/crf250-red.pipeinfo", "@bikes/crf250.pipeinfo"}));
    EXPECT_EQ(pipe_file_chain("@kx125-alt2.png"), (names{"@kx125-alt2.pipeinfo", "@kx125.pipeinfo"}));
    EXPECT_EQ(pipe_file_chain("@crf250.png"), (names{"@crf250.pipeinfo"}));
    // Dashes and dots in the folder do not count.
    EXPECT_EQ(pipe_file_chain("@my-bikes.v2/crf250.png"), (names{"@my-bikes.v2/crf250.pipeinfo"}));
    // The only dot is in the folder, so the name has no extension and gives no chain at all, not
    // even its dashes.
    EXPECT_EQ(pipe_file_chain("@a.b/crf250-red"), names{});
    EXPECT_EQ(pipe_file_chain("@crf250"), names{});
    // Names from outside that the validator refuses look nothing up.
    for (const char *bad : {"crf250.png", "/etc/crf250.png", "@../crf250.png", "@bikes/../../x-y.png",
                            "@bikes\\crf250.png", "@bikes/crf\n250.png", ""})
        EXPECT_EQ(pipe_file_chain(bad), names{}) << bad;
    EXPECT_EQ(pipe_file_chain(nullptr), names{});
}

TEST_F(pipe_files, lookup_falls_back_along_the_chain)
{
    // The files differ in the length of tap 0, 2 ft against 3 ft, so the delay shows which one was
    // loaded.
    put("@sndtest/crf250-red.pipeinfo", "# tuned\npipe 2 2 -0.5 0 0\n");
    put("@sndtest/crf250.pipeinfo", "pipe 3 3 -0.5 0 0\n");
    // A file without a single pipe line still counts as found and ends the search, which leaves
    // the bike without echoes.
    put("@sndtest/kx125-quiet.pipeinfo", "# nothing but comments\n\n#pipe 1 1 -1\n");
    const struct {
        const char *graphics, *engine_class;
        const char *loaded; // "" for the built-in profile
        float tap0_length;  // 0: tap 0 as loaded from a default file
    } cases[] = {
        {"@sndtest/crf250-red-2009.png", "250f", "@sndtest/crf250-red.pipeinfo", 2},
        {"@sndtest/crf250-blue.png", "250f", "@sndtest/crf250.pipeinfo", 3},
        {"@sndtest/crf250.tga", "250f", "@sndtest/crf250.pipeinfo", 3},
        {"@sndtest/rmz250.png", "250f", "@default250f.pipeinfo", 0},
        {"@sndtest/crf250", "125", "@default125.pipeinfo", 0},
        {nullptr, "50", "@default50.pipeinfo", 0},
        {"@../sndtest/crf250-red.png", "250f", "@default250f.pipeinfo", 0},
        {nullptr, "250", "", 0},
        {nullptr, nullptr, "", 0},
        {"@sndtest/kx125-quiet-1.png", "125", "@sndtest/kx125-quiet.pipeinfo", 0},
    };
    // One sound goes through all the rows on purpose: a choice must replace the pipe of the row
    // before it completely.
    auto s = std::make_unique<engine_sound>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.graphics ? c.graphics : "none");
        // The order tested is the chain of the graphics name, then the default file of the class,
        // then the built-in profile. The class "250" and a null class have no default file and end
        // at the built-in one.
        EXPECT_EQ(engine_pipe_choose(s.get(), c.engine_class, c.graphics), c.loaded);
        // The waveform comes from the engine class even when the taps come from a bike's file.
        EXPECT_EQ(s->pipe.waveform, pipe_profile_builtin(c.engine_class)->waveform);
        if (c.tap0_length > 0) {
            // The trips are 154 samples for 2 ft and 231 for 3 ft.
            EXPECT_EQ(trip_of(s->pipe.tap_delay[0]), (uint32_t)std::trunc(2.0 * 44100 * c.tap0_length / 1140.63));
            EXPECT_EQ(s->pipe.tap_gain[0], -0.5f);
            for (int k = 1; k < pipe_tap_count; k++)
                EXPECT_EQ(s->pipe.tap_gain[k], 0.0f) << k; // a file starts from silent taps
        }
    }
    // Only comments: every tap silent.
    engine_pipe_choose(s.get(), "125", "@sndtest/kx125-quiet.png");
    for (float g : s->pipe.tap_gain)
        EXPECT_EQ(g, 0.0f);
}

// Ties the data set to the code: changing the built-in taps or a class file alone makes this fail,
// so both have to change together.
TEST(pipe_data_set, class_files_match_the_built_in_pipes_and_a_variant_differs)
{
    for (const char *cls : {"250f", "125", "50"}) {
        SCOPED_TRACE(cls);
        pipe_profile p = *pipe_profile_builtin(cls);
        ASSERT_TRUE(pipe_file_load(&p, pipe_class_file(cls)));
        const pipe_profile *builtin = pipe_profile_builtin(cls);
        for (int k = 0; k < pipe_tap_count; k++) {
            EXPECT_EQ(p.tap_delay[k], builtin->tap_delay[k]) << k;
            EXPECT_FLOAT_EQ(p.tap_gain[k], builtin->tap_gain[k]) << k;
        }
    }
    auto s = std::make_unique<engine_sound>();
    // "-alt2" has no file of its own, so the lookup drops it and finds the bike's.
    EXPECT_EQ(engine_pipe_choose(s.get(), "250f", "@yz250f-alt2.png"), "@yz250f.pipeinfo");
    int differs = 0;
    float total = 0;
    for (int k = 0; k < pipe_tap_count; k++) {
        differs += s->pipe.tap_delay[k] != pipe_profile_builtin("250f")->tap_delay[k];
        total += std::fabs(s->pipe.tap_gain[k]);
    }
    // More than half of the 16 taps have moved, so the variant is really another pipe and not the
    // class default under a new name.
    EXPECT_GT(differs, 8);
    // With the gains adding up to less than 1 in size, a trip through the pipe returns less than
    // went in.
    EXPECT_LT(total, 1.0f); // the echoes die away
}

// Runs engine_synth and the model side by side on the same input and draws, then compares their
// whole state. Any change to the sound has to be made in both.
TEST(engine_synth, matches_the_sample_by_sample_model)
{
    pipe_profile short_pipe = *pipe_profile_builtin("125");
    // Only tap 15 changes; the others keep the 125's echoes. A synthesiser that works in runs of
    // samples must still see the sample just written.
    pipe_set_taps(&short_pipe, 0, 0, -0.3f, 15, 15); // one echo of the sample before
    const struct {
        const char *name;
        const pipe_profile *pipe;
        engine_state in;
    } cases[] = {
        {"250f revving", pipe_profile_builtin("250f"), {9000, 0.8f, 1.0f}},
        {"125 closed", pipe_profile_builtin("125"), {4000, 0, -3}},
        {"50 stalled", pipe_profile_builtin("50"), {0, 0.3f, 0}},
        {"one-sample echo", &short_pipe, {12000, 1, 3}},
    };
    // 55693 samples in all, more than one lap of the ring, so the end of the ring is crossed and
    // every slot is rewritten. The lengths 1 and 37 stop in the middle of a firing and check that
    // phase, pulse and rate carry over between calls.
    const int frames[] = {8820, 8820, 1, 735, 2000, 8820, 8820, 8820, 37, 8820};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto fast = std::make_unique<engine_sound>(), model = std::make_unique<engine_sound>();
        engine_sound_reset(fast.get(), c.pipe);
        engine_sound_reset(model.get(), c.pipe);
        // New sources for each case, with the same seed, so both sides see the same draws.
        scripted_random rf, rm;
        for (int n : frames) {
            engine_synth(fast.get(), n, c.in, source(&rf));
            model_synth(*model, n, c.in, source(&rm));
        }
        // Stops at once if the positions differ, as the rings would then be shifted against each
        // other and the rest would say nothing.
        ASSERT_EQ(fast->write_pos, model->write_pos);
        EXPECT_EQ(fast->phase, model->phase);
        EXPECT_EQ(fast->firings, model->firings);
        // Guards against a pass in which neither side ever fired.
        EXPECT_GT(fast->firings, 0u);
        // Bit for bit, without tolerance: even adding the taps up in another order could round
        // differently and fail.
        EXPECT_EQ(std::memcmp(fast->ring, model->ring, sizeof fast->ring), 0);
        EXPECT_EQ(rf.calls, rm.calls);
        // The peak shows that the rings hold sound and not matching silence, and that the clamp
        // held.
        float peak = 0;
        for (float v : fast->ring)
            peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 16.0f);
    }
}

// The target is 4410 samples past the play offset. The samples due are the distance from the write
// position to that target, modulo the ring, and at most 8820. For play 30000 the target is 34410 -
// 32768 = 1642, so a write position of 1000 has 642 due.
TEST(engine_synth, write_ahead_of_the_play_offset)
{
    const struct {
        uint32_t play, write;
        int due;
    } cases[] = {
        {0, 11025, 8820},         // a new sound fills as much as it may
        {0, 4410, 0},             // exactly 0.1 s ahead
        {100, 4410, 100},
        {30000, 1642, 0},         // ahead across the end of the ring
        {30000, 1000, 642},
        {32767, 4409, 0},
        {0, 4411, 8820},          // one sample past the target reads as a whole lap behind
        {12345, 12345, 4410},
    };
    for (const auto &c : cases)
        EXPECT_EQ(engine_samples_due(c.play, c.write), c.due) << c.play << " " << c.write;
}

// Firings counted over one second of samples after the first firing.
struct firing_count {
    uint32_t firings;
    int misfires;
};
// Goes one sample at a time, because the misfire flag describes only the latest firing and the
// next one overwrites it. Firings are noticed by the change of the counter.
firing_count run_firings(const char *cls, const engine_state &in, scripted_random *r, int samples)
{
    auto s = fresh(cls);
    int misfires = 0;
    uint32_t counted = 0;
    for (int i = 0; i < samples; i++) {
        engine_synth(s.get(), 1, in, source(r));
        if (s->firings != counted) {
            counted = s->firings;
            misfires += s->misfire;
        }
    }
    return {s->firings, misfires};
}

TEST(engine_synth, firing_rates_follow_the_rpm)
{
    // The first firing comes after 0.1 s at the starting 10 per second.
    scripted_random r{0};
    auto s = fresh("250f");
    // At 10 firings a second the phase step is 3804. 4410 steps make 16775640, just short of 2^24,
    // so the first firing falls on sample 4411.
    engine_synth(s.get(), 4409, {6000, 1, 0}, source(&r));
    EXPECT_EQ(s->firings, 0u);
    engine_synth(s.get(), 2, {6000, 1, 0}, source(&r));
    EXPECT_EQ(s->firings, 1u);
    EXPECT_FLOAT_EQ(s->rate, 50); // 6000 rpm, one firing every second turn

    const struct {
        const char *cls;
        float rpm;
        int random;
        // The rate after the first firing, jitter included: draw 0 gives no jitter, and draw 32767
        // turns 50 into 51.56.
        float rate;
    } cases[] = {
        {"250f", 6000, 0, 50},
        {"250f", 6000, 32767, 50 * 33.0f / 32},   // the most jitter: 1/32 faster
        {"125", 6000, 0, 100},
        {"50", 12000, 16384, 200 * (16384.0f / 32767 + 32) / 32},
        {"250f", 0, 0, 20},                       // a stalled engine still pulses
        {"125", -3000, 0, 20},
        {"250f", NAN, 0, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " " << c.rpm << " " << c.random);
        scripted_random fixed{c.random};
        auto t = fresh(c.cls);
        // The rpm is first looked at when a firing starts, so the sound must reach sample 4411
        // before its rate can be checked.
        engine_synth(t.get(), 4411, {c.rpm, 0.5f, 0}, source(&fixed));
        ASSERT_EQ(t->firings, 1u);
        EXPECT_FLOAT_EQ(t->rate, c.rate);
        // A second's firings at that rate, within one.
        uint32_t before = t->firings;
        // This call and the four in the loop make 44100 samples, in pieces of the most an update
        // asks for at once.
        engine_synth(t.get(), 8820, {c.rpm, 0.5f, 0}, source(&fixed));
        for (int i = 0; i < 4; i++)
            engine_synth(t.get(), 8820, {c.rpm, 0.5f, 0}, source(&fixed));
        EXPECT_NEAR((double)(t->firings - before), c.rate, 1.0);
    }
}

// A fixed draw makes every firing of a run come out alike. Half load is 0.5, and the draws 16000
// and 17000 are 0.488 and 0.519, just below and above it. The 50 has bounds of -3.5 and 1.5, so
// its half load lies at torque -1.
TEST(engine_synth, misfires_by_load)
{
    const struct {
        const char *cls;
        float torque;
        int random;
        int misfires; // 1 when every firing misfires, 0 when none
    } cases[] = {
        {"250f", 2.5f, 32767, 0}, // full load: never
        {"250f", 9, 32767, 0},
        {"250f", -2.5f, 1, 1},    // no load: all but a zero draw
        {"250f", -2.5f, 0, 0},
        {"250f", -9, 1, 1},
        {"250f", 0, 16000, 0},    // half load against draws either side of it
        {"250f", 0, 17000, 1},
        {"50", 1.5f, 32767, 0},   // the 50's bounds are its own
        {"50", -1, 16000, 0},
        {"50", -1, 17000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " " << c.torque << " " << c.random);
        scripted_random fixed{c.random};
        firing_count f = run_firings(c.cls, {9000, 1, c.torque}, &fixed, 44100);
        ASSERT_GT(f.firings, 10u);
        EXPECT_EQ(f.misfires, c.misfires ? (int)f.firings : 0);
    }

    // The game's generator: no misfires at full load, about half at half load (a 31-bit rand()
    // would misfire on every firing).
    rand15_seed(7);
    engine_random game = engine_random_default();
    auto s = fresh("250f");
    int misfires[2] = {};
    uint32_t firings[2] = {};
    for (int half = 0; half < 2; half++) {
        uint32_t counted = s->firings, start = s->firings;
        // Four seconds at 12000 rpm are about 400 firings, for which a share of one half scatters
        // by about 0.025. The tolerance of 0.1 is four times that.
        for (int i = 0; i < 44100 * 4; i++) {
            engine_synth(s.get(), 1, {12000, 1, half ? 0.0f : 2.5f}, game);
            if (s->firings != counted) {
                counted = s->firings;
                misfires[half] += s->misfire;
            }
        }
        firings[half] = s->firings - start;
    }
    EXPECT_EQ(misfires[0], 0);
    EXPECT_NEAR((double)misfires[1] / firings[1], 0.5, 0.1);
}

TEST(engine_synth, misfire_and_throttle_shape_the_pulse)
{
    // With the pipe silenced the ring holds the bare pulses.
    for (int misfire = 0; misfire < 2; misfire++)
        for (float throttle : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << misfire << " " << throttle);
            auto s = fresh("125");
            // Gain 0 on all taps: they are still read but add nothing.
            pipe_set_taps(&s->pipe, 1, 1, 0, 0, 15);
            // Draw 32767 at no load misfires and draw 0 at full load does not. The same draw sets
            // the jitter, so the step below is taken from the sound's own rate.
            scripted_random r{misfire ? 32767 : 0};
            engine_state in{6000, throttle, misfire ? -3.5f : 3.5f};
            engine_synth(s.get(), 4411, in, source(&r)); // the first firing
            ASSERT_EQ(s->misfire, misfire);
            float pulse = 0.75f + 0.25f * throttle;
            EXPECT_FLOAT_EQ(s->pulse, pulse);
            // Taken after the first firing, so the waveform position of each following sample can
            // be worked out as phase + step * i.
            uint32_t start = s->write_pos, phase = s->phase, step = (uint32_t)std::lround(s->rate / 44100.0 * 16777216);
            // At 6000 rpm a firing of the 125 lasts over 400 samples, so 200 stay within it and
            // pulse and rate do not change on the way.
            engine_synth(s.get(), 200, in, source(&r));
            for (int i = 0; i < 200; i++) {
                float wave = pipe_waveform_b()[((phase + step * i) >> 14) & 1023];
                ASSERT_FLOAT_EQ(s->ring[start + i], wave * std::fmin(pulse, misfire ? 0.25f : 1.0f)) << i;
            }
        }
}

// The values map as 127 + 127 * v, rounded with halves up and held to 0..255: 0.5 gives 190.5 and
// so 191, and 1.01 gives 255.27 and so 255.
TEST(engine_synth, bytes_from_ring_samples)
{
    auto s = std::make_unique<engine_sound>();
    const float values[] = {0, 1, -1, 0.5f, -0.5f, 16, -16, 0.004f, 1.01f};
    const uint8_t bytes[] = {127, 254, 0, 191, 64, 255, 0, 128, 255};
    // Starts three samples before the end of the ring, so the read has to go on at its beginning.
    for (int i = 0; i < 9; i++)
        s->ring[(32765 + i) & engine_ring_mask] = values[i];
    uint8_t out[9];
    engine_ring_bytes(s.get(), 32765, 9, out);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(out[i], bytes[i]) << values[i];
}

// The level is volume * 32767 / (1 + (distance - 1) / 48), cut to an integer: at 49 ft half, at 97
// ft a third. Pan is the share of the direction that lies along the listener's right, so 3 ft
// right and 4 ahead gives 3 / 5 of 32767 = 19660.
TEST(engine_place, volume_pan_and_doppler)
{
    engine_listener l; // at the origin, right along +x, still
    const float still[3] = {};
    const struct {
        const char *name;
        float position[3], velocity[3], listener_velocity[3];
        float volume;
        // The rate is 44100 times the Doppler ratio: approaching at 100 ft/s gives 44100 / (1 -
        // 100 / 1140.63) = 48337. The rows also fix the extremes: 5512, an eighth of 44100, for a
        // ratio beyond 8 or a broken velocity, and 100 as the lowest rate.
        int rate, level, pan;
    } cases[] = {
        {"within 1/32 ft", {0.01f, 0, 0.01f}, {500, 0, 0}, {0, 0, 0}, 1, 44100, 32767, 0},
        {"1 ft ahead", {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 32767, 0},
        {"49 ft ahead", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 16383, 0},
        {"97 ft, half volume", {0, 0, -97}, {0, 0, 0}, {0, 0, 0}, 0.5f, 44100, 5461, 0},
        {"on the right", {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 27593, 32767},
        {"on the left", {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 27593, -32767},
        {"front right", {3, 0, -4}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 30246, 19660},
        {"approaching", {0, 0, -100}, {0, 0, 100}, {0, 0, 0}, 1, 48337, 10699, 0},
        {"receding", {0, 0, -100}, {0, 0, -100}, {0, 0, 0}, 1, 40545, 10699, 0},
        {"listener towards it", {0, 0, -100}, {0, 0, 0}, {0, 0, -100}, 1, 47966, 10699, 0},
        {"supersonic towards", {0, 0, -100}, {0, 0, 1140.63f}, {0, 0, 0}, 1, 5512, 10699, 0},
        {"beyond 8 to 1", {0, 0, -100}, {0, 0, 1100}, {0, 0, -1100}, 1, 5512, 10699, 0},
        {"broken velocity", {0, 0, -100}, {NAN, 0, 0}, {0, 0, 0}, 1, 5512, 10699, 0},
        {"listener outruns it", {0, 0, -100}, {0, 0, 0}, {0, 0, 2000}, 1, 100, 10699, 0},
        {"too loud", {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, 3, 44100, 32767, 0},
        {"negative volume", {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, -1, 44100, 0, 0},
        {"broken position", {NAN, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 32767, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; i++)
            l.velocity[i] = c.listener_velocity[i];
        engine_placement p = engine_place(c.position, c.velocity, l, c.volume);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.volume, c.level);
        EXPECT_EQ(p.pan, c.pan);
    }
    (void)still;
    // The ratio itself: fl / fs.
    const float d[3] = {0, 0, 1}, vl[3] = {0, 0, -50}, vs[3] = {0, 0, 80};
    // The direction runs from the source to the listener. The listener moves against it and the
    // source along it, so both close in and both raise the ratio, to about 1.123.
    EXPECT_FLOAT_EQ(engine_doppler_ratio(d, vl, vs), (1 + 50 / 1140.63f) / (1 - 80 / 1140.63f));
}

// A slot's sound on the readback driver, with a rider standing still.
struct slot_sound : ::testing::Test {
    tavl_audio_device *device = nullptr;
    rider *r = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(world_create());
        device = tavl_audio_open_readback(nullptr, audio_record_rate, audio_record_block);
        ASSERT_TRUE(device);
        // Has to come before engine_sound_init, which makes no sound without a device.
        engine_sound_device(device);
        r = rider_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(r);
        // engine_sound_update finds its rider through this slot, not through the pointer given to
        // init.
        race.riders[0] = r;
    }
    // The order counts: the sound goes while its device is still open, the slot is cleared before
    // its rider is freed, and the device is detached before it is closed.
    void TearDown() override
    {
        engine_sound_free(0);
        // A test's scripted_random lived on its stack and is gone by now, so the pointer to it
        // must not stay behind.
        engine_sound_set_random({});
        race.riders[0] = nullptr;
        if (r)
            rider_free(r);
        engine_sound_device(nullptr);
        if (device)
            tavl_audio_close(device);
        world_destroy();
    }
    // Reaches the mixer's voice behind the sound handle, to check rate, volume, pan and samples
    // directly. Null when the slot has no sound.
    tavl_voice *voice() { return reinterpret_cast<tavl_voice *>(engine_sounds[0].sound); }
};

TEST_F(slot_sound, init_makes_a_silent_looping_sound)
{
    // An odd value left over from before, to show that init puts the scale back to 1.
    engine_sounds[0].volume_scale = 0.3f;
    engine_sound_init(0, r, nullptr);
    engine_sound &s = engine_sounds[0];
    ASSERT_TRUE(s.sound);
    EXPECT_EQ(voice()->data->samples.size(), 32768u);
    EXPECT_TRUE(voice()->flags & voice_loop);
    EXPECT_TRUE(voice()->flags & voice_playing);
    EXPECT_EQ(voice()->volume, 0);
    EXPECT_EQ(s.write_pos, 11025u);
    EXPECT_EQ(s.rate, 10.0f);
    EXPECT_EQ(s.volume_scale, 1.0f);
    EXPECT_EQ(s.pipe.waveform, pipe_waveform_a());
    // The readback mix of a sound at volume 0 is silence.
    const uint8_t *block = tavl_audio_readback(device);
    // 128 is the middle of unsigned 8-bit samples.
    for (int i = 0; i < audio_record_block * 2; i++)
        ASSERT_EQ(block[i], 128) << i;
    // A second init frees the first sound and makes a new one.
    engine_sound_init(0, r, nullptr);
    EXPECT_TRUE(engine_sounds[0].sound);
    engine_sound_free(0);
    EXPECT_FALSE(engine_sounds[0].sound);
    // The slot is already empty, and freeing it again must do no harm.
    engine_sound_free(0);
}

TEST_F(slot_sound, update_writes_ahead_and_places_the_sound)
{
    // Draw 0 everywhere: no misfires and no jitter.
    scripted_random rnd{0};
    engine_sound_set_random(source(&rnd));
    engine_sound_init(0, r, nullptr);
    const dReal *p = dBodyGetPosition(rider_get_frame_body(r));
    // The listener 10 ft to the bike's left, looking at it: the sound is on the right.
    engine_sound_listener = {};
    engine_sound_listener.position[0] = (float)p[0] - 10;
    engine_sound_listener.position[1] = (float)p[1];
    engine_sound_listener.position[2] = (float)p[2];
    engine_sound_listener.right[0] = 1;
    // The rider keeps engine speed in radians per second; this is 9000 rpm.
    r->engine_speed = 9000 * M_PI / 30;
    r->throttle = 1;

    engine_sound_update(0, 0.5f);
    // Play is at 0 and write at 11025, so the distance to the target wraps to 26153 and is capped
    // at 8820.
    EXPECT_EQ(engine_sounds[0].write_pos, 11025u + 8820u);
    EXPECT_EQ(voice()->rate, 44100);
    // 10 ft away the sound keeps 1 / (1 + 9 / 48) = 0.842 of its level; with the volume of 0.5
    // that makes 13796.
    EXPECT_EQ(voice()->volume, (int)(0.5f * 32767 / (1 + 9.0f / 48)));
    EXPECT_EQ(voice()->pan, 32767);
    // Frames of eight steps, each step one readback block: soon 0.1 s ahead of playback, and stays.
    std::vector<int> ahead;
    long loud = 0, left = 0;
    for (int frame = 0; frame < 40; frame++) {
        for (int step = 0; step < 8; step++) {
            const uint8_t *block = tavl_audio_readback(device);
            for (int i = 0; i < audio_record_block; i++) {
                left += std::abs(block[2 * i] - 128);
                loud += std::abs(block[2 * i + 1] - 128);
            }
        }
        engine_sound_update(0, 0.5f);
        uint32_t play = (uint32_t)tavl_sound_position(engine_sounds[0].sound);
        // The mask keeps the distance right when the write position has wrapped and the play
        // offset has not.
        ahead.push_back((int)((engine_sounds[0].write_pos - play) & engine_ring_mask));
    }
    // Eight steps play 1/16 s, about 2756 samples, while an update can add 8820, so writing
    // catches up with its target in a few frames. The first ten are left out to allow for that.
    for (int frame = 10; frame < 40; frame++)
        EXPECT_EQ(ahead[frame], 4410) << frame;
    EXPECT_GT(engine_sounds[0].firings, 100u);
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(left, 0); // panned hard right

    // The data the sound holds are the ring's bytes.
    uint8_t expect[64];
    // The last 64 samples written, masked because the write position may be just past the start of
    // the ring.
    uint32_t from = (engine_sounds[0].write_pos - 64) & engine_ring_mask;
    engine_ring_bytes(&engine_sounds[0], from, 64, expect);
    EXPECT_EQ(std::memcmp(voice()->data->samples.data() + from, expect, 64), 0);

    // Demo playback's volume scale, and a frame with no rider in the slot does nothing.
    engine_sound_volume(0, 0);
    engine_sound_update(0, 0.5f);
    EXPECT_EQ(voice()->volume, 0);
    // Eight more steps are played so that samples are due; the write position stays put only
    // because the slot is empty.
    race.riders[0] = nullptr;
    uint32_t w = engine_sounds[0].write_pos;
    for (int step = 0; step < 8; step++)
        tavl_audio_readback(device);
    engine_sound_update(0, 0.5f);
    EXPECT_EQ(engine_sounds[0].write_pos, w);
    race.riders[0] = r;
}

TEST_F(slot_sound, pipe_command_on_the_running_sound)
{
    engine_sound_init(0, r, nullptr);
    EXPECT_EQ(engine_sound_pipe_taps(0, 3, 3, -0.4f, 2, 2), 1);
    EXPECT_EQ(trip_of(engine_sounds[0].pipe.tap_delay[2]), (uint32_t)std::trunc(2.0 * 44100 * 3 / 1140.63));
    EXPECT_FLOAT_EQ(engine_sounds[0].pipe.tap_gain[2], -0.4f);
    // The class's own numbers bring back the built-in delay, so the command can undo itself.
    EXPECT_EQ(engine_sound_pipe_taps(0, 5.0f, 0.9182072f, -0.85f, 0, 15), 1);
    EXPECT_EQ(engine_sounds[0].pipe.tap_delay[0], 32382u);
    // What the console reads from a typed line is refused when it makes no pipe.
    EXPECT_EQ(engine_sound_pipe_taps(0, -4, 0.3f, -0.75f, 0, 15), 0);
    EXPECT_EQ(engine_sound_pipe_taps(0, NAN, 1, -0.75f, 0, 15), 0);
    EXPECT_EQ(engine_sound_pipe_taps(0, 1, 1, INFINITY, 0, 15), 0);
    // Refused numbers leave the running pipe as it was, with no taps half changed.
    EXPECT_EQ(engine_sounds[0].pipe.tap_delay[0], 32382u);
    EXPECT_EQ(engine_sound_pipe_taps(0, 1, 1, -0.5f, -99, 99), 1); // taps clamped to 0..15
    EXPECT_FLOAT_EQ(engine_sounds[0].pipe.tap_gain[15], -0.5f / 16);
    EXPECT_EQ(engine_sound_pipe_taps(-1, 3, 3, -0.4f, 0, 15), 0);
    EXPECT_EQ(engine_sound_pipe_taps(race_slots, 3, 3, -0.4f, 0, 15), 0);
}

// Without a device a slot still gets its pipe and starting state, but no sound, and updates leave
// it alone.
TEST(engine_sound_slots, no_device_no_sound)
{
    ASSERT_TRUE(world_create());
    engine_sound_device(nullptr);
    rider *r = rider_create("kx125", 3, "3", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(r);
    race.riders[3] = r;
    engine_sound_init(3, r, nullptr);
    EXPECT_FALSE(engine_sounds[3].sound);
    EXPECT_EQ(engine_sounds[3].pipe.waveform, pipe_waveform_b());
    engine_sound_update(3, 1); // not synthesised
    EXPECT_EQ(engine_sounds[3].write_pos, 11025u);
    // Slots outside the range are passed over. Nothing is compared afterwards; the calls only have
    // to return.
    engine_sound_init(-1, r, nullptr);
    engine_sound_init(race_slots, r, nullptr);
    engine_sound_free(-1);
    engine_sound_volume(99, 1);
    engine_sound_update(-3, 1);
    // Cleared before the rider is freed, so the slot never points at a freed rider.
    race.riders[3] = nullptr;
    rider_free(r);
    world_destroy();
}

} // namespace
