// Tile-map painting by corner types.
#include "editor/tilemap.h"

#include "data/helpers.h"
#include "editor/brush.h"
#include "editor/input.h"

#include <algorithm>
#include <cmath>

namespace {

// The index into this table is also the index into `wanted` in paint_corners.
const int corner_bits[4] = {tile_corner_px_pz, tile_corner_nx_pz, tile_corner_px_nz, tile_corner_nx_nz};

// The eight neighbours of a painted cell and the corners of each that touch it.
struct neighbour {
    int da, db, bits;
};
// The bits are corners of the neighbour, not of the painted cell: the cell at (-1, -1) touches it
// with its own px_pz corner, while one sharing an edge touches it with two corners.
const neighbour neighbours[8] = {
    {-1, -1, tile_corner_px_pz},
    {0, -1, tile_corner_px_pz | tile_corner_nx_pz},
    {+1, -1, tile_corner_nx_pz},
    {-1, 0, tile_corner_px_pz | tile_corner_px_nz},
    {+1, 0, tile_corner_nx_pz | tile_corner_nx_nz},
    {-1, +1, tile_corner_px_nz},
    {0, +1, tile_corner_px_nz | tile_corner_nx_nz},
    {+1, +1, tile_corner_nx_nz},
};

// Cells along one side of the map: detail 6 gives 64.
int side(const track *t)
{
    return 1 << t->detail;
}

bool inside(const track *t, int a, int b)
{
    return a >= 0 && b >= 0 && a < side(t) && b < side(t);
}

void set_cell(track *t, int a, int b, int tile)
{
    // Neighbours beyond the map's border and edits to a locked track end here silently, so callers
    // pass their cells unchecked.
    if (!inside(t, a, b) || t->locked)
        return;
    t->modified = 1;
    t->tile_map[(size_t)b * side(t) + a] = (unsigned char)tile;
}

} // namespace

int tile_corner_type(const track *record, int t, int corner)
{
    // The low bits mark which corners have the first type, held in bits 8 to 15; the rest have the
    // second, in bits 16 to 23. With code 0x020105 the corner bit 4 is set and gives type 1, while
    // bit 2 is clear and gives type 2.
    unsigned code = record->tile_codes[t & (tile_type_max - 1)];
    return (int)((code & (unsigned)corner) ? (code >> 8) & 0xFF : (code >> 16) & 0xFF);
}

namespace {
void paint_corners(track *record, int a, int b, int type, int bits, bool stop_when_fitting)
{
    int s = side(record);
    // Clamping keeps the read inside the map for a cell outside it; set_cell later drops the
    // write.
    int current = record->tile_map[(size_t)std::clamp(b, 0, s - 1) * s + std::clamp(a, 0, s - 1)];
    int wanted[4];
    bool fits = true;
    for (int k = 0; k < 4; k++) {
        int have = tile_corner_type(record, current, corner_bits[k]);
        // Corners outside `bits` keep their present type, so the tile sought changes just the side
        // touching the painted cell.
        wanted[k] = (bits & corner_bits[k]) ? type : have;
        if ((bits & corner_bits[k]) && have != type)
            fits = false;
    }
    if (fits && stop_when_fitting)
        return;
    // The lowest-numbered tile matching all four corners is taken. If none has that combination,
    // the cell stays as it was.
    for (int t = 0; t < record->tile_count; t++) {
        bool match = true;
        for (int k = 0; k < 4 && match; k++)
            match = tile_corner_type(record, t, corner_bits[k]) == wanted[k];
        if (match) {
            set_cell(record, a, b, t);
            return;
        }
    }
}

} // namespace

// A cell whose corners already fit keeps its tile, and with it any variant chosen at random by
// tilemap_paint_cell.
void tilemap_paint_corners(track *record, int a, int b, int type, int bits)
{
    paint_corners(record, a, b, type, bits, true);
}

// A fitting cell is searched again too, so it ends up with the lowest-numbered matching tile.
void tilemap_refit_corners(track *record, int a, int b, int type, int bits)
{
    paint_corners(record, a, b, type, bits, false);
}

void tilemap_refit_neighbours(track *record, int a, int b, int type)
{
    for (const neighbour &o : neighbours)
        tilemap_refit_corners(record, a + o.da, b + o.db, type, o.bits);
}

void tilemap_paint_cell(track *record, int a, int b, int t)
{
    if (record->tile_count <= 0)
        return;
    t = std::clamp(t, 0, record->tile_count - 1);
    int candidates[tile_type_max];
    int count = 0;
    // Tiles with equal codes have the same corners and are interchangeable, so one is drawn at
    // random for variety. Tile t matches itself, so count is at least 1; the array requires
    // tile_count <= tile_type_max.
    for (int k = 0; k < record->tile_count; k++)
        if (record->tile_codes[k] == record->tile_codes[t])
            candidates[count++] = k;
    int chosen = count > 1 ? candidates[rand15() % count] : t;
    set_cell(record, a, b, chosen);
    for (const neighbour &o : neighbours)
        tilemap_paint_corners(record, a + o.da, b + o.db, t, o.bits);
}

void tilemap_paint(track *record, float px, float pz, float radius, int t)
{
    int n = record->grid_size;
    if (n < 3 || record->tile_count <= 0)
        return;
    float c = record->cell_size;
    int i0 = editor_floor_clamped(((double)px - radius) / c, 0, n - 2);
    // Negating the argument and the result turns the floor into a ceiling: 7.2 becomes 8, before
    // the limit of n - 2.
    int i1 = -editor_floor_clamped(-((double)px + radius) / c, -(n - 2), 0);
    int j0 = editor_floor_clamped(((double)pz - radius) / c, 0, n - 2);
    int j1 = -editor_floor_clamped(-((double)pz + radius) / c, -(n - 2), 0);
    editor_shading_update(record, i0, j0, i1, j1);
    // Tile centres are the odd samples; the far bound is included so that the last tile row
    // and column, centred on sample n - 2, can be painted too.
    for (int j = j0 | 1; j <= j1; j += 2)
        for (int i = i0 | 1; i <= i1; i += 2) {
            float dx = i * c - px, dz = j * c - pz;
            if (std::sqrt(dx * dx + dz * dz) <= radius)
                tilemap_paint_cell(record, i / 2, j / 2, t);
        }
}

void editor_tilemap_step()
{
    track *t = editor.record;
    if (!t || t->grid_size <= 0)
        return;
    float px, pz;
    editor_cursor_to_map(cursor_x, cursor_y, &px, &pz);
    // The slider is in window pixels, so the brush keeps its size on screen at any zoom: 50 pixels
    // at 2 feet each paint a radius of 100 feet.
    float radius = (float)editor_widgets.radius.value * editor_feet_per_pixel();
    tilemap_paint(t, px, pz, radius, (int)editor_widgets.tile.value);
}
