// Gradients: lines on the map with a height profile along them (points joined by straight or
// cubic segments), which the gradient brushes paint along the line (linear) or by distance from
// its start (radial) to make ramps, jumps, berms and tabletops; and the tools that create,
// copy, place and edit them (modes 9 and 10, the panel's gradient buttons).
#pragma once
#include "editor/editor.h"

constexpr float gradient_new_length = 50;  // a new gradient ends this far in +x
constexpr float gradient_copy_offset = 10; // a copy lies this far to the side

// The selected gradient, or null.
gradient *editor_selected_gradient();

// The line's length |(x2 - x1, z2 - z1)|.
float gradient_length(const gradient *g);
// The unit direction of the line; (0, 0) for a line of no length.
void gradient_direction(const gradient *g, float *ux, float *uz);

// Evaluations; each gives 0 for a null gradient or an empty profile.
// The profile's height at distance d along the line.
float gradient_height_at(const gradient *g, float d);
// The slope of segment i (points i and i + 1); 0 when it does not exist.
float gradient_segment_slope(const gradient *g, int i);
// The profile's tangent at point i (the slopes the Curve segments join with).
float gradient_tangent(const gradient *g, int i);
// The slope shown for point k: the tangent when its segment is a Curve, else the segment's
// slope; the last point, which starts no segment, shows its tangent.
float gradient_point_slope(const gradient *g, int k);
// The height at map point (x, z) measured along the line, and measured radially (the
// distance from the start ahead of it, the distance from the line behind it).
float gradient_height_linear(const gradient *g, float x, float z);
float gradient_height_radial(const gradient *g, float x, float z);

// The profile becomes (0, 0) Line, (L, 0) Line; no profile point is selected.
void gradient_profile_reset(gradient *g);
// The selected gradient's profile reset (key "f", the Flatten button).
void editor_gradient_flatten();

// Appends a gradient from the map point under the window's centre to 50 ft further in +x,
// selects it and resets its profile. Returns it.
gradient *editor_new_gradient();
// A copy of the selected gradient 10 ft to its side, selected; "No gradient selected" without one.
void editor_copy_gradient();
// The selected gradient's profile taken from the stroke-start heights along its line, with
// the points that add nothing removed.
void editor_gradient_from_terrain();

// Mode 9: the press at (px, pz) picks an end of the selected gradient, or selects every
// gradient with an end within r; the held button drags the picked end; the release stretches
// an untouched profile to the new length.
void gradient_placement_press(float px, float pz, float r);
void gradient_placement_drag(float px, float pz);
void gradient_placement_release();
// Mode 10: the press picks or inserts a profile point (`gradient_profile_pick`); the held
// button moves it, snapped to the granularity when that is not 0, and deletes it when it
// passes a neighbour. Returns the picked point's segment type, or -1 when none was picked.
int gradient_profile_pick(float px, float pz, float r);
void gradient_profile_drag(float px, float pz, float granularity);
// The "Segment Type" choice changed: the selected point's segment takes the type.
void gradient_set_segment_type(int type);
