// The ground renderer: the quadtree over the terrain whose nodes split by the camera's
// distance and the heights' error, walked into triangle fans, and its detail pass spread over
// the frames. The pass is headless; drawing the fans is on the GL side.
#pragma once

struct track;

// The complete level-of-detail pass over fresh heights (no budget).
void ground_lod_full(track *record);
// This frame's share of the level-of-detail pass (after the steps of a frame).
void ground_lod_step(track *record);
// Draws the ground from the current camera (GL side).
void ground_draw(track *record);
