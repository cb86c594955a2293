// Bike setup and the stability preset.
#include "sim/setup.h"

#include <cmath>

#include "media/widget.h"
#include "sim/rider.h"

// Turns the records in the global settings into a rider's physics parameters, and fills twelve of
// those records from one stability number. The preset interpolates in the knot table and writes
// the records alone, so its result reaches a rider at the next bike_apply_setup. The knot table,
// the pointer list in knot_record and the loop in stability_preset_apply share one row order and
// must change together.
int no_arcade = 0;

namespace {

// In the records' order: leveling, roll damping, roll limit angle (degrees), roll limit factor,
// steering damping, steering strength, direct steering, max steering force, slow damping
// speed, slow damping factor, landing damping falloff, landing damping factor.
constexpr double knots[12][stability_knot_count] = {
    {20, 20, 20, 20, 20, 20},       {40, 50, 60, 70, 75, 80},     {90, 45, 45, 40, 35, 35},
    {0, 5, 10, 32, 32, 32},         {45, 45, 45, 45, 45, 45},     {75, 75, 75, 75, 75, 75},
    {1, 1, 1, 1, 1, 0},             {400, 400, 400, 400, 400, 400}, {40, 40, 40, 40, 40, 40},
    {1, 1, 1.5, 2, 2, 2},           {0, 0.125, 0.25, 0.25, 0.25, 0.25}, {1, 1.5, 2, 2, 2, 2},
};

// Gives the live record for a table row, so a write through the pointer changes the current setup.
// The row is not checked; callers keep it within 0..11.
widget_slider *knot_record(int row) {
    widget_slider *records[12] = {
        &settings.leveling,          &settings.roll_damping,         &settings.roll_limit_angle,
        &settings.roll_limit_factor, &settings.steering_damping,     &settings.steering_strength,
        &settings.direct_steering,   &settings.max_steering_force,   &settings.slow_damping_speed,
        &settings.slow_damping_factor, &settings.land_damping_falloff, &settings.land_damping_factor,
    };
    return records[row];
}

float value(const widget_slider &s) { return static_cast<float>(s.value); }

} // namespace

double stability_preset_value(int row, int stability) {
    // Knots lie 20 stability points apart. Stability 50 gives t = 2.5, i = 2 and f = 0.5, so roll
    // damping (row 1) comes out as 60 + 0.5 * (70 - 60) = 65.
    double t = stability * 5 * 0.01;
    t = t < 0 ? 0 : (t > 5 ? 5 : t);
    int i = static_cast<int>(std::floor(t));
    // Stops at 4 because knot i + 1 is read too. At stability 100, t is 5, so i = 4 and f = 1 give
    // the last knot.
    i = i < 0 ? 0 : (i > 4 ? 4 : i);
    double f = t - i;
    return knots[row][i] + f * (knots[row][i + 1] - knots[row][i]);
}

void stability_preset_apply(int stability) {
    for (int row = 0; row < 12; row++)
        knot_record(row)->value = stability_preset_value(row, stability);
}

void bike_apply_setup(rider *r) {
    const settings_records &s = settings;
    rider_set_leveling(r, value(s.leveling));
    rider_set_roll_damping(r, value(s.roll_damping));
    // The record holds degrees and the rider gets radians: 45 becomes about 0.785.
    rider_set_roll_limit_angle(r, static_cast<float>(s.roll_limit_angle.value * M_PI / 180));
    rider_set_roll_limit_factor(r, value(s.roll_limit_factor));
    rider_set_steer_damping(r, value(s.steering_damping));
    rider_set_steer_strength(r, value(s.steering_strength));
    rider_set_max_steer_force(r, value(s.max_steering_force));
    // The flag overrides the choice without changing the record, so the player's own setting
    // returns when setup is applied after the flag is cleared.
    rider_set_arcade(r, no_arcade ? 0 : s.arcade.index);
    rider_set_front_antilock(r, s.front_brake.index);
    rider_set_rear_antilock(r, s.rear_brake.index);
    static const int wheelie_bits[3] = {0, 3, 2};
    int w = s.stop_wheelies.index;
    // Choices 0, 1 and 2 become 0, 3 and 2; an index outside the table gives 0 instead of reading
    // past it.
    rider_set_stop_wheelies(r, w >= 0 && w < 3 ? wheelie_bits[w] : 0);
    rider_set_auto_shift(r, s.auto_shift.index);
    rider_set_dab_when_stopped(r, s.auto_dab.index);
    rider_set_direct_steering(r, value(s.direct_steering));
    rider_set_slow_damping_speed(r, value(s.slow_damping_speed));
    rider_set_slow_damping_factor(r, value(s.slow_damping_factor));
    rider_set_landing_damping_falloff(r, value(s.land_damping_falloff));
    rider_set_landing_damping_factor(r, value(s.land_damping_factor));
    rider_set_auto_clutch_rpm(r, value(s.auto_clutch_rpms));
    rider_set_front_brake_torque(r, value(s.brake_torque));
    rider_set_rear_brake_torque(r, value(s.rear_brake_torque));
    // Scaled by 22/15, so 15 in the record reaches the rider as 22.
    rider_set_max_dab_speed(r, static_cast<float>(s.max_dab_speed.value * 1.4666666666666666));
    rider_set_sprockets(r, value(s.front_sprocket_adjustment), value(s.rear_sprocket_adjustment));
    // Compression and rebound are centred on 50: 0, 50 and 100 give 0.5, 1.0 and 1.5. The other
    // adjustments have no offset, so 100 gives 1.0.
    rider_set_fork(r, static_cast<float>(s.fork_compression_adjustment.value * 0.01 + 0.5),
                   static_cast<float>(s.fork_rebound_adjustment.value * 0.01 + 0.5),
                   static_cast<float>(s.fork_spring_rate_adjustment.value * 0.01),
                   static_cast<float>(s.fork_preload_adjustment.value * 0.01),
                   static_cast<float>(s.fork_oil_level_adjustment.value * 0.01));
    rider_set_shock(r, static_cast<float>(s.shock_compression_adjustment.value * 0.01 + 0.5),
                    static_cast<float>(s.shock_rebound_adjustment.value * 0.01 + 0.5),
                    static_cast<float>(s.shock_spring_rate_adjustment.value * 0.01),
                    static_cast<float>(s.shock_preload_adjustment.value * 0.01));
    rider_set_rider_springs(r, static_cast<float>(s.rider_yspring.value * 0.01),
                            static_cast<float>(s.rider_zspring.value * 0.01));
    rider_set_rider_damping(r, static_cast<float>(s.rider_ydamping.value * 0.01),
                            static_cast<float>(s.rider_zdamping.value * 0.01));
    rider_set_mass_distribution(r, value(s.rider_mass_distribution));
}
