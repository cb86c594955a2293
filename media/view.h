// Projection and the loading screen: the 3D view's frustum for the window's size, and the
// title picture with a message that the game shows while it loads. Drawn on the GL side.
#pragma once

// Half the view's width and height at unit distance, set by `projection_set`.
extern float view_half_width, view_half_height;

void projection_set();
// The loading screen with a message ("" for the title backdrop), when the window can be drawn.
void loading_screen_draw(const char *message);
