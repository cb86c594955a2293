// Render statistics: per-frame counters of what was drawn, with running maxima, that the
// drawing code adds to and the overlay shows. A plain record, so headless code can reset it.
#pragma once

struct render_counter {
    int count = 0;
    int max = 0;
};

struct render_statistics {
    render_counter model_triangles, model_vertices; // the model drawing's two
    render_counter billboards;
    render_counter texture_changes;
    render_counter shader_changes;
    render_counter ground_polygons, decals; // the ground renderer's
};
extern render_statistics render_stats;

// Every maximum back to 0 (the console's "renderstats").
void render_stats_reset_maxima();
