// Engine sound: the waveguide synthesiser of every slot, its pipe profiles and ".pipeinfo"
// files, and the Doppler shift, attenuation and pan that place it around the listener.
#include "game/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "data/vec.h"
#include "platform/audio.h"
#include "sim/engine.h"
#include "sim/ode_util.h"
#include "sim/rider.h"

namespace {

// Turns a rider's rpm, throttle and torque into engine samples in the slot's float ring, sends
// them as bytes to the slot's looping sound, and sets rate, volume and pan from where the rider
// is. engine_sound_init picks a profile through engine_pipe_choose; each engine_sound_update then
// finds the samples due, synthesises them, converts them and places the sound. The synthesiser
// feeds on its own output, since the pipe taps read older samples of the same ring. The device
// must be set before a slot is initialised, or the slot has no sound and its updates return early.
constexpr float pi_f = std::numbers::pi_v<float>;
constexpr int line_size = 1024; // a ".pipeinfo" line holds up to 1023 characters
constexpr const char *pipe_extension = ".pipeinfo";

// The pipes of the table: the four-stroke's, every class's default, and the two-strokes'.
constexpr float pipe_a_250f = 5.0f, pipe_b_250f = 0.9182072f, pipe_gain_250f = -0.85f;
constexpr float pipe_a_2t = 1.75f, pipe_b_2t = 0.3f, pipe_gain_2t = -0.75f;

struct builtin_profiles {
    float wave_a[pipe_waveform_size];
    float wave_b[pipe_waveform_size];
    pipe_profile default_250f, class_125, class_50;
};

// Built on the first call and shared from then on. The result is const: a slot works on the copy
// made by engine_sound_reset, so changing its taps leaves the built-in profile alone.
const builtin_profiles &builtins()
{
    static const builtin_profiles built = [] {
        builtin_profiles p{};
        for (int i = 0; i < pipe_waveform_size; i++) {
            float x = (float)i / (float)(pipe_waveform_size - 1);
            float burst = x < 0.25f ? 1 - 4 * x : 0;
            // The 0.5246 offset makes the rectified sine about 0.5 at both x = 0 and x = 1, so
            // after subtracting 0.5 the table starts and ends near zero and repeats without a
            // step. The burst fades from full to nothing over the first quarter: two cycles here,
            // one in wave_b.
            p.wave_a[i] = 0.5f * (std::fabs(std::sin(3 * pi_f * x + 0.5246f)) - 0.5f) +
                          (burst > 0 ? std::sin(16 * pi_f * x) * burst : 0);
            p.wave_b[i] = burst > 0 ? std::sin(8 * pi_f * x) * burst : 0;
        }
        // Half a firing per revolution, so one every two turns. Misfiring fades out between torque
        // -2.5 and 2.5, and the pulse grows from 0.5 at closed throttle to 1 at full.
        p.default_250f = {p.wave_a, 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, {}, {}};
        pipe_set_taps(&p.default_250f, pipe_a_250f, pipe_b_250f, pipe_gain_250f, 0, pipe_tap_count - 1);
        p.class_125 = {p.wave_b, 1.0f, -3.5f, 3.5f, 0.75f, 1.0f, {}, {}};
        pipe_set_taps(&p.class_125, pipe_a_2t, pipe_b_2t, pipe_gain_2t, 0, pipe_tap_count - 1);
        // Differs from the 125 only in the upper torque limit. At torque 1.5 this profile is at
        // load 1 and stops misfiring, where the 125 is at 5 / 7, about 0.71.
        p.class_50 = {p.wave_b, 1.0f, -3.5f, 1.5f, 0.75f, 1.0f, {}, {}};
        pipe_set_taps(&p.class_50, pipe_a_2t, pipe_b_2t, pipe_gain_2t, 0, pipe_tap_count - 1);
        return p;
    }();
    return built;
}

// A null class matches nothing, which is how the callers fall through to their defaults.
int is_class(const char *engine_class, const char *name)
{
    return engine_class && std::strcmp(engine_class, name) == 0;
}

int random_rand15(void *)
{
    return rand15();
}

// The phase step of a firing rate; the rate is kept to at most one firing per sample.
uint32_t phase_step(float rate)
{
    // A rate that is zero, negative or not a number gives step 0. The upper limit keeps the step
    // at or below engine_phase_one, so one subtraction in engine_synth always brings the phase
    // back into range. Example: 100 firings per second give 100 / 44100 * 2^24 = 38044, a period
    // of about 441 samples.
    double r = rate > 0 ? std::min((double)rate, (double)engine_sample_rate) : 0;
    return (uint32_t)std::lround(r / engine_sample_rate * engine_phase_one);
}

// A new firing: its amplitude from the throttle, misfire by load, the next rate by rpm.
void engine_fire(engine_sound *s, const engine_state &in, const engine_random &random)
{
    const pipe_profile &p = s->pipe;
    float throttle = std::isfinite(in.throttle) ? clampf(in.throttle, 0, 1) : 0;
    s->pulse = p.pulse_low + (p.pulse_high - p.pulse_low) * throttle;
    s->firings++;
    // Load runs from 0 at torque_low to 1 at torque_high. With the limits -2.5 and 2.5, torque 0
    // gives 0.5 and about half the firings misfire. At load 1 none do, because the draw divided by
    // engine_random_max never exceeds 1.
    float load = (in.torque - p.torque_low) / (p.torque_high - p.torque_low);
    load = std::isfinite(load) ? clampf(load, 0, 1) : 0;
    s->misfire = load < (float)random.next(random.context) / engine_random_max;
    // Jitter only speeds the engine up, by a factor of 1 to 33/32. At 6000 rpm and 0.5 firings per
    // revolution the rate falls between 50 and about 51.6. This is the second draw of a firing,
    // after the misfire's; swapping the two changes what a repeatable random source produces.
    float jitter = ((float)random.next(random.context) / engine_random_max + 32) / 32;
    float rate = jitter * in.rpm * p.firings_per_rev / 60;
    // A stalled, reversed or broken engine still pulses at the lowest rate.
    s->rate = rate > engine_rate_min ? rate : engine_rate_min;
}

std::string replace_from(const std::string &name, size_t at)
{
    return name.substr(0, at) + pipe_extension;
}

} // namespace

const float *pipe_waveform_a()
{
    return builtins().wave_a;
}

const float *pipe_waveform_b()
{
    return builtins().wave_b;
}

const pipe_profile *pipe_profile_builtin(const char *engine_class)
{
    const builtin_profiles &b = builtins();
    if (is_class(engine_class, "50"))
        return &b.class_50;
    if (is_class(engine_class, "125"))
        return &b.class_125;
    return &b.default_250f;
}

int pipe_set_taps(pipe_profile *p, float a, float b, float g, int first, int last)
{
    // A negative or endless pipe has no round trip to echo.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(g) || a < 0 || b < 0)
        return 0;
    first = std::clamp(first, 0, pipe_tap_count - 1);
    last = std::max(std::min(last, pipe_tap_count - 1), first);
    // Subtracting at most min(a, b) keeps every length at zero or above, whichever of the two is
    // longer.
    float m = std::min(a, b);
    int n = last - first;
    float u = 1.0f / (float)(n + 1);
    for (int i = first; i <= last; i++) {
        float t = (float)(i - first);
        // The bracket grows from 0 at the first tap to n + 1 at the last, so lengths run from a
        // down to a - m, with slightly widening steps. A single tap takes a itself, which also
        // avoids dividing by n * n = 0.
        float length = n == 0 ? a : a - m * u * (t + t * t / (float)(n * n));
        // The sound travels the pipe twice, there and back. Length 5 gives 2 * 44100 * 5 / 1140.63
        // = 386 samples, stored as 32768 - 386 = 32382: adding that and masking steps back 386
        // samples. The clamp comes before the conversion, so a huge length can't overflow the
        // integer.
        double trip = std::trunc(2.0 * engine_sample_rate * length / speed_of_sound);
        trip = std::clamp(trip, 1.0, (double)(engine_ring_size - 1));
        p->tap_delay[i] = (uint32_t)engine_ring_size - (uint32_t)trip;
        // Each tap in the range gets an equal share, so their gains add up to g: -0.85 over 16
        // taps is -0.053125 each.
        p->tap_gain[i] = g * u;
    }
    return 1;
}

// Stops at the first field that doesn't parse and leaves the remaining outputs as the caller set
// them, so those must hold defaults beforehand. "5 0.9 -0.8" returns 3 and keeps the caller's
// first and last.
int pipe_read_numbers(const char *text, float *a, float *b, float *g, int *first, int *last)
{
    float *floats[3] = {a, b, g};
    int *ints[2] = {first, last};
    const char *at = text;
    int count = 0;
    for (float *f : floats) {
        char *end;
        float v = std::strtof(at, &end);
        if (end == at)
            return count;
        *f = v;
        at = end;
        count++;
    }
    for (int *k : ints) {
        char *end;
        long v = std::strtol(at, &end, 10);
        if (end == at)
            return count;
        // Far outside the taps either way: the clamp in pipe_set_taps decides.
        *k = (int)std::clamp(v, -1000000L, 1000000L);
        at = end;
        count++;
    }
    return count;
}

void pipe_defaults(const char *engine_class, float *a, float *b, float *g, int *first, int *last)
{
    int four_stroke = is_class(engine_class, "250f");
    *a = four_stroke ? pipe_a_250f : pipe_a_2t;
    *b = four_stroke ? pipe_b_250f : pipe_b_2t;
    *g = four_stroke ? pipe_gain_250f : pipe_gain_2t;
    *first = 0;
    *last = pipe_tap_count - 1;
}

int pipe_parse_line(pipe_profile *p, const char *line)
{
    char text[line_size];
    std::snprintf(text, sizeof text, "%s", line);
    if (char *hash = std::strchr(text, '#'))
        *hash = 0;
    if (std::strncmp(text, "pipe", 4) != 0)
        return 0;
    float a, b, g;
    int first, last;
    // The four-stroke values fill in missing fields whatever class the profile belongs to. "pipe
    // 3" therefore means a = 3, b = 0.9182072, gain -0.85 and all 16 taps.
    pipe_defaults("250f", &a, &b, &g, &first, &last);
    if (pipe_read_numbers(text + 4, &a, &b, &g, &first, &last) < 1)
        return 0;
    return pipe_set_taps(p, a, b, g, first, last);
}

int pipe_file_load(pipe_profile *p, const char *name)
{
    stream_ptr s(stream_open(name, "rb"));
    if (!s)
        return 0;
    // Gain 0 silences every tap; the lengths of 1 are there only to be accepted. Each line then
    // sets the taps it names, so several lines can share out the 16. A file without a usable line
    // still returns 1 and leaves the pipe without echoes.
    pipe_set_taps(p, 1.0f, 1.0f, 0, 0, pipe_tap_count - 1);
    char line[line_size];
    while (stream_gets(s.get(), line, sizeof line))
        pipe_parse_line(p, line);
    return 1;
}

std::vector<std::string> pipe_file_chain(const char *graphics_name)
{
    std::vector<std::string> chain;
    // A name from a demo or a peer becomes a file name only through the one validator.
    if (!graphics_name || !data_name_valid(graphics_name))
        return chain;
    std::string name = graphics_name;
    size_t slash = name.rfind('/');
    // Dots and dashes are looked for after the last slash only, so those in a directory name never
    // cut the path.
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < base)
        return chain;
    name = replace_from(name, dot);
    chain.push_back(name);
    // Each pass drops the last dash and what follows, so the loop ends once the base name has
    // none. "bikes/kx-red-7.png" gives "bikes/kx-red-7.pipeinfo", "bikes/kx-red.pipeinfo" and
    // "bikes/kx.pipeinfo".
    for (;;) {
        size_t dash = name.rfind('-');
        if (dash == std::string::npos || dash < base)
            break;
        name = replace_from(name, dash);
        chain.push_back(name);
    }
    return chain;
}

const char *pipe_class_file(const char *engine_class)
{
    if (is_class(engine_class, "50"))
        return "@default50.pipeinfo";
    if (is_class(engine_class, "125"))
        return "@default125.pipeinfo";
    if (is_class(engine_class, "250f"))
        return "@default250f.pipeinfo";
    return nullptr;
}

engine_random engine_random_default()
{
    return {nullptr, random_rand15};
}

void engine_sound_reset(engine_sound *s, const pipe_profile *p)
{
    std::fill(std::begin(s->ring), std::end(s->ring), 0.0f);
    s->pipe = *p;
    // With no pulse and an empty ring the output is zero until the first firing, which the
    // starting rate of 10 per second brings after about 4410 samples.
    s->pulse = 0;
    s->rate = engine_rate_start;
    s->volume_scale = 1;
    s->write_pos = engine_write_start;
    s->phase = 0;
    s->firings = 0;
    s->misfire = 0;
}

int engine_samples_due(uint32_t play_offset, uint32_t write_pos)
{
    // The distance from the write position to 4410 samples past playback, taken around the ring.
    // With play at 2000 and write at 5675 it is 735. A new sound with play at 0 and write at 11025
    // gets 26153, cut to 8820, and catches up over the next updates.
    uint32_t n = (play_offset + engine_ring_size + engine_write_ahead - write_pos) & engine_ring_mask;
    return (int)std::min(n, (uint32_t)engine_write_max);
}

namespace {

// Four samples at a time: the sums of every sample keep the taps' order, so the result is the
// same as one sample after another.
typedef float float4 __attribute__((vector_size(16)));

float4 load4(const float *from)
{
    // A tap can start at any sample, so the address need not be a multiple of 16; copying the
    // bytes avoids an aligned load.
    float4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// sum[j] = the taps' echoes for samples w..w+run-1, all read from samples made before w.
void tap_sums(const pipe_profile &p, const float *ring, uint32_t w, uint32_t run, float *sum)
{
    // Each tap is read straight on from its start with no masking, so the caller must keep run
    // short enough that no tap passes the end of the ring.
    const float *from[pipe_tap_count];
    for (int k = 0; k < pipe_tap_count; k++)
        from[k] = ring + ((w + p.tap_delay[k]) & engine_ring_mask);
    uint32_t j = 0;
    for (; j + 8 <= run; j += 8) {
        float4 a = {}, b = {};
        for (int k = 0; k < pipe_tap_count; k++) {
            a += p.tap_gain[k] * load4(from[k] + j);
            b += p.tap_gain[k] * load4(from[k] + j + 4);
        }
        std::memcpy(sum + j, &a, sizeof a);
        std::memcpy(sum + j + 4, &b, sizeof b);
    }
    for (; j < run; j++) {
        float v = 0;
        for (int k = 0; k < pipe_tap_count; k++)
            v += p.tap_gain[k] * from[k][j];
        sum[j] = v;
    }
}

} // namespace

void engine_synth(engine_sound *s, int n, const engine_state &in, const engine_random &random)
{
    const pipe_profile &p = s->pipe;
    float *ring = s->ring;
    uint32_t w = s->write_pos & engine_ring_mask;
    uint32_t step = phase_step(s->rate);
    float amplitude = std::min(s->pulse, s->misfire ? engine_misfire_pulse : 1.0f);
    // The shortest round trip: within a run that long every tap reads samples made before the
    // run, so the echoes of the whole run are summed first.
    uint32_t shortest = engine_ring_size;
    // A stored delay is the ring size minus the trip, so this recovers the trip in samples. The
    // built-in 250f pipe has a shortest trip of 315, so 8820 samples take at least 28 runs. Trips
    // are at least 1, so a run always makes progress.
    for (uint32_t d : p.tap_delay)
        shortest = std::min(shortest, (uint32_t)engine_ring_size - (d & engine_ring_mask));
    float sum[engine_write_max];
    while (n > 0) {
        // A run also stops where the ring or a tap's reading wraps.
        uint32_t run = std::min({(uint32_t)n, shortest, (uint32_t)engine_write_max, (uint32_t)engine_ring_size - w});
        for (uint32_t d : p.tap_delay)
            run = std::min(run, (uint32_t)engine_ring_size - ((w + d) & engine_ring_mask));
        tap_sums(p, ring, w, run, sum);
        float *out = ring + w;
        for (uint32_t j = 0; j < run; j++) {
            // The top ten bits of the 24-bit phase pick one of the 1024 waveform samples.
            float v = sum[j] + p.waveform[(s->phase >> engine_phase_shift) & (pipe_waveform_size - 1)] * amplitude;
            out[j] = v < -engine_sample_clip ? -engine_sample_clip : (v > engine_sample_clip ? engine_sample_clip : v);
            s->phase += step;
            // Subtracting the period rather than zeroing the phase carries the remainder over,
            // which keeps the average rate exact. engine_fire changes rate, pulse and misfire, so
            // the local step and amplitude must be worked out again before the next sample.
            if (s->phase >= engine_phase_one) {
                s->phase -= engine_phase_one;
                engine_fire(s, in, random);
                step = phase_step(s->rate);
                amplitude = std::min(s->pulse, s->misfire ? engine_misfire_pulse : 1.0f);
            }
        }
        w = (w + run) & engine_ring_mask;
        n -= (int)run;
    }
    s->write_pos = w;
}

void engine_ring_bytes(const engine_sound *s, uint32_t start, int n, uint8_t *out)
{
    for (int i = 0; i < n; i++) {
        // Maps -1, 0 and 1 to 0, 127 and 254. The ring may hold up to +-16, so louder samples are
        // cut to 0 or 255 here while the echoes keep their full size.
        float v = s->ring[(start + (uint32_t)i) & engine_ring_mask] * 127 + 127;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out[i] = (uint8_t)((double)v + 0.5); // round half up, as round() for these non-negative values
    }
}

float engine_doppler_ratio(const float d[3], const float listener_velocity[3], const float source_velocity[3])
{
    // d must not be zero, as it is divided by its length; engine_place calls this only for a
    // source that is apart. A source closing in at 114.063 ft/s on a still listener gives fs = 0.9
    // and a ratio of about 1.11.
    float length = vec3_length(d);
    float fl = 1, fs = 1;
    for (int i = 0; i < 3; i++) {
        float e = d[i] / length;
        fl -= listener_velocity[i] * e / speed_of_sound;
        fs -= source_velocity[i] * e / speed_of_sound;
    }
    // A source at or past the speed of sound toward the listener, or a broken velocity, is
    // heard at the lowest ratio rather than a division by nothing.
    if (!(fs > 0) || !std::isfinite(fl))
        return engine_doppler_lowest;
    return fl <= 8 * fs ? fl / fs : engine_doppler_lowest;
}

engine_placement engine_place(const float source_position[3], const float source_velocity[3],
                              const engine_listener &listener, float volume)
{
    float d[3];
    vec3_sub(listener.position, source_position, d);
    float squared = vec3_dot(d, d);
    // A source this near, or one whose squared distance is not finite, is treated as being at
    // distance 0, so no direction is derived from it and ratio and pan stay neutral.
    int apart = squared >= engine_near_squared && std::isfinite(squared);
    float distance = apart ? std::sqrt(squared) : 0;
    float ratio = apart ? engine_doppler_ratio(d, listener.velocity, source_velocity) : 1;

    engine_placement out;
    // Full volume up to 1 ft, then falling as 1 / k: half at 49 ft, a third at 97 ft.
    float k = std::max(1.0f, 1 + (distance - 1) / engine_attenuation_feet);
    float v = volume * engine_volume_max / k;
    out.volume = std::isfinite(v) ? (int)clampf(v, 0, engine_volume_max) : 0;
    float rate = ratio * engine_sample_rate;
    out.rate = std::isfinite(rate) ? (int)clampf(rate, engine_rate_lowest, engine_rate_highest)
                                   : (int)engine_rate_lowest;
    if (apart) {
        // d points from the source to the listener, so the sign is turned to make a source on the
        // right positive.
        float pan = -vec3_dot(d, listener.right) / distance;
        out.pan = std::isfinite(pan) ? (int)(clampf(pan, -1, 1) * engine_pan_max) : 0;
    }
    return out;
}

engine_sound engine_sounds[race_slots];
engine_listener engine_sound_listener;

namespace {

tavl_audio_device *sound_device = nullptr;
engine_random slot_random = engine_random_default();
// Shared by all slots and overwritten by each update that makes samples, so two updates must not
// run at once.
uint8_t write_bytes[engine_write_max]; // one frame's bytes of a slot, reused

engine_sound *slot_sound(int slot)
{
    return slot >= 0 && slot < race_slots ? &engine_sounds[slot] : nullptr;
}

} // namespace

std::string engine_pipe_choose(engine_sound *s, const char *engine_class, const char *graphics_name)
{
    // The reset comes first because a pipe file replaces only the taps; waveform, firings per
    // revolution, torque limits and pulse range stay those of the class.
    engine_sound_reset(s, pipe_profile_builtin(engine_class));
    for (const std::string &name : pipe_file_chain(graphics_name))
        if (pipe_file_load(&s->pipe, name.c_str()))
            return name;
    const char *file = pipe_class_file(engine_class);
    if (file && pipe_file_load(&s->pipe, file))
        return file;
    return "";
}

void engine_sound_device(tavl_audio_device *device)
{
    // Handles made on another device mean nothing here (the start-up clears them).
    for (engine_sound &s : engine_sounds)
        s.sound = nullptr;
    sound_device = device;
}

void engine_sound_set_random(const engine_random &random)
{
    // The context pointer is kept, so what it points to must live as long as this source is in
    // use.
    slot_random = random.next ? random : engine_random_default();
}

void engine_sound_init(int slot, rider *r, const char *bike_texture)
{
    engine_sound *s = slot_sound(slot);
    if (!s)
        return;
    // Releases the slot's previous sound before its handle is replaced.
    engine_sound_free(slot);
    if (sound_device) {
        uint8_t silence[engine_ring_size];
        std::memset(silence, 128, sizeof silence);
        s->sound = tavl_sound_create(sound_device, engine_ring_size, silence, 0);
        if (s->sound) {
            tavl_sound_set_loop(s->sound, 1);
            // Volume goes to 0 before playback starts, so nothing is heard until the first update
            // places the sound.
            tavl_sound_set_volume(s->sound, 0);
            tavl_sound_play(s->sound);
        }
    }
    const char *name = bike_texture ? bike_texture : (r ? rider_bike_texture_name(r) : nullptr);
    // Chosen even without a device. It also resets volume_scale to 1, so a scale set before this
    // call is lost.
    engine_pipe_choose(s, r ? rider_get_bike_class(r) : nullptr, name);
}

void engine_sound_free(int slot)
{
    engine_sound *s = slot_sound(slot);
    if (s && s->sound) {
        // The handle is cleared whether or not there is a current audio device, so a second call
        // does nothing.
        if (tavl_audio_current())
            tavl_sound_free(s->sound);
        s->sound = nullptr;
    }
}

void engine_sound_volume(int slot, float scale)
{
    if (engine_sound *s = slot_sound(slot))
        s->volume_scale = scale;
}

float engine_sound_scale(int slot)
{
    const engine_sound *s = slot_sound(slot);
    return s ? s->volume_scale : 1;
}

void engine_sound_update(int slot, float volume)
{
    engine_sound *s = slot_sound(slot);
    rider *r = slot >= 0 && slot < race_slots ? race.riders[slot] : nullptr;
    if (!s || !s->sound || !r)
        return;
    engine_state in{engine_rpm(r), rider_get_throttle(r), engine_torque(r)};
    uint32_t play = (uint32_t)tavl_sound_position(s->sound) & engine_ring_mask;
    int n = engine_samples_due(play, s->write_pos);
    if (n > 0) {
        // Saved first because engine_synth advances write_pos, and both the conversion and the
        // write need the old position.
        uint32_t start = s->write_pos;
        engine_synth(s, n, in, slot_random);
        engine_ring_bytes(s, start, n, write_bytes);
        tavl_sound_write(s->sound, n, write_bytes, (int)start);
    }
    dBodyID body = rider_get_frame_body(r);
    float position[3], velocity[3];
    ode_to_float(ode_position(body), position);
    ode_to_float(ode_linear_vel(body), velocity);
    engine_placement place = engine_place(position, velocity, engine_sound_listener, volume * s->volume_scale);
    tavl_sound_set_rate(s->sound, place.rate);
    tavl_sound_set_volume(s->sound, place.volume);
    tavl_sound_set_pan(s->sound, place.pan);
}

int engine_sound_pipe_taps(int slot, float length_a, float length_b, float gain, int first, int last)
{
    engine_sound *s = slot_sound(slot);
    // Changes only this slot's copy of the profile, from the next synthesis on; the next
    // engine_sound_init replaces it.
    return s ? pipe_set_taps(&s->pipe, length_a, length_b, gain, first, last) : 0;
}
