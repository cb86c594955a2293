// Textures without a display: the cache by name and generation, reduction and resampling,
// the border rule, ".seq" animations, number plates, variants and companion maps. The
// texture table is what the GL side uploads, so its sizes and chains are what GL receives.
#include "media/texture.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "media/font.h"
#include "media/glcaps.h"
#include "media/image.h"
#include "media/model.h"
#include "tests/data/fixture.h"

#include <cstring>

using namespace fixture;

namespace {

// An RGB PPM of w x h filled by a function of the pixel.
template <class F> bytes ppm(int w, int h, F colour)
{
    // Binary PPM: a text header, then three bytes a pixel, row by row from the top.
    bytes out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The colour is 0xRRGGBB; the casts keep the low eight bits of each shifted value.
            uint32_t c = colour(x, y);
            out += (char)(c >> 16);
            out += (char)(c >> 8);
            out += (char)c;
        }
    return out;
}

bytes flat_ppm(int w, int h, uint32_t c = 0x808080)
{
    return ppm(w, h, [c](int, int) { return c; });
}

// An inline Q7 image for ".seq" files, every pixel the same RGBA.
bytes q7(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    // The encoder allocates the output and the caller frees it, so the bytes are copied into data
    // before the free.
    uint8_t *out = nullptr;
    size_t n = predictive_image_encode(p.data(), w, h, 4, &out);
    bytes data((const char *)out, n);
    free(out);
    return data;
}

// Returns an empty text instead of null when the console has no line, so the result can be
// compared with a std::string, which null could not.
const char *newest_console_line()
{
    const char *line = console_shown_line(1);
    return line ? line : "";
}

// Textures, capabilities, the reduction and the console are global, so they are set anew before
// each test and put back after it. One texture unit stands for a present context: with zero units
// the loaders answer 0 and no other test here could load anything.
class textures : public folders {
protected:
    void SetUp() override
    {
        folders::SetUp();
        textures_reset();
        console_clear();
        gl_caps = gl_capabilities{};
        gl_caps.texture_units = 1;
        model_texture_reduction = 1;
    }
    void TearDown() override
    {
        textures_reset();
        // No GL side runs in these tests, so the names waiting for deletion are dropped by hand
        // and cannot reach the next test.
        texture_gl_graveyard.clear();
        gl_caps = gl_capabilities{};
        model_texture_reduction = 1;
        folders::TearDown();
    }
    // Looks up a texture that the test expects to exist. For an unknown id it records a failure
    // and returns an empty object, so the test goes on without following a null pointer.
    const texture_object &object(unsigned id)
    {
        const texture_object *o = texture_object_get(id);
        EXPECT_TRUE(o);
        static texture_object none;
        return o ? *o : none;
    }
};

} // namespace

TEST_F(textures, without_a_context_every_loader_answers_zero)
{
    // The file exists and is valid, so the zero below comes from the missing texture unit and not
    // from a failed read.
    write(data / "a.ppm", flat_ppm(4, 4));
    gl_caps.texture_units = 0;
    EXPECT_EQ(texture_load("@a.ppm"), 0u);
    // Room for a whole chain of 4 x 4 RGB: 48 bytes, then 12, then 3.
    uint8_t chain[4 * 4 * 3 + 2 * 2 * 3 + 3] = {};
    EXPECT_EQ(texture_create(chain, 4, 4, 3, 0, 0), 0u);
    EXPECT_EQ(texture_from_text("12", 128, 128), 0u);
    EXPECT_EQ(texture_object_count(), 0);
}

TEST_F(textures, cache_by_name_with_case_warning_and_the_bang_prefix)
{
    write(data / "foo.ppm", flat_ppm(8, 8));
    unsigned id = texture_load("@foo.ppm");
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(texture_name(id), "@foo.ppm");
    // The second request returns the same id and adds no entry to the table.
    EXPECT_EQ(texture_load("@foo.ppm"), id);
    EXPECT_EQ(texture_object_count(), 1);

    console_clear();
    // The lookup ignores case, so the cached texture is returned, and the console tells of the
    // different spelling.
    EXPECT_EQ(texture_load("@Foo.ppm"), id);
    EXPECT_STREQ(newest_console_line(), "Warning: case mismatch on '@Foo.ppm'");

    // "!" loads without reduction, and the "!" is not part of the cached name.
    write(data / "title.ppm", flat_ppm(512, 512));
    unsigned title = texture_load("!@title.ppm");
    ASSERT_NE(title, 0u);
    EXPECT_EQ(object(title).width, 512);
    EXPECT_STREQ(texture_name(title), "@title.ppm");
    // The cache answers before any reduction is considered: after the "!" load the plain name gets
    // the same texture, still 512 wide.
    EXPECT_EQ(texture_load("@title.ppm"), title);

    EXPECT_EQ(texture_load("@missing.png"), 0u);
    EXPECT_EQ(texture_name(0), nullptr);
    // Zero is the id of no texture, and an id that was never given out also yields null.
    EXPECT_EQ(texture_name(9999), nullptr);
}

TEST_F(textures, reduction_resampling_and_repeat_flags)
{
    // Reduction halves both sides and stops when one is down to 128. For 1024 x 512 with 4 levels
    // asked: 512 x 256, then 256 x 128, and two levels stay unused. The repeat flags come from
    // "-hrepeat", "-vrepeat" or "-repeat" in the name; "norepeat" has no dash before the word and
    // sets neither.
    struct {
        const char *name;
        int w, h, reduction;
        int want_w, want_h, repeat_s, repeat_t;
        bool warns;
    } cases[] = {
        {"@big.ppm", 512, 512, 1, 256, 256, 0, 0, false},
        {"@short.ppm", 256, 128, 3, 256, 128, 0, 0, false},   // the short side is not above 128
        {"@deep.ppm", 1024, 512, 4, 256, 128, 0, 0, false},    // stops once a side reaches 128
        {"@odd.ppm", 300, 100, 0, 512, 128, 0, 0, true},       // resampled up to powers of two
        {"@wide-hrepeat.ppm", 16, 16, 1, 16, 16, 1, 0, false}, // horizontal repeat only
        {"@tall-vrepeat.ppm", 16, 16, 1, 16, 16, 0, 1, false},
        {"@both-repeat.ppm", 16, 16, 1, 16, 16, 1, 1, false},
        {"@norepeat.ppm", 16, 16, 1, 16, 16, 0, 0, false},
    };
    for (const auto &c : cases) {
        // The "@" stands for the data folder, so it is skipped to get the name on disk.
        write(data / (c.name + 1), flat_ppm(c.w, c.h));
        model_texture_reduction = c.reduction;
        // Cleared for each case, because otherwise the warning of an earlier one could be taken
        // for this one's.
        console_clear();
        unsigned id = texture_load(c.name);
        ASSERT_NE(id, 0u) << c.name;
        const texture_object &o = object(id);
        EXPECT_EQ(o.width, c.want_w) << c.name;
        EXPECT_EQ(o.height, c.want_h) << c.name;
        EXPECT_EQ(o.repeat_s, c.repeat_s) << c.name;
        EXPECT_EQ(o.repeat_t, c.repeat_t) << c.name;
        // The chain holds the levels down to 1 x 1 at the wanted size, three bytes a pixel. It is
        // still there because nothing uploads it in these tests.
        EXPECT_EQ(o.chain.size(), mip_chain_bytes(c.want_w, c.want_h, 3)) << c.name;
        EXPECT_EQ(o.bytes, o.chain.size()) << c.name;
        std::string warning = std::string("Warning: Non power of 2 texture '") + c.name + "'";
        // Both sides are truth values, so this fails for a missing warning as well as for an
        // unwanted one.
        EXPECT_EQ(warning == newest_console_line(), c.warns) << c.name;
    }
}

TEST_F(textures, resampling_takes_nearest_source_pixels)
{
    // Target i takes source i * 3 / 4 rounded down: 0, 0.75, 1.5 and 2.25 become 0, 0, 1, 2.
    std::vector<int> map = texture_resample_map(3, 4);
    EXPECT_EQ(map, (std::vector<int>{0, 0, 1, 2}));
    // 511 * 300 / 512 is 299.4, so the last target pixel stays inside the source, whose last index
    // is 299.
    EXPECT_EQ(texture_resample_map(300, 512)[511], 299);
    // 5 to 8 repeats sources 0, 1 and 3: the steps are 0, 0.625, 1.25, 1.875, 2.5, 3.125, 3.75 and
    // 4.375.
    EXPECT_EQ(texture_resample_map(5, 8), (std::vector<int>{0, 0, 1, 1, 2, 3, 3, 4}));

    // A 3 x 1 picture of red, green, blue becomes 4 x 1: red, red, green, blue.
    write(data / "rgb.ppm", ppm(3, 1, [](int x, int) { return x == 0 ? 0xff0000u : x == 1 ? 0x00ff00u : 0x0000ffu; }));
    unsigned id = texture_load("@rgb.ppm");
    ASSERT_NE(id, 0u);
    const texture_object &o = object(id);
    ASSERT_EQ(o.width, 4);
    // A height of 1 is already a power of two, so only the width is resampled.
    ASSERT_EQ(o.height, 1);
    const uint8_t want[12] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // The chain starts with the largest level, so its first 12 bytes are the four pixels.
    EXPECT_EQ(memcmp(o.chain.data(), want, 12), 0);
}

TEST_F(textures, level_drop_rule)
{
    // The last number is how many levels really go. 1024 x 1024 may drop three, to 128, although
    // ten are asked for; 2048 x 256 drops one, because its height is then 128; 256 x 128 drops
    // none.
    struct {
        int w, h, drop, dropped;
    } cases[] = {{512, 512, 1, 1}, {256, 128, 3, 0}, {1024, 1024, 10, 3}, {2048, 256, 4, 1}, {128, 128, 2, 0},
                 {512, 512, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(texture_levels_dropped(c.w, c.h, c.drop), c.dropped) << c.w << "x" << c.h << " drop " << c.drop;
}

TEST_F(textures, border_colour_is_the_fullest_bin_of_the_edges)
{
    // Edges mostly red with one blue pixel; the middle is green and never counted.
    std::vector<uint8_t> p(5 * 4 * 3);
    // Of the 20 pixels 14 lie on the edge and 6 in the middle. After the blue corner is set, 13
    // red ones remain against it.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            uint8_t *c = &p[(size_t)(y * 5 + x) * 3];
            bool edge = x == 0 || y == 0 || x == 4 || y == 3;
            c[0] = edge ? 255 : 0;
            c[1] = edge ? 0 : 255;
            c[2] = 0;
        }
    p[0] = 0, p[2] = 255; // one blue corner
    float border[4];
    texture_border_color(p.data(), 5, 4, border);
    EXPECT_FLOAT_EQ(border[0], 1);
    EXPECT_FLOAT_EQ(border[1], 0);
    EXPECT_FLOAT_EQ(border[2], 0);
    // Alpha is 0 even for an opaque picture, as the border is transparent.
    EXPECT_FLOAT_EQ(border[3], 0);

    // Values are reduced to eighths: 200 gives 5/7.
    std::vector<uint8_t> grey(2 * 2 * 3, 200);
    // 200 * 7 / 255 is 5.49, which is rounded down to 5.
    texture_border_color(grey.data(), 2, 2, border);
    EXPECT_FLOAT_EQ(border[0], 5.0f / 7);

    // A tie goes to the lower bin: two black and two white pixels of a 2 x 1 picture.
    uint8_t tie[6] = {255, 255, 255, 0, 0, 0};
    texture_border_color(tie, 2, 1, border);
    EXPECT_FLOAT_EQ(border[0], 0);

    // RGBA textures get a transparent black border, RGB ones their edge colour.
    write(data / "edge.ppm", ppm(8, 8, [](int x, int y) { return x == 0 || y == 0 || x == 7 || y == 7 ? 0xffffffu : 0u; }));
    // 8 x 8 is too small to be reduced, so the white edge pixels arrive unmixed and fill the white
    // bin, while the black middle is not counted.
    const texture_object &o = object(texture_load("@edge.ppm"));
    EXPECT_FLOAT_EQ(o.border[0], 1);
    EXPECT_FLOAT_EQ(o.border[3], 0);
}

TEST_F(textures, sides_that_would_collide_with_the_repeat_flag_are_refused)
{
    // The buffer holds a chain of 4 x 1 only: 12 + 6 + 3 = 21 bytes. The sizes that are refused
    // would need far more or make no sense, so the check has to come before any pixel is read.
    std::vector<uint8_t> chain(mip_chain_bytes(4, 1, 3));
    EXPECT_EQ(texture_create(chain.data(), 65536, 1, 3, 0, 0), 0u);
    EXPECT_EQ(texture_create(chain.data(), 1, 65536, 3, 0, 0), 0u);
    EXPECT_EQ(texture_create(chain.data(), 0, 4, 3, 0, 0), 0u);
    EXPECT_EQ(texture_create(chain.data(), 4, 1, 2, 0, 0), 0u) << "only 3 or 4 bytes a pixel";
    EXPECT_NE(texture_create(chain.data(), 4, 1, 3, 0, 0), 0u);
    // texture_upload takes the flag from bit 16, so a side never reaches it.
    unsigned id = texture_upload(chain.data(), 4 | texture_repeat_flag, 1, 3);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(object(id).width, 4);
    EXPECT_EQ(object(id).repeat_s, 1);
    EXPECT_EQ(object(id).repeat_t, 0);
    // A PPM header that claims 65536 pixels a row never becomes a texture.
    write(data / "huge.ppm", "P6\n65536 1\n255\n" + bytes(65536 * 3, 'x'));
    // 65536 is exactly bit 16, so as a width it would read as the flag with a side of 0.
    EXPECT_EQ(texture_load("@huge.ppm"), 0u);
}

// Each texture carries the generation that last asked for it, and the purge drops those left
// behind. The caller raises the generation and clears the memory count first, then loads, then
// purges; the counts below rely on this order.
TEST_F(textures, generations_purge_and_memory_count)
{
    write(data / "title.ppm", flat_ppm(16, 16));
    write(data / "old.ppm", flat_ppm(16, 16));
    write(data / "both.ppm", flat_ppm(16, 16));
    write(data / "new.ppm", flat_ppm(16, 16));
    unsigned title = texture_load("!@title.ppm");
    unsigned long one = texture_memory_used;
    // A 16 x 16 chain has 256 + 64 + 16 + 4 + 1 = 341 pixels, at three bytes 1023.
    EXPECT_EQ(one, mip_chain_bytes(16, 16, 3));

    // The first track.
    texture_generation = 1;
    texture_memory_used = 0;
    unsigned old = texture_load("@old.ppm");
    unsigned both = texture_load("@both.ppm");
    textures_purge();
    // The title was counted before the reset to zero, so only "old" and "both" are in the sum, and
    // the purge at the same generation removes neither.
    EXPECT_EQ(texture_memory_used, 2 * one);

    // The second track asks for "both" again and for a new one; "old" goes.
    texture_generation = 2;
    texture_memory_used = 0;
    // The cache hit returns the old id and moves the texture to generation 2, which keeps it
    // through the purge below.
    EXPECT_EQ(texture_load("@both.ppm"), both);
    EXPECT_EQ(texture_memory_used, one) << "a reused texture is counted again";
    unsigned fresh = texture_load("@new.ppm");
    textures_purge();
    // "both" and "new" make two. "old" was counted under the first track, before the reset to
    // zero, so subtracting it here would leave the sum one chain short.
    EXPECT_EQ(texture_memory_used, 2 * one) << "the purge takes nothing off the new race's count";
    EXPECT_EQ(texture_name(old), nullptr);
    EXPECT_EQ(texture_object_get(old), nullptr);
    EXPECT_STREQ(texture_name(both), "@both.ppm");
    EXPECT_STREQ(texture_name(fresh), "@new.ppm");
    EXPECT_STREQ(texture_name(title), "@title.ppm") << "generation 0 is never purged";
    // The id is still valid and the name still cached after two purges.
    EXPECT_EQ(texture_load("@title.ppm"), title);
}

TEST_F(textures, purged_names_reach_the_gl_side)
{
    write(data / "a.ppm", flat_ppm(4, 4));
    texture_generation = 1;
    unsigned id = texture_load("@a.ppm");
    // There is no GL here, so a made-up name stands in for an upload.
    texture_object_edit(id)->gl_name = 77; // as if uploaded
    texture_generation = 2;
    textures_purge();
    // The purge itself makes no GL call. It leaves the name on this list, and the GL side deletes
    // it later.
    EXPECT_EQ(texture_gl_graveyard, std::vector<unsigned>{77});
}

TEST_F(textures, seq_animation_plays_its_sequence)
{
    // The header reads: 4 sequence entries, 3 images, 32 steps an entry, looping, then the
    // sequence 0 1 0 2. Image 0 is red, image 1 green and image 2 blue, and the sequence shows red
    // twice.
    bytes seq = "ANIM1\n4 3 32 1\n0 1 0 2\nQ7" + q7(2, 2, 255, 0, 0, 255).substr(2) + "\nQ7" +
                q7(2, 2, 0, 255, 0, 255).substr(2) + "\nQ7" + q7(2, 2, 0, 0, 255, 255).substr(2) + "\n";
    write(data / "flag.seq", seq);
    texture_generation = 1;
    unsigned id = texture_load("@flag.seq");
    ASSERT_NE(id, 0u);
    ASSERT_EQ(texture_anims.size(), 1u);
    // The reference stays good only while the vector does not grow, so no other animation is
    // loaded in this test.
    texture_anim &a = texture_anims[0];
    EXPECT_EQ(a.images.size(), 3u);
    EXPECT_EQ(object(id).chain[0], 255) << "the first entry's image is uploaded";

    // The entry is step / 32, modulo 4 while looping: 95 gives 2, 96 gives 3, and 128 gives 4,
    // which wraps to 0. A negative step shows entry 0.
    struct {
        int step, entry;
    } looping[] = {{0, 0}, {31, 0}, {32, 1}, {64, 2}, {95, 2}, {96, 3}, {127, 3}, {128, 0}, {-5, 0}};
    for (const auto &c : looping)
        EXPECT_EQ(texture_anim_entry(a, c.step), c.entry) << "step " << c.step;
    // Without looping the animation stops on its last entry, however late the step.
    a.loop = 0;
    EXPECT_EQ(texture_anim_entry(a, 128), 3);
    EXPECT_EQ(texture_anim_entry(a, 100000), 3);
    a.loop = 1;

    // Entry 3 shows image 2 (blue): the object gets the frame to replace.
    texture_object_edit(id)->pending = 0;
    texture_anims_update(100);
    // This is the index of the image and not of the entry: step 100 is entry 3, and that entry
    // names image 2.
    EXPECT_EQ(a.current, 2);
    EXPECT_EQ(object(id).chain[2], 255);
    // The texture has no GL name yet, so it waits for its first upload. With a name, as set next,
    // the value is 2 instead.
    EXPECT_EQ(object(id).pending, 1);
    texture_object_edit(id)->gl_name = 5;
    texture_object_edit(id)->pending = 0;
    // 140 / 32 is 4, which wraps to entry 0.
    texture_anims_update(140); // entry 0: image 0 again
    EXPECT_EQ(object(id).pending, 2) << "an uploaded texture has its levels replaced";
    EXPECT_EQ(object(id).chain[0], 255);

    // Stopped, the image stays; restarted at a step, the sequence runs from there.
    texture_anim_stop(id);
    texture_object_edit(id)->pending = 0;
    // Step 40 would be entry 1 with another image, but a stopped animation leaves the texture
    // alone.
    texture_anims_update(40);
    EXPECT_EQ(object(id).pending, 0);
    texture_anim_start(id, 1000);
    // Steps count from the start given above: 1032 - 1000 = 32, which is entry 1. Counted from
    // zero it would be 32 entries on, which wraps to entry 0.
    texture_anims_update(1032);
    EXPECT_EQ(a.current, 1);
    texture_anim_stop(12345); // an id without animation is ignored

    // An animation goes with its texture in the purge.
    texture_generation = 3;
    textures_purge();
    EXPECT_TRUE(texture_anims.empty());
}

TEST_F(textures, damaged_seq_files_are_refused)
{
    // One complete image, so that the cases using it fail only for the fault they are named after.
    const bytes red = "Q7" + q7(2, 2, 255, 0, 0, 255).substr(2) + "\n";
    // An index must lie within the image list: with one image only 0 is valid, so 1 and -1 are
    // refused. The frame time must be above zero, as steps are divided by it. The huge count and
    // the short sequence both promise more entries than the file holds. PNG frames are named
    // files, and names outside the data folder end in the same message as missing ones.
    struct {
        const char *name;
        bytes text;
        const char *message; // the newest console line, or null for none asked
    } cases[] = {
        {"index.seq", "ANIM1 2 1 8 1 0 1 " + red, "Warning: .seq sequence entry outside the image list"},
        {"negative.seq", "ANIM1 2 1 8 1 0 -1 " + red, "Warning: .seq sequence entry outside the image list"},
        {"zero_time.seq", "ANIM1 1 1 0 1 0 " + red, "Warning: frame time of .seq not positive"},
        {"negative_time.seq", "ANIM1 1 1 -4 1 0 " + red, "Warning: frame time of .seq not positive"},
        {"no_images.seq", "ANIM1 1 0 8 1 0 ", nullptr},
        {"huge_count.seq", "ANIM1 2000000000 1 8 1 0 ", nullptr},
        {"short_sequence.seq", "ANIM1 3 1 8 1 0 0", nullptr},
        {"bad_word.seq", "ANIM1 1 1 8 1 0 GIF x\n", "Error reading .seq frame 0"},
        {"missing_png.seq", "ANIM1 1 1 8 1 0 PNG @nothing.png\n", "Can't read @nothing.png"},
        {"eof_png.seq", "ANIM1 1 1 8 1 0 PNG", "EOF while reading .seq"},
        {"outside_png.seq", "ANIM1 1 1 8 1 0 PNG /etc/passwd\n", "Can't read /etc/passwd"},
        {"dotdot_png.seq", "ANIM1 1 1 8 1 0 PNG @../x.png\n", "Can't read @../x.png"},
        {"size.seq", "ANIM1 2 2 8 1 0 1 " + red + "Q7" + q7(4, 2, 1, 2, 3, 4).substr(2),
         "Width/height mismatch reading .seq"},
    };
    for (const auto &c : cases) {
        write(data / c.name, c.text);
        // Cleared first, so a message from the case before cannot pass for this one.
        console_clear();
        EXPECT_EQ(texture_load((std::string("@") + c.name).c_str()), 0u) << c.name;
        if (c.message) {
            EXPECT_STREQ(newest_console_line(), c.message) << c.name;
        }
    }
    // A refused file leaves nothing behind, even when some of its frames were read before the
    // fault appeared.
    EXPECT_TRUE(texture_anims.empty());
    // The table stays empty too, so no texture is created before the whole file is accepted.
    EXPECT_EQ(texture_object_count(), 0);
}

TEST_F(textures, seq_reads_png_frames_by_name)
{
    uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    ASSERT_TRUE(png_write_rgb((data / "f0.png").c_str(), rgb, 2, 2));
    ASSERT_TRUE(png_write_rgb((data / "f1.png").c_str(), rgb, 2, 2));
    // Spaces around the file name are not part of it: the first frame has several before and two
    // after.
    write(data / "two.seq", "ANIM1 2 2 4 0 0 1\nPNG   @f0.png  \nPNG @f1.png\n");
    unsigned id = texture_load("@two.seq");
    ASSERT_NE(id, 0u);
    // RGB frames stay at three bytes a pixel and are not widened to RGBA.
    EXPECT_EQ(object(id).bytes_per_pixel, 3);
    // A mix of RGB and RGBA frames is refused.
    write(data / "mixed.seq", "ANIM1 2 2 4 0 0 1\nPNG @f0.png\nQ7" + q7(2, 2, 1, 2, 3, 4).substr(2));
    console_clear();
    EXPECT_EQ(texture_load("@mixed.seq"), 0u);
    EXPECT_STREQ(newest_console_line(), "Depth mismatch reading .seq");
}

TEST_F(textures, number_plate_keeps_a_clear_edge_at_every_level)
{
    // The fixture's data folder has no number fonts, so the digits cannot be drawn. The plate is
    // made all the same and gets a valid id.
    unsigned id = texture_from_text("12", number_plate_side, number_plate_side);
    ASSERT_NE(id, 0u);
    const texture_object &o = object(id);
    EXPECT_EQ(o.width, 128);
    EXPECT_EQ(o.bytes_per_pixel, 4);
    EXPECT_EQ(texture_name(id), nullptr) << "plates are not cached";
    // Without the number fonts the plate is all transparent white.
    for (size_t i = 0; i < o.chain.size(); i += 4)
        ASSERT_EQ(o.chain[i + 3], 0);
    // Taken after the plate was made, so the difference is exactly what the delete gives back.
    // Unlike the purge, the delete does lower the count, here by 21845 pixels of four bytes, 87380
    // in all.
    unsigned long before = texture_memory_used;
    texture_delete(id);
    EXPECT_EQ(before - texture_memory_used, mip_chain_bytes(128, 128, 4));
    EXPECT_EQ(texture_object_get(id), nullptr);
}

TEST_F(textures, variant_paths_and_suffixes)
{
    // The word between the first and second "-" of the variant's file name goes behind the base
    // name, followed by the new suffix. The directory comes from the base: "@bikes/frame.qm" with
    // "@a/b-c-d-e.png" gives "@bikes/frame-c.qm". Null comes back if the base has no extension or
    // the variant lacks a second dash; dashes in its directory do not count.
    struct {
        const char *base, *variant, *suffix, *want;
    } cases[] = {
        {"@rider_body.qm", "@riders/rider_body-red-new.png", ".qm", "@rider_body-red.qm"},
        {"@crf250.png", "@crf250-blue-x.png", ".foo", "@crf250-blue.foo"},
        {"@bikes/frame.qm", "@a/b-c-d-e.png", ".qm", "@bikes/frame-c.qm"},
        {"@noext", "@x-y-z.png", ".qm", nullptr},           // the base has no extension
        {"@dir.d/noext", "@x-y-z.png", ".qm", nullptr},     // only the last component counts
        {"@rider_body.qm", "@riders/rider_body-red.png", ".qm", nullptr}, // one "-" only
        {"@rider_body.qm", "@a-b/c.png", ".qm", nullptr},
    };
    for (const auto &c : cases) {
        char *got = variant_path(c.base, c.variant, c.suffix);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << c.base << " " << c.variant;
        } else {
            EXPECT_EQ(got, nullptr) << c.base << " " << c.variant;
        }
        // A result belongs to the caller and is released with free(), which also takes the null of
        // a refused case.
        free(got);
    }
    char *r = path_replace_suffix("@statue.png", ".png", "_norm.png");
    EXPECT_STREQ(r, "@statue_norm.png");
    free(r);
    // The path has to end in the old suffix, otherwise there is nothing to replace and null comes
    // back.
    EXPECT_EQ(path_replace_suffix("@statue.ppm", ".png", "_norm.png"), nullptr);
    // Without a path there is nothing to load, so the answer is 0, as for a missing file.
    EXPECT_EQ(texture_variant_load("@statue.ppm", ".png", "_norm.png"), 0u);
}

TEST_F(textures, normal_and_specular_maps_follow_the_units)
{
    write(data / "bike.png.ppm", flat_ppm(4, 4)); // never asked for
    write(data / "bike_norm.ppm", flat_ppm(4, 4));
    // An empty file exists under the name tried first but holds no picture, so the search has to
    // go on to the ".ppm".
    write(data / "fallback_spec.png", "");
    write(data / "fallback_spec.ppm", flat_ppm(4, 4));
    // The picture's own map is looked for first, and "_norm" takes the place before the extension.
    // The fallback is not needed here.
    unsigned norm = load_normal_map("@bike.png", "@fallback.png");
    EXPECT_STREQ(texture_name(norm), "@bike_norm.ppm");
    // There is no "@bike_spec" file, so the name is built from the fallback instead.
    unsigned spec = load_specular_map("@bike.png", "@fallback.png");
    EXPECT_STREQ(texture_name(spec), "@fallback_spec.ppm") << "an unreadable png is passed over";
    EXPECT_EQ(load_normal_map("@other.png", "@none.png"), 0u);

    // The calls above worked with one unit because shaders were off. With shaders on, a normal map
    // needs two units and a specular map three, and with fewer the answer is 0 even for a map that
    // is already cached.
    gl_caps.shaders_enabled = 1;
    gl_caps.texture_units = 1;
    EXPECT_EQ(load_normal_map("@bike.png", nullptr), 0u);
    gl_caps.texture_units = 2;
    EXPECT_EQ(load_normal_map("@bike.png", nullptr), norm);
    EXPECT_EQ(load_specular_map("@bike.png", "@fallback.png"), 0u) << "specular maps need 3 units";
    gl_caps.texture_units = 3;
    // With enough units the cache hands out the same id as before; the refusals in between did not
    // drop the texture.
    EXPECT_EQ(load_specular_map("@bike.png", "@fallback.png"), spec);
}

TEST_F(textures, graphics_variants_list_and_choices)
{
    // Only "wheels-gold.png" and "wheels-.png" count as variants. The "_norm" and "_spec" files
    // are companion maps of the first, the ".ppm" has another extension, and the last file another
    // prefix.
    write(data / "a" / "wheels-gold.png", "x");
    write(data / "a" / "wheels-gold_norm.png", "x");
    write(data / "a" / "wheels-gold_spec.png", "x");
    write(data / "wheels-.png", "x");
    write(data / "wheels-blue.ppm", "x");
    write(data / "rider_body-red.png", "x");
    graphics_variants list;
    graphics_variants_list(&list, "wheels-");
    // Two files and the "default" entry, which comes first and has a null file, so texts and files
    // keep the same index.
    ASSERT_EQ(list.texts.size(), 3u);
    EXPECT_STREQ(list.texts[0], "default");
    EXPECT_EQ(list.files[0], nullptr);
    EXPECT_STREQ(list.texts[1], "gold");
    EXPECT_STREQ(list.files[1], "@a/wheels-gold.png");
    // Nothing stands between the prefix and the extension, so the shown text is empty, but the
    // entry can still be chosen.
    EXPECT_STREQ(list.texts[2], "");
    EXPECT_STREQ(list.files[2], "@wheels-.png");

    widget_choice choice;
    // Index 2 is the last of three entries, so filling in the choice must leave it as it is.
    choice.index = 2;
    graphics_variants_choice(list, &choice);
    EXPECT_EQ(choice.count, 3);
    EXPECT_EQ(choice.index, 2);
    EXPECT_STREQ(graphics_variant_file(list, choice), "@wheels-.png");
    choice.index = 0;
    // Default means no replacement picture, and null tells the caller so.
    EXPECT_EQ(graphics_variant_file(list, choice), nullptr);
    choice.index = 7;
    graphics_variants_choice(list, &choice);
    EXPECT_EQ(choice.index, 0) << "an index beyond the list falls back to default";
}

TEST_F(textures, names_from_outside_pass_the_validator_first)
{
    write(data / "ok.ppm", flat_ppm(4, 4));
    // This picture is valid and lies beside the data folder, so the zeros below come from the
    // names and not from an unreadable file.
    write(root / "secret.ppm", flat_ppm(4, 4));
    EXPECT_NE(texture_load_outside("@ok.ppm"), 0u);
    const std::string absolute = (root / "secret.ppm").string();
    // In turn: no "@", a climb out of the folder without and with "@", an absolute path, a
    // backslash, a control character, an empty name and null. The string named absolute must
    // outlive this array, which keeps only its pointer.
    const char *refused[] = {"ok.ppm", "../secret.ppm", "@../secret.ppm", absolute.c_str(),
                             "@a\\b.ppm", "@ok\n.ppm", "", nullptr};
    for (const char *name : refused)
        EXPECT_EQ(texture_load_outside(name), 0u) << (name ? name : "null");
    // Models from outside get the same treatment, with a null pointer in place of the zero id.
    EXPECT_EQ(model_load_outside("@../secret.qm"), nullptr);
    EXPECT_EQ(model_load_outside(nullptr), nullptr);
}
