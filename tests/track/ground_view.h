// A view of the ground for the GL tests and the benchmark: a camera (position and a 3 x 3
// orientation whose columns are right, up and backward) with its projection, and one frame of
// the ground composited and drawn from it. The window and the read-back are the frame-check
// helper's (tests/frame_check.h) in the tests.
#pragma once
#include "track/ground.h"
#include "track/ground_gl.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <cmath>

constexpr float ground_view_sky[3] = {0.45f, 0.65f, 0.95f};

struct ground_camera {
    float position[3];
    float orientation[3][3]; // columns: right, up, backward
};

// A camera at eye looking toward target, the world's y up.
inline ground_camera ground_camera_looking(const float eye[3], const float target[3])
{
    ground_camera c;
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float len = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float &v : back)
        v /= len;
    float up_world[3] = {0, 1, 0};
    if (std::fabs(back[1]) > 0.999f)
        up_world[1] = 0, up_world[2] = -1;
    float right[3] = {up_world[1] * back[2] - up_world[2] * back[1], up_world[2] * back[0] - up_world[0] * back[2],
                      up_world[0] * back[1] - up_world[1] * back[0]};
    len = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    for (float &v : right)
        v /= len;
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    for (int k = 0; k < 3; k++) {
        c.position[k] = eye[k];
        c.orientation[k][0] = right[k];
        c.orientation[k][1] = up[k];
        c.orientation[k][2] = back[k];
    }
    return c;
}

// Stores the camera in the record and sets the projection and model-view for it.
inline void ground_view_set(track *r, const ground_camera &c, int w, int h, float fov_degrees = 60)
{
    for (int k = 0; k < 3; k++) {
        r->camera_pos[k] = c.position[k];
        r->camera_dir[k] = -c.orientation[k][2];
    }
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double near_plane = 1, far_plane = 4000;
    double top = near_plane * std::tan(fov_degrees * 3.14159265 / 360), right = top * w / h;
    glFrustum(-right, right, -top, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    // The inverse of the camera's rotation is its transpose.
    float m[16] = {};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            m[col * 4 + row] = c.orientation[col][row];
    for (int row = 0; row < 3; row++) {
        float t = 0;
        for (int k = 0; k < 3; k++)
            t -= c.orientation[k][row] * c.position[k];
        m[12 + row] = t;
    }
    m[15] = 1;
    glLoadMatrixf(m);
}

// Composites and draws one frame of the ground from the camera into the back buffer.
inline void ground_view_frame(track *r, const ground_camera &c, int w, int h)
{
    r->camera_pos[0] = c.position[0], r->camera_pos[1] = c.position[1], r->camera_pos[2] = c.position[2];
    ground_textures_update(r);
    glClearColor(ground_view_sky[0], ground_view_sky[1], ground_view_sky[2], 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    ground_view_set(r, c, w, h);
    ground_draw(r);
}
