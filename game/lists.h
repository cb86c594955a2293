// The lists the menus offer and the race looks names up in: the tracks in the data (with their
// "desc" texts) and the recorded demos; and the settings' choices a race reset starts from.
#pragma once
#include <string>
#include <vector>

#include "sim/race_state.h"

// The track list: every data name ending in "/terrain.hf" or "/terrain.hf.gz" is a track,
// described by the first line of its "desc", sorted by description ignoring case.
struct track_entry {
    std::string dir;
    std::string description;
};
// desc(dir, out) gives 1 and the first line of the track's "desc", or 0 when there is none.
std::vector<track_entry> track_list_build(const char *const *names,
                                          int (*desc)(const char *dir, std::string *out));
// Reads "@<dir>/desc" through the data layer.
int track_desc_read(const char *dir, std::string *out);

struct demo_entry {
    std::string file;
    std::string name;
};
// Every data name under "demos/" ending in ".kvdemo", in data order.
std::vector<demo_entry> demo_list_build(const char *const *names);

extern std::vector<std::string> track_dirs;
extern std::vector<std::string> track_descriptions;
extern std::vector<std::string> demo_files;
extern std::vector<std::string> demo_names;
extern int demo_count;
constexpr int demo_page_size = 20;
extern int demo_page;
extern const char *demo_labels[demo_page_size];
// Fills the 20 labels of the Playback Race list from the current page.
void demo_labels_fill();

// Builds the track list from the data, gives the Track choice its options, and becomes the
// track loader's source of titles.
void track_list_load();
// The track list's description of a directory, or null when unlisted.
const char *listed_description(const char *dir);
// The Track choice on a listed directory; an unlisted one leaves the choice as it is.
void track_choice_select(const char *dir);
void demo_list_load();

// The local player as the settings give him, and the folder of the Track choice (null when
// the choice is off the list).
rider_identity settings_player();
const char *settings_track_choice();
