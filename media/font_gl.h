// Text drawing with the main font: textured quads one unit high at the current origin.
// Game thread only, with the GL context current.
#pragma once

void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadow(float r, float g, float b, float a, const char *text);
void text_draw_white_shadow(const char *text);
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text);
