// The loop record's storage.
#include "game/loop.h"

loop_state loop;
