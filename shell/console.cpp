// The console page: its keys, the history, the commands and chat.
#include "shell/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "game/camera.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "media/render_stats.h"
#include "net/client.h"
#include "sim/rider.h"
#include "track/gates.h"
#include "track/track.h"

// Turns keys typed on the console page into edited text, history moves and scrolling, and on
// Return runs the line as a command or as chat. console_line_key passes the line to
// console_run_line, which picks run_command or chat by the first character and pushes the line
// into the history when that returned 1. The page's state is in console_page, which
// console_page_reset sets up before the first key. console_shown_index turns a page line into its
// place in the message ring.
console_state console_page;

namespace {

constexpr int demo_name_max = 1016;
constexpr float degrees = 0.017453292f;

// Text longer than 119 characters is cut, and the zero goes in at the cut, so the entry stays a
// closed string.
void history_store(int entry, const char *text)
{
    size_t n = std::min(strlen(text), (size_t)console_history_line - 1);
    memcpy(console_page.history[entry], text, n);
    console_page.history[entry][n] = 0;
}

void history_show(int entry)
{
    textfield_set_text(&console_page.line, console_page.history[entry]);
    console_page.line.cursor = (int)strlen(console_page.line.text);
}

// Entries move up by one from the oldest end, since copying from entry 1 upward would fill the
// list with that one line. With a count of 3 it becomes 4, then 2 goes to 3 and 1 to 2. At 100 the
// count stays and the oldest line is overwritten. Entry 0, the line being edited, is not moved but
// emptied.
void history_push(const char *text)
{
    console_state &c = console_page;
    if (c.history_count < console_history_size)
        c.history_count++;
    for (int k = c.history_count - 1; k > 1; k--)
        memcpy(c.history[k], c.history[k - 1], console_history_line);
    history_store(1, text);
    c.history[0][0] = 0;
    c.line.text[0] = 0;
    c.line.cursor = 0;
    c.history_cursor = 0;
}

// The command word matched exactly, or as the start of the text; the rest after the word.
int exact(const char *text, const char *word) { return strcmp(text, word) == 0; }
const char *prefix(const char *text, const char *word)
{
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 ? text + n : nullptr;
}

rider *viewed_rider() { return race_rider(loop.viewed_slot); }

void save_track_info()
{
    if (!the_track.track_dir)
        return;
    std::string name = std::string("@") + the_track.track_dir + ".trackinfo";
    if (!data_name_valid(name.c_str()))
        return;
    stream *out = stream_open(name.c_str(), "wb");
    if (!out)
        return;
    trackinfo_write(out);
    stream_close(out);
    console_printf("Track info saved to %.900s.trackinfo", the_track.track_dir);
}

void pipe_command(const char *rest)
{
    rider *r = viewed_rider();
    const char *cls = rider_get_bike_class(r);
    float a = 1.75f, b = 0.3f, g = -0.75f;
    int first = 0, last = 15;
    if (cls && strcmp(cls, "250f") == 0)
        a = 5.0f, b = 0.9182072f, g = -0.85f;
    // sscanf writes just the values it can read, so the others keep their defaults: "pipe 2"
    // changes a alone.
    sscanf(rest, "%f %f %f %d %d", &a, &b, &g, &first, &last);
    engine_sound_pipe_taps(loop.viewed_slot, a, b, g, first, last);
    console_print("Pipe updated");
}

void name_demo(const char *rest)
{
    if (!record_stream || race.time_trial) {
        console_print("Not currently recording a demo");
        return;
    }
    while (*rest == ' ' || *rest == '\t')
        rest++;
    size_t n = strcspn(rest, " \t\r\n");
    if (n > demo_name_max) {
        console_print("Name too long");
        return;
    }
    std::string name(rest, n);
    const char *ext = ".kvdemo";
    // The length is tested first, as the subtraction would wrap for a name shorter than the
    // extension. "heat1" becomes "heat1.kvdemo", and "heat1.kvdemo" stays as it is.
    if (name.size() < strlen(ext) || name.compare(name.size() - strlen(ext), strlen(ext), ext) != 0)
        name += ext;
    // The name becomes a file in the demos folder: nothing that leaves it.
    if (name.find('/') != std::string::npos || !data_name_valid(("@demos/" + name).c_str())) {
        console_print("Bad demo name");
        return;
    }
    demo_save_name = name;
    console_print("Demo name updated");
}

// A command line without its '/' or '\'; 1 when it ran, 0 when nothing matched or the
// command needs a viewed rider and there is none.
int run_command(const char *text)
{
    if (exact(text, "savetrackinfo")) {
        save_track_info();
        return 1;
    }
    if (exact(text, "renderstats")) {
        options.draw_render_stats = 1;
        render_stats_reset_maxima();
        return 1;
    }
    if (exact(text, "togglespy")) {
        spy = !spy;
        console_print(spy ? "Spy mode ON" : "Spy mode OFF");
        return 1;
    }
    // From here on the words match as prefixes. None of them starts another, so their order is
    // free; a new word that begins with one of these must be tested before it.
    if (const char *rest = prefix(text, "bbopt")) {
        sscanf(rest, "%d", &billboard_optimize_lookahead);
        console_printf("Billboard optimization window is now %d", billboard_optimize_lookahead);
        return 1;
    }
    if (const char *rest = prefix(text, "pipe")) {
        if (!viewed_rider())
            return 0;
        pipe_command(rest);
        return 1;
    }
    if (const char *rest = prefix(text, "namedemo")) {
        name_demo(rest);
        return 1;
    }
    if (const char *rest = prefix(text, "camangle")) {
        if (!viewed_rider())
            return 0;
        float yaw, pitch;
        if (sscanf(rest, "%f %f", &yaw, &pitch) == 2) {
            free_cam_yaw = yaw * degrees;
            free_cam_pitch = pitch * degrees;
            free_cam_yaw_rate = free_cam_pitch_rate = 0;
            console_print("Camera aimed");
        } else {
            console_print("Usage: camangle <yaw> <pitch>");
        }
        return 1;
    }
    if (const char *rest = prefix(text, "fov")) {
        console_print(slider_set_text(&settings.fov, rest) ? "fov set" : "Usage: fov <degrees>");
        return 1;
    }
    return 0;
}

// A line sent at clock 10 blocks the next through 12 and lets it pass after that. The refused line
// returns 0 and so stays in the field to be sent again. Without a connection the line still starts
// the wait, as the time is set first, and it goes into the history.
int chat(const char *text)
{
    console_state &c = console_page;
    if (game_clock <= c.last_chat_time + chat_interval) {
        console_print("No one likes a spammer");
        return 0;
    }
    c.last_chat_time = game_clock;
    if (!net_connected())
        console_print("Not connected to server");
    else
        net_queue_chat(text);
    return 1;
}

} // namespace

// The capacity is one below the size of a history entry, so a typed line and its closing zero fit
// there uncut.
void console_page_reset()
{
    console_page = console_state{};
    console_page.line.label = "> ";
    console_page.line.capacity = console_history_line - 1;
    console_page.line.insert = 1;
}

int console_run_line(const char *text)
{
    std::string line = text; // the history and the field may be what text points into
    // An empty line has a zero at index 0, so it goes to chat.
    int ran = line[0] == '/' || line[0] == '\\' ? run_command(line.c_str() + 1) : chat(line.c_str());
    if (ran)
        history_push(line.c_str());
    return ran;
}

int console_line_key(int code)
{
    console_state &c = console_page;
    if (code == menu_keys[menu_key_up] || code == menu_keys[menu_key_down]) {
        // The shown entry is saved before moving, so the unfinished line in entry 0 comes back on
        // the way down, and changes made to an older line stay in the history.
        history_store(c.history_cursor, c.line.text);
        if (code == menu_keys[menu_key_up])
            c.history_cursor = std::min(c.history_cursor + 1, c.history_count - 1);
        else
            c.history_cursor = std::max(c.history_cursor - 1, 0);
        history_show(c.history_cursor);
        return 1;
    }
    if (code == menu_keys[menu_key_page_up]) {
        c.console_scroll = std::min(c.console_scroll + 1, console_scroll_max);
        return 1;
    }
    if (code == menu_keys[menu_key_page_down]) {
        c.console_scroll = std::max(c.console_scroll - 1, 0);
        return 1;
    }
    if (code == menu_keys[menu_key_enter] || code == menu_keys[menu_key_keypad_enter]) {
        console_run_line(c.line.text);
        return 1;
    }
    textfield_event(&c.line, code);
    return 1;
}

int console_shown_index(int i)
{
    int k = console_ring.write_index + i - console_page.console_scroll - console_page_lines;
    return ((k % console_lines) + console_lines) % console_lines;
}

void trackinfo_write(stream *out)
{
    const char *title = the_track.track_dir ? listed_description(the_track.track_dir) : nullptr;
    stream_printf(out, "dir=%s\n", the_track.track_dir ? the_track.track_dir : "");
    stream_printf(out, "longname=%s\n", title ? title : (the_track.track_dir ? the_track.track_dir : ""));
    stream_printf(out, "firstlap=%d\n", the_track.gates.first_lap_length);
    stream_printf(out, "normallap=%d\n", the_track.gates.lap_length);
    stream_printf(out, "hash=");
    for (uint8_t byte : the_track.track_hash)
        stream_printf(out, "%02x", byte);
    stream_printf(out, "\n");
}
