// Tile types from "tileinfo" (and the older "texturelist"), their transition codes, and
// writing them back.
#include "track/tiles.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "media/texture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a text list of ground types into rows of the track record's tile tables, and writes those
// rows back as text. Both readers build one `tile_type` at a time, hand it to `store_type` at
// index `tile_count`, and end in `finish_types`. The transition codes wait until then because a
// type may name another that comes later in the file. Curves sit in fixed arrays where a key of 0
// ends the points, so keys read from "tileinfo" are raised to `tile_key_min` and `tileinfo_write`
// stops at the first 0. The parameter tables serve both parsing and writing of roost lines.
constexpr float default_friction = 1.0f;
constexpr float default_roll_a = 5.0f;
constexpr float default_roll_b = 15.0f;
constexpr float default_key = 1.0f;
constexpr const char *default_roost_texture = "@roost.png";
constexpr float fade_per_step = 1.0f / 128; // the file gives a change per second


// The type being read, before "addtile" stores it.
struct tile_type {
    unsigned texture = 0;
    std::string texture_name;
    float friction[tile_curve_points];
    float friction_keys[tile_curve_points];
    float roll[tile_curve_points][2];
    float roll_keys[tile_curve_points];
    // Points read from the file so far, not the length of the curve: at 0 the default point in
    // slot 0 still counts, and the first "friction" line overwrites it.
    int friction_points = 0;
    int roll_points = 0;
    roost_type roost[tile_roost_kinds];
    int roost_kinds = 0;

    // Only slot 0 gets a nonzero key, so an untouched type has curves of exactly one point. The
    // values in the other slots mean nothing until a key is stored beside them.
    tile_type()
    {
        for (int k = 0; k < tile_curve_points; k++) {
            friction[k] = default_friction;
            friction_keys[k] = 0;
            roll[k][0] = default_roll_a;
            roll[k][1] = default_roll_b;
            roll_keys[k] = 0;
        }
        friction_keys[0] = default_key;
        roll_keys[0] = default_key;
    }
};

// Copies the whole arrays, slots with a 0 key included, so nothing of an earlier type at index t
// survives in its curves or roost kinds. A null `texture_names` skips the name; a name longer than
// 255 characters is cut.
void store_type(track *record, int t, const tile_type &type, tile_names *texture_names)
{
    for (int k = 0; k < tile_curve_points; k++) {
        record->tile_friction[t][k] = type.friction[k];
        record->tile_friction_keys[t][k] = type.friction_keys[k];
        record->tile_roll_resist[t][k][0] = type.roll[k][0];
        record->tile_roll_resist[t][k][1] = type.roll[k][1];
        record->tile_roll_resist_keys[t][k] = type.roll_keys[k];
    }
    for (int k = 0; k < tile_roost_kinds; k++)
        record->tile_roost[t][k] = type.roost[k];
    record->tile_textures[t] = type.texture;
    if (texture_names)
        snprintf(texture_names->name[t], tile_name_max, "%s", type.texture_name.c_str());
}

// Sorts the first count points of a curve by ascending key; values holds width floats per
// point and moves with its key.
void sort_points(float *values, int width, float *keys, int count)
{
    // Insertion sort. The strict comparison leaves points with equal keys in file order. Keys 4,
    // 1, 2 become 1, 4, 2 and then 1, 2, 4, and each swap carries the width values of the point
    // along.
    for (int a = 1; a < count; a++)
        for (int b = a; b > 0 && keys[b] < keys[b - 1]; b--) {
            std::swap(keys[b], keys[b - 1]);
            for (int c = 0; c < width; c++)
                std::swap(values[b * width + c], values[(b - 1) * width + c]);
        }
}

// The finite number at the start of text, as strtod reads it; 0 when there is none.
int read_number(const char *text, double *value)
{
    // Text after the number is ignored, so "3abc" reads as 3. On failure the caller's value is
    // left untouched, which is why callers set it to 0 first.
    char *end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

// The low 8 bits of a value truncated to an integer; 0 when it is out of every integer's range.
int low_byte(double v, int *byte)
{
    // Tested as a double before the cast, because converting an out-of-range double to int is
    // undefined; the negated form also turns NaN away. Example: -3.7 truncates to -3, whose low 8
    // bits are 253, and 300 gives 44.
    if (!(v > INT_MIN - 1.0 && v < INT_MAX + 1.0))
        return 0;
    *byte = (int)v & 0xFF;
    return 1;
}

// Splits a roost argument into tokens at blanks; double quotes group and are removed.
std::vector<std::string> roost_tokens(const char *text)
{
    std::vector<std::string> tokens;
    std::string token;
    // `any` records that a token has begun even if it holds no characters, so a pair of quotes
    // with nothing between them still yields an empty token, while a run of blanks yields none.
    bool quoted = false, any = false;
    for (const char *p = text;; p++) {
        char c = *p;
        bool blank = c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
        if (c == 0 || (blank && !quoted)) {
            if (any)
                tokens.push_back(token);
            token.clear();
            any = false;
            if (c == 0)
                break;
        } else if (c == '"') {
            // A quote may open or close anywhere in a token, and blanks inside are kept:
            // "texture=@my dust.png" in quotes stays one token. An unclosed quote runs to the end
            // of the text.
            quoted = !quoted;
            any = true;
        } else {
            token += c;
            any = true;
        }
    }
    return tokens;
}

struct float_parameter {
    const char *name;
    float roost_type::*field;
};
// Each name includes its "=" and is compared from the start of the token, so "r=" can match
// neither "randomize=" nor "fade_r=". `tileinfo_write` prints the fields in this order.
const float_parameter float_parameters[] = {
    {"count=", &roost_type::count},
    {"dig=", &roost_type::dig},
    {"slip_threshold=", &roost_type::slip_threshold},
    {"slow_angle=", &roost_type::slow_angle},
    {"fast_angle=", &roost_type::fast_angle},
    {"slow_speed=", &roost_type::slow_speed},
    {"fast_speed=", &roost_type::fast_speed},
    {"size=", &roost_type::size},
    {"grow=", &roost_type::grow},
    {"drag=", &roost_type::drag},
    {"vscale=", &roost_type::vscale},
    {"randomize=", &roost_type::randomize},
};
struct byte_parameter {
    const char *name;
    int fade; // signed change per second, stored per step
    int index;
};
// The index selects the channel in `colour_byte` or `fade_byte`, so it has to stay within 0..3 and
// match the order of the arrays there.
const byte_parameter byte_parameters[] = {
    {"r=", 0, 0},      {"g=", 0, 1},      {"b=", 0, 2},      {"a=", 0, 3},
    {"fade_r=", 1, 0}, {"fade_g=", 1, 1}, {"fade_b=", 1, 2}, {"fade_a=", 1, 3},
};

unsigned char *colour_byte(roost_type *r, int index)
{
    unsigned char *bytes[4] = {&r->r, &r->g, &r->b, &r->a};
    return bytes[index];
}
signed char *fade_byte(roost_type *r, int index)
{
    signed char *bytes[4] = {&r->fade_r, &r->fade_g, &r->fade_b, &r->fade_a};
    return bytes[index];
}

// The name part of a parameter (for the warning): the prefix without its "=".
std::string parameter_name(const char *prefix)
{
    std::string name = prefix;
    name.pop_back();
    return name;
}

// Applies the tokens in order to a kind that already holds its defaults, so a parameter given
// twice keeps the last value. A bad number stores 0 after the warning rather than leaving the
// default in place.
void read_roost(roost_type *r, const char *argument)
{
    for (const std::string &token : roost_tokens(argument)) {
        const char *t = token.c_str();
        if (strncmp(t, "texture=", 8) == 0) {
            r->texture = texture_load_outside(t + 8);
            continue;
        }
        if (strncmp(t, "splash=", 7) == 0) {
            // `v` stays 0 when the text holds no number, so "splash=" with nothing usable behind
            // it leaves the kind at 1.
            double v = 0;
            read_number(t + 7, &v);
            if (v != 0)
                r->kind = 2;
            continue;
        }
        bool known = false;
        for (const float_parameter &p : float_parameters) {
            size_t length = strlen(p.name);
            if (strncmp(t, p.name, length) != 0)
                continue;
            known = true;
            double v = 0;
            // The second test catches numbers that are finite as a double but overflow a float,
            // such as 1e300.
            if (!read_number(t + length, &v) || !std::isfinite((float)v)) {
                console_printf("tileinfo warning: bad %s\n", parameter_name(p.name).c_str());
                v = 0;
            }
            r->*p.field = (float)v;
            break;
        }
        if (known)
            continue;
        for (const byte_parameter &p : byte_parameters) {
            size_t length = strlen(p.name);
            if (strncmp(t, p.name, length) != 0)
                continue;
            known = true;
            double v = 0;
            int byte = 0;
            // Fades are scaled before they are truncated: "fade_a=-256" becomes -2 per step, kept
            // as byte 254 and turned back into -2 by the signed cast below. A change smaller than
            // 128 per second truncates to 0.
            if (!read_number(t + length, &v) || !low_byte(p.fade ? v * fade_per_step : v, &byte)) {
                console_printf("tileinfo warning: bad %s\n", parameter_name(p.name).c_str());
                byte = 0;
            }
            if (p.fade)
                *fade_byte(r, p.index) = (signed char)(unsigned char)byte;
            else
                *colour_byte(r, p.index) = (unsigned char)byte;
            break;
        }
        if (!known)
            console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", t);
    }
}

void keyword_friction(tile_type *type, const char *argument)
{
    float value, key;
    if (sscanf(argument, "%f %f", &value, &key) < 2 || !std::isfinite(value) || !std::isfinite(key)) {
        console_printf("tileinfo warning: bad friction parameters\n");
        return;
    }
    // Checked after parsing and before the slot is written, since `friction_points` is the index
    // of the next slot and must stay below `tile_curve_points`.
    if (type->friction_points >= tile_curve_points) {
        console_printf("tileinfo warning: too many friction points\n");
        return;
    }
    type->friction[type->friction_points] = std::max(value, 0.0f);
    // Without this lower limit a key of 0 or less in the file could end the curve early and hide
    // the points after it.
    type->friction_keys[type->friction_points] = std::max(key, tile_key_min);
    type->friction_points++;
}

void keyword_roll_resist(tile_type *type, const char *argument)
{
    float a, b, key;
    if (sscanf(argument, "%f %f %f", &a, &b, &key) < 3 || !std::isfinite(a) || !std::isfinite(b) ||
        !std::isfinite(key)) {
        console_printf("tileinfo warning: bad roll_resist parameters\n");
        return;
    }
    if (type->roll_points >= tile_curve_points) {
        console_printf("tileinfo warning: too many roll_resist points\n");
        return;
    }
    // One roll_resist point is a pair of values under one key, so both values go in the same slot
    // and `sort_points` later moves them together with width 2.
    type->roll[type->roll_points][0] = std::max(a, 0.0f);
    type->roll[type->roll_points][1] = std::max(b, 0.0f);
    type->roll_keys[type->roll_points] = std::max(key, tile_key_min);
    type->roll_points++;
}

void keyword_roost(tile_type *type, const char *argument)
{
    if (type->roost_kinds >= tile_roost_kinds) {
        console_printf("tileinfo warning: too many roost types\n");
        return;
    }
    roost_type *r = &type->roost[type->roost_kinds++];
    *r = roost_type{};
    r->kind = 1;
    // Loaded before the arguments are read, so a "texture=" token replaces it. `tileinfo_write`
    // relies on this when it leaves the default texture out of the line.
    r->texture = texture_load(default_roost_texture);
    read_roost(r, argument);
}

// After the types are read: one default type when there is none (so the tile map's bytes,
// lowered to the last type, name a real one), then the transition codes.
void finish_types(track *record, tile_names *names)
{
    if (record->tile_count == 0) {
        console_print("Warning: no tile types, using a default one");
        tile_type_default(record, 0);
        if (names)
            names->name[0][0] = 0;
        record->tile_count = 1;
    }
    // The shortened code names go to a separate table, because `names` may belong to the caller,
    // who needs the texture names as written in order to save them again.
    tile_names local;
    for (int t = 0; t < record->tile_count; t++)
        tile_code_name(names ? names->name[t] : "", local.name[t], tile_name_max);
    const char *list[tile_type_max];
    for (int t = 0; t < record->tile_count; t++)
        list[t] = local.name[t];
    tile_codes_compute(record, list);
}

} // namespace

// Fills the curves, roost kinds and texture only; `tile_count` and the transition code of type t
// remain the caller's business, as in `finish_types`.
void tile_type_default(track *record, int t)
{
    store_type(record, t, tile_type{}, nullptr);
}

void tile_code_name(const char *texture_name, char *out, int size)
{
    const char *name = texture_name[0] == '@' ? texture_name + 1 : texture_name;
    // The slash itself is kept: "@dirt/loam.png" gives "/loam.png", while "@loam.png" gives
    // "loam.png".
    if (const char *slash = strrchr(name, '/'))
        name = slash;
    snprintf(out, size, "%s", name);
}

// Example: with "dirt.png" as type 1 and "grass.png" as type 2, "grass-dirt-0101.png" finds A = 2
// and B = 1, and the digits make mask 5, so the code is 131072 + 256 + 5 = 131333. A name whose
// part before the first dash matches no type is an ordinary texture and gives -1.
int tile_transition_code(const char *name, const char *const *names, int count)
{
    const char *dash = strchr(name, '-');
    if (!dash || dash == name)
        return -1;
    // The first type whose code name is prefix + "." + anything.
    auto find = [&](const char *prefix, size_t length) {
        for (int t = 0; t < count; t++)
            if (strncmp(names[t], prefix, length) == 0 && names[t][length] == '.')
                return t;
        return -1;
    };
    int i = find(name, dash - name);
    if (i < 0)
        return -1;
    const char *rest = dash + 1;
    // A name such as "grass-alt1.png" is a variant of type A, not a blend: both halves of the code
    // name A and the mask is 0. The digit is required, so that a type whose name merely begins
    // with "alt" can still be B.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return (i << 16) | (i << 8);
    const char *second = strchr(rest, '-');
    if (!second)
        return tile_code_missing;
    int j = find(rest, second - rest);
    if (j < 0)
        return tile_code_missing;
    // The first digit ends up as the highest of the four bits. Any other character, including the
    // end of the string, stops the loop before it reads further and gives a mask of 0.
    int mask = 0;
    for (int k = 1; k <= 4; k++) {
        char c = second[k];
        if (c != '0' && c != '1')
            return (i << 16) | (j << 8);
        mask = mask * 2 + (c - '0');
    }
    return (i << 16) | (j << 8) | mask;
}

void tile_codes_compute(track *record, const char *const *names)
{
    for (int t = 0; t < record->tile_count; t++) {
        int code = tile_transition_code(names[t], names, record->tile_count);
        // Only -1 is replaced, by a code in which type t blends with itself: t = 3 gives 0x30300.
        // `tile_code_missing` is stored as it is, converted to unsigned.
        record->tile_codes[t] = code == -1 ? (unsigned)((t << 16) | (t << 8)) : (unsigned)code;
    }
}

// Settings gather in `type` until "addtile" stores them, so the lines of a type may come in any
// order before it, and lines after the last "addtile" have no effect. Unknown keywords only cause
// a warning.
int tileinfo_read(track *record, stream *in, tile_names *texture_names)
{
    tile_names local_names;
    tile_names *names = texture_names ? texture_names : &local_names;
    record->tile_count = 0;
    tile_type type;
    char line[tileinfo_line_max + 1];
    // The count is tested before the next line is fetched, so reading stops once the tables are
    // full and `tile_count` is always a valid index inside the loop.
    while (record->tile_count < tile_type_max && stream_gets(in, line, sizeof line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        if (!*p)
            continue;
        char *keyword = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            p++;
        // The terminator is written only after the argument has been found. Writing it earlier
        // would stop the blank-skipping loop at once and make every argument look empty.
        char *end_of_keyword = p;
        while (*p == ' ' || *p == '\t')
            p++;
        char *argument = p;
        argument[strcspn(argument, "\r\n")] = 0;
        *end_of_keyword = 0;

        if (strcmp(keyword, "texture") == 0) {
            type.texture = texture_load_outside(argument);
            type.texture_name = argument;
        } else if (strcmp(keyword, "friction") == 0) {
            keyword_friction(&type, argument);
        } else if (strcmp(keyword, "roll_resist") == 0) {
            keyword_roll_resist(&type, argument);
        } else if (strcmp(keyword, "roost") == 0) {
            keyword_roost(&type, argument);
        } else if (strcmp(keyword, "addtile") == 0) {
            // Sorted here rather than as the lines arrive, so the file may list its points in any
            // order. Only the points given are sorted; the unused slots keep their key of 0 at the
            // end.
            sort_points(type.friction, 1, type.friction_keys, type.friction_points);
            sort_points(&type.roll[0][0], 2, type.roll_keys, type.roll_points);
            store_type(record, record->tile_count, type, names);
            record->tile_count++;
            // A fresh type, so that no curve, texture or roost kind carries over into the next
            // one.
            type = tile_type{};
        } else {
            console_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
        }
    }
    finish_types(record, names);
    return 1;
}

int texturelist_read(track *record, stream *in, tile_names *texture_names)
{
    tile_names local_names;
    tile_names *names = texture_names ? texture_names : &local_names;
    record->tile_count = 0;
    char line[tileinfo_line_max + 1];
    while (record->tile_count < tile_type_max && stream_gets(in, line, sizeof line)) {
        char *p = line;
        while (*p && isspace((unsigned char)*p))
            p++;
        if (!*p)
            continue;
        float f = default_friction, a = default_roll_a, b = default_roll_b;
        int used = 0;
        const char *name = p;
        // `%n` does not add to the result, so `used` is checked as well. For "0.8 4 12 grass.png"
        // it is 9, the offset of the name.
        if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) >= 3 && used > 0) {
            name = p + used;
            // Non-finite grip would poison every contact on the tile: keep the defaults.
            if (!std::isfinite(f) || !std::isfinite(a) || !std::isfinite(b)) {
                console_printf("texturelist warning: bad values for '%.900s'\n", name);
                f = default_friction;
                a = default_roll_a;
                b = default_roll_b;
            }
        } else {
            // A scan that fails part way may already have stored one or two numbers, for instance
            // when a name begins with digits, so all three are set back and the whole line counts
            // as the name.
            f = default_friction;
            a = default_roll_a;
            b = default_roll_b;
        }
        std::string texture = std::string("@") + name;
        if (!texture.empty() && texture.back() == '\n')
            texture.pop_back();
        tile_type type;
        // Every slot gets the same values, but only slot 0 has a nonzero key, so each curve is
        // still a single point.
        for (int k = 0; k < tile_curve_points; k++) {
            type.friction[k] = f;
            type.roll[k][0] = a;
            type.roll[k][1] = b;
        }
        type.roost[0].kind = 1;
        type.roost[0].texture = texture_load(default_roost_texture);
        type.texture = texture_load_outside(texture.c_str());
        type.texture_name = texture;
        store_type(record, record->tile_count, type, names);
        record->tile_count++;
    }
    finish_types(record, names);
    return 1;
}

int tileinfo_write(const track *record, stream *out, const char *const *texture_names)
{
    int ok = 1;
    // After the first failed write, `put` does nothing more, so the code below can call it freely
    // and the result still reports the failure.
    auto put = [&](const char *format, auto... values) {
        if (ok && stream_printf(out, format, values...) < 0)
            ok = 0;
    };
    for (int t = 0; t < record->tile_count && ok; t++) {
        const char *texture = texture_names ? texture_names[t] : nullptr;
        if (texture && *texture)
            put("texture %s\n", texture);
        // The key is what ends the loop, not a stored count. Nine significant digits are enough to
        // read back the same float.
        for (int k = 0; k < tile_curve_points && record->tile_friction_keys[t][k] != 0; k++)
            put("friction %.9g %.9g\n", record->tile_friction[t][k], record->tile_friction_keys[t][k]);
        for (int k = 0; k < tile_curve_points && record->tile_roll_resist_keys[t][k] != 0; k++)
            put("roll_resist %.9g %.9g %.9g\n", record->tile_roll_resist[t][k][0], record->tile_roll_resist[t][k][1],
                record->tile_roll_resist_keys[t][k]);
        for (int k = 0; k < tile_roost_kinds; k++) {
            const roost_type &r = record->tile_roost[t][k];
            // Kinds are filled from index 0 without gaps, so the first empty one ends the list.
            if (r.kind == 0)
                break;
            put("roost");
            if (r.kind == 2)
                put(" splash=1");
            // The texture token is quoted because a name may contain blanks, which would otherwise
            // split it in `roost_tokens`.
            const char *name = texture_name(r.texture);
            if (name && strcmp(name, default_roost_texture) != 0)
                put(" \"texture=%s\"", name);
            for (const float_parameter &p : float_parameters)
                put(" %s%.9g", p.name, r.*p.field);
            roost_type copy = r;
            for (const byte_parameter &p : byte_parameters) {
                // Undoes the scaling of the reader exactly: a stored -2 is written as -256, and
                // -256 / 128 reads back as -2.
                if (p.fade)
                    put(" %s%d", p.name, *fade_byte(&copy, p.index) * 128);
                else
                    put(" %s%d", p.name, *colour_byte(&copy, p.index));
            }
            put("\n");
        }
        put("addtile\n");
    }
    return ok;
}
