// The software mixer byte for byte: the volume table, levels, resampling, the audible limit,
// level changes at midpoint crossings, streaming writes, and the sounds that used to break it.
#include "platform/audio.h"
#include "platform/mixer.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

using bytes = std::vector<uint8_t>;

TEST(MixerTable, VolumeEntries)
{
    // With j as the distance from 128, the size of an entry is floor((j - 1) * level / 32) and the
    // sign is put on afterwards. Level 31 and sample 255 give 126 * 31 / 32 = 122. Sample 0 lies
    // 128 away, further than any sample above the middle, hence its -123.
    static const struct {
        int level, sample, entry;
    } cases[] = {
        {1, 255, 3},  {31, 255, 122}, {31, 129, 0},  {31, 130, 0},   {31, 161, 31},  {15, 161, 15},
        {31, 127, 0}, {31, 95, -31},  {15, 95, -15}, {31, 1, -122},  {31, 0, -123},  {1, 0, -3},
        {16, 0, -63}, {16, 255, 63},  {16, 128, 0},  {0, 255, 0},    {0, 0, 0},      {7, 200, 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mixer_volume_entry(c.level, c.sample), c.entry) << c.level << " " << c.sample;
    // The table is an odd function around 128, save for sample 0.
    for (int level = 1; level < mixer_levels; level++)
        for (int j = 1; j <= 127; j++)
            ASSERT_EQ(mixer_volume_entry(level, 128 - j), -mixer_volume_entry(level, 128 + j));
}

TEST(MixerTable, LevelsOfVolumeAndPan)
{
    // The left values follow (32767 - pan) * volume >> 26 and the right ones (32768 + pan) *
    // volume >> 26. The difference of one shows at volume 16384 in the centre: the right side
    // reaches exactly 8, the left falls just short and is cut to 7.
    static const struct {
        int volume, pan, left, right;
    } cases[] = {
        {32767, 0, 15, 15},     {32767, -32768, 31, 0}, {32767, 32767, 0, 31}, {0, 0, 0, 0},
        {16384, 0, 7, 8},       {7000, 0, 3, 3},        {3000, 0, 1, 1},       {32767, -16384, 23, 7},
        {32767, 16384, 7, 23},  {2047, -32768, 1, 0},   {2000, -32768, 1, 0},  {1000, -32768, 0, 0},
    };
    for (const auto &c : cases) {
        int l, r;
        mixer_levels_of(c.volume, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
}

// Holds one mixing block and each voice made through it, so that a test can create sounds freely
// and leave the freeing to TearDown.
struct MixerTest : testing::Test {
    tavl_mix_block block;
    std::vector<tavl_voice *> voices;
    // The sample count is per side: 4 samples in stereo fill 8 output bytes, 6 in mono fill 6. The
    // limit is the number of voice sides that may be heard at once.
    void open(int rate, int samples, int stereo, int limit = 16)
    {
        ASSERT_TRUE(mixer_block_init(&block, rate, samples, stereo, limit));
    }
    tavl_voice *sound(const bytes &data, int rate = 0)
    {
        tavl_voice *v = mixer_sound_create(&block, (int)data.size(), data.data(), rate);
        voices.push_back(v);
        return v;
    }
    // Returns a copy, so an earlier result stays as it was when the next block is mixed.
    bytes mix()
    {
        mixer_mix_block(&block);
        return block.output;
    }
    void TearDown() override
    {
        for (tavl_voice *v : voices)
            mixer_sound_free(v);
    }
};

TEST_F(MixerTest, ResamplesOnceAtCreate)
{
    open(8000, 4, 1);
    // From 4000 to 8000 each sample is simply repeated; nothing is interpolated.
    tavl_voice *up = sound({10, 20, 30, 40}, 4000);
    EXPECT_EQ(up->data->samples, (bytes{10, 10, 20, 20, 30, 30, 40, 40}));
    tavl_voice *same = sound({1, 2, 3}, 8000);
    EXPECT_EQ(same->data->samples, (bytes{1, 2, 3}));
    tavl_voice *as_is = sound({1, 2, 3}, 0);
    EXPECT_EQ(as_is->data->samples, (bytes{1, 2, 3}));
    open(3000, 4, 1);
    // The length becomes 8 * 3000 / 8000 = 3, and output i takes sample floor(i * 8 / 3), which
    // gives 0, 2 and 5. The voice then carries the mixing rate, since its data already fit it.
    tavl_voice *down = sound({0, 1, 2, 3, 4, 5, 6, 7}, 8000);
    EXPECT_EQ(down->data->samples, (bytes{0, 2, 5}));
    EXPECT_EQ(down->base_rate, 3000);
    EXPECT_EQ(down->rate, 3000);
    EXPECT_EQ(down->volume, 32767);
    EXPECT_FALSE(down->flags & (voice_playing | voice_loop));
}

TEST_F(MixerTest, FullVolumeCentredPlaysOnceAndFinishes)
{
    open(22050, 4, 1);
    tavl_voice *v = sound(bytes(6, 192)); // j = 64: level 15 gives floor(63 * 15 / 32) = 29
    EXPECT_EQ(mix(), bytes(8, 128));         // not playing until play
    // Play only marks the voice for a restart; the next mix carries it out.
    mixer_sound_play(v);
    EXPECT_EQ(mixer_sound_position(v), 0);   // restart pending
    EXPECT_EQ(mix(), bytes(8, 157));
    EXPECT_EQ(mixer_sound_position(v), 4);
    // Two of the six samples are left, and on two sides they fill four bytes. The rest of the
    // block is silence at 128, and the voice has stopped and rewound.
    EXPECT_EQ(mix(), (bytes{157, 157, 157, 157, 128, 128, 128, 128}));
    EXPECT_FALSE(v->flags & voice_playing);
    EXPECT_EQ(mixer_sound_position(v), 0);
    EXPECT_EQ(mix(), bytes(8, 128));
}

TEST_F(MixerTest, LoopingAndRateSteps)
{
    open(22050, 6, 0);
    tavl_voice *v = sound({161, 95, 161, 95}); // mono full volume: level 31, +31 / -31
    mixer_sound_set_loop(v, 1);
    // Six outputs at a step of two use 12 samples, three laps around the four, so the next block
    // begins at sample 0 again.
    mixer_sound_set_rate(v, 22050 * 2); // every second sample: always 161
    mixer_sound_play(v);
    EXPECT_EQ(mix(), bytes(6, 159));
    EXPECT_TRUE(v->flags & voice_playing);
    mixer_sound_set_rate(v, 22050 / 2); // each sample twice
    // At half the rate the six outputs cover samples 0 to 2 twice each and leave the voice at
    // sample 3, the 95 that is heard first after the restart below.
    EXPECT_EQ(mix(), (bytes{159, 159, 97, 97, 159, 159}));
    mixer_sound_set_rate(v, 22050);
    // A restart finishes the half wave it is in (the last 95 before the end), then starts over.
    mixer_sound_play(v);
    EXPECT_EQ(mix(), (bytes{97, 159, 97, 159, 97, 159}));
}

TEST_F(MixerTest, LoudestSidesFirstAlternatingWithinALevel)
{
    // Sample 161 adds exactly the level of an audible side.
    struct limit_case {
        // Nine voices at level 3 have 18 sides. A limit of 16 admits 8 left and 8 right, 24 each;
        // a limit of 15 drops one right side, leaving 21. A limit of 40 covers the sides of all 20
        // voices, so the 11 quiet ones add 1 each.
        int limit, left, right;
    } cases[] = {{16, 24, 24}, {15, 24, 21}, {1, 3, 0}, {0, 0, 0}, {40, 9 * 3 + 11, 9 * 3 + 11}};
    for (const limit_case &c : cases) {
        open(22050, 8, 1, c.limit);
        std::vector<tavl_voice *> quiet;
        for (int i = 0; i < 20; i++) {
            tavl_voice *v = sound(bytes(100, 161));
            mixer_sound_set_volume(v, i < 9 ? 7000 : 3000); // levels 3 and 1
            mixer_sound_play(v);
            if (i >= 9)
                quiet.push_back(v);
        }
        bytes out = mix();
        EXPECT_EQ(out[0], 128 + c.left) << c.limit;
        EXPECT_EQ(out[1], 128 + c.right) << c.limit;
        for (tavl_voice *v : quiet)
            EXPECT_EQ(mixer_sound_position(v), 8) << "unheard voices keep their place";
        // Called by hand because the next round sets up the block anew. The list is cleared
        // afterwards, or the voices would be freed a second time later.
        TearDown();
        voices.clear();
    }
}

TEST_F(MixerTest, VolumeChangeWaitsForTheMidpointCrossing)
{
    open(22050, 6, 0);
    // Eight high samples, then eight low ones, twice over, so the signal crosses the midpoint
    // every 8 samples.
    bytes square;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 8; k++)
            square.push_back(i % 2 ? 95 : 161);
    tavl_voice *v = sound(square);
    mixer_sound_set_loop(v, 1);
    mixer_sound_play(v);
    EXPECT_EQ(mix(), bytes(6, 159));
    mixer_sound_set_volume(v, 16384); // mono: level 15
    // This block covers samples 6 to 11. Two are still high and keep level 31; the crossing at 8
    // brings in level 15, so 95 now gives 128 - 15 = 113.
    EXPECT_EQ(mix(), (bytes{159, 159, 113, 113, 113, 113}));
    EXPECT_EQ(mix(), (bytes{113, 113, 113, 113, 143, 143}));
    // A stop plays on to the crossing within its last block, then the voice leaves.
    mixer_sound_stop(v);
    // Samples 18 to 23 hold no crossing, as the next one is at 24, so the whole block is still
    // heard before the voice leaves.
    EXPECT_EQ(mix(), bytes(6, 143));
    EXPECT_FALSE(v->flags & voice_playing);
    EXPECT_EQ(mix(), bytes(6, 128));
    mixer_sound_play(v); // from the start, at the new level
    EXPECT_EQ(mix(), bytes(6, 143));
    mixer_sound_stop(v);
    // Here the crossing at sample 8 falls inside the block, and silence follows right after
    // samples 6 and 7.
    EXPECT_EQ(mix(), (bytes{143, 143, 128, 128, 128, 128}));
}

TEST_F(MixerTest, MonoIgnoresPanAndVolumeZeroStillFinishes)
{
    open(22050, 4, 0);
    tavl_voice *v = sound(bytes(10, 161));
    mixer_sound_set_pan(v, 32767);
    EXPECT_EQ(v->left.level, 31);
    mixer_sound_set_volume(v, 16384);
    // In mono the level is taken as if the voice were panned fully to one side: 65535 * 16384 >>
    // 26 = 15.
    EXPECT_EQ(v->left.level, ((32767 + 32768) * 16384) >> 26);
    tavl_voice *silent = sound(bytes(10, 255));
    mixer_sound_set_volume(silent, 0);
    mixer_sound_set_volume(silent, -5); // clamped
    EXPECT_EQ(silent->volume, 0);
    mixer_sound_play(silent);
    // Ten samples take three blocks of four. A voice that cannot be heard still moves on, so it
    // ends when an audible one would.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(mix(), bytes(4, 128));
    EXPECT_FALSE(silent->flags & voice_playing);
}

TEST_F(MixerTest, WritesWrapAndKeepTheLastLength)
{
    open(22050, 4, 1);
    tavl_voice *v = sound(bytes(5, 128));
    uint8_t three[] = {1, 2, 3};
    // Starting at offset 4 of 5, the first byte fills the last place and the other two wrap to 0
    // and 1.
    mixer_sound_write(v, 3, three, 4);
    EXPECT_EQ(v->data->samples, (bytes{2, 3, 128, 128, 1}));
    bytes many(15);
    for (int i = 0; i < 15; i++)
        many[i] = (uint8_t)(100 + i);
    mixer_sound_write(v, 15, many.data(), 1); // the last 5 land from (1 + 10) mod 5 = 1
    EXPECT_EQ(v->data->samples, (bytes{114, 110, 111, 112, 113}));
    mixer_sound_write(v, 2, three, -1); // a negative offset counts back from the end
    EXPECT_EQ(v->data->samples, (bytes{2, 110, 111, 112, 1}));
    // A duplicate shares the sample data and raises its reference count, so a write through either
    // voice changes both, while the playing state is its own. It does not come from sound(), so it
    // has to be put on the list for TearDown.
    tavl_voice *copy = mixer_sound_duplicate(v);
    voices.push_back(copy);
    EXPECT_EQ(copy->data, v->data);
    EXPECT_EQ(v->data->references, 2);
    EXPECT_FALSE(copy->flags & voice_playing);
}

TEST_F(MixerTest, DegenerateSoundsNeitherDivideNorHangNorReadOutside)
{
    open(22050, 8, 1);
    // Resampled to nothing: 3 samples at a rate far above the mixing rate.
    tavl_voice *vanished = sound({200, 200, 200}, 1000000);
    ASSERT_TRUE(vanished);
    EXPECT_TRUE(vanished->data->samples.empty());
    tavl_voice *empty_loop = sound({});
    ASSERT_TRUE(empty_loop);
    // A loop over no samples has no place to wrap to, so the voice has to end at its first mix in
    // spite of the loop flag.
    mixer_sound_set_loop(empty_loop, 1);
    // A negative creation rate takes the data as they are; a negative playback rate stands still.
    tavl_voice *backwards = sound({161, 161, 161}, -22050);
    ASSERT_TRUE(backwards);
    EXPECT_EQ(backwards->data->samples.size(), 3u);
    // A negative rate is stored as 0. The voice then repeats its first sample without end: 161 at
    // level 3 gives 131 throughout, and the position stays 0.
    mixer_sound_set_rate(backwards, -44100);
    EXPECT_EQ(backwards->rate, 0);
    mixer_sound_set_volume(backwards, 7000); // level 3 each side
    for (tavl_voice *v : {vanished, empty_loop, backwards})
        mixer_sound_play(v);
    EXPECT_EQ(mix(), bytes(16, 131));
    EXPECT_FALSE(vanished->flags & voice_playing);
    EXPECT_FALSE(empty_loop->flags & voice_playing);
    EXPECT_TRUE(backwards->flags & voice_playing);
    EXPECT_EQ(mixer_sound_position(backwards), 0);
    uint8_t some[] = {1, 2};
    // Writing to an empty sound reports success and stores nothing; the offset must not be reduced
    // modulo a length of zero.
    EXPECT_EQ(mixer_sound_write(empty_loop, 2, some, 7), 1);
    EXPECT_EQ(mixer_sound_position(empty_loop), 0);
    // A negative length is refused with null, whereas a length of zero, as above, yields a usable
    // voice.
    EXPECT_EQ(mixer_sound_create(&block, -1, some, 22050), nullptr);
}
