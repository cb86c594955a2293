// The entry points beyond GL 1.1, for the GL side of every folder; null where the driver
// lacks them (callers test gl_caps first). Filled by gl_load_extensions.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "media/glext.h"

// Declares the function pointers that gl_load_extensions fetches, plus the builder that compiles
// and links one program. The pointers are null until that call has run, and they are meant for the
// context that was current during it.
extern PFNGLACTIVETEXTUREARBPROC gl_active_texture;
extern PFNGLCLIENTACTIVETEXTUREARBPROC gl_client_active_texture;
extern PFNGLMULTITEXCOORD3FVARBPROC gl_multi_tex_coord3fv;
extern PFNGLGENFRAMEBUFFERSEXTPROC gl_gen_framebuffers;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC gl_delete_framebuffers;
extern PFNGLBINDFRAMEBUFFEREXTPROC gl_bind_framebuffer;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC gl_framebuffer_texture_2d;
extern PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC gl_check_framebuffer_status;
// Fetched without a flag of its own, so has_fbo does not vouch for it; test the pointer itself.
extern PFNGLGENERATEMIPMAPEXTPROC gl_generate_mipmap;
extern PFNGLGENRENDERBUFFERSEXTPROC gl_gen_renderbuffers;
extern PFNGLDELETERENDERBUFFERSEXTPROC gl_delete_renderbuffers;
extern PFNGLBINDRENDERBUFFEREXTPROC gl_bind_renderbuffer;
extern PFNGLRENDERBUFFERSTORAGEEXTPROC gl_renderbuffer_storage;
extern PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC gl_framebuffer_renderbuffer;
extern PFNGLUNIFORM1IARBPROC gl_uniform1i;
extern PFNGLUNIFORM1FARBPROC gl_uniform1f;
extern PFNGLUNIFORM3FARBPROC gl_uniform3f;
extern PFNGLUNIFORM4FARBPROC gl_uniform4f;
extern PFNGLUNIFORMMATRIX3FVARBPROC gl_uniform_matrix3fv;
extern PFNGLGETUNIFORMLOCATIONARBPROC gl_get_uniform_location;

// Returns 1 once linked; on failure it returns 0 and shaders_free has emptied every slot.
int shader_build(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment, const char *vertex_source,
                 const char *fragment_source, const char *name);
