// Textures by name: a cache that lives for the whole run, stamped with generations so that
// each race reset can purge what the new race did not ask for; mip reduction and resampling,
// the border rule, ".seq" animations, number plates, graphics variants and companion maps.
//
// The GL fence: this module never calls GL. A texture id is a handle of the texture table
// below: texture_create decodes nothing and uploads nothing, it records the chain, sizes,
// wrap flags and border colour of one texture object; the GL side (media/texture_gl.h)
// uploads a pending object at its first bind (or at textures_gl_sync) and deletes the GL
// names of released objects. Without a GL context (gl_context_ready() 0: headless runs and
// tests) texture_load, texture_create and texture_from_text answer 0 and the callers keep
// the names; a test that sets gl_caps.texture_units gets the whole cache, reduction and
// animation logic without a display.
#pragma once
#include <cstdint>
#include <vector>

#include "media/widget.h"

// Bytes of texture memory in use (grows by every level a texture object holds).
extern unsigned long texture_memory_used;
// Raised by every track load; entries of generation 0 are never purged.
extern int texture_generation;
// How many of the largest mip levels texture_load drops ("Model Texture Detail").
extern int model_texture_reduction;

constexpr int texture_repeat_flag = 1 << 16;   // carried in bit 16 of a width or height
constexpr int texture_side_limit = 1 << 16;    // sides from here on would collide with the flag
constexpr int texture_reduce_min_side = 128;   // levels are dropped only while both sides exceed it
constexpr int texture_border_bins = 512;       // 8 x 8 x 8 colours of the border histogram
constexpr int number_plate_side = 128;         // rider number plates are 128 x 128

// One texture object: what the GL side uploads. The chain is emptied once uploaded.
struct texture_object {
    int used = 0;
    unsigned gl_name = 0; // written by the GL side; 0 until uploaded
    int width = 0, height = 0, bytes_per_pixel = 0;
    int repeat_s = 0, repeat_t = 0;
    float border[4] = {};
    std::vector<uint8_t> chain; // levels waiting for an upload
    int pending = 0;            // the chain must be sent: 1 whole, 2 replacing the levels (animation)
    unsigned long bytes = 0;    // the levels' bytes
};

// The table of texture objects; a texture id is index + 1.
const texture_object *texture_object_get(unsigned id);
texture_object *texture_object_edit(unsigned id);
int texture_object_count();
// GL names of released objects, for the GL side to delete, and the ids of objects whose
// chain waits for an upload. Ids are never reused, so a stale id finds nothing.
extern std::vector<unsigned> texture_gl_graveyard;
extern std::vector<unsigned> texture_gl_pending;

// Texture id, or 0 when the texture cannot be had. A leading "!" loads without mip
// reduction; the "!" is not part of the cached name.
unsigned texture_load(const char *name);
// A texture object from a whole chain (copied), no caching; 0 for a side of 0, of
// texture_side_limit or more, or without a GL context.
unsigned texture_create(const uint8_t *chain, int w, int h, int bytes_per_pixel, int repeat_s, int repeat_t);
// texture_create with the repeat flags in bit 16 of width and height.
unsigned texture_upload(const uint8_t *chain, int w, int h, int bytes_per_pixel);
// Drops levels and resamples non-power-of-two sizes, then texture_create.
unsigned texture_upload_reduced(const uint8_t *chain, int w, int h, int bytes_per_pixel, int drop);
// A rider's number plate (not cached, not purged).
unsigned texture_from_text(const char *text, int w, int h);
// Releases one uncached texture object (a number plate), taking its bytes off the count.
void texture_delete(unsigned id);
// texture_load for a name from outside (a track file, a demo, a peer): only a name that
// passes data_name_valid reaches the loader; any other is absent (0).
unsigned texture_load_outside(const char *name);
// The name of the first cached entry with that id, or null.
const char *texture_name(unsigned id);
// Deletes the entries of older generations and their animations (the race reset).
void textures_purge();
// Drops every texture, entry and animation, queueing their GL names for deletion (tests and
// shut-down, with the context still current).
void textures_reset();
// The same for a new GL context: the old names went with the old context, so none is deleted.
// The table belongs to one context; gl_load_extensions starts each context with this.
void textures_forget();

// Pure parts of the upload, shared with the tests.
int is_power_of_two(int n);
int next_power_of_two(int n);
// Levels dropped: while levels remain and both sides exceed 128, one more.
int texture_levels_dropped(int w, int h, int drop);
// The source index of each of the new side's positions under nearest sampling.
std::vector<int> texture_resample_map(int side, int new_side);
// The border colour of an RGB level 0: the fullest bin of the outer pixels' histogram (the
// lowest bin wins a tie); alpha 0.
void texture_border_color(const uint8_t *level0, int w, int h, float out[4]);

// Animated textures (".seq").
struct seq_image {
    int width = 0, height = 0, bytes_per_pixel = 0;
    std::vector<uint8_t> chain;
};
struct texture_anim {
    unsigned id = 0;
    int frame_time = 0; // steps per sequence entry, above 0
    int loop = 0;
    int current = 0;    // the image now in the texture
    int start_step = 0;
    int stopped = 0;
    std::vector<seq_image> images;
    std::vector<int> sequence; // image indices, each 0 .. images - 1
};
// Reads a ".seq" after its "ANIM1" word; 0 with the console message on any fault (counts,
// sequence indices outside the image list, frame times of 0 or less are refused).
int seq_read(struct stream *s, texture_anim *out);
// The sequence entry shown at a step.
int texture_anim_entry(const texture_anim &a, int step);
extern std::vector<texture_anim> texture_anims;
void texture_anims_update(int step);
void texture_anim_start(unsigned id, int step);
void texture_anim_stop(unsigned id);

// Variants and companion maps.
// New string (malloc) with the old suffix replaced, or null when the name lacks it.
char *path_replace_suffix(const char *name, const char *old_suffix, const char *new_suffix);
unsigned texture_variant_load(const char *name, const char *old_suffix, const char *new_suffix);
// '@rider_body.qm' + '@riders/rider_body-red-new.png' + ".qm" -> '@rider_body-red.qm'; null
// when the base has no extension or the variant's last component lacks two "-". malloc'd.
char *variant_path(const char *base, const char *variant, const char *suffix);
unsigned load_normal_map(const char *texture, const char *fallback);
unsigned load_specular_map(const char *texture, const char *fallback);
// Fills one graphics choice: option 0 "default" with no file, then every "<prefix>*.png" of
// the data (no "_norm"/"_spec"). files[i] is the "@" name of options[i] (null for 0).
struct graphics_variants {
    std::vector<const char *> files;
    std::vector<const char *> texts;
};
void graphics_variants_list(graphics_variants *list, const char *prefix);
// Points a choice at the list's texts; keeps the index when it still fits, else 0.
void graphics_variants_choice(const graphics_variants &list, widget_choice *choice);
// The file of a choice's option, or null for "default" or an index out of range.
const char *graphics_variant_file(const graphics_variants &list, const widget_choice &choice);
