// The 2D canvas and the widget records' drawing: the menu canvas's pen and pixel scale, hit
// rectangles and bar ends recorded where the records land, and records with odd values (no
// options, an empty range, a cursor past the text) drawn and edited without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/ui.h"

namespace {

TEST(ui_canvas, MenuCanvasOnWideAndTallWindows)
{
    // 1600 x 900 (16:9), 20 units per height: a 1200 x 900 canvas with 200-pixel margins.
    ui_draw d = ui_draw_for(1.6f, 0.9f, 1600, 900);
    ui_begin_menu(&d, 20, 0, 0);
    EXPECT_FLOAT_EQ(d.t.pixel_x, 45);
    EXPECT_FLOAT_EQ(d.t.pixel_y, -45);
    EXPECT_NEAR(d.t.pen_x * d.t.pixel_x, 200, 1e-3);
    widget_button b{"Go", {}};
    button_draw(&d, &b, 0, 4, 0.5f);
    EXPECT_NEAR(b.rect.x0, 200, 1); // truncated from float units
    EXPECT_NEAR(b.rect.x1, 380, 1);
    EXPECT_EQ(b.rect.y0, -45);
    EXPECT_EQ(b.rect.y1, 0);
    // The canvas's left edge in camera space sits at -4/3 H.
    float cx, cy;
    ui_to_camera(&d, 0, 0, &cx, &cy);
    EXPECT_NEAR(cx, -1.2f, 1e-6);
    EXPECT_NEAR(cy, 0.9f, 1e-6);

    // 768 x 1024 (portrait): the canvas is the full width, centred vertically.
    ui_draw t = ui_draw_for(1.0f, 1.3333333f, 768, 1024);
    ui_begin_menu(&t, 24, 0, -2);
    EXPECT_NEAR(t.t.pixel_x, 768 / 32.0f, 1e-4);
    // The canvas top lies (1024 - 576) / 2 = 224 pixels down; two units more.
    widget_button c{"Go", {}};
    button_draw(&t, &c, 0, 4, 0.5f);
    EXPECT_NEAR(c.rect.y1, 224 + 2 * 24, 1);
    EXPECT_EQ(c.rect.x0, 0);
}

TEST(ui_canvas, OverlayLinesAndTranslations)
{
    ui_draw d = ui_draw_for(1.0f, 0.75f, 1024, 768);
    ui_begin_overlay(&d, 50);
    ui_text(&d, ui_white, 0, 0, 0, "line 0");
    ASSERT_EQ(d.items.size(), 1u);
    // Line 0 lies along the top edge: its bottom is one unit below it.
    EXPECT_NEAR(d.items[0].y, 0.75f - 1.5f / 50, 1e-6);
    EXPECT_NEAR(d.items[0].x, -1, 1e-6);
    EXPECT_NEAR(d.items[0].size, 1.5f / 50, 1e-6);
    ui_push(&d);
    ui_translate(&d, 2, -3);
    ui_scale(&d, 0.5f);
    EXPECT_NEAR(d.t.pen_x, 4, 1e-6);
    EXPECT_NEAR(d.t.pixel_x, 768 / 50.0f / 2, 1e-4);
    ui_pop(&d);
    EXPECT_NEAR(d.t.pen_x, 0, 1e-6);
    // Popping an empty stack keeps the canvas.
    ui_pop(&d);
    ui_pop(&d);
    EXPECT_NEAR(d.t.pen_y, -1, 1e-6);
}

TEST(ui_widgets, SliderRecordsItsBarAndFillsItsFraction)
{
    ui_draw d = ui_draw_for(1.6f, 0.9f, 1600, 900);
    ui_begin_menu(&d, 20, 0, 0);
    widget_slider s;
    s.label = "Laps";
    s.minimum = 0;
    s.maximum = 100;
    s.value = 25;
    slider_draw(&d, &s, 1, 10, 0, 0.5f);
    EXPECT_EQ(s.bar_start, (int)((d.t.pen_x + 5 + ui_border) * 45));
    EXPECT_EQ(s.bar_end, (int)((d.t.pen_x + 10) * 45));
    // A click a quarter of the way along the bar sets 25 with the records as drawn.
    cursor_x = s.bar_start + (s.bar_end - s.bar_start) / 4;
    cursor_y = (s.rect.y0 + s.rect.y1) / 2;
    s.value = 0;
    slider_event(&s, menu_keys[menu_key_cursor_left]);
    EXPECT_NEAR(s.value, 25, 1);
}

TEST(ui_widgets, OddRecordsDrawAndEditWithoutHarm)
{
    ui_draw d = ui_draw_for(1.0f, 0.75f, 800, 600);
    ui_begin_menu(&d, 32, 0, 0);
    // A choice with no options, or an index off its list.
    widget_choice empty;
    empty.label = "Video Mode";
    EXPECT_STREQ(choice_text(&empty), "");
    choice_draw(&d, &empty, 1, 20, 0.5f, 0.4f);
    choice_event(&empty, menu_keys[menu_key_right]);
    choice_event(&empty, menu_keys[menu_key_left]);
    EXPECT_EQ(empty.index, 0);
    static const char *const two[] = {"a", "b"};
    widget_choice off;
    off.options = two;
    off.count = 2;
    off.index = 7;
    EXPECT_STREQ(choice_text(&off), "");
    off.index = 1;
    EXPECT_STREQ(choice_text(&off), "b");

    // A number whose range has no length, or steps of 0, or a value that is not finite.
    widget_slider flat;
    flat.label = "Flat";
    flat.minimum = flat.maximum = flat.value = 5;
    flat.step = 0;
    slider_draw(&d, &flat, 0, 20, 0, 0.5f);
    slider_event(&flat, menu_keys[menu_key_right]);
    EXPECT_EQ(flat.value, 5);
    cursor_x = flat.bar_start + 1;
    cursor_y = (flat.rect.y0 + flat.rect.y1) / 2;
    slider_event(&flat, menu_keys[menu_key_cursor_left]);
    EXPECT_EQ(flat.value, 5);
    widget_slider zero_step;
    zero_step.maximum = 10;
    zero_step.step = 0;
    zero_step.value = 3;
    slider_event(&zero_step, menu_keys[menu_key_left]);
    EXPECT_EQ(zero_step.value, 3);
    flat.value = NAN;
    slider_draw(&d, &flat, 0, 20, 0, 0.5f);
    for (const ui_vertex &v : d.vertices)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    widget_slider s;
    s.maximum = 100;
    for (const char *bad : {"nan", "inf", "-inf", "abc", ""})
        EXPECT_EQ(slider_set_text(&s, bad), 0) << bad;
    EXPECT_EQ(slider_set_text(&s, "1e9"), 1);
    EXPECT_EQ(s.value, 100);

    // A text field whose cursor lies past a shorter new text keeps every typed character.
    widget_textfield f;
    f.label = "Name";
    textfield_set_text(&f, "a long name");
    f.cursor = 11;
    textfield_set_text(&f, "ab");
    textfield_draw(&d, &f, 1, 20, 0, 0.4f);
    textfield_event(&f, 'c');
    EXPECT_STREQ(f.text, "abc");
    EXPECT_EQ(f.cursor, 3);
    f.cursor = 50;
    textfield_event(&f, 8);
    EXPECT_STREQ(f.text, "ab");
    // The cursor box is drawn only within the text.
    size_t before = d.items.size();
    textfield_draw_cursor(&d, &f, ui_white, 3);
    EXPECT_EQ(d.items.size(), before);
    textfield_draw_cursor(&d, &f, ui_white, 2);
    EXPECT_EQ(d.items.size(), before + 1);
}

TEST(ui_widgets, PairsFollowSelectionAndFlags)
{
    ui_draw d = ui_draw_for(1.0f, 0.75f, 800, 600);
    ui_begin_menu(&d, 32, 0, 0);
    widget_button b{"Quit", {}};
    const struct {
        int selected, flags;
        ui_color text;
    } cases[] = {{1, 0, ui_pair_selected.text}, {0, 1, ui_pair_flagged.text}, {0, 0, ui_pair_plain.text}};
    for (const auto &c : cases) {
        d.items.clear();
        button_draw_flagged(&d, &b, c.selected, 10, 0.5f, c.flags);
        ASSERT_FALSE(d.items.empty());
        EXPECT_EQ(d.items.back().text, "Quit");
        EXPECT_EQ(d.items.back().color.r, c.text.r);
    }
    d.items.clear();
    button_draw(&d, &b, 1, 10, 0.5f);
    // The box: four strips and the grown box, then the label.
    ASSERT_EQ(d.items.size(), 6u);
    EXPECT_EQ(d.vertices[d.items[4].first].c.a, ui_pair_selected.box.a);
}

} // namespace
