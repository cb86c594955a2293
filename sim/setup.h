// The player's bike setup: the settings records of the setup pages pushed into a rider, and
// the Stability preset that sets the twelve advanced stability settings at once.
#pragma once

struct rider;

// Set by the multiplayer client while the server forbids arcade physics.
extern int no_arcade;

// Every setup setting into the rider through its setters, converting display units.
void bike_apply_setup(rider *r);
// Writes the twelve stability settings' records from Stability 0..100; touches no rider.
void stability_preset_apply(int stability);

// The knots of one stability setting at Stability 0, 20, 40, 60, 80 and 100.
constexpr int stability_knot_count = 6;
// The preset's value of knot table row `row` (0..11, the records' order) at a stability.
double stability_preset_value(int row, int stability);
