// The heads-up display and the overlay: times, laps, position, gaps, penalties, the
// tachometer and shifter, the track map, the lean band, the race caption, the results
// board, the frame rate, ping and the render statistics. The texts are pure functions and
// the layers are laid out headless into a 2D drawing list (media/ui.h); the GL side draws it.
#pragma once
#include <string>
#include <vector>

#include "media/ui.h"
#include "sim/checkpoint.h"

struct rider;
struct render_statistics;

// Sizes, all multiples of the view's half-height.
constexpr float hud_tach_scale = 0.23340251f;
constexpr float hud_pitboard_scale = 0.62271790f;
constexpr float hud_map_scale = 0.46680503f;
constexpr float hud_lean_scale = 0.93361005f;
constexpr float hud_lean_red = 0.6283185f; // 36 degrees of roll against the ground
constexpr float hud_arc_steps = 9.8676065f; // per radian: 62 a full turn
constexpr double hud_caption_seconds = 3;
constexpr float overlay_lines = 50;
constexpr float hud_lapping_window = 15; // seconds behind the player's last checkpoint
constexpr float hud_lapping_ahead = 3;   // seconds the other rider is ahead of that spot

// "%d:%02d.%d" (tenths) or "%d:%02d.%03d" (milliseconds) of a time in seconds.
std::string hud_time_text(double seconds, int milliseconds);
// "%d laps", "%d minutes + %d laps" or "%d minutes" of a race length in steps and laps.
std::string race_length_text(int race_length_steps, int race_laps);
// The rider's best lap index (2 .. laps completed), 0 before two laps; ties keep the earlier.
int hud_best_lap(progress_ref p);
// Steps from A (own) to B (other) at their last common checkpoint; 0 when one is missing.
int hud_gap(progress_ref a, const classification_entry &ea, progress_ref b, const classification_entry &eb);
// Laps shown for a classification entry (0 on the first lap).
int hud_entry_laps(const classification_entry &e, int first_lap_length, int lap_length);
// The needle's angle in degrees, clockwise from 8000 rpm straight up.
float hud_needle_degrees(float rpm);
// The shifter atlas cell of a gear: column and row.
void hud_gear_cell(int gear, int *column, int *row);
// Frames per second from the longest frame time; 0 for a frame time of 0 (the first frame).
int hud_fps(double frame_time_max);
// "Ping - %dms (%dms offset)" from the slot's ping and the server's lead, both in steps.
std::string hud_ping_text(int ping_steps, int offset_steps);
// The six render statistics lines; the maxima are raised to the counts first.
std::vector<std::string> hud_render_stats_lines(render_statistics *stats);
// The map arrow's ground direction (x, z) from a frame's z axis; (0, 1) when it has none.
void hud_arrow_direction(float zx, float zz, float *dx, float *dz);
// The roll of the ground against the bike, from the ground normal in bike coordinates.
float hud_lean_angle(float nx, float ny);

// The pitboard's four lines for a slot: number, "L%d P%d" (or "P%d"), gap, last and best.
struct hud_pitboard_text {
    std::string number, place, gap, last, best;
};
hud_pitboard_text hud_pitboard(int slot);
// The numbers of the riders about to lap the slot's rider, " 23  41 " (empty for none).
std::string hud_lapping_text(int slot);
// The slot's index in the classification, its count when not classified.
int hud_position(int slot);

// The results board: the title, one row per finished rider, the race time and the penalties.
struct hud_result_row {
    int slot = 0;
    std::string number, laps, gap, best, best_lap;
};
struct hud_results {
    int shown = 0;
    int final = 0;
    std::vector<hud_result_row> rows;
    std::string total_time; // once the race is over
    std::vector<std::string> penalties;
};
hud_results hud_results_board();
// The penalty line of a final entry, "" when he was not penalised.
std::string hud_penalty_text(const char *number, int laps_lost, double seconds);

// Layouts of the two layers into the drawing list.
void hud_layout(ui_draw *d, int slot);
void overlay_layout(ui_draw *d, int slot);
// A band as a quad strip between two angles measured from straight up, positive toward +x.
void hud_arc(ui_draw *d, float a, float b, float r1, float r2, ui_color inner, ui_color outer);

void hud_draw();
void overlay_draw();
// "Paused" and "Warmup mode - collisions disabled".
void notes_draw(int paused_note, int warmup_note);
void notes_layout(ui_draw *d, int paused_note, int warmup_note);
