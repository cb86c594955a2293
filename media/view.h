// Projection and the loading screen: the 3D view's frustum for the window's size, and the
// title picture with a message that the game shows while it loads. The maths is plain code
// (media/view.cpp); the drawing is on the GL side (media/view_gl.cpp).
#pragma once

struct tavl_window;

// Half-extents of the view on the plane z = -1 of eye space (written by projection_set).
extern float view_half_width, view_half_height;

constexpr float projection_near = 0.25f;  // feet
constexpr float projection_far = 5000.0f; // feet
constexpr float projection_wide_aspect = 4.0f / 3.0f;
constexpr int loading_text_lines = 25;       // text lines per window height on the loading screen
constexpr float build_stamp_unit = 1.0f / 16; // of the view's half height
constexpr const char *build_stamp = "2011-05-24 snapshot";
constexpr const char *title_texture_name = "!@title.ppm";

// The title texture id the loading screen shows (the start-up loads "!@title.ppm").
extern unsigned loading_title_texture;

struct projection_values {
    float half_width = 0, half_height = 0;           // W and H
    float left = 0, right = 0, bottom = 0, top = 0; // the glFrustum box at the near plane
};
// 0 for a zero-sized (or non-finite) window, which never reaches the projection.
int projection_compute(float width, float height, float fov_degrees, projection_values *out);

// GL side. Viewport and projection for a window of width x height pixels; GL_MODELVIEW
// current with the identity afterwards. A zero-sized window changes nothing (0).
int projection_set(float width, float height);
// One loading frame inside a frame the caller began; a message is also logged.
void loading_screen_draw(const char *message);
// A loading frame of its own, between the game's frames (the track load and the race reset):
// begins the window's frame when it can be drawn, uploads what the loaders prepared, draws
// the loading screen and swaps.
void loading_screen_frame(tavl_window *window, const char *message);
