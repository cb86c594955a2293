// The race state and the race step.
#include "game/race.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstring>

#include "data/helpers.h"
#include "data/stream.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/race_reset.h"
#include "game/rules.h"
#include "sim/bike.h"
#include "sim/crash.h"
#include "sim/learner.h"
#include "sim/ode_util.h"
#include "sim/physics.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/traffic.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/ground_tex.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"


// Advances the race by one fixed simulation step and, in a time trial, restarts the lap and swaps
// the ghost. race_step runs race_step_body, which brings remote riders up to date, makes the
// contacts, runs the world step, steps the riders slot by slot, then moves the step counter,
// writes demo frames and handles finished laps. Contacts must come before world_step, which acts
// on them, and the lap logic comes last because it frees and recreates riders the loops walk over.
// The functions share `race`, `the_track` and `race_net`, and the small race_net accessors return
// neutral values offline so that one step body serves both cases.
race_network race_net;
race_step_clock race_clock;
void (*race_rider_observer)(rider *r) = nullptr;

namespace {

void world_contacts(rider *r) { rider_world_contacts(r); }

void collide(rider *a, rider *b, int no_front) { rider_rider_collide(a, b, no_front); }

// Both riders must be robots before the autopilot is asked, so a pair with a human or an outside
// rider in it is never skipped on its word.
bool robots_pass(const rider *a, const rider *b)
{
    return race.rider_kinds[a->slot] == rider_kind_robot && race.rider_kinds[b->slot] == rider_kind_robot &&
           autopilot_robots_pass(a, b);
}

// Seconds with no meaning of their own: take the difference of two calls made on the same thread.
double clock_now()
{
    // The thread's own processor time: a loaded machine's waits are not the step's cost.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void say(const char *text) { console_print(text); }

// The most steps an outside rider is carried past his last received state. With 128 steps to a
// second, 64 is half a second.
constexpr int extrapolate_max = 64;
// A spectator sees outside riders this many steps late, just under one second, so the poses shown
// are looked up in the past and not guessed ahead.
constexpr int spectate_delay = 127;
// 15 seconds in steps: 15 * 128 = 1920.
constexpr int false_start_penalty = (int)(15 / sim_step);
constexpr float false_start_distance2 = 9; // 3 ft from the start point
// A flap falls from 1 to 0 in 16 steps, since 8 / 128 = 0.0625 a step.
constexpr float flap_fall_per_step = (float)(8 * sim_step);
// Turns the flap value 0..1 into radians. A value of 1 gives 3/16 of pi, or 33.75 degrees.
constexpr float flap_angle_scale = 3.14159265f * 3 / 16;

// Age of a slot's last network state. Offline it is 0, because race_slot_update_step then returns
// the current step; online, a state 64 steps old gives 0.5.
double seconds_since_update(int slot) { return (race.step_counter - race_slot_update_step(slot)) * sim_step; }

// Scratch list of the riders in this step's contact phase, refilled by contacts_and_pairs. A slot
// adds at most one entry, so race_slots entries are enough. The pointers must not be used after
// the phase, since riders may be freed later in the step.
rider *pair_list[race_slots];
int pair_count = 0;

struct speed_entry {
    rider *who;
    float speed2;
};

// Each rider's speed is read once: the same comparisons as rider_speed_compare make, so the
// sort moves the riders as it did (heap_sort's order, the comparison inlined).
void sort_fastest_first()
{
    speed_entry entries[race_slots];
    for (int i = 0; i < pair_count; i++)
        entries[i] = {pair_list[i], rider_frame_speed2(pair_list[i])};
    heap_sort_of(entries, (size_t)pair_count, [](const speed_entry &a, const speed_entry &b) {
        return rider_speed2_compare(a.speed2, b.speed2);
    });
    for (int i = 0; i < pair_count; i++)
        pair_list[i] = entries[i].who;
}

// Offline, the riders simulated here get world contacts and are tested pair against pair. Online,
// only the local rider gets world contacts, and he alone is tested against the others, whose
// motion comes from the network.
void contacts_and_pairs()
{
    pair_count = 0;
    if (!race_online()) {
        // The bodies stay put through the whole collision phase: each rider's bound is found
        // once, for the statues and for the pair loop, where pairs too far apart to touch are
        // skipped (they would make no contact).
        fvec3 slot_centre[race_slots] = {};
        float slot_radius[race_slots] = {};
        int slot_bounded[race_slots] = {};
        for (int slot = 0; slot < race_slots; slot++) {
            rider *r = race_rider(slot);
            if (!r || race.rider_kinds[slot] == rider_kind_outside)
                continue;
            // A result of 0 means no usable bound. Such a rider is kept in all pair tests, because
            // the skip below needs both bounds.
            slot_bounded[slot] = rider_bound(r, &slot_centre[slot], &slot_radius[slot]);
            rider_world_contacts_bounded(r, slot_bounded[slot], slot_centre[slot], slot_radius[slot]);
            pair_list[pair_count++] = r;
        }
        sort_fastest_first();
        fvec3 centre[race_slots];
        float radius[race_slots];
        int bounded[race_slots];
        for (int i = 0; i < pair_count; i++) {
            int slot = pair_list[i]->slot;
            // The bounds were stored by slot but the sort has reordered the list, so they are
            // fetched back through the rider's own slot. If that slot does not lead back to this
            // rider, the bound is computed afresh.
            if (slot >= 0 && slot < race_slots && race_rider(slot) == pair_list[i]) {
                centre[i] = slot_centre[slot];
                radius[i] = slot_radius[slot];
                bounded[i] = slot_bounded[slot];
            } else {
                bounded[i] = rider_bound(pair_list[i], &centre[i], &radius[i]);
            }
        }
        // Visits an unordered pair once, with the rider earlier in the sorted order as the first
        // argument. Three riders give the pairs 0-1, 0-2 and 1-2.
        for (int i = 0; i < pair_count; i++)
            for (int j = i + 1; j < pair_count; j++)
                if (!(bounded[i] && bounded[j] && rider_bounds_apart(centre[i], radius[i], centre[j], radius[j])) &&
                    !robots_pass(pair_list[i], pair_list[j]))
                    rider_rider_collide_near(pair_list[i], pair_list[j], 0, bounded[j], centre[j], radius[j]);
        return;
    }
    const int net_slot = race_network_slot();
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r || race.rider_kinds[slot] != rider_kind_outside)
            continue;
        // An outside rider not heard of for a second or more is left out, so nobody collides with
        // a stale position. The local player's own network slot is exempt from the age test.
        if (seconds_since_update(slot) < 1 || slot == net_slot)
            pair_list[pair_count++] = r;
    }
    rider *own = race_rider(net_slot);
    if (!own)
        return;
    world_contacts(own);
    // A spectator's rider touches the world but not the other riders.
    if (race_own_slot() == race_slots)
        return;
    sort_fastest_first();
    for (int i = 0; i < pair_count; i++)
        if (pair_list[i] != own)
            collide(own, pair_list[i], 1);
}

// Emits roost for the occupied slots, starting one place further on in the list at each step so
// that no slot is served first all the time. With three riders at step 4 the order is list[1],
// list[2], list[0].
void emit_roost()
{
    int list[race_slots], n = 0;
    for (int slot = 0; slot < race_slots; slot++)
        if (race_rider(slot))
            list[n++] = slot;
    for (int i = 0; i < n; i++) {
        // The sum is widened to long long so that it cannot overflow, and the second modulo keeps
        // the index at 0 or above even for a negative step counter. With no riders the loop does
        // not run, so n is not 0 here.
        int slot = list[(int)(((long long)race.step_counter + i) % n + n) % n];
        roost_emit(race_rider(slot), race.rider_kinds[slot] != rider_kind_outside);
    }
}

// Called after the driver and the observer have set the controls and before bike_step, so during a
// penalty these values replace whatever the player asked for.
void false_start_rule(rider *r)
{
    if (race.false_start_steps > 0) {
        race.false_start_steps--;
        rider_set_front_brake(r, 1);
        rider_set_rear_brake(r, 1);
        rider_set_backup(r, 0);
        rider_set_clutch(r, 0);
        rider_set_throttle(r, 0);
        rider_set_sit(r, 1);
        return;
    }
    // Movement is checked up to and including the drop step; after it the rider is free to go.
    if (race.step_counter > race.gate_drop_step)
        return;
    const dReal *p = ode_position(rider_get_frame_body(r));
    float d2 = 0;
    // Squared distance over all three axes, compared with 9 so that no square root is needed.
    // Settling or bouncing in height counts too, not just rolling forward.
    for (int i = 0; i < 3; i++)
        d2 += (float)((p[i] - race.start_point[i]) * (p[i] - race.start_point[i]));
    if (d2 >= false_start_distance2) {
        // The steps left until the drop are added, so the hold ends 15 seconds after the gate
        // falls whenever the rider moved. Caught 800 steps before the drop, he is held for 1920 +
        // 800 = 2720 steps.
        race.false_start_steps = false_start_penalty + (race.gate_drop_step - race.step_counter);
        say("15 second false start penalty");
    }
}

void start_gate_flaps()
{
    // The flaps are worked on until 10 seconds after the drop. A time trial starts at 300 seconds,
    // far beyond that, so its flaps are left alone.
    if ((double)race.step_counter * sim_step > (double)race.gate_drop_step * sim_step + 10)
        return;
    for (int g = 0; g < the_track.gates.start_gate_count && g < start_gate_max; g++) {
        int index = the_track.gates.start_gate_statue[g];
        // A flap that has reached 0 is skipped from the next step on. Its flat orientation was
        // already written in the step that brought it to 0.
        if (index < 0 || index >= the_track.objects.statues.count || !(the_track.gates.start_gate_angle[g] > 0))
            continue;
        statue &s = ((statue *)the_track.objects.statues.items)[index];
        // A flap touched in this very step stays where it is, so it does not fall through a bike
        // resting on it. This relies on the step counter not having moved on yet.
        if (race.step_counter > race.gate_drop_step && s.last_contact_step != race.step_counter)
            the_track.gates.start_gate_angle[g] = std::max(the_track.gates.start_gate_angle[g] - flap_fall_per_step, 0.0f);
        float base[9];
        terrain_aligned_basis(base, s.x, s.z, s.yaw);
        float a = the_track.gates.start_gate_angle[g] * flap_angle_scale, c = std::cos(a), sn = std::sin(a);
        // A turn about the statue's own first axis, multiplied on the right of the ground-aligned
        // basis. The orientation is rebuilt from the basis each time, so rounding errors do not
        // build up over the fall.
        const float turn[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                float sum = 0;
                for (int k = 0; k < 3; k++)
                    sum += base[row * 3 + k] * turn[k * 3 + col];
                s.orientation[row * 3 + col] = sum;
            }
    }
}

// The steps of a lap that ended at passage first_lap_length + lap_length - 1, timed from the
// passage before the lap; 0 when any passage of it is missing.
int time_trial_lap(const rider *r)
{
    // With a first lap of 5 passages and laps of 8, this times passage 4 to passage 12.
    int from = the_track.gates.first_lap_length - 1, to = the_track.gates.first_lap_length + the_track.gates.lap_length - 1;
    for (int i = from; i <= to; i++)
        if (rider_checkpoint_step(r, i) == -1)
            return 0;
    return rider_checkpoint_step(r, to) - rider_checkpoint_step(r, from);
}

void keep_best(int lap)
{
    // A best of 0 means no lap yet, and a lap of 0 could not be timed, so neither takes part in
    // the comparison.
    if (lap > 0 && (race.best_lap_steps == 0 || lap < race.best_lap_steps))
        race.best_lap_steps = lap;
}

// Compares the lap counts with those taken at the start of the step. The ghost's finished lap can
// set the best time; the player's finished lap ends the recording, may replace the fast lap, and
// starts the next lap with fresh ghosts. It must run after demo_write_frames, so that the
// recording holds the step that finished the lap.
void time_trial_laps(const int laps_before[2])
{
    if (rider *ghost = race_rider(1); ghost && rider_laps_completed(ghost) != laps_before[1])
        keep_best(time_trial_lap(ghost));
    rider *player = race_rider(0);
    if (!player || rider_laps_completed(player) == laps_before[0])
        return;
    // Both counts are read before race_free_riders deletes the ghost. With no ghost p1 is -1, so
    // any count of the player's is ahead of it.
    int p0 = rider_checkpoints_passed(player);
    int p1 = race_rider(1) ? rider_checkpoints_passed(race_rider(1)) : -1;
    // Playback and recording are closed before the copy and reopened after it, so the next lap
    // plays back the lap just saved when it was the better one.
    demo_play_close();
    demo_record_stop();
    race_free_riders(1);
    if (the_track.gates.checkpoint_count <= 0)
        return;
    int fast_exists = 0;
    {
        std::string fast = std::string("@") + (the_track.track_dir ? the_track.track_dir : "") + "/fastlap.kvdemo";
        stream_ptr probe(stream_open(fast.c_str(), "rb"));
        fast_exists = probe != nullptr;
    }
    race.last_lap_steps = time_trial_lap(player);
    keep_best(race.last_lap_steps);
    // A lap finished in the same step as the ghost does not replace it.
    if (!fast_exists || (p0 >= 0 && p0 > p1 && race.last_lap_steps > 0))
        demo_copy_fast_lap();
    demo_play_open();
    demo_write_header();
    // Passages kept for the new lap. Timing starts at passage first_lap_length - 1, so exactly
    // that one and later ones must be passed again.
    int k = std::max(the_track.gates.first_lap_length - 1, 0);
    for (int i = 0; i < demo_rider_count && i < race_slots - 1; i++) {
        int slot = i + 1;
        const rider_identity &who = race.demo_riders[i];
        rider *ghost = rider_create(race_bike_name(who.bike), slot, who.number, who.gear_texture, who.helmet_texture,
                                    who.bike_texture, who.wheel_texture);
        race.riders[slot] = ghost;
        race.rider_kinds[slot] = rider_kind_outside;
        if (!ghost)
            continue;
        engine_sound_init(slot, ghost, who.bike_texture);
        bike_disable(ghost);
        // The ghost starts from the same passage count as the player, which keeps the p0 > p1 test
        // fair at the end of the next lap.
        rider_truncate_checkpoints(ghost, k);
    }
    // Still on the line: the passage test gives him the line again at once, so the new lap
    // is timed from this step.
    rider_truncate_checkpoints(player, k);
    if (race_rider_observer)
        race_rider_observer(player);
    lines_learn_step(player);
    race_classify();
}

} // namespace

int race_online() { return race_net.online; }
int race_own_slot() { return race_net.online ? race_net.own_race_slot : 0; }
// Offline this is race_slots, one past the last slot, so race_rider gives null for it and no slot
// compares equal to it.
int race_network_slot() { return race_net.online ? race_net.network_slot : race_slots; }
int race_slot_update_step(int slot)
{
    // Offline or out of range, the slot counts as updated this very step, so its age is 0.
    if (!race_net.online || slot < 0 || slot >= race_slots)
        return race.step_counter;
    return race_net.slot_update_step[slot];
}

rider *race_rider(int slot)
{
    if (slot < 0 || slot >= race_slots)
        return nullptr;
    return race.riders[slot];
}

// Copies pointers into the_track and not the gates themselves, so it must run again whenever the
// track is loaded or freed. The step calls it each time, and race_reset also calls it on its
// failure paths.
void race_timing_from_track()
{
    timing_course.checkpoints = the_track.gates.checkpoints;
    timing_course.checkpoint_count = the_track.gates.checkpoints ? the_track.gates.checkpoint_count : 0;
    timing_course.lap_lists = the_track.gates.lap_lists;
    timing_course.first_lap_length = the_track.gates.first_lap_length;
    timing_course.lap_length = the_track.gates.lap_length;
    timing_course.first_segments = the_track.gates.first_segments;
    timing_course.lap_segments = the_track.gates.lap_segments;
    pose_world.world_size = the_track.world_size > 0 ? the_track.world_size : 1;
    pose_world.min_height = the_track.min_height;
    pose_world.ground = &the_track;
    race_classify_hook = race_classify;
}

static void race_step_body();

// The two clock reads here surround the whole body and are not counted in clock_reads, which
// covers the reads made inside it.
void race_step()
{
    if (!race_clock.on) {
        race_step_body();
        return;
    }
    double t = clock_now();
    race_step_body();
    race_clock.step += clock_now() - t;
    race_clock.steps++;
}

static void race_step_body()
{
    const int timed = race_clock.on;
    double t = 0;
    race_timing_from_track();
    ground_dither_step = race.step_counter; // the shading dither of ground deformation
    const int online = race_online();

    if (online) {
        for (int slot = 0; slot < race_slots; slot++) {
            rider *r = race_rider(slot);
            if (!r || race.rider_kinds[slot] != rider_kind_outside)
                continue;
            if (race_own_slot() == race_slots) {
                pose_frame frame;
                pose_frame_at_step(slot, &frame, race.step_counter - spectate_delay);
                rider_apply_pose_frame(r, frame.bytes, 5, 1);
            } else {
                // A rider last heard of at step 1000 is extrapolated by 10 steps at step 1010, but
                // by 64 and not 100 at step 1100.
                int n = race.step_counter - race_slot_update_step(slot);
                if (n > 0)
                    rider_extrapolate(r, std::min(n, extrapolate_max));
            }
        }
    }

    // -1 marks an empty slot. The counts must be taken before the riders step, as time_trial_laps
    // finds a finished lap by the difference.
    int laps_before[2] = {-1, -1};
    if (race.time_trial)
        for (int slot = 0; slot < 2; slot++)
            if (rider *r = race_rider(slot))
                laps_before[slot] = rider_laps_completed(r);

    if (timed)
        t = clock_now();
    contacts_and_pairs();
    if (timed)
        race_clock.contacts += clock_now() - t;
    emit_roost();

    // Outside riders' velocities come from the network and are put back after the world step, so
    // whatever contacts or gravity do to them there does not last.
    if (online)
        for (int slot = 0; slot < race_slots; slot++)
            if (race_rider(slot) && race.rider_kinds[slot] == rider_kind_outside)
                rider_save_velocities(race_rider(slot));
    // Nothing that is not finite may reach the world step, and whatever it did, the race goes
    // on: a rider gone wrong is reset before it and after it.
    for (int slot = 0; slot < race_slots; slot++)
        if (race_rider(slot) && race.rider_kinds[slot] != rider_kind_outside)
            rider_keep_sane(race_rider(slot));
    if (timed)
        t = clock_now();
    world_step();
    if (timed) {
        race_clock.world += clock_now() - t;
        race_clock.clock_reads += 4; // the contacts' two and the world step's two
    }
    if (online)
        for (int slot = 0; slot < race_slots; slot++)
            if (race_rider(slot) && race.rider_kinds[slot] == rider_kind_outside)
                rider_restore_velocities(race_rider(slot));
    for (int slot = 0; slot < race_slots; slot++)
        if (race_rider(slot) && race.rider_kinds[slot] != rider_kind_outside)
            rider_keep_sane(race_rider(slot));
    // The played-back riders take this step's frames before the rider steps, so their gate
    // passages fall on the steps they were recorded at (a recorded frame holds the pose after
    // the world step that the live rider's passage test saw).
    demo_play_frames();

    // The robots' traffic scans read the riders' motion from one table; each rider's entry is
    // read again after his own step, which may have moved him.
    traffic_fill();
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r)
            continue;
        int kind = race.rider_kinds[slot];
        if (kind == rider_kind_robot) {
            if (timed && race_clock.robots_on)
                t = clock_now();
            autopilot_step(r);
            if (timed && race_clock.robots_on) {
                race_clock.robots += clock_now() - t;
                race_clock.robot_steps++;
                race_clock.clock_reads += 2;
            }
        }
        if (race_rider_observer) {
            race_rider_observer(r);
            traffic_fill(); // an observer may move anyone
        }
        if (online && kind == rider_kind_outside)
            bike_disable(r);
        if (online && kind == rider_kind_human)
            false_start_rule(r);
        // The second argument is 0 for outside riders, whose motion is played back or received and
        // not driven here.
        bike_step(r, kind != rider_kind_outside);
        // Online, the lines are learned from the local human alone; offline, from whoever is in
        // the race.
        if (!online || kind == rider_kind_human)
            lines_learn_step(r);
        traffic_note(r);
    }
    traffic_clear();

    roost_step();
    start_gate_flaps();
    // The counter moves after the roost and the flaps, which belong to the step just simulated,
    // and before the demo frames, which are written under the new count.
    race.step_counter += 1;
    demo_write_frames();
    if (race.time_trial)
        time_trial_laps(laps_before);
}
