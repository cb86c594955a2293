// The track's light: sun, ambient, sky box, lens flares and fog, read from the optional
// "lighting" file. The ground shading, the models, the sky and the flares of the scene use it.
#pragma once
#include "platform/base.h"

// The light values, in this order.
struct light_values {
    float sun_vector[3] = {1, 1, 1}; // towards the sun; normalised after a file was read
    float sun_color[3] = {1, 1, 1};
    float ambient[3] = {0.5f, 0.5f, 0.5f};
    float global_ambient[3] = {0.2f, 0.2f, 0.2f};
};

constexpr int flare_elements_max = 8;
enum { flare_kind_point = 0, flare_kind_vector = 1 };

// One lens flare: its elements are drawn along the line from the light to the screen centre.
struct flare {
    float x = 0, y = 0, z = 0;        // a point (point flare) or a direction (vector flare)
    float screen_x = 0, screen_y = 0; // written by the scene each frame
    float offset[flare_elements_max][2] = {};
    float color[flare_elements_max][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                                          {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    float size[flare_elements_max] = {1, 1, 1, 1, 1, 1, 1, 1};
    unsigned texture[flare_elements_max] = {};
    int count = 0;                    // elements in use, 0..8
    int kind = flare_kind_vector;
    float visibility = 0;             // written by the scene each frame
};
// The loaded track's light (`the_track.light`).
struct track_light {
    light_values track_lighting;
    // Sky box faces and the environment map of shiny statue parts; 0 until loaded.
    unsigned sky_n = 0, sky_e = 0, sky_s = 0, sky_w = 0, sky_u = 0, sky_env = 0;
    // GL fog: the colour (the file sets the first three) and the density (0 at every load).
    float fog_color[4] = {1, 1, 1, 1};
    float fog_density = 0;
    // The track's flares (`flare` records), created at every load.
    dyn_array track_flares;
};

constexpr int lighting_line_max = 1023;

// Resets the light to its defaults, reads the file when it exists, loads the missing sky
// textures; the GL side applies `fog_color` and `fog_density` when it draws. A missing file leaves the defaults
// (sun unnormalised), no sky textures, and the fog untouched. A zero or non-finite sun
// vector keeps the default direction.
void lighting_load(const char *name);
// Releases the flare list (track free).
void lighting_free();

