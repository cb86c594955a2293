// Tile types: how each kind of ground looks (texture), grips (friction and rolling-resistance
// curves), what the wheels throw up (roost kinds) and how it blends with the others
// (transition code). Read from "tileinfo", or from "texturelist" on older tracks.
// The tables live in the track record (track/track.h, with `roost_type`).
#pragma once
#include "track/track.h"

struct stream;

// Keys given in a file are at least this, so a key of 0 always ends a curve.
constexpr float tile_key_min = 9.536743e-7f; // 2^-20
constexpr int tileinfo_line_max = 1023;
constexpr int tile_code_missing = -256;      // a transition to a type that does not exist

// A tile type's code name: the texture name without a leading '@', from its last '/' on
// (the '/' included). The transition codes are computed from these.
constexpr int tile_name_max = 256;
struct tile_names {
    char name[tile_type_max][tile_name_max] = {};
};

// Reads "tileinfo" into the record's tile tables and sets `tile_count`; problems are
// warnings on the console. Always succeeds (1). A file that declares no type gets one
// default type, so every tile map byte names a real type. When texture_names is given it
// receives each type's texture name as written (empty for none), for writing back.
int tileinfo_read(track *record, stream *in, tile_names *texture_names = nullptr);
// The older "texturelist": one type per non-empty line, "f a b name" or just the name.
// Always succeeds (1); no line gives one default type. texture_names as above ("@" + name).
int texturelist_read(track *record, stream *in, tile_names *texture_names = nullptr);
// Writes the record's tile types back as "tileinfo" lines, with the texture names given
// per type (null or empty: no "texture" line). 1 when every write succeeded.
int tileinfo_write(const track *record, stream *out, const char *const *texture_names);

// The transition code of a code name among all names: (A << 16) | (B << 8) | corner mask;
// -1 when the name refers to no other type, `tile_code_missing` when type B is absent.
int tile_transition_code(const char *name, const char *const *names, int count);
// The code name of a texture name, into out (size bytes).
void tile_code_name(const char *texture_name, char *out, int size);
// Sets every type's code from the code names; -1 becomes (t << 16) | (t << 8).
void tile_codes_compute(track *record, const char *const *names);

// Resets type t of the record to the defaults: no texture, friction 1.0 at key 1.0,
// resistance (5, 15) at key 1.0, no roost kinds.
void tile_type_default(track *record, int t);
