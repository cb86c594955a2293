// GL extensions and the shader programs: the entry points the game uses beyond GL 1.1, found
// once the context exists, and the programs built from them. Implemented on the GL side
// (media/glext_gl.cpp); the entry points themselves are in media/glext_gl.h.
#pragma once
#include "media/glcaps.h"
#include "media/shaders.h"

// The driver's strings ("NULL" where it gives none).
struct gl_strings {
    const char *vendor = "NULL", *renderer = "NULL", *version = "NULL", *extensions = "NULL";
};
extern gl_strings gl_driver_strings;

// Fills `gl_caps` from the current context's extension string and entry points (a flag is
// cleared when the string lacks it or one of its entry points is null), the driver strings,
// and applies the settings: "Enable Ground Mipmaps", "Use Framebuffer Objects" and "Use
// Shader Programs" set to No switch their features off.
void gl_load_extensions();
// Builds the five programs when the context has them and the settings allow; sets
// `gl_caps.shaders_enabled`. 1 when all five were built.
int shaders_init();
void shaders_free();
// Binds program `slot` (0 for the fixed pipeline); slots above 5 and the current slot are
// ignored, every change counted in render_stats.
void shader_bind(int slot);
int shader_current();
// The program object of slot 1..5, else 0.
unsigned shader_handle(int slot);
// The "envmat" uniform of "env" and "norm_env" from nine floats read in row order; leaves
// slot 0 current.
void shader_set_envmat(const float m[9]);
