// Model drawing (see model_gl.h).
#include "media/model_gl.h"

#include "media/glext_gl.h"
#include "media/render_stats.h"


// Draws a model's parts through OpenGL. The lit and environment passes each pick one detail level
// for the camera, walk its chain of parts, set the material or colour, skin the part when given
// all three skin arrays, and hand it to model_part_draw. That calls the part's display list,
// compiling it first if wanted, or else sends the arrays or single vertices. Skinning and
// environment coordinates are written into the shared part itself, so they must come right before
// its draw.
static int tangents_to_unit1()
{
    return gl_caps.shaders_enabled && gl_caps.texture_units >= 2 && gl_client_active_texture && gl_active_texture;
}

void model_part_draw_arrays(const model *p)
{
    if (!p->triangle_count)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, p->texcoords.data());
    glNormalPointer(GL_FLOAT, 0, p->normals.data());
    // Tangents travel as three-component texture coordinates of unit 1, where the normal-mapping
    // vertex shaders read them.
    int tangents = tangents_to_unit1();
    if (tangents) {
        gl_client_active_texture(GL_TEXTURE1_ARB);
        gl_active_texture(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, p->tangents.data());
    }
    glDrawElements(GL_TRIANGLES, p->triangle_count * 3, GL_UNSIGNED_INT, p->triangles.data());
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Back to unit 0 before the disables below; otherwise they would hit unit 1 and leave unit
        // 0's array enabled.
        gl_client_active_texture(GL_TEXTURE0_ARB);
        gl_active_texture(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void model_part_draw_immediate(const model *p)
{
    int tangents = tangents_to_unit1() && gl_multi_tex_coord3fv;
    glBegin(GL_TRIANGLES);
    for (uint32_t k : p->triangles) {
        if (tangents)
            gl_multi_tex_coord3fv(GL_TEXTURE1_ARB, &p->tangents[(size_t)k * 3]);
        glNormal3fv(&p->normals[(size_t)k * 3]);
        glTexCoord2fv(&p->texcoords[(size_t)k * 2]);
        // The vertex goes last, because glVertex emits it with the normal and texture coordinates
        // current at that moment.
        glVertex3fv(&p->positions[(size_t)k * 3]);
    }
    glEnd();
}

void model_part_draw(model *p)
{
    render_stats.model_triangles.count += p->triangle_count;
    render_stats.model_vertices.count += p->vertex_count;
    // A list keeps the array contents of this first draw, so a part whose arrays change later must
    // have wants_list 0. If glGenLists gives 0, the part is drawn without a list and the next draw
    // tries again.
    if (p->wants_list && !p->display_list) {
        p->display_list = glGenLists(1);
        if (p->display_list) {
            glNewList(p->display_list, GL_COMPILE);
            model_part_draw_arrays(p);
            glEndList();
        }
    }
    if (p->display_list)
        glCallList(p->display_list);
    else if (no_vertex_arrays)
        model_part_draw_immediate(p);
    else
        model_part_draw_arrays(p);
}

void model_draw(model *m, const float c[3], const float p[3], const float[9], const float (*skin_points)[3],
                const float (*targets)[3], const float (*rotations)[9], int bones)
{
    model *chosen = const_cast<model *>(model_lod_choose(m, c, p));
    for (model *part = chosen; part; part = part->next.get()) {
        if (part->shininess == model_env_shininess)
            break;
        float specular[4] = {part->specular[0], part->specular[1], part->specular[2], part->intensity};
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        // A shininess of 0.05 is sent as 0.125; the floor keeps the exponent of the shaders' pow
        // above 0.
        glMaterialf(GL_FRONT, GL_SHININESS, part->shininess > model_min_gl_shininess ? part->shininess
                                                                                      : model_min_gl_shininess);
        if (skin_points && targets && rotations)
            model_skin(part, skin_points, targets, rotations, bones);
        model_part_draw(part);
    }
}

void model_draw_simple(model *m, const float c[3], const float p[3], const float R[9])
{
    model_draw(m, c, p, R, nullptr, nullptr, nullptr, 0);
}

void model_draw_env(model *m, const float c[3], const float p[3], const float R[9], const float (*skin_points)[3],
                    const float (*targets)[3], const float (*rotations)[9], int bones)
{
    model *chosen = const_cast<model *>(model_lod_choose(m, c, p));
    for (model *part = chosen; part; part = part->next.get()) {
        if (part->shininess != model_env_shininess)
            continue;
        if (skin_points && targets && rotations)
            model_skin(part, skin_points, targets, rotations, bones);
        // Runs after skinning so that it sees the current pose. With shaders on, the fragment
        // shader does this lookup and the part's own coordinates stay for the normal map.
        if (!gl_caps.shaders_enabled)
            model_env_coords(part, c, p, R);
        // Tints the reflection: intensity 0.5 and specular (1, 0.8, 0.6) give (0.5, 0.4, 0.3).
        glColor4f(part->intensity * part->specular[0], part->intensity * part->specular[1],
                  part->intensity * part->specular[2], 1);
        model_part_draw(part);
    }
}

void model_draw_env_simple(model *m, const float c[3], const float p[3], const float R[9])
{
    model_draw_env(m, c, p, R, nullptr, nullptr, nullptr, 0);
}

void model_draw_wire(const model *p)
{
    for (int t = 0; t < p->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(&p->positions[(size_t)p->triangles[(size_t)t * 3 + k] * 3]);
        glEnd();
    }
}

void models_gl_sync()
{
    for (unsigned list : model_gl_graveyard)
        glDeleteLists(list, 1);
    // Emptied so that no list is deleted twice; GL may since have given its number to another
    // part.
    model_gl_graveyard.clear();
}
