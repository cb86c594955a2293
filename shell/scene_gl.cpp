// Scene drawing on the GL side (still to be built: nothing is drawn).
#include "shell/scene.h"

void statues_draw(const float[3]) {}

void statue_draw(statue *, const float[3], int) {}

void lens_flares_draw(const camera &) {}

void scene_draw(const camera &, int) {}

void scene_draw_first_person(int) {}

void scene_draw_chase() {}

void scene_draw_free() {}
