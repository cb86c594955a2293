// The editor's view, its headless half: everything one editor frame shows, as plain records
// the GL side (editor/editor_gl.cpp) draws. The map overlay of the current mode (brush
// circles, the Snap block, gradients and their profile graph, timing gates, billboards, statue
// and decal symbols) is in map feet; the panel down the left is the widget kit's drawing list
// on the overlay canvas of 64 text lines per window height. Building the frame also sets the hit
// rectangles of the panel's widgets (in window pixels), hiding those the mode does not show,
// so picking the panel needs no drawing.
#pragma once
#include "editor/editor.h"
#include "media/ui.h"

#include <string>
#include <vector>

constexpr int editor_view_units = 64;       // text lines per window height
constexpr float editor_panel_width = 21;    // the panel's box
constexpr float editor_panel_fade = 0.25f;  // its fading right edge
constexpr float editor_panel_hit_width = 20;
constexpr float editor_row_height = 1.5f;
constexpr float editor_widget_width = 20;
constexpr float editor_panel_margin = 0.5f;
constexpr int editor_circle_segments = 64;
constexpr float editor_decal_view_reach = 100; // decals shown this near the mouse

struct view_color {
    float r = 1, g = 1, b = 1, a = 1;
};

// A flat band in the ground plane, radius - width/2 to radius + width/2.
struct view_ring {
    float x = 0, z = 0, radius = 0, width = 0;
    view_color color;
};
// A line through map points (x, z pairs), closed back to its first point when closed.
struct view_path {
    std::vector<float> xz;
    int closed = 0;
    view_color color;
};
// A filled quad of four map points.
struct view_quad {
    float xz[8] = {};
    view_color color;
};
// Text laid flat on the map at (x, z), a line `scale` feet high.
struct view_label {
    float x = 0, z = 0, scale = 1;
    std::string text;
    view_color color;
};
struct editor_frame {
    float px = 0, pz = 0; // the map point under the mouse
    float k = 0;          // feet per pixel
    float m = 0;          // the symbols' unit
    float r = 0;          // the pick radius
    float view_x = 0, view_z = 0;
    float scale = 0;      // window heights per foot x 2: 2^Zoom x 2 / world_size
    int texture_passes = 1;        // ground texture updates this frame (4 while decals are edited)
    int keep_texture_reduction = 0; // decals keep the player's detail, the rest draw coarser
    std::vector<view_ring> rings;
    std::vector<view_path> paths;
    std::vector<view_quad> quads;
    std::vector<view_label> labels;
    ui_draw panel; // the panel, drawn with the widget kit over the map
};

// The ground texture reduction the view draws with, outside the decal mode.
constexpr int editor_view_texture_reduction = 6;

// One frame of the editor view for the mouse at (cursor_x, cursor_y).
void editor_frame_build(editor_frame *out);
// The 65 points of a circle of 64 segments.
void editor_circle(view_path *out, float cx, float cz, float radius);
