// The texture seam: no GL context yet, so no texture can be had.
#include "media/texture.h"

unsigned long texture_memory_used = 0;
int texture_generation = 0;

unsigned texture_load(const char *)
{
    return 0;
}

const char *texture_name(unsigned)
{
    return nullptr;
}

void textures_purge()
{
}
