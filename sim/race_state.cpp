// The race record's storage; the race module owns what goes into it.
#include "sim/race_state.h"

race_state race;
