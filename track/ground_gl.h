// The ground's GL side: the GL objects behind the record's ground texture ids (ring and fixed
// composites, low-detail shading blocks, the frame buffer), the compositing of the ground
// textures, and the fans' drawing (`ground_draw`, in track/ground.h). Game thread only, with
// the GL context current.
#pragma once

struct track;

// Once per frame before the ground is drawn, after the camera is stored in the record:
// composites the dirty fixed composites and at most one ring slot.
void ground_textures_update(track *record);
// Composites the m x m tiles from tile (x0, z0) into the texture (a GL name), through the
// frame buffer when the record has one, else in the back buffer and copied. 1 when done; 0
// when the frame buffer was incomplete (the depth mask restored). The caller restores the
// viewport and projection.
int ground_texture_render(track *record, unsigned texture, int x0, int z0, int m);
// Makes the GL objects of a newly loaded terrain (releasing those of the last one) and uploads
// the low-detail blocks that the refresh queued; releases everything while no terrain is
// loaded. Called by the update and the drawing; 0 while there is nothing to draw.
int ground_gl_sync(track *record);
// Releases every GL object of the ground (track free, shut-down, before a context goes).
void ground_gl_free();
// Applies the track's fog colour and density to GL (GL_EXP); enabling fog is the scene's.
void ground_fog_apply(const track *record);
