// The setup pages: their item tables, their keys (with the rider taking each change at once
// when he is the local player's) and their layouts.
#include "shell/setup_pages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/config.h"
#include "game/loop.h"
#include "game/race.h"
#include "media/glcaps.h"
#include "net/client.h"
#include "game/options.h"
#include "platform/window.h"
#include "shell/frame_loop.h"
#include "shell/menu.h"
#include "shell/startup.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/setup.h"

// Builds the setup pages from settings: page_entries turns a page number into an ordered array of
// menu_entry values, and key handling, mouse hit testing and drawing all work from that array. A
// key goes first to the shared menu code, which edits the widget; the page's handler then passes
// the new value on to the rider, the network client, the options or the window. The selected item
// lives in loop.menu_item and is an index into the same array. The handlers and layouts use those
// indices as plain numbers, so a change to a page's order must be carried through all of them.
setup_mode_request setup_last_mode_request;
std::string setup_driver_info[3];

namespace {

widget_button b_back_main{"Back to Main Menu", {}}, b_suspension{"Suspension and Gearing", {}},
    b_stability{"Advanced Stability Setup", {}}, b_back_bike{"Back to Bike Setup Menu", {}},
    b_switch_mode{"Switch To Selected Mode Now", {}};

// Capacity of the entry arrays the callers keep on the stack. The longest page, Bike Setup, fills
// 24 of them. page_entries writes without checking, so raise this before a page grows beyond 32.
constexpr int max_entries = 32;
constexpr double degrees = 3.14159265358979323846 / 180;

// This helper and the four after it each set a single pointer in a new menu_entry. draw_entry
// picks the widget kind by the first pointer that is not null, so an entry must carry just one.
menu_entry button(widget_button *b)
{
    menu_entry e;
    e.button = b;
    return e;
}
menu_entry choice(widget_choice *c)
{
    menu_entry e;
    e.choice = c;
    return e;
}
menu_entry slider(widget_slider *s)
{
    menu_entry e;
    e.slider = s;
    return e;
}
menu_entry field(widget_textfield *f)
{
    menu_entry e;
    e.field = f;
    return e;
}
menu_entry binding(widget_binding *b)
{
    menu_entry e;
    e.binding = b;
    return e;
}

// The order gives the item numbers of the suspension page, shifted by one for the back button:
// item 1 is fork compression, item 16 rider mass distribution. setup_suspension_value_text and the
// block gaps in suspension_layout depend on it.
widget_slider *const suspension_sliders[] = {
    &settings.fork_compression_adjustment, &settings.fork_rebound_adjustment,
    &settings.fork_spring_rate_adjustment, &settings.fork_preload_adjustment,
    &settings.fork_oil_level_adjustment, &settings.shock_compression_adjustment,
    &settings.shock_rebound_adjustment, &settings.shock_spring_rate_adjustment,
    &settings.shock_preload_adjustment, &settings.front_sprocket_adjustment,
    &settings.rear_sprocket_adjustment, &settings.rider_yspring, &settings.rider_ydamping,
    &settings.rider_zspring, &settings.rider_zdamping, &settings.rider_mass_distribution,
};
constexpr int suspension_count = (int)(sizeof suspension_sliders / sizeof suspension_sliders[0]);

// Ties a slider to the rider setter that receives its value, so stability_key needs no case per
// item. The slider value is multiplied by factor first.
struct stability_item {
    widget_slider *slider;
    void (*set)(rider *, float);
    double factor;
};
// Item i of the stability page is row i - 1 here. Only the roll limit angle needs converting: a
// slider at 45 reaches its setter as 45 * pi / 180, about 0.785 radians.
const stability_item stability_items[] = {
    {&settings.leveling, rider_set_leveling, 1},
    {&settings.roll_damping, rider_set_roll_damping, 1},
    {&settings.roll_limit_angle, rider_set_roll_limit_angle, degrees},
    {&settings.roll_limit_factor, rider_set_roll_limit_factor, 1},
    {&settings.steering_damping, rider_set_steer_damping, 1},
    {&settings.steering_strength, rider_set_steer_strength, 1},
    {&settings.max_steering_force, rider_set_max_steer_force, 1},
    {&settings.direct_steering, rider_set_direct_steering, 1},
    {&settings.slow_damping_speed, rider_set_slow_damping_speed, 1},
    {&settings.slow_damping_factor, rider_set_slow_damping_factor, 1},
    {&settings.land_damping_falloff, rider_set_landing_damping_falloff, 1},
    {&settings.land_damping_factor, rider_set_landing_damping_factor, 1},
};
constexpr int stability_count = (int)(sizeof stability_items / sizeof stability_items[0]);

// Row order is the order on the controls page, where binding i is item i + 1. controls_layout
// loops up to settings_binding_count, so the list has to fill the whole array with no null left at
// the end.
widget_binding *const bindings[settings_binding_count] = {
    &settings.throttle_key, &settings.front_brake_key, &settings.rear_brake_key, &settings.left_key,
    &settings.right_key, &settings.clutch_key, &settings.upshift_key, &settings.downshift_key,
    &settings.dab_key, &settings.back_up_key, &settings.lean_forward_key, &settings.lean_backward_key,
    &settings.pause_key, &settings.step_key, &settings.rewind_key, &settings.skip_key, &settings.prev_key,
    &settings.next_key, &settings.console_key, &settings.screenshot_key,
};

// Fills out in display order and returns the number of entries written. A page number not handled
// here gives 0, which callers use to recognise a page that is not theirs.
int page_entries(int page, menu_entry *out)
{
    int n = 0;
    settings_records &s = settings;
    switch (page) {
    case menu_page_bike_setup:
        // Resulting indices: 0 to 2 buttons, 3 bike, 4 and 5 name and number, 6 to 9 graphics, 10
        // stability, 11 to 14 the other sliders, 15 to 23 the choices. bike_setup_key and
        // bike_setup_layout use these numbers directly.
        out[n++] = button(&b_back_main);
        out[n++] = button(&b_suspension);
        out[n++] = button(&b_stability);
        out[n++] = choice(&s.bike);
        out[n++] = field(&s.name);
        out[n++] = field(&s.number);
        for (widget_choice *c : {&s.rider_texture, &s.head_texture, &s.bike_texture, &s.wheel_texture})
            out[n++] = choice(c);
        for (widget_slider *v :
             {&s.stability, &s.auto_clutch_rpms, &s.brake_torque, &s.rear_brake_torque, &s.max_dab_speed})
            out[n++] = slider(v);
        for (widget_choice *c : {&s.arcade, &s.front_brake, &s.rear_brake, &s.stop_wheelies, &s.auto_shift,
                                 &s.auto_dab, &s.sticky_dab, &s.reverse_steering, &s.lean_indicator})
            out[n++] = choice(c);
        break;
    case menu_page_suspension:
        out[n++] = button(&b_back_bike);
        for (widget_slider *v : suspension_sliders)
            out[n++] = slider(v);
        break;
    case menu_page_stability:
        out[n++] = button(&b_back_bike);
        for (const stability_item &i : stability_items)
            out[n++] = slider(i.slider);
        break;
    case menu_page_controls:
        out[n++] = button(&b_back_main);
        for (widget_binding *b : bindings)
            out[n++] = binding(b);
        break;
    case menu_page_graphics:
        // Resulting indices: 1 video mode, 2 the switch button, 3 and 4 ground sliders, 5 to 8
        // ground and capability choices, 9 to 11 model and roost sliders, 12 to 14 choices, 15 to
        // 18 camera and volume sliders.
        out[n++] = button(&b_back_main);
        out[n++] = choice(&s.video_mode);
        out[n++] = button(&b_switch_mode);
        out[n++] = slider(&s.ground_detail);
        out[n++] = slider(&s.ground_texture_detail);
        for (widget_choice *c : {&s.ground_texture_dim, &s.ground_mipmaps, &s.use_fbo, &s.use_shader})
            out[n++] = choice(c);
        out[n++] = slider(&s.model_detail);
        out[n++] = slider(&s.model_texture_detail);
        out[n++] = slider(&s.roost_density);
        for (widget_choice *c : {&s.lens_flare, &s.hide_rider, &s.rigid_camera})
            out[n++] = choice(c);
        for (widget_slider *v : {&s.fov, &s.first_person_height, &s.first_person_angle, &s.volume})
            out[n++] = slider(v);
        break;
    }
    return n;
}

// Keyboard activation only. A mouse click is tested separately where it matters, because it must
// also fall inside the widget's rectangle.
int is_activation(int code)
{
    return code == menu_keys[menu_key_enter] || code == menu_keys[menu_key_keypad_enter] || code == ' ';
}

// True for the keys that change the selected item. The handlers return early on them after
// menu_common_key, so merely moving onto an item does not push its value to the rider.
int is_move(int code)
{
    return code == menu_keys[menu_key_up] || code == menu_keys[menu_key_down];
}

// Hands the whole setup to the rider at once rather than a single value. Does nothing when
// setup_rider finds no rider; the edited settings stay as they are.
void apply_setup()
{
    if (rider *r = setup_rider())
        bike_apply_setup(r);
}

// The Bike items set the client's `rider_info_changed`, so the rider info goes out again.

// Bike Setup's graphics items: the list chooser on an activation, else the arrows step them.
void graphics_item_key(widget_choice *c, const char *caption, int code)
{
    if (is_activation(code) || (code == menu_keys[menu_key_cursor_left] && widget_under_mouse(&c->rect)))
        menu_chooser_open(c, caption);
    else
        choice_event(c, code);
}

// Maps the choice index to the value the rider takes, which is not in the same order: index 0
// gives 0, index 1 gives 3 and index 2 gives 2.
const int stop_wheelie_values[3] = {0, 3, 2};

void bike_setup_key(const menu_entry *e, int n, int code)
{
    settings_records &s = settings;
    int item = loop.menu_item;
    if (!is_move(code)) {
        // Any key other than up or down on the name, number or graphics items marks the info as
        // changed, even if the key leaves the value alone.
        if (item >= 4 && item <= 9)
            net.rider_info_changed = 1;
        static const char *const captions[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                                "Choose Wheel Graphics"};
        // The graphics items are finished here and never reach menu_common_key, so activating one
        // opens the chooser. Up and down skip this block and still move the selection. The caption
        // index is item - 6, so item 8 gets "Choose Bike Graphics".
        if (item >= 6 && item <= 9) {
            graphics_item_key(e[item].choice, captions[item - 6], code);
            return;
        }
        // A shortcut to the stability page, taken before the slider can see the key.
        if (item == 10 && code == '*') {
            menu_open(menu_page_stability);
            return;
        }
    }
    // Both values must be read before menu_common_key edits the widgets; comparing them afterwards
    // is how a real change is told from a key that did nothing.
    int bike_before = s.bike.index;
    int stability_before = (int)s.stability.value;
    int activated = menu_common_key(e, n, code);
    // Read again because the shared key handling works on the same loop.menu_item and the switch
    // must use the current selection.
    item = loop.menu_item;
    if (is_move(code))
        return;
    rider *r = setup_rider();
    switch (item) {
    case 0:
        if (activated)
            menu_open(menu_page_main);
        break;
    case 1:
        if (activated)
            menu_open(menu_page_suspension);
        break;
    case 2:
        if (activated)
            menu_open(menu_page_stability);
        break;
    case 3:
        if (s.bike.index != bike_before) {
            // The graphics list follows the bike's prefix; the first variant is taken.
            config_bike_graphics_refresh();
            net.rider_info_changed = 1;
        }
        break;
    case 10:
        // Compared as whole numbers, so going from 1.2 to 1.8 does not load a preset again while
        // going from 1.8 to 2.0 does. The preset is loaded before apply_setup hands the setup to
        // the rider.
        if ((int)s.stability.value != stability_before)
            stability_preset_apply((int)s.stability.value);
        apply_setup();
        break;
    case 11:
    case 12:
    case 13:
    case 14:
        apply_setup();
        break;
    case 15:
        // Either no_arcade flag forces 0 for the rider, while the player's own choice in settings
        // is left untouched.
        if (r)
            rider_set_arcade(r, no_arcade || net.no_arcade ? 0 : s.arcade.index);
        break;
    case 16:
        if (r)
            rider_set_front_antilock(r, s.front_brake.index);
        break;
    case 17:
        if (r)
            rider_set_rear_antilock(r, s.rear_brake.index);
        break;
    case 18:
        // The index is checked because it is used to look up the three-value table; outside 0 to 2
        // the rider keeps its present value.
        if (r && s.stop_wheelies.index >= 0 && s.stop_wheelies.index < 3)
            rider_set_stop_wheelies(r, stop_wheelie_values[s.stop_wheelies.index]);
        break;
    case 19:
        if (r)
            rider_set_auto_shift(r, s.auto_shift.index);
        break;
    case 20:
        // The last item with a direct effect on the rider. Items 21 to 23 have no case, so for
        // them this handler changes only the settings.
        if (r)
            rider_set_dab_when_stopped(r, s.auto_dab.index);
        break;
    }
}

void suspension_key(const menu_entry *e, int n, int code)
{
    int activated = menu_common_key(e, n, code);
    if (is_move(code))
        return;
    if (loop.menu_item == 0) {
        if (activated)
            menu_open(menu_page_bike_setup);
        return;
    }
    // Every slider on this page goes through the full setup, so there is no need to know which one
    // changed.
    apply_setup();
}

void stability_key(const menu_entry *e, int n, int code)
{
    int activated = menu_common_key(e, n, code);
    if (is_move(code))
        return;
    int item = loop.menu_item;
    if (item == 0) {
        if (activated)
            menu_open(menu_page_bike_setup);
        return;
    }
    // Item 0 has already returned, so item - 1 starts at row 0. The selection must lie within the
    // page's entries for this lookup to hold.
    const stability_item &s = stability_items[item - 1];
    if (rider *r = setup_rider())
        s.set(r, (float)(s.slider->value * s.factor));
}

void controls_key(const menu_entry *e, int n, int code)
{
    int activated = menu_common_key(e, n, code);
    if (is_move(code))
        return;
    int item = loop.menu_item;
    if (item == 0) {
        if (activated)
            menu_open(menu_page_main);
        return;
    }
    // Return, keypad Enter or a click inside starts the capture; Space does not.
    widget_binding *b = e[item].binding;
    if (code == menu_keys[menu_key_enter] || code == menu_keys[menu_key_keypad_enter] ||
        (code == menu_keys[menu_key_cursor_left] && widget_under_mouse(&b->rect)))
        control_capture_start(b);
}

void switch_mode()
{
    int m = settings.video_mode.index;
    setup_mode_request r;
    // Counting on from the previous request makes two requests for the same mode distinguishable
    // by their count.
    r.count = setup_last_mode_request.count + 1;
    // Index 1 asks for the current xres by yres without setting the fullscreen flag.
    if (m == 1) {
        r.width = xres;
        r.height = yres;
    } else {
        r.flags = window_fullscreen_flag;
        // Sizes share their index with the video mode choice. Index 0, or one beyond the list,
        // still asks for fullscreen but leaves width and height as the new request had them.
        if (m > 0 && m < (int)video_mode_sizes.size()) {
            r.width = video_mode_sizes[m].width;
            r.height = video_mode_sizes[m].height;
        }
    }
    // The request is recorded even when there is no window to apply it to, and so is the selected
    // mode below.
    setup_last_mode_request = r;
    if (window)
        tavl_window_set_mode(window, r.width, r.height, r.flags);
    window_mode_at_open = m;
}

} // namespace

// Returns the rider in the viewed slot, or null when the slot is out of range or not driven by a
// human, for example while watching another kind of rider. Callers must test the result before
// using it.
rider *setup_rider()
{
    int slot = loop.viewed_slot;
    if (slot < 0 || slot >= race_slots || race.rider_kinds[slot] != rider_kind_human)
        return nullptr;
    return race.riders[slot];
}

void control_capture_start(widget_binding *b)
{
    binding_capture_start(b);
}

void menu_setup_key(int code)
{
    menu_entry e[max_entries];
    int page = loop.menu_page;
    int n = page_entries(page, e);
    // An empty page must leave before the clamping, which would otherwise set the selection to -1.
    // The clamping itself covers a selection carried over from a longer page.
    if (n <= 0)
        return;
    if (loop.menu_item >= n)
        loop.menu_item = n - 1;
    if (loop.menu_item < 0)
        loop.menu_item = 0;
    switch (page) {
    case menu_page_bike_setup:
        bike_setup_key(e, n, code);
        break;
    case menu_page_suspension:
        suspension_key(e, n, code);
        break;
    case menu_page_stability:
        stability_key(e, n, code);
        break;
    case menu_page_controls:
        controls_key(e, n, code);
        break;
    }
}

void menu_graphics_key(int code)
{
    menu_entry e[max_entries];
    int n = page_entries(menu_page_graphics, e);
    if (loop.menu_item >= n)
        loop.menu_item = n - 1;
    if (loop.menu_item < 0)
        loop.menu_item = 0;
    int activated = menu_common_key(e, n, code);
    if (is_move(code))
        return;
    switch (loop.menu_item) {
    case 0:
        if (activated)
            menu_open(menu_page_main);
        break;
    case 2:
        if (activated)
            switch_mode();
        break;
    case 11:
        // The slider value is cut to a whole number, so 3.7 becomes 3. The remaining items on this
        // page have no further effect here beyond the edited setting.
        options.roost_frequency = (int)settings.roost_density.value;
        break;
    }
}

int setup_pages_hit(int page)
{
    menu_entry e[max_entries];
    int n = page_entries(page, e);
    // One slot more than the entries, for the null that ends the list. Index i of the list is item
    // i of the page.
    widget_rect *list[max_entries + 1];
    for (int i = 0; i < n; i++)
        list[i] = menu_entry_rect(e[i]);
    list[n] = nullptr;
    return widget_list_hit(list);
}

std::string binding_value_text(const widget_binding *b, int captured)
{
    char text[1100];
    // Capture wins over an existing binding, so the prompt replaces the old key name while a new
    // key is awaited.
    if (captured)
        return "<<PRESS A KEY>>";
    // A key name takes precedence over an axis name. The precision limits cut long names so the
    // text fits: an axis name uses at most 1000 characters plus a space and a ten-character
    // direction.
    if (b->key_name) {
        snprintf(text, sizeof text, "%.1023s", b->key_name);
    } else if (b->axis_name) {
        snprintf(text, sizeof text, "%.1000s %s", b->axis_name, b->axis_max >= 0 ? "(Positive)" : "(Negative)");
    } else {
        return "None";
    }
    return text;
}

// Gives the physical value beside a suspension slider, worked out from the selected bike's data.
// The result is empty for an item outside 1 to 16, an unknown bike, or a slider without a unit
// here, such as the damping ones.
std::string setup_suspension_value_text(int item)
{
    if (item < 1 || item > suspension_count)
        return "";
    const char *name = choice_text(&settings.bike);
    const bike_info *row = bike_info_find(name);
    if (!row)
        return "";
    const settings_records &s = settings;
    char text[64];
    // Slider values are percentages, so 50 becomes 0.5 for the bike_info functions. The sprocket
    // cases use the raw value instead, since it is a number of teeth: a base of 13 with a slider
    // at 1 reads "14.00 teeth".
    float x = (float)(suspension_sliders[item - 1]->value * 0.01);
    switch (item) {
    case 3:
        snprintf(text, sizeof text, "%.3f kg/mm", bike_info_fork_spring_kgmm(row, x));
        break;
    case 4:
        snprintf(text, sizeof text, "%.2f mm", bike_info_fork_preload_mm(row, x));
        break;
    case 5:
        snprintf(text, sizeof text, "%.2f mm", bike_info_fork_oil_mm(row, x));
        break;
    case 8:
        snprintf(text, sizeof text, "%.2f kg/mm", bike_info_shock_spring_kgmm(row, x));
        break;
    case 9:
        snprintf(text, sizeof text, "%.2f mm", bike_info_shock_preload_mm(row, x));
        break;
    case 10:
        snprintf(text, sizeof text, "%.2f teeth",
                 bike_info_countershaft_teeth(row) + s.front_sprocket_adjustment.value);
        break;
    case 11:
        snprintf(text, sizeof text, "%.2f teeth", bike_info_rear_sprocket_teeth(row) + s.rear_sprocket_adjustment.value);
        break;
    default:
        return "";
    }
    return text;
}

// Layouts: a 32-line canvas, the title on top, the items in columns one gap apart.
namespace {

constexpr float canvas_lines = 32;
// Horizontal positions are in the same line units as vertical ones, so the width follows from the
// height and the menu's aspect. Vertical positions run downwards from 0 into negative numbers.
constexpr float canvas_width = canvas_lines * ui_menu_aspect;
constexpr float title_y = -1.5f;
constexpr float items_y = -3.25f;
constexpr float graphics_lines = 40;

// Draws nothing for a binding entry; controls_layout sends those to binding_draw. The fraction is
// not used for buttons, which is why layouts pass 0 for them.
void draw_entry(ui_draw *d, const menu_entry &e, int index, float width, float fraction)
{
    int s = loop.menu_item == index;
    if (e.button)
        button_draw(d, e.button, s, width, 0.5f);
    else if (e.choice)
        choice_draw(d, e.choice, s, width, 0.5f, fraction);
    else if (e.slider)
        slider_draw(d, e.slider, s, width, 0, fraction);
    else if (e.field)
        textfield_draw(d, e.field, s, width, 0, fraction);
}

void entry_at(ui_draw *d, const menu_entry *e, int i, float x, float y, float width, float fraction)
{
    // The push and pop keep the translation local, so each item's position is measured from the
    // canvas and not from the item before.
    ui_push(d);
    ui_translate(d, x, y);
    draw_entry(d, e[i], i, width, fraction);
    ui_pop(d);
}

// One control binding: the label part and the value part side by side.
void binding_draw(ui_draw *d, widget_binding *b, int highlighted, float width, float split)
{
    const ui_pair &p = highlighted ? ui_pair_selected : ui_pair_normal;
    std::string value = binding_value_text(b, binding_captured() == b);
    // With width 26 and split 0.45 the label ends one border before 11.7 and the value starts one
    // border after it, ending at 26. The rectangle passed here is replaced next, and that must
    // happen before the translation moves the pen to the value.
    widget_draw_box(d, &b->rect, b->label, split * width - ui_border, 0, ui_pair_label.text, ui_pair_label.box);
    // The whole item is the hit rectangle.
    b->rect = widget_rect_at(d->t.pen_x, d->t.pen_y, width, d->t.pixel_x, d->t.pixel_y);
    ui_push(d);
    ui_translate(d, split * width + ui_border, 0);
    ui_label_box(d, value.c_str(), p.text, p.box, (1 - split) * width - ui_border, 0.5f);
    ui_pop(d);
}

void bike_setup_layout(ui_draw *d, const menu_entry *e)
{
    menu_title_layout(d, "Bike Setup", 0.5f, canvas_width - 0.5f, title_y);
    const float left = 0.5f, right = 19, left_width = 17.5f, right_width = 23, gap = menu_item_gap;
    float y = items_y;
    for (int i = 0; i <= 2; i++, y -= gap)
        entry_at(d, e, i, left, y, left_width, 0);
    // The loop has already stepped one gap past its last item, so this leaves one and a half gaps
    // between groups.
    y -= gap / 2;
    for (int i = 3; i <= 5; i++, y -= gap)
        entry_at(d, e, i, left, y, left_width, 0.32f);
    y -= gap / 2;
    for (int i = 6; i <= 9; i++, y -= gap)
        entry_at(d, e, i, left, y, left_width, 0.47f);
    y = items_y;
    for (int i = 10; i <= 14; i++, y -= gap)
        entry_at(d, e, i, right, y, right_width, 0.74f);
    y -= gap / 2;
    for (int i = 15; i <= 23; i++, y -= gap)
        entry_at(d, e, i, right, y, right_width, 0.55f);
}

void suspension_layout(ui_draw *d, const menu_entry *e)
{
    menu_title_layout(d, "Suspension and Gearing", 1, canvas_width - 1, title_y);
    const float x = 0.5f, width = 30;
    entry_at(d, e, 0, x, items_y, 20, 0);
    float y = items_y - menu_item_gap - 0.5f;
    for (int i = 1; i <= suspension_count; i++) {
        entry_at(d, e, i, x, y, width, 0.62f);
        std::string value = setup_suspension_value_text(i);
        if (!value.empty()) {
            ui_push(d);
            ui_translate(d, 0, y);
            // The value is centred in the strip between the slider's right edge and the edge of
            // the canvas.
            ui_text_centered(d, {0.5f, 0.5f, 0.5f, 0.8f}, 0, x + width + 0.5f, canvas_width, 0, value.c_str());
            ui_pop(d);
        }
        y -= menu_item_gap;
        // Blocks: fork, shock, sprockets, rider springs, mass distribution.
        if (i == 5 || i == 9 || i == 11 || i == 15)
            y -= 0.5f;
    }
}

void stability_layout(ui_draw *d, const menu_entry *e)
{
    menu_title_layout(d, "Advanced Stability Setup", 1, canvas_width - 1, title_y);
    const float width = 30, x = (canvas_width - width) / 2;
    entry_at(d, e, 0, x, items_y, width, 0);
    // The extra half gap sets item 1 one and a half gaps below the back button; the rest follow at
    // one gap.
    for (int i = 1; i <= stability_count; i++)
        entry_at(d, e, i, x, items_y - (i + 0.5f) * menu_item_gap, width, 0.6f);
}

void controls_layout(ui_draw *d, const menu_entry *e)
{
    menu_title_layout(d, "Customize Controls", 1, canvas_width - 1, title_y);
    const float width = 26, x = (canvas_width - width) / 2, top = items_y + 0.5f;
    entry_at(d, e, 0, x, top, width, 0);
    for (int i = 1; i <= settings_binding_count; i++) {
        ui_push(d);
        ui_translate(d, x, top - 0.25f - i * menu_item_gap);
        binding_draw(d, e[i].binding, loop.menu_item == i, width, 0.45f);
        ui_pop(d);
    }
}

void detected_box(ui_draw *d, int detected, float x, float y)
{
    ui_push(d);
    ui_translate(d, x, y);
    if (detected)
        ui_label_box(d, "Detected", {0.9f, 0.9f, 0.9f, 1}, {0, 1, 0, 0.5f}, 6.5f, 0.5f);
    else
        ui_label_box(d, "Not Detected", {0, 0, 0, 1}, {1, 0, 0, 0.5f}, 6.5f, 0.5f);
    ui_pop(d);
}

void graphics_layout(ui_draw *d, const menu_entry *e)
{
    // The densest page: a canvas of 40 lines, so its long labels fit in two columns.
    const float width = graphics_lines * ui_menu_aspect;
    menu_title_layout(d, "Graphics/Sound Setup", 0.5f, width - 0.5f, title_y);
    const float gap = menu_item_gap, left = 0.5f, right = 29, left_width = 20, right_width = 24;
    entry_at(d, e, 0, left, items_y, left_width, 0);
    entry_at(d, e, 1, left, items_y - gap, left_width, 0.4f);
    entry_at(d, e, 2, right, items_y - gap, right_width, 0);
    // Shared top of both columns below the video mode row. Left items count from 3 and right items
    // from 9, so items 3 and 9 sit side by side.
    float y0 = items_y - 2.5f * gap;
    for (int i = 3; i <= 4; i++)
        entry_at(d, e, i, left, y0 - (i - 3) * gap, left_width, 0.82f);
    for (int i = 5; i <= 8; i++)
        entry_at(d, e, i, left, y0 - (i - 3) * gap, left_width, 0.7f);
    // Rows 4 and 5 are items 7 and 8, the FBO and shader choices, so each box stands beside the
    // setting it reports on. Moving those items means moving these boxes.
    detected_box(d, gl_caps.has_fbo, left + left_width + 0.5f, y0 - 4 * gap);
    detected_box(d, gl_caps.has_vertex_shader, left + left_width + 0.5f, y0 - 5 * gap);
    for (int i = 9; i <= 18; i++) {
        int is_choice = e[i].choice != nullptr;
        entry_at(d, e, i, right, y0 - (i - 9) * gap, right_width, is_choice ? 0.6f : 0.75f);
    }
    // The right column has ten rows, so this falls just below its last one.
    float y = y0 - 10 * gap - 0.5f;
    ui_text_centered(d, {1, 0, 0, 1}, 0, 0, width, y, "Some settings will not take effect until next restart");
    ui_push(d);
    ui_translate(d, 0.5f, y - 1.5f);
    ui_scale(d, 0.75f);
    ui_text(d, ui_white, 0, 0, 0, "Driver info:");
    for (int i = 0; i < 3; i++)
        ui_text(d, ui_white, 0, 0, -1.0f - i, setup_driver_info[i].c_str());
    ui_pop(d);
}

} // namespace

void setup_pages_layout(ui_draw *d)
{
    int page = loop.menu_page;
    menu_entry e[max_entries];
    // Leaving before ui_begin_menu keeps it paired with ui_end for pages that have no entries.
    if (page_entries(page, e) <= 0)
        return;
    ui_begin_menu(d, page == menu_page_graphics ? graphics_lines : canvas_lines, 0, 0);
    switch (page) {
    case menu_page_bike_setup:
        bike_setup_layout(d, e);
        break;
    case menu_page_suspension:
        suspension_layout(d, e);
        break;
    case menu_page_stability:
        stability_layout(d, e);
        break;
    case menu_page_controls:
        controls_layout(d, e);
        break;
    case menu_page_graphics:
        graphics_layout(d, e);
        break;
    }
    ui_end(d);
}
