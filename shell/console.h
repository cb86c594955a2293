// The console page and chat: the latest console messages with scrolling, an input line with a
// history of 100 entered lines, the developers' commands (a line starting with '/' or '\'),
// and chat to the race server, at most one line every 2 s.
#pragma once
#include "media/widget.h"

constexpr int console_history_size = 100;
constexpr int console_history_line = 120;
constexpr int console_scroll_max = 950;
constexpr int console_page_lines = 50;
constexpr double chat_interval = 2.0; // seconds of game clock between chat lines

struct console_state {
    widget_textfield line;
    // Entry 0 is the line being edited, entries 1.. the entered lines, newest first.
    char history[console_history_size][console_history_line] = {};
    int history_count = 1;
    int history_cursor = 0;
    int console_scroll = 0;
    double last_chat_time = -1e9; // so the first line is never taken for spam
};
extern console_state console_page;

// The page as the start-up makes it: an empty line labelled "> " of 119 characters.
void console_page_reset();
// A key typed on the console's page; 1 when it took it.
int console_line_key(int code);
// Runs a line as Return would: 1 when it ran (and went into the history), 0 when it stopped
// early and stays in the input field.
int console_run_line(const char *text);
// The ring entry shown on line i (0..49) of the page.
int console_shown_index(int i);
// The ".trackinfo" text of the loaded track.
struct stream;
void trackinfo_write(stream *out);
// Draws the console page (GL side).
void console_draw();
