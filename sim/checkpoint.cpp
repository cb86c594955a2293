// Checkpoint progress and timing.
#include "sim/checkpoint.h"

#include "sim/ode_util.h"
#include "sim/rider.h"

// The lap_lists array holds first_lap_length entries for the opening lap, then lap_length entries
// that repeat for every later lap. An entry at or above checkpoint_flag is a plain checkpoint; one
// below it is a segment boundary. A checkpoint_count of zero means no timing.
checkpoint_course timing_course;

// Optional; called by progress_complete_passage after the count and finish flag are updated.
void (*race_classify_hook)() = nullptr;

namespace {
constexpr float step_seconds = 1.0f / 128.0f;

// Dereferences the array pointer unchecked, so test the index against times_count first.
int *times_of(progress_ref p) { return (int *)p.checkpoint_times->items; }
int times_count(progress_ref p) { return p.checkpoint_times ? p.checkpoint_times->count : 0; }

// Grows the times with -1 entries until entry i exists; 0 when the array cannot grow.
int grow_times(progress_ref p, int i)
{
    if (!p.checkpoint_times || i < 0)
        return 0;
    const int missing = -1;
    // Each append raises count by one, which ends the loop. If an append fails midway, the entries
    // already added stay.
    while (p.checkpoint_times->count <= i)
        if (!tavl_array_append(p.checkpoint_times, &missing))
            return 0;
    return 1;
}

} // namespace

progress_ref leader_progress()
{
    // With no usable leader the view has null pointers, so callers must test checkpoints_passed
    // before using it.
    if (race.classification_count > 0) {
        int slot = race.classification[0].slot;
        if (slot >= 0 && slot < race_slots && race.riders[slot])
            return rider_progress(race.riders[slot]);
    }
    return {};
}

namespace {
progress_ref leader() { return leader_progress(); }
} // namespace

// The view points into the given object and copies nothing, so it must not outlive it.
progress_ref progress_of(checkpoint_progress *progress)
{
    return {&progress->checkpoints_passed, &progress->checkpoint_times, &progress->finished, &progress->failure};
}

// Here n counts passages from zero over the whole race. With a first lap of 5 and later laps of 4,
// passage 11 maps to entry 5 + 6 % 4 = 7.
int checkpoint_entry(int n)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || n < 0 || c.first_lap_length + c.lap_length <= 0)
        return 0;
    if (n < c.first_lap_length)
        return c.lap_lists[n];
    // Without a repeating lap, later passages stay on the last entry; this also keeps the modulo
    // below from dividing by zero.
    if (c.lap_length <= 0)
        return c.lap_lists[c.first_lap_length - 1];
    return c.lap_lists[c.first_lap_length + (n - c.first_lap_length) % c.lap_length];
}

int checkpoint_of_passage(int n)
{
    int entry = checkpoint_entry(n);
    // Strips the flag to get a plain index; anything out of range falls back to checkpoint 0.
    int index = entry >= checkpoint_flag ? entry - checkpoint_flag : entry;
    if (index < 0 || index >= timing_course.checkpoint_count)
        return 0;
    return index;
}

int checkpoint_is_boundary(int n) { return checkpoint_entry(n) < checkpoint_flag; }

int checkpoint_ends_lap(int n)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || c.lap_length <= 0)
        return 0;
    // With lengths 5 and 4, passages 4, 8 and 12 give k = 0, 4 and 8 and end laps; passage 6 gives
    // 2 and does not.
    int k = n + 1 - c.first_lap_length;
    return k >= 0 && k % c.lap_length == 0;
}

// The inverse of the test above, with laps counted from 1: lengths 5 and 4 put the end of lap 2 at
// passage 8.
int checkpoint_lap_end(int k)
{
    if (k < 1)
        return 0;
    return timing_course.first_lap_length + (k - 1) * timing_course.lap_length - 1;
}

// Counts the boundary entries before passage n, so the boundary at n itself is not included.
int checkpoint_segment(int n)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || n <= 0)
        return 0;
    int segment = 0;
    if (n < c.first_lap_length) {
        for (int i = 0; i < n; i++)
            segment += c.lap_lists[i] < checkpoint_flag;
        return segment;
    }
    if (c.lap_length <= 0)
        return c.first_segments;
    // Whole later laps are added by multiplication and only the partial lap is scanned: with
    // lengths 5 and 4, passage 11 gives q = 1 and r = 2.
    int q = (n - c.first_lap_length) / c.lap_length;
    int r = (n - c.first_lap_length) % c.lap_length;
    segment = c.first_segments + q * c.lap_segments;
    for (int i = 0; i < r; i++)
        segment += c.lap_lists[c.first_lap_length + i] < checkpoint_flag;
    return segment;
}

// Folds segments of later laps onto one set of rows: with 3 first segments and 2 per lap, segment
// 8 becomes row 3 + 5 % 2 = 4.
int checkpoint_row(int s)
{
    const checkpoint_course &c = timing_course;
    if (s < c.first_segments || c.lap_segments <= 0)
        return s;
    return c.first_segments + (s - c.first_segments) % c.lap_segments;
}

// Takes a count of passages, not an index: with lengths 5 and 4, counts 5 to 8 give one lap and 9
// gives two.
int checkpoint_laps(int passed)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || passed < c.first_lap_length || c.lap_length <= 0)
        return 0;
    return (passed - c.first_lap_length) / c.lap_length + 1;
}

int checkpoint_final_passage()
{
    if (race.finish_laps == 0)
        return 0;
    return timing_course.first_lap_length + (race.finish_laps - 1) * timing_course.lap_length - 1;
}

// The zone is a half disc on the ground plane, on the side the vector points to; height is
// ignored. Only the sign of the dot product matters, so the vector need not have unit length.
int checkpoint_at(const checkpoint &c, float x, float z)
{
    float dx = x - c.point[0];
    float dz = z - c.point[2];
    return c.length * c.length >= dx * dx + dz * dz && dx * c.vector[0] + dz * c.vector[2] >= 0;
}

// Returns -1 both for an index outside the array and for a passage that was skipped.
int progress_step(progress_ref p, int i)
{
    if (i < 0 || i >= times_count(p))
        return -1;
    return times_of(p)[i];
}

void progress_set_step(progress_ref p, int i, int step)
{
    grow_times(p, i);
    // Checked again because growing may have failed; the step is then dropped.
    if (i >= 0 && i < times_count(p))
        times_of(p)[i] = step;
}

void progress_truncate(progress_ref p, int n)
{
    if (n < 0)
        n = 0;
    // Going back below the current count withdraws a finish; an equal or larger n leaves the flag
    // alone.
    if (n < *p.checkpoints_passed)
        *p.finished = 0;
    if (p.checkpoint_times && p.checkpoint_times->count > n)
        p.checkpoint_times->count = n;
    *p.checkpoints_passed = n;
    *p.failure = 0;
}

int progress_laps_completed(progress_ref p) { return checkpoint_laps(*p.checkpoints_passed); }

float progress_lap_time(progress_ref p, int k)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0)
        return 0;
    int done = progress_laps_completed(p);
    // A negative k asks for the latest completed lap; laps not yet completed give 0.
    if (k < 0)
        k = done;
    if (k <= 0 || k > done)
        return 0;
    int start, end;
    // Lap 1 starts at the gate drop, later laps at the end of the previous one. With lengths 5 and
    // 4, lap 3 runs from passage 8 to 12; 12800 steps between them make 100 seconds.
    if (k == 1) {
        start = race.gate_drop_step;
        end = progress_step(p, c.first_lap_length - 1);
    } else {
        start = progress_step(p, c.first_lap_length - 1 + (k - 2) * c.lap_length);
        end = progress_step(p, c.first_lap_length - 1 + (k - 1) * c.lap_length);
    }
    if (start == -1 || end == -1)
        return 0;
    return (float)(end - start) * step_seconds;
}

int progress_check_finished(progress_ref p)
{
    if (*p.finished)
        return 1;
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || race.classification_count <= 0)
        return 0;
    int final_passage = checkpoint_final_passage();
    // A count equal to the index means the leader has yet to make the final passage.
    if (race.classification[0].checkpoints_passed <= final_passage)
        return 0;
    progress_ref lead = leader();
    if (!lead.checkpoints_passed)
        return 0;
    int t = progress_step(lead, final_passage);
    if (t == -1)
        return 0;
    int passed = *p.checkpoints_passed;
    int index = 0;
    // Finds the rider's last lap end; dividing before multiplying drops the partial lap. With
    // lengths 5 and 4, a count of 11 gives 5 + 4 - 1 = 8. Reaching it no earlier than the leader's
    // final passage finishes the rider.
    if (passed >= c.first_lap_length && c.lap_length > 0)
        index = c.first_lap_length + (passed - c.first_lap_length) / c.lap_length * c.lap_length - 1;
    int mine = progress_step(p, index);
    if (mine != -1 && mine >= t) {
        *p.finished = 1;
        return 1;
    }
    return 0;
}

int progress_passage_test(progress_ref p, float x, float z)
{
    const checkpoint_course &c = timing_course;
    if (c.checkpoint_count <= 0 || *p.finished)
        return -1;
    // Offsets from the next expected passage. The one just made, at -1, is left out; +1 and +2 let
    // a rider skip ahead, -3 and -2 let one return for a missed passage.
    static const int offsets[] = {-3, -2, 0, 1, 2};
    int passed = *p.checkpoints_passed;
    // Stays set once a gap is seen, and earlier passages are accepted only then. If 6 was skipped
    // and 7 made, the count is 8 and offset -2 can still match 6.
    int missing = 0;
    for (int i : offsets) {
        int e = passed + i;
        if (e < 0)
            continue;
        if (progress_step(p, e) == -1)
            missing = 1;
        int at = checkpoint_at(c.checkpoints[checkpoint_of_passage(e)], x, z);
        if (at && (missing || i >= 0))
            return e;
        // The last checkpoint of a lap is never skipped.
        if (!at && checkpoint_ends_lap(e) && progress_step(p, e) == -1)
            return -1;
    }
    return -1;
}

// First half of a passage: the count is e, not yet e + 1, while the step is already stored.
// Skipped passages in between are filled with -1. Taking an earlier passage moves the count back.
void progress_record_passage(progress_ref p, int e)
{
    *p.checkpoints_passed = e;
    progress_set_step(p, e, race.step_counter);
}

int progress_complete_passage(progress_ref p, int e)
{
    int newly_finished = 0;
    *p.checkpoints_passed = e + 1;
    // The count already includes e here, so the lap just ended is counted. A rider finishes at a
    // lap end on completing the full distance or once the leader has done so.
    if (checkpoint_ends_lap(e) && !*p.finished) {
        int final_passage = checkpoint_final_passage();
        if ((race.classification_count > 0 && race.classification[0].checkpoints_passed > final_passage) ||
            progress_laps_completed(p) >= race.finish_laps) {
            *p.finished = 1;
            // Set only on the change to finished, so the caller sees it once.
            newly_finished = 1;
        }
    }
    if (race_classify_hook)
        race_classify_hook();
    *p.failure = 0;
    return newly_finished;
}

// The progress fields are not const for the readers only because the view is shared.
progress_ref rider_progress(const rider *r)
{
    if (!r)
        return {};
    rider *w = const_cast<rider *>(r);
    return {&w->checkpoints_passed, &w->checkpoint_times, &w->finished, &w->failure};
}

// The rider forms answer as a rider without progress would when handed no rider.
int rider_checkpoints_passed(const rider *r)
{
    progress_ref p = rider_progress(r);
    return p.checkpoints_passed ? *p.checkpoints_passed : 0;
}

void rider_set_checkpoint_step(rider *r, int i, int step)
{
    progress_ref p = rider_progress(r);
    if (p.checkpoints_passed)
        progress_set_step(p, i, step);
}

void rider_truncate_checkpoints(rider *r, int n)
{
    progress_ref p = rider_progress(r);
    if (p.checkpoints_passed)
        progress_truncate(p, n);
}

int rider_laps_completed(const rider *r)
{
    progress_ref p = rider_progress(r);
    return p.checkpoints_passed ? progress_laps_completed(p) : 0;
}

float rider_lap_time(const rider *r, int k)
{
    progress_ref p = rider_progress(r);
    return p.checkpoints_passed ? progress_lap_time(p, k) : 0;
}

int rider_check_finished(rider *r)
{
    progress_ref p = rider_progress(r);
    return p.checkpoints_passed ? progress_check_finished(p) : 0;
}

int rider_checkpoint_update(rider *r, void (*boundary)(rider *r, int passage))
{
    progress_ref p = rider_progress(r);
    if (!p.checkpoints_passed || timing_course.checkpoint_count <= 0 || r->finished)
        return -1;
    const dReal *wheel = ode_position(r->bodies[body_front_wheel]);
    // Kept because recording overwrites the count, and the failure belongs to the segment being
    // ridden before this passage.
    int passed = r->checkpoints_passed;
    int e = progress_passage_test(p, (float)wheel[0], (float)wheel[2]);
    if (e < 0)
        return -1;
    // Must come before completion, which clears failure. Two bits alternate by segment parity, so
    // segment 3 sets bit 1.
    if (r->failure != 0)
        r->path_spoiled |= 1 << (checkpoint_segment(passed) % 2);
    progress_record_passage(p, e);
    // The callback runs between recording and completion, so it can read the step of e while the
    // count still excludes it.
    if (boundary && checkpoint_is_boundary(e))
        boundary(r, e);
    progress_complete_passage(p, e);
    return e;
}
