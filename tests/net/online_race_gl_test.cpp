// Two real games race through the scripted race server on loopback: both pass the handshake,
// stream their riders' states, see the other riders move (the server's own rider rides a
// line and passes checkpoints), and classify the race as the server does.
#include <gtest/gtest.h>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/files.h"
#include "data/ripemd160.h"
#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "sim/bike.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

extern char **environ;

namespace {

std::string build_dir()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/'));
}

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts a program with the arguments and extra environment; standard output and error to
// a file.
pid_t spawn(const std::string &path, const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv_s = {path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        bool replaced = false;
        for (const std::string &x : env)
            replaced = replaced || v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            env_s.push_back(v);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a process; kills it after the limit. Its exit status, or -1.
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

// The "Rider N at step S: x y z" lines of a game's log (behind their time stamps), by slot.
std::map<int, std::vector<std::vector<double>>> rider_lines(const std::string &log)
{
    std::map<int, std::vector<std::vector<double>>> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        int slot, step;
        double x, y, z;
        size_t at = line.find("] Rider ");
        if (at != std::string::npos &&
            sscanf(line.c_str() + at + 2, "Rider %d at step %d: %lf %lf %lf", &slot, &step, &x, &y, &z) == 5)
            out[slot].push_back({(double)step, x, y, z});
    }
    return out;
}

// The last "Classification" line's order of slots and passages.
std::string last_classification(const std::string &log)
{
    std::string last;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("] Classification");
        if (at != std::string::npos)
            last = line.substr(at + strlen("] Classification"));
    }
    return last;
}

TEST(OnlineRace, TwoGamesRaceThroughTheServer)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    const char *track = "pebblepit";
    // The track's hash as the games will compute it, and a line for the server's rider.
    ASSERT_TRUE(world_create());
    track_list_load();
    race_setup setup = race_setup_from_settings(nullptr, 0, 0, 0, 1, 0);
    setup.track = track;
    race_reset(setup);
    ASSERT_STREQ(the_track.track_dir, track);
    char hash[41];
    digest_to_hex(the_track.track_hash, hash);

    char dir_template[] = "/tmp/kv_online_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir_template));
    const std::string dir = dir_template;
    const std::string frames_path = dir + "/bot_frames";
    {
        rider *r = rider_create("crf250(2008)", 5, "99", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(r);
        FILE *f = fopen(frames_path.c_str(), "wb");
        ASSERT_TRUE(f);
        for (int k = 0; k < 600; k++) {
            // Two feet a second along x, a little above the ground.
            float x = 300.0f + 0.0625f * (float)k;
            bike_place(r, x, 40, 300, 0);
            uint8_t frame[pose_frame_size];
            rider_pack_pose_frame(r, frame);
            fwrite(frame, 1, pose_frame_size, f);
        }
        fclose(f);
        rider_free(r);
    }
    race_free_riders(0);
    world_destroy();

    const std::string bin = build_dir();
    const std::string port_file = dir + "/port", report = dir + "/report";
    pid_t server = spawn(bin + "/kv_race_server",
                         {"--port-file", port_file, "--report", report, "--track", track, "--hash", hash,
                          "--wait-for", "2", "--laps", "2", "--gate-drop", "384", "--seconds", "30", "--bot", "5",
                          "--password", "pit lane",
                          "--bot-frames", frames_path},
                         {}, dir + "/server_out");
    ASSERT_GT(server, 0);
    int port = 0;
    for (int i = 0; i < 100 && !port; i++) {
        port = atoi(read_all(port_file).c_str());
        if (!port)
            usleep(50000);
    }
    ASSERT_GT(port, 0) << read_all(dir + "/server_out");

    const std::string address = "127.0.0.1:" + std::to_string(port);
    const char *names[2] = {"Ann", "Ben"};
    pid_t games[2];
    std::string logs[2];
    for (int g = 0; g < 2; g++) {
        std::string home = dir + "/home" + std::to_string(g);
        mkdir(home.c_str(), 0755);
        mkdir((home + "/Kalvora").c_str(), 0755);
        std::ofstream(home + "/Kalvora/config") << "video_mode=Windowed\nxres=320\nyres=240\nname=" << names[g]
                                                << "\nnumber=" << 11 + g << "\n";
        logs[g] = home + "/log.txt";
        games[g] = spawn(build_dir() + "/../kalvora", {"--nosound", "--debug", "--connect", address, "--password", "pit lane", "--quit-after", "7"},
                         {"XDG_DATA_HOME=" + home, "HOME=" + home, "TAVL_LOGFILE=" + logs[g]},
                         home + "/out.txt");
        ASSERT_GT(games[g], 0);
    }
    for (int g = 0; g < 2; g++)
        EXPECT_EQ(wait_for(games[g], 60), 0) << read_all(dir + "/home" + std::to_string(g) + "/out.txt");
    EXPECT_EQ(wait_for(server, 30), 0);

    const std::string server_report = read_all(report);
    SCOPED_TRACE(server_report);
    // The server saw both games stream their states.
    int states[2] = {0, 0};
    for (int slot = 0; slot < 2; slot++) {
        std::string key = "rider " + std::to_string(slot) + " states ";
        size_t at = server_report.find(key);
        ASSERT_NE(at, std::string::npos);
        states[slot] = atoi(server_report.c_str() + at + key.size());
        EXPECT_GT(states[slot], 128) << "one state every fourth step for seconds";
        const std::string line = server_report.substr(at, server_report.find('\n', at) - at);
        EXPECT_NE(line.find(" left"), std::string::npos) << "disconnected at its shut-down";
    }
    // The server's order: its rider with three passages, then the games by slot.
    std::string server_order;
    {
        std::istringstream in(server_report);
        std::string line;
        while (std::getline(in, line)) {
            int slot, passed;
            if (sscanf(line.c_str(), "classified %d %d", &slot, &passed) == 2)
                server_order += " " + std::to_string(slot) + ":" + std::to_string(passed);
        }
    }
    EXPECT_EQ(server_order, " 5:3 0:0 1:0");

    int seen[2] = {-1, -1};
    for (int g = 0; g < 2; g++) {
        SCOPED_TRACE(names[g]);
        const std::string log = read_all(logs[g]);
        EXPECT_NE(log.find("Contacting server"), std::string::npos);
        EXPECT_NE(log.find("2 laps"), std::string::npos) << "the race length on entering the race";
        auto lines = rider_lines(log);
        // The other game's rider (slot 0 or 1, whichever the server gave it): states applied,
        // second after second; no other rider but the server's own.
        const int other = lines.count(0) ? 0 : 1;
        EXPECT_EQ(lines.size(), 2u);
        seen[g] = other;
        ASSERT_GE(lines[other].size(), 3u) << log;
        EXPECT_GT(lines[other].back()[0], lines[other].front()[0]);
        // The server's rider rides his line: he moved along x.
        ASSERT_GE(lines[5].size(), 3u);
        EXPECT_GT(lines[5].back()[1] - lines[5].front()[1], 4.0);
        EXPECT_EQ(last_classification(log), server_order);
        EXPECT_EQ(log.find("Server not responding"), std::string::npos);
        EXPECT_EQ(log.find("pit lane"), std::string::npos) << "the password reached the log";
        EXPECT_NE(log.find("Disconnecting"), std::string::npos) << "the server hears of the leaving";
    }
    EXPECT_NE(seen[0], seen[1]) << "each game sees the other";
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(dir);
}

} // namespace
