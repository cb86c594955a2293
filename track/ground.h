// The ground renderer: the quadtree over the terrain whose nodes split by the camera's
// distance and the heights' error, walked into crack-free triangle fans, and its detail pass
// spread over the frames. Everything here is headless: the pass, the choice of active nodes
// and the fans with their textures; `ground_draw` (track/ground_gl.cpp) sends the fans to GL.
//
// Quadtree: levels 0 (the whole terrain) to D. Node (x, z) of level L covers 2^(D+1-L) cells
// per side, its centre sample at ((2x + 1) h, (2z + 1) h) with h = 2^(D-L); nodes are numbered
// level by level from (4^L - 1) / 3, then row by row.
#pragma once
#include <vector>

struct track;

// Drawing in immediate mode in place of vertex arrays (--novertexarrays; the shell sets it).
extern int ground_immediate_mode;

constexpr int ground_lod_step_budget = 1000;
constexpr int ground_lod_unlimited = 2147483647;
constexpr int ground_fan_max = 10; // the centre and up to nine perimeter positions

// The budgeted pass that turns the height errors into per-node radii: 1 when the radii are
// up to date, 0 when the budget ran out (the pass resumes at the next call; the old radii stay
// in use until it completes).
int ground_lod_pass(track *record, int budget);
// The complete pass over fresh heights, one low-detail refresh, and the ring composites
// rebuilt from scratch.
void ground_lod_full(track *record);
// This frame's share of the pass and one low-detail refresh (after the steps of a frame).
void ground_lod_step(track *record);
// Draws the ground for the camera stored in the record (GL side, track/ground_gl.cpp).
void ground_draw(track *record);

// The number of the first node of a level, and of node (x, z) of level L.
inline int ground_level_first(int level) { return (int)((((long long)1 << (2 * level)) - 1) / 3); }
inline int ground_node_index(int level, int x, int z) { return ground_level_first(level) + (z << level) + x; }
int ground_node_active(const track *record, int level, int x, int z);

// One triangle fan: the centre and then the perimeter vertices, as sample indices, with the
// ground texture it is drawn with (texture level t 0..5 a ring slot, 6 the fixed composites).
struct ground_fan {
    int level = 0, x = 0, z = 0; // the node
    int t = 0;
    unsigned texture = 0;        // the record's id of that composite
    int count = 0;               // vertices, the centre included
    int i[ground_fan_max] = {}, j[ground_fan_max] = {};
};

// Steps of a frame of `ground_draw` that need no GL: the camera cell, the view octant and the
// active nodes (the always-active coarse levels, the camera windows, the refinement by radius).
void ground_frame_prepare(track *record);
// The fans of the active nodes, nearest first within each node, culled behind the eye plane;
// adds the perimeter vertices to `fan_vertex_count`.
void ground_fans_collect(track *record, std::vector<ground_fan> *out);
// The end of a drawn frame: `ground_frame` raised, from 2147483647 back to 1.
void ground_frame_advance(track *record);
// Positions and texture coordinates of a fan's vertices.
void ground_fan_vertices(const track *record, const ground_fan &fan, float position[][3], float uv[][2]);

// The texture level a node is drawn with: the finest ready ring level whose window holds the
// node's first tile, else 6 (the fixed composites).
int ground_texture_level(const track *record, int level, int x, int z);

// A diagnostic: logs "Found a crack!\n" (once per run) when below the node an inactive node
// has an active node among the 8 nodes of the next level around its children. 1 when found.
int ground_check_cracks(track *record, int level, int x, int z);
