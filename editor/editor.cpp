// The editor's state for the loaded track: start and tear-down, the undo ring and its commit
// step, the gradients of "edinfo", and saving every file the editor changes.
#include "editor/editor.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "editor/brush.h"
#include "editor/dozer_drive.h"
#include "editor/gradient.h"
#include "editor/input.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Everything the functions below share sits in this one record. editor_init ties it to a track and
// takes the first snapshot; after that, whatever changes the terrain sets commit_pending,
// editor_commit copies the terrain into the ring, and editor_undo copies an older slot back into
// the track. The gradients stay outside the ring: they are read from and written to "edinfo" only,
// so an undo leaves them as they are.
editor_state editor;

namespace {

constexpr int edinfo_line_max = 1000;

size_t sample_count(const track *t)
{
    // Widened before the multiplication, so the product is not formed in int. Heights take one
    // float a sample, shading three bytes.
    return (size_t)t->grid_size * t->grid_size;
}

// The keyword at the start of the line, followed by white space or the line's end: the
// arguments after that white space; null otherwise.
const char *keyword_arguments(const char *line, const char *keyword)
{
    size_t length = strlen(keyword);
    if (strncmp(line, keyword, length) != 0)
        return nullptr;
    const char *p = line + length;
    // Only a whole word matches: "add_pointer 1" is no "add_point", since an "e" follows the
    // keyword.
    if (*p && !isspace((unsigned char)*p))
        return nullptr;
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// Reads count finite floats in a row, as "%f %f ..." would; 0 when one is missing or is not
// a finite number.
int scan_finite(const char **text, float *out, int count)
{
    for (int k = 0; k < count; k++) {
        char *end = nullptr;
        // strtof skips leading white space and leaves end at the start when it finds no number. It
        // also accepts "nan" and "inf", hence the finite test. On failure out may be partly
        // filled, so callers use it only after a 1.
        float v = strtof(*text, &end);
        if (end == *text || !std::isfinite(v))
            return 0;
        out[k] = v;
        *text = end;
    }
    return 1;
}

void read_gradient_line(const char *arguments)
{
    float v[4];
    if (!scan_finite(&arguments, v, 4))
        return;
    // Made only once all four numbers are read, so a bad line adds no empty gradient. Clearing
    // both lists leaves just the points that the file gives.
    gradient *g = editor_new_gradient();
    g->x1 = v[0];
    g->z1 = v[1];
    g->x2 = v[2];
    g->z2 = v[3];
    g->points.clear();
    g->types.clear();
}

void read_point_line(const char *arguments)
{
    // Points carry no gradient index; they join the selected gradient, and are dropped when there
    // is none.
    gradient *g = editor_selected_gradient();
    if (!g)
        return;
    char *end = nullptr;
    long type = strtol(arguments, &end, 10);
    if (end == arguments)
        return;
    const char *p = end;
    float v[2];
    if (!scan_finite(&p, v, 2))
        return;
    // The evaluation and the editing rules need the distances to increase.
    if (!g->points.empty() && !(v[0] > g->points.back().distance))
        return;
    // Both lists grow together to keep their lengths equal. After a point at distance 10, points
    // at 10 or 5 have been dropped above, while 10.5 gets here. Any type number but 1 reads as a
    // straight line.
    g->points.push_back({v[0], v[1]});
    g->types.push_back(type == 1 ? gradient_curve : gradient_line);
}

int write_edinfo(stream *out, void *)
{
    for (const gradient &g : editor.gradients) {
        // Each gradient's line comes before its points, because the reader adds points to the
        // gradient selected at that moment.
        if (stream_printf(out, "add_gradient %f %f %f %f\n", g.x1, g.z1, g.x2, g.z2) <= 0)
            return 0;
        for (size_t k = 0; k < g.points.size(); k++)
            if (stream_printf(out, "add_point %d %f %f\n", g.types[k] == gradient_curve ? 1 : 0, g.points[k].distance,
                              g.points[k].height) <= 0)
                return 0;
    }
    return 1;
}

} // namespace

int editor_plain_tile_count(const track *record)
{
    // Counts from index 0 and stops at the first tile that is not plain. Tile 5 needs 5 in both
    // bits 8-15 and bits 16-23, as in 0x050500; the other bits are not looked at.
    int k = 0;
    while (k < record->tile_count && k < tile_type_max) {
        unsigned code = record->tile_codes[k];
        if (((code >> 16) & 0xFF) != (unsigned)k || ((code >> 8) & 0xFF) != (unsigned)k)
            break;
        k++;
    }
    return k;
}

void editor_init(track *record)
{
    // The old track's state goes first, so a null or empty record leaves the editor without a
    // track.
    editor_free();
    if (!record || record->grid_size <= 0)
        return;
    editor.record = record;
    editor.view_x = editor.view_z = record->world_size / 2;
    editor.gradients.reserve(editor_gradient_capacity);
    // All buffers get their full size here; commit and undo copy into them without resizing, so
    // the grid size must not change until the next editor_init.
    size_t samples = sample_count(record);
    for (editor_snapshot &s : editor.undo_ring) {
        s.shading.assign(samples * 3, 0);
        s.heights.assign(samples, 0.0f);
    }
    editor.working.assign(samples, 0.0f);
    editor.next_slot = 0;
    editor.levels = 0;
    // Forces the first commit, which stores the terrain as loaded. This is the oldest state that
    // undo can return to, until the ring overwrites it.
    editor.commit_pending = 1;
    editor_commit();

    widget_slider &tile = editor_widgets.tile;
    // The slider holds an index: 12 plain tiles give a maximum of 11, and none gives 0.
    tile.maximum = std::max(editor_plain_tile_count(record) - 1, 0);
    tile.value = std::clamp(tile.value, tile.minimum, tile.maximum);

    editor_read_edinfo();
    editor.status = "OK";
}

void editor_free()
{
    // The bulldozer digs in the editor's track, so it must not outlive the record cleared next.
    editor_dozer_free();
    editor = editor_state{};
}

void editor_commit()
{
    // Set even when nothing is pending, so callers with a message of their own must set it after
    // this call.
    editor.status = "OK";
    track *t = editor.record;
    if (!editor.commit_pending || !t)
        return;
    editor.commit_pending = 0;
    size_t samples = sample_count(t);
    const float *heights = &t->heights[0];
    const unsigned char *shading = &t->shading[0];
    editor_snapshot &slot = editor.undo_ring[editor.next_slot];
    std::copy(heights, heights + samples, editor.working.begin());
    std::copy(heights, heights + samples, slot.heights.begin());
    std::copy(shading, shading + samples * 3, slot.shading.begin());
    // Eight commits fill slots 0 to 7 and wrap next_slot to 0; the ninth overwrites the oldest
    // snapshot while levels stays at 8.
    editor.next_slot = (editor.next_slot + 1) % editor_undo_levels;
    editor.levels = std::min(editor.levels + 1, editor_undo_levels);
}

void editor_undo()
{
    // A pending stroke becomes the newest snapshot first, so the step back removes exactly that
    // stroke.
    editor_commit();
    track *t = editor.record;
    // The newest snapshot equals the current terrain, so going back needs a second one: eight
    // levels allow seven undos.
    if (editor.levels < 2 || !t) {
        editor.status = "No more undo levels!";
        return;
    }
    editor.levels--;
    // Adding the ring size keeps the index from going negative. With three commits in slots 0 to
    // 2, next_slot goes from 3 to 2 and slot 1 is restored; the next commit overwrites slot 2.
    editor.next_slot = (editor.next_slot + editor_undo_levels - 1) % editor_undo_levels;
    const editor_snapshot &slot = editor.undo_ring[(editor.next_slot + editor_undo_levels - 1) % editor_undo_levels];
    editor.commit_pending = 0;
    std::copy(slot.heights.begin(), slot.heights.end(), editor.working.begin());
    std::copy(slot.heights.begin(), slot.heights.end(), &t->heights[0]);
    terrain_height_bound_build(t);
    std::copy(slot.shading.begin(), slot.shading.end(), &t->shading[0]);
    t->terrain_version++;
    int n = t->grid_size;
    // The whole grid, since the two snapshots may differ anywhere.
    editor_lowdetail_invalidate(t, 0, 0, n, n);
    editor.status = "Undo!";
}

int editor_read_edinfo()
{
    if (!the_track.track_dir)
        return 0;
    std::string name = std::string("@") + the_track.track_dir + "/edinfo";
    stream_ptr in(stream_open(name.c_str(), "rb"));
    if (!in)
        return 0;
    char line[edinfo_line_max + 2];
    while (stream_gets(in.get(), line, sizeof line)) {
        size_t length = strlen(line);
        // A full buffer, 1001 characters, without a newline means that the line goes on. The loop
        // below reads until a piece ends in a newline or the file ends.
        if (length > 0 && line[length - 1] != '\n' && length == sizeof line - 1) {
            // A line longer than the limit is dropped whole, not read again as the next line.
            char rest[edinfo_line_max + 2];
            char *more;
            do
                more = stream_gets(in.get(), rest, sizeof rest);
            while (more && rest[strlen(rest) - 1] != '\n');
            continue;
        }
        const char *p = line;
        while (*p && isspace((unsigned char)*p))
            p++;
        if (const char *arguments = keyword_arguments(p, "add_gradient"))
            read_gradient_line(arguments);
        else if (const char *arguments = keyword_arguments(p, "add_point"))
            read_point_line(arguments);
    }
    editor.status = "OK";
    return 1;
}

int editor_save_edinfo()
{
    // The result has three cases: 1 for written, 0 for not opened and negative for a failed write.
    // A missing track directory counts as not opened.
    int done = the_track.track_dir ? track_file_save("edinfo", write_edinfo, nullptr) : 0;
    if (done == 0)
        console_print("Can't open 'edinfo'");
    else if (done < 0)
        console_print("Error writing 'edinfo'");
    return done == 1;
}

int editor_save_all()
{
    // Every writer goes through a temporary file and a rename, so one that fails leaves its
    // old file whole; the others are still written, and the status tells the player.
    int ok = billboards_save();
    // The call stands left of the &&, so it runs even after an earlier failure; the other order
    // would skip it.
    ok = timing_gates_save() && ok;
    // Without a record there is no terrain to write, which counts as a failure.
    ok = (editor.record && terrain_save(editor.record)) && ok;
    ok = statues_save() && ok;
    ok = editor_save_edinfo() && ok;
    editor.status = ok ? "Saved!" : "Save failed!";
    return ok;
}
