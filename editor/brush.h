// The terrain brushes: Raise, Lower, Smooth, Smudge, the four gradient paints and Snap, each
// reshaping the loaded track's heightfield around a map point. Every change is measured against
// the stroke-start heights (the editor's working heights) and never pushes a sample further
// than one application would; the SubMode and the track's `locked` flag are honoured, and the
// shading, the level of detail and the undo state are told.
#pragma once
#include "editor/editor.h"

constexpr int editor_submode_assign = 0;
constexpr int editor_submode_raise_only = 1;
constexpr int editor_submode_lower_only = 2;

// What one application reads: the map point, the radii in feet (R_out = Radius x k,
// R_in = Radius x Focus x k), the Strength (feet, cells, or a fraction in the gradient modes)
// and the SubMode.
struct brush_settings {
    float px = 0, pz = 0;
    float outer = 0, inner = 0;
    float strength = 0;
    int submode = editor_submode_assign;
};

// One application of a brush mode (0-3, 5-8) on the editor's track. Smudge first moves the
// smudge point and does nothing while the mouse is within 1 ft of it.
void brush_apply(int mode, const brush_settings &b);
// One application of Snap: the aligned block of at least Strength feet under (px, pz) takes
// the coarse terrain of that block size.
void snap_apply(float px, float pz, float strength);
// The Snap block's exponent: the smallest e >= 0 with cell_size x 2^e >= strength.
int snap_exponent(const track *record, float strength);

// The panel's values and the mouse's map point as one brush's settings.
brush_settings editor_brush_settings();
// One application of the current mode (0-8) at the mouse, as the update runs it.
void editor_brush_step();

// Heights of the coarse terrain of block size 2^(D - level) samples, interpolated from the
// editor's working heights (not the track's): at sample (i, j), and at map point (x, z).
float terrain_level_height_cell(const track *record, int level, int i, int j);
float terrain_level_height(const track *record, int level, float x, float z);
// The editor's height query: the shared terrain routine, so it agrees with the physics.
float editor_terrain_height(const track *record, float x, float z);

// floor(v) clamped to lo..hi, safe for any value (a point far off the map, or not a number).
int editor_floor_clamped(double v, int lo, int hi);

// Recomputes the stored shading of a rectangle of samples (corners clamped) and flags the
// low-detail blocks over it; and the flagging alone.
void editor_shading_update(track *record, int x0, int z0, int x1, int z1);
void editor_lowdetail_invalidate(track *record, int x0, int z0, int x1, int z1);
