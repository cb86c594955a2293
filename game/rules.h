// Race rules: the order of the riders, the lap targets of a timed race, the end of the race,
// the cut-track penalties and the results file "results.txt".
#pragma once
#include <string>

#include "sim/checkpoint.h"

// Heap-sort order (positive when a sorts after b): more passages first, then the earlier
// last passage, then the lower slot.
int classification_compare(const void *a, const void *b);
// Orders the riders, fixes the lap targets, ends the race when everyone is home.
// The line learner calls it at every gate passage.
void race_classify();
// Average steps the classified riders took from passage `from` to passage `to`; 60 s without data.
int section_time_average(int from, int to);
// Cut-track penalty in steps of a rider for the passages he skipped.
int race_cut_penalty(const rider *r);
// The best lap of a rider for the results (0 with fewer than two laps).
int race_best_lap(const rider *r);
// The results file's text for the final classification; `date` is the calendar time.
std::string race_results_text(long date);
// Writes "@results.txt"; 0 when it cannot be written.
int race_results_write();
