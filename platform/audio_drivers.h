// The three audio drivers: DirectSound (not on this platform: its open answers 0), the
// waveOut role on an SDL audio device with a mixing thread, and the readback driver that
// mixes on demand for recording.
#pragma once
#include "platform/audio.h"

extern const tavl_audio_driver audio_driver_dsound;
extern const tavl_audio_driver audio_driver_waveout;
extern const tavl_audio_driver audio_driver_readback;

// The fragments the waveOut-role driver keeps queued for a sound-mixahead in milliseconds.
int waveout_mixahead_fragments(int milliseconds);
// The SDL audio device behind an open waveOut-role device (tests pause it to stall the output).
uint32_t waveout_sdl_device(tavl_audio_device *device);
