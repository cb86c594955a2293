// The lists the menus offer and the race looks names up in: the tracks in the data (with
// their descriptions) and the recorded demos; and the settings' choices the race reset reads.
#include "game/lists.h"

#include <cctype>
#include <cstring>

#include "data/files.h"
#include "data/stream.h"
#include "game/config.h"
#include "media/widget.h"
#include "platform/base.h"
#include "track/track.h"

// Filters the data's file names into a sorted track list and a demo list, and hands both to the
// menus as arrays of C strings. The build functions work on whatever names they are given, while
// the load functions fill the globals from the real data. track_dirs and track_descriptions run in
// parallel, so one index serves both, and the same holds for demo_files and demo_names. Option and
// label arrays point into those strings and must be refilled whenever the vectors change.
std::vector<std::string> track_dirs;
std::vector<std::string> track_descriptions;
std::vector<std::string> demo_files;
std::vector<std::string> demo_names;
int demo_count = 0;
int demo_page = 0;
const char *demo_labels[demo_page_size];

namespace {
// Points into track_descriptions, and settings.track_choice.options points here, so this must
// outlive the menu's use of it.
std::vector<const char *> track_choice_options;

int ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    // The size is checked first, as s.size() - n would wrap around for a shorter string.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Greater when, up to the first difference or the end of a, a's lower-cased character is
// the larger.
int description_greater(const std::string &a, const std::string &b)
{
    for (size_t k = 0; k < a.size(); k++) {
        int ca = tolower((unsigned char)a[k]);
        // Past its end b counts as 0, so "Alpine" is greater than "Alp", while "Alp" against
        // "Alpine" runs out and gives 0. Equal texts also give 0.
        int cb = k < b.size() ? tolower((unsigned char)b[k]) : 0;
        if (ca != cb)
            return ca > cb;
    }
    return 0;
}

} // namespace

std::vector<track_entry> track_list_build(const char *const *names,
                                          int (*desc)(const char *dir, std::string *out))
{
    std::vector<track_entry> list;
    for (int i = 0; names && names[i]; i++) {
        std::string name = names[i];
        if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz"))
            continue;
        track_entry e;
        // "tracks/foo/terrain.hf.gz" becomes "tracks/foo". When desc is null or fails, the
        // directory stands in as the description.
        e.dir = name.substr(0, name.rfind('/'));
        if (!desc || !desc(e.dir.c_str(), &e.description))
            e.description = e.dir;
        list.push_back(std::move(e));
    }
    size_t n = list.size();
    // Exchange sort, ascending and ignoring case. It isn't stable: tracks with equal descriptions
    // may change places. Writing i + 1 < n keeps an empty list from wrapping n - 1.
    for (size_t i = 0; i + 1 < n; i++)
        for (size_t j = i + 1; j < n; j++)
            if (description_greater(list[i].description, list[j].description))
                std::swap(list[i], list[j]);
    return list;
}

int track_desc_read(const char *dir, std::string *out)
{
    std::string name = std::string("@") + dir + "/desc";
    stream_ptr in(stream_open(name.c_str(), "rb"));
    if (!in)
        return 0;
    // Only the first line is taken. An empty file still succeeds with an empty description, so the
    // directory name is not used then.
    out->clear();
    for (;;) {
        int c = stream_getc(in.get());
        if (c < 0 || c == '\r' || c == '\n' || c == 0)
            break;
        out->push_back((char)c);
    }
    return 1;
}

std::vector<demo_entry> demo_list_build(const char *const *names)
{
    std::vector<demo_entry> list;
    for (int i = 0; names && names[i]; i++) {
        std::string name = names[i];
        if (name.compare(0, 6, "demos/") != 0 || !ends_with(name, ".kvdemo"))
            continue;
        size_t slash = name.rfind('/');
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        // The last dot ends the name: "demos/2.5.kvdemo" is shown as "2.5". The list keeps the
        // order of the names given.
        size_t dot = name.rfind('.');
        size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
        list.push_back({name, name.substr(start, end - start)});
    }
    return list;
}

void demo_labels_fill()
{
    for (int i = 0; i < demo_page_size; i++) {
        // Rows past the last demo become null. Run this again after demo_page or demo_names
        // changes.
        int k = demo_page * demo_page_size + i;
        demo_labels[i] = k >= 0 && k < demo_count && k < (int)demo_names.size() ? demo_names[k].c_str() : nullptr;
    }
}

// The track list's descriptions for the track loader's title.
const char *listed_description(const char *dir)
{
    // The returned pointer is good until the next track_list_load; null means the directory isn't
    // listed.
    for (size_t i = 0; i < track_dirs.size(); i++)
        if (track_dirs[i] == dir)
            return track_descriptions[i].c_str();
    return nullptr;
}

void track_list_load()
{
    std::vector<track_entry> list = track_list_build(data_file_names(), track_desc_read);
    track_dirs.clear();
    track_descriptions.clear();
    for (const track_entry &e : list) {
        track_dirs.push_back(e.dir);
        track_descriptions.push_back(e.description);
        if (debug_level)
            tavl_log("%s -> %s\n", e.dir.c_str(), e.description.c_str());
    }
    // The pointers are collected only once every description is in place, because a growing vector
    // moves its strings and would leave earlier pointers dangling.
    track_choice_options.clear();
    for (const std::string &d : track_descriptions)
        track_choice_options.push_back(d.c_str());
    settings.track_choice.options = track_choice_options.data();
    settings.track_choice.count = (int)track_choice_options.size();
    track_list_description = listed_description;
}

// The Track choice on a listed directory; an unlisted one leaves the choice as it is.
void track_choice_select(const char *dir)
{
    // A null directory ends the loop at once, leaving the choice alone.
    for (size_t i = 0; dir && i < track_dirs.size(); i++)
        if (track_dirs[i] == dir) {
            settings.track_choice.index = (int)i;
            return;
        }
}

void demo_list_load()
{
    std::vector<demo_entry> list = demo_list_build(data_file_names());
    demo_files.clear();
    demo_names.clear();
    for (const demo_entry &e : list) {
        demo_files.push_back(e.file);
        demo_names.push_back(e.name);
        if (debug_level)
            tavl_log("%s -> %s\n", e.file.c_str(), e.name.c_str());
    }
    demo_count = (int)demo_files.size();
    // Back to the first page, since the old one may lie past the end of a shorter list. The labels
    // come last because the old ones pointed into strings just cleared.
    demo_page = 0;
    demo_labels_fill();
}

namespace {
const char *choice_text(const widget_choice &c)
{
    if (!c.options || c.index < 0 || c.index >= c.count)
        return nullptr;
    return c.options[c.index];
}
} // namespace

rider_identity settings_player()
{
    rider_identity out;
    out.number = settings.number.text;
    // Null when the choice has no options or its index is out of range.
    out.bike = choice_text(settings.bike);
    // The choices show the variants' texts; the rider takes their files.
    out.gear_texture = graphics_variant_file(gear_variants, settings.rider_texture);
    out.helmet_texture = graphics_variant_file(helmet_variants, settings.head_texture);
    out.bike_texture = graphics_variant_file(bike_variants, settings.bike_texture);
    out.wheel_texture = graphics_variant_file(wheel_variants, settings.wheel_texture);
    return out;
}

const char *settings_track_choice()
{
    // The menu shows descriptions, but the same index picks the directory. It is checked here
    // because track_list_load replaces the options without touching the index. The pointer lasts
    // until the list is loaded again.
    int i = settings.track_choice.index;
    if (i < 0 || i >= (int)track_dirs.size())
        return nullptr;
    return track_dirs[i].c_str();
}
