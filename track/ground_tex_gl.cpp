// The ground textures on the GL side: it owns the GL objects behind the record's ground ids
// (made when it first sees a newly loaded terrain, released when the terrain goes), composites
// tiles, decals and shading into the ring and fixed textures through a frame buffer or the back
// buffer, and uploads the low-detail shading blocks.
#include "track/ground_gl.h"

#include "data/helpers.h"
#include "media/gl_objects_gl.h"
#include "media/glcaps.h"
#include "media/image.h"
#include "media/render_stats.h"
#include "media/texture_gl.h"
#include "track/ground_tex.h"
#include "track/terrain.h"
#include "track/track.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Width in texels of a checkerboard square. The ring value is shifted right by the level, 64 at
// level 0 down to 2 at level 5, and has to stay above zero because the texel coordinates are
// divided by it.
constexpr int fixed_placeholder_period = 16;
constexpr int ring_placeholder_period = 64;
constexpr int placeholder_brightness_top = 1530;
constexpr int placeholder_brightness_step = 255;

// The frame buffer entry points, looked up once (null where the driver lacks them).
struct fbo_entries {
    // Set before the lookups, so an entry point the driver lacks stays null and is not asked for
    // again each frame.
    int looked = 0;
    PFNGLGENFRAMEBUFFERSEXTPROC gen = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC attach = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC check = nullptr;
    PFNGLGENERATEMIPMAPEXTPROC mipmap = nullptr;
};
fbo_entries fbo_calls;

const fbo_entries &entries()
{
    if (!fbo_calls.looked) {
        fbo_calls.looked = 1;
        fbo_calls.gen = (PFNGLGENFRAMEBUFFERSEXTPROC)SDL_GL_GetProcAddress("glGenFramebuffersEXT");
        fbo_calls.bind = (PFNGLBINDFRAMEBUFFEREXTPROC)SDL_GL_GetProcAddress("glBindFramebufferEXT");
        fbo_calls.attach = (PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)SDL_GL_GetProcAddress("glFramebufferTexture2DEXT");
        fbo_calls.check = (PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)SDL_GL_GetProcAddress("glCheckFramebufferStatusEXT");
        fbo_calls.mipmap = (PFNGLGENERATEMIPMAPEXTPROC)SDL_GL_GetProcAddress("glGenerateMipmapEXT");
    }
    return fbo_calls;
}

// Both the capability flags and the pointers are tested, since on some platforms the lookup
// returns a non-null address for a function the driver does not support.
int fbo_usable()
{
    const fbo_entries &e = entries();
    return gl_caps.has_fbo && gl_caps.use_fbo && e.gen && e.bind && e.attach && e.check && e.mipmap;
}

// What the GL side made for one loaded terrain.
struct ground_gl_objects {
    // Compared with the global load counter to notice a new terrain; -1 means nothing is held.
    int serial = -1; // the terrain load they belong to
    // These own the GL names, while the record holds plain copies of them, so clearing a vector
    // leaves the copies dangling until they are zeroed or overwritten.
    std::vector<gl_texture> rings, fixed, lowdetail;
    gl_framebuffer fbo;
    int renderer_checked = 0;
};
// Kept for the whole run and never destroyed at exit, when no context is left to delete in.
ground_gl_objects &objects()
{
    static ground_gl_objects *held = new ground_gl_objects;
    return *held;
}

// Sends a whole RGB mip chain, as new levels or replacing the levels of the bound texture.
void upload_chain(const uint8_t *chain, int w, int h, int replace)
{
    // RGB rows are packed without padding. At the default alignment of 4, a level 2 texels wide (6
    // bytes a row) would be read as 8 bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    size_t offset = 0;
    for (int level = 0;; level++) {
        if (replace)
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, chain + offset);
        else
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, chain + offset);
        // The levels lie back to back, largest first: a 4 x 2 image takes 24, 6 and 3 bytes. The
        // loop ends after the 1 x 1 level, so the chain must hold every level down to it.
        offset += (size_t)w * h * 3;
        if (w == 1 && h == 1)
            break;
        // The shorter side of an oblong image reaches 1 first and has to stay there while the
        // other goes on halving.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

void clamp_edges()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A checkerboard that stands in for a ground composite until it is drawn.
GLuint placeholder_texture(const track *r, int period, int brightness)
{
    int s = r->ground_tex_size;
    std::vector<uint8_t> chain(mip_chain_bytes(s, s, 3));
    if (chain.empty())
        return 0;
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            // The parity of the two square indices picks the colour: with period 16, texel (20, 5)
            // is in square (1, 0) and gets the brightness, while (20, 20) is in (1, 1) and stays
            // black. Brightness 0 gives a plain black image.
            int white = ((x / period) ^ (y / period)) & 1;
            uint8_t v = (uint8_t)(white ? 255 * brightness / 255 : 0);
            uint8_t *p = &chain[((size_t)y * s + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
    mip_chain_rgb(chain.data(), s, s);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    upload_chain(chain.data(), s, s, 0);
    clamp_edges();
    // Compositing redraws level 0 alone. Unless something rebuilds the smaller levels afterwards,
    // a mipmapped filter would go on showing the checkerboard at a distance, so plain nearest
    // sampling is the fallback.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (r->ground_fbo) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        entries().mipmap(GL_TEXTURE_2D);
    } else if (gl_caps.has_generate_mipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        // With this set, GL rebuilds the smaller levels itself whenever level 0 changes, which
        // covers the copy from the back buffer in ground_texture_render.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Makes a block's texture when existing is 0, otherwise replaces its image under the same name, so
// ids stored in the record stay valid. Replacement needs the block to have the size it was created
// with.
GLuint lowdetail_texture(track *r, int row, int column, GLuint existing)
{
    int w = 0, h = 0;
    terrain_lowdetail_fill(r, row, column, &w, &h);
    // The fill writes level 0 into the scratch image; the chain behind it needs more room.
    std::vector<uint8_t> chain(mip_chain_bytes(w, h, 3));
    if (chain.empty())
        return existing;
    std::memcpy(chain.data(), r->scratch_image, (size_t)w * h * 3);
    mip_chain_rgb(chain.data(), w, h);
    GLuint id = existing;
    if (!id)
        glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    upload_chain(chain.data(), w, h, existing != 0);
    if (!existing) {
        clamp_edges();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Drops the GL objects and the upload queue. The record may be null, and then no ids are reset;
// build passes the record because it refills it straight afterwards.
void release(track *r)
{
    ground_gl_objects &o = objects();
    o.rings.clear();
    o.fixed.clear();
    o.lowdetail.clear();
    o.fbo.reset();
    o.serial = -1;
    ground_lowdetail_pending.clear();
    if (r && !r->heights.empty()) {
        // The record's ids would name deleted objects now.
        for (auto &level : r->ring_textures)
            for (auto &row : level)
                std::fill(std::begin(row), std::end(row), 0);
        r->ground_fbo = 0;
    }
}

// Starts afresh for a newly loaded terrain. The frame buffer comes before the textures because
// placeholder_texture reads ground_fbo to choose its filter and mipmap method.
void build(track *r)
{
    ground_gl_objects &o = objects();
    release(r);
    o.serial = terrain_load_serial;
    if (fbo_usable()) {
        GLuint id = 0;
        entries().gen(1, &id);
        o.fbo.reset(id);
    }
    // Zero when frame buffers are not usable, and that value is what sends later drawing through
    // the back buffer.
    r->ground_fbo = o.fbo.id;
    for (int l = 0; l < ground_ring_levels; l++)
        for (int row = 0; row < ground_ring_side; row++)
            for (int column = 0; column < ground_ring_side; column++) {
                // Coarser levels get darker placeholders: level 0 gives 1530 / 6 = 255 and level 5
                // gives 255 / 6 = 42.
                int brightness = (placeholder_brightness_top - placeholder_brightness_step * l) / 6;
                o.rings.emplace_back(placeholder_texture(r, ring_placeholder_period >> l, brightness));
                r->ring_textures[l][row][column] = (int)o.rings.back().id;
                // The slot holds just a placeholder so far, so it must not count as composited.
                r->ring_ready[l][row][column] = 0;
                r->ring_stale[l][row][column] = 0;
            }
    int f = ground_fixed_side(r);
    if (r->fixed_textures)
        for (int k = 0; k < f * f; k++) {
            o.fixed.emplace_back(placeholder_texture(r, fixed_placeholder_period, 0));
            r->fixed_textures[k] = o.fixed.back().id;
        }
    int k = r->lowdetail_count;
    if (r->lowdetail_textures && !r->shading.empty())
        for (int row = 0; row < k; row++)
            for (int column = 0; column < k; column++) {
                o.lowdetail.emplace_back(lowdetail_texture(r, row, column, 0));
                r->lowdetail_textures[row * k + column] = o.lowdetail.back().id;
            }
    // Fresh images: nothing queued before now needs sending again.
    ground_lowdetail_pending.clear();
}

// The GL name of a tile or decal texture id (uploaded at its first use).
GLuint texture_gl(unsigned id)
{
    return texture_gl_name(id);
}

// Draws the quads in list order, with one glBegin for each run that shares a texture: textures 5,
// 5, 7 make two runs. With lowdetail set, a quad's texture is a block index to be looked up in the
// record, not a texture id.
void draw_quads(const std::vector<ground_quad> &quads, int lowdetail, const track *r)
{
    // A run of quads ends before the next texture is looked up: the lookup may upload it, which
    // GL refuses between glBegin and glEnd.
    unsigned current = ~0u;
    int open = 0;
    for (const ground_quad &q : quads) {
        if (q.texture != current) {
            if (open)
                glEnd();
            current = q.texture;
            GLuint name = 0;
            if (!lowdetail)
                name = texture_gl(q.texture);
            else if ((int)q.texture < r->lowdetail_count * r->lowdetail_count && r->lowdetail_textures)
                name = r->lowdetail_textures[q.texture];
            glBindTexture(GL_TEXTURE_2D, name);
            glBegin(GL_QUADS);
            open = 1;
        }
        for (int c = 0; c < 4; c++) {
            glTexCoord2f(q.st[c][0], q.st[c][1]);
            glVertex3f(q.corner[c][0], q.corner[c][1], -1);
        }
    }
    if (open)
        glEnd();
}

} // namespace

// Brings the GL objects in line with the record; returns 0 when there is no terrain and 1 when the
// ids can be used. Rebuilding comes before the queue is read, because it uploads every block and
// empties the queue.
int ground_gl_sync(track *r)
{
    ground_gl_objects &o = objects();
    if (r->heights.empty()) {
        if (o.serial != -1)
            release(nullptr);
        return 0;
    }
    if (o.serial != terrain_load_serial)
        build(r);
    if (!ground_lowdetail_pending.empty()) {
        int k = r->lowdetail_count;
        // A queued index is row * k + column, so with k = 8 index 19 is row 2, column 3. Blocks
        // without a texture are skipped, which means each call here replaces an image in place and
        // its result can be ignored.
        for (int b : ground_lowdetail_pending)
            if (b >= 0 && b < k * k && r->lowdetail_textures && r->lowdetail_textures[b])
                lowdetail_texture(r, b / k, b % k, r->lowdetail_textures[b]);
        ground_lowdetail_pending.clear();
    }
    return 1;
}

// Needs the GL context still current, since the objects are deleted in it.
void ground_gl_free()
{
    release(nullptr);
}

// Composites m x m tiles into one texture and returns 0, before anything is drawn, if the frame
// buffer is incomplete. It overwrites the matrices, viewport and enable flags, so the caller has
// to save and restore them.
int ground_texture_render(track *r, unsigned texture, int x0, int z0, int m)
{
    int s = r->ground_tex_size;
    glDepthMask(GL_FALSE);
    // All quads lie at the same depth and rely on drawing order, so a depth test could reject the
    // later layers.
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, s, s);
    const fbo_entries &e = entries();
    if (r->ground_fbo) {
        e.bind(GL_FRAMEBUFFER_EXT, r->ground_fbo);
        e.attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        GLenum status = e.check(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            console_printf("Framebuffer error %x", status);
            e.bind(GL_FRAMEBUFFER_EXT, 0);
            glDepthMask(GL_TRUE);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At the quads' depth of -1 this frustum spans exactly -1 to 1 on both axes, so corner
    // coordinates land unchanged on the viewport edges.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    static ground_composite quads; // kept, so compositing allocates nothing once warm
    ground_composite_build(r, x0, z0, m, &quads);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    draw_quads(quads.tiles, 0, r);
    if (!quads.decals.empty()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // In decal mode the fragment's alpha would come from the white vertex colour and each
        // decal would blend as opaque; modulate passes the texture's own alpha on to the blend.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        draw_quads(quads.decals, 0, r);
    }
    // Twice the stored shading times the colour so far.
    glEnable(GL_BLEND);
    // The sum is source x destination taken twice, so stored shading of 0.5 leaves a colour alone
    // and 0.75 turns 0.4 into 0.6. It comes last so that it shades the decals as well as the
    // tiles.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    draw_quads(quads.shading, 1, r);
    glDisable(GL_BLEND);

    if (r->ground_fbo) {
        // The texture is detached from drawing by unbinding the frame buffer before its smaller
        // levels are rebuilt from the new level 0.
        e.bind(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        e.mipmap(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Here the composite was drawn over the lower left s x s pixels of the window's buffer, so
        // this has to run before the frame's scene is drawn, and the window must be at least that
        // large.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, s, s);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDepthMask(GL_TRUE);
    return 1;
}

void ground_textures_update(track *r)
{
    if (!ground_gl_sync(r))
        return;
    ground_gl_objects &o = objects();
    // Checked once per run, here where a context is known to exist, and before the first composite
    // is built.
    if (!o.renderer_checked) {
        o.renderer_checked = 1;
        const char *renderer = (const char *)glGetString(GL_RENDERER);
        if (renderer && strstr(renderer, "ATI Radeon X1270")) {
            tavl_log("Working around ATI Radeon X1270 bug\n");
            ground_decal_split = 1;
        }
    }
    ground_texture_plan plan;
    ground_textures_plan(r, &plan);
    // Frames that composite nothing report zero; the real count is filled in at the end.
    render_stats.decals.count = 0;
    if (plan.fixed.empty() && plan.ring_level < 0)
        return;
    // The attribute stack does not hold matrix contents, so both matrices are pushed separately.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (int index : plan.fixed) {
        int x0, z0, m;
        ground_fixed_area(r, index, &x0, &z0, &m);
        // The plan has already cleared this composite's dirty bit, so without the retry a failed
        // draw would leave the old image in place.
        if (!r->fixed_textures || !ground_texture_render(r, r->fixed_textures[index], x0, z0, m))
            ground_fixed_retry(r, index);
    }
    if (plan.ring_level >= 0) {
        int t = plan.ring_level, row = plan.ring_row, column = plan.ring_column;
        int x0, z0, m;
        ground_ring_area(r, t, row, column, &x0, &z0, &m);
        if (!ground_texture_render(r, (unsigned)r->ring_textures[t][row][column], x0, z0, m))
            ground_ring_retry(r, t, row, column);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    render_stats.decals.count = r->composite_quads;
}

// Sets the fog parameters without enabling fog. In this mode the share of the surface colour that
// remains is e^(-density x distance), about 37% at distance 1000 for a density of 0.001.
void ground_fog_apply(const track *r)
{
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, r->light.fog_density);
    glFogfv(GL_FOG_COLOR, r->light.fog_color);
}
