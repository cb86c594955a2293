// The menu system: the pages of menus and races, their keys and the pointer's hover.
#pragma once

constexpr int menu_page_console = 15;

// A pressed key on the open page.
void menu_key(int code);
// The item of the page under the pointer, or -1.
int menu_hit(int page);
// Draws the open page (GL side).
void menu_draw();
