// Textures by name: a cache of GL texture ids that lives for the whole run, with a generation
// stamp per entry so that each race reset can purge what the new race did not use.
// Until the GL texture layer stands this is a seam: without a GL context every load answers 0
// (no texture) and the callers go on without one.
#pragma once

// Bytes of texture memory in use (the loaders log it).
extern unsigned long texture_memory_used;
// Raised by every track load; entries of generation 0 are never purged.
extern int texture_generation;

// GL texture id, or 0 when the texture cannot be had. A leading "!" loads without mip
// reduction; the "!" is not part of the cached name.
unsigned texture_load(const char *name);
// The name of the first cached entry with that id, or null.
const char *texture_name(unsigned id);
// Deletes the entries of older generations (the race reset).
void textures_purge();
