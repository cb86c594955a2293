// Texture uploads (see texture_gl.h).
#include "media/texture_gl.h"

#include <GL/gl.h>
#include <algorithm>

#include "media/glext_gl.h"
#include "media/render_stats.h"
#include "media/texture.h"

// Moves waiting chains from the texture table into GL, either on demand, when texture_gl_name is
// asked for a name, or in bulk in textures_gl_sync. Both ways end in upload, which creates a GL
// texture or, for an animation's next image, overwrites the levels of the existing one.
// send_levels walks the chain down to 1 x 1, halving each side but never below 1, so 4 x 1 is
// followed by 2 x 1 and 1 x 1, stored back to back.
static void send_levels(const texture_object &o, int replace)
{
    // Chains have no row padding: small RGB levels would be misread with any other alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = o.bytes_per_pixel == 4 ? GL_RGBA : GL_RGB;
    const uint8_t *level = o.chain.data();
    for (int i = 0;; i++) {
        int w = std::max(1, o.width >> i), h = std::max(1, o.height >> i);
        if (replace)
            glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
        else
            glTexImage2D(GL_TEXTURE_2D, i, o.bytes_per_pixel, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        level += (size_t)w * h * o.bytes_per_pixel;
        if (w == 1 && h == 1)
            break;
    }
}

static void upload(texture_object *o)
{
    if (!o->pending || o->chain.empty())
        return;
    if (o->pending == 2 && o->gl_name) {
        glBindTexture(GL_TEXTURE_2D, o->gl_name);
        send_levels(*o, 1);
    } else {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, o->repeat_s ? GL_REPEAT : GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, o->repeat_t ? GL_REPEAT : GL_CLAMP);
        // Empties the error queue, so that the check below reports only on the GL_CLAMP_TO_EDGE
        // calls. Where they are refused, the GL_CLAMP set before stays in force.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (!o->repeat_s)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        if (!o->repeat_t)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        int refused = glGetError() != GL_NO_ERROR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        refused ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, o->border);
        send_levels(*o, 0);
        o->gl_name = name;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    o->pending = 0;
    // Animation frames are copies of the animation's own images; the rest is no longer needed.
    o->chain.clear();
    o->chain.shrink_to_fit();
}

unsigned texture_gl_name(unsigned id)
{
    texture_object *o = texture_object_edit(id);
    if (!o)
        return 0;
    upload(o);
    return o->gl_name;
}

unsigned texture_gl_bind(unsigned id)
{
    // The count is of changes between this call's binds (others bind too, so it is a guide).
    static unsigned last = 0;
    // Must come before the bind, since an upload leaves texture 0 bound.
    unsigned name = texture_gl_name(id);
    if (name != last)
        render_stats.texture_changes.count++;
    last = name;
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

void texture_gl_bind_unit(int unit, unsigned id, unsigned *on_unit)
{
    // *on_unit is the caller's record of the id on this unit; it stays unchanged when units cannot
    // be selected.
    if (id == *on_unit || !gl_active_texture)
        return;
    gl_active_texture(GL_TEXTURE0_ARB + unit);
    if (id)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    texture_gl_bind(id);
    *on_unit = id;
    // Unit 0 is made active again because later texture calls act on the active unit.
    gl_active_texture(GL_TEXTURE0_ARB);
}

void textures_gl_sync()
{
    if (!texture_gl_graveyard.empty()) {
        glDeleteTextures((GLsizei)texture_gl_graveyard.size(), texture_gl_graveyard.data());
        texture_gl_graveyard.clear();
    }
    // The queue may still hold ids that were deleted or already uploaded at a bind; the lookup and
    // upload's own test pass over them.
    for (unsigned id : texture_gl_pending)
        if (texture_object *o = texture_object_edit(id))
            upload(o);
    texture_gl_pending.clear();
}
