// GL extensions and the shader programs: the entry points the game uses beyond GL 1.1, found
// once the context exists, and the programs built from them. Implemented on the GL side.
#pragma once

// Fills `gl_caps` from the current context's extension string and entry points.
void gl_load_extensions();
// Builds the shader programs when the context has them; sets `gl_caps.shaders_enabled`.
void shaders_init();
void shaders_free();
// Binds program `slot` (0 for the fixed pipeline).
void shader_bind(int slot);
