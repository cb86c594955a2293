// The 2D drawing list on the GL side: shapes as immediate-mode triangles and strips at depth
// -1 with alpha blending, texts through the font.
#include <GL/gl.h>

#include "media/font_gl.h"
#include "media/texture_gl.h"
#include "media/ui.h"

// A text one line high with its bottom-left corner at (x, y) of camera space, at depth -1.
static void ui_gl_text(const ui_item &item)
{
    glPushMatrix();
    glTranslatef(item.x, item.y, -1);
    glScalef(item.size, item.size, 1);
    const ui_color &c = item.color;
    if (item.shadow)
        text_draw_shadow(c.r, c.g, c.b, c.a, item.text.c_str());
    else
        text_draw(c.r, c.g, c.b, c.a, item.text.c_str());
    glPopMatrix();
}

void ui_render(const ui_draw &d)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const ui_item &item : d.items) {
        if (item.shape == ui_shape_text) {
            ui_gl_text(item);
            continue;
        }
        if (item.count <= 0 || item.first < 0 || item.first + item.count > (int)d.vertices.size())
            continue;
        if (item.texture) {
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            texture_gl_bind(item.texture);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        glBegin(item.shape == ui_shape_quad_strip ? GL_QUAD_STRIP : GL_TRIANGLES);
        for (int i = item.first; i < item.first + item.count; i++) {
            const ui_vertex &v = d.vertices[i];
            glColor4f(v.c.r, v.c.g, v.c.b, v.c.a);
            glTexCoord2f(v.s, v.t);
            glVertex3f(v.x, v.y, -1);
        }
        glEnd();
    }
    texture_gl_bind(0);
    glPopMatrix();
    glPopAttrib();
}
