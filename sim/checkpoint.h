// Checkpoint progress and timing: which timing gates a rider has passed and at which step,
// and what the race derives from it (laps, line segments, lap times, the finish).
// The progress itself lives in the rider record; the procedures here work on a view of it
// (`progress_ref`), so the race rules, demos and tests can use them on plain records too.
#pragma once
#include "platform/base.h"
#include "sim/race_state.h"
#include "track/gates.h"

struct rider;

// A lap-list entry at or above this does not end a line segment.
constexpr int checkpoint_flag = lap_entry_pass_only;

// The track's timing: its checkpoints and lap lists (the first-lap list followed by the
// normal-lap list). `checkpoint_count` 0 means the track has no timing.
struct checkpoint_course {
    const checkpoint *checkpoints = nullptr;
    int checkpoint_count = 0;
    const int *lap_lists = nullptr;
    int first_lap_length = 0;
    int lap_length = 0;
    int first_segments = 0;
    int lap_segments = 0;
};
// The timing the race runs on; the race points it at the loaded track's records.
extern checkpoint_course timing_course;

// Runs the race classification; set by the race (the simulation cannot call up into it).
extern void (*race_classify_hook)();

// A rider's progress, wherever it is stored.
struct progress_ref {
    int *checkpoints_passed = nullptr;
    dyn_array *checkpoint_times = nullptr; // of int: step of each passage, -1 when missing
    int *finished = nullptr;
    int *failure = nullptr;
};
// A plain progress record (tests, demo tools); `checkpoint_times` must be initialised.
struct checkpoint_progress {
    int checkpoints_passed = 0;
    dyn_array checkpoint_times;
    int finished = 0;
    int failure = 0;
};
progress_ref progress_of(checkpoint_progress *progress);
// The leader's progress for the finish test; null view when there is no leader.
progress_ref leader_progress();

// Passage n: its lap-list entry, its checkpoint index, whether it ends a lap or a segment.
int checkpoint_entry(int n);
int checkpoint_of_passage(int n);
int checkpoint_ends_lap(int n);
int checkpoint_is_boundary(int n);
// Passage index of the last checkpoint of lap k (k >= 1).
int checkpoint_lap_end(int k);
// Segment number after n passages, and the line row of segment s.
int checkpoint_segment(int n);
int checkpoint_row(int s);
// Laps completed after `passed` passages (0 without timing).
int checkpoint_laps(int passed);
// The finish passage index F for the current `finish_laps`.
int checkpoint_final_passage();
// Whether (x, z) lies in checkpoint c's half-disc.
int checkpoint_at(const checkpoint &c, float x, float z);

int progress_step(progress_ref p, int i);
void progress_set_step(progress_ref p, int i, int step);
void progress_truncate(progress_ref p, int n);
int progress_laps_completed(progress_ref p);
float progress_lap_time(progress_ref p, int k);
int progress_check_finished(progress_ref p);
// The passage test for a front wheel at (x, z): the passage made, or -1 for none.
int progress_passage_test(progress_ref p, float x, float z);
// Records passage e at `step_counter`: the times grow to hold it and `checkpoints_passed` = e.
void progress_record_passage(progress_ref p, int e);
// Completes passage e (after the line learner's segment work): `checkpoints_passed` = e + 1,
// the finish when the lap ends, the classification, `failure` cleared. 1 when he just finished.
int progress_complete_passage(progress_ref p, int e);

// The passage test of this step for a rider, with its bookkeeping; the line learner runs it
// with its work for a segment that just ended in `boundary` (may be null). The passage made,
// or -1.
int rider_checkpoint_update(rider *r, void (*boundary)(rider *r, int passage));

// The rider-record forms the rest of the game uses.
// (`rider_checkpoint_step` is the rider record's own reader, sim/rider.h.)
progress_ref rider_progress(const rider *r);
int rider_checkpoints_passed(const rider *r);
void rider_set_checkpoint_step(rider *r, int i, int step);
void rider_truncate_checkpoints(rider *r, int n);
int rider_laps_completed(const rider *r);
float rider_lap_time(const rider *r, int k);
int rider_check_finished(rider *r);
