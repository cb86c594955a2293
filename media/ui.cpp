// The 2D canvas and the widget records' drawing as a plain list of shapes and texts.
#include "media/ui.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/font.h"

// Turns drawing calls into a list for a renderer: shapes append vertices already in camera space
// plus an item naming their range, texts become items with a position and size. The current
// transform describes one canvas twice, as a camera origin and scale and as a pen with pixels per
// unit. Moves and scales change both together, so a widget's hit rectangle matches where it is
// drawn. A canvas must be begun first, since that sets the transform. Items keep call order.
const ui_pair ui_pair_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const ui_pair ui_pair_selected = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const ui_pair ui_pair_plain = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const ui_pair ui_pair_flagged = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const ui_pair ui_pair_label = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const ui_pair ui_pair_green = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const ui_pair ui_pair_green_bright = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const ui_color ui_white = {1, 1, 1, 1};
const ui_color ui_black = {0, 0, 0, 1};

// Bad extents leave both defaults, 1 and 0.75, in place and never a mix, since ui_begin_menu
// divides by the height.
ui_draw ui_draw_for(float half_width, float half_height, int frame_width, int frame_height)
{
    ui_draw d;
    if (std::isfinite(half_width) && std::isfinite(half_height) && half_width > 0 && half_height > 0) {
        d.half_width = half_width;
        d.half_height = half_height;
    }
    d.frame_width = frame_width > 0 ? frame_width : 1;
    d.frame_height = frame_height > 0 ? frame_height : 1;
    return d;
}

float ui_text_width(const char *text)
{
    return text ? text_width(text) : 0;
}

// The window's shape decides which side limits the 4:3 area, and the pen starts past the empty
// bar. With W = 2, H = 1, n = 20 and a 1200x600 frame, the scale is 0.1 and the pen starts at 20 /
// 3 units of 30 pixels, 200 pixels from the left. n must be above zero.
void ui_begin_menu(ui_draw *d, float n, float x, float y)
{
    const float W = d->half_width, H = d->half_height;
    ui_transform &t = d->t;
    if (W / H > ui_menu_aspect) {
        t.scale = 2 * H / n;
        t.ox = -ui_menu_aspect * H + t.scale * x;
        t.oy = H + t.scale * y;
        t.pen_x = x + (W - ui_menu_aspect * H) * n / (2 * H);
        t.pen_y = y;
        t.pixel_x = (float)d->frame_height / n;
    } else {
        // Here the width is the limit, so the area is 2W wide and 1.5W high. With W = H = 1, n =
        // 24 and a 640x640 frame, the pen starts at -4 units of 20 pixels, below an 80 pixel bar.
        t.scale = 1.5f * W / n;
        t.ox = -W + t.scale * x;
        t.oy = 0.75f * W + t.scale * y;
        t.pen_x = x;
        t.pen_y = y - (H - 0.75f * W) * (ui_menu_aspect * n) / (2 * W);
        t.pixel_x = (float)d->frame_width / (ui_menu_aspect * n);
    }
    // Pen y grows upwards and pixel rows downwards, hence the sign.
    t.pixel_y = -t.pixel_x;
}

void ui_begin_overlay(ui_draw *d, float lines)
{
    ui_transform &t = d->t;
    t.scale = 2 * d->half_height / lines;
    t.ox = -d->half_width;
    t.oy = d->half_height - t.scale;
    t.pen_x = 0;
    // One unit down, in step with oy, so a record drawn at y = 0 gets a hit rectangle that starts
    // at pixel row 0.
    t.pen_y = -1;
    t.pixel_x = (float)d->frame_height / lines;
    t.pixel_y = -t.pixel_x;
}

// Forgets pushes that were not popped, so they cannot reach the next canvas.
void ui_end(ui_draw *d)
{
    d->stack.clear();
}

void ui_push(ui_draw *d)
{
    d->stack.push_back(d->t);
}

void ui_pop(ui_draw *d)
{
    if (d->stack.empty())
        return;
    d->t = d->stack.back();
    d->stack.pop_back();
}

// The camera origin needs the offset scaled, while the pen is counted in units and takes it as it
// is.
void ui_translate(ui_draw *d, float dx, float dy)
{
    ui_transform &t = d->t;
    t.ox += t.scale * dx;
    t.oy += t.scale * dy;
    t.pen_x += dx;
    t.pen_y += dy;
}

// The origin stays put, so the pen shrinks as the pixels per unit grow: for k = 2, a pen of 6 at
// 20 pixels becomes 3 at 40, still pixel 120. A k that is not positive and finite is ignored.
void ui_scale(ui_draw *d, float k)
{
    if (!(k > 0) || !std::isfinite(k))
        return;
    ui_transform &t = d->t;
    t.scale *= k;
    t.pen_x /= k;
    t.pen_y /= k;
    t.pixel_x *= k;
    t.pixel_y *= k;
}

void ui_to_camera(const ui_draw *d, float x, float y, float *cx, float *cy)
{
    *cx = d->t.ox + d->t.scale * x;
    *cy = d->t.oy + d->t.scale * y;
}

static ui_vertex vertex_at(const ui_draw *d, float x, float y, ui_color c, float s = 0, float t = 0)
{
    ui_vertex v;
    ui_to_camera(d, x, y, &v.x, &v.y);
    v.s = s;
    v.t = t;
    v.c = c;
    return v;
}

// Call it after appending the vertices, with first taken before: the count is whatever was added
// in between.
static void add_item(ui_draw *d, int shape, unsigned texture, int first)
{
    ui_item item;
    item.shape = shape;
    item.texture = texture;
    item.first = first;
    item.count = (int)d->vertices.size() - first;
    d->items.push_back(item);
}

void ui_textured_rect(ui_draw *d, unsigned texture, ui_color c, float x0, float y0, float x1, float y1, float s0,
                      float t0, float s1, float t1)
{
    int first = (int)d->vertices.size();
    ui_vertex a = vertex_at(d, x0, y0, c, s0, t0), b = vertex_at(d, x1, y0, c, s1, t0);
    ui_vertex e = vertex_at(d, x1, y1, c, s1, t1), f = vertex_at(d, x0, y1, c, s0, t1);
    for (const ui_vertex &v : {a, b, e, a, e, f})
        d->vertices.push_back(v);
    add_item(d, ui_shape_triangles, texture, first);
}

void ui_fill_rect(ui_draw *d, ui_color c, float x0, float y0, float x1, float y1)
{
    ui_textured_rect(d, 0, c, x0, y0, x1, y1, 0, 0, 0, 0);
}

void ui_frame_box(ui_draw *d, ui_color c, float x0, float y0, float x1, float y1)
{
    const float b = ui_border;
    float left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
    float bottom = y0 < y1 ? y0 : y1, top = y0 < y1 ? y1 : y0;
    ui_fill_rect(d, c, left - b, top, right + b, top + b);
    ui_fill_rect(d, c, left - b, bottom - b, right + b, bottom);
    ui_fill_rect(d, c, left - b, bottom, left, top);
    ui_fill_rect(d, c, right, bottom, right + b, top);
    ui_fill_rect(d, c, left - b, bottom - b, right + b, top + b);
}

void ui_shape_add(ui_draw *d, int shape, unsigned texture, const std::vector<ui_vertex> &vertices)
{
    int first = (int)d->vertices.size();
    for (const ui_vertex &v : vertices)
        d->vertices.push_back(vertex_at(d, v.x, v.y, v.c, v.s, v.t));
    add_item(d, shape, texture, first);
}

void ui_text(ui_draw *d, ui_color c, int shadow, float x, float y, const char *text)
{
    if (!text || !*text)
        return;
    ui_item item;
    item.shape = ui_shape_text;
    ui_to_camera(d, x, y, &item.x, &item.y);
    item.size = d->t.scale;
    item.color = c;
    item.shadow = shadow;
    // The item owns a copy, so callers may pass a local buffer, as slider_draw does.
    item.text = text;
    d->items.push_back(item);
}

void ui_text_centered(ui_draw *d, ui_color c, int shadow, float x0, float x1, float y, const char *text)
{
    ui_text(d, c, shadow, x0 + (x1 - x0 - ui_text_width(text)) / 2, y, text);
}

void ui_text_right(ui_draw *d, ui_color c, int shadow, float x, float y, const char *text)
{
    ui_text(d, c, shadow, x - ui_text_width(text), y, text);
}

void ui_label_box(ui_draw *d, const char *text, ui_color text_color, ui_color box_color, float width,
                  float alignment)
{
    float tw = ui_text_width(text);
    float w = width > tw ? width : tw;
    ui_frame_box(d, box_color, 0, 0, w, 1);
    // Alignment shares out the spare width: in a box of 10, a text of 4 with 0.5 starts at 3.
    ui_text(d, text_color, 0, (w - tw) * alignment, 0, text);
}

// Must run before the record moves the canvas, because it takes the pen as the record's left end.
static void record_rect(const ui_draw *d, widget_rect *rect, float width)
{
    if (rect)
        *rect = widget_rect_at(d->t.pen_x, d->t.pen_y, width, d->t.pixel_x, d->t.pixel_y);
}

void widget_draw_box(ui_draw *d, widget_rect *rect, const char *label, float width, float alignment, ui_color text,
                     ui_color box)
{
    record_rect(d, rect, width);
    ui_label_box(d, label, text, box, width, alignment);
}

void button_draw(ui_draw *d, widget_button *button, int selected, float width, float alignment)
{
    const ui_pair &p = selected ? ui_pair_selected : ui_pair_normal;
    widget_draw_box(d, &button->rect, button->label, width, alignment, p.text, p.box);
}

void button_draw_flagged(ui_draw *d, widget_button *button, int selected, float width, float alignment, int flags)
{
    const ui_pair &p = selected ? ui_pair_selected : (flags & 1) ? ui_pair_flagged : ui_pair_plain;
    widget_draw_box(d, &button->rect, button->label, width, alignment, p.text, p.box);
}

const char *choice_text(const widget_choice *choice)
{
    if (!choice->options || choice->index < 0 || choice->index >= choice->count)
        return "";
    const char *t = choice->options[choice->index];
    return t ? t : "";
}

// The borders of label and value meet at fraction * width. With width 20 and fraction 0.4, the
// label box ends at 7.875 and its border at 8, and the value box runs from 8.125 to 20.
void choice_draw(ui_draw *d, widget_choice *choice, int selected, float width, float alignment, float fraction)
{
    const ui_pair &p = selected ? ui_pair_selected : ui_pair_normal;
    record_rect(d, &choice->rect, width);
    ui_label_box(d, choice->label, ui_pair_label.text, ui_pair_label.box, fraction * width - ui_border, 0);
    ui_push(d);
    ui_translate(d, fraction * width + ui_border, 0);
    ui_label_box(d, choice_text(choice), p.text, p.box, (1 - fraction) * width - ui_border, alignment);
    ui_pop(d);
}

// How far along its range a number stands, 0..1; 0 for a range of no length.
static float slider_fraction(const widget_slider *s)
{
    double range = s->maximum - s->minimum;
    // Written as a negation so that a NaN range is caught too.
    if (!(range > 0) || !std::isfinite(range))
        return 0;
    double f = (s->value - s->minimum) / range;
    if (!std::isfinite(f))
        return 0;
    return (float)(f < 0 ? 0 : f > 1 ? 1 : f);
}

void slider_draw(ui_draw *d, widget_slider *slider, int selected, float width, float, float fraction)
{
    const ui_pair &p = selected ? ui_pair_selected : ui_pair_normal;
    char number[64], widest[64];
    snprintf(number, sizeof number, "%.2f", slider->value);
    // The number's column is as wide as 1000.00, or as a larger maximum, so it stays the same
    // while the value changes.
    snprintf(widest, sizeof widest, "%.2f", slider->maximum > 1000 ? slider->maximum : 1000.0);
    float n = ui_text_width(widest);
    record_rect(d, &slider->rect, width);
    const ui_transform &t = d->t;
    // slider_event turns the cursor into a value with these two pixel columns, so they must keep
    // to the layout of the bar drawn below.
    slider->bar_start = (int)((t.pen_x + fraction * width + ui_border) * t.pixel_x);
    slider->bar_end = (int)((t.pen_x + width) * t.pixel_x);
    // Three borders are left free: the label's right one and both of the number's.
    ui_label_box(d, slider->label, ui_pair_label.text, ui_pair_label.box, fraction * width - n - 3 * ui_border, 0);
    ui_push(d);
    ui_translate(d, fraction * width - n - ui_border, 0);
    ui_label_box(d, number, ui_pair_label.text, ui_pair_label.box, n, 1);
    ui_pop(d);
    float x0 = fraction * width + ui_border, x1 = width;
    ui_frame_box(d, p.box, x0, 0, x1, 1);
    float f = slider_fraction(slider);
    if (f > 0)
        ui_fill_rect(d, p.text, x0, 0, x0 + f * (x1 - x0), 1);
}

void textfield_draw_cursor(ui_draw *d, const widget_textfield *field, ui_color c, int position)
{
    int length = (int)strnlen(field->text, sizeof field->text);
    if (position < 0 || position > length)
        return;
    char before[widget_text_max + 1];
    memcpy(before, field->text, (size_t)position);
    before[position] = 0;
    float x0 = ui_text_width(before);
    char one[2] = {position < length ? field->text[position] : ' ', 0};
    float w = ui_text_width(one);
    // Without fonts widths are 0, and half a unit keeps the cursor visible.
    if (w <= 0)
        w = 0.5f;
    c.a = 1;
    ui_fill_rect(d, c, x0, 0, x0 + w, 1);
}

void textfield_draw(ui_draw *d, widget_textfield *field, int focused, float width, float, float fraction)
{
    const ui_pair &p = focused ? ui_pair_selected : ui_pair_normal;
    record_rect(d, &field->rect, width);
    ui_label_box(d, field->label, ui_pair_label.text, ui_pair_label.box, fraction * width - ui_border, 0);
    ui_push(d);
    ui_translate(d, fraction * width + ui_border, 0);
    ui_frame_box(d, p.box, 0, 0, (1 - fraction) * width - ui_border, 1);
    if (focused) {
        ui_color cursor = {0.5f, 0.5f, 1, 1};
        textfield_draw_cursor(d, field, cursor, field->cursor);
    }
    // Drawn after the cursor, so the character under it stays readable.
    ui_text(d, p.text, 0, 0, 0, field->text);
    ui_pop(d);
}

// Counts items, not occurrences, and case matters. The needle must not be null.
int ui_find_text(const ui_draw &d, const char *text)
{
    int n = 0;
    for (const ui_item &item : d.items)
        if (item.shape == ui_shape_text && item.text.find(text) != std::string::npos)
            n++;
    return n;
}
