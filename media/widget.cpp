// The widget kit's records, their events and their setters from text, and the settings records.
#include "media/widget.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

// Keeps the state of the menu controls and turns key codes and texts into changes of it. Mouse
// presses and drags arrive as key codes too and are tested against the cursor position and the
// rectangle stored at the last drawing, so a record must be drawn before it can be hit where it
// stands. The text setters return 1 when they took the text and 0 when they refused it. One global
// set of records holds the settings, filled with defaults by settings_reset.
const char *const menu_key_names[menu_key_count] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down",
};
// Same order as menu_key_names. Handlers look an entry up at each event, so a changed code works
// at once.
int menu_keys[menu_key_count] = {
    0x1148, 0x1150, 0x114B, 0x114D, 0x101C, 0x111C, 0x1001, 0x1045, 0x2000, 0x2002, 0x1149, 0x1151,
};

int cursor_x = 0, cursor_y = 0;

settings_records settings;

// px, py is the row's bottom-left corner with y upwards, and sy is negative, so the top edge py +
// 1 gives the smaller pixel row. For (2, -3), width 10 and 20 pixels a unit, the result is x
// 40..240 and y 40..60.
widget_rect widget_rect_at(float px, float py, float w, float sx, float sy)
{
    widget_rect r;
    r.x0 = (int)(px * sx);
    r.y0 = (int)((py + 1) * sy);
    r.x1 = (int)((px + w) * sx);
    r.y1 = (int)(py * sy);
    return r;
}

void widget_hide(widget_rect *rect)
{
    *rect = widget_rect{};
}

// The edges do not count, so a rectangle without area is never hit, nor are two that merely touch
// hit at once.
int widget_under_mouse(const widget_rect *rect)
{
    return rect->x0 < cursor_x && cursor_x < rect->x1 && rect->y0 < cursor_y && cursor_y < rect->y1;
}

// The list must end with a null entry. Where rectangles overlap, the first one wins.
int widget_list_hit(widget_list list)
{
    if (!list)
        return -1;
    for (int i = 0; list[i]; i++)
        if (widget_under_mouse(list[i]))
            return i;
    return -1;
}

static int is_activate_key(int key)
{
    return key == menu_keys[menu_key_enter] || key == menu_keys[menu_key_keypad_enter] || key == ' ';
}

int button_event(const widget_button *button, int key)
{
    if (is_activate_key(key))
        return 1;
    return key == menu_keys[menu_key_cursor_left] && widget_under_mouse(&button->rect);
}

void choice_event(widget_choice *choice, int key)
{
    // Without options the wrap below could leave the index at -1.
    if (choice->count <= 0)
        return;
    int forward = is_activate_key(key) || key == menu_keys[menu_key_right] ||
                  (key == menu_keys[menu_key_cursor_left] && widget_under_mouse(&choice->rect));
    if (forward)
        choice->index++;
    else if (key == menu_keys[menu_key_left])
        choice->index--;
    else
        return;
    // Wraps at both ends: with 3 options, forward from 2 gives 0 and back from 0 gives 2. An index
    // that was already off the list lands inside it here as well.
    if (choice->index < 0)
        choice->index = choice->count - 1;
    if (choice->index >= choice->count)
        choice->index = 0;
}

static double clamp_to(const widget_slider *s, double v)
{
    if (v < s->minimum)
        v = s->minimum;
    if (v > s->maximum)
        v = s->maximum;
    return v;
}

void slider_event(widget_slider *slider, int key)
{
    double v = slider->value;
    if (key == menu_keys[menu_key_left]) {
        v -= slider->step;
    } else if (key == menu_keys[menu_key_right]) {
        v += slider->step;
    } else if (key == menu_keys[menu_key_cursor_left] || key == widget_drag_code) {
        if (!widget_under_mouse(&slider->rect))
            return;
        // The rectangle covers the label too, so a press must also fall on the bar, give or take
        // the margin.
        if (cursor_x < slider->bar_start - widget_slider_margin ||
            cursor_x > slider->bar_end + widget_slider_margin)
            return;
        // A bar not drawn yet has no length to divide by.
        if (slider->bar_end <= slider->bar_start)
            return;
        double along = (double)(cursor_x - slider->bar_start) / (slider->bar_end - slider->bar_start) *
                       (slider->maximum - slider->minimum);
        // Snaps to the nearest step, counted from the minimum and not from zero. On a bar from 200
        // to 400 for 0..100, cursor 250 gives 25; with step 10, floor(2.5 + 0.5) = 3 makes it 30.
        // A step of 0 cannot be divided by, so the value then follows the cursor freely.
        if (slider->step > 0)
            v = slider->minimum + slider->step * std::floor(along / slider->step + 0.5);
        else
            v = slider->minimum + along;
    } else {
        return;
    }
    // The margin lets the cursor lie past either end of the bar, so the value may be out of range
    // until here.
    slider->value = clamp_to(slider, v);
}

void textfield_event(widget_textfield *field, int key)
{
    int length = (int)strlen(field->text);
    int capacity = field->capacity;
    if (capacity > widget_text_max)
        capacity = widget_text_max;
    // textfield_set_text leaves the cursor alone, so it may stand past the end of a shorter new
    // text.
    if (field->cursor > length)
        field->cursor = length;
    if (field->cursor < 0)
        field->cursor = 0;
    if (key == menu_keys[menu_key_left]) {
        if (field->cursor > 0)
            field->cursor--;
        return;
    }
    if (key == menu_keys[menu_key_right]) {
        if (field->cursor < length)
            field->cursor++;
        return;
    }
    // Codes above 255 are no characters. The arrows have such codes by default, so they are
    // handled before this line.
    if (key > 255)
        return;
    char *t = field->text;
    int c = field->cursor;
    if (key == 8) {
        if (c > 0) {
            // The byte count includes the terminator: for "abcd" with the cursor at 2, three bytes
            // move down and "acd" remains.
            memmove(t + c - 1, t + c, length - c + 1);
            field->cursor--;
        }
        return;
    }
    if (key == 127) {
        if (c < length)
            memmove(t + c, t + c + 1, length - c);
        return;
    }
    // At the end of a full text nothing more can be typed, in either mode.
    if (!isprint(key) || c >= capacity)
        return;
    if (field->insert) {
        // A full text loses its last character.
        int keep = length < capacity ? length : capacity - 1;
        // With capacity 3, "abc", cursor 1 and an x typed, keep is 2, one byte moves and "axb"
        // results. c is below the capacity here, so keep - c cannot be negative.
        memmove(t + c + 1, t + c, keep - c);
        t[c] = (char)key;
        t[keep + 1] = 0;
    } else {
        t[c] = (char)key;
        // Overwriting at the end appends, which needs a new terminator.
        if (c == length)
            t[c + 1] = 0;
    }
    field->cursor++;
}

// The match is exact, case included. Without one the index stays as it was.
int choice_set_text(widget_choice *choice, const char *text)
{
    if (!choice->options || !text)
        return 0;
    for (int i = 0; i < choice->count; i++) {
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->index = i;
            return 1;
        }
    }
    return 0;
}

int slider_set_text(widget_slider *slider, const char *text)
{
    float f;
    // Trailing characters are ignored, so "12abc" reads as 12, while nan and inf are refused.
    if (!text || sscanf(text, "%f", &f) != 1 || !std::isfinite(f))
        return 0;
    // The limits are rounded to float like the number read, so a text naming a limit compares
    // equal to it. The step is not applied.
    if (f < (float)slider->minimum)
        f = (float)slider->minimum;
    if (f > (float)slider->maximum)
        f = (float)slider->maximum;
    slider->value = f;
    return 1;
}

int textfield_set_text(widget_textfield *field, const char *text)
{
    if (!text)
        return 0;
    int capacity = field->capacity;
    if (capacity > widget_text_max)
        capacity = widget_text_max;
    // Clearing the whole buffer supplies the terminator, and means that text must not point into
    // this field. A text longer than the capacity is cut.
    memset(field->text, 0, sizeof field->text);
    size_t n = strnlen(text, (size_t)capacity);
    memcpy(field->text, text, n);
    return 1;
}

// The default options and values of every settings record.
static const char *const no_yes[] = {"No", "Yes"};
static const char *const skills[] = {"Novice", "Amateur", "Expert"};
// settings_reset picks from these lists by index, so a new order would change the defaults.
static const char *const gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static const char *const bikes[] = {
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)",
    "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125", "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};
static const char *const brakes[] = {"Normal", "Antilock"};
static const char *const wheelies[] = {"No", "Yes", "Front Only"};
static const char *const video_modes_default[] = {"Default Fullscreen", "Windowed"};
static const char *const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const playback_modes[] = {"Playback Only", "Race Against"};
// The records keep only pointers to their labels, so the texts live here. Eight bytes hold "Gate
// 99" and its terminator.
static char gate_labels[settings_gate_count][8];

// The count comes from the array type, so it cannot drift from the list. The array must outlive
// the record, which keeps a pointer to it.
template <int n>
static widget_choice choice(const char *label, const char *const (&options)[n], int index)
{
    widget_choice c;
    c.label = label;
    c.options = options;
    c.count = n;
    c.index = index;
    return c;
}

static widget_choice variant_choice(const char *label)
{
    widget_choice c;
    c.label = label;
    return c;
}

// Nothing is clamped here, so the value given must lie within the limits.
static widget_slider number(const char *label, double value, double minimum, double maximum, double step)
{
    widget_slider s;
    s.label = label;
    s.value = value;
    s.step = step;
    s.minimum = minimum;
    s.maximum = maximum;
    return s;
}

static widget_textfield text(const char *label, int capacity, const char *value, int insert)
{
    widget_textfield t;
    t.label = label;
    t.capacity = capacity;
    t.insert = insert;
    // Comes after the capacity, because the setter cuts the text to it.
    textfield_set_text(&t, value);
    return t;
}

static widget_binding binding(const char *label, const char *key)
{
    widget_binding b;
    b.label = label;
    b.key_name = key;
    return b;
}

void settings_reset()
{
    settings_records &s = settings;
    // Every record starts over, so options, rectangles and values set since the last reset are
    // dropped.
    s = settings_records{};
    s.record = choice("Record Demo", no_yes, 0);
    s.skill = choice("Robot Skill", skills, 0);
    s.minutes = number("Minutes", 0, 0, 60, 1);
    s.laps = number("Laps", 5, 0, 50, 1);
    for (int i = 0; i < settings_gate_count; i++) {
        snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
        int kind = 0;
        // i counts from 0 and the labels from 1, so gates 18, 19, 21, 22 and 23 get a Robot and
        // gate 20 the Human; the rest are Empty.
        if (i == 17 || i == 18 || i == 20 || i == 21 || i == 22)
            kind = 2;
        if (i == 19)
            kind = 1;
        s.slot[i] = choice(gate_labels[i], gate_kinds, kind);
    }
    s.ghost_fade_distance = number("Ghost Fade Distance", 10, 0, 40, 1);
    s.time_trial_abort = choice("Backing Up Aborts Attempt", no_yes, 1);
    s.bike = choice("Bike", bikes, 0);
    s.name = text("Name", 63, "Joe Motocross", 1);
    // With insert off, typing replaces: a 1 typed at the start of 999 gives 199.
    s.number = text("Number", 3, "999", 0);
    s.rider_texture = variant_choice("Riding Gear");
    s.head_texture = variant_choice("Helmet");
    s.bike_texture = variant_choice("Bike Graphics");
    s.wheel_texture = variant_choice("Wheel Graphics");
    s.stability = number("Stability", 100, 0, 100, 1);
    s.leveling = number("Leveling", 20, 0, 100, 1);
    s.roll_damping = number("Roll Damping", 60, 0, 100, 1);
    s.roll_limit_angle = number("Roll Limit Angle", 45, 0, 180, 1);
    s.roll_limit_factor = number("Roll Limit Factor", 10, 0, 64, 1);
    s.steering_damping = number("Steering Damping", 45, 0, 100, 1);
    s.steering_strength = number("Steering Strength", 75, 0, 100, 1);
    s.max_steering_force = number("Max Steering Force", 400, 0, 1000, 5);
    s.direct_steering = number("Direct Steering", 1, 0, 1, 0.125);
    s.slow_damping_speed = number("Slow Damping Speed", 40, 0, 100, 1);
    // Bar clicks count steps from the minimum, so they give 1, 1.25, 1.5 and so on.
    s.slow_damping_factor = number("Slow Damping Factor", 2, 1, 10, 0.25);
    s.land_damping_falloff = number("Landing Damping Falloff", 0.25, 0, 0.5, 0.0625);
    s.land_damping_factor = number("Landing Damping Factor", 2, 1, 3, 0.25);
    s.arcade = choice("Arcade Physics", no_yes, 1);
    s.front_brake = choice("Front Brake", brakes, 1);
    s.rear_brake = choice("Rear Brake", brakes, 0);
    s.stop_wheelies = choice("Stop Wheelies", wheelies, 0);
    s.auto_shift = choice("Automatic Shifting", no_yes, 1);
    s.auto_dab = choice("Dab When Stopped", no_yes, 1);
    s.sticky_dab = choice("Sticky Sit/Dab", no_yes, 0);
    s.reverse_steering = choice("Reversed Steering", no_yes, 1);
    s.lean_indicator = choice("Lean Indicator", no_yes, 1);
    s.auto_clutch_rpms = number("Auto Clutch RPMs", 5000, 0, 5000, 100);
    s.brake_torque = number("Braking Torque (Front)", 250, 0, 500, 10);
    s.rear_brake_torque = number("Braking Torque (Rear)", 250, 0, 500, 10);
    s.max_dab_speed = number("Max Dab Speed (MPH)", 20, 10, 20, 1);
    // The range is signed, so the default 0 fills half the bar: (0 + 2) / 4 = 0.5.
    s.front_sprocket_adjustment = number("Countershaft Sprocket", 0, -2, 2, 1);
    s.rear_sprocket_adjustment = number("Rear Sprocket", 0, -2, 2, 1);
    s.fork_compression_adjustment = number("Fork Compression Damping", 50, 0, 100, 1);
    s.fork_rebound_adjustment = number("Fork Rebound Damping", 50, 0, 100, 1);
    s.fork_spring_rate_adjustment = number("Fork Spring Rate", 50, 0, 100, 1);
    s.fork_preload_adjustment = number("Fork Preload", 50, 0, 100, 1);
    s.fork_oil_level_adjustment = number("Fork Oil Level", 50, 0, 100, 1);
    s.shock_compression_adjustment = number("Shock Compression Damping", 50, 0, 100, 1);
    s.shock_rebound_adjustment = number("Shock Rebound Damping", 50, 0, 100, 1);
    s.shock_spring_rate_adjustment = number("Shock Spring Rate", 50, 0, 100, 1);
    s.shock_preload_adjustment = number("Shock Preload", 50, 0, 100, 1);
    s.rider_yspring = number("Rider Vertical Spring", 50, 0, 100, 1);
    s.rider_ydamping = number("Rider Vertical Damping", 50, 0, 100, 1);
    s.rider_zspring = number("Rider Forward Spring", 50, 0, 100, 1);
    s.rider_zdamping = number("Rider Forward Damping", 50, 0, 100, 1);
    s.rider_mass_distribution = number("Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01);
    s.video_mode = choice("Video Mode", video_modes_default, 0);
    s.server_name = text("Server", 127, "localhost", 1); // no public server of ours to name
    s.ground_detail = number("Ground Geometric Detail", 50, 0, 100, 1);
    s.ground_texture_detail = number("Ground Texture Levels", 9, 0, 10, 1);
    s.ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 2);
    s.ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, 1);
    s.use_fbo = choice("Use Framebuffer Objects", no_yes, 1);
    s.use_shader = choice("Use Shader Programs", no_yes, 1);
    s.roost_density = number("Roost Density", 250, 0, 1000, 10);
    s.lens_flare = choice("Enable Lens Flares", no_yes, 1);
    s.hide_rider = choice("Hide 1st Person Rider", no_yes, 0);
    s.rigid_camera = choice("Rigid 3rd person camera", no_yes, 0);
    s.model_detail = number("Model Geometric Detail", 50, 0, 100, 1);
    s.model_texture_detail = number("Model Texture Detail", 9, 0, 10, 1);
    // In degrees, read by projection_set. projection_compute takes the tangent of half the angle,
    // so the maximum of 170 gives 85 and stays below 90, where the tangent has no bound.
    s.fov = number("Field Of View", 110, 10, 170, 1);
    s.first_person_height = number("1st Person Height", 0, 0, 1, 0.03125);
    s.first_person_angle = number("1st Person Angle", 0, 0, 40, 1);
    s.volume = number("Volume", 10, 0, 10, 1);
    s.playback_mode = choice("Playback Mode", playback_modes, 0);
    // Bindings hold key names, not codes like those in menu_keys.
    s.throttle_key = binding("Throttle", "x");
    s.front_brake_key = binding("Front Brake", "c");
    s.rear_brake_key = binding("Rear Brake", "v");
    s.left_key = binding("Left", "left");
    s.right_key = binding("Right", "right");
    s.clutch_key = binding("Clutch", "z");
    s.upshift_key = binding("Upshift", "up");
    s.downshift_key = binding("Downshift", "down");
    s.dab_key = binding("Sit/Dab", "right ctrl");
    s.back_up_key = binding("Back up", "b");
    s.lean_forward_key = binding("Lean Forward", "n");
    s.lean_backward_key = binding("Lean Backward", "m");
    s.pause_key = binding("Pause", "pause");
    s.step_key = binding("Step", ".");
    s.rewind_key = binding("Rewind", "\\");
    s.skip_key = binding("Skip", "/");
    s.prev_key = binding("Previous Bike", "[");
    s.next_key = binding("Next Bike", "]");
    s.console_key = binding("Chat", "t");
    s.screenshot_key = binding("Screenshot", "s");
    s.track_choice = variant_choice("Track");
}

// The records hold their defaults before main runs, so a lower layer may read them at any time.
static const int settings_initialised = (settings_reset(), 1);
