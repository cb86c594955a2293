// The scene's back end: one frame of the 3D view drawn from a camera in the fixed order the
// front end (shell/scene.cpp) plans for: sky box, ground, opaque riders, statues, billboards
// with the roost among them, translucent riders (ghosts), debug lanes and lens flares.
#include <GL/gl.h>

#include <cmath>

#include "data/helpers.h"
#include "game/camera.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "media/glext.h"
#include "media/glext_gl.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/render_stats.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "media/widget.h"
#include "shell/rider_draw.h"
#include "shell/scene.h"
#include "sim/lanes.h"
#include "sim/rider.h"
#include "track/gates.h"
#include "track/ground.h"
#include "track/ground_gl.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Sky texture coordinates keep half a texel of 128 off the edges, so no seam shows.
constexpr float sky_edge = 1.0f / 128, sky_far_edge = 127.0f / 128;
constexpr float lane_fade = 0.001f, lane_alpha_min = 0.0625f;

// The texture is a pointer to a member, so the constant table names a field and sky_draw reads the
// loaded track's value through it.
struct sky_face {
    unsigned track_light::*texture;
    float corners[4][3];
};
// Four sides and the top; there is no bottom face. Corners run top left, bottom left, bottom
// right, top right as seen from inside, matching sky_texcoords entry by entry. That is
// counter-clockwise from the eye, so the faces survive back-face culling.
const sky_face sky_faces[5] = {
    {&track_light::sky_n, {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {&track_light::sky_e, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {&track_light::sky_s, {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {&track_light::sky_w, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {&track_light::sky_u, {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
const float sky_texcoords[4][2] = {{sky_edge, sky_edge}, {sky_edge, sky_far_edge}, {sky_far_edge, sky_far_edge},
                                   {sky_far_edge, sky_edge}};

// Counts the call even if the texture was already bound; loops that want to save repeats compare
// before calling.
void bind_counted(unsigned id)
{
    texture_gl_bind(id);
    render_stats.texture_changes.count++;
}

// Has to run while the modelview matrix holds the camera's rotation alone. The box then stays
// centred on the eye and can't be approached.
void sky_draw()
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Replace mode shows the texture unchanged by the current colour. It is set back to modulate
    // below, which later drawing relies on.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(sky_box_scale, sky_box_scale, sky_box_scale);
    for (const sky_face &face : sky_faces) {
        bind_counted(the_track.light.*face.texture);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(sky_texcoords[k]);
            glVertex3fv(face.corners[k]);
        }
        glEnd();
    }
    glPopMatrix();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// GL transforms a light's position by the modelview matrix at the moment it is set, so this must
// come after the view matrix is loaded and again for each frame's camera.
void lights_set()
{
    const light_values &l = the_track.light.track_lighting;
    // A fourth component of 0 makes the sun a direction instead of a place, so the camera's
    // translation doesn't affect it.
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
}

void riders_draw(const scene_riders &plan, const camera &cam, int translucent)
{
    for (int slot = 0; slot < race_slots; slot++) {
        const rider *r = race_rider(slot);
        // Splits the riders between the two calls: fade 1 goes to the opaque pass and anything
        // below to the translucent one, so each rider is considered in exactly one.
        if (!r || (plan.fade[slot] < 1) != (translucent != 0))
            continue;
        float centre[3], radius;
        rider_bounds(r, centre, &radius);
        if (!scene_sphere_visible(cam, view_half_width, view_half_height, centre, radius))
            continue;
        // draw_alpha is shared drawing state. It goes back to 1 after the loop because
        // statues_draw builds its material from it.
        draw_alpha = translucent ? plan.fade[slot] : 1;
        rider_draw(r, plan.mode[slot], cam.position);
    }
    draw_alpha = 1;
}

void billboards_draw(const camera &cam)
{
    float u[3];
    int k = scene_billboards_prepare(cam, u);
    // Cleared before the early return, so the statistics don't keep an old count when nothing is
    // drawn.
    render_stats.billboards.count = 0;
    if (!k)
        return;
    const billboard *b = static_cast<const billboard *>(the_track.objects.billboards.items);
    const int *order = static_cast<const int *>(the_track.objects.billboard_order.items);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Billboards are still tested against the depth buffer but don't write to it; their
    // far-to-near order does the work among themselves, and a transparent corner can't cut a hole
    // in what is drawn later.
    glDepthMask(GL_FALSE);
    unsigned bound = 0;
    int open = 0;
    for (int i = 0; i < k; i++) {
        const billboard &q = b[order[i]];
        // Neighbours with the same texture share one glBegin block, which is what the batching in
        // the front end is for. A texture can't be changed inside a block, so the open one is
        // ended first.
        if (q.texture != bound || !open) {
            if (open)
                glEnd();
            bind_counted(q.texture);
            bound = q.texture;
            glBegin(GL_QUADS);
            open = 1;
        }
        float c[4][3];
        billboard_corners(q, u, c);
        glColor4ub(q.r, q.g, q.b, q.a);
        // Texture coordinate t = 0 belongs to the top edge, so the two bottom corners take 1.
        glTexCoord2f(0, 1);
        glVertex3fv(c[0]);
        glTexCoord2f(1, 1);
        glVertex3fv(c[1]);
        glTexCoord2f(1, 0);
        glVertex3fv(c[2]);
        glTexCoord2f(0, 0);
        glVertex3fv(c[3]);
    }
    if (open)
        glEnd();
    render_stats.billboards.count = k;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// The robots' lanes of the first lap, fading with distance (--super-debug).
void lanes_draw(const camera &cam)
{
    // The lanes may not be there at all; then no GL state is touched.
    if (!lines)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int s = 0; s < the_track.gates.first_segments; s++)
        for (int l = 0; l < lanes_per_segment; l++) {
            // Lanes are stored segment by segment, lanes_per_segment at a time.
            const lane &ln = lines[s * lanes_per_segment + l];
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < ln.point_count; i++) {
                const line_point &p = ln.points[i];
                float dx = p.x - cam.position[0], dy = p.y - cam.position[1], dz = p.z - cam.position[2];
                float a = 1 - lane_fade * (dx * dx + dy * dy + dz * dz);
                // Alpha is kept between the minimum and 1, so distant lanes grow faint but never
                // disappear.
                glColor4f(1, 1, 1, a < lane_alpha_min ? lane_alpha_min : a > 1 ? 1 : a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

} // namespace

// Works from cheap to costly: distance cull, turning, view cull, then drawing. With lighting it
// runs once in each statue pass, env choosing the reflection instead of the lit model.
void statue_draw(statue *s, const float c[3], int env)
{
    float dx = c[0] - s->x, dy = c[1] - s->y, dz = c[2] - s->z;
    if (statue_culled((int)settings.model_detail.value, dx * dx + dy * dy + dz * dz))
        return;
    // Must come before the view test, which places the model's sphere with this orientation.
    statue_face_camera(s, c, model_lod_scale, model_lod_bias);
    const float *m = s->orientation;
    const float p[3] = {s->x, s->y, s->z};
    // Out of the frame's view (judged for the frame's own camera only): nothing to draw.
    const camera &view = current_camera;
    // The level is chosen here for its bounding sphere only; the draw calls below get the whole
    // model.
    const model *level = model_lod_choose(s->model, c, p);
    // The view test uses the published camera, so it applies only when c is exactly that camera's
    // position. From any other point the statue is drawn without the test.
    if (c[0] == view.position[0] && c[1] == view.position[1] && c[2] == view.position[2] && level &&
        !scene_placed_sphere_visible(view, view_half_width, view_half_height, p, m, level->bound_centre,
                                     level->bound_radius))
        return;
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    // The orientation is stored row by row and GL reads columns, so the elements are written out
    // transposed.
    const float gl[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, 0, 0, 0, 1};
    glMultMatrixf(gl);
    if (env) {
        model_draw_env_simple(s->model, c, p, m);
    } else {
        glColor4f(1, 1, 1, 1);
        model_draw_simple(s->model, c, p, m);
    }
    glPopMatrix();
}

void statues_draw(const float c[3])
{
    track_objects &o = the_track.objects;
    statue *statues = static_cast<statue *>(o.statues.items);
    // Up to three textures are used at once: the picture on unit 0, the normal map on 1 and the
    // specular map on 2. With fewer units the fixed pipeline draws the statues.
    int shaders = gl_caps.shaders_enabled && gl_caps.texture_units >= 3;
    if (shaders)
        shader_bind(shader_lit);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float material[4] = {1, 1, 1, draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // These remember what each unit holds, so statues in a row with equal maps can share the
    // binding.
    unsigned bound = 0, unit1 = 0, unit2 = 0;
    for (int i = 0; i < o.statues.count; i++) {
        statue *s = &statues[i];
        if (!s->model || !s->texture)
            continue;
        if (s->texture != bound) {
            bind_counted(s->texture);
            bound = s->texture;
        }
        if (shaders) {
            texture_gl_bind_unit(1, s->normal_map, &unit1);
            // A specular map is used only together with a normal map, so there are three cases:
            // both maps, normal map alone, or neither.
            texture_gl_bind_unit(2, unit1 ? s->specular_map : 0, &unit2);
            shader_bind(unit2 ? shader_norm_spec_lit : unit1 ? shader_norm_lit : shader_lit);
        }
        statue_draw(s, c, 0);
    }
    // Units 2 and 1 are emptied before the second pass, which uses no specular map.
    if (shaders) {
        texture_gl_bind_unit(2, 0, &unit2);
        texture_gl_bind_unit(1, 0, &unit1);
        shader_bind(shader_env);
    }
    glDisable(GL_LIGHTING);
    // The reflections are added onto the lit statues. The same surfaces are drawn a second time at
    // equal depth, which passes because scene_draw has set the depth test to less-or-equal.
    glBlendFunc(GL_ONE, GL_ONE);
    // One environment texture serves the whole pass, so the statues' own pictures aren't bound
    // here.
    texture_gl_bind(the_track.light.sky_env);
    for (int i = 0; i < o.statues.count; i++) {
        statue *s = &statues[i];
        if (!s->model || !s->texture || !model_has_env(s->model))
            continue;
        if (shaders) {
            texture_gl_bind_unit(1, s->normal_map, &unit1);
            shader_bind(unit1 ? shader_norm_env : shader_env);
        }
        statue_draw(s, c, 1);
    }
    if (shaders) {
        // Leaves unit 1 empty and the fixed pipeline selected for the drawing that follows.
        texture_gl_bind_unit(1, 0, &unit1);
        shader_bind(shader_fixed);
    }
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void lens_flares_draw(const camera &cam)
{
    dyn_array &list = the_track.light.track_flares;
    if (!list.count || !settings.lens_flare.index)
        return;
    flare *flares = static_cast<flare *>(list.items);
    float tx = view_half_width, ty = view_half_height;
    int w = loop.frame_width, h = loop.frame_height;
    for (int i = 0; i < list.count; i++) {
        flare &f = flares[i];
        // Reset first, so a flare that left the view isn't drawn with the visibility of an earlier
        // frame.
        f.visibility = 0;
        flare_spot spot;
        if (!flare_project(f, cam, tx, ty, w, h, &spot))
            continue;
        f.screen_x = spot.screen_x;
        f.screen_y = spot.screen_y;
        unsigned char rgb[3];
        float depth = 0;
        // Reads the finished picture back, which is why the flares come last. All flares are
        // measured before the first is drawn; otherwise the glow of one could brighten the pixel
        // that decides another.
        glReadPixels(spot.pixel_x, spot.pixel_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glReadPixels(spot.pixel_x, spot.pixel_y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        if (flare_shines(f, spot, rgb, depth))
            f.visibility = flare_edge_fade(spot.screen_x, spot.screen_y, tx, ty);
    }
    // The flares are drawn in eye space on the plane z = -1. There the view reaches from -tx to tx
    // and -ty to ty, so the screen positions serve directly as coordinates.
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Light is added to the picture. With alpha fixed at 1, visibility dims a flare by scaling its
    // colour.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < list.count; i++) {
        const flare &f = flares[i];
        if (!(f.visibility > 0))
            continue;
        for (int e = 0; e < f.count && e < flare_elements_max; e++) {
            bind_counted(f.texture[e]);
            // size is half the side of the square, measured in the same units as the screen
            // position.
            float x, y, s = f.size[e];
            flare_element_centre(f.offset[e][0], f.offset[e][1], f.screen_x, f.screen_y, &x, &y);
            glColor4f(f.color[e][0] * f.visibility, f.color[e][1] * f.visibility, f.color[e][2] * f.visibility, 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(x - s, y + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(x - s, y - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(x + s, y - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(x + s, y + s, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void scene_draw(const camera &cam, int viewed_slot)
{
    // The statistics cover one frame, so they start again from zero here.
    render_stats.model_triangles.count = render_stats.model_vertices.count = 0;
    render_stats.billboards.count = render_stats.texture_changes.count = render_stats.shader_changes.count = 0;
    // Flaggers go before the animation update, so a picture changed in this frame is already
    // started when the animations are brought to the same step.
    if (the_track.gates.first_lap_length + the_track.gates.lap_length)
        scene_flaggers_update();
    texture_anims_update(race.step_counter);
    // Needed before any statue is drawn: statue_draw compares its viewpoint with current_camera to
    // decide whether the view test applies.
    scene_camera_publish(cam);
    textures_gl_sync();
    ground_textures_update(&the_track);

    projection_set((float)loop.frame_width, (float)loop.frame_height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // World directions to camera coordinates: the transpose of R (GL reads columns).
    float view[16] = {};
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++)
            view[col * 4 + row] = cam.rotation[col][row];
    view[15] = 1;
    glMultMatrixf(view);
    if (gl_caps.shaders_enabled) {
        const float R[9] = {cam.rotation[0][0], cam.rotation[0][1], cam.rotation[0][2],
                            cam.rotation[1][0], cam.rotation[1][1], cam.rotation[1][2],
                            cam.rotation[2][0], cam.rotation[2][1], cam.rotation[2][2]};
        shader_set_envmat(R);
    }

    glEnable(GL_DEPTH_TEST);
    // With this function the sky and ground paint in drawing order but still write depth.
    // Disabling the test instead would also stop the depth writes that the riders, statues and
    // flares depend on.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    if (options.flat_shading) {
        // Flat shading skips the sky, so nothing would repaint the background and the colours have
        // to be cleared too.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        sky_draw();
    }
    // Fog is switched on only after the sky, which therefore stays unfogged, and off again before
    // the flares.
    int fog = the_track.light.fog_density > 0;
    if (fog) {
        ground_fog_apply(&the_track);
        glEnable(GL_FOG);
    }
    // The translation joins the rotation only now, after the sky. From here on things are placed
    // in world coordinates.
    glTranslatef(-cam.position[0], -cam.position[1], -cam.position[2]);
    ground_draw(&the_track);

    glEnable(GL_LIGHTING);
    lights_set();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // In the opaque passes fragments with alpha below 0.75 are dropped entirely, so they leave no
    // depth behind. The test is turned off before the billboards and ghosts, whose faint parts
    // have to blend.
    glAlphaFunc(GL_GEQUAL, scene_alpha_cutoff);

    scene_riders plan;
    // Planned once and used by both rider passes, so a rider can't change pass within a frame.
    scene_riders_plan(viewed_slot, &plan);
    riders_draw(plan, cam, 0);
    statues_draw(cam.position);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    billboards_draw(cam);
    glEnable(GL_LIGHTING);
    // The ghosts come after everything opaque and after the billboards, so they blend over what is
    // already there.
    riders_draw(plan, cam, 1);
    if (gl_caps.shaders_enabled)
        shader_bind(shader_fixed);
    glDisable(GL_LIGHTING);
    if (debug_level == 2)
        lanes_draw(cam);
    if (fog)
        glDisable(GL_FOG);
    glLoadIdentity();
    // The flares ignore depth when drawn; whether each one is hidden was decided from the single
    // pixel under it.
    glDepthFunc(GL_ALWAYS);
    lens_flares_draw(cam);
    // Leaves depth function, texturing and colour in a known state for whatever is drawn after the
    // scene.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void scene_draw_first_person(int slot)
{
    camera cam;
    // With no rider in the slot nothing is drawn and the camera stays unused.
    if (scene_first_person_view(slot, &cam))
        scene_draw(cam, slot);
}

void scene_draw_chase()
{
    camera cam;
    // Passing -1 says that no rider is seen from inside, so the followed rider is drawn like the
    // others.
    if (scene_chase_view(&cam))
        scene_draw(cam, -1);
}

void scene_draw_free()
{
    camera cam;
    scene_free_view(&cam);
    scene_draw(cam, -1);
}
