// The kept ground under the robots' path points.
#include "sim/path_ground.h"

#include <cstring>

#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

void path_ground_at(path_ground *cache, int index, float x, float z, float normal[3], int *tile)
{
    const float *heights = the_track.heights.data();
    if (roost_erode != 0 || cache->heights != heights) {
        // Erosion digs and fills the ground under the points; other heights are another ground.
        for (path_ground_entry &e : cache->entries)
            e.found = false;
        cache->heights = roost_erode != 0 ? nullptr : heights;
    }
    path_ground_entry &e = cache->entries[index & (path_ground_entries - 1)];
    if (!e.found || !same_bits(e.x, x) || !same_bits(e.z, z)) {
        ground_normal(&the_track, x, z, e.normal);
        e.tile = terrain_tile_at(&the_track, x, z);
        e.x = x;
        e.z = z;
        e.found = roost_erode == 0;
    }
    std::memcpy(normal, e.normal, sizeof e.normal);
    *tile = e.tile;
}
