// The race soak: long robot races on the sample tracks, each watched at every step (no abort,
// no body that is not finite or faster than 300 ft/s, every rider within his ropes of his bike)
// and measured (finishers and laps, lap times, crashes per robot and lap, the share of race
// time in recovery and in crashes, the longest stall without a gate, the fastest body, the
// farthest rider from his seat). Every race runs in a process of its own, so a race that
// aborts is reported as such and the others go on.
//
//   build/bench/race_soak                      40 robots, 20 minutes, 3 line-ups on each track
//   build/bench/race_soak --minutes 1 --lineups 1 --tracks pebblepit
//
//   build/bench/race_soak --laps 3 --minutes 30 --skills 0,1,2   three-lap races at every skill
//
// Options: --tracks a,b  --robots N  --minutes M | --seconds S  --lineups K (seeds from --seed,
// each line-up turning the mix of bikes one slot on)  --seed S  --skill 0..2 | --skills a,b
// --laps N (races of N laps, run until every robot has finished; the time is then a cap)
// --grace S (more time to finish after the time is up)  --jobs J (races at once; the number
// of cores).
// KV_HOME defaults to the data set beside the build (build/gamedata); the races' own files
// (results.txt) go to a temporary home folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/race_soak.h"
#include "sim/world.h"

namespace {

struct job {
    soak_setup setup;
    soak_report report;
    pid_t pid = -1;
    int pipe_in = -1;
    int status = 0;
    bool done = false;
};

void usage()
{
    fprintf(stderr, "usage: race_soak [--tracks a,b] [--robots N] [--minutes M | --seconds S] [--lineups K]\n"
                    "                 [--seed S] [--skill 0..2 | --skills a,b] [--laps N] [--grace S] [--jobs J]\n");
    exit(2);
}

std::vector<std::string> split(const char *list)
{
    std::vector<std::string> out;
    std::string item;
    for (const char *p = list;; p++) {
        if (*p == ',' || *p == 0) {
            if (!item.empty())
                out.push_back(item);
            item.clear();
            if (*p == 0)
                break;
        } else {
            item += *p;
        }
    }
    return out;
}

// The data set beside the program (build/bench/race_soak -> build/gamedata).
void default_data_folder()
{
    const char *home = getenv("KV_HOME");
    if (home && *home)
        return;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/')) + "/gamedata";
    setenv("KV_HOME", dir.c_str(), 1);
}

void start(job &j)
{
    int fd[2];
    if (pipe(fd) != 0) {
        perror("pipe");
        exit(1);
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid == 0) {
        close(fd[0]);
        soak_report r;
        if (world_create())
            r = soak_run(j.setup);
        ssize_t left = sizeof r;
        const char *p = (const char *)&r;
        while (left > 0) {
            ssize_t w = write(fd[1], p, left);
            if (w <= 0)
                _exit(1);
            p += w, left -= w;
        }
        _exit(0);
    }
    close(fd[1]);
    j.pid = pid;
    j.pipe_in = fd[0];
}

// The race's report from its pipe, once its process has ended with `status`.
void collect(job &j, int status)
{
    size_t got = 0;
    char *p = (char *)&j.report;
    while (got < sizeof j.report) {
        ssize_t n = read(j.pipe_in, p + got, sizeof j.report - got);
        if (n <= 0)
            break;
        got += n;
    }
    close(j.pipe_in);
    if (got != sizeof j.report)
        j.report = {};
    j.status = status;
    j.done = true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> tracks = {"copperhollow", "pebblepit"};
    int robots = 40, lineups = 3, laps = 0, jobs = (int)sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<int> skills = {2};
    float seconds = 20 * 60, grace = 0;
    unsigned seed = 1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            usage();
        if (!strcmp(a, "--tracks"))
            tracks = split(v);
        else if (!strcmp(a, "--robots"))
            robots = atoi(v);
        else if (!strcmp(a, "--minutes"))
            seconds = 60 * (float)atof(v);
        else if (!strcmp(a, "--seconds"))
            seconds = (float)atof(v);
        else if (!strcmp(a, "--lineups"))
            lineups = atoi(v);
        else if (!strcmp(a, "--seed"))
            seed = (unsigned)strtoul(v, nullptr, 10);
        else if (!strcmp(a, "--skill"))
            skills = {atoi(v)};
        else if (!strcmp(a, "--skills")) {
            skills.clear();
            for (const std::string &k : split(v))
                skills.push_back(atoi(k.c_str()));
        } else if (!strcmp(a, "--laps"))
            laps = atoi(v);
        else if (!strcmp(a, "--grace"))
            grace = (float)atof(v);
        else if (!strcmp(a, "--jobs"))
            jobs = atoi(v);
        else
            usage();
        i++;
    }
    if (tracks.empty() || skills.empty() || robots < 1 || robots > 40 || lineups < 1 || !(seconds > 0) || jobs < 1 ||
        laps < 0)
        usage();
    for (int k : skills)
        if (k < 0 || k > 2)
            usage();
    default_data_folder();
    char home[] = "/tmp/kv_soak.XXXXXX";
    if (!mkdtemp(home)) {
        perror("mkdtemp");
        return 1;
    }
    setenv("XDG_DATA_HOME", home, 1);

    std::vector<job> all;
    for (int skill : skills)
        for (const std::string &t : tracks)
            for (int k = 0; k < lineups; k++) {
                job j;
                j.setup.track = strdup(t.c_str());
                j.setup.robots = robots;
                j.setup.seconds = seconds;
                j.setup.seed = seed + k;
                j.setup.rotation = k;
                j.setup.skill = skill;
                j.setup.grace = grace;
                j.setup.laps = laps;
                all.push_back(j);
            }
    if (laps > 0)
        printf("race soak: %d robots, %d-lap races (at most %.0f s), %d line-up(s) on each of %zu track(s)\n", robots,
               laps, seconds, lineups, tracks.size());
    else
        printf("race soak: %d robots, %.0f s of race time, %d line-up(s) on each of %zu track(s)\n", robots, seconds,
               lineups, tracks.size());
    size_t next = 0, running = 0, finished = 0;
    while (finished < all.size()) {
        while (running < (size_t)jobs && next < all.size()) {
            start(all[next++]);
            running++;
        }
        // Collect whichever race ends first (the small report waits in its pipe).
        int status;
        pid_t pid = wait(&status);
        for (job &j : all)
            if (j.pid == pid && !j.done) {
                collect(j, status);
                running--;
                finished++;
            }
    }

    soak_print_header(stdout);
    int failures = 0;
    for (const job &j : all) {
        if (WIFSIGNALED(j.status)) {
            printf("%-13s %5u %3d  ABORTED by signal %d (%s)\n", j.setup.track, (unsigned)j.setup.seed,
                   j.setup.rotation, WTERMSIG(j.status), strsignal(WTERMSIG(j.status)));
            failures++;
            continue;
        }
        soak_print_row(stdout, j.setup, j.report);
        const soak_report &r = j.report;
        failures += !r.started || r.not_finite || r.too_fast || r.beyond_rope || r.resets;
    }
    printf("%d of %zu races %s\n", failures, all.size(), failures ? "FAILED (abort, NaN, speed, rope or reset)" : "failed");
    return failures ? 1 : 0;
}
