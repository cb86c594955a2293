// The settings file "config" in the home folder (key=value lines), the plain settings stored
// beside the widget records, and the control binding table through which key and axis
// events become the nine rider controls.
#pragma once
#include "media/texture.h"
#include <string>

#include "media/widget.h"

// Plain settings kept beside the records.
extern int xres, yres;
extern int draw_fps, draw_time, draw_ping;
extern int spy;
extern int billboard_optimize_lookahead;
constexpr int server_history_count = 16;
constexpr int server_history_size = 128;
extern char server_name_history[server_history_count][server_history_size];

// The rider controls, indexed by a binding's control index.
enum control_index {
    control_steer, control_throttle, control_front_brake, control_rear_brake, control_shift,
    control_clutch, control_sit_dab, control_back_up, control_lean, control_count
};

struct control_binding {
    widget_binding *binding = nullptr;
    int control = 0;
    float scale = 1;
    float value = 0; // 0..1, kept between steps
};
// 12 entries and a terminating entry with no binding.
constexpr int control_binding_count = 12;
extern control_binding control_bindings[control_binding_count + 1];

// The graphics prefix of a Bike option ("crf250-" ...); null past the list.
const char *config_bike_prefix(int bike_index);

// The four graphics-variant lists behind the Riding Gear, Helmet, Bike Graphics and Wheel
// Graphics choices (the Bike Graphics list follows the Bike setting).
extern graphics_variants gear_variants, helmet_variants, bike_variants, wheel_variants;
// Lists the variants of the data and points the four choices at them (start-up, before
// "config" is read, so that a stored choice finds its option).
void config_graphics_lists();
// The Bike Graphics list for the selected bike's prefix, at its first variant.
void config_bike_graphics_refresh();

// Sets a binding from its stored text: "(k)name" or "name" for a key, "(min,max)name" for an
// axis.
void binding_parse(widget_binding *binding, const char *text);


// One "key=value" line (line ends allowed); unknown keys and bad values change nothing.
void config_apply_line(const char *line);
// Every setting as the writer writes it.
std::string config_text();

// "@config" in the home folder: read at start-up, written at a normal shut-down through a
// temporary file renamed over the old one, so a failed write keeps the old settings.
void config_load();
// 1 when written.
int config_save();
// Puts the plain settings back to their defaults (with settings_reset for the records).
void config_reset();
