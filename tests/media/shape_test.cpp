// Collision shapes: the ".shp" reader, templates and instances.
#include "media/shape.h"

#include "tests/data/fixture.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by a macro and Clang through __has_feature. The Clang test
// stays nested, because a compiler without __has_feature could not parse it in one combined
// condition.
#define KV_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECKER 1
#endif
#endif

// POSIX leaves the declaration of environ to the program that uses it.
extern char **environ;

using namespace fixture;
using shapes = folders;

namespace {

// Frees one loaded instance at the end of the scope, also when a failed ASSERT returns early from
// the test. free() accepts null, so a failed load needs no check here.
struct shape_owner {
    shape *s = nullptr;
    explicit shape_owner(shape *p) : s(p) {}
    ~shape_owner() { free(s); }
};

} // namespace

TEST_F(shapes, reads_spheres_and_bounding_radius)
{
    // The first number is the count, then come seven numbers for a sphere: x, y, z, radius,
    // friction, stiffness, damping.
    write(data / "one.shp", "1\n0 3 0\n1 0.8 1000 10\n");
    shape_owner s(shape_load("@one.shp"));
    ASSERT_TRUE(s.s);
    EXPECT_STREQ(shape_name(s.s), "@one.shp");
    ASSERT_EQ(s.s->count, 1);
    const collision_sphere &sp = s.s->spheres[0];
    EXPECT_EQ(sp.x, 0);
    EXPECT_EQ(sp.y, 3);
    EXPECT_EQ(sp.z, 0);
    EXPECT_EQ(sp.radius, 1);
    EXPECT_FLOAT_EQ(sp.friction, 0.8f);
    EXPECT_EQ(sp.stiffness, 1000);
    EXPECT_EQ(sp.damping, 10);
    // The bounding radius is measured from the origin: the centre lies 3 away and the sphere adds
    // 1, which gives 4.
    EXPECT_FLOAT_EQ(shape_radius(s.s), 4);

    // Line breaks carry no meaning, and the last number may end the file without a newline.
    write(data / "two.shp", "2  3 4 0  0.5 1 2 3\n -1 0 0 2 1 2 3");
    shape_owner t(shape_load("@two.shp"));
    ASSERT_TRUE(t.s);
    EXPECT_EQ(t.s->count, 2);
    // The larger reach wins: the first sphere gives sqrt(9 + 16) + 0.5 = 5.5, the second only 1 +
    // 2 = 3.
    EXPECT_FLOAT_EQ(shape_radius(t.s), 5.5f);

    // A count of zero is a valid shape with radius 0, not an error.
    write(data / "none.shp", "0\n");
    shape_owner u(shape_load("@none.shp"));
    ASSERT_TRUE(u.s);
    EXPECT_EQ(u.s->count, 0);
    EXPECT_EQ(shape_radius(u.s), 0);

    // Shapes in archives, gzip-compressed, as the data set ships them.
    write(data / "shapes.saf", saf({{"generic_test.shp.gz", gzip("1 0 0 0 2 1 1 1")}}));
    // The archive was written after earlier loads, so the file lookup is reset before a name
    // inside it is asked for.
    data_files_reset();
    shape_owner v(shape_load("@generic_test.shp"));
    ASSERT_TRUE(v.s);
    EXPECT_FLOAT_EQ(shape_radius(v.s), 2);
}

TEST_F(shapes, instances_share_one_template)
{
    write(data / "shared.shp", "2\n1 2 3 0.5 1 1 1\n4 5 6 0.5 1 1 1\n");
    shape_owner a(shape_load("@shared.shp"));
    shape_owner b(shape_load("@shared.shp"));
    ASSERT_TRUE(a.s && b.s);
    EXPECT_NE(a.s, b.s);
    EXPECT_NE(a.s->spheres, b.s->spheres);
    ASSERT_TRUE(a.s->template_shape);
    EXPECT_EQ(a.s->template_shape, b.s->template_shape);
    // The template has no template of its own, which tells it apart from an instance.
    EXPECT_EQ(a.s->template_shape->template_shape, nullptr);
    // A write through one instance must reach neither the other instance nor the template they
    // share.
    a.s->spheres[0].x = 100;
    EXPECT_EQ(b.s->spheres[0].x, 1);
    EXPECT_EQ(a.s->template_shape->spheres[0].x, 1);
    // The template is kept: a changed file does not change later instances.
    write(data / "shared.shp", "0\n");
    shape_owner c(shape_load("@shared.shp"));
    EXPECT_EQ(c.s->count, 2);
}

TEST_F(shapes, rejected_files_cache_nothing)
{
    // The last sphere lacks its damping.
    write(data / "short.shp", "2\n0 0 0 1 1 1 1\n0 0 0 1 1 1\n");
    EXPECT_EQ(shape_load("@short.shp"), nullptr);
    write(data / "short.shp", "2\n0 0 0 1 1 1 1\n0 0 0 1 1 1 1\n");
    // The same name loads once the file is complete, so the failure before it was not remembered.
    shape_owner fixed(shape_load("@short.shp"));
    ASSERT_TRUE(fixed.s);
    EXPECT_EQ(fixed.s->count, 2);

    // In turn: an empty file, no number at all, a negative count, a word where the friction
    // belongs, and three spheres promised with one given.
    const char *bad[] = {"", "x", "-1\n", "1\n0 0 0 1 x 1 1\n", "3\n1 2 3 4 5 6 7\n"};
    for (const char *text : bad) {
        write(data / "bad.shp", text);
        EXPECT_EQ(shape_load((data / "bad.shp").c_str()), nullptr) << text;
    }
    EXPECT_EQ(shape_load("@missing.shp"), nullptr);
    EXPECT_EQ(shape_load(nullptr), nullptr);
}

TEST_F(shapes, counts_beyond_the_file_are_refused_before_allocating)
{
    // Each count would ask for gigabytes; the file holds a handful of bytes.
    const char *counts[] = {"2000000000\n0 0 0 1 1 1 1\n", "2147483647", "99999999\n1 2 3"};
    for (const char *text : counts) {
        write(data / "huge.shp", text);
        EXPECT_EQ(shape_load((data / "huge.shp").c_str()), nullptr) << text;
    }
    // The count is also checked for an archive member and for gzip data, where the size of the
    // file on disk is not the size of the text.
    write(data / "huge.saf", saf({{"huge_member.shp", "100000000 1 1 1 1 1 1 1"}}));
    write(data / "huge_gz.shp.gz", gzip("2000000000 1 1 1 1 1 1 1"));
    data_files_reset();
    EXPECT_EQ(shape_load("@huge_member.shp"), nullptr);
    EXPECT_EQ(shape_load("@huge_gz.shp"), nullptr);
}

// The leak checker runs when a process ends; the sanitizer build runs the tests without it,
// so a child of this program runs with it and must end clean after loading shapes.
constexpr const char *leak_child_flag = "KV_SHAPE_LEAK_CHILD";

TEST_F(shapes, leak_check_child)
{
    // Only the parent test sets this variable, so an ordinary run of the whole program skips the
    // child's part.
    if (!getenv(leak_child_flag))
        GTEST_SKIP() << "run by templates_are_freed_at_exit";
    write(data / "a.shp", "1 0 0 0 1 1 1 1\n");
    write(data / "b.shp", "2 0 0 0 1 1 1 1 0 1 0 1 1 1 1\n");
    // The repeated name makes the third load reuse a template, so both the first and a later
    // instance of it are covered.
    for (const char *name : {"@a.shp", "@b.shp", "@a.shp"})
        free(shape_load(name));
    // exit() does not return to the test framework, so the fixture is torn down by hand first.
    // exit() still runs the exit handlers, and the leak check comes with them.
    TearDown();
    exit(0);
}

TEST(shape_cache, templates_are_freed_at_exit)
{
#ifndef KV_LEAK_CHECKER
    GTEST_SKIP() << "needs the leak checker of the sanitizer build";
#else
    std::vector<std::string> env;
    // An inherited ASAN_OPTIONS is left out, so that the one added below is the only one the child
    // sees. 13 is the length of "ASAN_OPTIONS=".
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "ASAN_OPTIONS=", 13))
            env.push_back(*e);
    env.push_back("ASAN_OPTIONS=detect_leaks=1:exitcode=23");
    env.push_back(std::string(leak_child_flag) + "=1");
    // These pointers lead into the strings of env, so env must be complete before they are taken
    // and must outlive the spawn.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=shapes.leak_check_child";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    // On Linux this path names the running program, so the child is the same build with the same
    // tests.
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to compare. A leak gives the 23 set above, a
    // clean end gives 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the leak checker found memory left at exit";
#endif
}
