// A view of the ground for the GL tests and the benchmark: a window under Xvfb, the sample
// track loaded with its tile textures, a camera (position and a 3 x 3 orientation whose columns
// are right, up and backward) with its projection, and the back buffer read back.
#pragma once
#include "data/helpers.h"
#include "media/glcaps.h"
#include "media/image.h"
#include "media/model.h"
#include "media/texture.h"
#include "platform/window.h"
#include "track/ground.h"
#include "track/ground_gl.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr float ground_view_sky[3] = {0.45f, 0.65f, 0.95f};

struct ground_view_window {
    tavl_window *window = nullptr;
    tavl_surface *surface = nullptr;
    int width = 0, height = 0;
    bool open(int w, int h)
    {
        const char *display = getenv("DISPLAY");
        if (!display || !display[0])
            return false;
        window = tavl_gl_open("Kalvora ground", w, h, 24, 8, 16, 0, 0);
        width = w;
        height = h;
        return window != nullptr;
    }
    bool begin()
    {
        surface = nullptr;
        for (int i = 0; i < 200 && !surface; i++)
            surface = tavl_gl_begin_frame(window);
        return surface != nullptr;
    }
    void end() { tavl_gl_end_frame(window); }
    ~ground_view_window()
    {
        if (window) {
            if (begin()) {
                ground_gl_free();
                end();
            }
            tavl_gl_close(window);
        }
    }
};

// The capabilities the GL side of the ground asks for, from the extension string.
inline void ground_view_caps()
{
    // A new context: the texture table's names belonged to the last one.
    textures_forget();
    models_forget();
    const char *ext = (const char *)glGetString(GL_EXTENSIONS);
    gl_caps.texture_units = 1;
    gl_caps.has_fbo = ext && strstr(ext, "GL_EXT_framebuffer_object") ? 1 : 0;
    gl_caps.has_generate_mipmap = ext && strstr(ext, "GL_SGIS_generate_mipmap") ? 1 : 0;
}

// The tile types' textures as GL names, read from the data set where the track's loader
// found none (without a texture layer that uploads them).
inline std::vector<GLuint> ground_view_tile_textures(track *r, const std::vector<std::string> &names)
{
    std::vector<GLuint> made;
    for (int t = 0; t < r->tile_count && t < (int)names.size(); t++) {
        if (r->tile_textures[t])
            continue;
        uint8_t *pixels = nullptr;
        int w = 0, h = 0, channels = 0;
        if (!png_read_texture(names[t].c_str(), &pixels, &w, &h, &channels) || !pixels) {
            free(pixels);
            continue;
        }
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
        size_t offset = 0;
        for (int level = 0, lw = w, lh = h;; level++) {
            glTexImage2D(GL_TEXTURE_2D, level, (GLint)format, lw, lh, 0, format, GL_UNSIGNED_BYTE, pixels + offset);
            offset += (size_t)lw * lh * channels;
            if (lw == 1 && lh == 1)
                break;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        free(pixels);
        r->tile_textures[t] = id;
        made.push_back(id);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return made;
}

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

// The back buffer, rows top to bottom.
inline std::vector<uint8_t> ground_view_read(int w, int h)
{
    std::vector<uint8_t> raw((size_t)w * h * 3), rows(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < h; y++)
        memcpy(&rows[(size_t)y * w * 3], &raw[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    return rows;
}

// png_write_rgb takes the bottom row first.
inline bool ground_view_save(const std::vector<uint8_t> &rows, int w, int h, const std::string &path)
{
    std::vector<uint8_t> flipped(rows.size());
    for (int y = 0; y < h; y++)
        memcpy(&flipped[(size_t)y * w * 3], &rows[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    return png_write_rgb(path.c_str(), flipped.data(), w, h) != 0;
}
