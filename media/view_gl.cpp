// Projection and the loading screen (see view.h).
#include "media/view.h"

#include <GL/gl.h>

#include "media/font_gl.h"
#include "media/texture_gl.h"
#include "media/model_gl.h"
#include "media/ui.h"
#include "media/widget.h"
#include "platform/base.h"
#include "platform/window.h"

// Sets up the projection for a window's size and the field of view setting, and draws the loading
// picture, message and stamp in that view. projection_set stores the half-extents with which
// loading_screen_draw fills the screen, so it must run first; loading_screen_frame keeps that
// order and wraps both in a frame. A refused size returns 0 before any GL state or extent changes.
int projection_set(float width, float height)
{
    projection_values v;
    if (!projection_compute(width, height, (float)settings.fov.value, &v))
        return 0;
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(v.left, v.right, v.bottom, v.top, projection_near, projection_far);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    view_half_width = v.half_width;
    view_half_height = v.half_height;
    return 1;
}

void loading_screen_draw(const char *message)
{
    float W = view_half_width, H = view_half_height;
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-W, H, -1);
    glVertex3f(-W, -H, -1);
    glVertex3f(W, -H, -1);
    glVertex3f(W, H, -1);
    glEnd();

    if (loading_title_texture) {
        glEnable(GL_TEXTURE_2D);
        texture_gl_bind(loading_title_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        // The picture is a centred square, half as high as the window.
        float s = H / 2;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-s, s, -1);
        glTexCoord2f(0, 1);
        glVertex3f(-s, -s, -1);
        glTexCoord2f(1, 1);
        glVertex3f(s, -s, -1);
        glTexCoord2f(1, 0);
        glVertex3f(s, s, -1);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }

    // The message at the top-left corner on 25 lines a window; the build stamp right-aligned
    // at the bottom-right corner, one unit 1/16 of H (32 lines a window).
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    ui_draw d = ui_draw_for(W, H, viewport[2], viewport[3]);
    if (message && *message) {
        tavl_log("%s\n", message);
        ui_begin_overlay(&d, loading_text_lines);
        ui_text(&d, ui_white, 0, 0, 0, message);
        ui_end(&d);
    }
    const float stamp_lines = 2 / build_stamp_unit;
    ui_begin_overlay(&d, stamp_lines);
    // A unit is H / 16, so the right edge lies W / H * 32 units from the left. The origin is one
    // line below the top, and 31 lines further down is the bottom line.
    ui_text_right(&d, {0.75f, 0.75f, 0.75f, 1}, 1, W / H * stamp_lines, 1 - stamp_lines, build_stamp);
    ui_end(&d);
    ui_render(d);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void loading_screen_frame(tavl_window *window, const char *message)
{
    tavl_surface *surface = window ? tavl_gl_begin_frame(window) : nullptr;
    // No window, or no surface to draw on, skips the whole frame, uploads included.
    if (!surface)
        return;
    textures_gl_sync();
    models_gl_sync();
    if (projection_set((float)surface->width, (float)surface->height))
        loading_screen_draw(message);
    // Runs even when the size was refused, because the frame was begun.
    tavl_gl_end_frame(window);
}
