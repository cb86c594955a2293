// The whole game driven from the keyboard alone, as a player would: the real program under
// the X server, key presses sent to its window (xdotool): the main menu, New Race, Start, a
// race, a screenshot of the HUD, Esc, Quit. Then what it left behind: the exit status, the
// log, "results.txt", the written "config", and the HUD picture with its gauges and texts
// where they belong.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "media/image.h"
#include "tests/frame_check.h"
#include "tests/shell/home_files.h"

extern char **environ;

using namespace frame_check;

namespace {

std::string program_path()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "kalvora";
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/')) + "/../kalvora";
}

pid_t spawn(const std::string &path, const std::vector<std::string> &args, const std::string &out_path, int search)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    std::string name = path;
    argv.push_back(name.data());
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = search ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs xdotool to its end; its output, or "" when it failed.
std::string xdotool(const std::vector<std::string> &args)
{
    std::string out = home_file("xdotool.txt");
    pid_t pid = spawn("xdotool", args, out, 1);
    if (pid < 0)
        return "";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    std::string s = read_file(out);
    return s.empty() ? " " : s;
}

// The game's window: the first of its name, once mapped.
std::string find_window(int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        std::string s = xdotool({"search", "--onlyvisible", "--name", "^Kalvora$"});
        if (!s.empty() && s != " ")
            return s.substr(0, s.find('\n'));
        usleep(100000);
    }
    return "";
}

// One key, with the focus put on the window first (no window manager hands it over). The
// pause lets the game draw a frame in between: a key that arrives in the frame its page
// changed is ignored on purpose.
void press(const std::string &window, const char *key)
{
    xdotool({"windowfocus", "--sync", window, "key", key});
    usleep(700000);
}

int count_of(const std::string &text, const char *needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Waits until the log holds the line at least n times.
bool wait_log(const std::string &log_path, const char *line, int n, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        if (count_of(read_file(log_path), line) >= n)
            return true;
        usleep(100000);
    }
    return false;
}

int wait_exit(pid_t pid, int seconds)
{
    int status = 0;
    for (int i = 0; i < seconds * 10; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

bool wait_file(const std::string &path, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        if (std::ifstream(path).good())
            return true;
        usleep(100000);
    }
    return false;
}

// The share of a region's pixels far from the backdrop colour.
double drawn_share(const frame &f, region r, rgb_colour backdrop)
{
    return 1 - share_of(f, r, backdrop, 24);
}

TEST(Play, NewRaceFromTheMenusToQuitWithKeysOnly)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(data_locate());
    if (xdotool({"version"}).empty())
        GTEST_SKIP() << "no xdotool";
    std::string config = home_file("config");
    data_make_parents(config.c_str());
    {
        std::ofstream out(config, std::ios::binary);
        out << "video_mode=Windowed\nxres=640\nyres=480\nlaps=1\n";
    }
    for (const char *name : {"results.txt", "lastlog.txt", "screenshot001.png"})
        remove(home_file(name).c_str());
    std::string log_path = home_file("lastlog.txt");
    setenv("TAVL_LOGFILE", log_path.c_str(), 1);
    // --warp runs each frame 100 steps, so a one-lap race ends in seconds of wall time.
    pid_t game = spawn(program_path(), {"--nosound", "--warp"}, home_file("play_stderr.txt"), 0);
    unsetenv("TAVL_LOGFILE");
    ASSERT_GT(game, 0);
    std::string w = find_window(60);
    if (w.empty()) {
        wait_exit(game, 1);
        FAIL() << "no window: " << read_file(home_file("play_stderr.txt"));
    }
    // The race behind the menu has been reset once the bikes' textures are counted.
    ASSERT_TRUE(wait_log(log_path, "texture memory used", 1, 60)) << read_file(log_path);
    usleep(500000);

    press(w, "Return"); // New Race
    press(w, "Down");   // Start
    press(w, "Return");
    EXPECT_TRUE(wait_log(log_path, "Resetting...", 2, 30)) << "the race did not start";
    // The robots ride their lap; the race ends and the results are written.
    EXPECT_TRUE(wait_file(home_file("results.txt"), 90)) << "no results";
    // Mid-race (the next race of --warp): a screenshot with the screenshot key.
    usleep(1000000);
    press(w, "s");
    EXPECT_TRUE(wait_file(home_file("screenshot001.png"), 20));
    usleep(500000);
    press(w, "Escape"); // the main menu
    for (int i = 0; i < 8; i++)
        press(w, "Down");
    press(w, "Return"); // Quit
    press(w, "q");      // any key ends it
    EXPECT_EQ(wait_exit(game, 60), 0) << read_file(home_file("play_stderr.txt"));

    std::string log = read_file(log_path);
    EXPECT_NE(log.find("Resetting..."), std::string::npos) << log;
    EXPECT_NE(log.find("Saved \"screenshot001.png\""), std::string::npos);
    EXPECT_NE(log.find("Window shutdown complete"), std::string::npos);

    std::string results = read_file(home_file("results.txt"));
    EXPECT_NE(results.find("Laps=1|Track=copperhollow"), std::string::npos) << results;
    EXPECT_NE(results.find(" No. |         Bike | Laps | Total Time | BLap |  Best Time"), std::string::npos);

    std::string written = read_file(config);
    EXPECT_NE(written.find("laps=1.000000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("video_mode=Windowed\n"), std::string::npos);
    EXPECT_NE(written.find("screenshot_key=(k)s\n"), std::string::npos) << "written in full";

    // The HUD picture: 640 x 480, gauges in their corners, upright.
    uint8_t *rgba = nullptr;
    int pw = 0, ph = 0;
    ASSERT_TRUE(image_load_rgba("@screenshot001.png", &rgba, &pw, &ph));
    frame f;
    f.width = pw;
    f.height = ph;
    f.rgb.resize((size_t)pw * ph * 3);
    for (size_t i = 0; i < (size_t)pw * ph; i++)
        for (int k = 0; k < 3; k++)
            f.rgb[i * 3 + k] = rgba[i * 4 + k];
    free(rgba);
    save_png(f, "frames/play_hud.png");
    ASSERT_EQ(pw, 640);
    ASSERT_EQ(ph, 480);
    EXPECT_TRUE(not_blank(f, 30));
    rgb_colour backdrop = mean_of(f, {300, 200, 340, 240}); // the middle of the view
    const int H = ph / 2;
    const int tach = (int)(2 * 0.23340251f * H), board = (int)(0.62271790f * H), map = (int)(0.46680503f * H);
    // Tachometer: bottom right, a dial of many colours.
    region dial = {pw - tach, ph - tach, pw, ph};
    EXPECT_GT(colour_count(f, dial), 8);
    EXPECT_GT(drawn_share(f, dial, backdrop), 0.5);
    // Pitboard: bottom left, a light board with dark text on it.
    region pit = {0, ph - (int)(0.8125f * board), board, ph - (int)(0.125f * board)};
    EXPECT_GT(drawn_share(f, pit, backdrop), 0.8);
    EXPECT_GT(share_of(f, pit, {0, 0, 0}, 60), 0.005) << "the pitboard's texts";
    // Nothing of the board at the top left, where an upside-down picture would put it: its red
    // band stands at the bottom left only (the race behind the HUD is drawn now, so the corner
    // is compared with the band, not with the backdrop).
    rgb_colour band = mean_of(f, {2, ph - (int)(0.7f * board), board / 10, ph - (int)(0.3f * board)});
    EXPECT_GT(band.r, band.g + 60) << "the board's red band";
    EXPECT_LT(share_of(f, {0, 0, board / 10, board / 2}, band, 40), 0.2);
    // Map: top right.
    region top_right = {pw - map, 0, pw, map};
    EXPECT_GT(drawn_share(f, top_right, backdrop), 0.3);
}

} // namespace
