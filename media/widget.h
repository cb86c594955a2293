// The widget kit's records: buttons, choices, numbers, text fields and control bindings.
// The same static records are the menus' items, the console's settings and the lines of
// "config", so every subsystem reads the player's settings from here. This module holds the
// records, their key and mouse handling and their setters from text; drawing lives with the
// menus.
#pragma once

struct tavl_axis;

// Window pixels, y downwards; (-1, -1, -1, -1) can never be hit.
struct widget_rect {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};

struct widget_button {
    const char *label = nullptr;
    widget_rect rect;
};

struct widget_choice {
    const char *label = nullptr;
    const char *const *options = nullptr;
    int count = 0;
    int index = 0;
    widget_rect rect;
};

// A number.
struct widget_slider {
    const char *label = nullptr;
    double value = 0, step = 1, minimum = 0, maximum = 1;
    widget_rect rect;
    int bar_start = 0, bar_end = 0;
};

constexpr int widget_text_max = 127;

struct widget_textfield {
    const char *label = nullptr;
    int capacity = widget_text_max;
    char text[widget_text_max + 1] = {};
    int cursor = 0;
    int insert = 1;
    widget_rect rect;
};

struct widget_binding {
    const char *label = nullptr;
    const char *key_name = nullptr;
    int key_code = 0;
    const char *axis_name = nullptr;
    tavl_axis *axis = nullptr;
    float axis_min = 0, axis_max = 1;
    widget_rect rect;
};

// A null-terminated array of the hit rectangles of one page's records.
typedef widget_rect *const *widget_list;

// The fixed menu keys, resolved by name at start-up; the defaults are the usual codes.
enum menu_key_index {
    menu_key_up, menu_key_down, menu_key_left, menu_key_right, menu_key_enter,
    menu_key_keypad_enter, menu_key_esc, menu_key_pause, menu_key_cursor_left,
    menu_key_cursor_right, menu_key_page_up, menu_key_page_down, menu_key_count
};
extern const char *const menu_key_names[menu_key_count];
extern int menu_keys[menu_key_count];

// The code the frame loop sends while the edit button is held and the pointer moves.
constexpr int widget_drag_code = 16;
constexpr int widget_slider_margin = 15;

// The pointer in window pixels, written by the frame loop.
extern int cursor_x, cursor_y;

// The rectangle of a box of width w drawn at the pen (px, py) with pixel scale (sx, sy).
widget_rect widget_rect_at(float px, float py, float w, float sx, float sy);
void widget_hide(widget_rect *rect);
int widget_under_mouse(const widget_rect *rect);
// The index of the first record holding the cursor strictly, or -1.
int widget_list_hit(widget_list list);

int button_event(const widget_button *button, int key);
void choice_event(widget_choice *choice, int key);
void slider_event(widget_slider *slider, int key);
void textfield_event(widget_textfield *field, int key);

int choice_set_text(widget_choice *choice, const char *text);
// Reads "%f"; a value that is not a finite number is refused.
int slider_set_text(widget_slider *slider, const char *text);
int textfield_set_text(widget_textfield *field, const char *text);

// The settings records: one per persisted setting (the "config" keys), plus the New Race
// page's Track choice, which is not stored. The shell's config module reads and writes them.
constexpr int settings_gate_count = 40;
constexpr int settings_binding_count = 20;

struct settings_records {
    widget_choice record, skill;
    widget_slider minutes, laps;
    widget_choice slot[settings_gate_count];
    widget_slider ghost_fade_distance;
    widget_choice time_trial_abort, bike;
    widget_textfield name, number;
    widget_choice rider_texture, head_texture, bike_texture, wheel_texture;
    widget_slider stability, leveling, roll_damping, roll_limit_angle, roll_limit_factor,
        steering_damping, steering_strength, max_steering_force, direct_steering,
        slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
    widget_choice arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab,
        sticky_dab, reverse_steering, lean_indicator;
    widget_slider auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed,
        front_sprocket_adjustment, rear_sprocket_adjustment, fork_compression_adjustment,
        fork_rebound_adjustment, fork_spring_rate_adjustment, fork_preload_adjustment,
        fork_oil_level_adjustment, shock_compression_adjustment, shock_rebound_adjustment,
        shock_spring_rate_adjustment, shock_preload_adjustment, rider_yspring, rider_ydamping,
        rider_zspring, rider_zdamping, rider_mass_distribution;
    widget_choice video_mode;
    widget_textfield server_name;
    widget_slider ground_detail, ground_texture_detail;
    widget_choice ground_texture_dim, ground_mipmaps, use_fbo, use_shader;
    widget_slider roost_density;
    widget_choice lens_flare, hide_rider, rigid_camera;
    widget_slider model_detail, model_texture_detail, fov, first_person_height,
        first_person_angle, volume;
    widget_choice playback_mode;
    // In "config" order: throttle, front brake, rear brake, left, right, clutch, upshift,
    // downshift, sit/dab, back up, lean forward, lean backward, pause, step, rewind, skip,
    // previous bike, next bike, chat, screenshot.
    widget_binding throttle_key, front_brake_key, rear_brake_key, left_key, right_key,
        clutch_key, upshift_key, downshift_key, dab_key, back_up_key, lean_forward_key,
        lean_backward_key, pause_key, step_key, rewind_key, skip_key, prev_key, next_key,
        console_key, screenshot_key;
    widget_choice track_choice;
};

extern settings_records settings;
// Puts every record back to its default (start-up, tests).
void settings_reset();
