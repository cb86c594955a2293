// Deleting GL objects for the owning handles. Objects beyond GL 1.1 are deleted through the
// entry points of their extensions, looked up when first needed; a missing entry point means
// the object could never have been made.
#include "media/gl_objects_gl.h"

#include <SDL2/SDL.h>

namespace {
template <typename F> F entry(F *cache, const char *name)
{
    if (!*cache)
        *cache = (F)SDL_GL_GetProcAddress(name);
    return *cache;
}
PFNGLDELETEFRAMEBUFFERSEXTPROC delete_framebuffers;
PFNGLDELETEOBJECTARBPROC delete_object;
PFNGLDELETEBUFFERSARBPROC delete_buffers;
} // namespace

void gl_texture_delete(GLuint id)
{
    glDeleteTextures(1, &id);
}

void gl_framebuffer_delete(GLuint id)
{
    if (auto f = entry(&delete_framebuffers, "glDeleteFramebuffersEXT"))
        f(1, &id);
}

void gl_program_delete(GLuint id)
{
    if (auto f = entry(&delete_object, "glDeleteObjectARB"))
        f(id);
}

void gl_buffer_delete(GLuint id)
{
    if (auto f = entry(&delete_buffers, "glDeleteBuffersARB"))
        f(1, &id);
}
