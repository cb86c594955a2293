// What the race tests share: a reset with a known local player, and a race observer that lets
// the local player ride as a robot would (so the learner sees a human's laps).
#pragma once
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/rider.h"
#include "sim/robot.h"

// A reset on the track with the local player riding number 7 on a kx125.
inline void reset_on(const char *track, const int *given, int play_demo, int record_demo, int time_limit, int laps,
                     int skill)
{
    race_setup setup = race_setup_from_settings(given, play_demo, record_demo, time_limit, laps, skill);
    setup.track = track;
    setup.player = {};
    setup.player.number = "7";
    setup.player.bike = "kx125";
    race_reset(setup);
}

// Race observer: the local player's controls come from the robot driver.
inline void human_as_robot(rider *r)
{
    if (race.rider_kinds[r->slot] == rider_kind_human && r->personality == 0) {
        // The robot's controls expect the plain bike: no arcade steering.
        r->flags &= (unsigned char)~(flag_arcade | flag_dab_when_stopped);
        r->personality = 1;
        autopilot_step(r);
        r->personality = 0;
    }
}
