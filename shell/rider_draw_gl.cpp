// The rider drawing's back end: the pose record of shell/rider_draw.cpp drawn part by part,
// the bike's rigid parts on their bodies, the rider skinned by his nine bones, the helmet,
// the number plates, and the additive environment-map pass of the shiny parts.
#include <GL/gl.h>

#include "data/helpers.h"
#include "media/glext.h"
#include "media/glext_gl.h"
#include "media/model.h"
#include "media/model_gl.h"
#include "media/render_stats.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "shell/rider_draw.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

struct units {
    int shaders = 0;
    unsigned normal = 0, specular = 0;
};

void units_reset(units *u)
{
    if (!u->shaders)
        return;
    texture_gl_bind_unit(2, 0, &u->specular);
    texture_gl_bind_unit(1, 0, &u->normal);
}

void bind_part_textures(units *u, unsigned diffuse, unsigned normal, unsigned specular)
{
    texture_gl_bind(diffuse);
    render_stats.texture_changes.count++;
    if (!u->shaders)
        return;
    texture_gl_bind_unit(1, normal, &u->normal);
    texture_gl_bind_unit(2, normal ? specular : 0, &u->specular);
    shader_bind(u->specular ? shader_norm_spec_lit : u->normal ? shader_norm_lit : shader_lit);
}

void bind_env_textures(units *u, unsigned normal)
{
    if (!u->shaders)
        return;
    texture_gl_bind_unit(2, 0, &u->specular);
    texture_gl_bind_unit(1, normal, &u->normal);
    shader_bind(u->normal ? shader_norm_env : shader_env);
}

void transform_push(const draw_transform &t)
{
    const float *m = t.rotation;
    const float gl[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0,
                          t.position[0], t.position[1], t.position[2], 1};
    glPushMatrix();
    glMultMatrixf(gl);
}

model *mesh(const rider *r, int asset) { return r->assets[asset].mesh; }
unsigned tex(const rider *r, int asset) { return r->assets[asset].texture; }

// The level of a rigid part drawn for this camera can show in the frame's view. Only judged for
// the frame's own camera; any other is drawn whole.
int in_view(const model *m, const float c[3], const draw_transform &t)
{
    const camera &view = current_camera;
    if (c[0] != view.position[0] || c[1] != view.position[1] || c[2] != view.position[2])
        return 1;
    const model *level = model_lod_choose(m, c, t.position);
    return rider_part_visible(view, view_half_width, view_half_height, t, level->bound_centre, level->bound_radius);
}

// The same for a skinned level as it is posed now.
int posed_in_view(const model *level, const float c[3], const draw_transform &t)
{
    const camera &view = current_camera;
    if (c[0] != view.position[0] || c[1] != view.position[1] || c[2] != view.position[2])
        return 1;
    float centre[3], radius;
    model_pose_bounds(level, centre, &radius);
    return rider_part_visible(view, view_half_width, view_half_height, t, centre, radius);
}

struct part_draw {
    const rider *r;
    const rider_pose *pose;
    const float *camera;
    int env;

    void rigid(model *m, const draw_transform &t) const
    {
        if (!m || (env && !model_has_env(m)) || !in_view(m, camera, t))
            return;
        transform_push(t);
        if (env)
            model_draw_env_simple(m, camera, t.position, t.rotation);
        else
            model_draw_simple(m, camera, t.position, t.rotation);
        glPopMatrix();
    }
    // The skinned models are posed once, in the lit pass, for both passes: the environment pass
    // of the same rider follows before any other rider poses the shared model. Both draw that
    // pose, and judge it against the view by a sphere around it.
    void skinned(model *m) const
    {
        if (!m || (env && !model_has_env(m)))
            return;
        const draw_transform &t = pose->bodies[body_rider];
        model *level = const_cast<model *>(model_lod_choose(m, camera, t.position));
        if (!env)
            for (model *part = level; part; part = part->next.get())
                model_skin(part, r->info.skin_points, pose->bone_targets, pose->bone_rotations, rider_bones);
        if (!posed_in_view(level, camera, t))
            return;
        transform_push(t);
        if (env)
            model_draw_env(m, camera, t.position, t.rotation, nullptr, nullptr, nullptr, 0);
        else
            model_draw(m, camera, t.position, t.rotation, nullptr, nullptr, nullptr, 0);
        glPopMatrix();
    }
};

// One pass over the parts; the environment pass binds each set's normal map before its first part.
void parts_pass(const rider *r, const rider_pose &p, const float c[3], units *u, int env)
{
    part_draw d{r, &p, c, env};
    auto set = [&](unsigned diffuse, unsigned normal, unsigned specular) {
        if (env)
            bind_env_textures(u, normal);
        else
            bind_part_textures(u, diffuse, normal, specular);
    };
    set(tex(r, asset_bike_texture), tex(r, asset_bike_normal_map), tex(r, asset_bike_specular_map));
    d.rigid(mesh(r, asset_frame_model), p.bodies[body_frame]);
    d.rigid(mesh(r, asset_fork_upper_model), p.bodies[body_steering]);
    d.rigid(mesh(r, asset_fork_lower_model), p.bodies[body_fork_lower]);
    if (p.rear_parts)
        d.rigid(mesh(r, asset_swingarm_model), p.bodies[body_swingarm]);

    set(tex(r, asset_wheel_texture), tex(r, asset_wheel_normal_map), tex(r, asset_wheel_specular_map));
    d.rigid(mesh(r, asset_front_wheel_model), p.bodies[body_front_wheel]);
    if (p.rear_parts)
        d.rigid(mesh(r, asset_rear_wheel_model), p.bodies[body_rear_wheel]);

    if (p.body) {
        model *body = mesh(r, asset_rider_body_model);
        if (!p.head_parts && mesh(r, asset_rider_body_fp_model))
            body = mesh(r, asset_rider_body_fp_model);
        if (body) {
            set(tex(r, asset_gear_texture), tex(r, asset_gear_normal_map), tex(r, asset_gear_specular_map));
            d.skinned(body);
        }
    }
    if (p.head_parts && mesh(r, asset_helmet_model)) {
        set(tex(r, asset_helmet_texture), tex(r, asset_helmet_normal_map), tex(r, asset_helmet_specular_map));
        d.rigid(mesh(r, asset_helmet_model), p.helmet);
    }
    set(r->number_plate, 0, 0);
    d.rigid(mesh(r, asset_front_plate_model), p.bodies[body_steering]);
    d.rigid(mesh(r, asset_side_plates_model), p.bodies[body_frame]);
    if (p.head_parts)
        d.skinned(mesh(r, asset_rider_plate_model));
}

// A square of side 2 h across the ground at p, lifted by dy, in both windings when asked.
void ground_square(const float p[3], float h, float dy, int both)
{
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int k = 0; k < 4; k++)
        glVertex3f(p[0] + corners[k][0], p[1] + dy, p[2] + corners[k][1]);
    if (both)
        for (int k = 3; k >= 0; k--)
            glVertex3f(p[0] + corners[k][0], p[1] + dy, p[2] + corners[k][1]);
}

// One cross, inside a run of quads: a black 3 x 3 ft square at the point, then 2 x 2 ft squares
// in the colour above and below it.
void debug_cross(const float p[3], const float colour[3], float height)
{
    glColor3f(0, 0, 0);
    ground_square(p, 1.5f, 0, 1);
    glColor3fv(colour);
    ground_square(p, 1, height, 1);
    ground_square(p, 1, -height, 1);
}

// The robot's path with the point he drives for (--super-debug).
void robot_path_draw(const rider *r)
{
    const line_point *points = static_cast<const line_point *>(r->robot_path.items);
    if (!points || r->robot_path.count <= 0)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    for (int i = 0; i < r->robot_path.count; i++) {
        float colour[3], height;
        robot_cross_style(i, r->robot_point, points[i].speed, colour, &height);
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        debug_cross(p, colour, height);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

} // namespace

void rider_draw(const rider *r, int mode, const float camera[3])
{
    rider_pose pose;
    rider_pose_compute(r, mode, &pose);
    units u;
    u.shaders = gl_caps.shaders_enabled && gl_caps.texture_units >= 3;

    glEnable(GL_LIGHTING);
    const float material[4] = {1, 1, 1, draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glColor4f(1, 1, 1, draw_alpha);
    glEnable(GL_BLEND);
    // A fading rider blends by his fade as a whole: the lit program's alpha also sums the
    // ambient term, which would leave him nearly opaque.
    int fading = draw_alpha < 1;
    if (fading) {
        glBlendColor(0, 0, 0, draw_alpha);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    parts_pass(r, pose, camera, &u, 0);

    // The shiny parts again, adding the sky's reflection.
    glDisable(GL_LIGHTING);
    glBlendFunc(fading ? GL_CONSTANT_ALPHA : GL_ONE, GL_ONE);
    units_reset(&u);
    texture_gl_bind(the_track.light.sky_env);
    parts_pass(r, pose, camera, &u, 1);
    units_reset(&u);
    if (u.shaders)
        shader_bind(shader_fixed);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LIGHTING);
    if (debug_level == 2)
        robot_path_draw(r);
}
