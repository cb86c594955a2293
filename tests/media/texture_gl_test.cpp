// Textures read back from GL under Xvfb: sizes and levels after reduction and resampling,
// wrap, filter and border, animation frames replacing the levels, purged names deleted,
// number plates.
#include "media/glext_gl.h"
#include "media/image.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "tests/data/fixture.h"
#include "tests/frame_check.h"

using namespace fixture;

namespace {

bytes flat_ppm(int w, int h, uint32_t c)
{
    // The header gives the size and the largest value, 255. After it come three bytes a pixel, red
    // first, taken from the high end of 0xRRGGBB.
    bytes out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++) {
        out += (char)(c >> 16);
        out += (char)(c >> 8);
        out += (char)c;
    }
    return out;
}

// Encodes a flat, opaque RGBA picture. The encoder hands over a buffer that the caller frees, so
// its bytes are copied into the result first.
bytes q7_flat(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4)
        p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
    uint8_t *out = nullptr;
    size_t n = predictive_image_encode(p.data(), w, h, 4, &out);
    bytes data((const char *)out, n);
    free(out);
    return data;
}

// Asks GL about one level of a texture. The bind also uploads what is still pending, so a caller
// may come here without a sync. The -1 stays if GL writes nothing, and then no expected value
// matches.
GLint level_param(unsigned id, int level, GLenum what)
{
    texture_gl_bind(id);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    return v;
}

GLint param(unsigned id, GLenum what)
{
    texture_gl_bind(id);
    GLint v = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
}

// Opens a small window for each test and starts from an empty texture table. Without a display the
// test is skipped, but TearDown still runs, so it has to cope with a window that was never opened.
class textures_gl : public folders {
protected:
    frame_check::gl_window win;
    void SetUp() override
    {
        folders::SetUp();
        if (!win.open(64, 64))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        // The extensions are loaded after begin(), because GL answers such questions only with a
        // current context.
        gl_load_extensions();
        textures_reset();
        model_texture_reduction = 1;
    }
    void TearDown() override
    {
        if (win.window) {
            // Order matters: the reset gives up the textures, the sync lets GL delete their names,
            // and only then may the context end.
            textures_reset();
            textures_gl_sync();
            win.end();
        }
        gl_caps = gl_capabilities{};
        folders::TearDown();
    }
};

} // namespace

TEST_F(textures_gl, sizes_levels_wrap_and_filters)
{
    write(data / "big.ppm", flat_ppm(512, 512, 0x336699));
    write(data / "odd-hrepeat.ppm", flat_ppm(300, 100, 0x102030));
    unsigned big = texture_load("@big.ppm");
    unsigned odd = texture_load("@odd-hrepeat.ppm");
    ASSERT_TRUE(big && odd);
    textures_gl_sync();
    EXPECT_TRUE(glIsTexture(texture_gl_name(big)));

    EXPECT_EQ(level_param(big, 0, GL_TEXTURE_WIDTH), 256) << "one level dropped";
    // 256 is 2 to the 8th, so level 8 is the last one.
    EXPECT_EQ(level_param(big, 8, GL_TEXTURE_WIDTH), 1) << "every level down to 1 x 1";
    GLint format = level_param(big, 0, GL_TEXTURE_INTERNAL_FORMAT);
    EXPECT_TRUE(format == 3 || format == GL_RGB) << format; // the format asked for is 3 bytes a pixel
    EXPECT_EQ(param(big, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(big, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(big, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    // 300 x 100 is resampled to 512 x 128; the 128 side stops the drop.
    EXPECT_EQ(level_param(odd, 0, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(level_param(odd, 0, GL_TEXTURE_HEIGHT), 128);
    // 512 needs nine halvings to reach 1. The height of 128 gets there at level 7 and stays at 1
    // for the remaining levels.
    EXPECT_EQ(level_param(odd, 9, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(level_param(odd, 9, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(param(odd, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(param(odd, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // The border of an RGB texture is its edge colour in eighths, transparent.
    texture_gl_bind(big);
    // GL clamps or returns colours from 0 up here, so a -1 left over would show that nothing was
    // written.
    GLfloat border[4] = {-1, -1, -1, -1};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_NEAR(border[0], 1 / 7.0, 1e-3); // 0x33 = 51: 51 * 7 / 255 = 1
    EXPECT_NEAR(border[1], 2 / 7.0, 1e-3); // 0x66 = 102: 2
    EXPECT_NEAR(border[2], 4 / 7.0, 1e-3); // 0x99 = 153: 4
    EXPECT_NEAR(border[3], 0, 1e-6);

    // The pixels arrive as sent.
    std::vector<uint8_t> level0(256 * 256 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, level0.data());
    EXPECT_EQ(level0[0], 0x33);
    // The last byte is the blue of the last pixel, so a shifted or shortened upload would show
    // here.
    EXPECT_EQ(level0[level0.size() - 1], 0x99);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Once uploaded the table keeps no pixels.
    EXPECT_TRUE(texture_object_get(big)->chain.empty());
}

TEST_F(textures_gl, animation_frames_replace_the_levels)
{
    // The header reads: 2 sequence entries, 2 images, 10 steps an entry, looping, then the
    // sequence 0 1. The first two bytes of each encoded picture are cut off and the word Q7 stands
    // in their place.
    write(data / "flag.seq", "ANIM1 2 2 10 1 0 1\nQ7" + q7_flat(4, 4, 255, 0, 0).substr(2) + "\nQ7" +
                                 q7_flat(4, 4, 0, 255, 0).substr(2) + "\n");
    texture_generation = 1;
    unsigned id = texture_load("@flag.seq");
    ASSERT_NE(id, 0u);
    // The buffer fits level 0 of 4 x 4 RGBA, so the smaller levels fit as well. Only the first
    // pixel is returned, which is enough for flat pictures.
    auto level_pixel = [&](int level) {
        texture_gl_bind(id);
        std::vector<uint8_t> p(4 * 4 * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return std::vector<uint8_t>(p.begin(), p.begin() + 4);
    };
    textures_gl_sync();
    unsigned name = texture_gl_name(id);
    EXPECT_EQ(level_pixel(0), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Step 10 is 10 / 10 = entry 1, the green image.
    texture_anims_update(10);
    textures_gl_sync();
    EXPECT_EQ(texture_gl_name(id), name) << "the same texture, its levels replaced";
    EXPECT_EQ(level_pixel(0), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(level_pixel(2), (std::vector<uint8_t>{0, 255, 0, 255})) << "down to the 1 x 1 level";
    // Step 20 is entry 2, which wraps to entry 0, red. No sync follows, so the bind inside
    // level_pixel has to do the upload.
    texture_anims_update(20);
    EXPECT_EQ(level_pixel(0), (std::vector<uint8_t>{255, 0, 0, 255})) << "a bind uploads a pending frame";

    // Purged: the GL name is deleted at the next sync.
    texture_generation = 2;
    // The texture belongs to generation 1, so the purge at generation 2 drops it. The GL name
    // lives on until the sync.
    textures_purge();
    textures_gl_sync();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(texture_anims.empty());
}

TEST_F(textures_gl, number_plates_and_fonts_upload_rgba)
{
    unsigned plate = texture_from_text("12", number_plate_side, number_plate_side);
    ASSERT_NE(plate, 0u);
    // No sync was called: the bind in level_param uploads the plate.
    EXPECT_EQ(level_param(plate, 0, GL_TEXTURE_WIDTH), 128);
    GLint format = level_param(plate, 0, GL_TEXTURE_INTERNAL_FORMAT);
    EXPECT_TRUE(format == 4 || format == GL_RGBA) << format;
    GLfloat border[4] = {-1, -1, -1, -1};
    texture_gl_bind(plate);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0], 0);
    EXPECT_EQ(border[3], 0);
    // The name must be fetched before the delete, since the id leads nowhere afterwards.
    unsigned name = texture_gl_name(plate);
    texture_delete(plate);
    textures_gl_sync();
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(textures_gl, small_rgb_levels_arrive_whatever_the_unpack_alignment)
{
    // 2 x 2 RGB: rows of 6 bytes, which GL's default alignment of 4 would pad.
    write(data / "four.ppm", bytes("P6\n2 2\n255\n") + bytes("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    // Set on purpose to the value that does not suit these rows. The upload has to choose its own
    // alignment instead of relying on the current state.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    unsigned id = texture_load("!@four.ppm");
    ASSERT_NE(id, 0u);
    texture_gl_bind(id);
    uint8_t p[12] = {};
    // Reading back needs the same care: with an alignment of 4 the second row would start at byte
    // 8 and end at byte 14, beyond the 12 bytes of p.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, p);
    const uint8_t want[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(memcmp(p, want, 12), 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}
