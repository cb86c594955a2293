// The options record's storage.
#include "game/options.h"

game_options options;
