// The ground under a robot's path points: its grip and slope limits look at the terrain normal
// and the tile under the next five points every step, and the points move on only now and
// then. Each rider keeps what it found for the points it looked at last, keyed on the point's
// x and z to the bit (the path is trimmed and spliced, so an index says nothing of a point)
// and on the heights it was found over; while erosion may change the ground it keeps nothing.
// A rider is made anew for every race.
#pragma once

constexpr int path_ground_entries = 8;

struct path_ground_entry {
    bool found = false;
    float x = 0, z = 0;
    float normal[3] = {};
    int tile = 0;
};

struct path_ground {
    const float *heights = nullptr; // the heights the entries were found over
    path_ground_entry entries[path_ground_entries];
};

// The ground normal (as ground_normal gives it) and the tile (as terrain_tile_at) of the
// loaded track at (x, z), from the entry `index` picks when it holds that point.
void path_ground_at(path_ground *cache, int index, float x, float z, float normal[3], int *tile);
