// GL extensions and the shader programs under Xvfb (Mesa): the flags from the extension
// string, the five linked programs, the one-slot bind cache and the envmat uniform, and a
// lit model drawn with and without its display list.
#include "media/glext_gl.h"
#include "media/model_gl.h"
#include "media/render_stats.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/widget.h"
#include "tests/data/fixture.h"
#include "tests/frame_check.h"

#include <SDL.h>

using namespace fixture;

namespace {

// Exercises the GL extension flags, the shader slots and model drawing against a live 96 x 96
// window, and skips where no display opens. Each test starts from default settings and freshly
// loaded flags. The drawing tests set up a view, render and read the pixels back, while the others
// compare the program's own records with what the driver answers. Flags, settings, the model
// generation and the draw counters are globals, so state changed in a test is put back at its end
// or in the teardown.
class gl_programs : public folders {
protected:
    frame_check::gl_window win;
    void SetUp() override
    {
        folders::SetUp();
        // A skip here leaves SetUp at once and the test body never runs, but googletest still
        // calls TearDown, which must therefore cope with a window that never opened.
        if (!win.open(96, 96))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        // Settings come before the extensions because gl_load_extensions reads them: a feature
        // switched off by an earlier test would otherwise stay off here.
        settings_reset();
        gl_load_extensions();
    }
    void TearDown() override
    {
        // The cleanup needs a current GL context, so it happens only with a window and before
        // win.end(). Each sync follows its reset, so the GL side is brought into line while the
        // context still exists.
        if (win.window) {
            shaders_free();
            models_reset();
            models_gl_sync();
            textures_reset();
            textures_gl_sync();
            win.end();
        }
        // Outside the window check, so that the next test never inherits flags, even after a skip.
        gl_caps = gl_capabilities{};
        folders::TearDown();
    }
};

} // namespace

TEST_F(gl_programs, flags_follow_the_extension_string)
{
    EXPECT_EQ(gl_context_ready(), 1);
    EXPECT_EQ(gl_caps.shaders_enabled, 0) << "no programs before shaders_init";
    const char *e = gl_driver_strings.extensions;
    EXPECT_EQ(gl_caps.has_multitexture, gl_extension_present(e, "GL_ARB_multitexture"));
    EXPECT_EQ(gl_caps.has_fbo, gl_extension_present(e, "GL_EXT_framebuffer_object"));
    EXPECT_EQ(gl_caps.has_generate_mipmap, gl_extension_present(e, "GL_SGIS_generate_mipmap"));
    if (gl_caps.has_multitexture) {
        // ARB_multitexture guarantees at least two units, so a smaller count would mean the limit
        // was not read.
        EXPECT_GE(gl_caps.texture_units, 2);
        EXPECT_TRUE(gl_active_texture);
    }
    if (gl_caps.has_fbo) {
        EXPECT_TRUE(gl_gen_framebuffers && gl_check_framebuffer_status);
    }
    // Mesa answers a pointer for any name, so a pointer alone proves nothing: the flags
    // come from the extension string first.
    EXPECT_FALSE(gl_extension_present(e, "GL_KV_no_such_extension"));
}

TEST_F(gl_programs, five_programs_link_and_bind_through_one_slot)
{
    if (!gl_caps.has_vertex_shader)
        GTEST_SKIP() << "the driver offers no shader objects";
    ASSERT_EQ(shaders_init(), 1);
    EXPECT_EQ(gl_caps.shaders_enabled, 1);
    auto get_parameter =
        reinterpret_cast<PFNGLGETOBJECTPARAMETERIVARBPROC>(SDL_GL_GetProcAddress("glGetObjectParameterivARB"));
    // Slot 0 stands for no program, so the programs start at slot 1.
    for (int slot = 1; slot < shader_slot_count; slot++) {
        ASSERT_NE(shader_handle(slot), 0u) << shader_sources[slot].name;
        GLint linked = 0;
        get_parameter(shader_handle(slot), GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << shader_sources[slot].name;
    }
    EXPECT_EQ(shader_handle(0), 0u);
    // One past the last program: the lookup answers 0 for a slot outside the table.
    EXPECT_EQ(shader_handle(6), 0u);
    // The samplers of the normal and specular maps sit on units 1 and 2.
    auto get_uniform = reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(SDL_GL_GetProcAddress("glGetUniformivARB"));
    // Starts at a value no sampler can have, so a query that writes nothing fails the check.
    GLint unit = -1;
    get_uniform(shader_handle(shader_norm_spec_lit), gl_get_uniform_location(shader_handle(shader_norm_spec_lit), "smap"),
                &unit);
    EXPECT_EQ(unit, 2);
    get_uniform(shader_handle(shader_norm_lit), gl_get_uniform_location(shader_handle(shader_norm_lit), "nmap"), &unit);
    EXPECT_EQ(unit, 1);

    // The counter is compared with its value here, as earlier work may already have counted. The
    // first bind of slot 3 adds one, the second none.
    int changes = render_stats.shader_changes.count;
    shader_bind(3);
    shader_bind(3);
    EXPECT_EQ(render_stats.shader_changes.count, changes + 1) << "binding the current slot changes nothing";
    // A slot out of range is ignored: slot 3 stays current, both in the cache and in the driver.
    shader_bind(7);
    EXPECT_EQ(shader_current(), 3);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ((GLuint)current, shader_handle(3));

    // envmat is read in row order, and slot 0 is current afterwards.
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader_set_envmat(m);
    EXPECT_EQ(shader_current(), 0);
    // The driver is asked too, since a cache that says 0 while a program is still bound would make
    // later binds go wrong.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    auto get_uniform_f = reinterpret_cast<PFNGLGETUNIFORMFVARBPROC>(SDL_GL_GetProcAddress("glGetUniformfvARB"));
    GLfloat got[9] = {};
    get_uniform_f(shader_handle(shader_env), gl_get_uniform_location(shader_handle(shader_env), "envmat"), got);
    // GL returns the matrix column by column: column 0 holds rows 0..2 of column 0.
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 4) << "row 1, column 0 is m[3]";
    // Row 0, column 1, which is m[1].
    EXPECT_EQ(got[3], 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    shaders_free();
    EXPECT_EQ(shader_handle(1), 0u);

    // "Use Shader Programs" set to No keeps the fixed-function paths.
    gl_caps.use_shader = 0;
    EXPECT_EQ(shaders_init(), 0);
    EXPECT_EQ(gl_caps.shaders_enabled, 0);
}

TEST_F(gl_programs, a_model_draws_with_and_without_its_list)
{
    // A square facing the camera at z = -2, half the view wide.
    write(data / "square.qm", "QM1\n32 0 1 1 1 4 2\n"
                              "-0.5 -0.5 -2 0 0 1 0 0\n0.5 -0.5 -2 0 0 1 1 0\n0.5 0.5 -2 0 0 1 1 1\n-0.5 0.5 -2 0 0 1 0 1\n"
                              "0 1 2\n0 2 3\n");
    gl_caps.shaders_enabled = 0; // the fixed-function path
    model_generation = 1;
    model *m = model_load("@square.qm");
    ASSERT_TRUE(m);
    const float c[3] = {0, 0, 0}, p[3] = {0, 0, -2}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int pass = 0; pass < 2; pass++) {
        glViewport(0, 0, 96, 96);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The half width of 0.5 at distance 1 becomes 1 at distance 2, so the view there spans -1
        // to 1 and the square covers pixels 24 to 72 of 96. The area 30 to 66 lies well inside it,
        // and the corner 0 to 10 well outside.
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 0.5f, 0);
        model_draw_simple(m, c, p, R);
        frame_check::frame f = frame_check::read_back(96, 96);
        EXPECT_GT(frame_check::share_of(f, {30, 30, 66, 66}, {255, 128, 0}, 12), 0.95) << "pass " << pass;
        EXPECT_GT(frame_check::share_of(f, {0, 0, 10, 10}, {0, 0, 128}, 12), 0.95) << "the square ends at its edge";
        // The first pass runs with the flag clear, the second with it set; both must give the same
        // picture.
        no_vertex_arrays = 1;
    }
    no_vertex_arrays = 0;
    EXPECT_TRUE(glIsList(m->display_list)) << "compiled at the first draw";
    // Two triangles in each of two passes.
    EXPECT_GE(render_stats.model_triangles.count, 4);
    // Purged, the list goes at the next sync.
    unsigned list = m->display_list;
    // The model was loaded in generation 1, so by generation 5 it is old enough to be purged.
    model_generation = 5;
    models_purge();
    models_gl_sync();
    EXPECT_FALSE(glIsList(list));
    model_generation = 0;
}

// The programs shade: "lit" gives ambient plus diffuse for a light straight at the surface
// times the texture, fogged by nothing; "env" looks the reflection up in its texture.
TEST_F(gl_programs, lit_and_env_programs_shade_a_square)
{
    if (!gl_caps.has_vertex_shader || shaders_init() != 1)
        GTEST_SKIP() << "no shader programs";
    write(data / "square.qm", "QM1\n32 0 0 0 0 4 2\n"
                              "-0.5 -0.5 -2 0 0 1 0 0\n0.5 -0.5 -2 0 0 1 1 0\n0.5 0.5 -2 0 0 1 1 1\n-0.5 0.5 -2 0 0 1 0 1\n"
                              "0 1 2\n0 2 3\n");
    write(data / "white.ppm", "P6\n2 2\n255\n" + std::string(12, '\xff'));
    write(data / "red.ppm", "P6\n2 2\n255\n" + std::string("\xff\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00", 12));
    model_generation = 1;
    model *m = model_load("@square.qm");
    unsigned white = texture_load("!@white.ppm"), red = texture_load("!@red.ppm");
    ASSERT_TRUE(m && white && red);
    const float c[3] = {0, 0, 0}, p[3] = {0, 0, -2}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Both pictures start from the same view and a black background, with an identity modelview
    // matrix.
    auto setup = [] {
        glViewport(0, 0, 96, 96);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
    };

    setup();
    const float light[4] = {0, 0, 1, 0}, ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.6f, 0.6f, 0.6f, 1};
    // GL transforms a light's position by the modelview matrix of the moment. With the identity
    // left by setup, the direction stays along +z, matching the square's normal, so the diffuse
    // factor is 1.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    const float material[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    const float model_ambient[4] = {0, 0, 0, 1};
    // GL's default scene ambient is 0.2; a shader that adds it would give 0.2 + 0.2 + 0.6 = 1, or
    // 255 in place of 204.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glFogf(GL_FOG_DENSITY, 0);
    texture_gl_bind(white);
    shader_bind(shader_lit);
    model_draw_simple(m, c, p, R);
    frame_check::frame lit = frame_check::read_back(96, 96);
    shader_bind(0);
    // 0.2 + 0.6 x 1 = 0.8 of white, about 204.
    frame_check::rgb_colour centre = frame_check::mean_of(lit, {40, 40, 56, 56});
    EXPECT_NEAR(centre.r, 204, 12);
    EXPECT_NEAR(centre.g, 204, 12);
    EXPECT_GT(frame_check::share_of(lit, {0, 0, 10, 10}, {0, 0, 0}), 0.95);

    // "env": a red environment, the square's colour white: red where the square is.
    setup();
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Has to come before the bind of shader_env, because it leaves slot 0 current.
    shader_set_envmat(identity);
    texture_gl_bind(red);
    shader_bind(shader_env);
    glColor4f(1, 1, 1, 1);
    // The vertices already lie at z = -2 and the modelview matrix is the identity, so no placement
    // is needed.
    model_part_draw(m);
    frame_check::frame env = frame_check::read_back(96, 96);
    shader_bind(0);
    frame_check::rgb_colour e = frame_check::mean_of(env, {30, 30, 66, 66});
    // Every texel is red, so this shows that the texture is looked up, not which texel the
    // reflection picks.
    EXPECT_GT(frame_check::share_of(env, {30, 30, 66, 66}, {255, 0, 0}, 12), 0.95) << e.r << " " << e.g << " " << e.b;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDisable(GL_TEXTURE_2D);
    model_generation = 0;
}

TEST_F(gl_programs, settings_switch_features_off_at_the_start)
{
    settings.ground_mipmaps.index = 0;
    settings.use_fbo.index = 0;
    settings.use_shader.index = 0;
    // Changed settings take effect only when the extensions are loaded again. The mipmap flag then
    // reads 0 even where the driver has the extension.
    gl_load_extensions();
    EXPECT_EQ(gl_caps.has_generate_mipmap, 0);
    EXPECT_EQ(gl_caps.use_fbo, 0);
    EXPECT_EQ(gl_caps.use_shader, 0);
    EXPECT_EQ(shaders_init(), 0);
    EXPECT_EQ(gl_caps.shaders_enabled, 0);
    settings_reset();
    gl_load_extensions();
    // With the defaults back, use_fbo is 1 whatever the driver offers, as has_fbo tells the
    // support; the mipmap flag follows the extension string again.
    EXPECT_EQ(gl_caps.use_fbo, 1);
    EXPECT_EQ(gl_caps.has_generate_mipmap, gl_extension_present(gl_driver_strings.extensions, "GL_SGIS_generate_mipmap"));
}
