// Engine sound (still to be built: every engine is silent; only the volume scales are kept).
#include "game/engine_sound.h"

#include "sim/race_state.h"

namespace {
float scales[race_slots] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
}

void engine_sound_init(int, rider *, const char *) {}

void engine_sound_free(int) {}

void engine_sound_volume(int slot, float scale)
{
    if (slot >= 0 && slot < race_slots)
        scales[slot] = scale;
}

float engine_sound_scale(int slot)
{
    return slot >= 0 && slot < race_slots ? scales[slot] : 1;
}

void engine_sound_pipe_taps(int, float, float, float, int, int) {}

void engine_sound_update(int, float) {}
