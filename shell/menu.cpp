// The menu pages that start races and lead to the others: the main menu, New Race, Time
// Trial, Playback Race, Points Series with its event page, Multiplayer, the list chooser and
// the quit screen, as key handlers over `loop` and layouts into a drawing list.
#include "shell/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/helpers.h"
#include "game/config.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "game/series.h"
#include "net/client.h"
#include "shell/console.h"
#include "shell/setup_pages.h"
#include "sim/world.h"

// Filled by menu_chooser_open, then shared by chooser_key, label_chooser and chooser_layout while
// the chooser page is up. The choice pointer is borrowed, so the widget must outlive the page;
// null reads as an empty list.
menu_chooser_state menu_chooser;
// Index into server_name_history of the entry last recalled with page up or page down; -1 while
// the history is not being browsed.
int server_history_cursor = -1;

namespace {

widget_button b_new_race{"New Race", {}}, b_playback{"Playback Race", {}}, b_series{"Points Series", {}},
    b_time_trial{"Time Trial", {}}, b_multiplayer{"Multiplayer", {}}, b_bike_setup{"Bike Setup", {}},
    b_graphics{"Graphics/Sound Setup", {}}, b_controls{"Customize Controls", {}}, b_quit{"Quit", {}};
widget_button b_back{"Back to Main Menu", {}}, b_start{"Start", {}}, b_cancel{"Cancel", {}}, b_prev{"Prev Page", {}},
    b_next{"Next Page", {}}, b_series_back{"Back to Points Series List", {}}, b_enter_event{"Enter Next Event", {}},
    b_practice_event{"Practice Next Event", {}}, b_reset_points{"Reset Points", {}}, b_connect{"Connect", {}},
    b_restart{"Request Restart", {}};
// One set of buttons serves the chooser, playback and series lists. The labels are borrowed
// pointers into whichever list was labelled last, so they must be refilled with label_page when
// the page changes.
widget_button b_entries[menu_list_size];
// Owns the text that options.playback_demo_name points at while playback_start sets up the race.
// It has to outlive that call's use of the pointer, and assigning to it invalidates an earlier
// c_str().
std::string playback_name;

// These four helpers each set a single pointer of the entry. The code that reads entries tests the
// pointers one after another and acts on the first that is set.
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

// The fixed item tables of the pages here (the list pages' entries sit in the middle).
constexpr int main_count = 9;
constexpr int new_race_count = 7 + settings_gate_count;
constexpr int chooser_count = 3 + menu_list_size;
constexpr int playback_count = 4 + menu_list_size;
constexpr int series_list_count = 3 + menu_list_size;
constexpr int series_event_count = 4;
constexpr int time_trial_count = 5;
constexpr int multiplayer_count = 4;

// Fills out with the page's widgets in highlight order and returns their count, 0 for a page
// without items here such as quit. The positions are a contract: the key handlers and layouts
// address items by these same numbers, so inserting one means renumbering both. The caller
// provides the room; New Race is the longest page with 7 items plus the gates.
int page_entries(int page, menu_entry *out)
{
    int n = 0;
    switch (page) {
    case menu_page_main:
        for (widget_button *b : {&b_new_race, &b_playback, &b_series, &b_time_trial, &b_multiplayer, &b_bike_setup,
                                 &b_graphics, &b_controls, &b_quit})
            out[n++] = button(b);
        break;
    case menu_page_new_race:
        out[n++] = button(&b_back);
        out[n++] = button(&b_start);
        out[n++] = choice(&settings.track_choice);
        out[n++] = choice(&settings.record);
        out[n++] = choice(&settings.skill);
        out[n++] = slider(&settings.minutes);
        out[n++] = slider(&settings.laps);
        for (int i = 0; i < settings_gate_count; i++)
            out[n++] = choice(&settings.slot[i]);
        break;
    case menu_page_chooser:
        out[n++] = button(&b_cancel);
        out[n++] = button(&b_prev);
        for (int k = 0; k < menu_list_size; k++)
            out[n++] = button(&b_entries[k]);
        out[n++] = button(&b_next);
        break;
    case menu_page_playback:
        out[n++] = button(&b_back);
        out[n++] = choice(&settings.playback_mode);
        out[n++] = button(&b_prev);
        for (int k = 0; k < menu_list_size; k++)
            out[n++] = button(&b_entries[k]);
        out[n++] = button(&b_next);
        break;
    case menu_page_series_list:
        out[n++] = button(&b_back);
        out[n++] = button(&b_prev);
        for (int k = 0; k < menu_list_size; k++)
            out[n++] = button(&b_entries[k]);
        out[n++] = button(&b_next);
        break;
    case menu_page_series_event:
        for (widget_button *b : {&b_series_back, &b_enter_event, &b_practice_event, &b_reset_points})
            out[n++] = button(b);
        break;
    case menu_page_time_trial:
        out[n++] = button(&b_back);
        out[n++] = button(&b_start);
        out[n++] = choice(&settings.track_choice);
        out[n++] = slider(&settings.ghost_fade_distance);
        out[n++] = choice(&settings.time_trial_abort);
        break;
    case menu_page_multiplayer:
        out[n++] = button(&b_back);
        out[n++] = button(&b_connect);
        out[n++] = button(&b_restart);
        out[n++] = field(&settings.server_name);
        break;
    }
    return n;
}

constexpr int max_entries = 64;

// The entry labels of a list page: items page x 20 + k, null past the end.
void label_entries(const char *const *items, int count, int list_page)
{
    for (int k = 0; k < menu_list_size; k++) {
        int i = list_page * menu_list_size + k;
        b_entries[k].label = items && i >= 0 && i < count ? items[i] : nullptr;
        // The layout skips an entry without a label, so its rectangle is not refreshed there and
        // has to be hidden here to keep menu_hit off it.
        if (!b_entries[k].label)
            widget_hide(&b_entries[k].rect);
    }
}

// Without a choice the list counts as empty, and every entry ends up unlabelled and hidden.
void label_chooser()
{
    const widget_choice *c = menu_chooser.choice;
    label_entries(c ? c->options : nullptr, c ? c->count : 0, menu_chooser.list_page);
}

void label_playback()
{
    // The label table is refilled first because the buttons take its pointers as they stand.
    demo_labels_fill();
    for (int k = 0; k < menu_list_size; k++) {
        b_entries[k].label = demo_labels[k];
        if (!b_entries[k].label)
            widget_hide(&b_entries[k].rect);
    }
}

void label_series()
{
    series_labels_fill();
    for (int k = 0; k < menu_list_size; k++) {
        b_entries[k].label = series_labels[k];
        if (!b_entries[k].label)
            widget_hide(&b_entries[k].rect);
    }
}

// Relabels the entries for the page shown (the lists may have changed since).
void label_page(int page)
{
    if (page == menu_page_chooser)
        label_chooser();
    else if (page == menu_page_playback)
        label_playback();
    else if (page == menu_page_series_list)
        label_series();
}

// Steps one page and clamps at both ends without wrapping. With 45 items there are 3 pages, so
// going forward from page 2 gives 3 and is pulled back to 2. An empty list counts as one page,
// which keeps the result at 0.
int turn_page(int page, int count, int direction)
{
    int pages = menu_list_pages(count);
    page += direction;
    if (page < 0)
        page = 0;
    if (page > pages - 1)
        page = pages - 1;
    return page;
}

// Whether the highlight may rest on item i of a list page whose entries start at first.
int list_item_shown(int page, int i, int first, int last_item)
{
    if (i >= first && i < first + menu_list_size)
        return b_entries[i - first].label != nullptr;
    // Only the series list hides its page turners: Prev on the first page, Next on the last. On
    // the other list pages they stay reachable and turn_page absorbs the extra step.
    if (page == menu_page_series_list) {
        if (i == 1)
            return series_list_page > 0;
        if (i == last_item)
            return series_list_page < menu_list_pages(series_count) - 1;
    }
    return 1;
}

// The common key rule with hidden entries skipped in the direction of travel.
int list_page_key(int page, const menu_entry *entries, int count, int first, int code)
{
    // Moves are handled here in full and return 0; other keys go through menu_common_key. On a
    // first series page with three names, down from item 4 finds 5 to 21 blank and Next hidden if
    // there is no second page, runs off the end and stays on 4.
    int before = loop.menu_item;
    int direction = code == menu_keys[menu_key_down] ? 1 : code == menu_keys[menu_key_up] ? -1 : 0;
    if (direction) {
        int i = before + direction;
        while (i >= 0 && i < count && !list_item_shown(page, i, first, count - 1))
            i += direction;
        loop.menu_item = i >= 0 && i < count ? i : before;
        return 0;
    }
    return menu_common_key(entries, count, code);
}

// Enter, keypad Enter and space count wherever the mouse is; the left button counts only over the
// Track widget, so a click elsewhere does not open the chooser.
int activates(int code)
{
    return code == menu_keys[menu_key_enter] || code == menu_keys[menu_key_keypad_enter] || code == ' ' ||
           (code == menu_keys[menu_key_cursor_left] && widget_under_mouse(&settings.track_choice.rect));
}

// Before a race is started from a menu while a server is set: leave it at once.
void immediate_disconnect()
{
    if (net_server_set())
        net_shutdown();
}

// Common way into a race from the menus. The page goes to -1, which menu_layout takes as no menu,
// and a set server is dropped before race_reset builds the new race.
void start_race(const int *lineup, int play_demo, int record, int time_limit, int laps, int skill)
{
    loop.menu_page = -1;
    immediate_disconnect();
    race_reset(lineup, play_demo, record, time_limit, laps, skill);
}

// The % operator keeps the sign of a, so -1 % 40 is -1; adding n gives 39, a valid gate. Assumes n
// is positive.
int positive_modulo(int a, int n)
{
    int m = a % n;
    return m < 0 ? m + n : m;
}

// Minutes become seconds and then simulation steps, with a fraction of a step cut off. 0 minutes
// gives 0 steps.
int time_limit_steps(double minutes)
{
    return (int)(60 * minutes / sim_step);
}

// Gate (i + N) mod 40 takes the old value of gate i, for the next race.
void rotate_gates(int n)
{
    // The whole lineup is copied first, since writing the gates in place would overwrite values
    // that still have to move.
    int old[settings_gate_count];
    for (int i = 0; i < settings_gate_count; i++)
        old[i] = settings.slot[i].index;
    for (int i = 0; i < settings_gate_count; i++)
        settings.slot[positive_modulo(i + n, settings_gate_count)].index = old[i];
}

void new_race_start()
{
    // Slots beyond the number of gates keep the 0 they are initialised with; the extra bound
    // guards the array if there are fewer race slots than gates.
    int lineup[race_slots] = {};
    for (int i = 0; i < settings_gate_count && i < race_slots; i++)
        lineup[i] = settings.slot[i].index;
    start_race(lineup, 0, settings.record.index, time_limit_steps(settings.minutes.value), (int)settings.laps.value,
               settings.skill.index);
    // Rotating comes after start_race, so the race just started uses the order shown on the page
    // and the shifted one is first used at the next start. With a rotation of 2, gate 39 moves to
    // gate 1.
    if (options.rotate_lineup)
        rotate_gates(options.rotate_lineup);
}

void main_key(const menu_entry *e, int n, int code)
{
    if (!menu_common_key(e, n, code))
        return;
    // Indexed by the highlighted item, so the order must match the main page's buttons in
    // page_entries.
    static const int targets[main_count] = {
        menu_page_new_race, menu_page_playback, menu_page_series_list, menu_page_time_trial, menu_page_multiplayer,
        menu_page_bike_setup, menu_page_graphics, menu_page_controls, menu_page_quit,
    };
    // Copied before menu_open, which sets loop.menu_item back to 0; the test for Quit below would
    // otherwise never match.
    int item = loop.menu_item;
    menu_open(targets[item]);
    // Quit is the last button. menu_key drops keys while this flag is set, and the quit page ends
    // the game on the first key that gets through, so the flag holds off that first key.
    if (item == 8)
        loop.menu_page_changed = 1;
}

// The Track item: the list chooser on an activation, the arrows step it.
int track_item_key(int code)
{
    // Activation is tested before the arrows because Enter or a click must open the list rather
    // than reach choice_event. Keys that are neither are dropped.
    if (activates(code)) {
        menu_chooser_open(&settings.track_choice, "Choose Track");
        return 1;
    }
    if (code == menu_keys[menu_key_left] || code == menu_keys[menu_key_right])
        choice_event(&settings.track_choice, code);
    return 1;
}

int is_move(int code)
{
    return code == menu_keys[menu_key_up] || code == menu_keys[menu_key_down];
}

void new_race_key(const menu_entry *e, int n, int code)
{
    // Item 2 is the Track choice, which has its own key rule. Up and down are let through to
    // menu_common_key, or the highlight could not leave the item.
    if (!is_move(code) && loop.menu_item == 2) {
        track_item_key(code);
        return;
    }
    if (!menu_common_key(e, n, code))
        return;
    // menu_common_key returns nonzero only for an activated button, so the choices and sliders
    // have been dealt with by now and need no branch.
    if (loop.menu_item == 0)
        menu_open(menu_page_main);
    else if (loop.menu_item == 1)
        new_race_start();
}

void time_trial_key(const menu_entry *e, int n, int code)
{
    if (!is_move(code) && loop.menu_item == 2) {
        track_item_key(code);
        return;
    }
    if (!menu_common_key(e, n, code))
        return;
    if (loop.menu_item == 0)
        menu_open(menu_page_main);
    else if (loop.menu_item == 1)
        start_race(nullptr, 0, 0, 0, menu_time_trial_laps, settings.skill.index);
}

void chooser_key(const menu_entry *e, int n, int code)
{
    if (!list_page_key(menu_page_chooser, e, n, 2, code))
        return;
    int item = loop.menu_item;
    widget_choice *c = menu_chooser.choice;
    // Item 0 is Cancel: it goes back without touching the choice's index. Picking an entry returns
    // the same way after storing it.
    if (item == 0) {
        menu_open(menu_chooser.return_page);
    } else if (item == 1 || item == n - 1) {
        menu_chooser.list_page = turn_page(menu_chooser.list_page, c ? c->count : 0, item == 1 ? -1 : 1);
        // Relabelled at once rather than at the next layout, so a key that arrives before then is
        // checked against the new page's entries.
        label_chooser();
    } else {
        // The entries start at item 2, after Cancel and Prev. Item 5 on list page 1 is option 1 *
        // 20 + 5 - 2 = 23.
        int i = menu_chooser.list_page * menu_list_size + item - 2;
        // Only an option of the record's own list is taken.
        if (!c || i < 0 || i >= c->count)
            return;
        c->index = i;
        menu_open(menu_chooser.return_page);
    }
}

void playback_start(int k)
{
    // Both the counter and the file vector bound the index, since the name is read from the vector
    // just below.
    int i = demo_page * menu_list_size + k;
    if (i < 0 || i >= demo_count || i >= (int)demo_files.size())
        return;
    playback_name = "@" + demo_files[i];
    options.playback_demo_name = playback_name.c_str();
    int lineup[race_slots] = {};
    int record = 0;
    // Mode 1 adds a human rider to the demo and is the only mode here that can record; otherwise
    // the lineup stays zero filled and record stays 0.
    if (settings.playback_mode.index == 1) {
        int gate = 0;
        // Counting down leaves the lowest gate set to human: with humans at gates 3 and 7 the
        // result is 3. If no gate has one, gate 0 is used.
        for (int g = settings_gate_count - 1; g >= 0; g--)
            if (settings.slot[g].index == lineup_human)
                gate = g;
        lineup[gate] = lineup_human;
        record = settings.record.index;
        // Recording over the demo being read would clash, so the race still starts but with
        // recording off, and the console says so.
        if (record && playback_name == menu_default_demo) {
            console_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    start_race(lineup, 1, record, 0, menu_playback_laps, settings.skill.index);
    // Cleared once the race is set up, so a later start does not pick up this demo name and no
    // pointer into playback_name is left to go stale.
    options.playback_demo_name = nullptr;
}

void playback_key(const menu_entry *e, int n, int code)
{
    // Entries start at item 3 on this page, because the playback mode choice sits between Back and
    // Prev. That choice never gets past this line, since only buttons return nonzero.
    if (!list_page_key(menu_page_playback, e, n, 3, code))
        return;
    int item = loop.menu_item;
    if (item == 0) {
        menu_open(menu_page_main);
    } else if (item == 2 || item == n - 1) {
        demo_page = turn_page(demo_page, demo_count, item == 2 ? -1 : 1);
        label_playback();
    } else if (item >= 3) {
        playback_start(item - 3);
    }
}

void series_list_key(const menu_entry *e, int n, int code)
{
    if (!list_page_key(menu_page_series_list, e, n, 2, code))
        return;
    int item = loop.menu_item;
    if (item == 0) {
        menu_open(menu_page_main);
    } else if (item == 1 || item == n - 1) {
        series_list_page = turn_page(series_list_page, series_count, item == 1 ? -1 : 1);
        label_series();
    } else {
        int i = series_list_page * menu_list_size + item - 2;
        if (i < 0 || i >= series_count)
            return;
        // Set before menu_open, as the event page's layout and keys look up their series through
        // selected_series.
        selected_series = i;
        menu_open(menu_page_series_event);
    }
}

void series_event_key(const menu_entry *e, int n, int code)
{
    if (!menu_common_key(e, n, code))
        return;
    // The selection is an index kept between pages, so it is checked against the current table
    // before the table is read.
    int valid = selected_series >= 0 && selected_series < series_count;
    switch (loop.menu_item) {
    case 0:
        menu_open(menu_page_series_list);
        break;
    case 1:
        // Nothing happens when the selected series is already the current one; the menu stays
        // open.
        if (current_series == selected_series)
            break;
        loop.menu_page = -1;
        immediate_disconnect();
        // The current series and event are recorded only after the start succeeds. completed
        // counts the finished events and so is also the index of the next one: with 3 done,
        // events[3] is entered.
        if (valid && series_event_start()) {
            current_series = selected_series;
            current_series_event = series_table[selected_series].completed;
        }
        break;
    // Starts the event just as entering does, but this branch leaves current_series and
    // current_series_event alone.
    case 2:
        loop.menu_page = -1;
        immediate_disconnect();
        series_event_start();
        break;
    case 3:
        // Only the count goes back to 0; the stored positions stay. menu_standings_block shows
        // events at or past this count as not yet ridden.
        if (valid)
            series_table[selected_series].completed = 0;
        break;
    }
}

// The history keys of the Server field: older entries with page up, newer with page down.
void server_history_key(int code)
{
    widget_textfield &f = settings.server_name;
    int c = server_history_cursor;
    if (code == menu_keys[menu_key_page_up]) {
        int next = c + 1;
        // When the field already holds the newest entry, recalling entry 0 would change nothing,
        // so the first press goes straight to entry 1. With history a, b and a in the field, page
        // up shows b and page down then shows a.
        if (c < 0 && strcmp(server_name_history[0], f.text) == 0)
            next = 1;
        // Entries fill from the front, so an empty one marks the end of the history; cursor and
        // text stay as they are there.
        if (next < server_history_count && server_name_history[next][0]) {
            server_history_cursor = next;
            textfield_set_text(&f, server_name_history[next]);
        }
    } else if (code == menu_keys[menu_key_page_down]) {
        if (c > 0) {
            server_history_cursor = c - 1;
            textfield_set_text(&f, server_name_history[c - 1]);
        } else if (c == 0) {
            // Paging below the newest entry only ends the browsing; the text in the field is kept.
            server_history_cursor = -1;
        }
    }
    // The cursor stays where it was, but never past the new text's end.
    int length = (int)strlen(f.text);
    if (f.cursor > length)
        f.cursor = length;
}

void connect_or_disconnect()
{
    // One button does both jobs, and multiplayer_layout picks its label by the same test.
    // Disconnecting leaves the menu open.
    if (net_server_set()) {
        net_disconnect_request();
        return;
    }
    const char *text = settings.server_name.text;
    // An empty name or a repeat of the newest entry is not stored. Only entry 0 is compared, so
    // connecting to a, b and a again gives the history a, b, a.
    if (text[0] && strcmp(text, server_name_history[0]) != 0) {
        // Runs from the oldest place towards the newest so that each row is copied before it is
        // overwritten; the oldest name drops out. Counting upwards would spread entry 0 over the
        // whole table.
        for (int i = server_history_count - 1; i > 0; i--)
            memcpy(server_name_history[i], server_name_history[i - 1], server_history_size);
        snprintf(server_name_history[0], server_history_size, "%s", text);
    }
    server_history_cursor = -1;
    // The client copies the text and connects on its next step.
    net_connect(text, options.server_password);
    loop.menu_page = -1;
}

void multiplayer_key(const menu_entry *e, int n, int code)
{
    // Item 3 is the Server field. The history keys are tried first, and the key then continues to
    // menu_common_key, which passes it to the field for ordinary editing.
    if (loop.menu_item == 3 && !is_move(code))
        server_history_key(code);
    if (!menu_common_key(e, n, code))
        return;
    switch (loop.menu_item) {
    case 0:
        menu_open(menu_page_main);
        break;
    case 1:
        connect_or_disconnect();
        break;
    case 2:
        net_request_restart();
        loop.menu_page = -1;
        break;
    }
}

} // namespace

// Returns the rectangle of the first widget pointer that is set, null if there is none. menu_hit
// ends its list with a null, so an entry without a widget would cut that list short.
widget_rect *menu_entry_rect(const menu_entry &e)
{
    if (e.button)
        return &e.button->rect;
    if (e.choice)
        return &e.choice->rect;
    if (e.slider)
        return &e.slider->rect;
    if (e.field)
        return &e.field->rect;
    if (e.binding)
        return &e.binding->rect;
    return nullptr;
}

// Switches page with the highlight on the first item and the list entries already labelled, so a
// key handled before the next layout sees the right names.
void menu_open(int page)
{
    loop.menu_page = page;
    loop.menu_item = 0;
    label_page(page);
}

int menu_list_pages(int n)
{
    // Rounds up: 20 items give 1 page and 21 give (21 + 19) / 20 = 2. An empty list still has one
    // page, which keeps page numbers valid in turn_page.
    int pages = (n + menu_list_size - 1) / menu_list_size;
    return pages > 1 ? pages : 1;
}

// The rule the pages share: up and down move the highlight without wrapping, and other keys go to
// the highlighted widget. Nonzero means a button was activated and the caller should act on
// loop.menu_item; choices, sliders and fields take the key themselves and yield 0.
int menu_common_key(const menu_entry *entries, int count, int code)
{
    if (count <= 0)
        return 0;
    if (code == menu_keys[menu_key_down])
        loop.menu_item++;
    else if (code == menu_keys[menu_key_up])
        loop.menu_item--;
    // Both clamps run for every key, not just moves, because the highlight indexes entries below.
    if (loop.menu_item > count - 1)
        loop.menu_item = count - 1;
    if (loop.menu_item < 0)
        loop.menu_item = 0;
    if (is_move(code))
        return 0;
    const menu_entry &e = entries[loop.menu_item];
    if (e.button)
        return button_event(e.button, code);
    if (e.choice)
        choice_event(e.choice, code);
    else if (e.slider)
        slider_event(e.slider, code);
    else if (e.field)
        textfield_event(e.field, code);
    return 0;
}

void menu_chooser_open(widget_choice *choice, const char *caption)
{
    // Saved before loop.menu_page is replaced below; chooser_key goes back to this page on Cancel
    // or on a pick.
    menu_chooser.return_page = loop.menu_page;
    menu_chooser.choice = choice;
    menu_chooser.caption = caption;
    menu_chooser.list_page = 0;
    loop.menu_page = menu_page_chooser;
    loop.menu_item = 0;
    label_chooser();
}

void menu_key(int code)
{
    // Keys are dropped as long as the flag is set, whatever the page.
    if (loop.menu_page_changed)
        return;
    int page = loop.menu_page;
    if (page == menu_page_console) {
        console_line_key(code);
        return;
    }
    // Any key that reaches this point ends the game, so a key meant to leave the quit page must be
    // dealt with before menu_key is called.
    if (page == menu_page_quit) {
        loop.quit_flag = 1;
        return;
    }
    // The range tests here, in menu_hit and in menu_layout rely on the order of the page
    // constants: bike setup first, controls next and graphics last.
    if (page >= menu_page_bike_setup && page <= menu_page_controls) {
        menu_setup_key(code);
        return;
    }
    if (page == menu_page_graphics) {
        menu_graphics_key(code);
        return;
    }
    menu_entry e[max_entries];
    int n = page_entries(page, e);
    // Pages without items stop here; with n at 0 the clamps below would settle on item 0, which
    // page_entries has not filled.
    if (n <= 0)
        return;
    // A highlight left past the page's items (a page change) starts from the last one.
    if (loop.menu_item >= n)
        loop.menu_item = n - 1;
    if (loop.menu_item < 0)
        loop.menu_item = 0;
    switch (page) {
    case menu_page_main:
        main_key(e, n, code);
        break;
    case menu_page_new_race:
        new_race_key(e, n, code);
        break;
    case menu_page_chooser:
        chooser_key(e, n, code);
        break;
    case menu_page_playback:
        playback_key(e, n, code);
        break;
    case menu_page_series_list:
        series_list_key(e, n, code);
        break;
    case menu_page_series_event:
        series_event_key(e, n, code);
        break;
    case menu_page_time_trial:
        time_trial_key(e, n, code);
        break;
    case menu_page_multiplayer:
        multiplayer_key(e, n, code);
        break;
    }
}

// Tests the mouse against the rectangles the widgets hold at the moment, which is why undrawn
// entries have to be hidden. The setup pages keep their own item lists.
int menu_hit(int page)
{
    if (page >= menu_page_bike_setup && page <= menu_page_graphics)
        return setup_pages_hit(page);
    menu_entry e[max_entries];
    int n = page_entries(page, e);
    // One place more than the entries, for the null that ends the list.
    widget_rect *list[max_entries + 1];
    for (int i = 0; i < n; i++)
        list[i] = menu_entry_rect(e[i]);
    list[n] = nullptr;
    return widget_list_hit(list);
}

// Layouts. Every page: the backdrop, then its canvas.

void menu_background_layout(ui_draw *d)
{
    const float W = d->half_width, H = d->half_height;
    // The transform is reset so that the backdrop spans the whole view whatever was laid out
    // before.
    d->t = ui_transform{};
    ui_fill_rect(d, {0.2f, 0.2f, 0.2f, 0.5f}, -W, H, W, -H);
    ui_push(d);
    d->t.ox = W;
    d->t.oy = -H;
    // Puts the origin in the bottom right corner with a 32nd of the view height as the unit, so
    // the text runs leftwards from x = 0.
    d->t.scale = H / 16;
    ui_text_right(d, {0.75f, 0.75f, 0.75f, 1}, 1, 0, 0, "2011-05-24 snapshot");
    ui_pop(d);
}

void menu_title_layout(ui_draw *d, const char *title, float x0, float x1, float y)
{
    ui_push(d);
    ui_translate(d, x0, y);
    ui_label_box(d, title, ui_pair_label.text, ui_pair_label.box, x1 - x0, 0.5f);
    ui_pop(d);
}

namespace {

constexpr float menu_canvas_lines = 32;
constexpr float menu_canvas_width = menu_canvas_lines * ui_menu_aspect;

int selected(int i)
{
    return loop.menu_item == i;
}

// A column of items from the pen down, one gap apart; returns the next free y.
void draw_entry(ui_draw *d, const menu_entry &e, int index, float width, float fraction)
{
    int s = selected(index);
    // Buttons take no fraction, so callers pass 0 for a column of them. An entry holding only a
    // key binding draws nothing here.
    if (e.button)
        button_draw(d, e.button, s, width, 0.5f);
    else if (e.choice)
        choice_draw(d, e.choice, s, width, 0.5f, fraction);
    else if (e.slider)
        slider_draw(d, e.slider, s, width, 0, fraction);
    else if (e.field)
        textfield_draw(d, e.field, s, width, 0, fraction);
}

// Lays out items first to last, with first at y itself. The index also decides the highlight, so a
// page split into several calls must start each one at y minus the gaps already used, as New Race
// does with items 2 to 4 at two gaps and 5 to 6 at five.
void column_layout(ui_draw *d, const menu_entry *e, int first, int last, float x, float y, float width,
                   float fraction)
{
    for (int i = first; i <= last; i++) {
        ui_push(d);
        ui_translate(d, x, y - (i - first) * menu_item_gap);
        draw_entry(d, e[i], i, width, fraction);
        ui_pop(d);
    }
}

// Drawn apart from the columns to get the green colours, but still through b_start.rect, the
// rectangle menu_hit tests.
void start_button(ui_draw *d, int index, float x, float y, float width)
{
    ui_push(d);
    ui_translate(d, x, y);
    const ui_pair &p = selected(index) ? ui_pair_green_bright : ui_pair_green;
    widget_draw_box(d, &b_start.rect, b_start.label, width, 0.5f, p.text, p.box);
    ui_pop(d);
}

void main_layout(ui_draw *d, const menu_entry *e, int n)
{
    ui_begin_menu(d, menu_canvas_lines, 0, -4.5f);
    column_layout(d, e, 0, n - 1, (menu_canvas_width - 15) / 2, 0, 15, 0);
    ui_end(d);
    // The disclaimer is fully opaque for the first 9 seconds of game_clock, then fades over one
    // second: at 9.25 alpha is 0.75, and from 10 on it is not drawn.
    float alpha = (float)(10 - game_clock);
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    if (alpha > 0) {
        ui_begin_overlay(d, 40);
        ui_color c = {1, 1, 1, alpha};
        // One line higher than the classic place, so the second line clears the build stamp.
        ui_text_centered(d, c, 1, 0, 53.333f, -36, menu_disclaimer[0]);
        ui_text_centered(d, c, 1, 0, 53.333f, -37, menu_disclaimer[1]);
        ui_end(d);
    }
}

constexpr float title_y = -1.5f;
constexpr float items_y = -3.5f;

void new_race_layout(ui_draw *d, const menu_entry *e)
{
    ui_begin_menu(d, menu_canvas_lines, 0, 0);
    menu_title_layout(d, "New Race", 1, menu_canvas_width - 1, title_y);
    column_layout(d, e, 0, 0, 1, items_y, 16, 0);
    start_button(d, 1, 1, items_y - menu_item_gap, 16);
    column_layout(d, e, 2, 4, 1, items_y - 2 * menu_item_gap, 16, 0.45f);
    column_layout(d, e, 5, 6, 1, items_y - 5 * menu_item_gap, 16, 0.62f);
    // The gates at a smaller size, in two columns of 20.
    ui_push(d);
    ui_translate(d, 18.5f, items_y);
    const float k = 0.8f;
    // Scaled after the move to the corner, so the offsets in the loop are in the smaller unit.
    // Gate 23 falls in column 1, row 3, and its column starts 14.5 * 0.8 = 11.6 canvas units to
    // the right.
    ui_scale(d, k);
    for (int i = 0; i < settings_gate_count; i++) {
        int column = i / 20, row = i % 20;
        ui_push(d);
        ui_translate(d, column * 14.5f, -row * menu_item_gap);
        draw_entry(d, e[7 + i], 7 + i, 14, 0.36f);
        ui_pop(d);
    }
    ui_pop(d);
    ui_end(d);
}

void time_trial_layout(ui_draw *d, const menu_entry *e)
{
    ui_begin_menu(d, menu_canvas_lines, 0, 0);
    float x = (menu_canvas_width - 20) / 2;
    menu_title_layout(d, "Time Trial", x, x + 20, title_y);
    column_layout(d, e, 0, 0, x, items_y, 20, 0);
    start_button(d, 1, x, items_y - menu_item_gap, 20);
    column_layout(d, e, 2, 2, x, items_y - 2 * menu_item_gap, 20, 0.35f);
    // The last two items are wider than the 20 unit column and start at the same x, so they reach
    // further right than the rest.
    column_layout(d, e, 3, 3, x, items_y - 3 * menu_item_gap, 24, 0.75f);
    column_layout(d, e, 4, 4, x, items_y - 4 * menu_item_gap, 24, 0.6f);
    ui_end(d);
}

// A list page: the fixed items around the 20 entries; hidden entries keep their place empty.
// Its 25 rows stand on a canvas of 38 lines, so a full page fits.
constexpr float list_canvas_lines = 38;

void list_layout(ui_draw *d, const char *title, const menu_entry *e, int n, int first, int hide_turns)
{
    ui_begin_menu(d, list_canvas_lines, 0, 0);
    const float width = 24, x = (list_canvas_lines * ui_menu_aspect - width) / 2;
    menu_title_layout(d, title, x, x + width, title_y);
    float y = items_y;
    // The pen moves in the loop header, so it also advances on continue; that is what leaves the
    // gap for a hidden item.
    for (int i = 0; i < n; i++, y -= menu_item_gap) {
        int entry = i >= first && i < first + menu_list_size;
        if (entry && !b_entries[i - first].label)
            continue;
        // Prev is always the item just before the entries and Next the last one, which holds for
        // all three list pages.
        int is_turn = (i == first - 1) || (i == n - 1);
        if (hide_turns && is_turn && !list_item_shown(menu_page_series_list, i, first, n - 1)) {
            // Uses the same test as list_page_key, so a turner that the keys skip is neither drawn
            // nor left for the mouse to hit.
            widget_hide(menu_entry_rect(e[i]));
            continue;
        }
        ui_push(d);
        ui_translate(d, x, y);
        draw_entry(d, e[i], i, width, 0.5f);
        ui_pop(d);
    }
    ui_end(d);
}

void series_event_layout(ui_draw *d, const menu_entry *e)
{
    ui_begin_menu(d, menu_canvas_lines, 0, 0);
    // Null when the selection is outside the table; the page then has a general title and its
    // buttons, but no standings.
    const series *s = selected_series >= 0 && selected_series < series_count ? &series_table[selected_series] : nullptr;
    menu_title_layout(d, s && s->name ? s->name : "Points Series", 1, menu_canvas_width - 1, title_y);
    float x = (menu_canvas_width - 20) / 2;
    column_layout(d, e, 0, 0, x, items_y, 20, 0);
    ui_push(d);
    ui_translate(d, x, items_y - menu_item_gap);
    const ui_pair &p = selected(1) ? ui_pair_green_bright : ui_pair_green;
    widget_draw_box(d, &b_enter_event.rect, b_enter_event.label, 20, 0.5f, p.text, p.box);
    ui_pop(d);
    column_layout(d, e, 2, 3, x, items_y - 2 * menu_item_gap, 20, 0);
    if (!s) {
        ui_end(d);
        return;
    }
    float y = items_y - 4 * menu_item_gap - 1;
    ui_translate(d, 2.333334f, y);
    ui_fill_rect(d, {0, 0, 0, 0.5f}, 0, 1, 38, 0);
    char heading[1024];
    // completed doubles as the index of the next event, so it may be used on events only while
    // below event_count. The 900 character limit keeps the name and the fixed words within the
    // buffer.
    if (s->completed < s->event_count)
        snprintf(heading, sizeof heading, "Next Event: %.900s", s->events[s->completed].name);
    else
        snprintf(heading, sizeof heading, "%.900s Final Standings", s->name);
    ui_text_centered(d, ui_white, 0, 0, 38, 0, heading);
    ui_translate(d, 0, -1.25f);
    // At two thirds size the 57 units of a standings row cover the 38 units of the heading bar
    // above.
    ui_scale(d, 2.0f / 3);
    float row_y = 0;
    for (int block = 0;; block++) {
        std::vector<menu_standings_line> lines;
        int last = menu_standings_block(*s, block, &lines);
        ui_fill_rect(d, {0, 0, 0, 0.5f}, 0, row_y + 1, 57, row_y);
        for (const menu_standings_line &l : lines) {
            if (l.header)
                for (const menu_cell &c : l.cells)
                    ui_text_centered(d, ui_white, 0, c.x0, c.x1, row_y, c.text.c_str());
            else {
                if (l.stripe)
                    ui_fill_rect(d, {1, 1, 1, 0.25f}, 0, row_y + 1, 57, row_y);
                for (const menu_cell &c : l.cells)
                    ui_text_centered(d, c.color, 0, c.x0, c.x1, row_y, c.text.c_str());
            }
            row_y -= 1;
        }
        // Ends after the last block of rounds or once the rows have run past 40 lines; a block
        // that has been begun is drawn whole.
        if (last || row_y < -40)
            break;
        row_y -= 0.5f;
    }
    ui_end(d);
}

// The player table while racing online: the local and the network riders.
void player_table_layout(ui_draw *d, float x, float y)
{
    const float width = 39.5f;
    ui_push(d);
    ui_translate(d, x, y);
    // Counted ahead because the background is drawn before the rows. The filter must stay the same
    // as in the loop below, or the box would not fit the table.
    int rows = 0;
    for (int slot = 0; slot < race_slots && slot < net_slots; slot++)
        rows += race.riders[slot] && (race.rider_kinds[slot] == rider_kind_human || race.lineup[slot] == lineup_network);
    ui_fill_rect(d, {0, 0, 0, 0.25f}, 0, 1, width, -(float)rows);
    const struct {
        const char *text;
        float x0, x1;
    } headings[] = {{"Slot", 0.5f, 4}, {"Ping", 4, 8}, {"No.", 8, 12}, {"Bike", 12, 20}};
    for (const auto &h : headings)
        ui_text_centered(d, ui_white, 1, h.x0, h.x1, 0, h.text);
    ui_text(d, ui_white, 1, 20, 0, "Name");
    float row_y = -1;
    int drawn = 0;
    char text[64];
    for (int slot = 0; slot < race_slots && slot < net_slots; slot++) {
        if (!race.riders[slot] || !(race.rider_kinds[slot] == rider_kind_human || race.lineup[slot] == lineup_network))
            continue;
        // Stripes go by rows drawn, not by slot number, so skipped slots do not break the
        // alternation.
        if (drawn++ % 2 == 1)
            ui_fill_rect(d, {1, 1, 1, 0.25f}, 0, row_y + 1, width, row_y);
        const roster_entry &r = net.roster[slot];
        snprintf(text, sizeof text, "%d", slot);
        ui_text_centered(d, ui_white, 1, 0.5f, 4, row_y, text);
        // The ping is held in simulation steps; times sim_step it is seconds, times 1000
        // milliseconds, with the fraction cut off.
        snprintf(text, sizeof text, "%d", (int)(net.slot_ping[slot] * sim_step * 1000));
        ui_text_centered(d, ui_white, 1, 4, 8, row_y, text);
        ui_text_centered(d, ui_white, 1, 8, 12, row_y, r.number);
        ui_text_centered(d, ui_white, 1, 12, 20, row_y, r.bike ? r.bike : "");
        ui_text(d, ui_white, 1, 20, row_y, r.name ? r.name : "");
        row_y -= 1;
    }
    ui_pop(d);
}

void multiplayer_layout(ui_draw *d, const menu_entry *e)
{
    // Set at every layout, so the label follows the connection even when it changes while the page
    // is open.
    b_connect.label = net_server_set() ? "Disconnect" : "Connect";
    ui_begin_menu(d, menu_canvas_lines, 0, 0);
    float x = (menu_canvas_width - 30) / 2;
    menu_title_layout(d, "Multiplayer", x, x + 30, title_y);
    column_layout(d, e, 0, 2, x, items_y, 30, 0);
    column_layout(d, e, 3, 3, x, items_y - 3 * menu_item_gap, 30, 0.25f);
    if (net_server_set() && net.state == net_racing)
        player_table_layout(d, (menu_canvas_width - 39.5f) / 2, items_y - 5 * menu_item_gap);
    ui_end(d);
}

// Text only: page_entries gives this page no items, and menu_key handles its keys before looking
// for any.
void quit_layout(ui_draw *d)
{
    ui_begin_menu(d, 25, 16.666666f, -10);
    ui_text_centered(d, ui_white, 1, -12.5f, 12.5f, 0, "Kalvora");
    ui_text_centered(d, ui_white, 1, -12.5f, 12.5f, -1.5f, "Thanks for riding. Your settings are saved");
    ui_text_centered(d, ui_white, 1, -12.5f, 12.5f, -2.5f, "when the game ends.");
    ui_text_centered(d, ui_white, 1, -12.5f, 12.5f, -4, "Press any key to exit or ESC to keep playing");
    ui_end(d);
}

void chooser_layout(ui_draw *d, const menu_entry *e, int n)
{
    // Prev and Next stay visible here even when all the options fit on one page.
    list_layout(d, menu_chooser.caption ? menu_chooser.caption : "", e, n, 2, 0);
}

} // namespace

void menu_layout(ui_draw *d)
{
    int page = loop.menu_page;
    // A negative page means no menu is open, and the console page gets neither backdrop nor items
    // from here.
    if (page < 0 || page == menu_page_console)
        return;
    menu_background_layout(d);
    if (page >= menu_page_bike_setup && page <= menu_page_graphics) {
        setup_pages_layout(d);
        return;
    }
    menu_entry e[max_entries];
    int n = page_entries(page, e);
    // Done at every layout, after the entries are collected; they point at the shared buttons, so
    // the new labels show through them.
    label_page(page);
    switch (page) {
    case menu_page_main:
        main_layout(d, e, n);
        break;
    case menu_page_new_race:
        new_race_layout(d, e);
        break;
    case menu_page_chooser:
        chooser_layout(d, e, n);
        break;
    case menu_page_playback:
        list_layout(d, "Playback Race", e, n, 3, 0);
        break;
    case menu_page_series_list:
        list_layout(d, "Points Series", e, n, 2, 1);
        break;
    case menu_page_series_event:
        series_event_layout(d, e);
        break;
    case menu_page_time_trial:
        time_trial_layout(d, e);
        break;
    case menu_page_multiplayer:
        multiplayer_layout(d, e);
        break;
    case menu_page_quit:
        quit_layout(d);
        break;
    }
}

namespace {
// An index read from a standings file, kept inside the 40-entry tables.
int rider_table_index(int i)
{
    return i < 0 ? 0 : i >= series_riders_max ? series_riders_max - 1 : i;
}
} // namespace

// Builds the table for eight rounds at a time: a header line, then a line per rider in the order
// series_standings_rows returns them. The return value is nonzero for the last block, which tells
// series_event_layout to stop.
int menu_standings_block(const series &s, int block, std::vector<menu_standings_line> *out)
{
    out->clear();
    // Rounds: each closed by an event with round points; later events belong to none.
    std::vector<int> round_first, round_last;
    int start = 0;
    // Bounded by the stored count and by the vector's real size, as the two may differ.
    for (int k = 0; k < s.event_count && k < (int)s.events.size(); k++)
        if (s.events[k].round_points[0] != 0) {
            // If the first three events have first-place points of 0, 0 and 25, events 0 to 2 form
            // one round and the next starts at 3.
            round_first.push_back(start);
            round_last.push_back(k);
            start = k + 1;
        }
    const int rounds = (int)round_first.size();
    // With 11 rounds, block 1 covers r0 = 8 up to but not including r1 = 11. Without any rounds
    // both are 0 in block 0 and only the number and total columns remain.
    const int r0 = 8 * block, r1 = r0 + 8 < rounds ? r0 + 8 : rounds;

    menu_standings_line header;
    header.header = 1;
    header.cells.push_back({0, 3, "No.", ui_white});
    header.cells.push_back({3, 6, "Total", ui_white});
    char text[160];
    for (int r = r0; r < r1; r++) {
        // Columns restart at the left in every block, so round 9 stands at x 6 to 12 just as round
        // 1 does. Eight of them end at 54, inside the 57 unit row.
        float c = (float)(r - r0);
        snprintf(text, sizeof text, "Rd %d", r + 1);
        header.cells.push_back({6 + 6 * c, 12 + 6 * c, text, ui_white});
    }
    out->push_back(header);

    std::vector<standings_row> rows = series_standings_rows(s, block);
    int drawn = 0;
    for (const standings_row &row : rows) {
        menu_standings_line line;
        line.stripe = drawn++ % 2 == 1;
        int rider = rider_table_index(row.rider);
        // Indices below robot_count are robots with numbers from the series; any other is taken as
        // the player, who gets the number from the settings and a bluish tint.
        if (rider < s.robot_count)
            snprintf(text, sizeof text, "%d", s.robot_numbers[rider]);
        else
            snprintf(text, sizeof text, "%s", settings.number.text);
        ui_color number_color = rider < s.robot_count ? ui_white : ui_color{0.75f, 0.75f, 1, 1};
        line.cells.push_back({0, 3, text, number_color});
        for (int r = r0; r < r1; r++) {
            float c = (float)(r - r0);
            int first = round_first[r], last = round_last[r], events = last - first + 1;
            const series_event &closing = s.events[last];
            // The rider's rank in the closing event, counted from 0, picks the round's points. The
            // rank is clamped first since it indexes a table.
            int points = closing.round_points[rider_table_index(closing.round_ranks[rider])];
            // Positions are stored from 0 and shown from 1.
            auto place = [&](int k) { return rider_table_index(s.events[k].positions[rider]) + 1; };
            // A round counts as ridden once its closing event is below completed. Two events with
            // stored positions 0 and 2 and 47 points read "47 (1-3)"; rounds of other lengths than
            // two or three show the round rank instead.
            if (last < s.completed) {
                if (events == 2)
                    snprintf(text, sizeof text, "%d (%d-%d)", points, place(first), place(first + 1));
                else if (events == 3)
                    snprintf(text, sizeof text, "%d (%d-%d-%d)", points, place(first), place(first + 1),
                             place(first + 2));
                else
                    snprintf(text, sizeof text, "%d (%d)", points, rider_table_index(closing.round_ranks[rider]) + 1);
            } else if (events == 2 && first < s.completed) {
                // A two-event round with only its first event ridden shows that place and leaves
                // the second open, as in "- (1-)".
                snprintf(text, sizeof text, "- (%d-)", place(first));
            } else {
                snprintf(text, sizeof text, "-");
            }
            line.cells.push_back({6 + 6 * c, 12 + 6 * c, text, ui_white});
        }
        snprintf(text, sizeof text, "%d", row.total);
        // Added after the rounds but drawn second from the left, because cells are placed by their
        // x range and not by their order.
        line.cells.push_back({3, 6, text, ui_white});
        out->push_back(line);
    }
    // With 11 rounds block 0 gives 8 >= 11, false, and block 1 gives 16 >= 11, true. A series
    // without rounds ends after block 0.
    return r0 + 8 >= rounds;
}
