// The projection's half-extents for every window shape, a window of no size, the
// extension-string test and the shader table.
#include "media/view.h"

#include "media/glcaps.h"
#include "media/shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// Plain values go into the projection, extension and shader code here, and no GL context is
// opened. Half-extents are measured against the widest 4:3 area that fits the window, whose
// half-width is the tangent of half the field of view. For 1920 x 1080 at 90 degrees that area is
// 1440 x 1080, which gives 1920 / 1440 = 1.3333 by 0.75.
TEST(projection, half_extents_follow_the_widest_four_by_three_area)
{
    struct {
        float w, h, fov, W, H;
    } cases[] = {
        {1024, 768, 90, 1, 0.75f},
        {1920, 1080, 90, 1.3333333f, 0.75f},
        {768, 1024, 90, 1, 1.3333333f},
        {800, 600, 110, 1.4281480f, 1.0711110f},
        {1600, 900, 90, 1.3333333f, 0.75f},
    };
    for (const auto &c : cases) {
        projection_values v;
        ASSERT_TRUE(projection_compute(c.w, c.h, c.fov, &v));
        EXPECT_NEAR(v.half_width, c.W, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(v.half_height, c.H, 1e-5) << c.w << "x" << c.h;
        // The frustum's edges lie on the near plane at distance 0.25, hence a quarter of the
        // half-extents.
        EXPECT_NEAR(v.right, c.W / 4, 1e-5);
        EXPECT_NEAR(v.bottom, -c.H / 4, 1e-5);
    }
}

TEST(projection, a_window_without_size_never_reaches_the_projection)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sizes[][2] = {{0, 0}, {640, 0}, {0, 480}, {-5, 480}, {nan, 480}, {640, INFINITY}};
    for (const auto &s : sizes) {
        projection_values v;
        // The mark of 42 shows whether a refused call wrote to its output.
        v.half_width = 42;
        EXPECT_FALSE(projection_compute(s[0], s[1], 90, &v)) << s[0] << "x" << s[1];
        EXPECT_EQ(v.half_width, 42) << "left unchanged";
    }
}

TEST(gl_extensions, whole_words_only)
{
    // The first word only begins with the name sought and the exact one comes last, so the search
    // has to go on after a failed match.
    const char *list = "GL_ARB_multitexturex GL_EXT_framebuffer_object_2 GL_ARB_vertex_shader GL_ARB_multitexture";
    EXPECT_TRUE(gl_extension_present(list, "GL_ARB_multitexture")) << "at the very end";
    EXPECT_FALSE(gl_extension_present(list, "GL_EXT_framebuffer_object"));
    EXPECT_TRUE(gl_extension_present(list, "GL_ARB_vertex_shader"));
    EXPECT_FALSE(gl_extension_present(list, "GL_ARB_vertex"));
    EXPECT_FALSE(gl_extension_present(list, "shader"));
    EXPECT_FALSE(gl_extension_present(list, "GL_ARB_vertex_shader GL_ARB_multitexture")) << "a name with a space";
    EXPECT_TRUE(gl_extension_present("GL_A", "GL_A"));
    EXPECT_FALSE(gl_extension_present("", "GL_A"));
    EXPECT_FALSE(gl_extension_present(nullptr, "GL_A"));
    EXPECT_FALSE(gl_extension_present("GL_A", ""));
}

TEST(gl_extensions, five_programs_with_their_samplers)
{
    const char *names[] = {"", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit"};
    // Slot 0 has no program and is skipped. The names array needs an entry for every slot up to
    // shader_slot_count, or this loop reads past its end.
    for (int i = 1; i < shader_slot_count; i++) {
        EXPECT_STREQ(shader_sources[i].name, names[i]);
        EXPECT_TRUE(strstr(shader_sources[i].vertex, "void main"));
        EXPECT_TRUE(strstr(shader_sources[i].fragment, "void main"));
        EXPECT_FALSE(strstr(shader_sources[i].vertex, "#version")) << "no version line";
    }
    EXPECT_TRUE(strstr(shader_sources[shader_norm_spec_lit].fragment, "smap"));
    EXPECT_TRUE(strstr(shader_sources[shader_norm_env].fragment, "nmap"));
    EXPECT_TRUE(strstr(shader_sources[shader_env].fragment, "envmat"));
    EXPECT_EQ(gl_caps.texture_units, 0) << "no context until the GL side says otherwise";
    EXPECT_FALSE(gl_context_ready());
}
