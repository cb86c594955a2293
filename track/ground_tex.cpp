// Ground textures and shading (still to be built: the shading a track was loaded with stays,
// and the decal grid stays empty).
#include "track/ground_tex.h"

#include "track/track.h"

void decal_grid_rebuild(track *) {}

void ground_shade_vertex(const track *record, int i, int j, int out_rgb[3])
{
    // Until the shading is computed, a sample's colour is what it stores, so deformation
    // moves nothing.
    const int n = record->grid_size;
    const unsigned char *stored =
        !record->shading.empty() && i >= 0 && j >= 0 && i < n && j < n ? record->shading.data() + ((long)j * n + i) * 3
                                                                  : nullptr;
    for (int c = 0; c < 3; c++)
        out_rgb[c] = stored ? stored[c] : 0;
}

void ground_shade_adjust(track *, int, int, float, const int *) {}

void ground_shading_update(track *, int, int, int, int) {}
