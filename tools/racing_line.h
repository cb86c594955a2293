// The sample tracks' racing lines: the control points and the closed curve through them,
// shared by the track generator (which carves the track along it) and the lines generator
// (which lays the robots' lanes along it).
#pragma once
#include <array>
#include <vector>

struct line_sample {
    double x, z;   // centre of the track
    double tx, tz; // unit direction of travel
    double s;      // arc length from the first control point
};

using line_points = std::vector<std::array<double, 2>>;

// A tabletop jump on the racing line: the track generator builds it, the lines generator
// slows the lanes for it.
struct line_jump {
    double s;      // arc position of the start of the take-off
    double height; // table height
    double takeoff, table, landing; // lengths
};

// The robots' lanes lie this far apart across the track, as many as the count, centred on the
// racing line: wider apart than a robot's traffic box (4 ft), so riders side by side on
// neighbouring lanes do not hold each other up, and over most of the track's width, so forty
// riders find room. The start grid stands in the same files.
constexpr int racing_lane_count = 5;
constexpr double racing_lane_spacing = 6;
// The race reset's grid: riders beyond the gates' count stand in rows this far apart behind them.
constexpr double racing_grid_row_feet = 10;

extern const line_points copperhollow_line;
extern const std::vector<line_jump> copperhollow_jumps;
extern const line_points pebblepit_line;

// A closed Catmull-Rom curve through the control points, resampled every `spacing` feet;
// with `smooth` the directions are averaged over seven samples so the resampling shows no kinks.
std::vector<line_sample> racing_line(const line_points &points, double spacing, bool smooth);
