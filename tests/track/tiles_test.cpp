// Tile types: "tileinfo" and "texturelist" on good and damaged lines, the transition codes,
// and writing the types back as "tileinfo" (round trip).
#include "track_fixture.h"

#include "data/stream.h"
#include "track/tiles.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Feeds text to the tile readers through files in the home folder and compares the curves, roost
// kinds, names and codes stored in a track with literal values. A read writes its text under a
// fresh numbered name, opens it through the stream layer, and keeps the console lines the reader
// printed, so warnings are compared exactly and in order. The last test closes the loop: it writes
// the types back and reads the result into a second track. The counter is shared by the readers,
// so two reads do not use one file name.
int file_count = 0;

// The console lines put since the last clear.
std::vector<std::string> messages()
{
    std::vector<std::string> lines;
    // Slots 0 up to write_index hold the lines in order only while the ring has not wrapped. The
    // texts here give at most seven warnings.
    for (int k = 0; k < console_ring.write_index; k++)
        lines.push_back(console_ring.lines[k]);
    return lines;
}

// Holds one track with the names and warnings of its last read. A fresh one per case keeps the
// types of one text out of the next.
struct reader {
    std::unique_ptr<track> t = std::make_unique<track>();
    tile_names names;
    std::vector<std::string> warnings;

    // A failed ASSERT leaves only this function, not the test that called it, so the callers check
    // tile_count themselves before they look at the types.
    void read(const std::string &text, bool texturelist = false)
    {
        std::string rest = "tiles_case/" + std::to_string(file_count++);
        fixture_put(rest, text);
        stream_ptr in(stream_open(("@" + rest).c_str(), "rb"));
        ASSERT_TRUE(in);
        // Cleared after the file is written and opened, so that warnings holds only lines put by
        // the reader itself.
        console_clear();
        int result = texturelist ? texturelist_read(t.get(), in.get(), &names) : tileinfo_read(t.get(), in.get(), &names);
        // Damaged and empty texts must give 1 as well: the readers report damage through the
        // console, not through the result.
        EXPECT_EQ(result, 1);
        warnings = messages();
    }
};

TEST(tileinfo, curves)
{
    reader r;
    // Three types: one with points out of key order and mixed blanks before a keyword, one with a
    // negative value and key 0, and one with no lines at all.
    r.read("friction 0.9 2\nfriction 1.2 0.5\n"
           "roll_resist 1 2 3\n  \t roll_resist -1 -2 0\n"
           "addtile\n"
           "friction -1 0\naddtile\n"
           "addtile\n");
    ASSERT_EQ(r.t->tile_count, 3);
    EXPECT_TRUE(r.warnings.empty());
    const track &t = *r.t;
    // Sorted by key; the first key 0 ends the curve.
    EXPECT_FLOAT_EQ(t.tile_friction[0][0], 1.2f);
    // The point with key 0.5 is second in the text but sorts before key 2.
    EXPECT_FLOAT_EQ(t.tile_friction_keys[0][0], 0.5f);
    EXPECT_FLOAT_EQ(t.tile_friction[0][1], 0.9f);
    EXPECT_FLOAT_EQ(t.tile_friction_keys[0][1], 2);
    EXPECT_EQ(t.tile_friction_keys[0][2], 0);
    // The slot after the last point still holds 1.0, the value that a type without friction lines
    // has there.
    EXPECT_FLOAT_EQ(t.tile_friction[0][2], 1.0f);
    // From 'roll_resist -1 -2 0': both negative values become 0. The key 0 is raised to
    // tile_key_min, because a stored 0 would end the curve at once, and so this point sorts before
    // the one with key 3.
    EXPECT_FLOAT_EQ(t.tile_roll_resist[0][0][0], 0);
    EXPECT_FLOAT_EQ(t.tile_roll_resist[0][0][1], 0);
    EXPECT_EQ(t.tile_roll_resist_keys[0][0], tile_key_min);
    EXPECT_FLOAT_EQ(t.tile_roll_resist[0][1][0], 1);
    EXPECT_FLOAT_EQ(t.tile_roll_resist[0][1][1], 2);
    EXPECT_FLOAT_EQ(t.tile_roll_resist_keys[0][1], 3);
    // 'friction -1 0' stores value 0 at key 2^-20.
    EXPECT_EQ(t.tile_friction[1][0], 0);
    EXPECT_EQ(t.tile_friction_keys[1][0], tile_key_min);
    // A type with no lines has the default curves and no roost kind.
    for (int k = 0; k < tile_curve_points; k++) {
        EXPECT_EQ(t.tile_friction[2][k], 1.0f);
        // The default curve is a single point at key 1; the zero key after it ends the curve.
        EXPECT_EQ(t.tile_friction_keys[2][k], k == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(t.tile_roll_resist[2][k][0], 5.0f);
        EXPECT_EQ(t.tile_roll_resist[2][k][1], 15.0f);
        EXPECT_EQ(t.tile_roll_resist_keys[2][k], k == 0 ? 1.0f : 0.0f);
    }
    for (int k = 0; k < tile_roost_kinds; k++)
        EXPECT_EQ(t.tile_roost[2][k].kind, 0);
}

TEST(tileinfo, warnings_on_damaged_lines)
{
    // The text leaves out 'addtile', which the loop below appends, so a damaged line is followed
    // by a completed type.
    struct warning_case {
        const char *what;
        std::string text;
        std::vector<std::string> warnings;
    };
    // Eight points fit in a curve, so the ninth of each gives one warning. The two keywords
    // alternate, which puts the friction warning first.
    std::string nine_points;
    for (int k = 1; k <= 9; k++)
        nine_points += "friction 1 " + std::to_string(k) + "\nroll_resist 1 1 " + std::to_string(k) + "\n";
    // The number cases cover different limits: 1e999 overflows a double to infinity, 1e39 fits a
    // double but not a float, and 1e300 is far outside any integer. 'Friction' shows that keywords
    // are case-sensitive.
    const warning_case cases[] = {
        {"ninth points", nine_points,
         {"tileinfo warning: too many friction points\n", "tileinfo warning: too many roll_resist points\n"}},
        {"missing numbers", "friction 1\nroll_resist 1 2\nfriction\n",
         {"tileinfo warning: bad friction parameters\n", "tileinfo warning: bad roll_resist parameters\n",
          "tileinfo warning: bad friction parameters\n"}},
        {"non-finite curve values", "friction nan 1\nfriction 1 inf\nroll_resist 1 1e999 2\nroll_resist -inf 1 1\n",
         {"tileinfo warning: bad friction parameters\n", "tileinfo warning: bad friction parameters\n",
          "tileinfo warning: bad roll_resist parameters\n", "tileinfo warning: bad roll_resist parameters\n"}},
        {"unknown keyword", "Friction 1 2\nfrobnicate now\n",
         {"tileinfo warning: Unknown identifier 'Friction'\n", "tileinfo warning: Unknown identifier 'frobnicate'\n"}},
        {"fifth roost kind", "roost\nroost\nroost\nroost\nroost\n", {"tileinfo warning: too many roost types\n"}},
        {"bad roost values", "roost count=abc slow_angle= dig=inf size=1e39 r=1e300 fade_g=-1e300 a=x\n",
         {"tileinfo warning: bad count\n", "tileinfo warning: bad slow_angle\n", "tileinfo warning: bad dig\n",
          "tileinfo warning: bad size\n", "tileinfo warning: bad r\n", "tileinfo warning: bad fade_g\n",
          "tileinfo warning: bad a\n"}},
        {"unknown roost parameters", "roost colour=1 \"foo=a b\" splash\n",
         {"tileinfo warning: unknown roost parameter 'colour=1'\n",
          "tileinfo warning: unknown roost parameter 'foo=a b'\n",
          "tileinfo warning: unknown roost parameter 'splash'\n"}},
    };
    for (const warning_case &c : cases) {
        reader r;
        r.read(c.text + "addtile\n");
        // Compares the whole list, so an extra, missing or reordered warning fails too.
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
        EXPECT_EQ(r.t->tile_count, 1) << c.what;
        // Goes over all the slots, also those past the end of the curve, so a rejected nan or
        // infinity cannot stay behind in an unused one.
        for (int k = 0; k < tile_curve_points; k++) {
            EXPECT_TRUE(std::isfinite(r.t->tile_friction[0][k])) << c.what;
            EXPECT_TRUE(std::isfinite(r.t->tile_roll_resist[0][k][1])) << c.what;
        }
    }
}

TEST(tileinfo, roost_parameters)
{
    reader r;
    // The four roost lines fill the four kinds in order, so k[0] to k[3] below follow the lines. A
    // fifth would be refused with a warning.
    r.read("roost count=abc\n"
           "roost fade_a=-256 a=300 r=-1 g=255.9 fade_r=128 fade_b=-1e3\n"
           "roost splash=1 texture=@water.png slow_angle=0.5x dig=2 slip_threshold=1e-2 randomize=3 vscale=2 drag=1 "
           "grow=0.5 size=0.75 fast_speed=32 slow_speed=4 fast_angle=0.1\n"
           "roost splash=0 \"count=3\"\n"
           "addtile\n");
    ASSERT_EQ(r.t->tile_count, 1);
    const roost_type *k = r.t->tile_roost[0];
    EXPECT_EQ(k[0].kind, 1);
    EXPECT_EQ(k[0].count, 0) << "an unreadable value is stored as 0";
    EXPECT_EQ(k[0].dig, 1) << "the others keep their defaults";
    // The fade results agree with dividing by 128 and dropping the fraction toward zero: -256
    // gives -2, 128 gives 1, and -1000 / 128 = -7.8 gives -7. Rounding down would give -8.
    EXPECT_EQ(k[1].fade_a, -2);
    // Colours lose their fraction and wrap to a byte instead of clamping: 300 - 256 = 44, -1
    // becomes 255, and 255.9 becomes 255.
    EXPECT_EQ(k[1].a, 44);
    EXPECT_EQ(k[1].r, 255);
    EXPECT_EQ(k[1].g, 255);
    EXPECT_EQ(k[1].fade_r, 1);
    EXPECT_EQ(k[1].fade_b, -7);
    EXPECT_EQ(k[2].kind, 2);
    EXPECT_FLOAT_EQ(k[2].slow_angle, 0.5f) << "strtod reads the number at the start";
    EXPECT_FLOAT_EQ(k[2].dig, 2);
    EXPECT_FLOAT_EQ(k[2].slip_threshold, 0.01f);
    EXPECT_FLOAT_EQ(k[2].randomize, 3);
    EXPECT_FLOAT_EQ(k[2].vscale, 2);
    EXPECT_FLOAT_EQ(k[2].drag, 1);
    EXPECT_FLOAT_EQ(k[2].grow, 0.5f);
    EXPECT_FLOAT_EQ(k[2].size, 0.75f);
    EXPECT_FLOAT_EQ(k[2].fast_speed, 32);
    EXPECT_FLOAT_EQ(k[2].slow_speed, 4);
    EXPECT_FLOAT_EQ(k[2].fast_angle, 0.1f);
    EXPECT_EQ(k[3].kind, 1) << "splash=0 leaves a slip-driven kind";
    EXPECT_EQ(k[3].count, 3) << "quotes are removed";
}

TEST(tileinfo, type_count_limits)
{
    reader none;
    // The lines before a missing 'addtile' are dropped: the default type has friction 1.0, not the
    // 0.5 given here.
    none.read("texture @dirt.png\nfriction 0.5 1\n");
    EXPECT_EQ(none.t->tile_count, 1) << "no addtile: one default type";
    EXPECT_EQ(none.t->tile_friction[0][0], 1.0f);
    EXPECT_EQ(none.warnings, std::vector<std::string>{"Warning: no tile types, using a default one"});

    // The friction value carries the type's number, so type 255 holding 255 shows that the first
    // 256 types are kept and the later ones ignored.
    std::string many;
    for (int k = 0; k < 300; k++)
        many += "friction " + std::to_string(k) + " 1\naddtile\n";
    reader full;
    // The bogus line would give an unknown-identifier warning if the reader got that far.
    full.read(many + "bogus line\n");
    EXPECT_EQ(full.t->tile_count, tile_type_max);
    EXPECT_EQ(full.t->tile_friction[255][0], 255);
    EXPECT_TRUE(full.warnings.empty()) << "reading stops once 256 types are complete";

    reader empty;
    empty.read("", true);
    EXPECT_EQ(empty.t->tile_count, 1) << "an empty texturelist too";
}

TEST(tileinfo, transition_codes)
{
    // The position in this array is the type number that the codes refer to.
    const char *names[] = {"dirt.png", "grass.png", "dirt-grass-0011.png", "dirt-alt2.png", "dirt-mud-0101.png",
                           "grass-dirt.png", "grass-dirt-01x1.png", "-grass.png", "/rock.png", "/rock-dirt-1000.png"};
    const int count = 10;
    // A code packs the first type in bits 16 and up, the second in bits 8 to 15 and the mask in
    // the low bits. The mask digits are binary with the highest first, so 'dirt-grass-0011.png'
    // gives types 0 and 1 with mask 3, and '1000' gives 8. An unreadable mask such as '01x1'
    // counts as 0. The result -1 means the name is no transition, while tile_code_missing means
    // that a type it needs was not found.
    struct code_case {
        int index;
        int code;
    } const cases[] = {
        {0, -1},
        {1, -1},
        {2, (0 << 16) | (1 << 8) | 3},
        {3, (0 << 16) | (0 << 8)},
        {4, tile_code_missing},
        {5, tile_code_missing}, // 'A-B.png' has no second '-'
        {6, (1 << 16) | (0 << 8)},
        {7, -1},                // empty prefix
        {8, -1},
        {9, (8 << 16) | (0 << 8) | 8},
    };
    for (const code_case &c : cases)
        EXPECT_EQ(tile_transition_code(names[c.index], names, count), c.code) << names[c.index];

    reader r;
    // The track stores no negative codes: a type whose name gives -1 gets its own number in both
    // places with mask 0, so type 1 becomes (1, 1, 0). A missing partner gives 0xFFFFFF00 instead.
    r.read("texture @dirt.png\naddtile\ntexture @tiles/grass.png\naddtile\ntexture @tiles/dirt-grass-0011.png\n"
           "addtile\ntexture @dirt-alt2.png\naddtile\ntexture @dirt-mud-0101.png\naddtile\n");
    ASSERT_EQ(r.t->tile_count, 5);
    EXPECT_STREQ(r.names.name[1], "@tiles/grass.png");
    EXPECT_EQ(r.t->tile_codes[0], 0u);
    EXPECT_EQ(r.t->tile_codes[1], (1u << 16) | (1u << 8));
    EXPECT_EQ(r.t->tile_codes[2], (2u << 16) | (2u << 8)) << "'/dirt' names no type: its own code";
    EXPECT_EQ(r.t->tile_codes[3], 0u);
    EXPECT_EQ(r.t->tile_codes[4], 0xFFFFFF00u) << "types 255 and 255, mask 0";

    char code_name[64];
    // The slash before the file name is kept, so a texture in a folder is '/dirt-grass.png' and
    // its prefix '/dirt' does not match a 'dirt.png' named without a folder.
    tile_code_name("@tiles/dirt-grass.png", code_name, sizeof code_name);
    EXPECT_STREQ(code_name, "/dirt-grass.png");
    tile_code_name("dirt.png", code_name, sizeof code_name);
    EXPECT_STREQ(code_name, "dirt.png");
}

TEST(texturelist, lines)
{
    reader r;
    // The lines cover three numbers with a name, a blank line that makes no type, a name alone,
    // too few numbers, and a non-finite number.
    r.read("0.5 2 3 dirt.png\n   \n\tgrass.png\n1 2 mud pit.png\nnan 1 2 rock.png\n", true);
    ASSERT_EQ(r.t->tile_count, 4);
    const track &t = *r.t;
    // Unlike a 'friction' line in "tileinfo", the values fill all the slots, though only the first
    // key is set and the curve still has one point.
    for (int k = 0; k < tile_curve_points; k++) {
        EXPECT_EQ(t.tile_friction[0][k], 0.5f);
        EXPECT_EQ(t.tile_roll_resist[0][k][0], 2);
        EXPECT_EQ(t.tile_roll_resist[0][k][1], 3);
        EXPECT_EQ(t.tile_friction_keys[0][k], k == 0 ? 1.0f : 0.0f);
    }
    // A type from a "texturelist" gets one slip-driven roost kind, where a bare 'addtile' gets
    // none.
    EXPECT_EQ(t.tile_roost[0][0].kind, 1);
    EXPECT_EQ(t.tile_roost[0][1].kind, 0);
    EXPECT_STREQ(r.names.name[0], "@dirt.png");
    EXPECT_STREQ(r.names.name[1], "@grass.png");
    EXPECT_EQ(t.tile_friction[1][0], 1.0f);
    EXPECT_STREQ(r.names.name[2], "@1 2 mud pit.png") << "fewer than three numbers: the whole line is the name";
    EXPECT_EQ(t.tile_roll_resist[2][0][1], 15);
    EXPECT_STREQ(r.names.name[3], "@rock.png");
    EXPECT_EQ(t.tile_friction[3][0], 1.0f) << "non-finite values give the defaults";
    EXPECT_EQ(r.warnings.size(), 1u);
}

TEST(tileinfo, written_back_reads_the_same)
{
    reader r;
    // The values are chosen to be hard to print back: 0.3 has no exact binary form, 'a=300' and
    // 'fade_a=-256' are stored changed, and one key is tiny. The second type has no lines at all.
    r.read("texture @dirt.png\nfriction 0.9 2\nfriction 1.25 0.5\nroll_resist 1 2 3\n"
           "roost count=7.5 fade_a=-256 a=300 r=12 size=0.3\nroost splash=1 vscale=0.25\naddtile\n"
           "addtile\n"
           "texture @tiles/dirt-grass-0110.png\nfriction -1 0\nroll_resist 4 8 1e-9\naddtile\n");
    ASSERT_EQ(r.t->tile_count, 3);
    // These pointers borrow from r.names, so r has to live until the write is done.
    const char *names[3] = {r.names.name[0], r.names.name[1], r.names.name[2]};
    std::string rest = "tiles_case/written";
    char *path = data_write_path(("@" + rest).c_str());
    // The file is made by the stream and not by fixture_put, so its parent folders are created
    // here first.
    data_make_parents(path);
    free(path);
    stream *out = stream_open(("@" + rest).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(tileinfo_write(r.t.get(), out, names), 1);
    // Closed before the file is read back, so that no bytes are still waiting in a buffer.
    stream_close(out);
    std::string text = fixture_get(rest);

    reader back;
    back.read(text);
    EXPECT_TRUE(back.warnings.empty());
    ASSERT_EQ(back.t->tile_count, 3);
    for (int t = 0; t < 3; t++) {
        // Type 1 has no texture line, so this also covers a type written without a name.
        EXPECT_STREQ(back.names.name[t], r.names.name[t]);
        EXPECT_EQ(back.t->tile_codes[t], r.t->tile_codes[t]);
        // Compares bits, not values within a tolerance, so the writer must print enough digits to
        // restore the same float. The slots past the end of a curve have to match too.
        EXPECT_EQ(memcmp(back.t->tile_friction[t], r.t->tile_friction[t], sizeof r.t->tile_friction[t]), 0) << t;
        EXPECT_EQ(memcmp(back.t->tile_friction_keys[t], r.t->tile_friction_keys[t], sizeof r.t->tile_friction_keys[t]), 0);
        EXPECT_EQ(memcmp(back.t->tile_roll_resist[t], r.t->tile_roll_resist[t], sizeof r.t->tile_roll_resist[t]), 0);
        EXPECT_EQ(memcmp(back.t->tile_roll_resist_keys[t], r.t->tile_roll_resist_keys[t],
                         sizeof r.t->tile_roll_resist_keys[t]), 0);
        // Unused kinds are compared as well, so the writer must not add or lose a roost line.
        for (int k = 0; k < tile_roost_kinds; k++) {
            const roost_type &a = r.t->tile_roost[t][k], &b = back.t->tile_roost[t][k];
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.count, b.count);
            EXPECT_EQ(a.size, b.size);
            EXPECT_EQ(a.vscale, b.vscale);
            EXPECT_EQ(a.slow_angle, b.slow_angle);
            EXPECT_EQ(a.r, b.r);
            EXPECT_EQ(a.a, b.a);
            EXPECT_EQ(a.fade_a, b.fade_a);
            EXPECT_EQ(a.fade_r, b.fade_r);
        }
    }
    // Equality alone would also hold if both reads were wrong in the same way, so the stored
    // numbers are checked once more as literals.
    EXPECT_EQ(back.t->tile_roost[0][0].a, 44);
    EXPECT_EQ(back.t->tile_roost[0][0].fade_a, -2);
}

} // namespace
