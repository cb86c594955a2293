// The ground's drawing on the GL side: the fans of the active quadtree nodes (track/ground.cpp
// decides them), each with the ground composite of its texture level, and the track's fog.
#include "track/ground.h"

#include "media/render_stats.h"
#include "track/ground_gl.h"
#include "track/track.h"

#include <GL/gl.h>

#include <vector>

namespace {

// Fans sharing one texture go to GL as one batch of triangles: each fan alone would be a draw
// call of at most 10 vertices, which a software renderer pays for dearly.
struct fan_batch {
    std::vector<float> position, uv;
    void clear()
    {
        position.clear();
        uv.clear();
    }
    void add(const float p[][3], const float t[][2], int count)
    {
        for (int k = 1; k + 1 < count; k++)
            for (int v : {0, k, k + 1}) {
                position.insert(position.end(), p[v], p[v] + 3);
                uv.insert(uv.end(), t[v], t[v] + 2);
            }
    }
    void draw()
    {
        if (position.empty())
            return;
        glVertexPointer(3, GL_FLOAT, 0, position.data());
        glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(position.size() / 3));
        clear();
    }
};

std::vector<ground_fan> frame_fans;
fan_batch batch;

} // namespace

void ground_draw(track *r)
{
    if (!ground_gl_sync(r))
        return;
    ground_fog_apply(r);
    ground_frame_prepare(r);
    ground_fans_collect(r, &frame_fans);

    int arrays = !ground_immediate_mode;
    if (arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glColor4ub(255, 255, 255, 255);
    unsigned last_texture = 0;
    int last_level = -1;
    float position[ground_fan_max][3], uv[ground_fan_max][2];
    for (const ground_fan &fan : frame_fans) {
        if (fan.texture != last_texture || fan.t != last_level) {
            if (arrays)
                batch.draw();
            glDisable(GL_BLEND);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, fan.texture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
            last_texture = fan.texture;
            last_level = fan.t;
        }
        ground_fan_vertices(r, fan, position, uv);
        if (arrays) {
            batch.add(position, uv, fan.count);
        } else {
            glBegin(GL_TRIANGLE_FAN);
            for (int k = 0; k < fan.count; k++) {
                glTexCoord2f(uv[k][0], uv[k][1]);
                glVertex3f(position[k][0], position[k][1], position[k][2]);
            }
            glEnd();
        }
    }
    if (arrays) {
        batch.draw();
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    render_stats.ground_polygons.count = r->fan_vertex_count;
    ground_frame_advance(r);
}
