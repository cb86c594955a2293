// What the GL context can do, filled once by `gl_load_extensions` from the extension string
// (a capability is also cleared when one of its entry points is missing). A plain record, so
// the headless modules read it without touching GL: with no context everything stays 0.
#pragma once

struct gl_capabilities {
    int has_multitexture = 0;
    int has_vertex_shader = 0;
    int has_fbo = 0;
    int has_generate_mipmap = 0;
    int texture_units = 0;   // 0: no context; 1 without multitexture
    int use_shader = 1;      // settings that allow the capabilities
    int use_fbo = 1;
    int shaders_enabled = 0; // has_vertex_shader and use_shader, and the programs linked
};
extern gl_capabilities gl_caps;

// A GL context stands and its side uploads what the loaders prepare. Without one (headless
// runs and tests) texture_load and model_load answer 0 and the callers keep the names.
inline int gl_context_ready()
{
    return gl_caps.texture_units > 0;
}

// 1 when the space-separated extension list holds the name as a whole word. A name with a
// space never matches; a null list holds nothing.
int gl_extension_present(const char *extensions, const char *name);
