// The riders' frame motion as the robots' traffic scans read it: every robot looks at every
// other rider each step, and reading each from his bodies (and his speed from the velocity)
// cost more than the scan's own tests. The race step fills the table after the world step,
// reads a rider again once his own step may have moved him, and clears it after the riders'
// steps; while it is clear, or holds another rider in that slot, the reads go to the bodies.
#pragma once

#include "data/vec.h"

#include <cstdint>

struct rider;

struct traffic_motion {
    fvec3 position, velocity; // the frame's
    float speed = 0;          // fvec3_length(velocity)
};

// A slot of the table: the rider it holds (null for none) and his motion.
struct traffic_entry {
    const rider *who = nullptr;
    traffic_motion motion;
};

// Reads every rider of race.riders.
void traffic_fill();
// Reads r again (his bodies may have moved since the table was filled).
void traffic_note(const rider *r);
// The reads go to the bodies until the next fill.
void traffic_clear();
// The motion of r, who sits in race slot `slot`, as his bodies have it now (from the table
// when it holds him, to the last bit the same); 0 when he has no frame.
int traffic_motion_of(int slot, const rider *r, traffic_motion *out);
// The table itself (race_slots entries), for a scan over every slot; an entry answers for a
// rider only when it holds him (who == r), else traffic_motion_of reads his bodies.
const traffic_entry *traffic_entries();
// The slots (bit k for slot k) whose entry holds a rider moving at rider_slow_speed or faster.
// Between traffic_fill and traffic_clear an entry that holds a rider holds race.riders[k]
// (nobody changes race.riders during the riders' steps), so a scan for slow riders can pass
// over these slots without looking.
uint64_t traffic_moving_slots();
