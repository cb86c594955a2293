// The program table's slots and the five shader programs' sources: plain text, so headless
// tests read them; media/glext_gl.cpp compiles and links them.
#pragma once

enum shader_slot_index {
    shader_fixed = 0,
    shader_lit = 1,
    shader_env = 2,
    shader_norm_lit = 3,
    shader_norm_env = 4,
    shader_norm_spec_lit = 5,
    shader_slot_count = 6
};

struct shader_source {
    const char *name;
    const char *vertex;
    const char *fragment;
};
// The sources of slots 1..5 (index 0 is empty). Texture units: "tex" 0, "nmap" 1, "smap" 2.
extern const shader_source shader_sources[shader_slot_count];
