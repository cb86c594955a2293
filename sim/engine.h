// The engine and drivetrain: engine speed integrated by the game itself, the two torque
// curves, the automatic clutch, a wind-up spring in the driveline to the rear wheel, the
// gearbox with its automatic shifting, and the brakes as motors of the axle hinges.
#pragma once

struct rider;

// One step of the drivetrain; called by the physics step after the steering.
void engine_step(rider *r);
// Crankshaft speed in rpm.
float engine_rpm(const rider *r);
// The curve torque at the current rpm and throttle, with the rear stop-wheelie cut.
float engine_torque(const rider *r);
// The torque-curve point for an engine speed: the nearest point, clamped to the curve.
int engine_curve_index(float rpm);
// Engine turns per rear wheel turn in the current gear.
float engine_gear_ratio(const rider *r);
