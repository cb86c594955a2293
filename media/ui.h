// The 2D canvas of the menus, the HUD, the overlay and the console, and the drawing of the
// widget records on it. Drawing here fills a plain list of shapes and texts in camera space
// at depth -1, so the layouts, hit rectangles, strings and colours are plain code that tests
// read; the GL side (media/ui_gl.cpp) draws the list. The pen follows every translation, so
// each record learns where it lands in window pixels for the mouse of the next frame.
#pragma once
#include <string>
#include <vector>

#include "media/widget.h"

struct ui_color {
    float r = 1, g = 1, b = 1, a = 1;
};
// The kit draws every box with a pair {box colour, text colour}.
struct ui_pair {
    ui_color box, text;
};
extern const ui_pair ui_pair_normal, ui_pair_selected, ui_pair_plain, ui_pair_flagged, ui_pair_label,
    ui_pair_green, ui_pair_green_bright;
extern const ui_color ui_white, ui_black;

constexpr float ui_border = 0.125f;
constexpr float ui_menu_aspect = 4.0f / 3.0f;

struct ui_vertex {
    float x = 0, y = 0; // camera space at depth -1
    float s = 0, t = 0; // texture coordinates
    ui_color c;
};

enum ui_shape { ui_shape_triangles, ui_shape_quad_strip, ui_shape_text };

struct ui_item {
    int shape = ui_shape_triangles;
    unsigned texture = 0; // 0: untextured
    int first = 0, count = 0; // vertices of a shape
    // A text: the line's bottom-left corner and one line's height, in camera space.
    float x = 0, y = 0, size = 1;
    ui_color color;
    int shadow = 0;
    std::string text;
};

// Camera = origin + scale x canvas point.
struct ui_transform {
    float ox = 0, oy = 0, scale = 1;
    float pen_x = 0, pen_y = 0;     // units from the window's top-left corner, y upwards
    float pixel_x = 1, pixel_y = -1; // window pixels per unit
};

// One frame's 2D drawing: the view's half-extents and the window size it is laid out for,
// the current canvas and what has been drawn.
struct ui_draw {
    float half_width = 1, half_height = 0.75f; // `view_half_width`, `view_half_height`
    int frame_width = 1, frame_height = 1;
    ui_transform t;
    std::vector<ui_transform> stack;
    std::vector<ui_vertex> vertices;
    std::vector<ui_item> items;
};

// A list laid out for the current view (`view_half_*`) and window (`loop`'s frame size is the
// caller's): frame sizes below 1 count as 1.
ui_draw ui_draw_for(float half_width, float half_height, int frame_width, int frame_height);

// Width of a text in line heights with the main font (0 without fonts).
float ui_text_width(const char *text);

// Canvases. Both start from the identity; ui_end is a no-op kept for the drawing's shape.
// The menu canvas: the largest 4:3 rectangle centred in the window, n units high, its origin
// the top-left corner moved by (x, y) units (y upwards).
void ui_begin_menu(ui_draw *d, float n, float x, float y);
// One unit is 1/lines of the window height, the origin one unit below the top-left corner.
void ui_begin_overlay(ui_draw *d, float lines);
void ui_end(ui_draw *d);
void ui_push(ui_draw *d);
void ui_pop(ui_draw *d);
// Moves the drawing and the pen by (dx, dy) units.
void ui_translate(ui_draw *d, float dx, float dy);
// Units become k times as large (the pen and pixel scale follow).
void ui_scale(ui_draw *d, float k);
// A canvas point in camera space.
void ui_to_camera(const ui_draw *d, float x, float y, float *cx, float *cy);

// Shapes in canvas units.
void ui_fill_rect(ui_draw *d, ui_color c, float x0, float y0, float x1, float y1);
void ui_frame_box(ui_draw *d, ui_color c, float x0, float y0, float x1, float y1);
// A textured quad: corners in canvas units, texture coordinates of the first and the opposite corner.
void ui_textured_rect(ui_draw *d, unsigned texture, ui_color c, float x0, float y0, float x1, float y1, float s0,
                      float t0, float s1, float t1);
// Triangles and strips in canvas units: the vertices' x, y are canvas units on entry.
void ui_shape_add(ui_draw *d, int shape, unsigned texture, const std::vector<ui_vertex> &vertices);

// Texts: one line high at (x, y) of the canvas.
void ui_text(ui_draw *d, ui_color c, int shadow, float x, float y, const char *text);
void ui_text_centered(ui_draw *d, ui_color c, int shadow, float x0, float x1, float y, const char *text);
void ui_text_right(ui_draw *d, ui_color c, int shadow, float x, float y, const char *text);
// A box one unit high from x = 0 to max(width, text width) with a border, the text placed by
// alignment (0 left, 0.5 centred, 1 right).
void ui_label_box(ui_draw *d, const char *text, ui_color text_color, ui_color box_color, float width,
                  float alignment);

// The widget records: each records its hit rectangle at the pen, then draws.
void widget_draw_box(ui_draw *d, widget_rect *rect, const char *label, float width, float alignment, ui_color text,
                     ui_color box);
void button_draw(ui_draw *d, widget_button *button, int selected, float width, float alignment);
// Flag bit 0: the flagged pair when not selected.
void button_draw_flagged(ui_draw *d, widget_button *button, int selected, float width, float alignment, int flags);
void choice_draw(ui_draw *d, widget_choice *choice, int selected, float width, float alignment, float fraction);
void slider_draw(ui_draw *d, widget_slider *slider, int selected, float width, float alignment, float fraction);
void textfield_draw(ui_draw *d, widget_textfield *field, int focused, float width, float alignment, float fraction);
// An opaque box over the character at the position (a space's width at the end); nothing past the end.
void textfield_draw_cursor(ui_draw *d, const widget_textfield *field, ui_color c, int position);

// The choice's current option text, "" when it has none (no options, or an index off the list).
const char *choice_text(const widget_choice *choice);
// The items of a list whose text contains the needle (tests and checks).
int ui_find_text(const ui_draw &d, const char *text);

// GL side: draws the list (blending on, depth test off), then leaves GL as it found it.
void ui_render(const ui_draw &d);
