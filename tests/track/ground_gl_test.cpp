// The ground under Xvfb (with the frame-check helper): composites made through the frame buffer
// and through the back-buffer copy agree, an incomplete frame buffer is retried, Copper Hollow drawn from a chase
// camera and from above covers the view with no cracks (the pictures are saved to look at), and
// on a ride round Pebble Pit no composited block stands out from the ground around it.
#include "track_fixture.h"
#include "ground_view.h"
#include "tests/frame_check.h"

#include "data/stream.h"
#include "media/render_stats.h"
#include "media/glext.h"
#include "media/texture.h"
#include "media/texture_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char *sample_track = "copperhollow";

// The window and the sample track, its tile textures loaded through the texture layer.
struct ground_scene {
    frame_check::gl_window view;
    bool open(int w, int h)
    {
        if (!view.open(w, h) || !view.begin())
            return false;
        gl_load_extensions();
        return fixture_load(sample_track) == 1 && the_track.tile_textures[0] != 0;
    }
    ~ground_scene()
    {
        if (view.surface) {
            // Every GL name goes with this context: the next test's window makes its own.
            ground_gl_free();
            track_free();
            textures_reset();
            textures_gl_sync();
            view.end();
        }
    }
};

// The back buffer's rows, top to bottom, and a picture of them.
std::vector<uint8_t> picture_rows(int w, int h)
{
    return frame_check::read_back(w, h).rgb;
}

bool picture_save(const std::vector<uint8_t> &rows, int w, int h, const std::string &path)
{
    frame_check::frame f;
    f.width = w;
    f.height = h;
    f.rgb = rows;
    return frame_check::save_png(f, path.c_str());
}

std::vector<uint8_t> texture_level(GLuint id, int level, int *side)
{
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> pixels((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    *side = w;
    return pixels;
}

std::string picture_folder()
{
    const char *env = getenv("KV_GROUND_PICTURES");
    std::string folder = env && env[0] ? env : "ground_pictures";
    mkdir(folder.c_str(), 0755);
    return folder;
}

bool is_sky(const uint8_t *p)
{
    int r = (int)(ground_view_sky[0] * 255 + 0.5f), g = (int)(ground_view_sky[1] * 255 + 0.5f),
        b = (int)(ground_view_sky[2] * 255 + 0.5f);
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
}

long sky_pixels(const std::vector<uint8_t> &rows, int w, int x0, int y0, int x1, int y1)
{
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += is_sky(&rows[((size_t)y * w + x) * 3]);
    return n;
}

double mean_level(const std::vector<uint8_t> &rows, int w, int x0, int y0, int x1, int y1)
{
    double s = 0;
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++)
            s += rows[((size_t)y * w + x) * 3] + rows[((size_t)y * w + x) * 3 + 1] + rows[((size_t)y * w + x) * 3 + 2];
    return n ? s / n / 3 : 0;
}

} // namespace

TEST(ground_gl, frame_buffer_and_copy_paths_agree)
{
    ground_scene scene;
    if (!scene.open(512, 512))
        GTEST_SKIP() << "no display";
    if (!gl_caps.has_fbo)
        GTEST_SKIP() << "no frame buffer objects";
    track *r = &the_track;
    ASSERT_EQ(ground_gl_sync(r), 1);
    ASSERT_NE(r->ground_fbo, 0u);
    ASSERT_GE(ground_fixed_side(r), 2);
    // The same 64 x 64 tiles into two composites, one by each path.
    GLuint by_fbo = r->fixed_textures[0], by_copy = r->fixed_textures[1];
    // The copy path's textures make their smaller levels themselves, as its placeholders do.
    glBindTexture(GL_TEXTURE_2D, by_copy);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(ground_texture_render(r, by_fbo, 64, 64, 64), 1);
    unsigned fbo = r->ground_fbo;
    r->ground_fbo = 0;
    EXPECT_EQ(ground_texture_render(r, by_copy, 64, 64, 64), 1);
    r->ground_fbo = fbo;
    int side_a = 0, side_b = 0;
    std::vector<uint8_t> a = texture_level(by_fbo, 0, &side_a), b = texture_level(by_copy, 0, &side_b);
    ASSERT_EQ(side_a, r->ground_tex_size);
    ASSERT_EQ(side_b, side_a);
    int worst = 0;
    for (size_t k = 0; k < a.size(); k++)
        worst = std::max(worst, std::abs(a[k] - b[k]));
    EXPECT_LE(worst, 2);
    // Not the black placeholder: the grass there, green, in several tones.
    std::set<int> tones;
    long green = 0, red = 0;
    for (size_t k = 0; k + 2 < a.size(); k += 3) {
        tones.insert((a[k] >> 3) << 10 | (a[k + 1] >> 3) << 5 | (a[k + 2] >> 3));
        red += a[k];
        green += a[k + 1];
    }
    EXPECT_GE(tones.size(), 3u);
    EXPECT_GT(green / (long)(a.size() / 3), 60);
    EXPECT_GT(green, red);
    // Both made their smaller levels.
    int side = 0;
    for (GLuint id : {by_fbo, by_copy}) {
        std::vector<uint8_t> small = texture_level(id, 3, &side);
        EXPECT_EQ(side, r->ground_tex_size / 8);
        long sum = 0;
        for (uint8_t v : small)
            sum += v;
        EXPECT_GT(sum / (long)small.size(), 20) << id;
    }
}

TEST(ground_gl, incomplete_frame_buffer_is_retried)
{
    ground_scene scene;
    if (!scene.open(256, 256))
        GTEST_SKIP() << "no display";
    if (!gl_caps.has_fbo)
        GTEST_SKIP() << "no frame buffer objects";
    track *r = &the_track;
    ASSERT_EQ(ground_gl_sync(r), 1);
    // The window settles on the camera and makes its first slot.
    r->camera_pos[0] = r->camera_pos[2] = 500;
    ground_textures_update(r);
    ASSERT_EQ(r->ring_ready[5][0][0], 1);
    // A texture without an image cannot be a colour attachment.
    GLuint empty = 0;
    glGenTextures(1, &empty);
    glBindTexture(GL_TEXTURE_2D, empty);
    glBindTexture(GL_TEXTURE_2D, 0);
    int saved = r->ring_textures[5][0][0];
    r->ring_textures[5][0][0] = (int)empty;
    r->ring_ready[5][0][0] = 0;
    console_clear();
    ground_textures_update(r);
    EXPECT_EQ(r->ring_ready[5][0][0], 0);
    EXPECT_EQ(r->ring_ready[5][0][1], 0);
    GLboolean depth_mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    EXPECT_EQ(depth_mask, GL_TRUE);
    const char *shown = console_shown_line(1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown).rfind("Framebuffer error", 0), 0u) << shown;
    // Given back a real texture, the slot is made on the next frame.
    r->ring_textures[5][0][0] = saved;
    ground_textures_update(r);
    EXPECT_EQ(r->ring_ready[5][0][0], 1);
    glDeleteTextures(1, &empty);
}

// Copper Hollow as a player sees it, saved as PNGs: from a chase camera behind the start gate
// and from above. The terrain fills the view where it must (a crack would show the sky), the
// tiles blend in many tones, and a change of the shading shows after the refresh.
TEST(ground_gl, copper_hollow_pictures)
{
    constexpr int w = 1280, h = 1024;
    ground_scene scene;
    if (!scene.open(w, h))
        GTEST_SKIP() << "no display";
    track *r = &the_track;
    std::string folder = picture_folder();

    // Chase: 14 ft behind and 6 ft above the first gate slot, looking along its heading.
    const float *gate = r->gates.start_gate_pos[0];
    float yaw = r->gates.start_gate_yaw[0];
    float ahead[3] = {-std::sin(yaw), 0, -std::cos(yaw)};
    float ground_y = terrain_height(r, gate[0], gate[2]);
    float eye[3] = {gate[0] - 14 * ahead[0], ground_y + 6, gate[2] - 14 * ahead[2]};
    eye[1] = std::max(eye[1], terrain_height(r, eye[0], eye[2]) + 4);
    float target[3] = {gate[0] + 30 * ahead[0], ground_y + 1, gate[2] + 30 * ahead[2]};
    ground_camera chase = ground_camera_looking(eye, target);
    // Enough frames for every ring slot.
    for (int frame = 0; frame < 100; frame++) {
        ground_view_frame(r, chase, w, h);
        ground_lod_step(r);
    }
    ground_view_frame(r, chase, w, h);
    std::vector<uint8_t> chase_rows = picture_rows(w, h);
    EXPECT_TRUE(picture_save(chase_rows, w, h, folder + "/copperhollow_chase.png"));
    EXPECT_GT(r->fan_vertex_count, 100);
    EXPECT_EQ(render_stats.ground_polygons.count, r->fan_vertex_count);
    EXPECT_EQ(sky_pixels(chase_rows, w, 0, h / 2, w, h), 0) << "sky through the ground below the horizon";

    // On the loop: between two checkpoints, looking along the line.
    {
        const float *a = r->gates.checkpoints[3].point, *b = r->gates.checkpoints[4].point;
        float d[2] = {b[0] - a[0], b[2] - a[2]};
        float len = std::hypot(d[0], d[1]);
        d[0] /= len, d[1] /= len;
        float px = (a[0] + b[0]) / 2, pz = (a[2] + b[2]) / 2;
        float loop_eye[3] = {px - 14 * d[0], 0, pz - 14 * d[1]};
        loop_eye[1] = terrain_height(r, loop_eye[0], loop_eye[2]) + 6;
        float loop_target[3] = {px + 30 * d[0], terrain_height(r, px + 30 * d[0], pz + 30 * d[1]) + 1, pz + 30 * d[1]};
        ground_camera on_loop = ground_camera_looking(loop_eye, loop_target);
        for (int frame = 0; frame < 100; frame++) {
            ground_view_frame(r, on_loop, w, h);
            ground_lod_step(r);
        }
        ground_view_frame(r, on_loop, w, h);
        std::vector<uint8_t> rows = picture_rows(w, h);
        EXPECT_TRUE(picture_save(rows, w, h, folder + "/copperhollow_chase_loop.png"));
        EXPECT_EQ(sky_pixels(rows, w, 0, h * 2 / 3, w, h), 0);
    }

    // Above: the whole square from 1400 ft over its centre.
    float middle = r->world_size / 2;
    float high[3] = {middle, 1400, middle + 1}, below[3] = {middle, 0, middle};
    ground_camera above = ground_camera_looking(high, below);
    for (int frame = 0; frame < 100; frame++) {
        ground_view_frame(r, above, w, h);
        ground_lod_step(r);
    }
    ground_view_frame(r, above, w, h);
    std::vector<uint8_t> above_rows = picture_rows(w, h);
    EXPECT_TRUE(picture_save(above_rows, w, h, folder + "/copperhollow_above.png"));
    // The terrain's square covers the middle of the picture without a gap.
    EXPECT_EQ(sky_pixels(above_rows, w, w / 2 - 300, h / 2 - 300, w / 2 + 300, h / 2 + 300), 0);
    double before = mean_level(above_rows, w, w / 2 - 40, h / 2 - 40, w / 2 + 40, h / 2 + 40);

    // The editor darkens the shading under the centre: nothing shows until the refresh has
    // rebuilt the block and the composites over it.
    int n = r->grid_size, c = n / 2;
    for (int j = c - 40; j <= c + 40; j++)
        for (int i = c - 40; i <= c + 40; i++)
            for (int ch = 0; ch < 3; ch++)
                r->shading[((size_t)j * n + i) * 3 + ch] = 20;
    ground_lowdetail_invalidate(r, c - 40, c - 40, c + 40, c + 40);
    ground_view_frame(r, above, w, h);
    EXPECT_NEAR(mean_level(picture_rows(w, h), w, w / 2 - 40, h / 2 - 40, w / 2 + 40, h / 2 + 40), before, 2);
    for (int frame = 0; frame < 120; frame++) {
        ground_lod_step(r);
        ground_view_frame(r, above, w, h);
    }
    std::vector<uint8_t> darker = picture_rows(w, h);
    EXPECT_TRUE(picture_save(darker, w, h, folder + "/copperhollow_above_edited.png"));
    EXPECT_LT(mean_level(darker, w, w / 2 - 40, h / 2 - 40, w / 2 + 40, h / 2 + 40), before * 0.6);
}

namespace {

double mean_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double s = 0;
    for (size_t k = 0; k < a.size(); k++)
        s += std::abs(a[k] - b[k]);
    return a.empty() ? 0 : s / (double)a.size();
}

// The share of pixels of which some channel differs by more than the tolerance.
double share_differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int tolerance)
{
    long n = 0;
    for (size_t k = 0; k + 2 < a.size(); k += 3)
        n += std::abs(a[k] - b[k]) > tolerance || std::abs(a[k + 1] - b[k + 1]) > tolerance ||
             std::abs(a[k + 2] - b[k + 2]) > tolerance;
    return a.empty() ? 0 : (double)n / (double)(a.size() / 3);
}

// Frames enough for every ring slot, then the picture.
std::vector<uint8_t> settled(track *r, const ground_camera &c, int w, int h)
{
    for (int frame = 0; frame < 100; frame++)
        ground_view_frame(r, c, w, h);
    ground_view_frame(r, c, w, h);
    return picture_rows(w, h);
}

} // namespace

// The rings show the same ground as the fixed composites, only sharper, and after the camera
// moved the picture is the one that the rings built from scratch give: a slot that kept the
// wrong block (a bad window shift) or a level that does not line up would show.
TEST(ground_gl, ring_windows_follow_the_camera)
{
    constexpr int w = 320, h = 256;
    ground_scene scene;
    if (!scene.open(w, h))
        GTEST_SKIP() << "no display";
    track *r = &the_track;
    int saved = ground_texture_reduction;
    // Bands of every tile type, so a block in the wrong place shows.
    int tiles = 1 << r->detail;
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++)
            r->tile_map[(size_t)tz * tiles + tx] = (unsigned char)((tx / 3 + tz / 5) % r->tile_count);
    const float *gate = r->gates.start_gate_pos[0];
    auto overhead = [&](float dx, float dz) {
        float eye[3] = {gate[0] + dx, 160, gate[2] + dz + 1}, below[3] = {gate[0] + dx, 0, gate[2] + dz};
        return ground_camera_looking(eye, below);
    };
    ground_texture_reduction = 0;
    settled(r, overhead(0, 0), w, h);
    for (float step : {40.0f, -70.0f, 130.0f}) {
        ground_camera c = overhead(step, step / 2);
        std::vector<uint8_t> moved = settled(r, c, w, h);
        int ring_fans = 0;
        std::vector<ground_fan> fans;
        ground_fans_collect(r, &fans);
        for (const ground_fan &f : fans)
            ring_fans += f.t < ground_fixed_level;
        EXPECT_GT(ring_fans, 100) << step;
        ground_lod_full(r); // the rings start again from nothing
        std::vector<uint8_t> fresh = settled(r, c, w, h);
        EXPECT_LT(mean_difference(moved, fresh), 0.5) << step;
        EXPECT_LT(share_differing(moved, fresh, 8), 0.001) << step;
        ground_texture_reduction = 6;
        std::vector<uint8_t> fixed = settled(r, c, w, h);
        EXPECT_LT(share_differing(moved, fixed, 60), 0.03) << step;
        ground_texture_reduction = 0;
        if (step > 100) {
            picture_save(moved, w, h, picture_folder() + "/copperhollow_bands_rings.png");
            picture_save(fixed, w, h, picture_folder() + "/copperhollow_bands_fixed.png");
        }
        settled(r, c, w, h);
    }
    ground_texture_reduction = saved;
}

// Immediate mode draws what the vertex arrays draw; fog takes the far ground toward its colour.
TEST(ground_gl, immediate_mode_and_fog)
{
    constexpr int w = 320, h = 256;
    ground_scene scene;
    if (!scene.open(w, h))
        GTEST_SKIP() << "no display";
    track *r = &the_track;
    float middle = r->world_size / 2;
    float eye[3] = {middle - 300, 120, middle - 300}, target[3] = {middle, 0, middle};
    ground_camera c = ground_camera_looking(eye, target);
    std::vector<uint8_t> arrays = settled(r, c, w, h);
    ground_immediate_mode = 1;
    std::vector<uint8_t> immediate = settled(r, c, w, h);
    ground_immediate_mode = 0;
    EXPECT_LT(mean_difference(arrays, immediate), 0.5);

    r->light.fog_color[0] = 1, r->light.fog_color[1] = 0, r->light.fog_color[2] = 0;
    r->light.fog_density = 0.01f;
    glEnable(GL_FOG);
    std::vector<uint8_t> fogged = settled(r, c, w, h);
    glDisable(GL_FOG);
    picture_save(fogged, w, h, picture_folder() + "/copperhollow_fog.png");
    // Half way up the picture the ground is several hundred feet away: mostly fog red.
    const uint8_t *p = &fogged[((size_t)(h / 2 + 20) * w + w / 2) * 3];
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60);
}

// A decal is drawn over the tiles of the composites under it, turned and stretched as placed:
// its centre takes its texture, a point of its bounding box outside the turned rectangle and
// the ground away from it keep theirs.
TEST(ground_gl, decals_composite_over_the_tiles)
{
    ground_scene scene;
    if (!scene.open(256, 256))
        GTEST_SKIP() << "no display";
    track *r = &the_track;
    ASSERT_EQ(ground_gl_sync(r), 1);
    // The composite of the 64 x 64 tiles at (0, 0): grass there, far from the loop.
    int x0 = 0, z0 = 0, m = 64;
    int grass = r->tile_map[(size_t)10 * (1 << r->detail) + 10];
    int other = (grass + 2) % r->tile_count;
    GLuint texture = r->fixed_textures[0];
    ASSERT_EQ(ground_texture_render(r, texture, x0, z0, m), 1);
    int side = 0;
    std::vector<uint8_t> before = texture_level(texture, 0, &side);
    // 40 ft long, 20 ft wide, turned 30 degrees, centred at (100, 120) ft.
    float angle = 0.5235988f;
    r->decals.push_back(decal{r->tile_textures[other], 100, 120, angle, 40, 0.5f, std::sin(angle), std::cos(angle)});
    r->has_decals = 1;
    decal_grid_add(r, (int)r->decals.size() - 1);
    ASSERT_EQ(ground_texture_render(r, texture, x0, z0, m), 1);
    std::vector<uint8_t> after = texture_level(texture, 0, &side);
    auto texel = [&](const std::vector<uint8_t> &img, float x, float z) {
        int u = (int)(x / r->tile_size * side / m), v = (int)(z / r->tile_size * side / m);
        return &img[((size_t)v * side + u) * 3];
    };
    auto differs = [&](float x, float z) {
        const uint8_t *a = texel(before, x, z), *b = texel(after, x, z);
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
    };
    EXPECT_TRUE(differs(100, 120));
    // Along its length (sin, cos) 15 ft from the centre: still on it.
    EXPECT_TRUE(differs(100 + 15 * std::sin(angle), 120 + 15 * std::cos(angle)));
    // Along its width (cos, -sin) 15 ft: beyond its 10 ft half width, inside its box.
    EXPECT_FALSE(differs(100 + 15 * std::cos(angle), 120 - 15 * std::sin(angle)));
    EXPECT_FALSE(differs(200, 40));
    EXPECT_EQ(r->composite_quads, 64 * 64 + 1 + 64 * 64);
    r->decals.clear();
    decal_grid_rebuild(r);
}

namespace {

struct mean_rgb {
    double c[3] = {0, 0, 0};
};

// The mean colour of the texels [u0, u1) x [v0, v1) of a square RGB image of the given side.
mean_rgb texel_mean(const std::vector<uint8_t> &image, int side, int u0, int v0, int u1, int v1)
{
    mean_rgb m;
    long n = 0;
    for (int v = v0; v < v1; v++)
        for (int u = u0; u < u1; u++, n++)
            for (int k = 0; k < 3; k++)
                m.c[k] += image[((size_t)v * side + u) * 3 + k];
    for (double &c : m.c)
        c = n ? c / (double)n : 0;
    return m;
}

// One frame as the scene draws the ground: the depth test passing always, so the fans' order
// alone decides what is in front.
void scene_like_frame(track *r, const ground_camera &c, int w, int h)
{
    r->camera_pos[0] = c.position[0], r->camera_pos[1] = c.position[1], r->camera_pos[2] = c.position[2];
    ground_textures_update(r);
    glClearColor(ground_view_sky[0], ground_view_sky[1], ground_view_sky[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    ground_view_set(r, c, w, h);
    ground_draw(r);
}

} // namespace

// Pebble Pit from the saddle, riding round the loop a frame at a time as a race draws it: every
// composited ring block shows the ground of the fixed composite under it in the same brightness
// (a block shaded twice, left unshaded, blended wrongly or still a placeholder would stand out
// from its neighbours), and the picture is the one that rings built from scratch give.
TEST(ground_gl, pebble_pit_ride_blocks_match_the_ground_under_them)
{
    constexpr int w = 320, h = 256;
    ground_scene scene;
    if (!scene.view.open(w, h) || !scene.view.begin())
        GTEST_SKIP() << "no display";
    gl_load_extensions();
    ASSERT_EQ(fixture_load("pebblepit"), 1);
    track *r = &the_track;
    ASSERT_EQ(ground_gl_sync(r), 1);
    ASSERT_GE(r->gates.checkpoint_count, 3);
    const int tiles = 1 << r->detail;
    ASSERT_EQ(ground_fixed_side(r), 1); // one fixed composite holds the whole terrain
    const float eye_height = 4, step = 3; // feet above the ground; feet a frame (about 120 mph)
    int checked_slots = 0;
    for (int k = 0; k < r->gates.checkpoint_count; k++) {
        const float *a = r->gates.checkpoints[k].point;
        const float *b = r->gates.checkpoints[(k + 1) % r->gates.checkpoint_count].point;
        float dx = b[0] - a[0], dz = b[2] - a[2], len = std::hypot(dx, dz);
        ASSERT_GT(len, 0);
        ground_camera c{};
        for (float s = 0; s < len; s += step) {
            float x = a[0] + dx * s / len, z = a[2] + dz * s / len;
            float eye[3] = {x, terrain_height(r, x, z) + eye_height, z};
            float ahead[3] = {x + dx / len * 40, terrain_height(r, x + dx / len * 40, z + dz / len * 40) + 1,
                              z + dz / len * 40};
            c = ground_camera_looking(eye, ahead);
            scene_like_frame(r, c, w, h);
            ground_lod_step(r);
        }
        std::vector<uint8_t> live = picture_rows(w, h);

        int side = 0;
        std::vector<uint8_t> fixed = texture_level(r->fixed_textures[0], 0, &side);
        ASSERT_EQ(side, r->ground_tex_size);
        for (int t = std::max(ground_texture_reduction, 0); t <= ground_ring_top(r); t++)
            for (int row = 0; row < ground_ring_side; row++)
                for (int column = 0; column < ground_ring_side; column++) {
                    if (!r->ring_ready[t][row][column] || r->ring_stale[t][row][column])
                        continue;
                    int x0, z0, m, ring_side = 0;
                    ground_ring_area(r, t, row, column, &x0, &z0, &m);
                    std::vector<uint8_t> ring = texture_level((GLuint)r->ring_textures[t][row][column], 0, &ring_side);
                    mean_rgb own = texel_mean(ring, ring_side, 0, 0, ring_side, ring_side);
                    int u0 = x0 * side / tiles, v0 = z0 * side / tiles, span = m * side / tiles;
                    mean_rgb under = texel_mean(fixed, side, u0, v0, u0 + span, v0 + span);
                    for (int ch = 0; ch < 3; ch++)
                        EXPECT_NEAR(own.c[ch], under.c[ch], 6 + 0.06 * under.c[ch])
                            << "level " << t << " slot " << row << "," << column << " tiles " << x0 << "," << z0
                            << " channel " << ch << " at checkpoint " << k;
                    checked_slots++;
                }

        ground_lod_full(r);
        std::vector<uint8_t> fresh;
        for (int frame = 0; frame < 100; frame++)
            scene_like_frame(r, c, w, h);
        fresh = picture_rows(w, h);
        // Texel-sized differences where a fan still used a coarser level; no region.
        EXPECT_LT(mean_difference(live, fresh), 1) << "at checkpoint " << k;
        EXPECT_LT(share_differing(live, fresh, 24), 0.002) << "at checkpoint " << k;
        if (k == 0)
            picture_save(live, w, h, picture_folder() + "/pebblepit_ride.png");
    }
    EXPECT_GT(checked_slots, 6 * 16);
}
