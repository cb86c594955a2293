// Text drawing (see font_gl.h).
#include "media/font_gl.h"

#include <GL/gl.h>
#include <vector>

#include "media/font.h"
#include "media/texture_gl.h"

// Draws text as textured quads at the current origin, using the layout and widths of the main
// font. The aligned and shadowed variants only shift the matrix around text_draw and restore it
// afterwards.
constexpr float shadow_offset = 1.0f / 16;

void text_draw(float r, float g, float b, float a, const char *text)
{
    if (!main_font.texture || !text)
        return;
    // Kept between calls to reuse its memory, which also means that two threads must not draw at
    // once.
    static std::vector<text_quad> quads;
    text_layout(main_font, text, &quads);
    // Blending and texturing are left enabled afterwards, so later drawing must set its own state.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    texture_gl_bind(main_font.texture);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    for (const text_quad &q : quads) {
        // The lower edge takes t1 because the picture's rows run downwards while y points up.
        glTexCoord2f(q.s0, q.t1);
        glVertex2f(q.x0, q.y0);
        glTexCoord2f(q.s1, q.t1);
        glVertex2f(q.x1, q.y0);
        glTexCoord2f(q.s1, q.t0);
        glVertex2f(q.x1, q.y1);
        glTexCoord2f(q.s0, q.t0);
        glVertex2f(q.x0, q.y1);
    }
    glEnd();
}

void text_draw_white(const char *text)
{
    text_draw(1, 1, 1, 1, text);
}

void text_draw_shadow(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    // The shadow sits a sixteenth of a line right and down, and goes first so the text covers it.
    glTranslatef(shadow_offset, -shadow_offset, 0);
    text_draw(0, 0, 0, a / 2, text);
    glPopMatrix();
    text_draw(r, g, b, a, text);
}

void text_draw_white_shadow(const char *text)
{
    text_draw_shadow(1, 1, 1, 1, text);
}

void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    glPushMatrix();
    // Between 0 and 10 a text 4 wide starts at 3; a wider one overhangs both sides equally.
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw_shadow(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text)
{
    glPushMatrix();
    glTranslatef(x - text_width(text), 0, 0);
    text_draw_shadow(r, g, b, a, text);
    glPopMatrix();
}
