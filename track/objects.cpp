// Track objects: billboards, statues and flaggers, their placement on the ground, the statue
// grid, and the "billboards" and "statues" files.
#include "track/objects.h"

#include "media/glcaps.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "data/vec.h"
#include "media/model.h"
#include "media/shape.h"
#include "media/texture.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


// Builds the billboards and statues of `the_track.objects`, stands them on the terrain and writes
// them back to their files. `objects_create` has to run before the add functions, which append to
// the lists it makes. Heights come from the terrain as it is at the time of adding, and
// `statue_drop` repeats the placement for a statue after a change. Entering a statue in the grid
// is a separate step that `statue_add` does not take: `statue_grid_add` does it for one index,
// `statue_grid_rebuild` for the whole list. Saving writes offsets and names, not the computed
// heights.
static void array_create(dyn_array *a, int element_size)
{
    if (!tavl_array_init(a, element_size))
        out_of_memory_exit();
}

void objects_create()
{
    // Releasing first lets this run again for another track without leaking the old lists.
    objects_free();
    array_create(&the_track.objects.billboard_order, sizeof(int));
    array_create(&the_track.objects.billboards, sizeof(billboard));
    array_create(&the_track.objects.statues, sizeof(statue));
    array_create(&the_track.objects.flaggers, sizeof(flagger));
    for (dyn_array &cell : the_track.objects.statue_grid)
        array_create(&cell, sizeof(int));
}

void objects_free()
{
    for (dyn_array &cell : the_track.objects.statue_grid)
        tavl_array_free(&cell);
    // The shapes go before the statue list, since their pointers are stored in it. Models are not
    // freed here because they belong to the model cache.
    for (int i = 0; i < the_track.objects.statues.count; i++)
        free(statue_at(i)->shape);
    tavl_array_free(&the_track.objects.statues);
    tavl_array_free(&the_track.objects.billboards);
    tavl_array_free(&the_track.objects.billboard_order);
    tavl_array_free(&the_track.objects.flaggers);
    the_track.objects.starter_flagger = starter_flagger_record{};
    the_track.objects.lap_flagger = lap_flagger_record{};
    the_track.objects.first_file_billboard = the_track.objects.first_file_statue = 0;
}

// The ground under (x, z); 0 while no terrain is loaded (objects made in tests or tools).
static float ground_y(float x, float z)
{
    if (the_track.heights.empty())
        return 0;
    return terrain_height(&the_track, x, z);
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // No digit has a negative value, so `billboard_add` can use -1 to reject the tint prefix.
    return -1;
}

int billboard_add(float x, float y_offset, float z, float size, float aspect, const char *texture_name)
{
    billboard b;
    b.x = x;
    b.z = z;
    b.size = size;
    b.y_offset = y_offset;
    b.aspect = aspect;
    const char *name = texture_name;
    // The length test makes sure that index 7 exists. "#ff8000#tree.png" gives the colour 255,
    // 128, 0 and leaves "tree.png" as the name.
    if (name && strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
        unsigned value = 0;
        bool hex = true;
        for (int k = 1; k <= 6 && hex; k++) {
            int d = hex_digit(name[k]);
            hex = d >= 0;
            value = value * 16 + (d >= 0 ? d : 0);
        }
        // With a character that is not a hex digit, the whole text stays the file name and the
        // colour stays white.
        if (hex) {
            b.r = (value >> 16) & 255;
            b.g = (value >> 8) & 255;
            b.b = value & 255;
            name += 8;
        }
    }
    if (name) {
        // The name is stored without its prefix; `write_billboards` makes the prefix again from
        // the colour.
        b.texture = texture_load_outside(name);
        b.texture_file = string_intern(name);
    }
    b.y = ground_y(x, z) + y_offset;
    // The order list grows by two ints for each billboard, so the scene's sort buffer always
    // matches the billboard count.
    static const int zero[2] = {0, 0};
    // A list that cannot grow must not hand out another billboard's index.
    if (!tavl_array_append(&the_track.objects.billboard_order, &zero[0]) || !tavl_array_append(&the_track.objects.billboard_order, &zero[1]) ||
        !tavl_array_append(&the_track.objects.billboards, &b))
        out_of_memory_exit();
    return the_track.objects.billboards.count - 1;
}

void terrain_aligned_basis(float out[9], float x, float z, float yaw)
{
    // Yaw selects one of three modes: from 3.25 up the basis is the identity, at -6.2831855 or
    // below the statue stands upright, and between them it leans with the slope.
    if (yaw >= statue_facing_yaw) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(out, identity, sizeof identity);
        return;
    }
    float X[3] = {std::cos(yaw), 0, -std::sin(yaw)};
    float U[3] = {0, 1, 0};
    if (yaw > statue_upright_yaw) {
        float h0 = ground_y(x, z);
        float h1 = ground_y(x + 1, z);
        float h2 = ground_y(x, z + 1);
        // Measures the step as float addition really made it, which far from the origin may not be
        // exactly 1.
        float dx = (x + 1) - x;
        float dz = (z + 1) - z;
        // This is the cross product of the ground's z edge and x edge, an upward normal. Ground
        // that rises 1 per unit of x gives -1, 1, 0 before normalising.
        U[0] = -(h1 - h0) * dz;
        U[1] = dx * dz;
        U[2] = -(h2 - h0) * dx;
    }
    vec3_normalise(U);
    float Z[3];
    vec3_cross(X, U, Z);
    vec3_normalise(Z);
    // The first X is horizontal and on a slope not perpendicular to U, so it only serves to find Z
    // and is then rebuilt. On the slope above with yaw 0, X becomes about 0.707, 0.707, 0 and runs
    // up the hill.
    vec3_cross(U, Z, X);
    vec3_normalise(U);
    for (int r = 0; r < 3; r++) {
        out[r * 3 + 0] = X[r];
        out[r * 3 + 1] = U[r];
        out[r * 3 + 2] = Z[r];
    }
}

static bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    // The size test comes first because the unsigned subtraction would wrap for a string shorter
    // than the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::vector<std::string> statue_map_names(const char *texture_name, const char *model_name, const char *suffix)
{
    std::vector<std::string> names;
    if (!texture_name)
        return names;
    std::string t = texture_name;
    bool repeat = ends_with(t, "-repeat.png") || ends_with(t, "-repeat.ppm") || ends_with(t, "-repeat.seq");
    // The suffix goes in front of "-repeat": "rock-repeat.png" with "_norm" gives
    // "rock_norm-repeat.seq", then the .png and .ppm names. The names made from the model never
    // carry "-repeat".
    size_t cut = repeat ? t.rfind('-') : t.rfind('.');
    if (cut == std::string::npos)
        return names;
    static const char *const kinds[3] = {".seq", ".png", ".ppm"};
    for (const char *kind : kinds)
        names.push_back(t.substr(0, cut) + suffix + (repeat ? "-repeat" : "") + kind);
    if (model_name) {
        std::string m = model_name;
        size_t dot = m.rfind('.');
        if (dot != std::string::npos)
            for (const char *kind : kinds)
                names.push_back(m.substr(0, dot) + suffix + kind);
    }
    return names;
}

static unsigned load_first(const std::vector<std::string> &names)
{
    // Stops at the first name that yields a nonzero id, so the order of the list is the order of
    // preference.
    for (const std::string &n : names)
        if (unsigned id = texture_load_outside(n.c_str()))
            return id;
    return 0;
}

int statue_add(float x, float y_offset, float z, float yaw, const char *model_name, const char *texture_name,
               const char *shape_name)
{
    statue s;
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.yaw = yaw;
    // For a camera-facing statue yaw is an exponent, not an angle: 3.25 gives a distance of about
    // 9.5, and 4 gives 16.
    s.facing_distance = yaw >= statue_facing_yaw ? std::pow(2.0f, yaw) : 0;
    s.model_file = model_name ? string_intern(model_name) : nullptr;
    s.texture_file = texture_name ? string_intern(texture_name) : nullptr;
    s.shape_file = shape_name ? string_intern(shape_name) : nullptr;
    if (model_name)
        s.model = model_load_outside(model_name);
    // A texture is loaded only for a statue whose model loaded; its name was stored above either
    // way.
    if (s.model && texture_name) {
        s.texture = texture_load_outside(texture_name);
        const char *mname = model_name;
        // Without a context nothing is known of the units, and both maps are asked for.
        int units = gl_caps.texture_units > 0 ? gl_caps.texture_units : -1;
        // With one texture unit neither map is loaded, with two only the normal map, with three or
        // more both.
        if (units < 0 || units >= 2)
            s.normal_map = load_first(statue_map_names(texture_name, mname, "_norm"));
        if (units < 0 || units >= 3)
            s.specular_map = load_first(statue_map_names(texture_name, mname, "_spec"));
    }
    if (shape_name) {
        s.shape = shape_load(shape_name);
        // A missing shape is not fatal: the statue is still added, but `statue_grid_add` will pass
        // over it.
        if (!s.shape) {
            char text[1000];
            snprintf(text, sizeof text, "Warning: missing shape file %.900s", shape_name);
            console_print(text);
        }
    }
    s.y = ground_y(x, z) + y_offset;
    terrain_aligned_basis(s.orientation, x, z, yaw);
    // A list that cannot grow must not hand out another statue's index.
    if (!tavl_array_append(&the_track.objects.statues, &s))
        out_of_memory_exit();
    return the_track.objects.statues.count - 1;
}

void statue_drop(statue *s)
{
    // Only the height and the orientation change. The grid cells depend on x, z and the shape's
    // radius, so the grid stays valid.
    s->y = ground_y(s->x, s->z) + s->y_offset;
    terrain_aligned_basis(s->orientation, s->x, s->z, s->yaw);
}

int statue_grid_cell(float v)
{
    float w = the_track.world_size;
    if (!(w > 0) || !std::isfinite(v))
        return 0;
    // The eight cells divide the middle three quarters of the world, and the outer eighths fall
    // into the edge cells. In a world of 1000, 550 gives 4.53 and so cell 4, 100 gives a negative
    // value and cell 0, and 950 gives 8 and is held to 7.
    float g = std::floor(((v / w) - 0.125f) * (4.0f / 3.0f) * 8.0f);
    if (!(g > 0))
        return 0;
    // The limit is tested while `g` is still a float, so a huge value never reaches the int
    // conversion.
    return g < statue_grid_side - 1 ? (int)g : statue_grid_side - 1;
}

void statue_grid_add(int index)
{
    if (index < 0 || index >= the_track.objects.statues.count)
        return;
    const statue *s = statue_at(index);
    if (!s->shape)
        return;
    float r = shape_radius(s->shape);
    // The index goes into every cell that the square around the shape touches. In a world of 1000,
    // a statue at 400, 400 with radius 50 covers cells 2 to 3 both ways and is entered four times,
    // so a reader of several cells can meet it more than once.
    int i0 = statue_grid_cell(s->x - r), i1 = statue_grid_cell(s->x + r);
    int j0 = statue_grid_cell(s->z - r), j1 = statue_grid_cell(s->z + r);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            if (!tavl_array_append(&the_track.objects.statue_grid[j * statue_grid_side + i], &index))
                out_of_memory_exit();
}

void statue_grid_rebuild()
{
    // The cells are emptied first because `statue_grid_add` does not look for an index that is
    // already there.
    for (dyn_array &cell : the_track.objects.statue_grid)
        cell.count = 0;
    for (int i = 0; i < the_track.objects.statues.count; i++)
        statue_grid_add(i);
}

// The name to write back: the cache's name when the texture loaded, else the name as read.
static const char *billboard_texture_file(const billboard *b)
{
    const char *cached = b->texture ? texture_name(b->texture) : nullptr;
    return cached ? cached : b->texture_file;
}

static int write_billboards(stream *out, void *)
{
    bool ok = true;
    // Billboards below `first_file_billboard` are left out of the file.
    for (int i = the_track.objects.first_file_billboard; i < the_track.objects.billboards.count; i++) {
        const billboard *b = billboard_at(i);
        const char *name = billboard_texture_file(b);
        if (!name)
            continue;
        // The print stands to the left of `ok`, so later lines are still attempted after a
        // failure, while one failure keeps the result false.
        ok = stream_printf(out, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->size, b->aspect) >= 0 && ok;
        // White is what a name without a prefix gets, so it needs none.
        if (b->r == 255 && b->g == 255 && b->b == 255)
            ok = stream_printf(out, "%s\n", name) >= 0 && ok;
        else
            ok = stream_printf(out, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, name) >= 0 && ok;
    }
    return ok;
}

static int write_statues(stream *out, void *)
{
    bool ok = true;
    for (int i = the_track.objects.first_file_statue; i < the_track.objects.statues.count; i++) {
        const statue *s = statue_at(i);
        const char *m = s->model ? model_name(s->model) : nullptr;
        const char *t = s->texture ? texture_name(s->texture) : nullptr;
        const char *h = s->shape ? shape_name(s->shape) : nullptr;
        // The name from the cache comes first, then the name as read, and "null" when there is
        // neither, which keeps the number of fields on a line constant.
        m = m ? m : s->model_file;
        t = t ? t : s->texture_file;
        h = h ? h : s->shape_file;
        ok = stream_printf(out, "[%f %f %f] %f %s %s %s\n", s->x, s->y_offset, s->z, s->yaw, m ? m : "null",
                           t ? t : "null", h ? h : "null") >= 0 &&
             ok;
    }
    return ok;
}

static int save_report(int result, const char *file)
{
    char text[128];
    if (result == 0)
        snprintf(text, sizeof text, "Can't open '%s'\n", file);
    else if (result < 0)
        snprintf(text, sizeof text, "Can't write '%s'\n", file);
    // `text` is filled only for results of 0 or below, so the same condition guards the printing.
    if (result <= 0)
        console_print(text);
    return result > 0;
}

int billboards_save()
{
    return save_report(track_file_save("billboards", write_billboards, nullptr), "billboards");
}

int statues_save()
{
    // The raw result may be negative; `save_report` turns it into the 1 or 0 that callers get.
    return save_report(track_file_save("statues", write_statues, nullptr), "statues");
}
