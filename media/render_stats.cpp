// The render statistics' storage.
#include "media/render_stats.h"

#include <initializer_list>

// Holds the drawing counters and zeroes their maxima on request, leaving the counts alone.
render_statistics render_stats;

void render_stats_reset_maxima()
{
    // A new counter must be added here too, or its maximum survives the reset.
    for (render_counter *c : {&render_stats.model_triangles, &render_stats.model_vertices, &render_stats.billboards,
                              &render_stats.texture_changes, &render_stats.shader_changes,
                              &render_stats.ground_polygons, &render_stats.decals})
        c->max = 0;
}
