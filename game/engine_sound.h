// Engine sound: every rider's engine synthesised into a looping 8-bit sound of its own. Firing
// pulses of a built-in waveform excite an exhaust pipe made of up to 16 delayed, weighted
// echoes of the signal already produced; the firing rate follows the rpm with a little jitter,
// misfires come more often at low load. The playback rate carries the Doppler shift, the volume
// and pan follow the distance and side from the listener. Pipe geometry comes from ".pipeinfo"
// files chosen by the bike's graphics name, with a built-in profile per engine class behind them.
//
// The synthesiser, the taps, the lookup chain and the placement are plain functions on plain
// records, so they run without any audio device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/race_state.h" // race_slots

struct rider;
struct tavl_audio_device;
struct tavl_sound;

constexpr int engine_sample_rate = 44100;     // Hz, the rate the engines are synthesised at
constexpr float speed_of_sound = 1140.63f;    // ft/s
constexpr int engine_ring_size = 32768;       // samples of the ring and bytes of the sound
constexpr uint32_t engine_ring_mask = engine_ring_size - 1;
constexpr int pipe_tap_count = 16;
constexpr int pipe_waveform_size = 1024;
constexpr uint32_t engine_write_start = 11025;   // the write position of a new sound
constexpr uint32_t engine_write_ahead = 4410;    // samples kept ahead of playback (0.1 s)
constexpr int engine_write_max = 8820;           // samples made in one update at most
constexpr float engine_rate_start = 10;          // firings per second of a new sound
constexpr float engine_rate_min = 20;            // firings per second, so a stalled engine pulses
constexpr float engine_misfire_pulse = 0.25f;    // pulse amplitude limit of a misfire
constexpr float engine_sample_clip = 16;         // ring samples stay within +-16
constexpr uint32_t engine_phase_one = 1u << 24;  // one firing period in phase units
constexpr int engine_phase_shift = 14;           // phase bits below the waveform index
constexpr int engine_random_max = 32767;         // the random source answers 0..32767

// One exhaust profile: the firing waveform and pipe taps of an engine class.
struct pipe_profile {
    const float *waveform = nullptr; // pipe_waveform_size samples
    float firings_per_rev = 0;
    float torque_low = 0, torque_high = 0; // engine torque from full misfiring to none
    float pulse_low = 0, pulse_high = 0;   // pulse amplitude at closed and open throttle
    // Tap k reads the ring at (write position + tap_delay[k]) & engine_ring_mask, the round
    // trip through its pipe length behind the sample being made.
    uint32_t tap_delay[pipe_tap_count] = {};
    float tap_gain[pipe_tap_count] = {};
};

// The built-in waveforms A (the four-stroke "250f") and B (the two-strokes).
const float *pipe_waveform_a();
const float *pipe_waveform_b();
// The built-in profile of an engine class: "50", "125", else (and for null) the default "250f".
const pipe_profile *pipe_profile_builtin(const char *engine_class);

// Sets taps first..last as a pipe running from length a towards b (feet) with gain g spread
// over the taps. first is clamped to 0..15, last to first..15. Lengths that are negative or not
// finite, and a gain that is not finite, are refused: 0, nothing changed. A round trip is
// clamped to 1..32767 samples, so a tap always reads a sample already made.
int pipe_set_taps(pipe_profile *p, float a, float b, float g, int first, int last);

// The numbers of a pipe line after its word, read as "%f %f %f %d %d" over the values given:
// the count read (0 when not even the first number is there).
int pipe_read_numbers(const char *text, float *a, float *b, float *g, int *first, int *last);
// The defaults a pipe line and the "pipe" command start from: the "250f" pipe for that class,
// the two-stroke pipe for any other.
void pipe_defaults(const char *engine_class, float *a, float *b, float *g, int *first, int *last);
// One line of a ".pipeinfo" file (cut at '#'): "pipe a b g first last", fields after the first
// number optional. 1 when it set taps.
int pipe_parse_line(pipe_profile *p, const char *line);
// Reads a ".pipeinfo" file over the profile: every tap silenced, then each pipe line applied.
// 0 when the file does not open (the profile is unchanged).
int pipe_file_load(pipe_profile *p, const char *name);
// The ".pipeinfo" names tried for a bike graphics name, in order: the name with its extension
// replaced, then cut at each '-' from the last; empty when the name has no extension or is not
// a valid data name from outside.
std::vector<std::string> pipe_file_chain(const char *graphics_name);
// The file of the class after the chain: "@default50.pipeinfo", "@default125.pipeinfo" or
// "@default250f.pipeinfo"; null for any other class.
const char *pipe_class_file(const char *engine_class);

// The random source of the firings (jitter and misfires), 0..32767 per call.
struct engine_random {
    void *context = nullptr;
    int (*next)(void *context) = nullptr;
};
// The game's 15-bit generator.
engine_random engine_random_default();

// One slot's synthesiser.
struct engine_sound {
    tavl_sound *sound = nullptr; // 0 without an audio device: the slot is not updated
    pipe_profile pipe;
    float ring[engine_ring_size] = {};
    float pulse = 0;            // pulse amplitude of the current firing
    float rate = engine_rate_start; // firings per second
    float volume_scale = 1;     // 1, or 0 for a played-back rider whose frames ran out
    uint32_t write_pos = engine_write_start;
    uint32_t phase = 0;         // 24-bit fixed point within the firing period
    uint32_t firings = 0;
    int misfire = 0;
};

// What the synthesiser reads of the engine each update.
struct engine_state {
    float rpm = 0;
    float throttle = 0; // 0..1
    float torque = 0;   // engine torque
};

// A fresh synthesiser on a profile (the sound handle is kept).
void engine_sound_reset(engine_sound *s, const pipe_profile *p);
// Samples to make for a play offset: enough to keep the write position 0.1 s ahead, at most 8820.
int engine_samples_due(uint32_t play_offset, uint32_t write_pos);
// Makes n samples into the ring from the write position on, and advances it.
void engine_synth(engine_sound *s, int n, const engine_state &in, const engine_random &random);
// The n ring samples from start on as unsigned bytes.
void engine_ring_bytes(const engine_sound *s, uint32_t start, int n, uint8_t *out);

// Where the engine sound is heard from: the camera of the frame and the listener's velocity.
struct engine_listener {
    float position[3] = {};
    float right[3] = {1, 0, 0}; // the camera's right axis
    float velocity[3] = {};
};
constexpr float engine_near_squared = 1.0f / 1024; // within 1/32 ft: unshifted and centred
constexpr float engine_doppler_lowest = 0.125f;
constexpr float engine_attenuation_feet = 48;   // distance over which the volume halves again
constexpr float engine_rate_lowest = 100, engine_rate_highest = 1000000;
constexpr int engine_volume_max = 32767;
constexpr int engine_pan_max = 32767;

// The Doppler ratio of a source heard by the listener: d = listener - source.
float engine_doppler_ratio(const float d[3], const float listener_velocity[3], const float source_velocity[3]);
// Rate (Hz), volume (0..32767) and pan (-32767..32767, positive right) of a source.
struct engine_placement {
    int rate = engine_sample_rate;
    int volume = 0;
    int pan = 0;
};
engine_placement engine_place(const float source_position[3], const float source_velocity[3],
                              const engine_listener &listener, float volume);

// A fresh synthesiser on the profile of a rider: the class's built-in one, then the graphics
// name's ".pipeinfo" chain, then the class's file. The file taken, or "" for the built-in profile.
std::string engine_pipe_choose(engine_sound *s, const char *engine_class, const char *graphics_name);

// The slots' sounds, the device they are made on and the listener of this frame.
extern engine_sound engine_sounds[race_slots];
extern engine_listener engine_sound_listener;
// The audio device the sounds are created on (null: no sound); the start-up sets it.
void engine_sound_device(tavl_audio_device *device);
// The random source of every slot; the default is the game's 15-bit generator.
void engine_sound_set_random(const engine_random &random);

// Sets up the sound of a slot's rider: a new looping sound, the class profile, then the
// ".pipeinfo" chain of the bike graphics (bike_texture, else the rider's bike texture).
void engine_sound_init(int slot, rider *r, const char *bike_texture);
void engine_sound_free(int slot);
// Scales a slot's volume (0..1): demo playback mutes the riders it has no frames for.
void engine_sound_volume(int slot, float scale);
// The scale a slot's volume was last given (1 before any).
float engine_sound_scale(int slot);
// Once a frame for a slot with a rider: synthesises ahead of playback and places the slot's
// sound at a volume (0..1: "Volume" x the menu factor x 0.1).
void engine_sound_update(int slot, float volume);
// Sets exhaust taps first..last of a slot's sound from two pipe lengths and a gain (the
// console's "pipe") through pipe_set_taps: 1 when the taps changed.
int engine_sound_pipe_taps(int slot, float length_a, float length_b, float gain, int first, int last);
