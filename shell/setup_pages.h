// The setup pages behind the menus: Bike Setup with Suspension and Gearing and Advanced
// Stability Setup, Customize Controls (starting a binding capture), and Graphics/Sound Setup.
// Their keys and layouts run headless (the layouts fill a drawing list, media/ui.h); rider
// settings reach the viewed rider at once when he is the local player's.
#pragma once
#include <cstddef>
#include <string>

#include "media/ui.h"

struct rider;

// A pressed key on pages 7 to 10 (Bike Setup, Suspension and Gearing, Advanced Stability
// Setup, Customize Controls), and on the Graphics page.
void menu_setup_key(int code);
void menu_graphics_key(int code);
// The item of a setup page under the pointer, or -1.
int setup_pages_hit(int page);
// Lays out the open setup page (pages 7 to 11).
void setup_pages_layout(ui_draw *d);
// Draws the Customize Controls and Graphics pages (GL side; the menus draw 7 to 9 the same way).
void menu_controls_draw();
void menu_graphics_draw();

// The rider the setup pages change: the viewed slot's, when it is the local player's; else null.
rider *setup_rider();

// A binding's value text: "<<PRESS A KEY>>" while captured, the key's name, the axis with its
// direction, or "None".
std::string binding_value_text(const widget_binding *binding, int captured);
// Starts capturing the binding from the next key pressed or axis moved.
void control_capture_start(widget_binding *binding);

// The window mode "Switch To Selected Mode Now" asked for last (tests read it).
struct setup_mode_request {
    int width = 0, height = 0, flags = 0;
    int count = 0;
};
extern setup_mode_request setup_last_mode_request;
constexpr int window_fullscreen_flag = 0x200;

// The graphics driver's vendor, renderer and version, filled by the GL side.
extern std::string setup_driver_info[3];

// The derived values beside the Suspension and Gearing sliders ("" where none is shown).
std::string setup_suspension_value_text(int item);
