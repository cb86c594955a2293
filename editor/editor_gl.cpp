// The editor's view on the GL side: the track from straight above in an orthographic
// projection, the ground, the mode's overlay and the panel, from the records of editor/view.h.
#include "editor/editor.h"
#include "editor/view.h"
#include "game/loop.h"
#include "media/ui.h"
#include "media/view.h"
#include "track/ground.h"
#include "track/ground_gl.h"
#include "track/ground_tex.h"

#include <GL/gl.h>
#include <cmath>

namespace {

constexpr float depth_range = 1000;

void color(const view_color &c)
{
    glColor4f(c.r, c.g, c.b, c.a);
}

void draw_ring(const view_ring &r)
{
    color(r.color);
    float inner = std::max(r.radius - r.width / 2, 0.0f), outer = r.radius + r.width / 2;
    glBegin(GL_QUAD_STRIP);
    for (int s = 0; s <= editor_circle_segments; s++) {
        float t = s * 6.2831853f / editor_circle_segments, sn = std::sin(t), cs = std::cos(t);
        glVertex3f(r.x + inner * sn, 0, r.z + inner * cs);
        glVertex3f(r.x + outer * sn, 0, r.z + outer * cs);
    }
    glEnd();
}

void draw_map(const editor_frame &f)
{
    for (const view_quad &q : f.quads) {
        color(q.color);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++)
            glVertex3f(q.xz[2 * k], 0, q.xz[2 * k + 1]);
        glEnd();
    }
    for (const view_path &p : f.paths) {
        color(p.color);
        glBegin(p.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
        for (size_t k = 0; k + 1 < p.xz.size(); k += 2)
            glVertex3f(p.xz[k], 0, p.xz[k + 1]);
        glEnd();
    }
    for (const view_ring &r : f.rings)
        draw_ring(r);
}

} // namespace

void editor_draw()
{
    if (!editor.record || loop.frame_width <= 0 || loop.frame_height <= 0)
        return;
    editor_frame f;
    editor_frame_build(&f);
    track *t = editor.record;
    t->camera_pos[0] = f.px;
    t->camera_pos[1] = 0;
    t->camera_pos[2] = f.pz;
    t->camera_dir[0] = t->camera_dir[1] = t->camera_dir[2] = 0;
    // The ground composites due this frame, before the frame is cleared (the copy path draws
    // them in the back buffer); the fixed composites alone unless decals are being edited.
    int reduction = ground_texture_reduction;
    if (!f.keep_texture_reduction)
        ground_texture_reduction = ground_fixed_level;
    for (int pass = 0; pass < f.texture_passes; pass++)
        ground_textures_update(t);

    float aspect = (float)loop.frame_width / loop.frame_height;
    float b = view_half_height > 0 ? view_half_height : 1;
    float a = view_half_width > 0 ? view_half_width : b * aspect;
    glViewport(0, 0, loop.frame_width, loop.frame_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-a, a, -b, b, -depth_range, depth_range);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    glScalef(f.scale * b, f.scale * b, f.scale * b);
    glTranslatef(-f.view_x, 0, -f.view_z);

    ground_draw(t);
    ground_texture_reduction = reduction;

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_map(f);
    glDisable(GL_DEPTH_TEST);
    // The panel in camera space at depth -1, which the projection shows as the perspective
    // view would: the widget kit's canvases are laid out for it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ui_render(f.panel);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
