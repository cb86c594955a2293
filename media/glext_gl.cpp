// GL extensions and the shader programs (see glext_gl.h).
#include "media/glext_gl.h"

#include <SDL.h>
#include <cstring>
#include <string>

#include "media/model.h"
#include "media/render_stats.h"
#include "media/texture.h"
#include "media/widget.h"
#include "platform/base.h"

// Turns the current context's extension string and entry points into flags in gl_caps, then
// compiles, links and binds the shader programs by slot number. gl_load_extensions has to run
// first: shaders_init tests the flags it sets and calls through the pointers it fetches. From then
// on shader_bind keeps current_slot in step with the program in use and skips redundant changes.
// When a build fails, shader_build falls back on shaders_free.
PFNGLACTIVETEXTUREARBPROC gl_active_texture;
PFNGLCLIENTACTIVETEXTUREARBPROC gl_client_active_texture;
PFNGLMULTITEXCOORD3FVARBPROC gl_multi_tex_coord3fv;
PFNGLGENFRAMEBUFFERSEXTPROC gl_gen_framebuffers;
PFNGLDELETEFRAMEBUFFERSEXTPROC gl_delete_framebuffers;
PFNGLBINDFRAMEBUFFEREXTPROC gl_bind_framebuffer;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC gl_framebuffer_texture_2d;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC gl_check_framebuffer_status;
PFNGLGENERATEMIPMAPEXTPROC gl_generate_mipmap;
PFNGLGENRENDERBUFFERSEXTPROC gl_gen_renderbuffers;
PFNGLDELETERENDERBUFFERSEXTPROC gl_delete_renderbuffers;
PFNGLBINDRENDERBUFFEREXTPROC gl_bind_renderbuffer;
PFNGLRENDERBUFFERSTORAGEEXTPROC gl_renderbuffer_storage;
PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC gl_framebuffer_renderbuffer;
PFNGLUNIFORM1IARBPROC gl_uniform1i;
PFNGLUNIFORM1FARBPROC gl_uniform1f;
PFNGLUNIFORM3FARBPROC gl_uniform3f;
PFNGLUNIFORM4FARBPROC gl_uniform4f;
PFNGLUNIFORMMATRIX3FVARBPROC gl_uniform_matrix3fv;
PFNGLGETUNIFORMLOCATIONARBPROC gl_get_uniform_location;

static PFNGLCREATESHADEROBJECTARBPROC gl_create_shader;
static PFNGLSHADERSOURCEARBPROC gl_shader_source;
static PFNGLCOMPILESHADERARBPROC gl_compile_shader;
static PFNGLCREATEPROGRAMOBJECTARBPROC gl_create_program;
static PFNGLATTACHOBJECTARBPROC gl_attach;
static PFNGLDETACHOBJECTARBPROC gl_detach;
static PFNGLLINKPROGRAMARBPROC gl_link;
static PFNGLUSEPROGRAMOBJECTARBPROC gl_use_program;
static PFNGLDELETEOBJECTARBPROC gl_delete_object;
static PFNGLGETOBJECTPARAMETERIVARBPROC gl_get_object_parameter;
static PFNGLGETINFOLOGARBPROC gl_get_info_log;

gl_strings gl_driver_strings;

namespace {

// Zero means no object. Slot 0 keeps all three at 0, so binding it selects the fixed pipeline.
struct slot_objects {
    GLhandleARB program = 0, vertex = 0, fragment = 0;
};
slot_objects slots[shader_slot_count];
int has_fragment_shader = 0; // "GL_ARB_fragment_shader" with the shader-object entry points
// Mirrors the program in use. Code that calls gl_use_program directly must keep the two in step,
// else shader_bind skips a change that is needed.
int current_slot = 0;
// Looked up on first use by shader_set_envmat; -1 means not yet asked or not in the program. A
// location belongs to one linked program, so shaders_init clears them.
GLint envmat_location[shader_slot_count] = {-1, -1, -1, -1, -1, -1};

const char *gl_text(GLenum name)
{
    const GLubyte *s = glGetString(name);
    return s ? (const char *)s : "NULL";
}

// Fetches an entry point; a null one clears the flag that needs it.
template <class F> void fetch(F *out, const char *name, int *flag)
{
    *out = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    // The flag can only go from 1 to 0 here, so one null among the ten framebuffer functions turns
    // has_fbo off whatever the others gave.
    if (!*out && flag)
        *flag = 0;
}

} // namespace

void gl_load_extensions()
{
    // Once per context: what the loaders made for an earlier context is gone with it.
    textures_forget();
    models_forget();
    gl_driver_strings = {gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION), gl_text(GL_EXTENSIONS)};
    const char *e = gl_driver_strings.extensions;
    gl_caps = gl_capabilities{};
    gl_caps.texture_units = 1;
    gl_caps.has_multitexture = gl_extension_present(e, "GL_ARB_multitexture");
    gl_caps.has_vertex_shader = gl_extension_present(e, "GL_ARB_vertex_shader");
    has_fragment_shader = gl_extension_present(e, "GL_ARB_fragment_shader");
    gl_caps.has_generate_mipmap = gl_extension_present(e, "GL_SGIS_generate_mipmap");
    gl_caps.has_fbo = gl_extension_present(e, "GL_EXT_framebuffer_object");
    int shader_objects = gl_extension_present(e, "GL_ARB_shader_objects");
    // The settings that switch features off take effect at the start.
    if (settings.ground_mipmaps.index == 0)
        gl_caps.has_generate_mipmap = 0;
    gl_caps.use_fbo = settings.use_fbo.index != 0;
    gl_caps.use_shader = settings.use_shader.index != 0;

    fetch(&gl_active_texture, "glActiveTextureARB", &gl_caps.has_multitexture);
    fetch(&gl_client_active_texture, "glClientActiveTextureARB", &gl_caps.has_multitexture);
    fetch(&gl_multi_tex_coord3fv, "glMultiTexCoord3fvARB", &gl_caps.has_multitexture);
    // Tested after the fetches, which may have cleared the flag. A count below 1 is raised to 1,
    // because 0 would read as no context.
    if (gl_caps.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units > 0 ? units : 1;
        tavl_log("%d texture units\n", gl_caps.texture_units);
    }
    fetch(&gl_gen_framebuffers, "glGenFramebuffersEXT", &gl_caps.has_fbo);
    fetch(&gl_delete_framebuffers, "glDeleteFramebuffersEXT", &gl_caps.has_fbo);
    fetch(&gl_bind_framebuffer, "glBindFramebufferEXT", &gl_caps.has_fbo);
    fetch(&gl_framebuffer_texture_2d, "glFramebufferTexture2DEXT", &gl_caps.has_fbo);
    fetch(&gl_check_framebuffer_status, "glCheckFramebufferStatusEXT", &gl_caps.has_fbo);
    fetch(&gl_gen_renderbuffers, "glGenRenderbuffersEXT", &gl_caps.has_fbo);
    fetch(&gl_delete_renderbuffers, "glDeleteRenderbuffersEXT", &gl_caps.has_fbo);
    fetch(&gl_bind_renderbuffer, "glBindRenderbufferEXT", &gl_caps.has_fbo);
    fetch(&gl_renderbuffer_storage, "glRenderbufferStorageEXT", &gl_caps.has_fbo);
    fetch(&gl_framebuffer_renderbuffer, "glFramebufferRenderbufferEXT", &gl_caps.has_fbo);
    // No flag follows this pointer, so has_fbo can be 1 while it is null.
    fetch(&gl_generate_mipmap, "glGenerateMipmapEXT", nullptr);

    fetch(&gl_create_shader, "glCreateShaderObjectARB", &shader_objects);
    fetch(&gl_shader_source, "glShaderSourceARB", &shader_objects);
    fetch(&gl_compile_shader, "glCompileShaderARB", &shader_objects);
    fetch(&gl_create_program, "glCreateProgramObjectARB", &shader_objects);
    fetch(&gl_attach, "glAttachObjectARB", &shader_objects);
    fetch(&gl_detach, "glDetachObjectARB", &shader_objects);
    fetch(&gl_link, "glLinkProgramARB", &shader_objects);
    fetch(&gl_use_program, "glUseProgramObjectARB", &shader_objects);
    fetch(&gl_delete_object, "glDeleteObjectARB", &shader_objects);
    fetch(&gl_get_object_parameter, "glGetObjectParameterivARB", &shader_objects);
    fetch(&gl_get_info_log, "glGetInfoLogARB", &shader_objects);
    fetch(&gl_get_uniform_location, "glGetUniformLocationARB", &shader_objects);
    fetch(&gl_uniform1i, "glUniform1iARB", &shader_objects);
    fetch(&gl_uniform1f, "glUniform1fARB", &shader_objects);
    fetch(&gl_uniform3f, "glUniform3fARB", &shader_objects);
    fetch(&gl_uniform4f, "glUniform4fARB", &shader_objects);
    fetch(&gl_uniform_matrix3fv, "glUniformMatrix3fvARB", &shader_objects);
    // Both kinds of shader are built through the shader-object calls, so one null among them rules
    // out both.
    if (!shader_objects)
        has_fragment_shader = gl_caps.has_vertex_shader = 0;
    // A new context starts with no program in use; a slot number kept from the old one would make
    // shader_bind skip the first real bind of that slot.
    current_slot = 0;
}

static int log_status(GLhandleARB object, GLenum status, const char *what, const char *name)
{
    GLint length = 0, ok = 0;
    gl_get_object_parameter(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The length counts the terminating null, so a length of 120 gets 121 zeroed bytes and the
    // text stays terminated. The log is written on success too, since drivers may put warnings
    // there.
    if (length >= 1) {
        std::string text((size_t)length + 1, '\0');
        gl_get_info_log(object, length, nullptr, text.data());
        tavl_log("%s for %s:\n%s\n", what, name, text.c_str());
    }
    gl_get_object_parameter(object, status, &ok);
    return ok != 0;
}

// Each stage runs only if the one before succeeded. Handles go out through the pointers as soon as
// they exist, so shaders_free can find a half-built slot: when the fragment shader fails to
// compile, program is still 0 and just the two shaders are deleted.
int shader_build(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment, const char *vs, const char *fs,
                 const char *name)
{
    *vertex = gl_create_shader(GL_VERTEX_SHADER_ARB);
    *fragment = gl_create_shader(GL_FRAGMENT_SHADER_ARB);
    gl_shader_source(*vertex, 1, &vs, nullptr);
    gl_shader_source(*fragment, 1, &fs, nullptr);
    int ok = 0;
    gl_compile_shader(*vertex);
    if (log_status(*vertex, GL_OBJECT_COMPILE_STATUS_ARB, "vertex shader status", name)) {
        gl_compile_shader(*fragment);
        if (log_status(*fragment, GL_OBJECT_COMPILE_STATUS_ARB, "fragment shader status", name)) {
            *program = gl_create_program();
            gl_attach(*program, *vertex);
            gl_attach(*program, *fragment);
            gl_link(*program);
            ok = log_status(*program, GL_OBJECT_LINK_STATUS_ARB, "link status", name);
        }
    }
    // Drops every slot, earlier successes included, so no partial set of programs remains.
    if (!ok)
        shaders_free();
    return ok;
}

// A uniform is written to the program in use, so the program is bound for the call and 0 put back.
// This bypasses shader_bind, leaving current_slot and the change count alone.
static void set_sampler(int slot, const char *uniform, int unit)
{
    GLint at = gl_get_uniform_location(slots[slot].program, uniform);
    if (at == -1)
        return;
    gl_use_program(slots[slot].program);
    gl_uniform1i(at, unit);
    gl_use_program(0);
}

int shaders_init()
{
    gl_caps.shaders_enabled = 0;
    if (!has_fragment_shader || !gl_caps.has_vertex_shader || !gl_caps.use_shader)
        return 0;
    // Forgotten, not deleted: after a context change the old handles mean nothing in the new one.
    // Within one context shaders_free has to run first.
    for (slot_objects &s : slots)
        s = slot_objects{};
    for (GLint &l : envmat_location)
        l = -1;
    for (int slot = 1; slot < shader_slot_count; slot++) {
        const shader_source &src = shader_sources[slot];
        if (!shader_build(&slots[slot].program, &slots[slot].vertex, &slots[slot].fragment, src.vertex, src.fragment,
                          src.name)) {
            // Keeps later calls from trying again until gl_load_extensions reads the capabilities
            // anew.
            gl_caps.has_vertex_shader = 0;
            return 0;
        }
    }
    for (int slot : {shader_norm_lit, shader_norm_env, shader_norm_spec_lit})
        set_sampler(slot, "nmap", 1);
    set_sampler(shader_norm_spec_lit, "smap", 2);
    current_slot = 0;
    gl_caps.shaders_enabled = 1;
    return 1;
}

void shader_bind(int slot)
{
    // The null test covers calls made before gl_load_extensions or on a driver without shader
    // objects.
    if (slot < 0 || slot >= shader_slot_count || slot == current_slot || !gl_use_program)
        return;
    gl_use_program(slots[slot].program);
    current_slot = slot;
    render_stats.shader_changes.count++;
}

int shader_current()
{
    return current_slot;
}

unsigned shader_handle(int slot)
{
    return slot >= 1 && slot < shader_slot_count ? slots[slot].program : 0;
}

// Uniform values belong to a program, so the matrix is written to both. Starting from slot 0 this
// adds three to the change count: env, norm_env and back to 0.
void shader_set_envmat(const float m[9])
{
    if (!gl_caps.shaders_enabled)
        return;
    // Rows and columns exchanged, so the uniform's row r, column c is m[3r + c].
    float t[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    for (int slot : {shader_env, shader_norm_env}) {
        shader_bind(slot);
        if (envmat_location[slot] == -1)
            envmat_location[slot] = gl_get_uniform_location(slots[slot].program, "envmat");
        if (envmat_location[slot] != -1)
            gl_uniform_matrix3fv(envmat_location[slot], 1, GL_FALSE, t);
    }
    shader_bind(0);
}

void shaders_free()
{
    if (!gl_delete_object)
        return;
    // GL puts off deleting a program while it is in use, so it is unbound first.
    if (current_slot && gl_use_program)
        gl_use_program(0);
    current_slot = 0;
    for (slot_objects &s : slots) {
        if (s.program) {
            // An attached shader would likewise only be marked for deletion, so both are detached
            // beforehand.
            if (s.vertex)
                gl_detach(s.program, s.vertex);
            if (s.fragment)
                gl_detach(s.program, s.fragment);
            gl_delete_object(s.program);
        }
        if (s.vertex)
            gl_delete_object(s.vertex);
        if (s.fragment)
            gl_delete_object(s.fragment);
        // Cleared records make a second call delete nothing.
        s = slot_objects{};
    }
}
