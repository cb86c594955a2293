// Best-line planning: the cheapest chains of lanes around the repeating lap and from the start
// into it, per cost type, by a dynamic program over the segments' connection matrices.
#pragma once
#include "sim/lanes.h"

constexpr int plan_unreachable = 100000000;
constexpr int plan_no_lane = lanes_per_segment; // back-table entry: no predecessor

struct plan_point {
    float x = 0, y = 0, z = 0;
};
using plan_costs = int[lanes_per_segment][lanes_per_segment];
using plan_back = unsigned char[lanes_per_segment][lanes_per_segment];

// The line row of segment number s (the lead-in rows, then the lap rows repeating).
int plan_row(int s);
// Cost of a lane under cost type 0..3, in steps.
int lane_cost(const lane *l, int type);
// Whether lane i may be followed by lane j (of the next segment's row).
int lanes_connect(const lane *i, const lane *j);
plan_point circle_center_xz(const line_point &p1, const line_point &p2, const line_point &p3);
// The dynamic program over segments a .. a + b - 1; back holds b tables (null: not kept).
void lines_dp(plan_back *back, plan_costs &d, int a, int b, int type);
// For each lane of segment a, the cost of its cheapest chain over segments a .. a + b - 1
// (plan_unreachable when none): the smallest entry of its row of lines_dp's costs.
void lines_lane_reach(int a, int b, int type, int out[lanes_per_segment]);
// Plans one cost type into best_lines[type]; the lap and lead-in costs in steps when asked.
void lines_best_line(int type, int *lap_cost = nullptr, int *lead_cost = nullptr);
// Plans cost types 0, 1 and 2.
void autopilot_plan_lines();
// best_lines entry of cost type t (0..2) and row r; 0 when none.
int best_line_id(int type, int row);
