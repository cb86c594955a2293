// The real program: command-line errors end it with status 1 before anything is written;
// under a display it starts on the sample data, races, and shuts down in order, writing
// "config" (and never logging the password).
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/files.h"
#include "tests/shell/home_files.h"
#include "data/helpers.h"
#include "platform/window.h"
#include "shell/frame_loop.h"
#include <GL/gl.h>

// Three of the four tests start the built program as a child process through run() and judge it by
// its exit status, its captured standard error and the files it leaves behind. The last test calls
// the screenshot code inside this process, on a small window of its own. A child gets its settings
// from "config" and the environment, so both must be in place before run() is called. The process
// tests share the one "config" path, and each removes or rewrites it before starting the program.
extern char **environ;

namespace {

// Starts from this test binary's own location, not the working directory: /build/tests/t gives
// /build/tests/../kalvora.
std::string program_path()
{
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written at self[n].
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "kalvora";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../kalvora";
}

// Status stays -1 after a failed start, a kill at the limit or death by a signal; err names the
// first two.
struct run_result {
    int status = -1; // exit status, or -1 when it did not exit by itself
    std::string err;
};

// Runs the program with the arguments, standard error to a file; kills it after the limit.
run_result run(const std::vector<std::string> &args, int limit_seconds)
{
    run_result r;
    std::string err_path = home_file("program_test_stderr.txt");
    data_make_parents(err_path.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating drops the previous run's text, so an earlier message cannot satisfy a later case.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = program_path();
    std::vector<char *> argv;
    argv.push_back(path.data());
    // argv needs writable strings. It points into this copy, which must not grow or go away before
    // the spawn.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        r.err = std::string("cannot start ") + path + ": " + strerror(rc);
        return r;
    }
    int status = 0;
    // Polls ten times a second, so a limit of 60 allows 600 sleeps before the kill.
    for (int waited = 0;; waited++) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (waited >= limit_seconds * 10) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so no zombie is left.
            waitpid(pid, &status, 0);
            r.err = "did not end in time\n";
            return r;
        }
        usleep(100000);
    }
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.err += read_file(err_path);
    return r;
}

TEST(Program, CommandLineErrorsEndWithStatusOneAndWriteNothing)
{
    std::string config = home_file("config");
    struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--help"}, "bad option '--help'\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--track"}, "Missing value for --track\n"},
        {{"--nosound", "--password"}, "Missing value for --password\n"},
        {{"one.kvdemo", "two.kvdemo"}, "Too many files!\n"},
    };
    for (auto &c : cases) {
        // Removed before every case, so a file found afterwards was written by that run.
        remove(config.c_str());
        run_result r = run(c.args, 60);
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_FALSE(std::ifstream(config).good()) << c.args[0] << " wrote the settings";
    }
}

TEST(Program, RacesOnTheSampleDataAndShutsDownInOrder)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string config = home_file("config");
    data_make_parents(config.c_str());
    {
        std::ofstream out(config, std::ios::binary);
        out << "video_mode=Windowed\nxres=320\nyres=240\nlaps=7\n";
    }
    std::string log_path = home_file("lastlog.txt");
    remove(log_path.c_str());
    setenv("TAVL_LOGFILE", log_path.c_str(), 1);
    run_result r = run({"--nosound", "--super-debug", "--password", "s3cret-word", "--quit-after", "2"}, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string written = read_file(config);
    // The input said "laps=7"; the six decimals show that the program read the value and wrote the
    // file anew.
    EXPECT_NE(written.find("laps=7.000000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("video_mode=Windowed\n"), std::string::npos);
    EXPECT_NE(written.find("screenshot_key=(k)s\n"), std::string::npos) << "written in full";
    EXPECT_FALSE(std::ifstream(home_file("config.tmp")).good());

    unsetenv("TAVL_LOGFILE");
    std::string log = read_file(log_path);
    EXPECT_NE(log.find("Deallocating bikes"), std::string::npos) << log;
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos);
    // The sample data holds only what the readers accept: a start-up on it warns of nothing.
    std::string lower = log;
    // The cast matters: tolower is undefined for negative char values, which non-ASCII bytes can
    // give.
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    EXPECT_EQ(lower.find("warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-word"), std::string::npos) << "the password reached the log";
    EXPECT_EQ(r.err.find("s3cret-word"), std::string::npos);
}

TEST(Program, RecordsTheEnginesItMixes)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::string config = home_file("config");
    data_make_parents(config.c_str());
    {
        std::ofstream out(config, std::ios::binary);
        out << "video_mode=Windowed\nxres=320\nyres=240\n";
    }
    std::string audio = home_file("race.raw");
    remove(audio.c_str());
    run_result r = run({"--track", "copperhollow", "--record-audio", audio, "--quit-after", "2"}, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    // One block of 690 stereo samples per step, for the steps of about two seconds.
    std::string bytes = read_file(audio);
    constexpr size_t step_bytes = 690 * 2;
    EXPECT_EQ(bytes.size() % step_bytes, 0u);
    // At 128 steps a second this is one second of sound, 176,640 bytes, about half of what was
    // asked for.
    EXPECT_GT(bytes.size(), 128 * step_bytes);
    // The robot's engine idling at the gate is heard on both sides.
    size_t heard[2] = {};
    // Samples are unsigned bytes with the two sides alternating, and 128 is the silent midpoint.
    for (size_t i = 0; i < bytes.size(); i++)
        heard[i % 2] += (unsigned char)bytes[i] != 128;
    // A twentieth of all bytes is a tenth of one side's samples.
    EXPECT_GT(heard[0], bytes.size() / 20);
    EXPECT_GT(heard[1], bytes.size() / 20);
}

TEST(Program, ScreenshotGoesToTheHomeFolderNumberedOnFromTheData)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(data_locate());
    tavl_window *w = tavl_gl_open("screenshot test", 64, 48, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    tavl_surface *surface = nullptr;
    // A frame may not be available at once, so a null surface is retried up to 100 times.
    for (int i = 0; i < 100 && !surface; i++)
        surface = tavl_gl_begin_frame(w);
    ASSERT_TRUE(surface);
    loop.frame_width = surface->width;
    loop.frame_height = surface->height;
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Asked before saving, because the new file could change the answer.
    int n = screenshot_next_number(data_file_names());
    // Must come before the frame ends: once buffers are swapped, the back buffer's contents are
    // undefined.
    screenshot_save();
    tavl_gl_end_frame(w);
    tavl_gl_close(w);
    char name[32];
    snprintf(name, sizeof name, "screenshot%03d.png", n);
    std::string png = read_file(home_file(name));
    // A PNG signature is 8 bytes, with the letters at 1 to 3; the size check keeps substr in
    // range.
    ASSERT_GE(png.size(), 8u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The line can be null, which std::string must not be built from.
    std::string shown = console_shown_line(1) ? console_shown_line(1) : "";
    EXPECT_NE(shown.find(std::string("Saved \"") + name + "\""), std::string::npos) << shown;
    remove(home_file(name).c_str());
}

} // namespace
