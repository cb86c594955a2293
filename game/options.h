// The program's options: the values the command line and the derived settings give for the
// whole run. The start-up fills the record; the race, the demos, the drawing and the network
// read it.
#pragma once

struct game_options {
    int flat_shading = 0;
    int no_vertex_arrays = 0;
    int learn_lines = 1;     // --nolearn: the robots' lines files are never rewritten
    int practice_mode = 0;   // --practice: robots ride as "tester"
    int roost_frequency = 250;
    int model_texture_reduction = 1;
    int ground_texture_reduction = 1;
    float erode_amount = 0;  // --erode: roost digs the ground, 0..1
    int draw_render_stats = 0;
    int accurate_skip = 0;
    int editor_enabled = 0;
    int rotate_lineup = 0;
    double fake_lag = 0;
    int fake_loss = 0;
    const char *server_password = nullptr; // never logged or shown
    const char *connect_server = nullptr;
    int print_orientation = 0;
    const char *playback_demo_name = nullptr;
};
extern game_options options;
