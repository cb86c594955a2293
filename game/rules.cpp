// Race rules, classification and results.
#include "game/rules.h"

#include "game/series.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "data/helpers.h"
#include "data/stream.h"
#include "game/race.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

// With 128 steps to the second, the fallback is 7680 steps and the margin below is 128.
constexpr int no_data_average = (int)(60 / sim_step); // 7680: a minute when nobody has data
constexpr int penalty_margin = (int)(1 / sim_step);   // one second more than the field

// Online, a remote rider silent for a second no longer holds up the end.
int slot_silent(int slot)
{
    // The local rider's own slot never counts as silent, and offline nobody does. A remote one
    // does once 128 steps have gone by since his last update.
    return race_online() && slot != race_network_slot() &&
           (double)(race.step_counter - race_slot_update_step(slot)) * sim_step >= 1;
}

// A spectator's own slot is race_slots, one past the last slot that can hold a rider.
int spectating() { return race_online() && race_own_slot() == race_slots; }

// Fills the list in slot order, leaving out empty slots, so the callers sort it afterwards. The
// step is that of the last gate passed, or 0 before the first.
void build_entries(classification_entry *out, int *count)
{
    *count = 0;
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r)
            continue;
        int passed = rider_checkpoints_passed(r);
        out[(*count)++] = {slot, passed, passed > 0 ? rider_checkpoint_step(r, passed - 1) : 0};
    }
}

// Whether passages a+1 .. b-1 and both ends are recorded (a < 0 stands for the start at step 0).
int stretch_steps(const rider *r, int from, int to, int *steps)
{
    // The start counts from step 0, not from the gate drop, which matches the t = 0 that
    // race_cut_penalty begins with.
    int start = from < 0 ? 0 : rider_checkpoint_step(r, from);
    int end = rider_checkpoint_step(r, to);
    if (start == -1 || end == -1)
        return 0;
    for (int i = (from < 0 ? 0 : from + 1); i < to; i++)
        if (rider_checkpoint_step(r, i) == -1)
            return 0;
    // On any 0 return *steps is left unset, so callers must test the result before reading it.
    if (end - start < 0)
        return 0;
    *steps = end - start;
    return 1;
}

// Steps of lap k from its recorded ends; 0 when an end is missing.
int lap_steps(const rider *r, int k)
{
    int end = rider_checkpoint_step(r, checkpoint_lap_end(k));
    // Lap 1 has no lap end before it and runs from the gate drop.
    int start = k <= 1 ? race.gate_drop_step : rider_checkpoint_step(r, checkpoint_lap_end(k - 1));
    if (start == -1 || end == -1)
        return 0;
    return end - start;
}

// For example 83456 gives 1, 23 and 456.
void split_ms(int t, int *minutes, int *seconds, int *millis)
{
    *minutes = t / 60000;
    *seconds = t / 1000 - 60 * (t / 60000);
    *millis = t % 1000;
}

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer; the
    // append is then cut to the 511 characters that were stored.
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, n < (int)sizeof line ? n : (int)sizeof line - 1);
}

} // namespace

// Orders by more gates first, then the earlier step, then the lower slot. The slot makes the order
// total: heap sort is not stable, so level riders could otherwise swap places between calls.
int classification_compare(const void *a, const void *b)
{
    const classification_entry *p = (const classification_entry *)a;
    const classification_entry *q = (const classification_entry *)b;
    if (p->checkpoints_passed != q->checkpoints_passed)
        return q->checkpoints_passed - p->checkpoints_passed;
    if (p->step != q->step)
        return p->step - q->step;
    return p->slot - q->slot;
}

// Mean steps the field took from gate `from` to gate `to`. A rider who missed a gate in the
// stretch gives no sample for it, so a cut does not shorten the average it is judged by. Reads
// race.classification, which must be filled first.
int section_time_average(int from, int to)
{
    const int first = timing_course.first_lap_length;
    const int lap = timing_course.lap_length;
    long long sum = 0;
    int contributors = 0;
    for (int i = 0; i < race.classification_count; i++) {
        int slot = race.classification[i].slot;
        rider *r = race_rider(slot);
        if (!r || (spectating() && race.rider_kinds[slot] == 0))
            continue;
        int steps;
        // The first lap is ridden once, so a stretch that begins in it has at most one sample per
        // rider.
        if (from < first) {
            if (stretch_steps(r, from, to, &steps)) {
                sum += steps;
                contributors++;
            }
            continue;
        }
        if (lap <= 0)
            continue;
        // Moves the stretch back to its first occurrence after the first lap, then steps through
        // the laps. With first 10 and lap 8, the stretch 29 to 31 becomes 13 to 15, then 21 to 23,
        // 29 to 31 and so on.
        int c = first + (from - first) % lap;
        int e = to + c - from;
        long long total = 0;
        int count = 0;
        int passed = rider_checkpoints_passed(r);
        for (; e < passed; c += lap, e += lap)
            if (stretch_steps(r, c, e, &steps)) {
                total += steps;
                count++;
            }
        if (count > 0 && total / count >= 0) {
            // A rider adds his own mean, so one with many laps weighs no more than one with few.
            sum += total / count;
            contributors++;
        }
    }
    if (contributors == 0)
        return no_data_average;
    return (int)(sum / contributors);
}

// Steps to add for skipped gates. A run of missing gates is judged when the next recorded gate
// closes it, so a run still open at the end costs nothing.
int race_cut_penalty(const rider *r)
{
    int passed = rider_checkpoints_passed(r);
    int penalty = 0;
    int t = 0;
    int run = 0;
    for (int m = 0; m < passed; m++) {
        int step = rider_checkpoint_step(r, m);
        if (step == -1) {
            run++;
            continue;
        }
        if (run > 0) {
            // With gates 3 and 4 missing and 5 recorded, the stretch is 2 to 5. If the field
            // averages 600 steps, 728 are expected, and a rider who took 500 is charged 228.
            int expected = section_time_average(m - run - 1, m) + penalty_margin;
            if (step - t < expected)
                penalty += expected - (step - t);
        }
        t = step;
        run = 0;
    }
    return penalty;
}

// Lap 1 is left out, and 0 means there is no later lap to choose from. A lap time of 0 counts as
// unknown and gives way to the next lap; equal times keep the earlier lap.
int race_best_lap(const rider *r)
{
    int laps = rider_laps_completed(r);
    if (laps < 2)
        return 0;
    int best = 2;
    for (int k = 3; k <= laps; k++) {
        float current = rider_lap_time(r, best);
        float candidate = rider_lap_time(r, k);
        if (current == 0 || (candidate != 0 && candidate < current))
            best = k;
    }
    return best;
}

std::string race_results_text(long date)
{
    std::string out;
    appendf(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.race_length * sim_step, race.race_laps,
            the_track.track_dir ? the_track.track_dir : "", date);
    appendf(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    for (int i = 0; i < race.classification_count; i++) {
        const classification_entry &entry = race.final_classification[i];
        rider *r = race_rider(entry.slot);
        // Riders who did not finish appear neither in this table nor in the gate times below.
        if (!r || !rider_check_finished(r))
            continue;
        int minutes, seconds, millis;
        // entry.step already holds any cut penalty, so the total includes it, and the lap column
        // likewise shows laps taken off. The gate times further down are the recorded ones,
        // unchanged.
        int total = (int)((float)((entry.step - race.gate_drop_step) * sim_step) * 1000);
        split_ms(total, &minutes, &seconds, &millis);
        appendf(out, "%4s | %12s | %4d | %3d:%02d.%03d | ", rider_get_number(r), rider_get_model_name(r),
                checkpoint_laps(entry.checkpoints_passed), minutes, seconds, millis);
        int best = race.final_best_laps[i];
        split_ms((int)(rider_lap_time(r, best) * 1000), &minutes, &seconds, &millis);
        appendf(out, "%4d | %3d:%02d.%03d\r\n", best, minutes, seconds, millis);
    }
    for (int i = 0; i < race.classification_count; i++) {
        rider *r = race_rider(race.final_classification[i].slot);
        if (!r || !rider_check_finished(r))
            continue;
        int passed = rider_checkpoints_passed(r);
        appendf(out, "\r\n%d\r\n", passed);
        for (int m = 0; m < passed; m++) {
            int step = rider_checkpoint_step(r, m);
            if (step == -1)
                appendf(out, "%8d", -1);
            else
                appendf(out, "%8.3f", (step - race.gate_drop_step) * sim_step);
            // Puts one lap on a line, breaking after a lap's last gate or the rider's last one.
            int next_same_lap = !checkpoint_ends_lap(m) && m + 1 < passed;
            out += next_same_lap ? " " : "\r\n";
        }
    }
    return out;
}

int race_results_write()
{
    std::string text = race_results_text((long)time(nullptr));
    stream_ptr out(stream_open("@results.txt", "wb"));
    if (!out)
        return 0;
    return stream_write(out.get(), text.data(), text.size()) == text.size();
}

void race_classify()
{
    if (race.race_over)
        return;
    build_entries(race.classification, &race.classification_count);
    heap_sort(race.classification, race.classification_count, sizeof(classification_entry), classification_compare);
    int leader_passed = race.classification_count > 0 ? race.classification[0].checkpoints_passed : 0;
    int leader_laps = checkpoint_laps(leader_passed);

    // Set once, at the first call past half time, to the lap the leader is then riding.
    if (race.half_race_laps == race_laps_unset && race.step_counter >= race.race_length / 2)
        race.half_race_laps = leader_laps + 1;

    if (race.step_counter >= race.race_length) {
        if (race.finish_laps == race_laps_unset) {
            // With the leader on 12 complete laps and 2 race laps, this gives 15: the lap he is
            // on, then two more.
            race.finish_laps = leader_laps + race.race_laps + 1;
        } else {
            // Later calls look for a passage that became known after the finish was set. In the
            // example k is 13: if anyone ended lap 13 before time was up, the finish moves to 16.
            // It moves one lap per call at most, and the next call tests lap 14.
            int k = race.finish_laps - race.race_laps;
            int h = k > 0 ? checkpoint_lap_end(k) : 0;
            for (int i = 0; i < race.classification_count; i++) {
                int s = rider_checkpoint_step(race_rider(race.classification[i].slot), h);
                if (s > 0 && s < race.race_length) {
                    race.finish_laps += 1;
                    break;
                }
            }
        }
    }

    for (int i = 0; i < race.classification_count; i++) {
        int slot = race.classification[i].slot;
        if (rider_check_finished(race_rider(slot)))
            continue;
        if (slot_silent(slot) || (spectating() && race.rider_kinds[slot] == 0))
            continue;
        // One rider still racing keeps the race open; the standings above have been refreshed all
        // the same.
        return;
    }

    int count = 0;
    // Penalties go into this second list, leaving the live classification as it was. Averages come
    // from the riders' recorded steps, so one rider's penalty cannot alter the next one's.
    build_entries(race.final_classification, &count);
    for (int i = 0; i < count; i++) {
        classification_entry &entry = race.final_classification[i];
        const rider *r = race_rider(entry.slot);
        int penalty = race_cut_penalty(r);
        int best = race_best_lap(r);
        if (best > 1) {
            // A lap with a missing end (times never received) has no length to take.
            int u = lap_steps(r, best);
            // A penalty longer than the rider's best lap is turned into whole laps. With 9000
            // steps and a best lap of 4000, two laps come off and 1000 steps remain to be added as
            // time.
            while (u > 0 && penalty > u && entry.checkpoints_passed > timing_course.first_lap_length) {
                penalty -= u;
                entry.checkpoints_passed -= timing_course.lap_length;
            }
        }
        entry.step += penalty;
    }
    heap_sort(race.final_classification, count, sizeof(classification_entry), classification_compare);
    // The best laps follow the sorted order.
    for (int i = 0; i < count; i++)
        race.final_best_laps[i] = race_best_lap(race_rider(race.final_classification[i].slot));

    // The race can also end with nobody finished, when those left are silent or not counted; no
    // results are written then.
    if (race.classification_count > 0 && rider_check_finished(race_rider(race.final_classification[0].slot)))
        race_results_write();
    // Later calls return at the top, so penalties and the series record are applied once per race.
    race.race_over = 1;
    series_event_record();
}
