// The software mixer. It never allocates while mixing: every buffer is sized at block set-up
// and every sound is resampled once, when it is created.
#include "platform/mixer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Mixes voices into a block of unsigned 8-bit output through a volume table with one row per
// level. A voice has a left side and, in stereo, a right side, each linked into the list for its
// level while the voice plays. Play and stop mostly set flags; mixer_mix_block acts on them,
// mixing or merely advancing each side, then unlinking finished voices and clipping the sums to
// bytes. Duplicates share sample data through a reference count. A block must be initialised
// before sounds are created on it.
struct volume_table {
    int8_t rows[mixer_levels][256];
    volume_table()
    {
        memset(rows, 0, sizeof rows);
        for (int level = 1; level < mixer_levels; level++) {
            int8_t *row = rows[level];
            for (int j = 1; j <= 127; j++) {
                // Silence is 128 and j is the distance from it. At level 16, sample 192 gives 63 *
                // 16 / 32 = 31 and sample 64 gives -31. Since j - 1 is used, 127 and 129 are as
                // silent as 128.
                int v = (j - 1) * level / 32;
                row[128 + j] = (int8_t)v;
                row[128 - j] = (int8_t)-v;
            }
            row[128] = 0;
            row[0] = (int8_t)-(127 * level / 32);
        }
    }
};

const volume_table &table()
{
    static const volume_table t;
    return t;
}

void link_side(tavl_voice_side **lists, tavl_voice_side *side)
{
    tavl_voice_side *&head = lists[side->level];
    side->previous = nullptr;
    side->next = head;
    if (head)
        head->previous = side;
    head = side;
}

// The level must still be the one the side was linked under, since it picks the list whose head
// may need moving. A side that is not linked leaves the lists alone.
void unlink_side(tavl_voice_side **lists, tavl_voice_side *side)
{
    if (side->previous)
        side->previous->next = side->next;
    else if (lists[side->level] == side)
        lists[side->level] = side->next;
    if (side->next)
        side->next->previous = side->previous;
    side->next = side->previous = nullptr;
}

void link_voice(tavl_voice *voice)
{
    link_side(voice->block->left_lists, &voice->left);
    if (voice->flags & voice_stereo)
        link_side(voice->block->right_lists, &voice->right);
}

void unlink_voice(tavl_voice *voice)
{
    unlink_side(voice->block->left_lists, &voice->left);
    if (voice->flags & voice_stereo)
        unlink_side(voice->block->right_lists, &voice->right);
}

void release_data(tavl_sample_data *data)
{
    if (data && --data->references == 0)
        delete data;
}

// The play position advances by rate / base rate per output sample, in 32.32 fixed point.
struct step {
    int64_t whole;
    uint32_t fraction;
};

// Rate 33075 on base 22050 gives whole 1 and fraction 0x80000000, one and a half samples per
// output sample. A base below 1 counts as 1 to avoid dividing by zero.
step step_of(const tavl_voice *voice)
{
    int64_t rate = std::max(voice->rate, 0), base = std::max(voice->base_rate, 1);
    return {rate / base, (uint32_t)(((uint64_t)(rate % base) << 32) / (uint64_t)base)};
}

// Bit 32 of the sum is the carry into the position: two steps of 0x80000000 add one whole sample.
// After the clamp to INT_MAX, a huge step still counts as past the end.
void advance(tavl_voice_side *side, const step &s)
{
    uint64_t f = (uint64_t)side->fraction + s.fraction;
    side->fraction = (uint32_t)f;
    side->position = (int)std::min<int64_t>(side->position + s.whole + (int64_t)(f >> 32), INT_MAX);
}

// Mixes (or, unheard, only advances) one side of a voice over the block.
void mix_side(tavl_mix_block *block, tavl_voice_side *side, int *accumulator, bool audible)
{
    tavl_voice *voice = side->voice;
    const int n = block->samples;
    const uint8_t *data = voice->data->samples.data();
    const int length = (int)voice->data->samples.size();
    const bool loop = voice->flags & voice_loop;
    const bool restart = voice->flags & voice_restart;
    const step s = step_of(voice);
    int target = audible && !(voice->flags & voice_finished) ? side->level : 0;
    if (length == 0) { // nothing to play, looping or not
        voice->flags |= voice_finished;
        side->position = 0;
        side->fraction = 0;
        side->last_level = 0;
        return;
    }
    int i = 0;
    // A level change, a restart or a stop waits for the waveform to cross the midpoint.
    if ((target != side->last_level || restart) && side->last_level != 0) {
        const int8_t *row = table().rows[side->last_level];
        int first = data[side->position];
        while (i < n) {
            int sample = data[side->position];
            // The top bit tells which side of 128 a sample is on. Going from 0x90 to 0x7F flips
            // it, so the old level stops there, where a jump in volume is least heard. Without a
            // crossing, the old level lasts to the end of this block at most.
            if ((sample ^ first) & 0x80)
                break;
            accumulator[i++] += row[sample];
            advance(side, s);
            if (side->position >= length) {
                side->position = loop ? side->position % length : 0;
                if (!loop) {
                    side->fraction = 0;
                    voice->flags |= voice_finished;
                }
                break;
            }
        }
    }
    side->last_level = target;
    if (restart) {
        side->position = 0;
        side->fraction = 0;
    }
    if ((voice->flags & voice_finished) || i >= n)
        return;
    if (target > 0) {
        const int8_t *row = table().rows[target];
        // At the base rate the position moves by whole samples, so no fixed-point steps are
        // needed. A looping sound of 300 samples at position 200 fills a block of 512 in runs of
        // 100, 300 and 112.
        if (s.whole == 1 && s.fraction == 0) {
            while (i < n) {
                int run = std::min(n - i, length - side->position);
                const uint8_t *p = data + side->position;
                for (int k = 0; k < run; k++)
                    accumulator[i + k] += row[p[k]];
                i += run;
                side->position += run;
                if (side->position >= length) {
                    side->position = 0;
                    if (!loop) {
                        voice->flags |= voice_finished;
                        return;
                    }
                }
            }
            return;
        }
        while (i < n) {
            accumulator[i++] += row[data[side->position]];
            advance(side, s);
            if (side->position >= length) {
                if (!loop) {
                    side->position = 0;
                    side->fraction = 0;
                    voice->flags |= voice_finished;
                    return;
                }
                side->position %= length;
            }
        }
        return;
    }
    // Unheard: only the position moves.
    int64_t remaining = n - i;
    // Does the work of many calls to advance in one sum. 512 samples at a step of 1.5 give 512
    // whole steps plus a carry of 256, so the position moves by 768.
    uint64_t f = (uint64_t)side->fraction + (uint64_t)remaining * s.fraction;
    int64_t position = side->position + remaining * s.whole + (int64_t)(f >> 32);
    side->fraction = (uint32_t)f;
    if (position >= length) {
        if (loop) {
            position %= length;
        } else {
            position = 0;
            side->fraction = 0;
            voice->flags |= voice_finished;
        }
    }
    side->position = (int)position;
}

// A playing voice has to leave its lists under the old levels and join them under the new ones;
// changing a level in place would leave the side in the wrong list.
void set_levels(tavl_voice *voice)
{
    int left, right;
    mixer_levels_of(voice->volume, voice->pan, &left, &right);
    bool linked = voice->flags & voice_playing;
    if (linked)
        unlink_voice(voice);
    voice->left.level = left;
    voice->right.level = right;
    if (linked)
        link_voice(voice);
}

} // namespace

int mixer_volume_entry(int level, int sample)
{
    if (level < 0 || level >= mixer_levels || sample < 0 || sample > 255)
        return 0;
    return table().rows[level][sample];
}

// A larger pan moves weight from left to right. For volume 32767, pan 0 gives 15 on both sides,
// and pan -32768 gives 31 left and 0 right.
void mixer_levels_of(int volume, int pan, int *left, int *right)
{
    *left = (int)(((uint32_t)(32767 - pan) * (uint32_t)volume) >> 26);
    *right = (int)(((uint32_t)volume * (uint32_t)(pan + 32768)) >> 26);
}

int mixer_block_init(tavl_mix_block *block, int rate, int samples, int stereo, int audible_limit)
{
    if (rate <= 0 || samples <= 0)
        return 0;
    // Builds the volume table now, so that its first use does not fall inside a mix.
    table();
    block->rate = rate;
    block->samples = samples;
    block->stereo = stereo ? 1 : 0;
    block->audible_limit = audible_limit;
    try {
        block->left.assign(samples, 0);
        block->right.assign(stereo ? samples : 0, 0);
        block->output.assign((size_t)samples * (stereo ? 2 : 1), 128);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    std::fill(std::begin(block->left_lists), std::end(block->left_lists), nullptr);
    std::fill(std::begin(block->right_lists), std::end(block->right_lists), nullptr);
    return 1;
}

tavl_voice *mixer_sound_create(tavl_mix_block *block, int length, const uint8_t *samples, int rate)
{
    if (length < 0)
        return nullptr;
    // A rate of 0 (or below) takes the data as they are.
    int64_t resampled = rate > 0 ? (int64_t)length * block->rate / rate : length;
    if (resampled > INT_MAX)
        return nullptr;
    int n = length, l = (int)resampled;
    tavl_sample_data *data = new (std::nothrow) tavl_sample_data;
    tavl_voice *voice = new (std::nothrow) tavl_voice;
    if (!data || !voice) {
        delete data;
        delete voice;
        return nullptr;
    }
    try {
        data->samples.resize(l, 128);
    } catch (const std::bad_alloc &) {
        delete data;
        delete voice;
        return nullptr;
    }
    if (l > 0 && n > 0 && samples) { // a sound too short to survive resampling is left empty
        // Steps through the source with integers, carrying the remainder of n / l from one output
        // sample to the next. For n = 5 and l = 2, whole is 2 and remainder 1, so the outputs come
        // from samples 0 and 2.
        int whole = n / l, remainder = n % l, accumulated = 0, source = 0;
        for (int i = 0; i < l; i++) {
            data->samples[i] = samples[source];
            source += whole;
            accumulated += remainder;
            if (accumulated >= l) {
                accumulated -= l;
                source++;
            }
        }
    }
    data->references = 1;
    voice->data = data;
    voice->block = block;
    voice->left.voice = voice->right.voice = voice;
    // The data count as running at the block's rate, so that rate plays them at normal speed. The
    // flags are set before the setters run because mixer_sound_set_pan looks at voice_stereo.
    voice->base_rate = block->rate;
    voice->flags = block->stereo ? voice_stereo : 0;
    mixer_sound_set_rate(voice, block->rate);
    mixer_sound_set_volume(voice, mixer_volume_max);
    mixer_sound_set_pan(voice, 0);
    mixer_sound_set_loop(voice, 0);
    return voice;
}

tavl_voice *mixer_sound_duplicate(tavl_voice *voice)
{
    tavl_voice *copy = new (std::nothrow) tavl_voice(*voice);
    if (!copy)
        return nullptr;
    copy->data->references++;
    copy->flags &= ~(voice_playing | voice_restart | voice_finished);
    // The copied fields still point to the original voice and its list neighbours. Left that way,
    // linking or mixing the copy would work on the original's records.
    copy->left.voice = copy->right.voice = copy;
    for (tavl_voice_side *side : {&copy->left, &copy->right}) {
        side->next = side->previous = nullptr;
        side->last_level = 0;
    }
    return copy;
}

void mixer_sound_free(tavl_voice *voice)
{
    if (!voice)
        return;
    if (voice->flags & voice_playing)
        unlink_voice(voice);
    release_data(voice->data);
    delete voice;
}

// Only marks the restart; the position goes back to 0 in the next mix, once the old sound has been
// let out. Clearing voice_finished cancels a stop that has not been mixed yet.
int mixer_sound_play(tavl_voice *voice)
{
    voice->flags |= voice_restart;
    voice->flags &= ~voice_finished;
    if (!(voice->flags & voice_playing)) {
        link_voice(voice);
        voice->flags |= voice_playing;
    }
    return 1;
}

void mixer_sound_stop(tavl_voice *voice)
{
    if (voice->flags & voice_playing)
        voice->flags |= voice_finished;
}

void mixer_sound_set_rate(tavl_voice *voice, int rate)
{
    voice->rate = std::max(rate, 0); // a negative rate would walk backwards out of the data
}

void mixer_sound_set_volume(tavl_voice *voice, int volume)
{
    voice->volume = std::clamp(volume, 0, mixer_volume_max);
    set_levels(voice);
}

void mixer_sound_set_pan(tavl_voice *voice, int pan)
{
    voice->pan = voice->flags & voice_stereo ? std::clamp(pan, mixer_pan_min, mixer_pan_max) : mixer_pan_min;
    set_levels(voice);
}

void mixer_sound_set_loop(tavl_voice *voice, int loop)
{
    voice->flags = loop ? voice->flags | voice_loop : voice->flags & ~voice_loop;
}

int mixer_sound_position(tavl_voice *voice)
{
    if ((voice->flags & voice_playing) && !(voice->flags & voice_restart))
        return voice->left.position;
    return 0;
}

int mixer_sound_write(tavl_voice *voice, int count, const uint8_t *samples, int offset)
{
    std::vector<uint8_t> &data = voice->data->samples;
    int c = (int)data.size();
    if (c == 0 || count <= 0 || !samples)
        return 1;
    int64_t start = offset;
    // Of more samples than fit, only the last c are kept. With c = 100, count 250 and offset 10,
    // start becomes 160 and at 60: 40 samples go to the end of the data and 60 to the front.
    if (count > c) {
        samples += count - c;
        start += count - c;
        count = c;
    }
    // The second remainder brings negative offsets into range: -10 with c = 100 gives 90.
    int at = (int)(((start % c) + c) % c);
    int first = std::min(count, c - at);
    memcpy(data.data() + at, samples, first);
    memcpy(data.data(), samples + first, count - first);
    return 1;
}

void mixer_mix_block(tavl_mix_block *block)
{
    const int n = block->samples;
    std::fill(block->left.begin(), block->left.end(), 0);
    if (block->stereo)
        std::fill(block->right.begin(), block->right.end(), 0);
    int audible_left = block->audible_limit;
    // Loud levels come first, so the audible limit is spent on them. Each audible side costs one,
    // a stereo voice up to two. Level 0 is still visited so that positions keep moving.
    for (int level = mixer_levels - 1; level >= 0; level--) {
        tavl_voice_side *l = block->left_lists[level], *r = block->right_lists[level];
        while (l || r) {
            if (l) {
                tavl_voice_side *next = l->next;
                bool audible = level > 0 && audible_left > 0;
                audible_left -= audible;
                mix_side(block, l, block->left.data(), audible);
                l = next;
            }
            if (r) {
                tavl_voice_side *next = r->next;
                bool audible = level > 0 && audible_left > 0;
                audible_left -= audible;
                mix_side(block, r, block->right.data(), audible);
                r = next;
            }
        }
    }
    // Each playing voice has one side in the left lists, so this meets it once. The restart flag
    // is cleared only here because both sides had to see it above.
    for (int level = 0; level < mixer_levels; level++) {
        tavl_voice_side *side = block->left_lists[level];
        while (side) {
            // Read before unlink_voice, which clears the link.
            tavl_voice_side *next = side->next;
            tavl_voice *voice = side->voice;
            voice->flags &= ~voice_restart;
            voice->right.position = voice->left.position;
            voice->right.fraction = voice->left.fraction;
            if (voice->flags & voice_finished) {
                voice->flags &= ~(voice_finished | voice_playing);
                unlink_voice(voice);
            }
            side = next;
        }
    }
    // Moves the sum back to a midpoint of 128 and clips it: -127 becomes 1, 126 becomes 254, and a
    // sum of 300 becomes 255.
    auto to_byte = [](int v) -> uint8_t { return v < -127 ? 0 : v > 126 ? 255 : (uint8_t)(v + 128); };
    uint8_t *out = block->output.data();
    if (block->stereo) {
        for (int i = 0; i < n; i++) {
            out[2 * i] = to_byte(block->left[i]);
            out[2 * i + 1] = to_byte(block->right[i]);
        }
    } else {
        for (int i = 0; i < n; i++)
            out[i] = to_byte(block->left[i]);
    }
}
