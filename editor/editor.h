// The track editor's state: one record set up each time a track loads while the editor is on
// (`--editor`) and torn down when that track is freed, the eight-level undo ring of terrain
// snapshots with the commit step that feeds it, the one status line every editor operation
// sets, and the gradients read from and written to the track's "edinfo".
// The keys and panel are editor/input.h, the brushes editor/brush.h, gradients editor/gradient.h.
#pragma once
#include "track/track.h"

#include <vector>

// One point of a gradient's height profile (feet).
struct gradient_point {
    float distance = 0; // along the line from its start
    float height = 0;
};

constexpr int gradient_line = 0;
constexpr int gradient_curve = 1;

// A line on the map with a height profile along it. points and types always have the same
// length; types[i] is the kind of the segment from point i to point i + 1 (the last one starts
// none). Distances increase strictly from the first point to the last.
struct gradient {
    float x1 = 0, z1 = 0; // start on the map
    float x2 = 0, z2 = 0; // end
    std::vector<gradient_point> points;
    std::vector<unsigned char> types;
};

// The tools, in the order of the panel's sixteen mode buttons.
enum editor_mode {
    editor_raise, editor_lower, editor_smooth, editor_smudge, editor_snap,
    editor_linear_paint, editor_linear_add, editor_radial_paint, editor_radial_add,
    editor_gradient_placement, editor_gradient_edit, editor_timing_gate, editor_billboards,
    editor_statues, editor_tilemap, editor_decals, editor_mode_count
};

constexpr int editor_undo_levels = 8;
constexpr int editor_gradient_capacity = 16;
constexpr int editor_left_widget = 0x10000; // left button held on a panel widget: index | this
constexpr int editor_echo_size = 112;

// Terrain heights and shading as they were at one commit.
struct editor_snapshot {
    std::vector<unsigned char> shading; // n x n x 3
    std::vector<float> heights;         // n x n
};

struct editor_state {
    track *record = nullptr;      // the loaded track; null while the editor has no track
    std::vector<float> working;   // stroke-start heights h0: the heights at the last commit
    int commit_pending = 0;       // the track's heights may differ from the working heights
    float view_x = 0, view_z = 0; // map point at the centre of the view
    int left_button = 0;          // 0 idle, 1 editing on the map, widget | editor_left_widget
    int pan_held = 0;             // right button held
    int update_counter = 0;       // editor updates since the last left-button press
    float pan_anchor_x = 0, pan_anchor_y = 0;
    int mode = editor_raise;
    int selected_checkpoint = -1;
    int drag_state = 0; // 0 none, 1 moving (start, centre or profile point), 2 handle or end
    float smudge_x = 0, smudge_z = 0;
    std::vector<gradient> gradients;
    int selected_point = -1;    // into the selected gradient's points
    int selected_gradient = -1; // into gradients
    int selected_billboard = 0;
    int last_stamped_billboard = -1;
    int selected_statue = 0;
    int selected_decal = 0;
    editor_snapshot undo_ring[editor_undo_levels];
    int next_slot = 0; // the slot the next commit writes
    int levels = 0;    // valid snapshots, 0..8
    const char *status = "OK";

    // Beside the record: the hovered panel widget (-1 none), the mouse position it was found
    // at, and the key echo that the status text may point at.
    int hovered = -1;
    int hover_x = -1, hover_y = -1;
    char echo[editor_echo_size] = {};
};

// The one editor record of the run.
extern editor_state editor;

// Set up for the track just loaded; the track load calls it (through its upward pointer,
// installed at start-up) only while the editor is on.
void editor_init(track *record);
// Tear down; harmless when the editor was never set up, after a failed load, or twice.
void editor_free();

// The frame loop's calls in the editor view (editor/input.cpp and the view):
// an input event, 1 when the editor took it (then the loop does nothing more with it);
int editor_key(int code, int pressed);
// once per fixed step;
void editor_update();
// the editor's view in place of the race scene (GL side).
void editor_draw();
// Status "OK"; when a stroke is pending, the current terrain becomes the working heights and
// the next snapshot of the undo ring.
void editor_commit();
// Commits, then steps back one snapshot ("Undo!"), or "No more undo levels!".
void editor_undo();

// The number of leading tile types that are plain (code type A = type B = its own index),
// i.e. the tiles that can be painted.
int editor_plain_tile_count(const track *record);

// Reads "edinfo" of the loaded track: appends its gradients, the last one read selected.
// Bad lines, non-finite numbers and points that do not increase are dropped. 0 when the file
// could not be opened.
int editor_read_edinfo();
// Writes "edinfo" (every gradient and its points) through a temporary file. 1 when written;
// 0 after "Can't open 'edinfo'\n" on the console.
int editor_save_edinfo();
// Saves every track file the editor changes: billboards, timing gates, the terrain files,
// statues and "edinfo", each through a temporary file and a rename (each reports its own
// failure and the rest are still written). 1 and status "Saved!" when every file was
// written; 0 and "Save failed!" otherwise.
int editor_save_all();
