// The search folders, the file index and its precedence, ".saf" directories, "@" names,
// renaming, opening the home folder and the start-up data check.
#include "data/files.h"
#include "data/stream.h"
#include "tests/data/fixture.h"

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace fixture;

namespace {

// Exercises the data file layer on real files: path joining, archive directories, folder search
// and index, name checks, renaming and the base data check. The data_folders tests get a fresh
// home and data folder from the fixture, write files there, and check the index or read names back
// through text_of. Names starting with "@" are looked up in the search folders; others are plain
// paths. The folders and index are remembered between calls, so a test that changes the
// environment calls data_files_reset before looking again.
std::string text_of(const char *name)
{
    stream_ptr s(stream_open(name, "rb"));
    // A marker instead of an empty string, so a name that does not open differs from an empty
    // file.
    if (!s)
        return "<missing>";
    std::string out;
    for (int c; (c = stream_getc(s.get())) >= 0;)
        out.push_back((char)c);
    return out;
}

std::vector<std::string> names_list()
{
    std::vector<std::string> out;
    // The list ends with a null pointer; copying into strings lets whole lists be compared by
    // value.
    for (const char *const *n = data_file_names(); *n; n++)
        out.push_back(*n);
    return out;
}

} // namespace

TEST(path_join, joins_and_cleans_slashes)
{
    // The two parts are joined as they stand, with no slash put between them ("a" and "b" give
    // "ab"). Backslashes then count as slashes and each run shrinks to one: "//" and "//x//" make
    // "////x//", which becomes "/x/". A null on either side gives null.
    struct row {
        const char *first, *second, *expected;
    } rows[] = {
        {"C:\\data", "/maps//a.png", "C:/data/maps/a.png"},
        {"C:/x/", "/", "C:/x/"},
        {"a", "b", "ab"},
        {"a/", "/b", "a/b"},
        {"a\\\\b", "", "a/b"},
        {"", "", ""},
        {"//", "//x//", "/x/"},
        {nullptr, "x", nullptr},
        {"x", nullptr, nullptr},
    };
    for (const row &r : rows) {
        char *joined = path_join(r.first, r.second);
        if (!r.expected)
            EXPECT_EQ(joined, nullptr) << (r.first ? r.first : "null");
        else
            EXPECT_STREQ(joined, r.expected) << r.first << " + " << r.second;
        // The caller owns the joined string; free accepts the null of the last two rows.
        free(joined);
    }
}

TEST(saf, member_lines)
{
    // One byte after the number is the separator and the rest is the name, so "12  a.png" keeps
    // its second space. The end mark must be the whole line: "-\r" is malformed, not an end. A
    // size of 2147483648, one more than a signed 32-bit integer holds, is refused, while 0 is a
    // valid size.
    struct row {
        const char *line;
        int kind; // 1 member, 2 end, 0 malformed
        long size;
        const char *name;
    } rows[] = {
        {"12\ttex/a.png", 1, 12, "tex/a.png"},
        {"12  a.png", 1, 12, " a.png"},
        {"12 a//b.png", 1, 12, "a/b.png"},
        {"5 a.txt\r", 1, 5, "a.txt\r"},
        {"  7 x", 1, 7, "x"},
        {"+7 x", 1, 7, "x"},
        {"0 empty", 1, 0, "empty"},
        {"3xb", 1, 3, "b"}, // any byte separates
        {"-", 2, 0, ""},
        {"abc", 0, 0, ""},
        {"", 0, 0, ""},
        {"-5 a.txt", 0, 0, ""},
        {"-0x", 0, 0, ""},
        {"12", 0, 0, ""},
        {"12 ", 0, 0, ""},
        {"99999999999 big", 0, 0, ""},
        {"2147483648 big", 0, 0, ""},
        {"-\r", 0, 0, ""},
        {"--", 0, 0, ""},
    };
    for (const row &r : rows) {
        long size = -1;
        std::string name;
        // The length is passed separately, so the line needs no terminator of its own.
        int kind = saf_parse_line(r.line, strlen(r.line), &size, &name);
        EXPECT_EQ(kind, r.kind) << '"' << r.line << '"';
        // Size and name are compared for members only; the 0 and "" in the other rows are fillers.
        if (kind == 1 && r.kind == 1) {
            EXPECT_EQ(size, r.size) << r.line;
            EXPECT_EQ(name, r.name) << r.line;
        }
    }
}

using data_folders = folders;

TEST_F(data_folders, home_then_kv_home)
{
    EXPECT_EQ(data_folder_count(), 2);
    EXPECT_EQ(std::string(data_folder(0)), (root / "xdg" / "Kalvora").string() + "/");
    EXPECT_EQ(std::string(data_folder(1)), data.string() + "/");
    // An index outside the list gives null at both ends, so a caller can walk the folders until
    // null.
    EXPECT_EQ(data_folder(2), nullptr);
    EXPECT_EQ(data_folder(-1), nullptr);

    // A value that already ends in a slash gets no second one, and the folder is listed though
    // nothing was created there.
    set_env("KV_HOME", "D:/game/");
    data_files_reset();
    EXPECT_STREQ(data_folder(1), "D:/game/");
}

TEST_F(data_folders, fallbacks)
{
    // An empty KV_HOME counts as unset: the program's own folder comes second.
    set_env("KV_HOME", "");
    data_files_reset();
    // readlink writes no terminator; the zeroed buffer and the size less one make sure the path
    // ends.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string program = fs::path(exe).parent_path().string() + "/";
    ASSERT_EQ(data_folder_count(), 2);
    EXPECT_EQ(std::string(data_folder(1)), program);

    // No XDG_DATA_HOME: HOME/.local/share.
    set_env("XDG_DATA_HOME", "");
    data_files_reset();
    EXPECT_EQ(std::string(data_folder(0)), root.string() + "/.local/share/Kalvora/");

    // No home folder at all: the second folder moves up.
    set_env("XDG_DATA_HOME", nullptr);
    // With both variables gone there is no home folder, so index 0 no longer means home. TearDown
    // puts the variables back.
    set_env("HOME", nullptr);
    set_env("KV_HOME", data.c_str());
    data_files_reset();
    ASSERT_EQ(data_folder_count(), 1);
    EXPECT_EQ(std::string(data_folder(0)), data.string() + "/");
}

TEST_F(data_folders, index_order_sources_and_precedence)
{
    write(home / "a.txt", "home a");
    write(data / "a.txt", "data a");
    write(data / "b.txt", "loose b");
    write(data / "sub" / "c.txt", "c");
    // b.txt also exists as a loose file and d.txt in both archives, while Foo.png and foo.png
    // differ only in case; the precedence checks below rest on these clashes.
    write(data / "aaa.saf", saf({{"b.txt", "member b"}, {"d.txt", "aaa d"}, {"Foo.png", "Foo"}}));
    write(data / "zzzz.saf", saf({{"d.txt", "zzzz d"},
                                  {"e.txt.gz", gzip("inflated e")},
                                  {"tracks/foo/desc", "a desc"},
                                  {"foo.png", "foo"}}));
    const std::vector<data_file> &index = data_index();
    // Loose: home a (0), data a (1), b, sub/c, the two archives; then 4 + 3 members.
    ASSERT_EQ(index.size(), 13u);
    // Neighbours must rise by name in byte order, then by source. The strict comparison also rules
    // out two entries with the same name and source.
    for (size_t i = 1; i < index.size(); i++) {
        int c = strcmp(index[i - 1].name.c_str(), index[i].name.c_str());
        EXPECT_TRUE(c < 0 || (c == 0 && index[i - 1].source < index[i].source)) << index[i].name;
    }
    // Lists the sources in index order, so the first one is the entry that wins.
    auto sources_of = [&](const char *name) {
        std::vector<int> out;
        for (const data_file &f : index)
            if (f.name == name)
                out.push_back(f.source);
        return out;
    };
    EXPECT_EQ(sources_of("a.txt"), (std::vector<int>{0, 1}));
    EXPECT_EQ(sources_of("b.txt"), (std::vector<int>{1, 2})); // loose, then aaa.saf (2 folders + ordinal 0)
    EXPECT_EQ(sources_of("d.txt"), (std::vector<int>{2, 3})); // aaa.saf, zzzz.saf
    for (const data_file &f : index)
        if (f.name == "tracks/foo/desc") {
            EXPECT_EQ(f.container, (data / "zzzz.saf").string());
            EXPECT_EQ(f.size, 6);
        }
    // Each name appears once: 13 entries less the second a.txt, b.txt and d.txt leave 10. Capitals
    // sort before small letters in byte order, which puts Foo.png first.
    EXPECT_EQ(names_list(), (std::vector<std::string>{"Foo.png", "a.txt", "aaa.saf", "b.txt", "d.txt", "e.txt.gz",
                                                      "foo.png", "sub/c.txt", "tracks/foo/desc", "zzzz.saf"}));

    EXPECT_EQ(text_of("@a.txt"), "home a");             // the earlier folder wins
    EXPECT_EQ(text_of("@b.txt"), "loose b");            // loose files beat members
    EXPECT_EQ(text_of("@d.txt"), "aaa d");              // the archive that sorts first wins
    EXPECT_EQ(text_of("@Tracks/Foo/Desc"), "a desc");   // members ignore letter case
    EXPECT_EQ(text_of("@e.txt"), "inflated e");         // ".gz" member read inflated
    EXPECT_EQ(text_of("@e.txt.gz"), gzip("inflated e")); // by its own name: as stored
    EXPECT_EQ(text_of("@FOO.PNG"), "Foo");              // 'Foo.png' sorts before 'foo.png'
    EXPECT_EQ(text_of("@sub/c.txt"), "c");
    EXPECT_EQ(text_of("@nothing"), "<missing>");
}

TEST_F(data_folders, malformed_archives_add_nothing)
{
    std::string long_name(1100, 'n');
    struct row {
        const char *archive;
        // Held as bytes because m_nul.saf contains a zero byte, where a plain literal would be
        // cut. Its explicit length is 4 + 6 for the member lines, 2 for the end mark and 5 of
        // data, 17 in all.
        bytes contents;
    } rows[] = {
        {"m_no_end.saf", "3 a\nabc"},
        {"m_abc.saf", "3 a\nabc\n-\nabc"},
        {"m_negative.saf", "3 a\n-2 b\n-\nabc"},
        {"m_past_end.saf", "3 a\n100 b\n-\nabcdef"},
        {"m_number_only.saf", "3 a\n4\n-\nabcdefg"},
        {"m_long_line.saf", "3 a\n1 " + long_name + "\n-\nabcd"},
        {"m_no_lf.saf", "3 a"},
        {"m_nul.saf", bytes("3 a\n2 b\0c\n-\nabcde", 17)},
        {"m_empty.saf", ""},
    };
    // Apart from the empty one, each archive opens with a well-formed "3 a" line, so a reader that
    // kept members found before the error would be caught.
    for (const row &r : rows)
        write(data / r.archive, r.contents);
    // The good archive sorts last, so any member of a malformed one would win over its own.
    write(data / "z_good.saf", saf({{"a", "good"}, {"only_good", "yes"}}));
    int members = 0;
    for (const data_file &f : data_index()) {
        if (f.name.find(".saf") != std::string::npos)
            continue; // the archive files themselves
        members++;
        EXPECT_EQ(f.container.find("/m_"), std::string::npos) << f.name << " from " << f.container;
    }
    // Just the two members of z_good.saf remain.
    EXPECT_EQ(members, 2);
    EXPECT_EQ(text_of("@a"), "good");
    EXPECT_EQ(text_of("@only_good"), "yes");
}

TEST_F(data_folders, archive_offsets_follow_the_directory)
{
    // The example archive: '5 a.txt', '3 b/c', '-' is 16 bytes of directory.
    write(data / "x.saf", "5 a.txt\n3 b/c\n-\nhellobye");
    // Counts the matches, since the checks inside the loop would pass unnoticed if neither member
    // were indexed.
    int found = 0;
    for (const data_file &f : data_index()) {
        if (f.name == "a.txt") {
            // The directory lines take 8 + 6 + 2 = 16 bytes with their line feeds. The first
            // member starts right after them and the second after its 5 bytes, at 21.
            EXPECT_EQ(f.offset, 16);
            EXPECT_EQ(f.size, 5);
            found++;
        }
        if (f.name == "b/c") {
            EXPECT_EQ(f.offset, 21);
            EXPECT_EQ(f.size, 3);
            found++;
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(text_of("@b/c"), "bye");
}

TEST_F(data_folders, links_to_folders_are_not_walked)
{
    write(data / "real" / "f.txt", "f");
    fs::create_directory_symlink("..", data / "real" / "up"); // a loop
    fs::create_directory_symlink(data / "real", data / "alias");
    // A link to a file is followed and listed under the link's own name, unlike the two folder
    // links above.
    fs::create_symlink(data / "real" / "f.txt", data / "link.txt");
    std::vector<std::string> names = names_list();
    EXPECT_EQ(names, (std::vector<std::string>{"link.txt", "real/f.txt"}));
    EXPECT_EQ(text_of("@link.txt"), "f");
}

TEST_F(data_folders, new_files_open_but_stay_out_of_the_names)
{
    write(data / "old.txt", "old");
    // Built here so that the index is fixed before new.txt exists. Opening still finds the new
    // file on disk, but the names come from the index.
    data_index_build();
    write(data / "new.txt", "new");
    EXPECT_EQ(text_of("@new.txt"), "new");
    EXPECT_EQ(names_list(), (std::vector<std::string>{"old.txt"}));
}

TEST_F(data_folders, names_from_outside_stay_inside)
{
    // ".." is refused only as a whole path component, so "a..b" passes. Backslashes, control
    // characters, an absolute path after the "@" and a missing "@" are refused too.
    struct row {
        const char *name;
        int valid;
    } rows[] = {
        {"@rabbithill/terrain.hf", 1},
        {"@a..b/c", 1},
        {"@..", 0},
        {"@../secret", 0},
        {"@a/../../secret", 0},
        {"@a/..", 0},
        {"@/etc/passwd", 0},
        {"@a\\..\\b", 0},
        {"@a\\b", 0},
        {"@a\nb", 0},
        {"@a\x7f", 0},
        {"@", 0},
        {"plain/path", 0},
        {"", 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(data_name_valid(r.name), r.valid) << r.name;
    EXPECT_EQ(data_name_valid(nullptr), 0);
    // With a list, the name must also be on it. An entry matches with or without its own "@", and
    // a null ends the list.
    const char *known[] = {"rabbithill", "@other", nullptr};
    EXPECT_EQ(data_name_valid("@rabbithill", known), 1);
    EXPECT_EQ(data_name_valid("@other", known), 1);
    EXPECT_EQ(data_name_valid("@stranger", known), 0);
}

TEST_F(data_folders, dangerous_data_names_are_refused_for_reading_and_writing)
{
    // The secret lies one level above the data folder and two above home, so "../secret" and
    // "../../secret" would each reach it from one of them if passed through.
    write(root / "secret", "secret");
    write(data / "inside.txt", "inside");
    const char *names[] = {"@../secret", "@../../secret", "@x/../../../secret", "@" "/tmp/kv_evil_file",
                           "@..\\..\\secret", "@"};
    for (const char *name : names) {
        EXPECT_EQ(stream_open(name, "rb"), nullptr) << name;
        stream *w = stream_open(name, "wb");
        EXPECT_EQ(w, nullptr) << name;
        // Reached only when the check above failed; closes the stream that should not have opened.
        if (w)
            stream_close(w);
        EXPECT_EQ(data_write_path(name), nullptr) << name;
    }
    // Opening for writing would have emptied or changed the file, so its contents are checked as
    // well.
    EXPECT_EQ(read(root / "secret"), "secret");
    EXPECT_FALSE(fs::exists("/tmp/kv_evil_file"));
    // An ordinary name still opens, so the refusals do not come from a broken setup.
    EXPECT_EQ(text_of("@inside.txt"), "inside");
}

TEST_F(data_folders, paths_too_long_fail_instead_of_being_cut)
{
    // folder + rest must hold at most 511 characters; a longer one is never cut to an
    // existing shorter path.
    std::string folder = data.string() + "/";
    // Split into folders because a single file name on Linux is usually limited to 255 bytes. The
    // two parts and their slashes take 402 characters.
    std::string dirs = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    // With the data folder's 28 characters, "/tmp/kv_data_test_XXXXXX/kv/", the file name gets 511
    // - 28 - 402 = 81.
    size_t room = (size_t)data_path_max - folder.size() - dirs.size();
    ASSERT_GT(room, 5u);
    std::string fits = dirs + std::string(room, 'f');
    ASSERT_EQ(folder.size() + fits.size(), (size_t)data_path_max);
    write(folder + fits, "fits");
    // Under the longer home folder the same name exceeds the limit, so the search must go on to
    // the second folder instead of giving up.
    EXPECT_EQ(text_of(("@" + fits).c_str()), "fits");
    // Cut by one character this would name the file just written, so a cut shows up as "fits" here
    // and as a successful rename below.
    std::string too_long = fits + "g";
    EXPECT_EQ(text_of(("@" + too_long).c_str()), "<missing>");
    EXPECT_EQ(data_write_path(("@" + std::string(600, 'x')).c_str()), nullptr);
    EXPECT_EQ(file_rename(("@" + too_long).c_str(), "@short"), 0);
}

TEST_F(data_folders, writing_creates_home_folders)
{
    // Neither the demos folder nor the home folder exists yet; opening for writing makes both.
    stream_ptr s(stream_open("@demos/a.kvdemo", "wb"));
    ASSERT_TRUE(s);
    stream_puts(s.get(), "demo");
    // Ends the stream before the file is read back, so no written bytes are still held in it.
    s.reset();
    EXPECT_EQ(read(home / "demos" / "a.kvdemo"), "demo");
    EXPECT_FALSE(fs::exists(data / "demos"));
}

TEST_F(data_folders, rename_never_replaces)
{
    write(home / "a", "A");
    write(home / "b", "B");
    // A refused rename returns 0 and leaves both files as they were.
    EXPECT_EQ(file_rename("@a", "@b"), 0);
    EXPECT_EQ(read(home / "a"), "A");
    EXPECT_EQ(read(home / "b"), "B");
    // Unlike opening for writing, a rename does not create the target's folder.
    EXPECT_EQ(file_rename("@a", "@sub_missing/c"), 0);
    EXPECT_EQ(file_rename("@a", "@c"), 1);
    EXPECT_FALSE(fs::exists(home / "a"));
    EXPECT_EQ(read(home / "c"), "A");
    // Refused by its name, so c is still in place for the plain-path rename below.
    EXPECT_EQ(file_rename("@c", "@../escaped"), 0);
    // Plain paths are plain paths.
    EXPECT_EQ(file_rename((home / "c").c_str(), (root / "plain").c_str()), 1);
    EXPECT_EQ(read(root / "plain"), "A");
    // The rewrite of a file through a temporary name does replace.
    write(home / "config.tmp", "new");
    write(home / "config", "old");
    EXPECT_EQ(file_replace("@config.tmp", "@config"), 1);
    EXPECT_EQ(read(home / "config"), "new");
    EXPECT_FALSE(fs::exists(home / "config.tmp"));
}

TEST_F(data_folders, home_opens_through_an_argument_vector)
{
    // A home path full of shell syntax reaches xdg-open as one argument, untouched.
    fs::path xdg = root / "we ird;$(touch pwned)'\"";
    set_env("XDG_DATA_HOME", xdg.c_str());
    data_files_reset();
    fs::path bin = root / "bin";
    fs::path record = root / "record";
    write(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.string() + ".tmp\"\nmv \"" +
                                record.string() + ".tmp\" \"" + record.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    set_env("PATH", (bin.string() + ":" + saved_path).c_str());
    home_open_in_shell();
    // Restored here because the fixture does not save PATH.
    set_env("PATH", saved_path.c_str());
    // The script may still be running when the call returns, so this waits up to 500 times 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One argument holding the whole path shows that the space and the semicolon split nothing.
    EXPECT_EQ(read(record), "1|" + (xdg / "Kalvora").string());
    EXPECT_TRUE(fs::is_directory(xdg / "Kalvora"));
    // Had a shell run the embedded command, the file would appear in the working folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(data_folders, data_locate_checks_the_generated_base_archive)
{
    const char *generated = getenv("KV_TEST_DATA");
    ASSERT_TRUE(generated && *generated);
    bytes base = read(fs::path(generated) / "zzzz.saf");
    ASSERT_FALSE(base.empty());

    // The generated data as the second folder.
    set_env("KV_HOME", generated);
    data_files_reset();
    EXPECT_EQ(data_locate(), 1);
    EXPECT_TRUE(fs::is_directory(home)); // made on the way

    // A copy with one byte changed (inside the checked part) is not the game data.
    bytes changed = base;
    // Half of the smaller of file size and checked length lies inside the checked part for either
    // size. Flipping one bit keeps the length, so only the contents can give the copy away.
    changed[std::min(changed.size(), (size_t)data_check_bytes) / 2] ^= 0x01;
    write(data / "zzzz.saf", changed);
    set_env("KV_HOME", data.c_str());
    data_files_reset();
    EXPECT_EQ(data_locate(), 0);

    // The home folder is checked first, and a good copy there is enough.
    write(home / "zzzz.saf", base);
    data_files_reset();
    EXPECT_EQ(data_locate(), 1);

    // Only the plain file counts: not an archive member, not a ".gz".
    fs::remove(home / "zzzz.saf");
    // Both plain copies must go, or one of them would satisfy the check and hide the result for
    // the compressed and archived ones.
    fs::remove(data / "zzzz.saf");
    write(data / "zzzz.saf.gz", gzip(base));
    write(data / "other.saf", saf({{"zzzz.saf", base}}));
    data_files_reset();
    EXPECT_EQ(data_locate(), 0);

    // No folder at all.
    set_env("XDG_DATA_HOME", nullptr);
    set_env("HOME", nullptr);
    // This folder was never created, so the last possible place holds nothing either.
    set_env("KV_HOME", (root / "absent").c_str());
    data_files_reset();
    EXPECT_EQ(data_locate(), 0);
}

TEST(generated_data, base_archive_has_plain_and_gzip_members)
{
    const char *generated = getenv("KV_TEST_DATA");
    ASSERT_TRUE(generated && *generated);
    // This test has no fixture, so it points the search at the generated data itself.
    setenv("KV_HOME", generated, 1);
    data_files_reset();
    bool plain = false, gz = false;
    for (const data_file &f : data_index()) {
        // An archive's directory comes before its data, so no member starts at offset 0; such
        // entries are passed over.
        if (f.container.size() < 8 || f.container.compare(f.container.size() - 8, 8, "zzzz.saf") != 0 ||
            f.offset == 0)
            continue;
        bool is_gz = f.name.size() > 3 && f.name.compare(f.name.size() - 3, 3, ".gz") == 0;
        (is_gz ? gz : plain) = true;
    }
    EXPECT_TRUE(plain);
    EXPECT_TRUE(gz);
    // The name is given without ".gz", so finding the words shows that the member was found and
    // inflated.
    EXPECT_NE(text_of("@readme.txt").find("data set"), std::string::npos) << "the gzip member reads inflated";
    data_files_reset();
}
