// The program's start-up and shut-down: the command line, the lists of tracks and demos the
// menus offer, the Video Mode list, the window, audio, controls and the dynamics world, and
// taking all of it down again in order.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "game/lists.h"
#include "game/options.h"

struct stream;
struct tavl_window;
struct tavl_audio_device;

// The values main keeps for the whole run.
struct shell_locals {
    int warp = 0;
    float lock_fps = 0;
    const char *record_audio_file = nullptr;
    int record_video = 0;
    int show_hud = 1;
    int show_pause_text = 1;
    int glfinish = 0;
    int sound_off = 0;
    int window_depth = 16;
    float chase_center[3] = {0, 2.52f, 0.52f};
    float detail_distance = 70, detail_distance_end = 75;
    const char *track_option = nullptr; // the --track value
    double quit_after = 0;              // --quit-after: seconds of game clock, 0 = never
    stream *record_audio_stream = nullptr; // the --record-audio file while open
};

// The argument cursor of option_match.
struct option_state {
    int remaining = 0;
    char **argument = nullptr;
    int ended = 0;
};

// Tests one option at the current argument; 1 when it matched and was consumed. With
// value_out the option takes a value, which is null when the option stood last.
int option_match(option_state *state, const char *name, const char **value_out);

// Every option in the order it is tried.
struct option_info {
    const char *name;
    int takes_value;
};
const std::vector<option_info> &option_table();

// Parses the arguments after the program name into the globals and locals. -1 to go on;
// otherwise the status main returns (1 for an error, which has gone to err; 0 for --open-home).
int startup_parse_command_line(int argc, char **argv, shell_locals *locals, FILE *err);

// The render values derived from the graphics settings.
void startup_derive_render_values();

// The Video Mode choice's options and the size pair of each.
struct video_size {
    int width, height;
};
extern std::vector<video_size> video_mode_sizes;
void video_modes_build();

// The HUD's textures, loaded once the context exists (0 when missing).
extern unsigned tach_texture, shifter_texture, pitboard_texture, title_texture;

extern tavl_window *window;
struct frame_input;
// The controls and game keys: key names to key codes and axis names to axes opened on the
// window (start-up), and every axis closed again (shut-down).
void bind_controls(frame_input *input);
void release_axes(frame_input *input);
// The pointer's axes "cursor-x" and "cursor-y", opened with the controls.
struct tavl_axis;
extern tavl_axis *cursor_axes[2];
extern tavl_audio_device *audio_device;
extern int window_mode_at_open;

// The whole program: start-up, the frame loop, the shut-down. Returns the exit status.
int kalvora_main(int argc, char **argv);
// The start-up's steps around the GL context: everything before the window (-1 to go on,
// else the status to end with); the window, audio and the first drawable frame (-1 to go on);
// the HUD textures; and everything after the first frame up to the loop.
int startup_before_window(int argc, char **argv, shell_locals *locals);
int startup_open_window(shell_locals *locals);
void startup_hud_textures();
void startup_after_first_frame();
// The ordered shut-down; writes "config". Returns 0.
int startup_shutdown(shell_locals *locals);
