// Engine sound: every rider's engine synthesised from its state into a looping sound, placed
// by distance and side from the camera, with Doppler.
#pragma once

struct rider;

// Sets up the sound of a slot's rider (its exhaust profile follows the bike graphics).
void engine_sound_init(int slot, rider *r, const char *bike_texture);
void engine_sound_free(int slot);
// Scales a slot's volume (0..1): demo playback mutes the riders it has no frames for.
void engine_sound_volume(int slot, float scale);
// The scale a slot's volume was last given (1 before any).
float engine_sound_scale(int slot);
// Sets exhaust taps first..last of a slot's sound from two pipe lengths and a gain (the
// console's "pipe").
void engine_sound_pipe_taps(int slot, float length_a, float length_b, float gain, int first, int last);
// Once a frame: synthesises ahead and places the slot's sound at a volume (0..1).
void engine_sound_update(int slot, float volume);
