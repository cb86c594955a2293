// Fonts (still to be built: no font, no width).
#include "media/font.h"

int fonts_load()
{
    return 0;
}

float text_width(const char *, float)
{
    return 0;
}
