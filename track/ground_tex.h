// Ground textures and shading: the composited ground texture rings and fixed composites, the
// decals and their grid, and the per-sample vertex shading that deformation keeps up to date.
// The compositing itself happens on the GL side; what to composite is decided here.
#pragma once

struct track;

// Empties the decal grid and adds every decal in order.
void decal_grid_rebuild(track *record);
// The shading colour of sample (i, j) from the current heights and lighting.
void ground_shade_vertex(const track *record, int i, int j, int out_rgb[3]);
// Moves the stored shading of sample (i, j) toward a target offset from its computed colour.
void ground_shade_adjust(track *record, int i, int j, float strength, const int target[3]);
// Every stored shading colour in the sample rectangle (corners clamped to the grid) set to its
// computed colour, and the low-detail blocks over it marked for a refresh.
void ground_shading_update(track *record, int x0, int z0, int x1, int z1);
