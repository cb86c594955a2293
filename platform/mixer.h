// The software mixer of the waveOut-role and readback drivers: sounds resampled to the mixing
// rate once, volume and pan quantised to 32 levels per side, the loudest sides mixed first up
// to the audible limit, and level changes taken where the waveform crosses the midpoint.
#pragma once
#include <cstdint>
#include <vector>

constexpr int mixer_levels = 32;
constexpr int mixer_volume_max = 32767;
constexpr int mixer_pan_min = -32768;
constexpr int mixer_pan_max = 32767;
constexpr int mixer_default_channels = 16;

struct tavl_voice;

struct tavl_mix_block {
    std::vector<uint8_t> output;
    std::vector<int> left, right;
    int audible_limit = mixer_default_channels;
    int stereo = 1;
    int rate = 22050;
    int samples = 0;
    int output_16bit = 0;
    // Playing voices by level: one left list, and one right list when stereo.
    struct tavl_voice_side *left_lists[mixer_levels] = {};
    struct tavl_voice_side *right_lists[mixer_levels] = {};
};

struct tavl_sample_data {
    int references = 0;
    std::vector<uint8_t> samples; // 8-bit unsigned, 128 = silence
};

struct tavl_voice_side {
    tavl_voice *voice = nullptr;
    tavl_voice_side *next = nullptr, *previous = nullptr;
    int position = 0;       // index into the samples
    uint32_t fraction = 0;
    int last_level = 0;     // the level mixed in the last block
    int level = 0;          // 0..31 from volume and pan
};

constexpr int voice_loop = 0x01;
constexpr int voice_playing = 0x02;
constexpr int voice_stereo = 0x04;
constexpr int voice_restart = 0x08;
constexpr int voice_finished = 0x10;

struct tavl_voice {
    tavl_voice_side left, right;
    int base_rate = 0;
    int rate = 0;
    int volume = 0;
    int pan = 0;
    int flags = 0;
    tavl_sample_data *data = nullptr;
    struct tavl_mix_block *block = nullptr; // whose level lists it joins
};

// Sets the block up for a rate, block length and channel count; 0 when the values are unusable.
int mixer_block_init(tavl_mix_block *block, int rate, int samples, int stereo, int audible_limit);

// The volume table entry for a level 1..31 and an unsigned sample (level 0 adds nothing).
int mixer_volume_entry(int level, int sample);
// The left and right levels of a volume and pan.
void mixer_levels_of(int volume, int pan, int *left, int *right);

tavl_voice *mixer_sound_create(tavl_mix_block *block, int length, const uint8_t *samples, int rate);
tavl_voice *mixer_sound_duplicate(tavl_voice *voice);
void mixer_sound_free(tavl_voice *voice);
int mixer_sound_play(tavl_voice *voice);
void mixer_sound_stop(tavl_voice *voice);
void mixer_sound_set_rate(tavl_voice *voice, int rate);
void mixer_sound_set_volume(tavl_voice *voice, int volume);
void mixer_sound_set_pan(tavl_voice *voice, int pan);
void mixer_sound_set_loop(tavl_voice *voice, int loop);
int mixer_sound_position(tavl_voice *voice);
int mixer_sound_write(tavl_voice *voice, int count, const uint8_t *samples, int offset);
// Mixes one block into block->output (left, right interleaved when stereo).
void mixer_mix_block(tavl_mix_block *block);
