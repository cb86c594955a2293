// The robot's lean window: under each point ahead it leans within the tile's grip of the
// slope's side angle, clampf(want, lean - side - grip, lean - side + grip) with
// side = std::atan2(y, x). Nearly always the lean it wants lies well inside, and there the
// exact side angle (an arctangent a point, six points a robot, every step) changes nothing:
// a cheap estimate of it with a known error tells so.
#pragma once

#include <cmath>

// Farther than this from std::atan2(y, x) (float) the estimate never lies, in radians.
constexpr float lean_window_estimate_error = 1e-4f;

// 1 with *side within lean_window_estimate_error of std::atan2(y, x), for the slopes a bike
// meets (0 < x, |y| <= x); 0 otherwise (and for anything not finite).
inline int lean_window_side_estimate(float y, float x, float *side)
{
    if (!(x > 0) || !(std::fabs(y) <= x) || !(x < INFINITY))
        return 0;
    // atan(t) on [-1, 1] within 1e-5 (Abramowitz and Stegun 4.4.47); the float rounding of
    // the quotient and the polynomial adds a few units in the 24th place.
    float t = y / x, s = t * t;
    *side = t * (0.9998660f + s * (-0.3302995f + s * (0.1801410f + s * (-0.0851330f + s * 0.0208351f))));
    return 1;
}

// 1 when the window gives want for sure, 0 when only the exact side angle can tell.
inline int lean_window_holds(float want, float lean, float y, float x, float grip)
{
    float side;
    if (!std::isfinite(want) || !std::isfinite(lean) || !(grip >= 0 && grip < INFINITY) ||
        !lean_window_side_estimate(y, x, &side))
        return 0;
    // The estimate's error, and the float rounding of the window's ends and of these
    // differences (a few units in the 24th place of the values taking part).
    float margin = 2 * lean_window_estimate_error + 1e-6f * (std::fabs(lean) + std::fabs(want) + grip + 4);
    float centre = lean - side;
    return want - (centre - grip) >= margin && (centre + grip) - want >= margin;
}
