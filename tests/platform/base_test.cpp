// The log file rules, options, arrays, mutexes and the clock.
#include "platform/base.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A file that can't be opened yields an empty string, so a check that some text is absent also
// passes when there is no file.
static std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test runs at the same time from sharing a file.
static std::string temp_path(const char *name)
{
    return std::string(testing::TempDir()) + name + std::to_string(getpid());
}

// The log is global to the process. Closing it makes the next message open a file afresh, and
// clearing the variable on both sides keeps one test's choice out of the next.
struct LogTest : testing::Test {
    void SetUp() override { tavl_log_close(); unsetenv("TAVL_LOGFILE"); }
    void TearDown() override { tavl_log_close(); unsetenv("TAVL_LOGFILE"); }
};

TEST_F(LogTest, VariableNamesFileAndModes)
{
    std::string path = temp_path("log_modes");
    struct Case { std::string value; bool keeps_old; };
    // Only ">>" appends. ">" and a bare path both start the file over, so the old line is lost.
    const Case cases[] = {{">>" + path, true}, {">" + path, false}, {path, false}};
    for (const Case &c : cases) {
        { std::ofstream(path) << "old line\n"; }
        // Has to be set before the first message, because that message opens the file.
        setenv("TAVL_LOGFILE", c.value.c_str(), 1);
        tavl_log("hello %d\n", 42);
        tavl_log_close();
        std::string text = read_all(path);
        EXPECT_EQ(text.find("old line") != std::string::npos, c.keeps_old) << c.value;
        EXPECT_NE(text.find("Logfile \"" + path + "\" opened\n"), std::string::npos) << c.value;
        EXPECT_NE(text.find("] TAVL 0.31\n"), std::string::npos);
        EXPECT_NE(text.find("] hello 42\n"), std::string::npos);
    }
    remove(path.c_str());
}

TEST_F(LogTest, NamingMessageIsSwallowedAndNeverAFormat)
{
    // Used as a format, %s would read an argument that isn't there and %n would write to memory.
    std::string path = temp_path("log_%s_%n_named");
    tavl_log("TAVL_LOGFILE=%s", path.c_str()); // a path with % in it is data, never a format
    tavl_log("after\n");
    tavl_log_close();
    std::string text = read_all(path);
    EXPECT_EQ(text.find("TAVL_LOGFILE="), std::string::npos);
    EXPECT_NE(text.find("] after\n"), std::string::npos);
    remove(path.c_str());

    // With the variable set, its file wins and the message is still swallowed.
    std::string other = temp_path("log_var");
    setenv("TAVL_LOGFILE", other.c_str(), 1);
    tavl_log("TAVL_LOGFILE=%s", path.c_str());
    tavl_log("second\n");
    tavl_log_close();
    EXPECT_NE(read_all(other).find("] second\n"), std::string::npos);
    EXPECT_EQ(read_all(other).find("TAVL_LOGFILE="), std::string::npos);
    // The first half removed this file, so finding it here would mean the message had opened it
    // despite the variable.
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    remove(other.c_str());
}

TEST_F(LogTest, PrefixIsHoursMinutesSecondsHundredths)
{
    std::string path = temp_path("log_prefix");
    setenv("TAVL_LOGFILE", path.c_str(), 1);
    tavl_log("x\n");
    tavl_log_close();
    std::string text = read_all(path);
    int h, m, s, cs;
    char tail[8];
    // Five conversions mean the prefix stands at the very start of the file. %c stores the one
    // character after the bracket without a terminator, so only tail[0] may be read.
    ASSERT_EQ(sscanf(text.c_str(), "[%d:%2d:%2d.%2d]%c", &h, &m, &s, &cs, tail), 5);
    EXPECT_LT(m, 60);
    EXPECT_LT(s, 60);
    EXPECT_EQ(tail[0], ' ');
    remove(path.c_str());
}

TEST(Options, BooleansAndIntegers)
{
    setenv("TAVL_OPTIONS", "[threaded:yes][sound-rate:44100][dsnd:off][dinput:maybe][sound-mixahead:x][waveout:on]"
                           "[sound-channels: -3]", 1);
    // Each change of the variable is followed by a reset, so that the lookups work from the new
    // text.
    tavl_options_reset();
    // Where a value is recognized, the default passed is the opposite of the expected result, so
    // falling back to it can't pass unnoticed.
    EXPECT_EQ(tavl_option_bool("threaded", 0), 1);
    EXPECT_EQ(tavl_option_bool("dsnd", 1), 0);
    EXPECT_EQ(tavl_option_bool("waveout", 0), 1);
    EXPECT_EQ(tavl_option_bool("dinput", 1), 1); // unrecognized: default
    EXPECT_EQ(tavl_option_bool("absent", 1), 1);
    EXPECT_EQ(tavl_option_int("sound-rate", 22050), 44100);
    EXPECT_EQ(tavl_option_int("sound-mixahead", 125), 125);
    EXPECT_EQ(tavl_option_int("sound-channels", 16), -3);
    // The third argument is a lower limit. A value below it gives the default 16 and isn't raised
    // to 1.
    EXPECT_EQ(tavl_option_int("sound-channels", 16, 1), 16); // makes no sense for its use
    setenv("TAVL_OPTIONS", "[sound-rate:0]", 1);
    tavl_options_reset();
    EXPECT_EQ(tavl_option_int("sound-rate", 22050, 1), 22050);
    unsetenv("TAVL_OPTIONS");
    tavl_options_reset();
    EXPECT_EQ(tavl_option_int("sound-rate", 22050), 22050);
}

static bool fail_growth;
// Takes the place of the array's allocator and fails on demand. The switch is a static variable
// because a plain function pointer carries no state.
static void *test_realloc(void *p, size_t n)
{
    return fail_growth ? nullptr : realloc(p, n);
}

TEST(Array, DoublesAndFailsCleanly)
{
    dyn_array a;
    ASSERT_EQ(tavl_array_init(&a, sizeof(int)), 1);
    // Sixteen items fill the capacity exactly, so the next append has to grow the block.
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(tavl_array_append(&a, &i), 1);
    EXPECT_EQ(a.capacity, 16);
    tavl_array_realloc = test_realloc;
    fail_growth = true;
    int x = 99;
    // A failed realloc leaves the old block valid, so the array must keep its count, capacity and
    // items.
    EXPECT_EQ(tavl_array_append(&a, &x), 0);
    EXPECT_EQ(a.count, 16);
    EXPECT_EQ(a.capacity, 16);
    fail_growth = false;
    // A null item appends a zeroed element, seen below as items[16]. This time the growth succeeds
    // and doubles 16 to 32.
    EXPECT_EQ(tavl_array_append(&a, nullptr), 1);
    // The hook is shared by all arrays, so it is put back here. Only EXPECT checks stand between
    // the swap and this line, since a failed ASSERT would return with the hook still in place.
    tavl_array_realloc = realloc;
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.count, 17);
    // Fetched after the growth, because realloc may move the block.
    const int *items = (const int *)a.items;
    EXPECT_EQ(items[15], 15);
    EXPECT_EQ(items[16], 0);
    tavl_array_free(&a);
}

TEST(Mutex, IsRecursive)
{
    tavl_mutex *m = tavl_mutex_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tavl_mutex_lock(m), 1);
    // A mutex that isn't recursive would block here on its own thread. Each lock needs its own
    // unlock before the mutex is destroyed.
    EXPECT_EQ(tavl_mutex_lock(m), 1);
    tavl_mutex_unlock(m);
    tavl_mutex_unlock(m);
    tavl_mutex_destroy(m);
}

TEST(Clock, SleepWaitsAtLeastTheDuration)
{
    // Wrapping one side in std::string compares the characters, not two pointers.
    EXPECT_EQ(tavl_last_error(), std::string("Unknown"));
    int64_t s0;
    int us0;
    tavl_time(&s0, &us0);
    EXPECT_GE(us0, 0);
    EXPECT_LT(us0, 1000000);
    int64_t before = tavl_time_ms();
    // The second argument is in microseconds: 20000 is the 20 ms expected below.
    tavl_sleep(0, 20000);
    EXPECT_GE(tavl_time_ms() - before, 20);
    before = tavl_time_ms();
    // A zero sleep promises no delay, so only a clock running backwards would fail.
    tavl_sleep(0, 0);
    EXPECT_GE(tavl_time_ms(), before);
}

TEST(MessageBox, WithoutDisplayOnlyWritesStderr)
{
    // Set before the call so that no dialog waits for a user during the test, and the text can be
    // read from stderr.
    setenv("KV_NO_DIALOGS", "1", 1);
    testing::internal::CaptureStderr();
    tavl_message_box("Problem starting Kalvora", "Can't find game data\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't find game data"), std::string::npos);
}
