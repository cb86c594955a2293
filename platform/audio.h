// The audio interface: one current driver, chosen at open, to which every sound call goes.
// Sounds are 8-bit unsigned mono samples, 128 = silence.
#pragma once
#include <cstdint>

struct tavl_window;
struct tavl_audio_device; // what a driver's open answers
struct tavl_sound;        // one sound of a driver

// The driver table, in its slot order.
struct tavl_audio_driver {
    tavl_audio_device *(*open)(tavl_window *window);
    tavl_audio_device *(*open_readback)(tavl_window *window, int rate, int samples_per_block);
    void (*close)(tavl_audio_device *device);
    int (*update)(tavl_audio_device *device);
    const uint8_t *(*readback)(tavl_audio_device *device);
    tavl_sound *(*sound_create)(tavl_audio_device *device, int length, const uint8_t *samples, int rate);
    tavl_sound *(*sound_duplicate)(tavl_sound *sound);
    void (*sound_free)(tavl_sound *sound);
    int (*play)(tavl_sound *sound);
    void (*stop)(tavl_sound *sound);
    void (*set_rate)(tavl_sound *sound, int rate);
    void (*set_volume)(tavl_sound *sound, int volume);
    void (*set_pan)(tavl_sound *sound, int pan);
    void (*set_loop)(tavl_sound *sound, int loop);
    int (*position)(tavl_sound *sound);
    int (*write)(tavl_sound *sound, int count, const uint8_t *samples, int offset);
};

// The recording driver's format: one block per simulation step.
constexpr int audio_record_rate = 88320;
constexpr int audio_record_block = 690;

// Options dsnd and waveout (both on by default) choose the driver; 0 when none opens or one is current.
tavl_audio_device *tavl_audio_open(tavl_window *window);
tavl_audio_device *tavl_audio_open_readback(tavl_window *window, int rate, int samples_per_block);
void tavl_audio_close(tavl_audio_device *device);
// The current driver's table, or null.
const tavl_audio_driver *tavl_audio_current();

// These forward to the current driver; call them only while one is.
int tavl_audio_update(tavl_audio_device *device);
const uint8_t *tavl_audio_readback(tavl_audio_device *device);
tavl_sound *tavl_sound_create(tavl_audio_device *device, int length, const uint8_t *samples, int rate);
tavl_sound *tavl_sound_duplicate(tavl_sound *sound);
void tavl_sound_free(tavl_sound *sound);
int tavl_sound_play(tavl_sound *sound);
void tavl_sound_stop(tavl_sound *sound);
void tavl_sound_set_rate(tavl_sound *sound, int rate);
void tavl_sound_set_volume(tavl_sound *sound, int volume);
void tavl_sound_set_pan(tavl_sound *sound, int pan);
void tavl_sound_set_loop(tavl_sound *sound, int loop);
int tavl_sound_position(tavl_sound *sound);
int tavl_sound_write(tavl_sound *sound, int count, const uint8_t *samples, int offset);

// Closes the open audio device, if any (the out-of-memory exit).
void tavl_audio_close_current();
