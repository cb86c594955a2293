// The setup pages behind the menus: Bike Setup, Customize Controls (with binding capture) and
// Graphics. Their keys run headless; their drawing is on the GL side.
#pragma once

// A pressed key on the Graphics page.
void menu_graphics_key(int code);
// Draws the Customize Controls and Graphics pages (GL side).
void menu_controls_draw();
void menu_graphics_draw();
