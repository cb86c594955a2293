// The audio interface: picks a driver at open and forwards every call to it.
#include "platform/audio.h"

#include "platform/audio_drivers.h"
#include "platform/base.h"

// Routes the sound interface through one driver table chosen when a device is opened. current and
// current_device are set together after a successful open and cleared together on close, so only
// one device can be open at a time. Each forwarding call hands its arguments unchanged to the
// current table, or answers 0 or null when there is none. Nothing here locks these two pointers,
// so opening and closing must not overlap sound calls from another thread.
static const tavl_audio_driver *current;
static tavl_audio_device *current_device;

tavl_audio_device *tavl_audio_open(tavl_window *window)
{
    if (current)
        return nullptr;
    // The array's order is the preference. An option that is off leaves a null entry, which the
    // loop skips.
    const tavl_audio_driver *order[] = {tavl_option_bool("dsnd", 1) ? &audio_driver_dsound : nullptr,
                                        tavl_option_bool("waveout", 1) ? &audio_driver_waveout : nullptr};
    for (const tavl_audio_driver *driver : order) {
        if (!driver)
            continue;
        // Nothing is recorded until a driver succeeds, so a failed attempt falls through to the
        // next one and total failure leaves the interface closed.
        if (tavl_audio_device *device = driver->open(window)) {
            current = driver;
            current_device = device;
            return device;
        }
    }
    return nullptr;
}

tavl_audio_device *tavl_audio_open_readback(tavl_window *window, int rate, int samples_per_block)
{
    if (current)
        return nullptr;
    // Goes straight to the readback driver without a fallback, since the caller needs this rate
    // and block size.
    tavl_audio_device *device = audio_driver_readback.open_readback(window, rate, samples_per_block);
    if (device) {
        current = &audio_driver_readback;
        current_device = device;
    }
    return device;
}

void tavl_audio_close(tavl_audio_device *device)
{
    if (!current)
        return;
    // The driver closes first, while its table is still reachable; afterwards the forwarding calls
    // turn into no-ops.
    current->close(device);
    current = nullptr;
    current_device = nullptr;
}

const tavl_audio_driver *tavl_audio_current()
{
    return current;
}

// Uses the remembered device, so an exit path that holds no handle can still close it. Repeating
// the call is harmless, because the first close clears current.
void tavl_audio_close_current()
{
    if (current)
        tavl_audio_close(current_device);
}

// Callers check their device first; a stray call without a driver does nothing rather than crash.
int tavl_audio_update(tavl_audio_device *device)
{
    // 0 marks the missing driver; the driver tables answer 1 from update.
    if (!current)
        return 0;
    return current->update(device);
}

const uint8_t *tavl_audio_readback(tavl_audio_device *device)
{
    if (!current)
        return nullptr;
    return current->readback(device);
}

// A sound does not record which driver made it, and later calls on it go to whichever driver is
// current, so it must not be used after that driver is closed.
tavl_sound *tavl_sound_create(tavl_audio_device *device, int length, const uint8_t *samples, int rate)
{
    if (!current)
        return nullptr;
    return current->sound_create(device, length, samples, rate);
}

tavl_sound *tavl_sound_duplicate(tavl_sound *sound)
{
    if (!current)
        return nullptr;
    return current->sound_duplicate(sound);
}

void tavl_sound_free(tavl_sound *sound)
{
    if (!current)
        return;
    current->sound_free(sound);
}

int tavl_sound_play(tavl_sound *sound)
{
    if (!current)
        return 0;
    return current->play(sound);
}

void tavl_sound_stop(tavl_sound *sound)
{
    if (!current)
        return;
    current->stop(sound);
}

void tavl_sound_set_rate(tavl_sound *sound, int rate)
{
    if (!current)
        return;
    current->set_rate(sound, rate);
}

void tavl_sound_set_volume(tavl_sound *sound, int volume)
{
    if (!current)
        return;
    current->set_volume(sound, volume);
}

void tavl_sound_set_pan(tavl_sound *sound, int pan)
{
    if (!current)
        return;
    current->set_pan(sound, pan);
}

void tavl_sound_set_loop(tavl_sound *sound, int loop)
{
    if (!current)
        return;
    current->set_loop(sound, loop);
}

int tavl_sound_position(tavl_sound *sound)
{
    if (!current)
        return 0;
    return current->position(sound);
}

int tavl_sound_write(tavl_sound *sound, int count, const uint8_t *samples, int offset)
{
    if (!current)
        return 0;
    return current->write(sound, count, samples, offset);
}
