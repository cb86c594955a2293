// GL extensions and shaders on the GL side (still to be built: nothing found, nothing bound).
#include "media/glext.h"

#include "media/glcaps.h"

void gl_load_extensions()
{
    gl_caps = gl_capabilities{};
}

void shaders_init()
{
    gl_caps.shaders_enabled = 0;
}

void shaders_free() {}

void shader_bind(int) {}
