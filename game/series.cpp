// Points series (still to be built: no series is ever current).
#include "game/series.h"

void series_event_record() {}
