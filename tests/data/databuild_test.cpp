// The data-set builder writes the same bytes on every run, and the data it wrote is what the
// tests run on.
#include "data/files.h"
#include "data/stream.h"
#include "tests/data/fixture.h"

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace fixture;

namespace {

// The builder sits in the build folder, which is the tests' working folder.
const char *builder_program = "tools/kv_databuild";

int run_builder(const fs::path &out, const fs::path &digest)
{
    std::string program = builder_program, a = out.string(), b = digest.string();
    char *argv[] = {program.data(), a.data(), b.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::pair<std::string, bytes>> tree(const fs::path &root)
{
    std::vector<std::pair<std::string, bytes>> out;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            out.push_back({fs::relative(entry.path(), root).string(), read(entry.path())});
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(databuild, output_is_deterministic)
{
    if (!fs::exists(builder_program))
        GTEST_SKIP() << "no builder beside the tests";
    const char *generated = getenv("KV_TEST_DATA");
    ASSERT_TRUE(generated && *generated);
    char pattern[] = "/tmp/kv_databuild_test_XXXXXX";
    fs::path root = mkdtemp(pattern);
    ASSERT_EQ(run_builder(root / "one", root / "one.cpp"), 0);
    ASSERT_EQ(run_builder(root / "two", root / "two.cpp"), 0);
    auto one = tree(root / "one");
    EXPECT_EQ(one, tree(root / "two"));
    EXPECT_EQ(one, tree(generated));
    EXPECT_EQ(read(root / "one.cpp"), read(root / "two.cpp"));
    EXPECT_NE(read(root / "one.cpp").find(data_expected_digest), std::string::npos)
        << "the tests are linked with the digest of the data they run on";

    // A second run into the same folder empties it first: stale files go.
    write(root / "one" / "stale.txt", "left over");
    ASSERT_EQ(run_builder(root / "one", root / "one.cpp"), 0);
    EXPECT_FALSE(fs::exists(root / "one" / "stale.txt"));

    // Every gzip member of the base archive carries modification time 0.
    setenv("KV_HOME", (root / "one").c_str(), 1);
    data_files_reset();
    int members = 0;
    for (const data_file &f : data_index()) {
        if (f.offset == 0 || f.name.size() < 3 || f.name.compare(f.name.size() - 3, 3, ".gz") != 0)
            continue;
        bytes archive = read(f.container);
        ASSERT_GE(archive.size(), (size_t)f.offset + 10);
        EXPECT_EQ(archive.substr((size_t)f.offset, 2), "\x1f\x8b");
        EXPECT_EQ(archive.substr((size_t)f.offset + 4, 4), bytes(4, '\0')) << f.name;
        members++;
    }
    EXPECT_GT(members, 0);
    setenv("KV_HOME", generated, 1);
    data_files_reset();
    std::error_code error;
    fs::remove_all(root, error);
}
