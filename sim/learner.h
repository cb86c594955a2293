// Line learning: human riders' clean passes through a segment become lanes; robots' runs
// along their lanes become tests or failures. Runs once per step per rider after his physics
// step, and makes the rider's checkpoint passages (with the race classification through the
// checkpoint module's hook).
#pragma once

struct rider;

void lines_learn_step(rider *r);
// Charges segment s of a robot: a failure for the lane it rode there, and the lane forgotten.
void lines_charge(rider *r, int s);
