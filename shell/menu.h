// The menu system: full-screen pages of widgets over the running view. Each page is a state
// machine over the loop's `menu_page` and `menu_item`: the keys move the highlight and edit or
// activate the highlighted record, the pointer highlights the record under it, and the race
// pages start races through the race reset. The pages are laid out headless into a 2D drawing
// list (media/ui.h), which also records every item's hit rectangle; the GL side draws it.
#pragma once
#include "media/ui.h"

enum menu_pages {
    menu_page_main = 0,
    menu_page_new_race = 1,
    menu_page_chooser = 2,
    menu_page_playback = 3,
    menu_page_series_list = 4,
    menu_page_series_event = 5,
    menu_page_time_trial = 6,
    menu_page_bike_setup = 7,
    menu_page_suspension = 8,
    menu_page_stability = 9,
    menu_page_controls = 10,
    menu_page_graphics = 11,
    menu_page_multiplayer = 12,
    menu_page_console = 15,
    menu_page_quit = 17,
};
constexpr int menu_list_size = 20; // entries of one list page
constexpr int menu_playback_laps = 10;
constexpr int menu_time_trial_laps = 1000;
constexpr float menu_item_gap = 1 + 3 * ui_border; // one item below the next
constexpr const char *menu_disclaimer[2] = {
    "Although this software depicts real objects and places, it is not",
    "endorsed by or affiliated with any of the subjects depicted.",
};
constexpr const char *menu_default_demo = "@demos/default.kvdemo";

// One item of a page: exactly one of the records is set.
struct menu_entry {
    widget_button *button = nullptr;
    widget_choice *choice = nullptr;
    widget_slider *slider = nullptr;
    widget_textfield *field = nullptr;
    widget_binding *binding = nullptr;
};
widget_rect *menu_entry_rect(const menu_entry &e);

// The list chooser (page 2) for a choice record.
struct menu_chooser_state {
    const char *caption = nullptr;
    widget_choice *choice = nullptr;
    int return_page = 0;
    int list_page = 0;
};
extern menu_chooser_state menu_chooser;

// A pressed key on the open page (ignored while `menu_page_changed` is set).
void menu_key(int code);
// The item of the page under the pointer, or -1.
int menu_hit(int page);
// Lays the open page out (nothing when no menu is open, or for the console page).
void menu_layout(ui_draw *d);
// Draws the open page (GL side).
void menu_draw();

// Shows a page with its first item highlighted.
void menu_open(int page);
// The common key rule on a page's items: the down and up menu keys move the highlight,
// clamped to the first and last item; then the highlighted record takes the key (a choice
// steps, a number steps or jumps, a text field edits). Returns 1 when the key activates the
// highlighted button.
int menu_common_key(const menu_entry *entries, int count, int code);
// The number of list pages of n entries: at least one.
int menu_list_pages(int n);
// Opens the list chooser for the record.
void menu_chooser_open(widget_choice *choice, const char *caption);

// The backdrop every page draws first: the shaded view and the build stamp.
void menu_background_layout(ui_draw *d);
// A page's title in a label box centred over x0..x1 on the line at y.
void menu_title_layout(ui_draw *d, const char *title, float x0, float x1, float y);

// The Multiplayer page's server history cursor (-1: the text being typed).
extern int server_history_cursor;

// The series event page's standings: blocks of 8 rounds, each a header line and one line per
// series rider, as texts centred over column ranges (two-thirds-size units).
struct series;
struct menu_cell {
    float x0 = 0, x1 = 0;
    std::string text;
    ui_color color;
};
struct menu_standings_line {
    int header = 0;
    int stripe = 0;
    std::vector<menu_cell> cells;
};
// The lines of block b (rounds 8b + 1 .. 8b + 8); 1 when the table ends with it.
int menu_standings_block(const series &s, int block, std::vector<menu_standings_line> *out);
