// Streams: plain files, members, gzip data, the game's own scanf, writing and seeking.
#include "data/stream.h"
#include "tests/data/fixture.h"

#include <climits>

using namespace fixture;
using data_stream = folders;

namespace {

// Reads up to the first negative result. The result stays an int until it is tested, so a 0xFF
// byte, read as 255, does not pass for the end.
std::string drain(stream *s)
{
    std::string out;
    for (int c; (c = stream_getc(s)) >= 0;)
        out.push_back((char)c);
    return out;
}

std::string read_all(const char *name)
{
    // A failed open gives "<missing>", which tells it apart from a stream that opened and was
    // empty.
    stream_ptr s(stream_open(name, "rb"));
    return s ? drain(s.get()) : "<missing>";
}

// A stream over the text, through a loose file in the data folder.
stream_ptr over(const fs::path &folder, const std::string &text)
{
    // The counter gives every call its own file, so a test can hold several of these streams at
    // once, as comment_skipping does.
    static int serial = 0;
    std::string name = "scan" + std::to_string(serial++) + ".txt";
    write(folder / name, text);
    return stream_ptr(stream_open((folder / name).c_str(), "rb"));
}

} // namespace

TEST_F(data_stream, plain_reads)
{
    write(data / "t.txt", "line one\nline two\nend");
    stream_ptr s(stream_open("@t.txt", "rb"));
    ASSERT_TRUE(s);
    // Peeking twice must give the same byte and still leave it for the reads that follow.
    EXPECT_EQ(stream_peekc(s.get()), 'l');
    EXPECT_EQ(stream_peekc(s.get()), 'l');
    char buffer[64];
    EXPECT_STREQ(stream_gets(s.get(), buffer, 1), ""); // size 1 reads nothing
    EXPECT_STREQ(stream_gets(s.get(), buffer, sizeof buffer), "line one\n");
    // The size includes the terminating zero: 5 yields the four characters "line", and the next
    // call goes on with " two\n".
    EXPECT_STREQ(stream_gets(s.get(), buffer, 5), "line");
    EXPECT_STREQ(stream_gets(s.get(), buffer, sizeof buffer), " two\n");
    EXPECT_EQ(stream_peekc(s.get()), 'e');
    char three[3];
    EXPECT_EQ(stream_read(s.get(), three, 3), 3u); // the pushed byte comes first
    EXPECT_EQ(std::string(three, 3), "end");
    // At the end the three readers answer differently: -1 for a byte, null for a line, a count of
    // 0 for a block.
    EXPECT_EQ(stream_getc(s.get()), -1);
    EXPECT_EQ(stream_gets(s.get(), buffer, sizeof buffer), nullptr);
    EXPECT_EQ(stream_read(s.get(), buffer, 10), 0u);
}

TEST_F(data_stream, members_end_at_their_size)
{
    // The member under test stands between two others made of digits and capitals, so a wrong
    // start or end shows in the text.
    write(data / "m.saf", saf({{"first", "12345"}, {"second", "abcdefghij"}, {"third", "XYZ"}}));
    stream_ptr s(stream_open("@second", "rb"));
    ASSERT_TRUE(s);
    EXPECT_EQ(drain(s.get()), "abcdefghij");
    EXPECT_EQ(stream_getc(s.get()), -1);

    stream_ptr t(stream_open("@second", "rb"));
    char buffer[100];
    // Asking for 100 bytes yields the member's 10, not the bytes of whatever follows it in the
    // archive.
    EXPECT_EQ(stream_read(t.get(), buffer, sizeof buffer), 10u);

    // Seeking inside a member, and past its end.
    EXPECT_EQ(stream_seek(t.get(), 7), 1);
    EXPECT_EQ(drain(t.get()), "hij");
    // Offsets count from the member's first byte, and seeking also works after the stream has been
    // drained to its end.
    EXPECT_EQ(stream_seek(t.get(), 0), 1);
    EXPECT_EQ(stream_getc(t.get()), 'a');
    EXPECT_EQ(stream_peekc(t.get()), 'b');
    EXPECT_EQ(stream_seek(t.get(), 9), 1); // drops the pushed byte
    EXPECT_EQ(drain(t.get()), "j");
    // Ten bytes give valid offsets 0 to 9. The end itself, 10, is refused, as is a negative
    // offset.
    EXPECT_EQ(stream_seek(t.get(), 10), 0);
    EXPECT_EQ(stream_seek(t.get(), -1), 0);
}

TEST_F(data_stream, gzip_files_and_members)
{
    bytes text = noise_text(100000);
    write(data / "x.gz", gzip(text));
    EXPECT_EQ(read_all("@x"), text); // 'x' read through 'x.gz', inflated
    EXPECT_EQ(read_all("@x.gz"), gzip(text));
    EXPECT_EQ(read_all((data / "x").c_str()), text); // plain paths fall back to ".gz" too

    // A gzip member ends where its compressed bytes end, though the archive goes on.
    bytes small = "a small member, compressed";
    write(data / "g.saf", saf({{"inner.gz", gzip(small)}, {"after", "trailing bytes"}}));
    data_files_reset(); // the index was built by the first open
    EXPECT_EQ(read_all("@inner"), small);

    // Bulk reads across the 1024-byte window and the 16384-byte input blocks.
    stream_ptr s(stream_open("@x", "rb"));
    ASSERT_TRUE(s);
    std::string got(5000, '\0');
    EXPECT_EQ(stream_read(s.get(), got.data(), 5000), 5000u);
    EXPECT_EQ(got, text.substr(0, 5000));
    // Single-byte and bulk reads share one position: after 5000 bytes the next is number 5000,
    // which leaves 100000 - 5001 = 94999 for the read below.
    EXPECT_EQ(stream_getc(s.get()), (unsigned char)text[5000]);
    // Larger than what is left, so the count returned must be the true remainder and not the size
    // asked for.
    std::string rest(200000, '\0');
    EXPECT_EQ(stream_read(s.get(), rest.data(), rest.size()), text.size() - 5001);
    EXPECT_EQ(rest.substr(0, text.size() - 5001), text.substr(5001));
    EXPECT_EQ(stream_seek(s.get(), 0), 0); // gzip streams do not seek
}

TEST_F(data_stream, gzip_headers)
{
    bytes text = "header fields\n";
    struct row {
        const char *file;
        bytes contents;
        bool opens;
    } rows[] = {
        {"name_comment", gzip(text, {"original.txt", "a comment", false}), true},
        {"header_crc", gzip(text, {"n", nullptr, true}), true},
        {"level0", gzip(text, {nullptr, nullptr, false, 0}), true},
    };
    // Stored with ".gz" but opened below without it, so the reader has to parse the header and
    // inflate.
    for (row &r : rows)
        write(data / (std::string(r.file) + ".gz"), r.contents);
    // Damaged headers.
    bytes good = gzip(text);
    bytes reserved = good;
    // Byte 3 of a gzip header holds the flags, and 0x20 is one of the reserved bits; a reader
    // can't know what such a bit would add to the header.
    reserved[3] = 0x20;
    bytes method = good;
    // Byte 2 names the compression method. Deflate is 8, so 7 must be refused.
    method[2] = 7;
    bytes magic = good;
    // A gzip file begins 1F 8B; here the second byte is off by one.
    magic[1] = 0x8C;
    write(data / "reserved.gz", reserved);
    write(data / "method.gz", method);
    write(data / "magic.gz", magic);
    // The fixed part of the header is 10 bytes long, so this file stops one byte short of it.
    write(data / "short.gz", good.substr(0, 9));
    // FNAME and FCOMMENT without their NUL within the first 16384-byte block.
    bytes unterminated = good.substr(0, 10);
    // Flag 8 announces a file name. The 20000 letters appended next hold no NUL and run beyond one
    // input block.
    unterminated[3] = 8;
    unterminated += bytes(20000, 'n');
    write(data / "unterminated_name.gz", unterminated);
    // Flag 16 replaces flag 8, so the same letters are now taken as a comment instead of a name.
    unterminated[3] = 16;
    write(data / "unterminated_comment.gz", unterminated);
    // Here the file itself ends inside the name, after three letters.
    bytes short_name = good.substr(0, 10) + "abc";
    short_name[3] = 8;
    write(data / "name_at_end.gz", short_name);
    // Flag 4 announces an extra field led by a two-byte length. FF FF claims 65535 bytes while
    // just two follow.
    bytes extra = good.substr(0, 10) + "\xff\xff" + "xx";
    extra[3] = 4;
    write(data / "extra.gz", extra);

    for (row &r : rows)
        EXPECT_EQ(read_all((std::string("@") + r.file).c_str()), text) << r.file;
    for (const char *name : {"@reserved", "@method", "@magic", "@short", "@unterminated_name",
                             "@unterminated_comment", "@name_at_end", "@extra"})
        EXPECT_EQ(read_all(name), "<missing>") << name;
}

TEST_F(data_stream, damaged_gzip_data_ends_without_hanging)
{
    bytes text = noise_text(50000, 7);
    bytes packed = gzip(text);
    write(data / "cut.gz", packed.substr(0, packed.size() / 2));
    bytes corrupt = packed;
    // Bytes 100 to 199 lie beyond the header, so the file still opens and the fault turns up while
    // inflating.
    for (size_t i = 100; i < 200; i++)
        corrupt[i] = (char)0xFF;
    write(data / "corrupt.gz", corrupt);
    std::string cut = read_all("@cut");
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), text.size());
    // Whatever comes out of a cut file must be an exact prefix of the text, with no filler after
    // it.
    EXPECT_EQ(cut, text.substr(0, cut.size()));
    std::string bad = read_all("@corrupt");
    // Only the length is checked: damaged data may inflate to wrong bytes before the fault is
    // noticed, so a prefix can't be expected.
    EXPECT_LT(bad.size(), text.size());
}

TEST_F(data_stream, scanf_formats)
{
    // Each row scans one input with one format into up to three slots.
    enum kind { none, i32, i16, f32, f64, f80, text };
    struct row {
        // Integers keep their low bits: %d turns 4294967297 (2^32 + 1) into 1, and %hd turns 70000
        // into 70000 - 65536 = 4464. %i honours the 0x and 0 prefixes, while %x stops after the 0
        // of "0x1f".
        const char *format;
        const char *input;
        // Counts the stored values; %n and %* add nothing. A literal that doesn't match gives -1,
        // even after values were stored: "[ 1 2 3 4" fills three floats, then fails on the missing
        // "]". A conversion that doesn't match gives the count so far, as in "5 x".
        int result;
        // Kinds left out of a row become none, the zero value, and their slots fall to the default
        // case below.
        kind kinds[3];
        // Null means that the slot is not checked.
        const char *values[3]; // expected values as text
        // Shows how much a failed scan has consumed: "-x" loses its sign and leaves 'x', and "1e"
        // loses the 'e' although no exponent follows.
        int next;              // the next byte afterwards (-1: the end)
    } rows[] = {
        {"%d", "-12abc", 1, {i32}, {"-12"}, 'a'},
        {"%d", "  +7 ", 1, {i32}, {"7"}, ' '},
        {"%d", "", -1, {i32}, {}, -1},
        {"%d", "   ", -1, {i32}, {}, -1},
        {"%d", "x1", 0, {i32}, {}, 'x'},
        {"%d", "-x", 0, {i32}, {}, 'x'},
        {"%d", "4294967297", 1, {i32}, {"1"}, -1},
        {"%5d", "1234567", 1, {i32}, {"12345"}, '6'},
        {"%i", "0x1F", 1, {i32}, {"31"}, -1},
        {"%i", "017", 1, {i32}, {"15"}, -1},
        {"%i", "-0", 1, {i32}, {"0"}, -1},
        {"%i", "42", 1, {i32}, {"42"}, -1},
        {"%o", "017", 1, {i32}, {"15"}, -1},
        {"%x", "0x1f", 1, {i32}, {"0"}, 'x'},
        {"%X", "Ff", 1, {i32}, {"255"}, -1},
        {"%hd", "70000", 1, {i16}, {"4464"}, -1},
        {"%d %d", "5 x", 1, {i32, i32}, {"5"}, 'x'},
        {"%*d %d", "1 2", 1, {i32}, {"2"}, -1},
        {"%f", "2.5e3", 1, {f32}, {"2500"}, -1},
        {"%f", "-.5", 1, {f32}, {"-0.5"}, -1},
        {"%f", "e5", 0, {f32}, {}, 'e'},
        {"%f", "1e", 1, {f32}, {"1"}, -1},
        {"%f", "1e+2x", 1, {f32}, {"100"}, 'x'},
        {"%f", ".", 1, {f32}, {"0"}, -1},
        {"%f", "12.5.5", 1, {f32}, {"12.5"}, '.'},
        {"%f", "1E-2", 1, {f32}, {"0.01"}, -1},
        {"%f", "0e99999", 1, {f32}, {"0"}, -1},
        {"%3f", "12345", 1, {f32}, {"123"}, '4'},
        {"%lf", "0.1", 1, {f64}, {"0.1"}, -1},
        {"%Lf", "3.25", 1, {f80}, {"3.25"}, -1},
        {"%llf", "3.5", 1, {f80}, {"3.5"}, -1},
        {" [ %f %f %f ] %f ", "[ 1 2 3 ] 4", 4, {f32, f32, f32}, {"1", "2", "3"}, -1},
        {" [ %f %f %f ] %f ", "[ 1 2 3 4", -1, {f32, f32, f32}, {"1", "2", "3"}, '4'},
        {" [ %f %f %f ] %f ", "", -1, {f32, f32, f32}, {}, -1},
        {"%s", "  word next", 1, {text}, {"word"}, ' '},
        {"%15s", "abcdefghijklmnopqrst", 1, {text}, {"abcdefghijklmno"}, 'p'},
        {"%1023s", "a\tb", 1, {text}, {"a"}, '\t'},
        {"%c", " a", 1, {text}, {" "}, 'a'},
        {"%3c", "abcd", 1, {text}, {"abc"}, 'd'},
        {"%[a-c]", "abcd", 1, {text}, {"abc"}, 'd'},
        {"%[^,],%d", "foo,3", 2, {text, i32}, {"foo", "3"}, -1},
        {"%[]a]", "]a]b", 1, {text}, {"]a]"}, 'b'},
        {"%[a-]", "a-b", 1, {text}, {"a-"}, 'b'},
        {"%2[ab]", "abab", 1, {text}, {"ab"}, 'a'},
        {"%[x]", "abc", 0, {text}, {}, 'a'},
        {" %1[#]%*[^\n]", "# comment\nnext", 1, {text}, {"#"}, '\n'},
        {"%d%n", "123 ", 1, {i32, i32}, {"123", "3"}, ' '},
        {"%%%d", "%5", 1, {i32}, {"5"}, -1},
        {"%%%d", "x5", -1, {i32}, {}, 'x'},
        {"abc%d", "abd", -1, {i32}, {}, 'd'},
        {"%d%y%d", "1 2", 1, {i32, i32}, {"1"}, ' '},
    };
    for (const row &r : rows) {
        stream_ptr s = over(data, r.input);
        ASSERT_TRUE(s);
        int ints[3] = {};
        short shorts[3] = {};
        float floats[3] = {};
        double doubles[3] = {};
        long double longs[3] = {};
        // A text slot holds 63 characters and a zero. %s and even %1023s would write more than
        // that, so such rows need short inputs.
        char texts[3][64] = {};
        // Variable arguments carry no types, so a row's kind must match its conversion:
        // stream_scanf writes through the pointer with the size that the format asks for.
        void *slots[3];
        for (int k = 0; k < 3; k++) {
            switch (r.kinds[k]) {
            case i32: slots[k] = &ints[k]; break;
            case i16: slots[k] = &shorts[k]; break;
            case f32: slots[k] = &floats[k]; break;
            case f64: slots[k] = &doubles[k]; break;
            case f80: slots[k] = &longs[k]; break;
            // Serves text and none alike, so unused slots still get a valid pointer.
            default: slots[k] = texts[k]; break;
            }
        }
        // The last slot of " [ %f %f %f ] %f " is a fourth float.
        float fourth = 0;
        // Tells the four-value format by its leading " [". The row " %1[#]..." also begins with a
        // space, but has '%' next.
        int result = r.format[0] == ' ' && r.format[1] == '['
                         ? stream_scanf(s.get(), r.format, slots[0], slots[1], slots[2], &fourth)
                         : stream_scanf(s.get(), r.format, slots[0], slots[1], slots[2]);
        EXPECT_EQ(result, r.result) << r.format << " on '" << r.input << "'";
        for (int k = 0; k < 3; k++) {
            if (!r.values[k])
                continue;
            std::string want = r.values[k];
            switch (r.kinds[k]) {
            case i32: EXPECT_EQ(std::to_string(ints[k]), want) << r.format << " on " << r.input; break;
            case i16: EXPECT_EQ(std::to_string(shorts[k]), want) << r.format; break;
            case f32: EXPECT_FLOAT_EQ(floats[k], std::stof(want)) << r.format << " on " << r.input; break;
            case f64: EXPECT_DOUBLE_EQ(doubles[k], std::stod(want)) << r.format; break;
            // The expected text is parsed as a double. 3.25 and 3.5 are exact in both types, so
            // narrowing loses nothing.
            case f80: EXPECT_EQ((double)longs[k], std::stod(want)) << r.format; break;
            default: EXPECT_EQ(std::string(texts[k]), want) << r.format << " on '" << r.input << "'"; break;
            }
        }
        // Only the complete bracket row returns 4, so the fourth float is checked just when it was
        // stored.
        if (r.result == 4) {
            EXPECT_FLOAT_EQ(fourth, 4);
        }
        EXPECT_EQ(stream_getc(s.get()), r.next) << r.format << " on '" << r.input << "'";
    }
}

TEST_F(data_stream, scanf_reads_members_and_gzip_data)
{
    write(data / "nums.saf", saf({{"a", "1 2 3"}, {"b.gz", gzip("  40 50 ")}}));
    stream_ptr a(stream_open("@a", "rb"));
    int x = 0, y = 0, z = 0;
    // "1 2 3" has no byte after the 3, so the last number is ended by the member's size.
    ASSERT_EQ(stream_scanf(a.get(), "%d %d %d", &x, &y, &z), 3);
    EXPECT_EQ(x + y + z, 6);
    EXPECT_EQ(stream_scanf(a.get(), "%d", &x), -1); // the member's end, not the archive's
    stream_ptr b(stream_open("@b", "rb"));
    EXPECT_EQ(stream_read_int(b.get()), 40);
    EXPECT_EQ(stream_read_int(b.get()), 50);
    // The end of the data is reported as stream_no_int, since any ordinary number could be a
    // value.
    EXPECT_EQ(stream_read_int(b.get()), stream_no_int);
}

TEST_F(data_stream, comment_skipping)
{
    // A bare "#" line is a comment line like any other.
    stream_ptr s = over(data, "# first\n#\n   # indented\n#\n\n  42 x # after a value\n#");
    // One call passes all the leading comment lines, the indented one and the blank line, and
    // stops before the 42.
    stream_skip_comments(s.get());
    EXPECT_EQ(stream_read_int(s.get()), 42);
    // With no comment next, the call still eats the blank before 'x' but must leave the 'x'
    // itself.
    stream_skip_comments(s.get());
    EXPECT_EQ(stream_getc(s.get()), 'x');

    // A comment cut off by the end of the stream, without a newline, has to end the skipping too.
    stream_ptr t = over(data, "#");
    stream_skip_comments(t.get());
    EXPECT_EQ(stream_getc(t.get()), -1);
    stream_ptr u = over(data, "7");
    // Finding that there is nothing to skip takes a look at the '7', which must still be there for
    // stream_read_int.
    stream_skip_comments(u.get());
    EXPECT_EQ(stream_read_int(u.get()), 7);
}

TEST_F(data_stream, writing_plain_files)
{
    {
        stream_ptr s(stream_open("@out/w.txt", "wb"));
        ASSERT_TRUE(s);
        // Returns 1 for success, not the byte written as the C library's putc does.
        EXPECT_EQ(stream_putc(s.get(), 'A'), 1);
        EXPECT_GE(stream_puts(s.get(), "bc"), 0);
        EXPECT_EQ(stream_write(s.get(), "de", 2), 2u);
        // The count covers " 12 0.50 x\n", which is 11 bytes.
        EXPECT_EQ(stream_printf(s.get(), " %d %.2f %s\n", 12, 0.5, "x"), 11);
        EXPECT_EQ(stream_flush(s.get()), 0);
    }
    // The block above has closed the stream by now, so the file is complete when it is read.
    EXPECT_EQ(read(home / "out" / "w.txt"), "Abcde 12 0.50 x\n");
    EXPECT_EQ(read_all("@out/w.txt"), "Abcde 12 0.50 x\n");
    // Archives are never written through.
    write(data / "ro.saf", saf({{"member", "m"}}));
    // An archive added after the first open is not in the index until this reset.
    data_files_reset();
    EXPECT_EQ(read_all("@member"), "m");
    stream_ptr w(stream_open("@member", "wb"));
    ASSERT_TRUE(w);
    stream_puts(w.get(), "new");
    // Closes the stream so that "new" has reached the disk before the file is read.
    w.reset();
    // Writing to a member's name creates a loose file under home and leaves the archive byte for
    // byte as it was.
    EXPECT_EQ(read(home / "member"), "new");
    EXPECT_EQ(read(data / "ro.saf"), saf({{"member", "m"}}));
}

TEST_F(data_stream, backup_mode_keeps_old_versions)
{
    fs::path path = home / "kept.txt";
    write(path, "one");
    {
        // Opening with '~' moves the existing file to the next free number: "one" becomes .~1~
        // here and "two" becomes .~2~ in the next block, so the highest number is the newest
        // backup.
        stream_ptr s(stream_open(path.c_str(), "~wb"));
        ASSERT_TRUE(s);
        stream_puts(s.get(), "two");
    }
    {
        stream_ptr s(stream_open(path.c_str(), "~wb"));
        ASSERT_TRUE(s);
        stream_puts(s.get(), "three");
    }
    EXPECT_EQ(read(path), "three");
    EXPECT_EQ(read(path.string() + ".~1~"), "one");
    EXPECT_EQ(read(path.string() + ".~2~"), "two");
    stream_ptr fresh(stream_open((home / "fresh.txt").c_str(), "~wb"));
    EXPECT_TRUE(fresh);
    // There was no file to keep, so no backup may appear.
    EXPECT_FALSE(fs::exists(home / "fresh.txt.~1~"));
}

TEST_F(data_stream, open_failures)
{
    EXPECT_EQ(stream_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(stream_open("@x", nullptr), nullptr);
    EXPECT_EQ(stream_open("@missing", "rb"), nullptr);
    EXPECT_EQ(stream_open((root / "no" / "such").c_str(), "rb"), nullptr);
    // stream_open_into fills a stream that the caller provides, so this one is closed with
    // stream_close_file and not through a stream_ptr.
    stream s;
    EXPECT_EQ(stream_open_into(&s, "@missing", "rb"), 0);
    write(data / "here", "h");
    ASSERT_EQ(stream_open_into(&s, "@here", "rb"), 1);
    EXPECT_EQ(stream_getc(&s), 'h');
    stream_close_file(&s);
    EXPECT_EQ(stream_mode_read_only("rb"), 1);
    // "r+b" begins with an r but allows writing as well, so the first letter can't settle the
    // answer.
    EXPECT_EQ(stream_mode_read_only("r+b"), 0);
    EXPECT_EQ(stream_mode_read_only("wb"), 0);
}
