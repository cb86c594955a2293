// Timing gates: reading and writing "timing_gates", the pass test, and the lane rows whose
// number follows the lap lists.
#include "track/gates.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "platform/base.h"
#include "track/objects.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>


// Loads, stores, queries and saves a track's timing data, and owns the lane rows sized from it.
// Loading frees the previous data, scans the file section by section into fixed buffers, and
// builds the shared tables only once both lap lists and the checkpoints have proved usable. The
// segment counts taken from the lap lists fix how many lane rows exist, so lists, counts and rows
// must change together. Saving writes the sections in the order in which the loader expects them.
lane *lines = nullptr;
int *best_lines = nullptr;
int lane_id_counter = 0;

static constexpr float gate_pi = 3.14159265f;
// The gate statue stands this far behind its grid slot.
static constexpr float gate_statue_setback = 3.0f;

// NaN and the infinities both fail. The loader depends on this because a NaN compares false with
// everything and would slip through its range tests.
static bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

int lap_entry(int p)
{
    if (p < 0 || !the_track.gates.lap_lists || the_track.gates.lap_length <= 0)
        return -1;
    if (p < the_track.gates.first_lap_length)
        return the_track.gates.lap_lists[p];
    // Past the first lap the position wraps within the second part of the array. With a first lap
    // of 5 entries and a normal lap of 3, p = 9 gives 5 + (4 % 3), which is index 6.
    return the_track.gates.lap_lists[the_track.gates.first_lap_length + (p - the_track.gates.first_lap_length) % the_track.gates.lap_length];
}

int checkpoint_passed(const checkpoint *c, const float p[3])
{
    float dx = p[0] - c->point[0];
    float dz = p[2] - c->point[2];
    // Squared distances avoid a square root. Only the sign of the dot product counts, so the
    // vector needs no unit length, and a point exactly on the rim or on the dividing line passes.
    return dx * dx + dz * dz <= c->length * c->length && dx * c->vector[0] + dz * c->vector[2] >= 0;
}

static void lanes_release()
{
    if (lines) {
        // The row count is not stored with the array but derived from the segment counts, so these
        // must still hold the values used at allocation.
        int rows = the_track.gates.first_segments + the_track.gates.lap_segments;
        for (int i = 0; i < rows * lanes_per_segment; i++)
            free(lines[i].points);
    }
    free(lines);
    lines = nullptr;
    free(best_lines);
    best_lines = nullptr;
    lane_id_counter = 0;
}

void timing_gates_free()
{
    // Must come before the counts are zeroed below, or the lanes' point arrays would not be found
    // and would leak.
    lanes_release();
    free(the_track.gates.checkpoints);
    the_track.gates.checkpoints = nullptr;
    free(the_track.gates.lap_lists);
    the_track.gates.lap_lists = nullptr;
    the_track.gates.checkpoint_count = the_track.gates.first_lap_length = the_track.gates.lap_length = the_track.gates.first_segments = the_track.gates.lap_segments = 0;
    // The gate statues go with the statue list; stale indices must not outlive it.
    the_track.gates.start_gate_count = 0;
}

// Up to lap_list_max ints, stopping at the first that does not scan; counts the segment ends.
static int read_lap_list(stream *in, int *out, int *segments)
{
    // The segment count is added to, not reset, so the caller passes in a zero. The word that
    // heads the next section ends the list, as it does not scan as a number.
    int n = 0;
    while (n < lap_list_max) {
        int v;
        if (stream_scanf(in, "%d", &v) != 1)
            break;
        out[n++] = v;
        if (v < lap_entry_pass_only)
            (*segments)++;
    }
    return n;
}

// Forces each entry to a valid checkpoint index and keeps its pass-only flag, so segment counts
// taken beforehand stay right. With 10 checkpoints, 100012 splits into the flag and 12, is clamped
// to 9 and becomes 100009, while -3 becomes 0.
static void normalise_entries(int *list, int n, int count)
{
    for (int k = 0; k < n; k++) {
        int v = list[k];
        if (v < 0) {
            list[k] = 0;
            continue;
        }
        int flag = v >= lap_entry_pass_only ? lap_entry_pass_only : 0;
        v %= lap_entry_pass_only;
        list[k] = (v < count - 1 ? v : count - 1) + flag;
    }
}

void timing_gates_load(const char *name)
{
    timing_gates_free();
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return;

    char word[81] = "";
    if (stream_scanf(in.get(), " %80s ", word) != 1)
        return;
    if (strcmp(word, "startinggate:") == 0) {
        while (the_track.gates.start_gate_count < start_gate_max) {
            float v[4];
            if (stream_scanf(in.get(), " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) != 4 || !finite_all(v, 4))
                break;
            float a = v[3];
            if (a < -gate_pi || a > gate_pi) {
                // Wraps the yaw into -pi to pi by keeping the fraction of a full turn. For a = 4,
                // f is about 1.137, and the fraction 0.137 gives about -2.283, the same heading.
                float f = (a + gate_pi) * 0.15915494f;
                a = (f - std::floor(f)) * 6.2831855f - gate_pi;
            }
            int g = the_track.gates.start_gate_count;
            the_track.gates.start_gate_pos[g][0] = v[0];
            the_track.gates.start_gate_pos[g][1] = v[1];
            the_track.gates.start_gate_pos[g][2] = v[2];
            the_track.gates.start_gate_yaw[g] = a;
            the_track.gates.start_gate_angle[g] = 0;
            the_track.gates.start_gate_statue[g] =
                statue_add(v[0] - gate_statue_setback * std::sin(a), v[1], v[2] - gate_statue_setback * std::cos(a), a,
                           "@startgate.qm", "@startgate.ppm", "@startgate.shp");
            the_track.gates.start_gate_count++;
        }
        // Emptied first so that a failed scan leaves no old section name to be compared; the same
        // is done before the lap lists.
        word[0] = 0;
        stream_scanf(in.get(), " %80s ", word);
    }
    if (strcmp(word, "checkpoints:") != 0)
        return;

    // Static storage keeps its contents between loads, so only the first count records belong to
    // this file.
    static checkpoint read[checkpoint_max];
    int count = 0;
    while (count < checkpoint_max) {
        float v[7];
        if (stream_scanf(in.get(), "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) !=
                7 ||
            !finite_all(v, 7))
            break;
        checkpoint c;
        c.length = v[0];
        c.point[0] = v[1];
        c.point[1] = v[2];
        c.point[2] = v[3];
        c.vector[0] = v[4];
        c.vector[1] = v[5];
        c.vector[2] = v[6];
        read[count++] = c;
    }

    // Both lists share one buffer, with the normal lap starting right after the first lap's last
    // entry, the layout lap_entry indexes.
    static int lists[2 * lap_list_max];
    int first_n = 0, lap_n = 0, first_seg = 0, lap_seg = 0;
    word[0] = 0;
    stream_scanf(in.get(), " %80s ", word);
    if (strcmp(word, "firstlap:") == 0) {
        first_n = read_lap_list(in.get(), lists, &first_seg);
        word[0] = 0;
        stream_scanf(in.get(), " %80s ", word);
    }
    if (strcmp(word, "normallap:") == 0)
        lap_n = read_lap_list(in.get(), lists + first_n, &lap_seg);
    in.reset();

    normalise_entries(lists, first_n + lap_n, count);
    // Checkpoints and laps are accepted all together or not at all: on return the tables are still
    // null and their counts zero, though start gates already read stay. It also discards the -1
    // indices that normalising yields when there are no checkpoints.
    if (count < 1 || first_n < 1 || lap_n < 1 || first_seg < 1 || lap_seg < 1)
        return;

    int rows = first_seg + lap_seg;
    the_track.gates.checkpoints = (checkpoint *)xmalloc(sizeof(checkpoint) * count);
    memcpy(the_track.gates.checkpoints, read, sizeof(checkpoint) * count);
    the_track.gates.lap_lists = (int *)xmalloc(sizeof(int) * (first_n + lap_n));
    memcpy(the_track.gates.lap_lists, lists, sizeof(int) * (first_n + lap_n));
    lines = (lane *)xmalloc(sizeof(lane) * rows * lanes_per_segment);
    // The memory arrives raw, so each lane is given its defaults; the null points pointer is what
    // lets lanes_release free rows that were never filled.
    for (int i = 0; i < rows * lanes_per_segment; i++)
        lines[i] = lane{};
    best_lines = (int *)xmalloc(sizeof(int) * 3 * rows);
    memset(best_lines, 0, sizeof(int) * 3 * rows);
    the_track.gates.checkpoint_count = count;
    the_track.gates.first_lap_length = first_n;
    the_track.gates.lap_length = lap_n;
    the_track.gates.first_segments = first_seg;
    the_track.gates.lap_segments = lap_seg;
    lane_id_counter = 0;
    if (debug_level >= 1)
        tavl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", the_track.gates.checkpoint_count,
                 the_track.gates.first_lap_length, the_track.gates.lap_length);
}

static int write_gates(stream *out, void *)
{
    bool ok = true;
    if (the_track.gates.start_gate_count > 0) {
        // The print stands before "&& ok" so that it still runs after an earlier failure, while
        // ok, once false, stays false.
        ok = stream_printf(out, "startinggate:\n") >= 0 && ok;
        for (int g = 0; g < the_track.gates.start_gate_count; g++) {
            ok = stream_printf(out, "[%f %f %f]", the_track.gates.start_gate_pos[g][0], the_track.gates.start_gate_pos[g][1], the_track.gates.start_gate_pos[g][2]) >=
                     0 &&
                 ok;
            ok = stream_printf(out, " %f\n", the_track.gates.start_gate_yaw[g]) >= 0 && ok;
        }
    }
    if (the_track.gates.checkpoint_count > 0) {
        ok = stream_printf(out, "checkpoints:\n") >= 0 && ok;
        for (int i = 0; i < the_track.gates.checkpoint_count; i++) {
            const checkpoint &c = the_track.gates.checkpoints[i];
            ok = stream_printf(out, "%f [%f %f %f] [%f %f %f]\n", c.length, c.point[0], c.point[1], c.point[2],
                               c.vector[0], c.vector[1], c.vector[2]) >= 0 &&
                 ok;
        }
    }
    if (the_track.gates.first_lap_length > 0) {
        ok = stream_printf(out, "firstlap:\n") >= 0 && ok;
        for (int k = 0; k < the_track.gates.first_lap_length; k++)
            ok = stream_printf(out, "%d ", the_track.gates.lap_lists[k]) >= 0 && ok;
        ok = stream_printf(out, "\n") >= 0 && ok;
    }
    if (the_track.gates.lap_length > 0) {
        ok = stream_printf(out, "normallap:\n") >= 0 && ok;
        for (int k = 0; k < the_track.gates.lap_length; k++)
            ok = stream_printf(out, "%d ", the_track.gates.lap_lists[the_track.gates.first_lap_length + k]) >= 0 && ok;
        ok = stream_printf(out, "\n") >= 0 && ok;
    }
    return ok;
}

int timing_gates_save()
{
    int result = track_file_save("timing_gates", write_gates, nullptr);
    if (result == 0)
        console_print("Can't open 'timing_gates'\n");
    else if (result < 0)
        console_print("Can't write 'timing_gates'\n");
    // Folds the three-way result into 1 for success and 0 for either failure.
    return result > 0;
}
