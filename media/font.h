// Fonts and text drawing: the game's bitmap fonts scanned from their images, text widths,
// and text drawn in the 2D overlay.
#pragma once

// Loads the fonts (once the GL context exists); 0 when none could be had.
int fonts_load();
// Width of the text in pixels of the font's scale; 0 without fonts.
float text_width(const char *text, float scale);
