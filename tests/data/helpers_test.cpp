// The console ring, interning, heap sort and MT19937.
#include "data/helpers.h"

#include <gtest/gtest.h>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

// Exercises the shared helpers through their public calls and the globals they keep. Console tests
// clear the ring first and then read it back by slot, or by age with console_shown_line, where 1
// is the newest line. The burst test also sets game_clock by hand, since expiry is judged against
// it. The sorts are checked against a known order or against each other, and the generators
// against fixed values after seeding.
TEST(Console, LongMessageIsCutOnScreen)
{
    console_clear();
    std::string text(200, 'a');
    console_print(text.c_str());
    EXPECT_EQ(strlen(console_ring.lines[0]), 127u);
    EXPECT_EQ(console_ring.write_index, 1);
    console_print("with newline\n");
    EXPECT_STREQ(console_shown_line(1), "with newline\n");
}

TEST(Console, RingWraps)
{
    console_clear();
    for (int i = 0; i < 1000; i++)
        console_print(std::to_string(i).c_str());
    // The index is back at 0 after 1000 prints, so the next line must overwrite slot 0 while "999"
    // stays readable as the line before it.
    EXPECT_EQ(console_ring.write_index, 0);
    console_print("next");
    EXPECT_STREQ(console_ring.lines[0], "next");
    EXPECT_EQ(console_ring.write_index, 1);
    EXPECT_STREQ(console_shown_line(2), "999");
}

TEST(Console, BurstHoldsThenLeavesOneByOne)
{
    console_clear();
    game_clock = 100;
    for (int i = 0; i < 6; i++)
        console_print(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(console_ring.shown, 5);
    EXPECT_STREQ(console_shown_line(5), "line 1");
    game_clock = 101.9;
    console_expire();
    EXPECT_EQ(console_ring.shown, 5);
    game_clock = 102.01;
    console_expire();
    EXPECT_EQ(console_ring.shown, 4);
    // The line that left at 102.01 restarts the wait: nothing more goes at 106.9, 4.89 s later,
    // but the next may go at 107.02.
    game_clock = 106.9;
    console_expire();
    EXPECT_EQ(console_ring.shown, 4);
    int steps = 0;
    // Steps of 5.01 s let one line go each time: 107.02, 112.03, 117.04, 122.05. The limit of 200
    // ends the loop if lines stop leaving.
    for (double t = 107.02; console_ring.shown > 0 && t < 200; t += 5.01, steps++) {
        game_clock = t;
        console_expire();
    }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(console_ring.shown, 0);
    EXPECT_EQ(console_shown_line(1), nullptr);
}

TEST(Intern, SamePointerForEqualText)
{
    // Two separate arrays, so equal pointers can only come from comparing the text.
    char a[] = "dirt";
    char b[] = "dirt";
    const char *p = string_intern(a);
    EXPECT_EQ(p, string_intern(b));
    EXPECT_NE(p, string_intern("Dirt"));
    EXPECT_NE(p, (const char *)a);
    // Further names must not move text already stored, as callers keep the pointer.
    for (int i = 0; i < 100; i++)
        string_intern(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(p, string_intern("dirt"));
}

TEST(Intern, LookupsLookAtAboutOneStoredName)
{
    // A "billboards" file of fifty thousand distinct texture names: every lookup compares a
    // stored name or two, never every name the run has kept.
    std::vector<std::string> names;
    for (int i = 0; i < 50000; i++)
        names.push_back("@billboards/tree_" + std::to_string(i) + ".png");
    size_t before = string_intern_compares;
    std::vector<const char *> stored;
    for (const std::string &n : names)
        stored.push_back(string_intern(n.c_str()));
    for (size_t i = 0; i < names.size(); i++)
        ASSERT_EQ(string_intern(names[i].c_str()), stored[i]);
    EXPECT_STREQ(stored[123], "@billboards/tree_123.png");
    // Two passes make 100000 lookups, allowed four compares each on average, 400000 in all.
    // Scanning all stored names would take over a billion in the first pass alone.
    EXPECT_LT(string_intern_compares - before, 4 * 2 * names.size());
}

static int compare_calls;
static int compare_int(const void *a, const void *b)
{
    compare_calls++;
    // The subtraction must fit in an int, as it does for the values -100 to 156 sorted here.
    return *(const int *)a - *(const int *)b;
}

struct record {
    double key;
    char name[13];
};
static int compare_record(const void *a, const void *b)
{
    double d = ((const record *)a)->key - ((const record *)b)->key;
    // Returning the sign keeps differences below 1, which a conversion to int would turn into 0,
    // meaning equal.
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

TEST(HeapSort, SortsElementsOfAnySize)
{
    compare_calls = 0;
    int one = 5;
    heap_sort(&one, 1, sizeof one, compare_int);
    heap_sort(nullptr, 0, sizeof one, compare_int);
    EXPECT_EQ(compare_calls, 0);

    std::vector<int> v;
    for (int i = 0; i < 257; i++)
        v.push_back((i * 7919) % 257 - 100);
    heap_sort(v.data(), v.size(), sizeof(int), compare_int);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    unsigned char bytes[] = {9, 3, 7, 1, 1, 0, 255};
    heap_sort(bytes, sizeof bytes, 1, [](const void *a, const void *b) {
        return *(const unsigned char *)a - *(const unsigned char *)b;
    });
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[6], 255);

    record r[] = {{3.5, "c"}, {-1, "a"}, {2, "b"}, {10, "d"}};
    heap_sort(r, 4, sizeof(record), compare_record);
    EXPECT_STREQ(r[0].name, "a");
    EXPECT_STREQ(r[1].name, "b");
    EXPECT_STREQ(r[2].name, "c");
    EXPECT_STREQ(r[3].name, "d");
}

// The typed sort leaves every element where heap_sort does, equal keys included: records
// keyed by few values, each tagged with its first place, come out in the same tag order.
TEST(HeapSort, TypedSortMovesAsHeapSort)
{
    struct tagged {
        int key, tag;
    };
    auto by_key = [](const tagged &a, const tagged &b) { return a.key > b.key ? 1 : (a.key < b.key ? -1 : 0); };
    for (size_t count : {0, 1, 2, 3, 7, 40, 257}) {
        for (int keys : {1, 3, 1000}) {
            std::vector<tagged> plain, typed;
            for (size_t i = 0; i < count; i++)
                plain.push_back({(int)((i * 7919 + 13) % 1009) % keys, (int)i});
            typed = plain;
            heap_sort(plain.data(), plain.size(), sizeof(tagged), [](const void *a, const void *b) {
                const tagged &p = *(const tagged *)a, &q = *(const tagged *)b;
                return p.key > q.key ? 1 : (p.key < q.key ? -1 : 0);
            });
            heap_sort_of(typed.data(), typed.size(), by_key);
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(typed[i].tag, plain[i].tag) << count << " elements, " << keys << " keys, at " << i;
        }
    }
}

TEST(Random, MatchesReferenceMt19937)
{
    // The reference generator seeded with 5489 gives 3499211612 first and 4123659995 as its 10000th output.
    random_seed(5489u);
    EXPECT_EQ(random_next(), 3499211612u);
    // One draw above and 9998 here make the next one the 10000th.
    for (int i = 2; i < 10000; i++)
        random_next();
    EXPECT_EQ(random_next(), 4123659995u);
    random_seed(1234u);
    uint32_t a = random_next(), b = random_next();
    random_seed(1234u);
    EXPECT_EQ(random_next(), a);
    EXPECT_EQ(random_next(), b);
}

TEST(Random, FifteenBitRand)
{
    rand15_seed(1);
    EXPECT_EQ(rand15(), 41); // the classic runtime's first value for seed 1
    for (int i = 0; i < 1000; i++) {
        int r = rand15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}
