// "track.pov": the statues, billboards and ground of the loaded track as POV-Ray scene text.
#include "editor/pov.h"

#include "data/stream.h"
#include "media/model.h"
#include "media/texture.h"
#include "track/objects.h"
#include "track/track.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The scene's own declarations, and the words of the scene language an identifier made from a
// file name is most likely to meet; a declaration of any of them would not parse.
const char *const reserved_words[] = {
    "statues", "billboards", "ground",
    "object", "mesh", "mesh2", "union", "merge", "difference", "intersection", "box", "sphere", "cone", "cylinder",
    "plane", "torus", "disc", "text", "prism", "lathe", "sor", "blob", "isosurface", "height_field", "texture",
    "pigment", "finish", "normal", "image_map", "uv_mapping", "matrix", "translate", "rotate", "scale", "light_source",
    "camera", "background", "fog", "sky_sphere", "rainbow", "media", "interior", "material", "color", "colour", "rgb",
    "rgbf", "rgbt", "rgbft", "red", "green", "blue", "filter", "transmit", "gray", "grey", "x", "y", "z", "t", "u", "v",
    "pi", "true", "false", "yes", "no", "on", "off", "clock", "png", "ppm", "jpeg", "tga", "gif", "tiff", "sys",
    "bump_map", "wood", "marble", "granite", "agate", "bozo", "checker", "hexagon", "brick", "leopard", "onion",
    "spotted", "wrinkles", "ripples", "waves", "dents", "bumps", "gradient", "radial", "spiral1", "spiral2",
    "version", "global_settings", "declare", "local", "macro", "include", "if", "else", "end", "while", "for",
    "switch", "case", "range", "break", "default", "undef", "ifdef", "ifndef", "sin", "cos", "tan", "abs", "min",
    "max", "mod", "pow", "sqrt", "exp", "log", "ln", "int", "floor", "ceil", "vlength", "vnormalize", "str", "concat",
    "chr", "asc", "strlen", "substr", "file_exists", "image_width", "image_height", "no_shadow", "no_image",
    "no_reflection", "hollow", "open", "inverse", "smooth", "water_level", "once", "interpolate", "map_type",
};

// No control character: the text can be written between quotes.
bool quotable(const char *text)
{
    // The cast matters: where char is signed, bytes from 128 up would be negative and be refused
    // as control characters.
    for (const char *p = text; *p; p++)
        if ((unsigned char)*p < 32 || *p == 127)
            return false;
    return true;
}

// Printing an infinity or NaN with %f gives a word instead of a number, which would spoil the
// scene text, so callers leave such objects out.
bool finite_all(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A billboard's texture: the name it was read by, or the name its texture was loaded under.
const char *billboard_texture(const billboard *b)
{
    // The file name comes first here, while statue_texture prefers the name of the loaded texture.
    // Null means that neither exists, and the billboard is then left out.
    if (b->texture_file && *b->texture_file)
        return b->texture_file;
    const char *name = b->texture ? texture_name(b->texture) : nullptr;
    return name && *name ? name : nullptr;
}

// The statues' meshes by model name: the model a statue was drawn with, else read from its
// file (the export needs no GL context); null when the model cannot be had.
struct statue_meshes {
    // Owns the models read for the export; they are freed with this struct, so pointers from `of`
    // must not outlive it. A model already held by a statue is borrowed and not entered here.
    std::map<std::string, std::unique_ptr<model>> read;
    const model *of(const statue *s)
    {
        if (s->model)
            return s->model;
        if (!s->model_file || !*s->model_file)
            return nullptr;
        auto found = read.find(s->model_file);
        // The result is stored even when it is null, so a file that cannot be read is tried once
        // and not again for each statue using it.
        if (found == read.end())
            found = read.emplace(s->model_file, qm_read(s->model_file)).first;
        return found->second.get();
    }
};

// The name a statue's model goes by in the scene.
const char *model_key(const statue *s, const model *mesh)
{
    // The file name is preferred so that statues of one file share a declaration, whether their
    // model was already loaded or is read for the export. Both passes of write_statues depend on
    // getting the same key for the same statue.
    const char *name = s->model_file ? s->model_file : model_name(mesh);
    return name ? name : "";
}

const char *statue_texture(const statue *s)
{
    const char *name = s->texture ? texture_name(s->texture) : nullptr;
    if (!name || !*name)
        name = s->texture_file;
    return name && *name ? name : nullptr;
}

// Each write stands to the left of `&& ok`, so it runs even after a failure, while the failure
// still reaches the result.
int write_statue(stream *out, const statue *s, const std::string &id)
{
    int ok = stream_printf(out, "\tobject {\n\t\t%s\n", id.c_str()) > 0;
    if (const char *name = statue_texture(s)) {
        size_t length = strlen(name);
        // At least one character must precede the extension: "a.ppm" is ppm, while a bare ".ppm"
        // and every other ending are written as png.
        const char *format = length >= 5 && strcmp(name + length - 4, ".ppm") == 0 ? "ppm" : "png";
        const char *file = name[0] == '@' ? name + 1 : name;
        // A name that cannot stand between quotes leaves the statue untextured.
        if (quotable(file)) {
            // The negative y scale turns the image upside down, because the mapping's vertical
            // direction is opposite to the one the scene needs.
            ok = stream_printf(out, "\t\ttexture { uv_mapping pigment { image_map { %s ", format) > 0 && ok;
            ok = pov_write_string(out, file) && ok;
            ok = stream_printf(out, "} } scale <1,-1,1> }\n") > 0 && ok;
        }
    }
    const float *o = s->orientation;
    // The scene language lists the images of the x, y and z axes in turn, so the row-ordered
    // orientation is written column by column. The last three numbers are its translation, left at
    // zero because the position follows separately, after the rotation.
    ok = stream_printf(out, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", o[0], o[3], o[6], o[1], o[4], o[7], o[2],
                       o[5], o[8]) > 0 && ok;
    return stream_printf(out, "\t\ttranslate <%f,%f,%f>\n\t}\n", s->x, s->y, s->z) > 0 && ok;
}

bool statue_finite(const statue *s)
{
    for (float v : s->orientation)
        if (!std::isfinite(v))
            return false;
    return finite_all({s->x, s->y, s->z});
}

// Works in two passes, since the union refers to meshes by identifier and they must be declared
// before it. Without statues nothing is written, so the scene then has no `statues` declaration,
// and the result is still success.
int write_statues(stream *out, pov_names *names)
{
    int count = the_track.objects.statues.count;
    if (count <= 0)
        return 1;
    statue_meshes meshes;
    int ok = 1;
    // One declaration per model name, at its first statue.
    std::set<std::string> declared;
    for (int k = 0; k < count; k++) {
        const statue *s = statue_at(k);
        const model *mesh = meshes.of(s);
        // Statues without a model are skipped in both passes, so the union names no mesh that was
        // not declared.
        if (!mesh || declared.count(model_key(s, mesh)))
            continue;
        declared.insert(model_key(s, mesh));
        const std::string &id = pov_name_identifier(names, model_key(s, mesh));
        ok = stream_printf(out, "#declare %s = ", id.c_str()) > 0 && ok;
        model_write_pov_mesh2(mesh, out);
    }
    ok = stream_printf(out, "#declare statues = union {\n") > 0 && ok;
    for (int k = 0; k < count; k++) {
        const statue *s = statue_at(k);
        const model *mesh = meshes.of(s);
        // A statue with a bad position or orientation drops out here alone; its model stays
        // declared for the others that use it.
        if (!mesh || !statue_finite(s))
            continue;
        ok = write_statue(out, s, pov_name_identifier(names, model_key(s, mesh))) && ok;
    }
    return stream_printf(out, "}\n") > 0 && ok;
}

// The union is written even when it has no members, unlike that of the statues. Just the position
// goes into the text, so the size and look of a billboard are up to the macro called.
int write_billboards(stream *out, pov_names *names)
{
    int ok = stream_printf(out, "#declare billboards = union {\n") > 0;
    for (int k = 0; k < the_track.objects.billboards.count; k++) {
        const billboard *b = billboard_at(k);
        const char *name = billboard_texture(b);
        if (!name || !finite_all({b->x, b->y, b->z}))
            continue;
        // Names are shared with the statues, so a texture may get a suffix: after the model
        // "objects/tree.qm" took "_tree", the texture "textures/tree.png" calls "_tree_2".
        const std::string &id = pov_name_identifier(names, name);
        ok = stream_printf(out, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", id.c_str(), b->x, b->y, b->z) > 0 && ok;
    }
    return stream_printf(out, "}\n") > 0 && ok;
}

int write_ground(stream *out, const track *t)
{
    int ok = stream_printf(out, "#declare ground = height_field {\n\tpng \"terrain.png\"\n") > 0;
    // A height field fills the unit cube. Mirroring z and moving it by 1 turns the image round
    // inside that cube, so z 0.25 becomes 0.75; this must come before the scaling to feet, while
    // the cube's side is still 1.
    ok = stream_printf(out, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_size,
                       t->max_height - t->min_height, t->world_size) > 0 && ok;
    // Added after the height scale: with heights from -20 to 180 the field is 200 high and is
    // lowered by 20.
    return stream_printf(out, "\ttranslate <0,%f,0>\n}\n", t->min_height) > 0 && ok;
}

int write_scene(stream *out, void *)
{
    // One name table serves the whole scene, which keeps mesh and macro identifiers apart.
    pov_names names;
    pov_names_init(&names);
    int ok = write_statues(out, &names);
    ok = write_billboards(out, &names) && ok;
    return write_ground(out, &the_track) && ok;
}

} // namespace

std::string pov_identifier_text(const char *name)
{
    std::string id;
    if (!name)
        return id;
    if (*name == '@')
        name++;
    // The slash is kept and becomes the leading '_'. Cutting here first also keeps a dot in a
    // directory name from being taken for the extension: "a.b/c" gives "_c".
    if (const char *slash = strrchr(name, '/'))
        name = slash;
    const char *dot = strrchr(name, '.');
    size_t length = dot ? (size_t)(dot - name) : strlen(name);
    if (length > 0 && isdigit((unsigned char)name[0]))
        id += '_';
    // The limit of 128 keeps the result plain ASCII even where the locale counts higher bytes as
    // letters.
    for (size_t k = 0; k < length; k++) {
        unsigned char c = (unsigned char)name[k];
        id += c < 128 && isalnum(c) ? (char)c : '_';
    }
    if (id.empty()) // nothing left of the name: still an identifier
        id = "_";
    return id;
}

int pov_identifier(stream *out, const char *name)
{
    return stream_puts(out, pov_identifier_text(name).c_str()) >= 0;
}

// Must run before the first pov_name_identifier: without the reserved words a file "box.png" would
// be declared as "box" instead of "box_2".
void pov_names_init(pov_names *names)
{
    names->by_name.clear();
    names->taken.clear();
    for (const char *word : reserved_words)
        names->taken.insert(word);
}

// The same name gets the same identifier on each call, which ties uses to declarations. "a-b.png"
// and "a_b.png" both reduce to "a_b", so the second one asked for becomes "a_b_2". The reference
// stays valid while the table grows, since map entries do not move.
const std::string &pov_name_identifier(pov_names *names, const char *name)
{
    auto found = names->by_name.find(name);
    if (found != names->by_name.end())
        return found->second;
    std::string base = pov_identifier_text(name), id = base;
    for (int suffix = 2; names->taken.count(id); suffix++)
        id = base + "_" + std::to_string(suffix);
    names->taken.insert(id);
    return names->by_name.emplace(name, id).first->second;
}

int pov_write_string(stream *out, const char *text)
{
    if (!quotable(text))
        return 0;
    // The text is built whole and written in one call, after the check, so a refused name leaves
    // no opening quote behind.
    std::string quoted = "\"";
    for (const char *p = text; *p; p++) {
        if (*p == '"' || *p == '\\')
            quoted += '\\';
        quoted += *p;
    }
    quoted += '"';
    return stream_puts(out, quoted.c_str()) >= 0;
}

int editor_export_pov()
{
    // The ground needs a loaded height map, so without a track directory or heights no save is
    // started.
    if (!the_track.track_dir || the_track.heights.empty())
        return 0;
    return track_file_save("track.pov", write_scene, nullptr) == 1;
}
