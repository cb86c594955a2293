// The bulldozer in the editor: the key "b" starts it at the mouse (facing up the map) or takes
// it away; while it runs, "i" and "k" change its speed, "j" and "l" its steering, space stops
// it, "h" and "n" raise and lower the blade's target and "m" steps through cut and push, cut,
// fill and smooth. It lives in a dynamics world of its own, stepped with the editor's updates,
// so the race's riders stand still while it works.
#pragma once

constexpr float dozer_speed_step = 2;     // feet per second a key
constexpr float dozer_steer_step = 0.5f;
constexpr float dozer_blade_step = 0.125f;
constexpr float dozer_speed_max = 20;

// 1 while the bulldozer runs; its map position and heading (radians, as statues turn).
int editor_dozer_running();
void editor_dozer_place(float *x, float *z, float *heading);
// A key of the editor; 1 when the bulldozer took it.
int editor_dozer_key(int code, float px, float pz);
// One fixed step: the blade's work, the wheels' contacts and the world step.
void editor_dozer_step();
// Takes the bulldozer and its world away (editor tear-down).
void editor_dozer_free();
