// The data-set builder runs in every build: the whole data set (tracks, lines, models and
// their levels, textures, fonts, sky) should take a few seconds at most. Runs the builder
// beside this program into a scratch folder.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// The builder of this build folder: bench/.. /tools/kv_databuild.
fs::path builder_path()
{
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    return fs::path(std::string(self, (size_t)n)).parent_path().parent_path() / "tools" / "kv_databuild";
}

int run(const fs::path &program, const fs::path &out, const fs::path &digest)
{
    std::string p = program.string(), a = out.string(), b = digest.string();
    char *argv[] = {p.data(), a.data(), b.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void databuild_whole_data_set(benchmark::State &state)
{
    fs::path program = builder_path();
    char pattern[] = "/tmp/kv_databuild_bench_XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir || !fs::exists(program)) {
        state.SkipWithError("no builder beside the benchmark");
        return;
    }
    fs::path root = dir;
    for (auto _ : state)
        if (run(program, root / "data", root / "digest.cpp") != 0) {
            state.SkipWithError("the builder failed");
            break;
        }
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(databuild_whole_data_set)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
