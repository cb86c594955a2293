// The table of the riders' frame motion for the robots' traffic scans.
#include "sim/traffic.h"

#include "sim/ode_util.h"
#include "sim/race_state.h"
#include "sim/rider.h"

namespace {

// Keeps one motion entry per race slot and a mask of the moving slots. traffic_fill rebuilds both
// from race.riders through traffic_note, which also refreshes a single rider. traffic_motion_of
// falls back to motion_read when the entry holds someone else.
traffic_entry traffic_table[race_slots];
uint64_t moving_slots = 0;
static_assert(race_slots <= 64, "one bit a slot");

int motion_read(const rider *r, traffic_motion *out)
{
    dBodyID frame = r->bodies[body_frame];
    if (!frame)
        return 0;
    out->position = fvec3_from_ode(ode_position(frame));
    out->velocity = fvec3_from_ode(ode_linear_vel(frame));
    out->speed = fvec3_length(out->velocity);
    return 1;
}

} // namespace

void traffic_note(const rider *r)
{
    if (!r || r->slot < 0 || r->slot >= race_slots)
        return;
    // Entry and bit are emptied first, so a rider without a frame, or one no longer in
    // race.riders, leaves no stale motion behind.
    traffic_entry &e = traffic_table[r->slot];
    e = {};
    moving_slots &= ~(uint64_t{1} << r->slot);
    if (race.riders[r->slot] == r && motion_read(r, &e.motion)) {
        e.who = r;
        // Written as a negated less-than so that a NaN speed also sets the bit.
        if (!(e.motion.speed < rider_slow_speed))
            moving_slots |= uint64_t{1} << r->slot;
    }
}

void traffic_fill()
{
    moving_slots = 0;
    for (int slot = 0; slot < race_slots; slot++) {
        traffic_table[slot] = {};
        // traffic_note files by r->slot, so a mismatch here would fill another slot's entry.
        if (const rider *r = race.riders[slot]; r && r->slot == slot)
            traffic_note(r);
    }
}

void traffic_clear()
{
    for (traffic_entry &e : traffic_table)
        e = {};
    moving_slots = 0;
}

int traffic_motion_of(int slot, const rider *r, traffic_motion *out)
{
    if (!r)
        return 0;
    // The held entry answers without touching the rider's record.
    if (slot >= 0 && slot < race_slots && traffic_table[slot].who == r) {
        *out = traffic_table[slot].motion;
        return 1;
    }
    return motion_read(r, out);
}

const traffic_entry *traffic_entries() { return traffic_table; }

uint64_t traffic_moving_slots() { return moving_slots; }
