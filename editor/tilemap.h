// Tile-map painting (mode 14): the plain tile of the panel's "Tile" slider laid on the tile
// cells under the brush, with the eight neighbours of each painted cell refitted to transition
// tiles whose corners match, wherever the tile table holds one.
#pragma once
#include "editor/editor.h"

// Corner bits of a tile cell: (+x, +z), (-x, +z), (+x, -z), (-x, -z).
constexpr int tile_corner_px_pz = 1;
constexpr int tile_corner_nx_pz = 2;
constexpr int tile_corner_px_nz = 4;
constexpr int tile_corner_nx_nz = 8;

// The type of one corner (a corner bit) of tile type t: type B when its bit is in the code's
// corner mask, else type A.
int tile_corner_type(const track *record, int t, int corner);
// Makes the named corners of tile cell (a, b) have the given type by swapping in the first tile
// of the table with the wanted corners; nothing when none fits, the cell lies outside the map
// or the track is locked.
void tilemap_paint_corners(track *record, int a, int b, int type, int bits);
// The same, searching the table even when the corners already fit (the bulldozer's refit),
// and for all eight neighbours of cell (a, b).
void tilemap_refit_corners(track *record, int a, int b, int type, int bits);
void tilemap_refit_neighbours(track *record, int a, int b, int type);
// Paints tile t (a variant of the same code, at random) on cell (a, b) and refits its neighbours.
void tilemap_paint_cell(track *record, int a, int b, int t);
// Paints every tile cell whose centre lies within R of (px, pz).
void tilemap_paint(track *record, float px, float pz, float radius, int t);
// One application at the mouse with the panel's values, as the update runs it.
void editor_tilemap_step();
