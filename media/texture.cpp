// Textures: the cache by name and generation, reduction and resampling, the border rule,
// ".seq" animations, number plates and graphics variants. No GL in here (see texture.h).
#include "media/texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "media/font.h"
#include "media/glcaps.h"
#include "media/image.h"
#include "media/model.h"

// Keeps a table of texture objects and, above it, a cache of names. A load runs from texture_load
// through texture_read, which picks the decoder, to texture_create, which appends the object and
// queues its id in texture_gl_pending; released GL names leave through texture_gl_graveyard. A
// cache hit restamps its entry with texture_generation and textures_purge deletes entries with an
// older stamp, so a reset has to raise the generation, load what it needs and purge last.
// Animations hold their own images and refill their object's chain when the step reaches a
// different one.
unsigned long texture_memory_used = 0;
int texture_generation = 0;
int model_texture_reduction = 1;
std::vector<unsigned> texture_gl_graveyard;
std::vector<unsigned> texture_gl_pending;
std::vector<texture_anim> texture_anims;

namespace {

// bytes is what the load added to texture_memory_used, kept so that a hit in a later generation
// can count it again without reading the file.
struct texture_entry {
    unsigned id = 0;
    int generation = 0;
    unsigned long bytes = 0;
    std::string name;
};

// texture_delete blanks a slot in place and texture_create appends, so an id keeps its slot until
// a reset or forget clears the table. Appending may move the elements: a pointer from
// texture_object_get must not be held across texture_create.
std::vector<texture_object> objects;
std::vector<texture_entry> cache;

// Has to agree with the width in the "%15s" formats; the buffers add one byte for the terminator.
constexpr int seq_word_max = 15;
constexpr int seq_count_max = 1 << 20; // a sequence or image list longer than this is no texture

int chain_levels_bytes(int w, int h, int bpp, unsigned long *bytes)
{
    size_t b = mip_chain_bytes(w, h, bpp);
    if (!b)
        return 0;
    *bytes = b;
    return 1;
}

} // namespace

const texture_object *texture_object_get(unsigned id)
{
    // Id 0 is tested first because id - 1 would wrap round to the largest unsigned value.
    if (id == 0 || id > objects.size() || !objects[id - 1].used)
        return nullptr;
    return &objects[id - 1];
}

texture_object *texture_object_edit(unsigned id)
{
    return const_cast<texture_object *>(texture_object_get(id));
}

int texture_object_count()
{
    return (int)objects.size();
}

int is_power_of_two(int n)
{
    // A power of two has one bit set, which n - 1 clears: 64 & 63 is 0, while 96 & 95 leaves 64.
    return n > 0 && (n & (n - 1)) == 0;
}

int next_power_of_two(int n)
{
    int p = 1;
    // The second condition keeps p from overflowing; a result of texture_side_limit tells the
    // caller that the side is too large. 100 gives 128, and 0 or less gives 1.
    while (p < n && p < texture_side_limit)
        p <<= 1;
    return p;
}

int texture_levels_dropped(int w, int h, int drop)
{
    int k = 0;
    // Both sides must exceed the minimum, so the shorter one decides: 1024 x 256 with drop 3 goes
    // to 512 x 128 and stops, giving 1.
    while (k < drop && w > texture_reduce_min_side && h > texture_reduce_min_side) {
        w /= 2;
        h /= 2;
        k++;
    }
    return k;
}

std::vector<int> texture_resample_map(int side, int new_side)
{
    std::vector<int> map((size_t)std::max(new_side, 0));
    // The product is taken in long long since two sides near 65536 overflow an int. Rounding down
    // keeps each index below side: 3 stretched to 4 gives 0, 0, 1, 2.
    for (int x = 0; x < new_side; x++)
        map[(size_t)x] = (int)((long long)x * side / new_side);
    return map;
}

void texture_border_color(const uint8_t *p, int w, int h, float out[4])
{
    int bins[texture_border_bins] = {};
    auto count = [&](int x, int y) {
        const uint8_t *c = p + ((size_t)y * (size_t)w + (size_t)x) * 3;
        // Each channel is cut to 0 .. 7, with 7 for 255 alone, and the three form a base 8 number:
        // (255, 128, 0) gives 7 * 64 + 3 * 8 + 0 = 472. The divisions at the end take it apart
        // again, to 1, 3/7 and 0.
        int q = (c[0] * 7 / 255) * 64 + (c[1] * 7 / 255) * 8 + c[2] * 7 / 255;
        bins[q]++;
    };
    // The corners lie in both loops and so count twice, as does every pixel of an image one pixel
    // high or wide.
    for (int x = 0; x < w; x++) {
        count(x, 0);
        count(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        count(0, y);
        count(w - 1, y);
    }
    int best = 0;
    for (int b = 1; b < texture_border_bins; b++)
        if (bins[b] > bins[best])
            best = b;
    out[0] = (float)(best / 64) / 7;
    out[1] = (float)(best / 8 % 8) / 7;
    out[2] = (float)(best % 8) / 7;
    out[3] = 0;
}

unsigned texture_create(const uint8_t *chain, int w, int h, int bpp, int repeat_s, int repeat_t)
{
    unsigned long bytes = 0;
    // Everything is checked before the table is touched, so a refusal leaves no object, no counted
    // bytes and no queue entry.
    if (!gl_context_ready() || !chain || w <= 0 || h <= 0 || w >= texture_side_limit || h >= texture_side_limit ||
        (bpp != 3 && bpp != 4) || !chain_levels_bytes(w, h, bpp, &bytes))
        return 0;
    texture_object o;
    o.used = 1;
    o.width = w;
    o.height = h;
    o.bytes_per_pixel = bpp;
    o.repeat_s = repeat_s != 0;
    o.repeat_t = repeat_t != 0;
    // The histogram reads three bytes per pixel, so only RGB chains go through it; RGBA textures
    // keep the zero border.
    if (bpp == 3)
        texture_border_color(chain, w, h, o.border);
    // Copies as many bytes as mip_chain_bytes counts for these sides, so the caller must pass
    // every level and not just the first.
    o.chain.assign(chain, chain + bytes);
    o.pending = 1;
    o.bytes = bytes;
    texture_memory_used += bytes;
    objects.push_back(std::move(o));
    // After the push the table's size is the new object's index + 1, which is its id.
    texture_gl_pending.push_back((unsigned)objects.size());
    return (unsigned)objects.size();
}

unsigned texture_upload(const uint8_t *chain, int w, int h, int bpp)
{
    // A repeating width of 256 arrives as 65792 and is split into 256 and a nonzero repeat_s.
    return texture_create(chain, w & ~texture_repeat_flag, h & ~texture_repeat_flag, bpp, w & texture_repeat_flag,
                          h & texture_repeat_flag);
}

unsigned texture_upload_reduced(const uint8_t *chain, int w, int h, int bpp, int drop)
{
    // The flags come off before any side is compared or halved, and travel on as separate
    // arguments.
    int repeat_s = w & texture_repeat_flag, repeat_t = h & texture_repeat_flag;
    w &= ~texture_repeat_flag;
    h &= ~texture_repeat_flag;
    if (w <= 0 || h <= 0 || w >= texture_side_limit || h >= texture_side_limit || (bpp != 3 && bpp != 4))
        return 0;
    // Levels are dropped by moving the pointer past them, without a copy: for 512 x 512 RGB and
    // one level it advances 786432 bytes and hands over 256 x 256.
    auto reduce = [&](const uint8_t *c, int cw, int ch) {
        int k = texture_levels_dropped(cw, ch, drop);
        for (int i = 0; i < k; i++) {
            c += (size_t)cw * (size_t)ch * (size_t)bpp;
            cw = std::max(1, cw / 2);
            ch = std::max(1, ch / 2);
        }
        return texture_create(c, cw, ch, bpp, repeat_s, repeat_t);
    };
    if (is_power_of_two(w) && is_power_of_two(h))
        return reduce(chain, w, h);
    int nw = next_power_of_two(w), nh = next_power_of_two(h);
    // A side above 32768 rounds up to 65536, which is the limit itself, so it is refused here
    // although it passed the first check.
    if (nw >= texture_side_limit || nh >= texture_side_limit)
        return 0;
    size_t bytes = mip_chain_bytes(nw, nh, bpp);
    if (!bytes)
        return 0;
    std::vector<uint8_t> fresh(bytes);
    std::vector<int> columns = texture_resample_map(w, nw), rows = texture_resample_map(h, nh);
    // Only level 0 of the caller's chain is read, because its smaller levels do not fit the new
    // sides; mip_chain then runs over the new buffer. Reduction comes after this, on the enlarged
    // sides.
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++)
            memcpy(&fresh[((size_t)y * nw + x) * bpp], chain + ((size_t)rows[y] * w + columns[x]) * bpp, bpp);
    mip_chain(fresh.data(), nw, nh, bpp, 0);
    return reduce(fresh.data(), nw, nh);
}

void texture_delete(unsigned id)
{
    texture_object *o = texture_object_edit(id);
    if (!o)
        return;
    // The min stops the unsigned total from wrapping round when it holds less than this object's
    // bytes.
    texture_memory_used -= std::min(texture_memory_used, o->bytes);
    // The name must be queued before the slot is blanked, which loses it. If the id still waits in
    // texture_gl_pending, the GL side's lookup gives null and skips it.
    if (o->gl_name)
        texture_gl_graveyard.push_back(o->gl_name);
    *o = texture_object{};
}

// ---- ".seq" ----

static int seq_fail(const char *message)
{
    console_print(message);
    return 0;
}

int seq_read(stream *s, texture_anim *out)
{
    // The header holds the number of sequence entries, the number of images, the frame time and
    // the loop flag; the entries and then the images follow. On failure *out may be partly filled,
    // so the caller has to discard it.
    int S = 0, I = 0, T = 0, L = 0;
    if (stream_scanf(s, "%d %d %d %d", &S, &I, &T, &L) != 4 || S <= 0 || I <= 0 || S > seq_count_max ||
        I > seq_count_max)
        return 0;
    if (T <= 0)
        return seq_fail("Warning: frame time of .seq not positive");
    out->frame_time = T;
    out->loop = L != 0;
    out->sequence.assign((size_t)S, 0);
    for (int i = 0; i < S; i++) {
        if (stream_scanf(s, "%d", &out->sequence[(size_t)i]) != 1)
            return 0;
        // Checked once here, so that later code can index the images with an entry directly.
        if (out->sequence[(size_t)i] < 0 || out->sequence[(size_t)i] >= I)
            return seq_fail("Warning: .seq sequence entry outside the image list");
    }
    out->images.clear();
    for (int i = 0; i < I; i++) {
        char word[seq_word_max + 1] = {};
        seq_image image;
        uint8_t *pixels = nullptr;
        int ok = 0;
        if (stream_scanf(s, "%15s", word) == 1 && strcmp(word, "Q7") == 0) {
            ok = predictive_image_read(word, s, &pixels, &image.width, &image.height, 4);
            image.bytes_per_pixel = 4;
        } else if (strcmp(word, "PNG") == 0) {
            char line[1024];
            if (!stream_gets(s, line, sizeof line))
                return seq_fail("EOF while reading .seq");
            // The name is the rest of the line, so it may contain spaces; only blanks at the ends
            // and the line ending are trimmed.
            char *a = line, *b = line + strlen(line);
            while (*a == ' ' || *a == '\t')
                a++;
            while (b > a && (b[-1] == '\n' || b[-1] == '\r' || b[-1] == ' ' || b[-1] == '\t'))
                *--b = 0;
            // The frame's name comes from the file: it must pass the check for names from outside.
            if (!data_name_valid(a) ||
                !png_read_texture(a, &pixels, &image.width, &image.height, &image.bytes_per_pixel)) {
                console_printf("Can't read %.900s", a);
                return 0;
            }
            ok = 1;
        }
        if (!ok) {
            console_printf("Error reading .seq frame %d", i);
            return 0;
        }
        image.chain.assign(pixels, pixels + mip_chain_bytes(image.width, image.height, image.bytes_per_pixel));
        // Freed before the size checks, so their early returns have no buffer to release.
        free(pixels);
        // All images must match the first because texture_anims_update swaps only the chain: the
        // object keeps the sides and depth it was created with, and the upload reads the chain by
        // them.
        if (!out->images.empty()) {
            const seq_image &first = out->images[0];
            if (first.width != image.width || first.height != image.height)
                return seq_fail("Width/height mismatch reading .seq");
            if (first.bytes_per_pixel != image.bytes_per_pixel)
                return seq_fail("Depth mismatch reading .seq");
        }
        out->images.push_back(std::move(image));
    }
    return 1;
}

int texture_anim_entry(const texture_anim &a, int step)
{
    int S = (int)a.sequence.size();
    if (S <= 0 || a.frame_time <= 0)
        return 0;
    // Steps before the start count as 0. With frame time 4, start 100 and step 121, k is 21 / 4 =
    // 5; in a sequence of 4 entries a loop shows entry 1, and without looping the last entry, 3,
    // stays.
    long long k = std::max(0LL, (long long)step - a.start_step) / a.frame_time;
    return a.loop ? (int)(k % S) : (int)std::min<long long>(k, S - 1);
}

void texture_anims_update(int step)
{
    for (texture_anim &a : texture_anims) {
        if (a.stopped)
            continue;
        int image = a.sequence[(size_t)texture_anim_entry(a, step)];
        if (image == a.current)
            continue;
        // A deleted object is passed over without changing a.current.
        texture_object *o = texture_object_edit(a.id);
        if (!o)
            continue;
        a.current = image;
        o->chain = a.images[(size_t)image].chain;
        // A pending object already has its id queued, so a second change before the upload only
        // replaces the chain.
        if (!o->pending)
            texture_gl_pending.push_back(a.id);
        // Without a GL name there are no levels to overwrite yet, so the object still needs the
        // whole upload even if the animation has moved on.
        o->pending = o->gl_name ? 2 : 1;
    }
}

void texture_anim_start(unsigned id, int step)
{
    for (texture_anim &a : texture_anims)
        if (a.id == id) {
            // Only the time origin moves; the next update compares entry 0 with the image now
            // shown and swaps if they differ.
            a.stopped = 0;
            a.start_step = step;
        }
}

void texture_anim_stop(unsigned id)
{
    // The image last shown stays in the texture, since the update skips stopped animations.
    for (texture_anim &a : texture_anims)
        if (a.id == id)
            a.stopped = 1;
}

// ---- the cache ----

static unsigned texture_read(const char *name, int drop, int *w_out, int *h_out)
{
    // The first word of the file chooses the decoder, and a file that none of them reads is tried
    // as PNG. *w_out and *h_out are written only for still images; an animation returns earlier
    // and leaves them alone.
    stream_ptr s(stream_open(name, "rb"));
    if (!s) {
        if (debug_level > 0)
            console_printf("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char word[seq_word_max + 1] = {};
    if (stream_scanf(s.get(), "%15s", word) != 1)
        return 0;
    // The dash is part of the pattern, so "-hrepeat." does not also match "-repeat.":
    // "wall-hrepeat.png" repeats along s only, "wall-repeat.png" along both.
    int repeat_s = strstr(name, "-hrepeat.") || strstr(name, "-repeat.");
    int repeat_t = strstr(name, "-vrepeat.") || strstr(name, "-repeat.");
    int flags_w = repeat_s ? texture_repeat_flag : 0, flags_h = repeat_t ? texture_repeat_flag : 0;
    unsigned id = 0;
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, bpp = 0;
    int ok = 0;
    if (strcmp(word, "Q7") == 0) {
        bpp = 4;
        ok = predictive_image_read(word, s.get(), &pixels, &w, &h, 4);
    } else if (strcmp(word, "Q6") == 0) {
        bpp = 3;
        ok = predictive_image_read(word, s.get(), &pixels, &w, &h, 3);
    } else if (strcmp(word, "P3") == 0 || strcmp(word, "P6") == 0) {
        bpp = 3;
        ok = ppm_read(word, s.get(), &pixels, &w, &h);
    } else if (strcmp(word, "ANIM1") == 0) {
        texture_anim a;
        // The first image shown is the one the sequence names, which need not be image 0.
        // Animations go straight to texture_create, so drop does not apply to them, and they are
        // registered only once they have an id.
        if (seq_read(s.get(), &a)) {
            const seq_image &first = a.images[(size_t)a.sequence[0]];
            if (first.width < texture_side_limit && first.height < texture_side_limit)
                id = texture_create(first.chain.data(), first.width, first.height, first.bytes_per_pixel, repeat_s,
                                    repeat_t);
            if (id) {
                a.id = id;
                a.current = a.sequence[0];
                texture_anims.push_back(std::move(a));
                return id;
            }
        }
    }
    if (ok) {
        // The side is tested before the flag is added, because a side of 65536 would itself read
        // as the flag.
        if (w < texture_side_limit && h < texture_side_limit)
            id = texture_upload_reduced(pixels, w | flags_w, h | flags_h, bpp, drop);
        free(pixels);
        pixels = nullptr;
    }
    s.reset();
    // ok tells that a decoder has read the file: if only the upload refused it, there is no second
    // try as PNG.
    if (!id && !ok) {
        if (!png_read_texture(name, &pixels, &w, &h, &bpp))
            return 0;
        if (w < texture_side_limit && h < texture_side_limit)
            id = texture_upload_reduced(pixels, w | flags_w, h | flags_h, bpp, drop);
        free(pixels);
    }
    if (!id)
        return 0;
    *w_out = w;
    *h_out = h;
    return id;
}

unsigned texture_load(const char *name)
{
    if (!name || !gl_context_ready())
        return 0;
    int drop = model_texture_reduction;
    if (name[0] == '!') {
        drop = 0;
        name++;
    }
    unsigned long before = texture_memory_used;
    // The first entry equal but for case ends the search, so spellings that differ only in case
    // share one texture. The "!" matters only on the first load; later calls get the cached
    // texture at whatever reduction it has.
    for (texture_entry &e : cache) {
        int exact = e.name == name;
        if (!exact && strcasecmp(e.name.c_str(), name) != 0)
            continue;
        if (!exact)
            console_printf("Warning: case mismatch on '%.900s'", name);
        // First request in this generation: the bytes are added again because the total covers
        // what the current generation uses. The new stamp keeps further hits from adding them
        // twice and the purge from deleting the entry.
        if (e.generation != 0 && e.generation != texture_generation) {
            texture_memory_used += e.bytes;
            e.generation = texture_generation;
        }
        return e.id;
    }
    int w = 0, h = 0;
    unsigned id = texture_read(name, drop, &w, &h);
    // Failures are not cached, so the next call for this name goes to the file again.
    if (!id)
        return 0;
    // The sides are still 0 for an animation, which therefore gets no warning.
    if (w && h && (!is_power_of_two(w) || !is_power_of_two(h)))
        console_printf("Warning: Non power of 2 texture '%.950s'", name);
    cache.push_back({id, texture_generation, texture_memory_used - before, name});
    return id;
}

unsigned texture_load_outside(const char *name)
{
    return name && data_name_valid(name) ? texture_load(name) : 0;
}

const char *texture_name(unsigned id)
{
    if (!id)
        return nullptr;
    // The returned string belongs to the cache entry, so it must not be kept across a load, purge
    // or reset.
    for (const texture_entry &e : cache)
        if (e.id == id)
            return e.name.c_str();
    return nullptr;
}

void textures_purge()
{
    // Runs from the end because erase shifts the later entries down, and those have been visited
    // already.
    for (size_t i = cache.size(); i-- > 0;) {
        texture_entry &e = cache[i];
        if (e.generation == 0 || e.generation == texture_generation)
            continue;
        if (debug_level > 0)
            console_printf("deleting tid %u (%.900s)", e.id, e.name.c_str());
        unsigned long keep = texture_memory_used;
        texture_delete(e.id);
        texture_memory_used = keep; // the reset counts only what the new race asked for
        cache.erase(cache.begin() + (long)i);
    }
    // Has to follow the cache pass: an animation goes when no cache entry carries its id any more.
    for (size_t i = texture_anims.size(); i-- > 0;) {
        if (texture_name(texture_anims[i].id))
            continue;
        if (debug_level > 0)
            console_printf("deleting anim %zu for tid %u", i, texture_anims[i].id);
        texture_anims.erase(texture_anims.begin() + (long)i);
    }
}

void textures_forget()
{
    objects.clear();
    cache.clear();
    texture_anims.clear();
    texture_gl_pending.clear();
    texture_gl_graveyard.clear();
    texture_memory_used = 0;
    texture_generation = 0;
}

void textures_reset()
{
    // The names must be collected before the table is cleared. Names already in the graveyard stay
    // queued, unlike in textures_forget.
    for (texture_object &o : objects)
        if (o.used && o.gl_name)
            texture_gl_graveyard.push_back(o.gl_name);
    objects.clear();
    cache.clear();
    texture_anims.clear();
    texture_gl_pending.clear();
    texture_memory_used = 0;
    texture_generation = 0;
}

unsigned texture_from_text(const char *text, int w, int h)
{
    int cw = w & ~texture_repeat_flag, ch = h & ~texture_repeat_flag;
    size_t bytes = mip_chain_bytes(cw, ch, 4);
    if (!gl_context_ready() || !bytes || cw >= texture_side_limit || ch >= texture_side_limit)
        return 0;
    std::vector<uint8_t> chain(bytes);
    for (size_t i = 0; i < (size_t)cw * ch; i++) {
        chain[i * 4 + 0] = chain[i * 4 + 1] = chain[i * 4 + 2] = 255;
        chain[i * 4 + 3] = 0;
    }
    text_to_image(chain.data(), cw, ch, 1, 1, 1, 1, text ? text : "");
    mip_chain(chain.data(), cw, ch, 4, 0);
    uint8_t *level = chain.data();
    int lw = cw, lh = ch;
    // Clears the outer pixels of every level, since clamping to the edge repeats them beyond the
    // image and text touching the rim would smear. Each level needs its own pass because shrinking
    // brings the text closer to the rim; the 2 x 2 and 1 x 1 levels end up wholly transparent.
    for (;;) {
        auto clear = [&](int x, int y) {
            uint8_t *p = level + ((size_t)y * lw + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        };
        for (int x = 0; x < lw; x++) {
            clear(x, 0);
            clear(x, lh - 1);
        }
        for (int y = 0; y < lh; y++) {
            clear(0, y);
            clear(lw - 1, y);
        }
        if (lw == 1 && lh == 1)
            break;
        level += (size_t)lw * lh * 4;
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
    }
    return texture_create(chain.data(), cw, ch, 4, w & texture_repeat_flag, h & texture_repeat_flag);
}

// ---- variants and companion maps ----

char *path_replace_suffix(const char *name, const char *old_suffix, const char *new_suffix)
{
    size_t n = strlen(name), o = strlen(old_suffix);
    // The length is compared first, since name + n - o would otherwise point before the string.
    if (n < o || strcmp(name + n - o, old_suffix) != 0)
        return nullptr;
    std::string r(name, n - o);
    r += new_suffix;
    return xstrdup(r.c_str());
}

unsigned texture_variant_load(const char *name, const char *old_suffix, const char *new_suffix)
{
    char *n = path_replace_suffix(name, old_suffix, new_suffix);
    if (!n)
        return 0;
    unsigned id = texture_load(n);
    free(n);
    return id;
}

static const char *last_component(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash)
        return slash + 1;
    // The "@" needs removing only when there is no slash; otherwise it went with the directories.
    return path[0] == '@' ? path + 1 : path;
}

char *variant_path(const char *base, const char *variant, const char *suffix)
{
    if (!base || !variant)
        return nullptr;
    // Searching the last component keeps a dot in a directory name from passing for an extension.
    // The result still points into base, so dot - base is the length of the stem.
    const char *dot = strrchr(last_component(base), '.');
    if (!dot)
        return nullptr;
    const char *v = last_component(variant);
    const char *first = strchr(v, '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    if (!second)
        return nullptr;
    std::string r(base, (size_t)(dot - base));
    r.append(first, (size_t)(second - first));
    r += suffix;
    return xstrdup(r.c_str());
}

static unsigned load_map(const char *texture, const char *fallback, const char *const suffixes[3])
{
    // All three suffixes are tried on the texture's own stem before the fallback's, so a companion
    // of the texture wins in whatever format it comes.
    for (const char *name : {texture, fallback}) {
        if (!name)
            continue;
        const char *dot = strrchr(name, '.');
        std::string stem = dot ? std::string(name, (size_t)(dot - name)) : std::string(name);
        for (int k = 0; k < 3; k++)
            if (unsigned id = texture_load((stem + suffixes[k]).c_str()))
                return id;
    }
    return 0;
}

unsigned load_normal_map(const char *texture, const char *fallback)
{
    static const char *const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    // The unit count matters only with shaders enabled; without them the map is loaded regardless.
    if (gl_caps.shaders_enabled && gl_caps.texture_units < 2)
        return 0;
    return load_map(texture, fallback, suffixes);
}

unsigned load_specular_map(const char *texture, const char *fallback)
{
    static const char *const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    if (gl_caps.shaders_enabled && gl_caps.texture_units < 3)
        return 0;
    return load_map(texture, fallback, suffixes);
}

static int ends_with(const char *s, const char *suffix)
{
    size_t n = strlen(s), k = strlen(suffix);
    return n >= k && strcmp(s + n - k, suffix) == 0;
}

void graphics_variants_list(graphics_variants *list, const char *prefix)
{
    // Both lists grow together, so one index serves a file and its text.
    list->files.assign(1, nullptr);
    list->texts.assign(1, "default");
    const char *const *names = data_file_names();
    size_t p = strlen(prefix);
    for (int i = 0; names && names[i]; i++) {
        const char *name = names[i];
        if (!ends_with(name, ".png") || ends_with(name, "_norm.png") || ends_with(name, "_spec.png"))
            continue;
        const char *slash = strrchr(name, '/');
        const char *file = slash ? slash + 1 : name;
        if (strncmp(file, prefix, p) != 0)
            continue;
        std::string at = std::string("@") + name;
        list->files.push_back(string_intern(at.c_str()));
        // Cuts the prefix and the four characters of ".png": with prefix "rider_body-",
        // "rider_body-red.png" becomes "red". The string dies with this iteration, so the list
        // keeps the interned pointer.
        std::string text(file + p, strlen(file + p) - 4);
        list->texts.push_back(string_intern(text.c_str()));
    }
}

void graphics_variants_choice(const graphics_variants &list, widget_choice *choice)
{
    // The choice borrows the list's array, so the list must outlive it, and refilling the list
    // calls for this function again.
    choice->options = list.texts.data();
    choice->count = (int)list.texts.size();
    if (choice->index < 0 || choice->index >= choice->count)
        choice->index = 0;
}

const char *graphics_variant_file(const graphics_variants &list, const widget_choice &choice)
{
    // The pointer comparison rejects a choice that was set up from another list, whose index would
    // mean a different file.
    if (choice.options != list.texts.data() || choice.index <= 0 || choice.index >= (int)list.files.size())
        return nullptr;
    return list.files[(size_t)choice.index];
}

// model_load_variant lives beside the models (media/model.cpp).
