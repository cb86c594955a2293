// The editor's view on the GL side: the track from straight above in an orthographic
// projection, the ground, the mode's overlay and the panel, from the records of editor/view.h.
#include "editor/editor.h"
#include "editor/view.h"
#include "game/loop.h"
#include "media/font_gl.h"
#include "media/model_gl.h"
#include "media/texture_gl.h"
#include "media/ui.h"
#include "media/view.h"
#include "track/ground.h"
#include "track/ground_gl.h"
#include "track/ground_tex.h"
#include "track/objects.h"

#include <GL/gl.h>
#include <cmath>

namespace {

constexpr float depth_range = 1000;
constexpr float statue_alpha_cut = 0.75f;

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
    // Texts lie flat on the map, their up along -z, which is up on the window.
    for (const view_label &l : f.labels) {
        glPushMatrix();
        glTranslatef(l.x, 0, l.z);
        glRotatef(-90, 1, 0, 0);
        glScalef(l.scale, l.scale, 1);
        text_draw(l.color.r, l.color.g, l.color.b, l.color.a, l.text.c_str());
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

// The statues: black wire outlines of their models, then the models lit by the sun with a
// full ambient, so each shows its texture as it is from above.
void draw_statues(const track *t)
{
    const float *sun = t->light.track_lighting.sun_vector;
    float position[4] = {sun[0], sun[1], sun[2], 0}, white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, statue_alpha_cut);
    for (int pass = 0; pass < 2; pass++)
        for (int k = 0; k < the_track.objects.statues.count; k++) {
            statue *s = statue_at(k);
            if (!s->model)
                continue;
            const float *o = s->orientation;
            // Rows of the orientation are GL's columns' components.
            float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, s->x, s->y, s->z, 1};
            glPushMatrix();
            glMultMatrixf(m);
            float p[3] = {s->x, s->y, s->z};
            if (pass == 0) {
                glDisable(GL_LIGHTING);
                glDisable(GL_TEXTURE_2D);
                glColor4f(0, 0, 0, 1);
                model_draw_wire(s->model);
                glEnable(GL_LIGHTING);
            } else {
                glEnable(GL_TEXTURE_2D);
                texture_gl_bind(s->texture);
                glColor4f(1, 1, 1, 1);
                model_draw_simple(s->model, p, p, o); // seen from close by: the finest detail
            }
            glPopMatrix();
        }
    texture_gl_bind(0);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_ALWAYS);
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
    draw_statues(t);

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
