// The GL side of the models: display lists compiled at a part's first draw, the lit and the
// environment-mapped parts, vertex arrays or immediate mode, the editor's wire outline.
// The caller sets the model transform, the texture and the colour; every part drawn adds to
// render_stats. Game thread only.
#pragma once
#include "media/model.h"

// c is the camera position, p and R the model's position and orientation (rows); the skin
// arguments may be null (no skinning).
void model_draw(model *m, const float c[3], const float p[3], const float R[9], const float (*skin_points)[3],
                const float (*targets)[3], const float (*rotations)[9], int bones);
void model_draw_simple(model *m, const float c[3], const float p[3], const float R[9]);
void model_draw_env(model *m, const float c[3], const float p[3], const float R[9], const float (*skin_points)[3],
                    const float (*targets)[3], const float (*rotations)[9], int bones);
void model_draw_env_simple(model *m, const float c[3], const float p[3], const float R[9]);
void model_part_draw_arrays(const model *part);
void model_part_draw_immediate(const model *part);
void model_part_draw(model *part);
void model_draw_wire(const model *part);
// Deletes the display lists of freed models.
void models_gl_sync();
