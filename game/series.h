// Points series: championships of events on the tracks, their rounds, points and standings.
#pragma once

// Records the finished event of the current series in its standings (none: nothing to do).
void series_event_record();
