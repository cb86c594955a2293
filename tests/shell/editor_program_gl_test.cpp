// The track editor in the real program, driven under Xvfb with real key and mouse events
// (xdotool): on a copy of a sample track it raises a hill with the brush, adds a statue, runs
// the bulldozer and moves a timing gate, saves and quits. The saved track then loads headless with the new
// heights, the statue and the gate, a new track hash, and every file the edits did not touch
// byte for byte as before; and the game races on it.
#include <gtest/gtest.h>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "editor/editor.h"
#include "tests/shell/home_files.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr const char *sample = "copperhollow";
constexpr const char *copy = "edcopy";
constexpr int window_w = 640, window_h = 480;
constexpr int panel_pixels = 160; // the panel's 20 text lines at 480 / 64 pixels a line, and a margin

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

pid_t spawn(const std::vector<std::string> &args, const std::string &err_path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string path = program_path();
    std::vector<std::string> copy_args = args;
    std::vector<char *> argv{path.data()};
    for (std::string &a : copy_args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status, or -1 when it had to be killed after the limit.
int wait_for(pid_t pid, int limit_seconds)
{
    int status = 0;
    for (int waited = 0; waited < limit_seconds * 10; waited++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string shell_output(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

int xdo(const std::string &arguments)
{
    return system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
}

// The sample track's files, decompressed, as the copy's.
std::map<std::string, std::string> copy_sample()
{
    std::map<std::string, std::string> files;
    std::string prefix = std::string(sample) + "/";
    for (const char *const *name = data_file_names(); name && *name; name++) {
        std::string rest(*name);
        if (rest.compare(0, prefix.size(), prefix) != 0)
            continue;
        rest = rest.substr(prefix.size());
        if (rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".gz") == 0)
            rest = rest.substr(0, rest.size() - 3);
        stream_ptr in(stream_open(("@" + prefix + rest).c_str(), "rb"));
        if (!in)
            continue;
        std::string bytes;
        char buffer[4096];
        for (size_t n; (n = stream_read(in.get(), buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        files[rest] = bytes;
    }
    for (auto &[rest, bytes] : files) {
        std::string path = home_file((std::string(copy) + "/" + rest).c_str());
        data_make_parents(path.c_str());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    return files;
}

struct loaded {
    std::vector<float> heights;
    int grid = 0;
    float world = 0;
    std::vector<checkpoint> gates;
    std::vector<statue> statues;
    std::vector<std::string> statue_models;
    std::string hash;
};

loaded load_copy()
{
    loaded l;
    track_free();
    the_track.track_dir = string_intern(copy);
    if (track_load() != 1)
        return l;
    l.grid = the_track.grid_size;
    l.world = the_track.world_size;
    l.heights = the_track.heights;
    l.gates.assign(the_track.gates.checkpoints, the_track.gates.checkpoints + the_track.gates.checkpoint_count);
    for (int k = 0; k < the_track.objects.statues.count; k++) {
        l.statues.push_back(*statue_at(k));
        l.statue_models.push_back(statue_at(k)->model_file ? statue_at(k)->model_file : "");
    }
    l.hash.assign((const char *)the_track.track_hash, sizeof the_track.track_hash);
    track_free();
    return l;
}

// The editor's view at its start: centred on the terrain, Zoom 1 (half the terrain over the height).
struct view_map {
    double world = 0;
    double feet_per_pixel() const { return world / 2 / window_h; }
    void to_map(int x, int y, float *mx, float *mz) const
    {
        *mx = (float)((x - window_w / 2) * feet_per_pixel() + world / 2);
        *mz = (float)((y - window_h / 2) * feet_per_pixel() + world / 2);
    }
    void to_pixel(float mx, float mz, int *x, int *y) const
    {
        *x = (int)std::lround((mx - world / 2) / feet_per_pixel()) + window_w / 2;
        *y = (int)std::lround((mz - world / 2) / feet_per_pixel()) + window_h / 2;
    }
};

// An X server of the test's own, so no other test's window can come between the pointer and
// the game's window.
struct private_display {
    pid_t pid = -1;
    std::string name, saved;
    bool start()
    {
        if (const char *d = getenv("DISPLAY"))
            saved = d;
        for (int n = 200; n < 260; n++) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0)
                continue;
            std::string display = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0)
                return false;
            for (int waited = 0; waited < 100 && access(socket.c_str(), F_OK) != 0; waited++)
                usleep(100000);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) { // another server took the number first
                pid = -1;
                continue;
            }
            name = display;
            setenv("DISPLAY", name.c_str(), 1);
            return access(socket.c_str(), F_OK) == 0;
        }
        return false;
    }
    ~private_display()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!saved.empty())
            setenv("DISPLAY", saved.c_str(), 1);
    }
};

bool on_map(int x, int y)
{
    return x > panel_pixels && x < window_w - 20 && y > 20 && y < window_h - 20;
}

TEST(EditorProgram, EditsSavesAndTheTrackReloadsWithEveryChange)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    if (system("command -v xdotool >/dev/null 2>&1") != 0 || system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool or Xvfb";
    private_display display;
    ASSERT_TRUE(display.start()) << "no X server of its own";
    ASSERT_TRUE(data_locate());
    std::string home_dir = home_file(copy);
    ASSERT_FALSE(home_dir.empty());
    system(("rm -rf '" + home_dir + "'").c_str());
    std::map<std::string, std::string> before = copy_sample();
    ASSERT_TRUE(before.count("terrain.hf") && before.count("statues") && before.count("timing_gates"));
    loaded original = load_copy();
    ASSERT_GT(original.grid, 0);
    ASSERT_FALSE(original.gates.empty());
    ASSERT_FALSE(original.statues.empty());

    // Where to act, in window pixels: a gate on the map and a spot 30 pixels on; the brush and
    // the new statue well away from it.
    view_map view{original.world};
    int gate = -1, gx = 0, gy = 0;
    for (int j = 0; j < (int)original.gates.size() && gate < 0; j++) {
        view.to_pixel(original.gates[j].point[0], original.gates[j].point[2], &gx, &gy);
        if (on_map(gx, gy) && on_map(gx + 30, gy))
            gate = j;
    }
    ASSERT_GE(gate, 0) << "no timing gate in the editor's first view";
    int bx = gx < 400 ? 520 : 260, by = gy < 240 ? 360 : 120; // the brush
    int sx = bx, sy = by < 240 ? by + 80 : by - 80;         // the statue
    // The bulldozer: somewhere else on the map, room ahead of it (it drives up the map).
    int dx = -1, dy = -1;
    auto far_from = [](int x, int y, int ox, int oy, int d) { return (x - ox) * (x - ox) + (y - oy) * (y - oy) > d * d; };
    for (int y = 420; y >= 80 && dx < 0; y -= 20)
        for (int x = panel_pixels + 40; x < window_w - 40 && dx < 0; x += 20)
            if (far_from(x, y, bx, by, 130) && far_from(x, y, sx, sy, 60) && far_from(x, y, gx, gy, 60) &&
                far_from(x, y, gx + 30, gy, 60) && far_from(x, y - 20, bx, by, 130)) {
                dx = x;
                dy = y;
            }
    ASSERT_GE(dx, 0);
    float brush_x, brush_z, statue_x, statue_z, gate_x, gate_z, dozer_x, dozer_z;
    view.to_map(dx, dy, &dozer_x, &dozer_z);
    view.to_map(bx, by, &brush_x, &brush_z);
    view.to_map(sx, sy, &statue_x, &statue_z);
    view.to_map(gx + 30, gy, &gate_x, &gate_z);

    std::string config = home_file("config");
    data_make_parents(config.c_str());
    std::ofstream(config, std::ios::binary | std::ios::trunc)
        << "video_mode=Windowed\nxres=" << window_w << "\nyres=" << window_h << "\n";
    std::string err_path = home_file("editor_program_stderr.txt");
    pid_t pid = spawn({"--nosound", "--editor", "--track", copy, "--quit-after", "25"}, err_path);
    ASSERT_GT(pid, 0);
    std::string window = shell_output("timeout 60 xdotool search --sync --onlyvisible --name '^Kalvora$' | head -1");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
        window.pop_back();
    ASSERT_FALSE(window.empty()) << "the window never showed";
    auto move = [&](int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); };
    auto pause = [](int ms) { usleep(ms * 1000); };

    move(bx, by);
    pause(1000); // the first frames
    xdo("key Escape"); // the menu the game starts with
    pause(300);
    xdo("key Tab"); // the rider's view to the editor
    pause(500);
    // Raise: a second of the brush.
    xdo("mousedown 1");
    pause(1200);
    xdo("mouseup 1");
    pause(300);
    // Statues: the panel's button, then "d" copies the first statue at the mouse.
    move(75, (int)(((int)editor_statues * 1.5 + 0.5) * window_h / 64));
    pause(200);
    xdo("click 1");
    pause(300);
    move(sx, sy);
    pause(300);
    xdo("key d");
    pause(300);
    // The bulldozer: started at the mouse, blade down, three seconds forward at 10 ft/s (the
    // blade sinks as it goes), taken away.
    move(dx, dy);
    pause(200);
    xdo("key b");
    pause(200);
    for (int k = 0; k < 12; k++)
        xdo("key n");
    for (int k = 0; k < 5; k++)
        xdo("key i");
    pause(3000);
    xdo("key b");
    pause(300);
    // Timing Gate (key "9"): the gate's point dragged 30 pixels on.
    xdo("key 9");
    pause(200);
    move(gx, gy);
    pause(300);
    xdo("mousedown 1");
    pause(300);
    move(gx + 30, gy);
    pause(500);
    xdo("mouseup 1");
    pause(300);
    xdo("key p"); // the scene export
    pause(300);
    xdo("key s");
    std::string edinfo = home_file((std::string(copy) + "/edinfo").c_str());
    for (int waited = 0; waited < 100 && access(edinfo.c_str(), F_OK) != 0; waited++)
        pause(100);
    EXPECT_EQ(access(edinfo.c_str(), F_OK), 0) << "the save never came";
    EXPECT_EQ(wait_for(pid, 60), 0) << read_file(err_path);

    loaded edited = load_copy();
    ASSERT_EQ(edited.grid, original.grid);
    // The hill under the brush, the ground far from every edit as it was (within the 16-bit
    // steps of the wider height range).
    auto sample_at = [&](const loaded &l, float x, float z) {
        int i = std::clamp((int)std::lround(x / (l.world / (l.grid - 1))), 0, l.grid - 1);
        int j = std::clamp((int)std::lround(z / (l.world / (l.grid - 1))), 0, l.grid - 1);
        return l.heights[(size_t)j * l.grid + i];
    };
    EXPECT_GT(sample_at(edited, brush_x, brush_z), sample_at(original, brush_x, brush_z) + 1);
    float corner_x = brush_x < original.world / 2 ? original.world - 5 : 5;
    float corner_z = brush_z < original.world / 2 ? original.world - 5 : 5;
    EXPECT_NEAR(sample_at(edited, corner_x, corner_z), sample_at(original, corner_x, corner_z), 0.05f);

    // The bulldozer's cut along its way.
    float cut = 0;
    for (float z = dozer_z - 45; z <= dozer_z + 5; z += 1)
        for (float x = dozer_x - 8; x <= dozer_x + 8; x += 1)
            cut = std::max(cut, std::fabs(sample_at(edited, x, z) - sample_at(original, x, z)));
    EXPECT_GT(cut, 0.1f) << "the bulldozer left the ground as it was";

    // One statue more: a copy of the first at the mouse.
    ASSERT_EQ(edited.statues.size(), original.statues.size() + 1);
    const statue &made = edited.statues.back();
    EXPECT_NEAR(made.x, statue_x, 1e-3);
    EXPECT_NEAR(made.z, statue_z, 1e-3);
    EXPECT_EQ(edited.statue_models.back(), original.statue_models[0]);
    for (size_t k = 0; k < original.statues.size(); k++)
        EXPECT_EQ(edited.statue_models[k], original.statue_models[k]);

    // The gate's point where the mouse let it go; the others as they were.
    ASSERT_EQ(edited.gates.size(), original.gates.size());
    EXPECT_NEAR(edited.gates[gate].point[0], gate_x, 1e-3);
    EXPECT_NEAR(edited.gates[gate].point[2], gate_z, 1e-3);
    for (size_t j = 0; j < original.gates.size(); j++)
        if ((int)j != gate) {
            EXPECT_FLOAT_EQ(edited.gates[j].point[0], original.gates[j].point[0]) << j;
            EXPECT_FLOAT_EQ(edited.gates[j].length, original.gates[j].length) << j;
        }
    EXPECT_NE(edited.hash, original.hash);

    // Every file the edits did not touch, byte for byte; no temporary left behind.
    // The bulldozer paints the tiles it cuts.
    const std::set<std::string> changed = {"terrain.hf", "terrain.png", "shading.ppm", "statues", "timing_gates",
                                           "tilemap"};
    for (auto &[rest, bytes] : before) {
        // The robots' lines files are the race's: its learner writes its database back at the end
        // of every run, edited track or not.
        if (changed.count(rest) || rest.compare(0, 6, "lines_") == 0)
            continue;
        EXPECT_EQ(read_file(home_file((std::string(copy) + "/" + rest).c_str())), bytes) << rest << " changed";
    }
    std::string pov = read_file(home_file((std::string(copy) + "/track.pov").c_str()));
    EXPECT_NE(pov.find("#declare billboards = union {"), std::string::npos);
    EXPECT_NE(pov.find("#declare ground = height_field {"), std::string::npos);
    std::string listing = shell_output("ls '" + home_dir + "'");
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;

    // The game races on the saved track.
    pid = spawn({"--nosound", "--track", copy, "--quit-after", "3"}, err_path);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid, 60), 0) << read_file(err_path);
    std::string err = read_file(err_path);
    EXPECT_EQ(err.find("Can't"), std::string::npos) << err;
}

} // namespace
