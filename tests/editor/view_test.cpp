// The editor view's headless half: the map transform, the panel's rows and the hit
// rectangles the mode shows or hides (so a click lands on the widget drawn there), and the
// overlay geometry the tools pick by (handles, rings, brush circles), finite for degenerate
// gates.
#include "editor_fixture.h"

#include "editor/decals.h"
#include "editor/objects.h"
#include "editor/view.h"
#include "media/font.h"
#include "track/ground_tex.h"
#include "track/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int flat(int, int)
{
    return 20;
}

class editor_view : public editor_track {
protected:
    void SetUp() override
    {
        editor_track::SetUp();
        loop.frame_width = 800;
        loop.frame_height = 640; // 10 pixels per text line
        editor_track_files("vw_track", 2, 1.0f, flat);
        fixture_put("vw_track/timing_gates",
                    "checkpoints: 1.5 [2 0 2] [3 0 4] 0 [6 0 6] [0 0 0] firstlap: 0 1 normallap: 0 1\n");
        fixture_put("vw_track/statues", "[3 0 3] 0.5 rock.qm rock.png null\n");
        ASSERT_EQ(fixture_load("vw_track"), 1);
    }
    static bool finite_frame(const editor_frame &f)
    {
        for (const view_path &p : f.paths)
            for (float v : p.xz)
                if (!std::isfinite(v))
                    return false;
        for (const view_ring &r : f.rings)
            if (!std::isfinite(r.x) || !std::isfinite(r.z) || !std::isfinite(r.radius))
                return false;
        for (const view_quad &q : f.quads)
            for (float v : q.xz)
                if (!std::isfinite(v))
                    return false;
        return true;
    }
    static bool has_ring(const editor_frame &f, float x, float z, float radius)
    {
        for (const view_ring &r : f.rings)
            if (std::fabs(r.x - x) < 1e-4f && std::fabs(r.z - z) < 1e-4f && std::fabs(r.radius - radius) < 1e-4f)
                return true;
        return false;
    }
};

TEST_F(editor_view, map_transform)
{
    // Zoom 0 shows the whole 8 ft square over the window height; +1 halves it.
    editor_widgets.zoom.value = 0;
    float x, z;
    editor_cursor_to_map(400, 0, &x, &z);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(z, 0);
    editor_cursor_to_map(400, 640, &x, &z);
    EXPECT_FLOAT_EQ(z, 8);
    editor_widgets.zoom.value = 1;
    editor_cursor_to_map(400, 640, &x, &z);
    EXPECT_FLOAT_EQ(z, 6);
    // An odd width: the centre column is width div 2.
    loop.frame_width = 801;
    editor_cursor_to_map(400, 320, &x, &z);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(z, 4);
}

TEST_F(editor_view, panel_rows_and_the_widgets_each_mode_shows)
{
    struct {
        int mode;
        std::vector<int> shown; // beyond the rows every mode shows
    } cases[] = {
        {editor_raise, {}},
        {editor_billboards, {editor_widget_billboard_spacing, editor_widget_billboard_height}},
        {editor_gradient_placement, {editor_widget_new_gradient, editor_widget_copy_gradient}},
        {editor_gradient_edit,
         {editor_widget_segment_type, editor_widget_granularity, editor_widget_set_from_terrain, editor_widget_flatten}},
        {editor_tilemap, {editor_widget_tile}},
        {editor_decals, {editor_widget_decal_spacing, editor_widget_orientation, editor_widget_hide_different}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        editor_set_mode(c.mode);
        editor_frame f;
        editor_frame_build(&f);
        std::vector<int> visible;
        for (int k = 0; k < editor_widget_dummy; k++)
            if (editor_panel_list[k]->x1 > editor_panel_list[k]->x0)
                visible.push_back(k);
        std::vector<int> want;
        for (int k = 0; k <= editor_widget_radius; k++)
            want.push_back(k);
        want.insert(want.end(), c.shown.begin(), c.shown.end());
        EXPECT_EQ(visible, want);
        // Rows one line high every 1.5 lines from the top, 20 lines wide from x 0.5.
        for (int k = 0; k < editor_mode_count; k++) {
            const widget_rect &r = *editor_panel_list[k];
            EXPECT_EQ(r.x0, 5);
            EXPECT_EQ(r.x1, 205);
            EXPECT_EQ(r.y0, 15 * k);
            EXPECT_EQ(r.y1, 15 * k + 10);
        }
        const widget_rect &dummy = *editor_panel_list[editor_widget_dummy];
        EXPECT_EQ(dummy.x1, 200);
        EXPECT_EQ(dummy.y1, 640);
        for (size_t a = 1; a < visible.size(); a++)
            EXPECT_LE(editor_panel_list[visible[a - 1]]->y1, editor_panel_list[visible[a]]->y0) << "rows overlap";
        // The last two texts: the mouse's map point and height, then the status, on the window.
        std::vector<const ui_item *> texts;
        for (const ui_item &item : f.panel.items)
            if (item.shape == ui_shape_text)
                texts.push_back(&item);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.back()->text, editor.status);
        EXPECT_EQ(texts[texts.size() - 2]->text.find(' ') != std::string::npos, true);
        EXPECT_GT(texts.back()->y, -f.panel.half_height) << "the status line is below the window";
    }
}

// Every widget's label and value, the radius line, the map point and the status are texts of
// the panel's list, each inside its widget's row and half, the panel's own lines below the
// widgets in the panel, and no two texts overlapping, with the game's font widths.
TEST_F(editor_view, panel_texts_stand_in_their_rows_without_overlapping)
{
    ASSERT_EQ(fonts_load(), 1) << "the widths are the game font's";
    editor_panel &p = editor_widgets;
    struct box {
        float x0, y0, x1, y1; // window pixels, y downwards
        std::string text;
    };
    auto texts_of = [](const editor_frame &f) {
        std::vector<box> out;
        const ui_draw &d = f.panel;
        float px = d.frame_height / (2 * d.half_height); // window pixels per camera unit
        for (const ui_item &item : d.items)
            if (item.shape == ui_shape_text) {
                float x0 = (item.x + d.half_width) * px, y1 = (d.half_height - item.y) * px;
                out.push_back({x0, y1 - item.size * px, x0 + ui_text_width(item.text.c_str()) * item.size * px, y1,
                               item.text});
            }
        return out;
    };
    // The text's box inside [a, b] of the rectangle's width and on its row.
    auto in_row = [](const std::vector<box> &texts, const std::string &text, const widget_rect &r, float a, float b) {
        float w = (float)(r.x1 - r.x0);
        for (const box &t : texts)
            if (t.text == text && t.x0 >= r.x0 + a * w - 0.5f && t.x1 <= r.x0 + b * w + 0.5f &&
                std::fabs(t.y0 - r.y0) < 0.5f && std::fabs(t.y1 - r.y1) < 0.5f)
                return true;
        return false;
    };
    auto number = [](double v) {
        char text[64];
        snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    editor.status = "Saved!";
    struct {
        int mode;
        std::vector<widget_button *> buttons;
        std::vector<widget_choice *> choices;
        std::vector<widget_slider *> sliders;
    } cases[] = {
        {editor_raise, {}, {}, {}},
        {editor_billboards, {}, {}, {&p.billboard_spacing, &p.billboard_height}},
        {editor_gradient_placement, {&p.new_gradient, &p.copy_gradient}, {}, {}},
        {editor_gradient_edit, {&p.set_from_terrain, &p.flatten}, {&p.segment_type}, {&p.granularity}},
        {editor_tilemap, {}, {}, {&p.tile}},
        {editor_decals, {}, {&p.orientation, &p.hide_different}, {&p.decal_spacing}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        editor_set_mode(c.mode);
        editor.status = "Saved!";
        c.buttons.push_back(&p.save);
        for (widget_button &b : p.modes)
            c.buttons.push_back(&b);
        c.choices.push_back(&p.submode);
        for (widget_slider *s : {&p.zoom, &p.strength, &p.focus, &p.radius})
            c.sliders.push_back(s);
        editor_frame f;
        editor_frame_build(&f);
        std::vector<box> texts = texts_of(f);
        for (widget_button *b : c.buttons)
            EXPECT_TRUE(in_row(texts, b->label, b->rect, 0, 1)) << b->label;
        for (widget_choice *ch : c.choices) {
            EXPECT_TRUE(in_row(texts, ch->label, ch->rect, 0, 0.5f)) << ch->label;
            EXPECT_TRUE(in_row(texts, choice_text(ch), ch->rect, 0.5f, 1)) << ch->label;
        }
        for (widget_slider *s : c.sliders) {
            EXPECT_TRUE(in_row(texts, s->label, s->rect, 0, 0.5f)) << s->label;
            EXPECT_TRUE(in_row(texts, number(s->value), s->rect, 0, 0.5f)) << s->label;
        }
        // The panel's own lines: the radius after Radius, the map point and the status last,
        // each a row further down from x 0.5, inside the panel and the window.
        ASSERT_GE(texts.size(), 3u);
        const box &status = texts.back(), &point = texts[texts.size() - 2];
        EXPECT_EQ(status.text, "Saved!");
        EXPECT_EQ(std::count(point.text.begin(), point.text.end(), ' '), 2) << point.text;
        EXPECT_FLOAT_EQ(point.x0, 5);
        EXPECT_FLOAT_EQ(status.x0, 5);
        EXPECT_NEAR(status.y0 - point.y0, 15, 0.01f);
        EXPECT_LE(status.y1, 640);
        bool radius_line = false;
        for (const box &t : texts)
            if (t.text.rfind("Actual Radius: ", 0) == 0) {
                radius_line = true;
                EXPECT_NEAR(t.y0, p.radius.rect.y0 + 15, 0.01f);
                EXPECT_FLOAT_EQ(t.x0, 5);
            }
        EXPECT_TRUE(radius_line);
        for (const box &t : texts)
            EXPECT_LE(t.x1, editor_panel_width * 10) << t.text << " runs off the panel";
        for (size_t a = 0; a < texts.size(); a++)
            for (size_t b = a + 1; b < texts.size(); b++) {
                const box &u = texts[a], &v = texts[b];
                bool apart = u.x1 <= v.x0 + 0.01f || v.x1 <= u.x0 + 0.01f || u.y1 <= v.y0 + 0.01f ||
                             v.y1 <= u.y0 + 0.01f;
                EXPECT_TRUE(apart) << '"' << u.text << "\" and \"" << v.text << "\" overlap";
            }
    }
    main_font = font{};
}

TEST_F(editor_view, a_click_on_a_drawn_row_reaches_its_widget)
{
    editor_frame f;
    editor_frame_build(&f);
    // The "Statues" button's row, then the map beside the panel.
    cursor_x = 100;
    cursor_y = 15 * editor_statues + 5;
    editor_key(menu_keys[menu_key_cursor_left], 1);
    editor_key(menu_keys[menu_key_cursor_left], 0);
    EXPECT_EQ(editor.mode, editor_statues);
    editor_frame_build(&f);
    bool lit = false;
    for (const ui_item &item : f.panel.items)
        if (item.shape == ui_shape_text && item.text == "Statues")
            lit = item.color.r == ui_pair_selected.text.r;
    EXPECT_TRUE(lit) << "the current mode's button is drawn selected";
    // Over the panel's background: the dummy, which edits nothing.
    cursor_y = 630;
    editor_refresh_hover();
    EXPECT_EQ(editor.hovered, editor_widget_dummy);
    cursor_x = 600;
    editor_refresh_hover();
    EXPECT_EQ(editor.hovered, -1);
}

TEST_F(editor_view, overlays_lie_where_the_tools_pick)
{
    editor_widgets.zoom.value = 0; // 8 ft over 640 pixels: k = 1/80, m = 1, r = 0.5
    cursor_x = 400;
    cursor_y = 320;

    editor_set_mode(editor_raise);
    editor_frame f;
    editor_frame_build(&f);
    ASSERT_EQ(f.paths.size(), 2u) << "the inner and outer brush circles";
    float k = 8.0f / 640;
    EXPECT_NEAR(f.paths[1].xz[1] - 4, editor_widgets.radius.value * k, 1e-4);
    EXPECT_NEAR(f.paths[0].xz[1] - 4, editor_widgets.radius.value * editor_widgets.focus.value * k, 1e-4);
    EXPECT_EQ(f.paths[0].xz.size(), 2u * 65);

    // Gates: rings at the point and the handle; gate 1 has no length and no vector.
    editor_set_mode(editor_timing_gate);
    editor_frame_build(&f);
    EXPECT_TRUE(finite_frame(f));
    float hx, hz;
    gate_handle(0, &hx, &hz);
    EXPECT_TRUE(has_ring(f, 2, 2, f.r));
    EXPECT_TRUE(has_ring(f, hx, hz, f.r));
    EXPECT_TRUE(has_ring(f, 6, 6, f.r));
    ASSERT_EQ(f.labels.size(), 2u);
    EXPECT_EQ(f.labels[1].text, "1");

    // A statue's symbol: its handle ring where the statue tool picks the handle.
    editor_set_mode(editor_statues);
    editor_frame_build(&f);
    statue_handle(0, f.m, &hx, &hz);
    EXPECT_TRUE(has_ring(f, 3, 3, 0.5f));
    EXPECT_TRUE(has_ring(f, hx, hz, 0.5f));

    // Decals: only those within 100 ft of the mouse.
    the_track.has_decals = 1;
    the_track.decals = {decal{1, 5, 5, 0, 1, 1, 0, 1}, decal{1, 150, 5, 0, 1, 1, 0, 1}};
    decal_grid_rebuild(&the_track);
    editor_set_mode(editor_decals);
    editor_frame_build(&f);
    decal_handle(0, f.m, &hx, &hz);
    EXPECT_TRUE(has_ring(f, hx, hz, 0.5f));
    EXPECT_FALSE(has_ring(f, 150, 5, 0.5f));
    EXPECT_EQ(f.texture_passes, 4);
    EXPECT_EQ(f.keep_texture_reduction, 1);
}

} // namespace
