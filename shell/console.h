// The console page and chat: the typed line, its history, the commands and their messages.
#pragma once

// A key typed on the console's line; 1 when it took it.
int console_line_key(int code);
// Draws the console page (GL side).
void console_draw();
