// The scene export (key "p"): "track.pov", the track as POV-Ray scene text: a mesh
// declaration per distinct statue model and a union of the statues, a union of the
// billboards (each a call of a macro named after its texture, which the scene's author
// provides), and the ground as a height field over the 16-bit "terrain.png".
#pragma once
#include <map>
#include <set>
#include <string>

struct stream;

// The identifier of a file name: one leading '@' dropped, from the last '/' on (which becomes
// '_'), up to the last '.', with '_' in front of a leading digit and in place of every
// character that is not a letter or digit ("objects/hay-bale.qm" gives "_hay_bale").
std::string pov_identifier_text(const char *name);
// The same, written to the stream; 1 when written.
int pov_identifier(stream *out, const char *name);

// The identifiers of one scene: every distinct name gets its own, and a name whose identifier
// is already taken (by another name, by the scene's own declarations or by a word of the scene
// language) gets the first free suffix "_2", "_3", ...
struct pov_names {
    std::map<std::string, std::string> by_name;
    std::set<std::string> taken;
};
void pov_names_init(pov_names *names);
const std::string &pov_name_identifier(pov_names *names, const char *name);

// A file name written as scene text between double quotes: '"' and '\' escaped. 0 (and
// nothing written) for a name with a control character, which has no place in a file name.
int pov_write_string(stream *out, const char *text);

// Writes "track.pov" of the loaded track through a temporary file; 1 when written. The key
// "p" sets the status "Pov!" after it, or "Pov failed!".
int editor_export_pov();
