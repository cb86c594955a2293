// The widget records: hit tests, key and mouse events, and setting them from text.
#include "media/widget.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

const char *const three[] = {"A", "B", "C"};
const char *const yes_no[] = {"No", "Yes"};

// The record refers to the caller's option strings, so those arrays have to outlive it.
widget_choice make_choice(const char *const *options, int count, int index)
{
    widget_choice c;
    c.options = options;
    c.count = count;
    c.index = index;
    c.rect = {0, 0, 100, 20};
    return c;
}

// A number drawn with its bar from x = 100 to x = 200 inside a hit box 0..300 x 0..20.
widget_slider make_slider(double value, double minimum, double maximum, double step)
{
    widget_slider s;
    s.value = value;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    s.rect = {0, 0, 300, 20};
    s.bar_start = 100;
    s.bar_end = 200;
    return s;
}

// The result is the index in the null-terminated list, and a hidden record still takes up its
// place: b is 2, not 1. A point on an edge, such as (10, 15) on the left side of a, belongs to no
// box.
TEST(Widget, HitTestIsStrictAndHiddenRecordsAreNeverHit)
{
    widget_rect a{10, 10, 20, 20}, b{30, 10, 40, 20}, hidden{};
    widget_hide(&hidden);
    widget_rect *list[] = {&hidden, &a, &b, nullptr};
    struct {
        int x, y, expected;
    } cases[] = {
        {15, 15, 1}, {35, 15, 2}, {10, 15, -1}, {20, 15, -1}, {15, 10, -1}, {25, 15, -1}, {-1, -1, -1},
    };
    for (auto &c : cases) {
        // The hit test takes no position argument. It reads these globals, which keep their values
        // between tests, so set them before each mouse check.
        cursor_x = c.x;
        cursor_y = c.y;
        EXPECT_EQ(widget_list_hit(list), c.expected) << c.x << "," << c.y;
    }
    widget_rect *empty[] = {nullptr};
    EXPECT_EQ(widget_list_hit(empty), -1);
}

TEST(Widget, RectFromPenAndScale)
{
    // A box 10 units wide at the pen (2, 3) with 45 pixels a unit, y growing downwards.
    widget_rect r = widget_rect_at(2, 3, 10, 45, -45);
    // x runs from 2 * 45 = 90 to (2 + 10) * 45 = 540. The box is one unit high, and the negative y
    // scale makes the upper edge the smaller number: (3 + 1) * -45 = -180, against 3 * -45 = -135.
    EXPECT_EQ(r.x0, 90);
    EXPECT_EQ(r.x1, 540);
    EXPECT_EQ(r.y0, -180);
    EXPECT_EQ(r.y1, -135);
}

TEST(Widget, ButtonActivation)
{
    widget_button b;
    b.rect = {0, 0, 10, 10};
    EXPECT_TRUE(button_event(&b, menu_keys[menu_key_enter]));
    EXPECT_TRUE(button_event(&b, menu_keys[menu_key_keypad_enter]));
    EXPECT_TRUE(button_event(&b, ' '));
    EXPECT_FALSE(button_event(&b, menu_keys[menu_key_left]));
    // Only the mouse code depends on the cursor: the same code activates the button at x = 5 and
    // fails at x = 50, outside the box 0..10.
    cursor_x = 5;
    cursor_y = 5;
    EXPECT_TRUE(button_event(&b, menu_keys[menu_key_cursor_left]));
    cursor_x = 50;
    EXPECT_FALSE(button_event(&b, menu_keys[menu_key_cursor_left]));
}

TEST(Widget, ChoiceWrapsBothWays)
{
    // Starting on the last of three options makes the first step to the right wrap to 0, and the
    // step back wrap to 2. Space steps forward like the right key.
    widget_choice c = make_choice(three, 3, 2);
    choice_event(&c, menu_keys[menu_key_right]);
    EXPECT_EQ(c.index, 0);
    choice_event(&c, menu_keys[menu_key_left]);
    EXPECT_EQ(c.index, 2);
    choice_event(&c, ' ');
    EXPECT_EQ(c.index, 0);
    choice_event(&c, 'x');
    EXPECT_EQ(c.index, 0);
    cursor_x = 500;
    choice_event(&c, menu_keys[menu_key_cursor_left]);
    EXPECT_EQ(c.index, 0) << "a click outside does nothing";
}

TEST(Widget, SliderKeysAndClicks)
{
    widget_slider s = make_slider(100, 0, 100, 1);
    // The value already sits at the maximum, so a step of 1 is clamped, not added.
    slider_event(&s, menu_keys[menu_key_right]);
    EXPECT_EQ(s.value, 100);
    slider_event(&s, menu_keys[menu_key_left]);
    EXPECT_EQ(s.value, 99);

    // A click maps its place along the bar to the range: (125 - 100) / (200 - 100) * 100 = 25.
    // Every x here is inside the hit box 0..300, so it is the 15 pixel margin around the bar that
    // decides.
    struct {
        int x;
        double before, expected;
    } clicks[] = {
        {125, 50, 25},  // a quarter of the way along
        {90, 50, 0},    // 10 pixels before the bar's start: inside the margin, clamped
        {80, 50, 50},   // 20 pixels before it: nothing
        {215, 50, 100}, // inside the margin past the end
        {216, 50, 50},  // past the margin
    };
    for (auto &c : clicks) {
        // Starting from 50 each time tells an ignored click from one clamped to 0 or 100.
        s.value = c.before;
        cursor_x = c.x;
        cursor_y = 10;
        slider_event(&s, menu_keys[menu_key_cursor_left]);
        EXPECT_EQ(s.value, c.expected) << "click at " << c.x;
    }
    // The drag code acts like a click.
    cursor_x = 150;
    slider_event(&s, widget_drag_code);
    EXPECT_EQ(s.value, 50);

    widget_slider q = make_slider(1, 1, 3, 0.25);
    // 130 is 0.3 of the way along, which gives 1 + 0.3 * 2 = 1.6. The result settles on 1.5, a
    // multiple of the 0.25 step.
    cursor_x = 130;
    slider_event(&q, menu_keys[menu_key_cursor_left]);
    EXPECT_DOUBLE_EQ(q.value, 1.5);
}

TEST(Widget, SliderNotYetDrawnIgnoresClicks)
{
    widget_slider s = make_slider(5, 0, 10, 1);
    // Equal ends mean a bar without length, and a position along it would be 0 / 0. The box starts
    // at -5 so that the cursor at 0 is strictly inside, leaving the empty bar as the only reason
    // to ignore the click.
    s.bar_start = s.bar_end = 0;
    cursor_x = 0;
    cursor_y = 10;
    s.rect = {-5, 0, 300, 20};
    slider_event(&s, menu_keys[menu_key_cursor_left]);
    EXPECT_EQ(s.value, 5);
}

TEST(Widget, TextFieldEditing)
{
    widget_textfield f;
    f.capacity = 3;
    f.insert = 0;
    textfield_set_text(&f, "999");
    // Setting the text doesn't move the cursor, so it is placed at the end by hand. There a full
    // field refuses '7' until a backspace (8) makes room.
    f.cursor = 3;
    textfield_event(&f, '7');
    EXPECT_STREQ(f.text, "999");
    textfield_event(&f, 8);
    EXPECT_STREQ(f.text, "99");
    textfield_event(&f, '7');
    EXPECT_STREQ(f.text, "997");

    widget_textfield g;
    g.capacity = 4;
    g.insert = 1;
    textfield_set_text(&g, "abcd");
    // With insert on, 'X' at position 1 pushes "bcd" to the right, and the capacity of 4 cuts off
    // 'd'. The cursor moves past the new letter, so delete (127) then removes 'b'.
    g.cursor = 1;
    textfield_event(&g, 'X');
    EXPECT_STREQ(g.text, "aXbc") << "a full text loses its last character";
    EXPECT_EQ(g.cursor, 2);
    textfield_event(&g, 127);
    EXPECT_STREQ(g.text, "aXc");
    textfield_event(&g, menu_keys[menu_key_left]);
    textfield_event(&g, menu_keys[menu_key_left]);
    // One press more than the cursor's 2 positions: it stops at 0, where a backspace has nothing
    // to remove.
    textfield_event(&g, menu_keys[menu_key_left]);
    EXPECT_EQ(g.cursor, 0);
    textfield_event(&g, 8);
    EXPECT_STREQ(g.text, "aXc");
    // Codes that are neither text nor an editing key are dropped. Cut down to one byte, 0x1234
    // would wrongly type '4'.
    textfield_event(&g, 0x1234);
    textfield_event(&g, 1);
    EXPECT_STREQ(g.text, "aXc");
    // The bytes after the text stay 0.
    for (int i = 3; i <= widget_text_max; i++)
        ASSERT_EQ(g.text[i], 0) << i;
}

TEST(Widget, SetFromText)
{
    widget_choice c = make_choice(yes_no, 2, 0);
    // Matching is case-sensitive, and a failed match leaves the index alone.
    EXPECT_FALSE(choice_set_text(&c, "yes"));
    EXPECT_EQ(c.index, 0);
    EXPECT_TRUE(choice_set_text(&c, "Yes"));
    EXPECT_EQ(c.index, 1);
    widget_choice unfilled;
    EXPECT_FALSE(choice_set_text(&unfilled, "Yes"));

    widget_slider s = make_slider(5, 0, 10, 1);
    // The rows share one slider and run in order, so a refused text expects the value of the row
    // before. Numbers out of range are clamped (1e9 to 10, -3 to 0), while nan and inf are
    // refused. 2.5 stays as it is although the step is 1.
    struct {
        const char *text;
        int ok;
        double value;
    } numbers[] = {
        {"abc", 0, 5}, {"1e9", 1, 10}, {"-3", 1, 0}, {"2.5", 1, 2.5}, {"nan", 0, 2.5}, {"inf", 0, 2.5}, {"", 0, 2.5},
    };
    for (auto &n : numbers) {
        EXPECT_EQ(slider_set_text(&s, n.text), n.ok) << n.text;
        EXPECT_EQ(s.value, n.value) << n.text;
    }

    widget_textfield f;
    f.capacity = 3;
    f.cursor = 1;
    // Text that is too long is cut to the capacity and still counts as success.
    EXPECT_TRUE(textfield_set_text(&f, "12345"));
    EXPECT_STREQ(f.text, "123");
    EXPECT_EQ(f.cursor, 1);
}

TEST(Widget, SettingsDefaults)
{
    settings_reset();
    EXPECT_EQ(settings.laps.value, 5);
    EXPECT_EQ(settings.laps.maximum, 50);
    // Comparing the chosen string instead of the index keeps these checks valid if the options are
    // reordered.
    EXPECT_STREQ(settings.slot[19].options[settings.slot[19].index], "Human");
    EXPECT_STREQ(settings.slot[17].options[settings.slot[17].index], "Robot");
    EXPECT_STREQ(settings.slot[0].options[settings.slot[0].index], "Empty");
    EXPECT_STREQ(settings.name.text, "Joe Motocross");
    EXPECT_EQ(settings.number.insert, 0);
    EXPECT_STREQ(settings.dab_key.key_name, "right ctrl");
    EXPECT_STREQ(settings.bike.options[settings.bike.index], "crf250(2009)");
    EXPECT_EQ(settings.bike.count, 21);
}

} // namespace
