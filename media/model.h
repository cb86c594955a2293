// Models (".qm") by name: a cache for the whole run with detail levels, stamped with the
// generation of their last use like the textures.
// Until the model layer stands this is a seam: every load answers null (no model) and the
// callers go on without one.
#pragma once

struct model;

extern int model_generation;

// Cached load with detail levels; null when the model cannot be had.
model *model_load(const char *name);
// The name the model was loaded by.
const char *model_name(const model *m);
// Deletes the models of older generations (the race reset, right after textures_purge).
void models_purge();
