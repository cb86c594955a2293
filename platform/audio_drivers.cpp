// The audio drivers. The waveOut-role driver mixes fragments of 1/64 s on a thread of its
// own and queues them on an SDL audio device, keeping the mix-ahead queued; the readback
// driver mixes one block whenever the game asks for it. There is no DirectSound here.
#include "platform/audio_drivers.h"

#include "platform/base.h"
#include "platform/mixer.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

// Supplies three driver tables: a stub that refuses to open, one that plays through SDL and one
// that hands mixed blocks to the caller. The SDL driver's thread repeatedly mixes a fragment,
// queues it and waits until the queue has drained to the limit, while the sound calls take the
// same mutex as the mixing. The readback driver uses the same mixer functions without a lock,
// because its mixing happens inside the caller's own request. Device and sound handles are the
// state, block and voice pointers themselves under opaque types.
constexpr int fragments_per_second = 64;
// 32 fragments at 64 per second are half a second, the longest mix-ahead.
constexpr int mixahead_max_fragments = 32;
constexpr int wait_step_us = 15000;
constexpr int fragment_timeout_ms = 1000;
constexpr int default_rate = 22050;
constexpr int default_mixahead_ms = 125;

// Only the pointer's type changes, so a null result of the mixer stays null on its way through
// sound_of.
static tavl_voice *voice_of(tavl_sound *sound)
{
    return reinterpret_cast<tavl_voice *>(sound);
}

static tavl_sound *sound_of(tavl_voice *voice)
{
    return reinterpret_cast<tavl_sound *>(voice);
}

int waveout_mixahead_fragments(int milliseconds)
{
    // Widened to 64 bits so that a large option value cannot overflow the product. 125 ms gives 8
    // fragments, 10 ms gives 0 and is raised to 1, and 1000 ms gives 64 and is cut to 32.
    int64_t fragments = (int64_t)milliseconds * fragments_per_second / 1000;
    return (int)std::clamp<int64_t>(fragments, 1, mixahead_max_fragments);
}

// ---- DirectSound: not on this platform, so the default order falls through to waveOut.

static tavl_audio_device *dsound_open(tavl_window *)
{
    tavl_log("DirectSound is not available on this system\n");
    return nullptr;
}
static tavl_audio_device *no_readback_open(tavl_window *, int, int)
{
    return nullptr;
}
static void dsound_close(tavl_audio_device *)
{
}
// Shared by all three tables: mixing happens on the audio thread or in readback, so there is no
// regular work to do here.
static int update_nothing(tavl_audio_device *)
{
    return 1;
}
static const uint8_t *no_readback(tavl_audio_device *)
{
    return nullptr;
}
static tavl_sound *dsound_create(tavl_audio_device *, int, const uint8_t *, int)
{
    return nullptr;
}
static tavl_sound *dsound_duplicate(tavl_sound *)
{
    return nullptr;
}
static void dsound_sound(tavl_sound *)
{
}
static int dsound_play(tavl_sound *)
{
    return 0;
}
static void dsound_set(tavl_sound *, int)
{
}
static int dsound_position(tavl_sound *)
{
    return 0;
}
static int dsound_write(tavl_sound *, int, const uint8_t *, int)
{
    return 0;
}

// Entries go by position, and several slots share a signature, so swapping two setters would still
// compile. One stub serves both free and stop, another all four setters.
const tavl_audio_driver audio_driver_dsound = {
    dsound_open, no_readback_open, dsound_close, update_nothing, no_readback, dsound_create,
    dsound_duplicate, dsound_sound, dsound_play, dsound_sound, dsound_set, dsound_set,
    dsound_set, dsound_set, dsound_position, dsound_write,
};

// ---- The waveOut role on SDL.

constexpr int waveout_error_logged = 0x01;

// The initial values mark what has not been acquired yet, so waveout_free can also clean up after
// an open that failed halfway.
struct waveout_state {
    SDL_AudioDeviceID device = 0;
    int fragments_written = 0;
    int mixahead = 0;
    int fragment_bytes = 0;
    tavl_mix_block block;
    tavl_mutex *mixer_lock = nullptr;
    std::thread thread;
    // Set by the closing thread and read by the audio thread, so it has to be atomic.
    // fragments_written and flags are touched by the audio thread alone.
    std::atomic<bool> stop{false};
    int flags = 0;
};

static waveout_state *waveout; // one per process

// Waits while more than the mix-ahead is queued; answers false when stop was asked for.
static bool waveout_wait(waveout_state *w)
{
    int waited_ms = 0;
    // In bytes, as SDL reports its queue. At 22050 Hz stereo a fragment is 344 * 2 = 688 bytes,
    // and 8 of them make 5504. The wait follows the write, so the queue briefly holds one fragment
    // more.
    const uint32_t limit = (uint32_t)w->mixahead * (uint32_t)w->fragment_bytes;
    while (SDL_GetQueuedAudioSize(w->device) > limit) {
        if (w->stop)
            return false;
        tavl_sleep(0, wait_step_us);
        waited_ms += wait_step_us / 1000;
        // Counts requested sleep, not measured time: 67 waits of 15 ms reach the limit. A device
        // that has stopped consuming then loses its queue, so mixing goes on instead of hanging.
        if (waited_ms >= fragment_timeout_ms) {
            SDL_ClearQueuedAudio(w->device);
            tavl_log("Audio thread: Timeout on fragment %d\n", w->fragments_written);
            waited_ms = 0;
        }
    }
    return !w->stop;
}

static void waveout_thread(waveout_state *w)
{
    tavl_log("Audio thread begin\n");
    while (!w->stop) {
        w->fragments_written++;
        // The lock covers mixing and queueing but not the wait below, so sound calls are held up
        // for one fragment's work at most. SDL copies the data, so the block's buffer can be
        // reused for the next one.
        tavl_mutex_lock(w->mixer_lock);
        mixer_mix_block(&w->block);
        int failed = SDL_QueueAudio(w->device, w->block.output.data(), (uint32_t)w->fragment_bytes);
        tavl_mutex_unlock(w->mixer_lock);
        if (failed) {
            // Logged once only, as a lost device would fail on every pass. The failed fragment is
            // dropped, and the sleep keeps the retries from spinning.
            if (!(w->flags & waveout_error_logged))
                tavl_log("Audio thread: Write error\n");
            w->flags |= waveout_error_logged;
            if (!w->stop)
                tavl_sleep(0, wait_step_us);
            continue;
        }
        if (!waveout_wait(w))
            break;
    }
    tavl_log("Audio thread end\n");
}

// The audio thread must have ended or never started, since it uses everything released here and
// destroying a joinable std::thread ends the program. Quitting the subsystem balances the init in
// waveout_open, so call this only after that init succeeded.
static void waveout_free(waveout_state *w)
{
    if (w->device) {
        SDL_ClearQueuedAudio(w->device);
        SDL_CloseAudioDevice(w->device);
    }
    tavl_mutex_destroy(w->mixer_lock);
    delete w;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static tavl_audio_device *waveout_open(tavl_window *)
{
    tavl_log("Opening waveOut audio...\n");
    if (waveout) {
        tavl_log("Audio already open\n");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        tavl_log("No audio device\n");
        return nullptr;
    }
    const char *driver = SDL_GetCurrentAudioDriver();
    tavl_log("Found a %s\n", driver ? driver : "sound device");
    int channels = tavl_option_int("sound-channels", mixer_default_channels, 0);
    int rate = tavl_option_int("sound-rate", default_rate, fragments_per_second, 1 << 20);
    int mixahead_ms = tavl_option_int("sound-mixahead", default_mixahead_ms, 0);
    // The division drops the remainder: 22050 / 64 gives 344 samples per channel, slightly less
    // than 1/64 s.
    int fragment = rate / fragments_per_second;
    int mixahead = waveout_mixahead_fragments(mixahead_ms);
    tavl_log("Waveout rate: %d\n", rate);
    tavl_log("Waveout channels: %d\n", channels);
    // Logs the mix-ahead after clamping, converted back to milliseconds: 8 fragments give 125.
    tavl_log("Waveout mixahead: %d\n", mixahead * 1000 / fragments_per_second);

    waveout_state *w = new (std::nothrow) waveout_state;
    if (!w) {
        tavl_log("malloc() failed\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // The callback stays null, which is what lets SDL_QueueAudio feed this device.
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 2;
    want.samples = (uint16_t)std::min(fragment, 0xFFFF);
    // Only the channel count may differ from the request; SDL converts rate and format itself, so
    // the mixer can rely on 8-bit samples at the chosen rate.
    w->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (w->device && have.channels != 1 && have.channels != 2) {
        SDL_CloseAudioDevice(w->device); // SDL converts stereo for a device of more channels
        // The result replaces the closed id, and a failure stores 0, so waveout_free does not
        // close the old device twice.
        w->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!w->device) {
        tavl_log("Can't open waveOut\n");
        waveout_free(w);
        return nullptr;
    }
    int stereo = have.channels == 2;
    w->mixahead = mixahead;
    // One byte per sample and channel, matching AUDIO_U8.
    w->fragment_bytes = fragment * (stereo ? 2 : 1);
    if (!mixer_block_init(&w->block, rate, fragment, stereo, channels)) {
        tavl_log("malloc() failed\n");
        waveout_free(w);
        return nullptr;
    }
    w->mixer_lock = tavl_mutex_create();
    if (!w->mixer_lock) {
        tavl_log("Can't create mutex\n");
        waveout_free(w);
        return nullptr;
    }
    try {
        // Started last, because the thread uses the device, the block and the lock at once. It
        // gets w as an argument, since the global is not set yet.
        w->thread = std::thread(waveout_thread, w);
    } catch (...) {
        tavl_log("Can't create thread\n");
        waveout_free(w);
        return nullptr;
    }
    // SDL opens devices paused, so nothing plays before this call.
    SDL_PauseAudioDevice(w->device, 0);
    // Set only after full success. From here on mixer_guard finds the lock and a second open is
    // refused.
    waveout = w;
    tavl_log("Audio opened!\n");
    return reinterpret_cast<tavl_audio_device *>(w);
}

static void waveout_close(tavl_audio_device *)
{
    if (!waveout) {
        tavl_log("Can't close audio, not open\n");
        return;
    }
    tavl_log("Closing audio\n");
    waveout_state *w = waveout;
    w->stop = true; // the thread sees it inside every wait, so a dead device cannot hold it
    // The join must come before anything is freed. The caller must not hold the mixer lock here,
    // or the thread could wait for it forever.
    if (w->thread.joinable())
        w->thread.join();
    waveout = nullptr;
    waveout_free(w);
}

uint32_t waveout_sdl_device(tavl_audio_device *device)
{
    // 0 is not a valid SDL device id, so it can stand for no device.
    return device ? reinterpret_cast<waveout_state *>(device)->device : 0;
}

// Every sound operation takes the mixer lock, so a sound never changes inside a block.
struct mixer_guard {
    tavl_mutex *lock;
    // With no open SDL driver there is no thread to keep out, and the guard does nothing. It keeps
    // the pointer, so the destructor unlocks the same mutex it locked.
    explicit mixer_guard() : lock(waveout ? waveout->mixer_lock : nullptr)
    {
        if (lock)
            tavl_mutex_lock(lock);
    }
    ~mixer_guard()
    {
        if (lock)
            tavl_mutex_unlock(lock);
    }
};

static tavl_sound *waveout_create(tavl_audio_device *device, int length, const uint8_t *samples, int rate)
{
    mixer_guard guard;
    // The result is computed before the guard's destructor runs, so the whole mixer call is under
    // the lock; the wrappers below rely on the same order.
    return sound_of(mixer_sound_create(&reinterpret_cast<waveout_state *>(device)->block, length, samples, rate));
}
static tavl_sound *waveout_duplicate(tavl_sound *sound)
{
    mixer_guard guard;
    return sound_of(mixer_sound_duplicate(voice_of(sound)));
}
static void waveout_sound_free(tavl_sound *sound)
{
    mixer_guard guard;
    mixer_sound_free(voice_of(sound));
}
static int waveout_play(tavl_sound *sound)
{
    mixer_guard guard;
    return mixer_sound_play(voice_of(sound));
}
static void waveout_stop(tavl_sound *sound)
{
    mixer_guard guard;
    mixer_sound_stop(voice_of(sound));
}
static void waveout_set_rate(tavl_sound *sound, int rate)
{
    mixer_guard guard;
    mixer_sound_set_rate(voice_of(sound), rate);
}
static void waveout_set_volume(tavl_sound *sound, int volume)
{
    mixer_guard guard;
    mixer_sound_set_volume(voice_of(sound), volume);
}
static void waveout_set_pan(tavl_sound *sound, int pan)
{
    mixer_guard guard;
    mixer_sound_set_pan(voice_of(sound), pan);
}
static void waveout_set_loop(tavl_sound *sound, int loop)
{
    mixer_guard guard;
    mixer_sound_set_loop(voice_of(sound), loop);
}
static int waveout_position(tavl_sound *sound)
{
    mixer_guard guard;
    return mixer_sound_position(voice_of(sound));
}
static int waveout_write(tavl_sound *sound, int count, const uint8_t *samples, int offset)
{
    mixer_guard guard;
    return mixer_sound_write(voice_of(sound), count, samples, offset);
}

// The readback slots refuse, because this driver's blocks go to the device queue and not to the
// caller.
const tavl_audio_driver audio_driver_waveout = {
    waveout_open, no_readback_open, waveout_close, update_nothing, no_readback, waveout_create,
    waveout_duplicate, waveout_sound_free, waveout_play, waveout_stop, waveout_set_rate,
    waveout_set_volume, waveout_set_pan, waveout_set_loop, waveout_position, waveout_write,
};

// ---- Readback: the mixer without a device, on the game's thread.

static tavl_mix_block *block_of(tavl_audio_device *device)
{
    // This driver's device handle is the mix block itself, whereas the SDL driver's handle is a
    // waveout_state that contains one.
    return reinterpret_cast<tavl_mix_block *>(device);
}

static tavl_audio_device *readback_open(tavl_window *, int rate, int samples_per_block)
{
    tavl_log("Opening readback audio...\n");
    tavl_mix_block *block = new (std::nothrow) tavl_mix_block;
    int channels = tavl_option_int("sound-channels", mixer_default_channels, 0);
    // The null test comes first, so a failed allocation skips the init, and deleting null below is
    // harmless. The 1 asks for stereo, so a block of 690 samples gives 1380 bytes.
    if (!block || !mixer_block_init(block, rate, samples_per_block, 1, channels)) {
        tavl_log("Malloc failed\n");
        delete block;
        return nullptr;
    }
    tavl_log("Audio opened!\n");
    return reinterpret_cast<tavl_audio_device *>(block);
}

// A plain open brings no rate or block size, so this driver starts only through open_readback.
static tavl_audio_device *readback_refuses_open(tavl_window *)
{
    return nullptr;
}

static void readback_close(tavl_audio_device *device)
{
    delete block_of(device);
}

static const uint8_t *readback_mix(tavl_audio_device *device)
{
    // Each call mixes a further block, so call it once per block wanted. At the recording format,
    // 88320 / 690 gives 128 blocks per second.
    mixer_mix_block(block_of(device));
    // The bytes belong to the block: use or copy them before the next call, and not after the
    // close.
    return block_of(device)->output.data();
}

static tavl_sound *readback_create(tavl_audio_device *device, int length, const uint8_t *samples, int rate)
{
    // No guard in this group: no second thread mixes, so these calls must stay on the thread that
    // asks for the blocks.
    return sound_of(mixer_sound_create(block_of(device), length, samples, rate));
}
static tavl_sound *readback_duplicate(tavl_sound *sound)
{
    return sound_of(mixer_sound_duplicate(voice_of(sound)));
}
static void readback_sound_free(tavl_sound *sound)
{
    mixer_sound_free(voice_of(sound));
}
static int readback_play(tavl_sound *sound)
{
    return mixer_sound_play(voice_of(sound));
}
static void readback_stop(tavl_sound *sound)
{
    mixer_sound_stop(voice_of(sound));
}
static void readback_set_rate(tavl_sound *sound, int rate)
{
    mixer_sound_set_rate(voice_of(sound), rate);
}
static void readback_set_volume(tavl_sound *sound, int volume)
{
    mixer_sound_set_volume(voice_of(sound), volume);
}
static void readback_set_pan(tavl_sound *sound, int pan)
{
    mixer_sound_set_pan(voice_of(sound), pan);
}
static void readback_set_loop(tavl_sound *sound, int loop)
{
    mixer_sound_set_loop(voice_of(sound), loop);
}
static int readback_position(tavl_sound *sound)
{
    return mixer_sound_position(voice_of(sound));
}
static int readback_write(tavl_sound *sound, int count, const uint8_t *samples, int offset)
{
    return mixer_sound_write(voice_of(sound), count, samples, offset);
}

// The mirror image of the waveOut table: open refuses, and the readback slot does the mixing.
const tavl_audio_driver audio_driver_readback = {
    readback_refuses_open, readback_open, readback_close, update_nothing, readback_mix, readback_create,
    readback_duplicate, readback_sound_free, readback_play, readback_stop, readback_set_rate,
    readback_set_volume, readback_set_pan, readback_set_loop, readback_position, readback_write,
};
