// The audio interface and its drivers: the choice by options, the readback driver's blocks,
// and the waveOut-role driver on SDL's dummy device, whose close never hangs.
#include "platform/audio.h"
#include "platform/audio_drivers.h"
#include "platform/base.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct AudioTest : testing::Test {
    tavl_audio_device *device = nullptr;
    void options(const char *text)
    {
        setenv("TAVL_OPTIONS", text, 1);
        tavl_options_reset();
    }
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        options("");
    }
    void TearDown() override
    {
        tavl_audio_close_current();
        unsetenv("TAVL_OPTIONS");
        tavl_options_reset();
    }
};

TEST_F(AudioTest, MixaheadInFragments)
{
    static const struct {
        int ms, fragments;
    } cases[] = {{125, 8}, {1000, 32}, {5, 1}, {0, 1}, {16, 1}, {31, 1}, {32, 2}, {500, 32}, {-40, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(waveout_mixahead_fragments(c.ms), c.fragments) << c.ms;
}

TEST_F(AudioTest, OptionsChooseTheDriver)
{
    // There is no DirectSound here: the default order falls through to the waveOut role.
    device = tavl_audio_open(nullptr);
    ASSERT_TRUE(device);
    EXPECT_EQ(tavl_audio_current(), &audio_driver_waveout);
    EXPECT_EQ(tavl_audio_open(nullptr), nullptr); // one at a time
    EXPECT_EQ(tavl_audio_open_readback(nullptr, 8000, 10), nullptr);
    EXPECT_EQ(tavl_audio_current(), &audio_driver_waveout);
    tavl_audio_close(device);
    EXPECT_EQ(tavl_audio_current(), nullptr);

    options("[dsnd:no]");
    device = tavl_audio_open(nullptr);
    EXPECT_TRUE(device);
    EXPECT_EQ(tavl_audio_current(), &audio_driver_waveout);
    tavl_audio_close(device);

    options("[dsnd:no][waveout:no]");
    EXPECT_EQ(tavl_audio_open(nullptr), nullptr);
    EXPECT_EQ(tavl_audio_current(), nullptr);
    // Running silently: a stray sound call finds no driver and does nothing.
    uint8_t one = 128;
    EXPECT_EQ(tavl_sound_create(nullptr, 1, &one, 0), nullptr);
    EXPECT_EQ(tavl_audio_readback(nullptr), nullptr);

    // After a close another driver may be chosen.
    device = tavl_audio_open_readback(nullptr, audio_record_rate, audio_record_block);
    ASSERT_TRUE(device);
    EXPECT_EQ(tavl_audio_current(), &audio_driver_readback);
    EXPECT_EQ(audio_driver_dsound.open(nullptr), nullptr);
    EXPECT_EQ(audio_driver_waveout.open_readback(nullptr, 8000, 10), nullptr);
}

TEST_F(AudioTest, ReadbackGivesTheMixOfEveryBlock)
{
    device = tavl_audio_open_readback(nullptr, audio_record_rate, audio_record_block);
    ASSERT_TRUE(device);
    EXPECT_EQ(tavl_audio_update(device), 1);
    std::vector<uint8_t> tone(2000, 161);
    // Recorded at 22050 Hz, resampled to 88320: each sample about four times.
    tavl_sound *s = tavl_sound_create(device, (int)tone.size(), tone.data(), 22050);
    ASSERT_TRUE(s);
    tavl_sound_set_pan(s, -32767); // left: ((65534 * 32767) >> 26) = 31, right 0
    EXPECT_TRUE(tavl_sound_play(s));
    const uint8_t *block = tavl_audio_readback(device);
    ASSERT_TRUE(block);
    // 690 samples, left and right: 1380 bytes per simulation step.
    for (int i = 0; i < audio_record_block; i++) {
        ASSERT_EQ(block[2 * i], 128 + 31) << i;
        ASSERT_EQ(block[2 * i + 1], 128) << i;
    }
    EXPECT_EQ(tavl_sound_position(s), audio_record_block);
    tavl_sound *copy = tavl_sound_duplicate(s);
    ASSERT_TRUE(copy);
    tavl_sound_set_pan(copy, 32767);
    tavl_sound_play(copy);
    block = tavl_audio_readback(device);
    EXPECT_EQ(block[0], 128 + 31);
    EXPECT_EQ(block[1], 128 + 31);
    tavl_sound_free(copy);
    tavl_sound_stop(s);
    tavl_audio_readback(device);
    block = tavl_audio_readback(device);
    EXPECT_EQ(block[0], 128);
    EXPECT_EQ(tavl_sound_position(s), 0);
    tavl_sound_free(s);
}

TEST_F(AudioTest, WaveoutMixesOnItsThreadUnderTheLock)
{
    options("[sound-rate:8000][sound-mixahead:50]");
    device = tavl_audio_open(nullptr);
    ASSERT_TRUE(device);
    std::vector<uint8_t> tone(800, 200);
    tavl_sound *s = tavl_sound_create(device, (int)tone.size(), tone.data(), 0);
    ASSERT_TRUE(s);
    tavl_sound_set_loop(s, 1);
    tavl_sound_set_volume(s, 20000);
    tavl_sound_play(s);
    // The thread moves the play position on by itself.
    int64_t deadline = tavl_time_ms() + 5000;
    while (tavl_sound_position(s) == 0 && tavl_time_ms() < deadline)
        tavl_sleep(0, 5000);
    EXPECT_NE(tavl_sound_position(s), 0);
    uint8_t more[16] = {};
    EXPECT_EQ(tavl_sound_write(s, 16, more, 790), 1);
    tavl_sound_free(s);
    tavl_audio_close(device);
    device = nullptr;
}

TEST_F(AudioTest, CloseNeverHangsOnADeviceThatStoppedPlaying)
{
    std::string log = std::string(testing::TempDir()) + "audio_log" + std::to_string(getpid());
    tavl_log_close();
    setenv("TAVL_LOGFILE", log.c_str(), 1);
    options("[sound-rate:8000][sound-mixahead:20]");
    device = tavl_audio_open(nullptr);
    ASSERT_TRUE(device);
    uint32_t sdl = waveout_sdl_device(device);
    ASSERT_NE(sdl, 0u);
    // A paused device never drains its queue: the thread waits on it until told to stop.
    SDL_PauseAudioDevice(sdl, 1);
    int64_t deadline = tavl_time_ms() + 5000;
    while (SDL_GetQueuedAudioSize(sdl) == 0 && tavl_time_ms() < deadline)
        tavl_sleep(0, 5000);
    EXPECT_GT(SDL_GetQueuedAudioSize(sdl), 0u);
    tavl_sleep(0, 100000);
    tavl_audio_close(device); // returns: the stop flag is seen inside the wait
    device = nullptr;
    EXPECT_EQ(tavl_audio_current(), nullptr);
    // And it opens again.
    device = tavl_audio_open(nullptr);
    EXPECT_TRUE(device);
    tavl_audio_close(device);
    device = nullptr;
    tavl_log_close();
    unsetenv("TAVL_LOGFILE");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The thread left from inside its wait, not after giving up on the stalled fragment.
    EXPECT_NE(text.str().find("Closing audio\n"), std::string::npos);
    EXPECT_NE(text.str().find("Audio thread end\n"), std::string::npos);
    EXPECT_EQ(text.str().find("Timeout on fragment"), std::string::npos);
    EXPECT_NE(text.str().find("Waveout mixahead: 15\n"), std::string::npos); // 1 fragment of 1/64 s
    remove(log.c_str());
}
