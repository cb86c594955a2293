// Scene drawing: the sky, the ground, the riders, the statues, billboards and roost, ghosts,
// flaggers and lens flares, from the rider's eye, the chase camera or the free camera.
#pragma once

void scene_draw_first_person(int slot);
void scene_draw_chase();
void scene_draw_free();
