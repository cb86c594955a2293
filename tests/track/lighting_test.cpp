// Lighting: the "lighting" reader on good and damaged files, flares, fog and the sun vector.
#include "track_fixture.h"

#include "track/lighting.h"

#include <cmath>
#include <vector>

namespace {


// Runs the lighting reader on text given by a test: load() writes the text to a new file, clears
// the console and calls lighting_load(), and the test then looks at the_track.light and
// console_ring. Both are global and outlive a test, so SetUp() and TearDown() bracket each one.
struct lighting : ::testing::Test {
    int files = 0;
    void SetUp() override
    {
        // A load resets the fog density but leaves the fog colour alone, so the colour is set
        // here; otherwise a test would start with what the previous one left.
        the_track.light.fog_color[0] = the_track.light.fog_color[1] = the_track.light.fog_color[2] = the_track.light.fog_color[3] = 1;
    }
    void TearDown() override
    {
        lighting_free();
    }
    void load(const std::string &text)
    {
        // The counter gives every load within a test its own file. It starts at 0 again in each
        // test, because googletest builds a new fixture object, so later tests overwrite earlier
        // files.
        std::string rest = "lighting_case/" + std::to_string(files++);
        fixture_put(rest, text);
        console_clear();
        lighting_load(("@" + rest).c_str());
    }
    // The list stores untyped items, hence the cast. The index is not checked: assert the count
    // first, and don't keep the reference over another load(), which starts a new list.
    const flare &flare_at(int k) { return ((const flare *)the_track.light.track_flares.items)[k]; }
};

void expect_vector(const float *v, float x, float y, float z, const char *what)
{
    EXPECT_NEAR(v[0], x, 1e-6f) << what;
    EXPECT_NEAR(v[1], y, 1e-6f) << what;
    EXPECT_NEAR(v[2], z, 1e-6f) << what;
}

TEST_F(lighting, sun_straight_up_and_defaults)
{
    load("sun_vector [ 0 2 0 ]\n");
    // The vector has length 2 and is stored normalised, so 0 2 0 becomes 0 1 0.
    expect_vector(the_track.light.track_lighting.sun_vector, 0, 1, 0, "sun");
    expect_vector(the_track.light.track_lighting.sun_color, 1, 1, 1, "sun colour");
    expect_vector(the_track.light.track_lighting.ambient, 0.5f, 0.5f, 0.5f, "ambient");
    expect_vector(the_track.light.track_lighting.global_ambient, 0.2f, 0.2f, 0.2f, "global ambient");
    EXPECT_EQ(the_track.light.fog_density, 0) << "density 0 at every load";
    EXPECT_EQ(the_track.light.track_flares.count, 0);
    EXPECT_NE(the_track.light.track_flares.items, nullptr);
}

TEST_F(lighting, values_and_fog)
{
    // Only two of three colour values are given, so blue stays at its default 1. Of the three fog
    // lines only the middle one has a finite density, and the last one must not undo it.
    load("sun_color [ 0.5 0.25 ]\n"
         "ambient [ 0.1 0.2 0.3 ]\n"
         "\t global_ambient   [0 0 1]\n"
         "fog [ 0.5 0.5 0.5 ]\n"
         "fog [ 0.25 0.5 0.75 ] 0.01\n"
         "fog [ 0.9 0.9 0.9 ] inf\n");
    expect_vector(the_track.light.track_lighting.sun_color, 0.5f, 0.25f, 1, "fields not scanned keep their values");
    expect_vector(the_track.light.track_lighting.ambient, 0.1f, 0.2f, 0.3f, "ambient");
    expect_vector(the_track.light.track_lighting.global_ambient, 0, 0, 1, "global ambient");
    expect_vector(the_track.light.fog_color, 0.25f, 0.5f, 0.75f, "fog without density, or non-finite, is ignored");
    EXPECT_FLOAT_EQ(the_track.light.fog_density, 0.01f);
    EXPECT_FLOAT_EQ(the_track.light.fog_color[3], 1);
    EXPECT_TRUE(console_ring.write_index == 0) << "no message";
}

TEST_F(lighting, sun_vectors_good_and_bad)
{
    const float third = 1 / std::sqrt(3.0f);
    // The expected vector is what the scan leaves, normalised. With "nan 0 inf" only y is taken,
    // so (1, 0, 1) is divided by sqrt(2); "0 0" leaves z at 1; "-3 0 4" has length 5. The square
    // of 3e38 is beyond a float, so that length is infinite.
    struct sun_case {
        const char *what;
        const char *text;
        float x, y, z;
    } const cases[] = {
        {"no sun line: the default, normalised", "ambient [ 1 1 1 ]\n", third, third, third},
        {"empty file", "", third, third, third},
        {"zero vector keeps the default direction", "sun_vector [ 0 0 0 ]\n", third, third, third},
        {"a length that overflows keeps the default", "sun_vector [ 3e38 3e38 0 ]\n", third, third, third},
        {"non-finite fields are not taken", "sun_vector [ nan 0 inf ]\n", 1 / std::sqrt(2.0f), 0,
         1 / std::sqrt(2.0f)},
        {"partly scanned", "sun_vector [ 0 0 ]\n", 0, 0, 1},
        {"sideways", "sun_vector [ -3 0 4 ]\n", -0.6f, 0, 0.8f},
    };
    for (const sun_case &c : cases) {
        load(c.text);
        expect_vector(the_track.light.track_lighting.sun_vector, c.x, c.y, c.z, c.what);
    }
}

TEST_F(lighting, missing_file_leaves_defaults_and_the_fog)
{
    // Density 1 and a black fog differ from the values a test starts with, so the checks below can
    // tell a field that was reset from one that was left alone.
    load("sun_vector [ 0 1 0 ]\nfog [ 0 0 0 ] 1\n");
    // Called directly, because load() would create the file first.
    lighting_load("@lighting_case/none");
    expect_vector(the_track.light.track_lighting.sun_vector, 1, 1, 1, "unnormalised default");
    EXPECT_EQ(the_track.light.fog_density, 0);
    expect_vector(the_track.light.fog_color, 0, 0, 0, "the fog colour is untouched");
    EXPECT_EQ(the_track.light.sky_n, 0u);
    EXPECT_EQ(the_track.light.track_flares.count, 0);
}

TEST_F(lighting, unknown_keyword_stops_reading)
{
    // Each text sets ambient before the bad line and sun_color after it. Ambient at 0 shows that
    // earlier lines stay in force, and sun_color still at 1 shows that nothing after the bad line
    // is read.
    struct stop_case {
        const char *what;
        const char *text;
        const char *message;
    } const cases[] = {
        {"unknown word", "ambient [ 0 0 0 ]\nsunvector [ 0 1 0 ]\nsun_color [ 0 0 0 ]\n",
         "Error reading lighting: Unknown identifier 'sunvector'\n"},
        {"blank line", "ambient [ 0 0 0 ]\n\nsun_color [ 0 0 0 ]\n", "Error reading lighting: Unknown identifier '\n'\n"},
        {"keyword with nothing after it", "ambient [ 0 0 0 ]\nfog\nsun_color [ 0 0 0 ]\n",
         "Error reading lighting: Unknown identifier 'fog\n'\n"},
    };
    for (const stop_case &c : cases) {
        load(c.text);
        ASSERT_EQ(console_ring.write_index, 1) << c.what;
        EXPECT_STREQ(console_ring.lines[0], c.message) << c.what;
        expect_vector(the_track.light.track_lighting.ambient, 0, 0, 0, c.what);
        expect_vector(the_track.light.track_lighting.sun_color, 1, 1, 1, c.what);
    }
}

TEST_F(lighting, flares)
{
    std::string text;
    // Elements gather until a flare_point or flare_vector line closes the flare. These are
    // numbered 0 to 8 in their x offset, so slot 7 holding 7 below shows that the ninth was
    // dropped and not written over the eighth.
    for (int k = 0; k < 9; k++)
        text += "flare_element [ " + std::to_string(k) + " 0.5 ] [ 0.1 0.2 0.3 ] 2 @flare.png\n";
    text += "flare_point [ 10 20 30 ]\n"
            "flare_element [ 1 2 ] [ 3 4 ] 5 @bad.png\n"        // too few fields: ignored
            "flare_element [ 1 2 ] [ 3 4 nan ] 5 @nan.png\n"    // non-finite: ignored
            "flare_element [ -1 -2 ] [ 1 0 0 ] 0.5 @red.png\n"
            "flare_vector [ 0 1 0 ]\n"
            "flare_element [ 7 7 ] [ 7 7 7 ] 7 @lost.png\n";      // no flare line after it: dropped
    load(text);
    ASSERT_EQ(the_track.light.track_flares.count, 2);
    const flare &a = flare_at(0);
    EXPECT_EQ(a.kind, flare_kind_point);
    EXPECT_EQ(a.count, 8) << "a ninth element is ignored";
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);
    EXPECT_EQ(a.z, 30);
    EXPECT_EQ(a.offset[7][0], 7);
    EXPECT_FLOAT_EQ(a.offset[7][1], 0.5f);
    EXPECT_FLOAT_EQ(a.color[3][2], 0.3f);
    EXPECT_EQ(a.size[0], 2);
    EXPECT_EQ(a.screen_x, 0);
    EXPECT_EQ(a.visibility, 0);
    const flare &b = flare_at(1);
    EXPECT_EQ(b.kind, flare_kind_vector);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.offset[0][0], -1);
    EXPECT_EQ(b.color[0][1], 0);
    // Slot 1 was filled with 0.2 in the first flare; a 1 here shows that its elements do not leak
    // into the next one.
    EXPECT_EQ(b.color[1][1], 1) << "unused elements keep their defaults";
    EXPECT_EQ(b.size[1], 1);
    EXPECT_EQ(b.y, 1);

    // The previous text ended with an element that no flare line closed. A count of 0 elements
    // shows that it is not carried over into this load.
    load("flare_vector [ 1 0 0 ]\n");
    EXPECT_EQ(the_track.light.track_flares.count, 1) << "each load starts a new list";
    EXPECT_EQ(flare_at(0).count, 0);
}

} // namespace
