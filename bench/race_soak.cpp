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
//   build/bench/race_soak --learn 3 --trials 3 --laps 3 --minutes 10 --lineups 2   line learning:
//       per track and line-up three robots-only races on the lines as they are, three races in
//       which slot 0 is a human rider driven by the robot driver (the learner takes his clean
//       passes as lanes) and that keep what they learn, then three robots-only races on the
//       lines learnt; and beside it the control, robots only in the middle races too (what the
//       robots' own test runs teach; it shares the before races, which learn nothing). Each
//       sequence has a home folder of its own. A summary per track and skill pools the line-ups:
//       means and spreads of the before races, of the after races with and without the human,
//       their differences with standard errors, and the human's own laps.
//
// Options: --tracks a,b  --robots N  --minutes M | --seconds S  --lineups K (seeds from --seed,
// each line-up turning the mix of bikes one slot on)  --seed S  --skill 0..2 | --skills a,b
// --laps N (races of N laps, run until every robot has finished; the time is then a cap)
// --grace S (more time to finish after the time is up)  --jobs J (races at once; the number
// of cores)  --learn K (learning sequences with K teaching races)  --teacher SLOT (the human's
// grid slot in them, 0 by default)  --trials N (races before and after, 1 by default)  --alone
// (the human rides his races alone: no traffic in his passes, no robot runs between the before
// and after races, so no control either)  --teacher-speed F (a braver human: the lanes he picks
// join his path with their target speeds times F)  --settle K (K robots-only races after the
// teaching ones, in the control too, that keep what they learn, so the taught lanes can gather
// the tests the best lines ask of them)  --practice (the settling races are practice races:
// every robot rides as the tester, who runs the lanes run least, so the taught ones most)  --keep-lanes K (every sequence starts from
// the lines with only the K middle lanes of every row but the start's)  --first K (the
// line-ups start at the K-th, counted from 0: seed + K, the mix K slots on)  --stalls S (under
// each race, its stalls of S seconds and more and what the robots did through them)
// --trace SLOT (that robot's state twice a second, to stderr).
// KV_HOME defaults to the data set beside the build (build/gamedata); the races' own files
// (results.txt) go to a temporary home folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/race_soak.h"
#include "sim/world.h"

namespace {

struct job {
    soak_setup setup;
    soak_report report;
    // A learning sequence: its teaching races (-1: a single race), whether a human teaches
    // in them, and the reports of its races.
    int teaching = -1;
    int teacher = -1;
    int trials = 1;
    int alone = 0;
    float teacher_speed = 1;
    int keep_lanes = 0;
    int settle = 0;
    int practice = 0;
    int skip_before = 0;
    std::vector<soak_report> sequence;
    pid_t pid = -1;
    int pipe_in = -1;
    int status = 0;
    bool done = false;
};

void usage()
{
    fprintf(stderr, "usage: race_soak [--tracks a,b] [--robots N] [--minutes M | --seconds S] [--lineups K]\n"
                    "                 [--seed S] [--skill 0..2 | --skills a,b] [--laps N] [--grace S] [--jobs J]\n"
                    "                 [--learn K [--teacher SLOT] [--teacher-speed F] [--keep-lanes K]\n"
                    "                  [--trials N] [--settle K [--practice]] [--alone]]\n"
                    "                 [--first K] [--stalls S] [--trace SLOT]\n");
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

bool send(int fd, const void *bytes, size_t size)
{
    const char *p = (const char *)bytes;
    while (size > 0) {
        ssize_t w = write(fd, p, size);
        if (w <= 0)
            return false;
        p += w, size -= (size_t)w;
    }
    return true;
}

bool receive(int fd, void *bytes, size_t size)
{
    char *p = (char *)bytes;
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n, size -= (size_t)n;
    }
    return true;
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
        std::vector<soak_report> reports(1);
        if (j.teaching < 0) {
            if (world_create())
                reports[0] = soak_run(j.setup);
        } else {
            // A home folder of its own inside the soak's, for this sequence's lines files.
            std::string home = std::string(getenv("XDG_DATA_HOME")) + "/learn.XXXXXX";
            reports.clear();
            if (mkdtemp(home.data()) && world_create()) {
                soak_learn_setup learn;
                learn.race = j.setup;
                learn.teaching = j.teaching;
                learn.teacher = j.teacher;
                learn.trials = j.trials;
                learn.alone = j.alone;
                learn.teacher_speed = j.teacher_speed;
                learn.skip_before = j.skip_before;
                learn.keep_lanes = j.keep_lanes;
                learn.settle = j.settle;
                learn.practice = j.practice;
                learn.home = home.c_str();
                reports = soak_learn_run(learn);
            }
        }
        size_t count = reports.size();
        if (!send(fd[1], &count, sizeof count) || !send(fd[1], reports.data(), count * sizeof(soak_report)))
            _exit(1);
        _exit(0);
    }
    close(fd[1]);
    j.pid = pid;
    j.pipe_in = fd[0];
}

// The race's report from its pipe, once its process has ended with `status`.
void collect(job &j, int status)
{
    size_t count = 0;
    j.sequence.clear();
    // A race writes one report; a sequence one per race (a handful).
    if (receive(j.pipe_in, &count, sizeof count) && count <= 128) {
        j.sequence.resize(count);
        if (!receive(j.pipe_in, j.sequence.data(), count * sizeof(soak_report)))
            j.sequence.clear();
    }
    close(j.pipe_in);
    j.report = j.sequence.empty() ? soak_report{} : j.sequence[0];
    j.status = status;
    j.done = true;
}

// The figures of a set of races, one value per race each, for means and spreads.
struct figures {
    std::vector<double> median, fastest, crashes, recovery, taught;
    int tests = 0, failures = 0, taught_tests = 0, taught_failures = 0;
    void add(const soak_report &r)
    {
        median.push_back(r.lap_median);
        fastest.push_back(r.lap_min);
        crashes.push_back(r.crashes_per_robot_lap);
        recovery.push_back(100.0 * r.recovery_share);
        taught.push_back(r.picks ? 100.0 * r.picks_taught / r.picks : 0);
        tests += r.lane_tests, failures += r.lane_failures;
        taught_tests += r.taught_tests, taught_failures += r.taught_failures;
    }
    void add(const figures &o)
    {
        for (auto [to, from] : {std::pair{&median, &o.median}, {&fastest, &o.fastest}, {&crashes, &o.crashes},
                                {&recovery, &o.recovery}, {&taught, &o.taught}})
            to->insert(to->end(), from->begin(), from->end());
        tests += o.tests, failures += o.failures;
        taught_tests += o.taught_tests, taught_failures += o.taught_failures;
    }
    int n() const { return (int)median.size(); }
};

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / (double)v.size();
}

// The sample standard deviation (0 for fewer than two values).
double spread(const std::vector<double> &v)
{
    if (v.size() < 2)
        return 0;
    double m = mean(v), s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / (double)(v.size() - 1));
}

// The standard error of the difference of two means.
double difference_error(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.empty() || b.empty())
        return 0;
    double sa = spread(a), sb = spread(b);
    return std::sqrt(sa * sa / (double)a.size() + sb * sb / (double)b.size());
}

// Failures per graded run, in percent.
double failure_rate(int tests, int failures)
{
    return tests + failures > 0 ? 100.0 * failures / (double)(tests + failures) : 0;
}

// The teacher's laps in a set of teaching races, beside the robots' laps in the same races.
struct teaching_figures {
    std::vector<double> median, fastest, robots_median, lanes;
    int laps = 0, crashes = 0, races = 0;
    void add(const soak_report &r)
    {
        races++;
        if (r.teacher_laps > 0) {
            median.push_back(r.teacher_lap_median);
            fastest.push_back(r.teacher_lap_min);
        }
        robots_median.push_back(r.lap_median);
        lanes.push_back(r.lanes_learnt);
        laps += r.teacher_laps, crashes += r.teacher_crashes;
    }
};

// One line of means and spreads, then nothing else: "lap median 45.9 ± 1.2" and so on.
void print_figures(const char *track, int skill, const char *what, const figures &f)
{
    printf("%-13s %3d %-16s %5d %7.2f ± %-5.2f %7.2f ± %-5.2f %6.3f ± %-6.3f %5.1f ± %-4.1f%% %6.1f%% %9.1f%% %7.1f%%\n",
           track, skill, what, f.n(), mean(f.median), spread(f.median), mean(f.fastest), spread(f.fastest),
           mean(f.crashes), spread(f.crashes), mean(f.recovery), spread(f.recovery), mean(f.taught),
           failure_rate(f.taught_tests, f.taught_failures),
           failure_rate(f.tests - f.taught_tests, f.failures - f.taught_failures));
}

// The differences of means between two sets, each with its standard error.
void print_difference(const char *what, const figures &a, const figures &b)
{
    if (a.n() == 0 || b.n() == 0)
        return;
    auto d = [](const std::vector<double> &x, const std::vector<double> &y) {
        return std::pair{mean(x) - mean(y), difference_error(x, y)};
    };
    auto [m, me] = d(a.median, b.median);
    auto [f, fe] = d(a.fastest, b.fastest);
    auto [c, ce] = d(a.crashes, b.crashes);
    auto [r, re] = d(a.recovery, b.recovery);
    printf("  %-26s lap median %+6.2f ± %4.2f s (%+.1f se), fastest %+6.2f ± %4.2f s, crashes/lap %+6.3f ± %5.3f "
           "(%+.1f se), recovery %+5.1f ± %3.1f%% (%+.1f se)\n",
           what, m, me, me > 0 ? m / me : 0, f, fe, c, ce, ce > 0 ? c / ce : 0, r, re, re > 0 ? r / re : 0);
}

// A track and skill of the pooled summary: every line-up's before races, after races of the
// taught sequences and of the controls, and the teacher's laps.
struct learning_group {
    const char *track = "";
    int skill = 0;
    figures before, taught, control;
    figures settle_taught, settle_control; // the settling races of each kind
    bool practice = false;                 // they were practice races
    teaching_figures teacher;
};

// A learning sequence's rows, then the means of its before and after races set side by side;
// at the end the pooled summary per track and skill.
int print_learning(const std::vector<job> &all)
{
    soak_print_learn_header(stdout);
    int failures = 0;
    std::vector<learning_group> groups;
    figures shared_before; // the before races of the last taught sequence, which its control shares
    for (const job &j : all) {
        const bool taught = j.teacher >= 0;
        const char *kind = taught ? "taught" : "control";
        learning_group *g = nullptr;
        for (learning_group &x : groups)
            if (!strcmp(x.track, j.setup.track) && x.skill == j.setup.skill)
                g = &x;
        if (!g) {
            groups.push_back(learning_group{j.setup.track, j.setup.skill, {}, {}, {}, {}, {}, false, {}});
            g = &groups.back();
        }
        if (WIFSIGNALED(j.status)) {
            printf("%-13s %5u %3d  %s sequence ABORTED by signal %d (%s)\n", j.setup.track, (unsigned)j.setup.seed,
                   j.setup.rotation, kind, WTERMSIG(j.status), strsignal(WTERMSIG(j.status)));
            failures++;
            if (taught)
                shared_before = figures{}; // its control has no before races to set against
            continue;
        }
        const std::vector<soak_report> &s = j.sequence;
        const int first = j.skip_before ? j.trials : 0; // the index of the first race run
        const int total = 2 * j.trials + j.teaching + j.settle - first;
        if ((int)s.size() != total) {
            printf("%-13s %5u %3d  %s sequence ended after %zu races\n", j.setup.track, (unsigned)j.setup.seed,
                   j.setup.rotation, kind, s.size());
            failures++;
        }
        figures before, after;
        std::vector<float> ready; // taught lanes the best lines may name, at each after race
        for (int i = 0; i < (int)s.size(); i++) {
            const int k = i + first;
            char what[32];
            soak_setup shown = j.setup;
            if (k < j.trials) {
                snprintf(what, sizeof what, "before%d", k + 1);
                before.add(s[i]);
            } else if (k < j.trials + j.teaching) {
                snprintf(what, sizeof what, "%s%d", taught ? "teach" : "self", k - j.trials + 1);
                shown.teacher = j.teacher;
                if (taught)
                    g->teacher.add(s[i]);
            } else if (k < j.trials + j.teaching + j.settle) {
                snprintf(what, sizeof what, "%s%d", j.practice ? "pract" : "settle", k - j.trials - j.teaching + 1);
                (taught ? g->settle_taught : g->settle_control).add(s[i]);
                g->practice = j.practice;
            } else {
                snprintf(what, sizeof what, "after%d", k - j.trials - j.teaching - j.settle + 1);
                after.add(s[i]);
                ready.push_back(s[i].taught_ready);
            }
            soak_print_learn_row(stdout, what, shown, s[i], i > 0 ? soak_best_changes(s[i - 1], s[i]) : 0);
            const soak_report &r = s[i];
            failures += !r.started || r.not_finite || r.too_fast || r.beyond_rope || r.resets;
        }
        if (j.skip_before)
            before = shared_before;
        else if (taught)
            shared_before = before, g->before.add(before);
        else
            g->before.add(before);
        (taught ? g->taught : g->control).add(after);
        if (before.n() > 0 && after.n() > 0)
            printf("  %-7s %s line-up %d, %d race(s) each: lap median %.1f ± %.1f -> %.1f ± %.1f s, fastest %.1f -> "
                   "%.1f s, crashes/lap %.3f -> %.3f, recovery %.1f%% -> %.1f%%; after: picks of taught lanes %.0f%%, "
                   "failed runs on taught lanes %.0f%%, on the others %.0f%%\n",
                   kind, j.setup.track, j.setup.rotation, after.n(), mean(before.median), spread(before.median),
                   mean(after.median), spread(after.median), mean(before.fastest), mean(after.fastest),
                   mean(before.crashes), mean(after.crashes), mean(before.recovery), mean(after.recovery),
                   mean(after.taught), failure_rate(after.taught_tests, after.taught_failures),
                   failure_rate(after.tests - after.taught_tests, after.failures - after.taught_failures));
        if (taught && !s.empty())
            printf("  %-7s %s line-up %d: the after races ride %d taught lane(s), %d with %d+ tests (most %d), the "
                   "best lines name %d\n",
                   kind, j.setup.track, j.setup.rotation, s.back().taught_held, s.back().taught_ready, soak_named_tests,
                   s.back().taught_tests_most, s.back().best_taught);
    }

    printf("\nlearning summary: per race the robots' lap median and fastest lap (s), crashes per robot and lap, "
           "share of race time in recovery, picks of taught lanes, failed runs on taught lanes and on the others; "
           "mean ± sd over the races of every line-up; differences of means ± their standard error\n");
    printf("%-13s %3s %-16s %5s %15s %15s %17s %14s %7s %10s %8s\n", "track", "skl", "races", "n", "lap median",
           "fastest", "crashes/lap", "recovery", "picks", "fail tgt", "others");
    for (const learning_group &g : groups) {
        print_figures(g.track, g.skill, "before", g.before);
        if (g.control.n() > 0)
            print_figures(g.track, g.skill, "after control", g.control);
        if (g.taught.n() > 0)
            print_figures(g.track, g.skill, "after taught", g.taught);
        print_difference("after taught - before:", g.taught, g.before);
        print_difference("after taught - control:", g.taught, g.control);
        print_difference("after control - before:", g.control, g.before);
        // The settling races right after the teaching, against the control's.
        const char *settling = g.practice ? "practice" : "settling";
        char label[40];
        if (g.settle_control.n() > 0) {
            snprintf(label, sizeof label, "%s control", settling);
            print_figures(g.track, g.skill, label, g.settle_control);
        }
        if (g.settle_taught.n() > 0) {
            snprintf(label, sizeof label, "%s taught", settling);
            print_figures(g.track, g.skill, label, g.settle_taught);
        }
        snprintf(label, sizeof label, "%s taught - control:", settling);
        print_difference(label, g.settle_taught, g.settle_control);
        const teaching_figures &t = g.teacher;
        if (t.races > 0)
            printf("  the teacher in %d teaching race(s): lap median %.2f ± %.2f s, fastest %.2f s (the robots' lap "
                   "median in the same races %.2f ± %.2f s, in the before races %.2f s; their fastest before %.2f s), "
                   "%d crash(es) in %d laps, lanes learnt %.1f a race\n",
                   t.races, mean(t.median), spread(t.median), mean(t.fastest), mean(t.robots_median),
                   spread(t.robots_median), mean(g.before.median), mean(g.before.fastest), t.crashes, t.laps,
                   mean(t.lanes));
    }
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> tracks = {"copperhollow", "pebblepit"};
    int robots = 40, lineups = 3, laps = 0, jobs = (int)sysconf(_SC_NPROCESSORS_ONLN), learn = -1, teacher = 0,
        trials = 1, alone = 0, first = 0, trace = -1, keep_lanes = 0, settle = 0, practice = 0;
    float stalls = -1;
    std::vector<int> skills = {2};
    float seconds = 20 * 60, grace = 0, teacher_speed = 1;
    unsigned seed = 1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--alone")) {
            alone = 1; // takes no value
            continue;
        }
        if (!strcmp(a, "--practice")) {
            practice = 1; // takes no value
            continue;
        }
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
        else if (!strcmp(a, "--learn"))
            learn = atoi(v);
        else if (!strcmp(a, "--teacher"))
            teacher = atoi(v);
        else if (!strcmp(a, "--trials"))
            trials = atoi(v);
        else if (!strcmp(a, "--keep-lanes"))
            keep_lanes = atoi(v);
        else if (!strcmp(a, "--settle"))
            settle = atoi(v);
        else if (!strcmp(a, "--teacher-speed"))
            teacher_speed = (float)atof(v);
        else if (!strcmp(a, "--first"))
            first = atoi(v);
        else if (!strcmp(a, "--stalls"))
            stalls = (float)atof(v);
        else if (!strcmp(a, "--trace"))
            trace = atoi(v);
        else
            usage();
        i++;
    }
    if (tracks.empty() || skills.empty() || robots < 1 || robots > 40 || lineups < 1 || !(seconds > 0) || jobs < 1 ||
        laps < 0 || (learn != -1 && (learn < 0 || learn > 60)) || teacher < 0 || teacher >= robots ||
        trials < 1 || trials > 20 || first < 0 || keep_lanes < 0 || settle < 0 || settle > 60 ||
        !(teacher_speed >= 0.5f && teacher_speed <= 2))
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
            for (int k = first; k < first + lineups; k++) {
                job j;
                j.setup.track = strdup(t.c_str());
                j.setup.robots = robots;
                j.setup.seconds = seconds;
                j.setup.seed = seed + k;
                j.setup.rotation = k;
                j.setup.skill = skill;
                j.setup.grace = grace;
                j.setup.laps = laps;
                j.setup.trace_slot = trace;
                if (learn < 0) {
                    all.push_back(j);
                    continue;
                }
                // The sequence with the human teacher, and its robots-only control.
                j.teaching = learn;
                j.teacher = teacher;
                j.trials = trials;
                j.alone = alone;
                j.teacher_speed = teacher_speed;
                j.keep_lanes = keep_lanes;
                j.settle = alone ? 0 : settle;
                j.practice = practice;
                all.push_back(j);
                // Alone, the teacher leaves no robot runs behind: the before and after races
                // differ only by his lanes, and there is nothing for a control to show.
                // The control's before races would be the same as these: it shares them.
                if (!alone) {
                    j.teacher = -1;
                    j.skip_before = 1;
                    all.push_back(j);
                }
            }
    if (learn >= 0)
        printf("race soak, learning: %d robots; %d robots-only race(s), %d teaching race(s) (human in slot %d, "
               "his target speeds %.2f times a robot's%s; robots only in the control), %d robots-only race(s)\n",
               robots, trials, learn, teacher, teacher_speed, alone ? ", alone" : "", trials);
    if (learn >= 0 && settle > 0 && !alone)
        printf("race soak, learning: %d robots-only race(s) after the teaching ones keep what they learn, in the "
               "control too\n",
               settle);
    if (learn >= 0 && settle > 0 && !alone && practice)
        printf("race soak, learning: they are practice races (every robot a tester)\n");
    if (learn >= 0 && keep_lanes > 0)
        printf("race soak, learning: every sequence starts from the lines with %d lane(s) in every row but the "
               "start's\n",
               keep_lanes);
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

    if (learn >= 0) {
        int failures = print_learning(all);
        printf("the sequences' lines files stay in %s/learn.*\n", home);
        printf("%d of %zu sequences %s\n", failures, all.size(),
               failures ? "FAILED (abort, NaN, speed, rope or reset)" : "failed");
        return failures ? 1 : 0;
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
        if (stalls >= 0)
            soak_print_stalls(stdout, j.report, stalls);
        const soak_report &r = j.report;
        failures += !r.started || r.not_finite || r.too_fast || r.beyond_rope || r.resets;
    }
    printf("%d of %zu races %s\n", failures, all.size(), failures ? "FAILED (abort, NaN, speed, rope or reset)" : "failed");
    return failures ? 1 : 0;
}
