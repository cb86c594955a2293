// The frame loop's state, which lives for the whole run: what is viewed and how, the open
// menu page, pause and quit, and the rider controls of this step. The loop owns it; the race
// reset chooses the viewed slot, and the menus, HUD and cameras read it.
#pragma once
#include "game/config.h"

enum view_modes { view_rider = 0, view_editor = 2, view_chase = 3, view_free = 4, view_title = 5 };

struct loop_state {
    int view_mode = view_rider;
    int viewed_slot = 0;
    int menu_page = -1; // -1: no menu
    int menu_item = 0;
    int menu_page_changed = 0;
    int quit_flag = 0;
    int paused = 0;
    float controls[control_count] = {};
    int edit_button_held = 0;
    int frame_width = 0, frame_height = 0;
    int hover_x = 0, hover_y = 0;
    int sticky_dab_state = 0;
    float sticky_dab_last = 0;
    float listener_velocity[3] = {};
};
extern loop_state loop;
