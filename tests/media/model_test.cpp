// Models without a display: the ".qm" reader and its damaged files, the cache with detail
// levels and generations, tangents, skinning, environment coordinates and the POV export.
#include "media/model.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "media/glcaps.h"
#include "media/texture.h"
#include "tests/data/fixture.h"

#include <cmath>

using namespace fixture;

namespace {

// A flat square in the x/z plane facing up, u along x and v along z.
std::string square_part(float shininess = 32)
{
    // std::to_string writes a float with six decimals, so 32 becomes "32.000000". The other
    // numbers of the first line are the intensity, three specular values, and the vertex and
    // triangle counts. Both triangles are wound so that the cross product of their edges points
    // along +y, the same way as the normals.
    std::string s = std::to_string(shininess) + " 0.5 0.2 0.3 0.4 4 2\n"
        "0 0 0  0 1 0  0 0\n"
        "1 0 0  0 1 0  1 0\n"
        "1 0 1  0 1 0  1 1\n"
        "0 0 1  0 1 0  0 1\n"
        "0 2 1\n0 3 2\n";
    return s;
}

// Takes the text through a real file, so the reader works on a stream as it does in use. The
// result is null both when the stream can't be opened and when the reader rejects the text.
std::unique_ptr<model> read_text(const std::string &text, const char *name = "@m.qm")
{
    char pattern[] = "/tmp/kv_model_XXXXXX";
    // mkstemp replaces the X's in place, which is why the pattern is a writable array and can be
    // used as the path below.
    int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the text to disk, which has to happen before the file is opened again for
    // reading.
    fclose(f);
    stream_ptr s(stream_open(pattern, "r"));
    std::unique_ptr<model> m = s ? qm_read_stream(s.get(), name) : nullptr;
    s.reset();
    remove(pattern);
    return m;
}

int part_count(const model *m)
{
    // A null list counts as 0, the same number the tables below use for a rejected file.
    int n = 0;
    for (; m; m = m->next.get())
        n++;
    return n;
}

// Cache, capabilities, detail settings and console are globals, so each test starts from known
// values and leaves none of its own behind.
class models : public folders {
protected:
    void SetUp() override
    {
        folders::SetUp();
        models_reset();
        gl_caps = gl_capabilities{};
        // model_load answers null while this is 0, so the cache tests need a value here although
        // no display is open.
        gl_caps.texture_units = 1;
        model_lod_scale = 1;
        model_lod_bias = 0;
        console_clear();
    }
    void TearDown() override
    {
        models_reset();
        // Cleared after the reset, so that list names a reset may put there go as well and can't
        // show up in a later test.
        model_gl_graveyard.clear();
        gl_caps = gl_capabilities{};
        folders::TearDown();
    }
};

} // namespace

TEST_F(models, reads_parts_materials_and_texture_coordinates)
{
    // A shininess of -1 makes the second part an environment part; 32 makes the first an ordinary
    // one.
    auto m = read_text(std::string("QM1\n") + square_part(32) + square_part(-1));
    ASSERT_TRUE(m);
    EXPECT_EQ(part_count(m.get()), 2);
    EXPECT_EQ(m->name, "@m.qm");
    EXPECT_EQ(m->vertex_count, 4);
    EXPECT_EQ(m->triangle_count, 2);
    EXPECT_EQ(m->env, 1) << "the first part carries the OR of its parts";
    EXPECT_EQ(model_has_env(m.get()), 1);
    // The file says 0.5 for both parts. An ordinary part ignores it and gets 1.
    EXPECT_FLOAT_EQ(m->intensity, 1);
    EXPECT_FLOAT_EQ(m->specular[1], 0.3f);
    EXPECT_EQ(m->wants_list, 1);
    const model *env = m->next.get();
    EXPECT_EQ(env->env, 1);
    EXPECT_FLOAT_EQ(env->intensity, 0.5f) << "environment parts take the environment intensity";
    EXPECT_EQ(env->wants_list, 0) << "no list for an environment part without shaders";
    // v is stored as 1 - v.
    EXPECT_FLOAT_EQ(m->texcoords[2 * 2 + 1], 0);
    // There are two floats per vertex, so index 3 is the v of vertex 1: 0 in the file, stored as 1
    // - 0 = 1.
    EXPECT_FLOAT_EQ(m->texcoords[1 * 2 + 1], 1);

    // Line breaks count as any other white space, so a whole file fits on one line. This one has a
    // single vertex and no triangles, and its v of 0.75 is stored as 0.25.
    auto uv = read_text("QM1 0 1 1 1 1 1 0  0 0 0 0 1 0 0.25 0.75\n");
    ASSERT_TRUE(uv);
    EXPECT_FLOAT_EQ(uv->texcoords[0], 0.25f);
    EXPECT_FLOAT_EQ(uv->texcoords[1], 0.25f);

    // With shaders every part without bones gets a list.
    gl_caps.shaders_enabled = 1;
    // wants_list is settled while the part is read, so the capability has to be set before this
    // call.
    auto shaded = read_text(std::string("QM1\n") + square_part(-1));
    EXPECT_EQ(shaded->wants_list, 1);
}

TEST_F(models, headers_and_the_older_form)
{
    // The two forms fail differently. After a QM1 header a bad later part only shortens the list,
    // while the older form holds one part without a material line, so a cut leaves nothing to
    // keep.
    struct {
        const char *name;
        std::string text;
        int parts; // 0 = rejected
    } cases[] = {
        {"one part then the end", std::string("QM1\n") + square_part(), 1},
        {"a broken second part ends the list", std::string("QM1\n") + square_part() + "1 2 3", 1},
        {"an incomplete first material line", "QM1\n1 2 3 4 5 6", 0},
        {"white space before the header is the older form", std::string("  QM1\n") + square_part(), 0},
        {"version 3", std::string("QM3\n") + square_part(), 0},
        {"older form", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n", 1},
        {"older form cut short", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n", 0},
        {"empty", "", 0},
    };
    for (const auto &c : cases) {
        auto m = read_text(c.text);
        EXPECT_EQ(m ? part_count(m.get()) : 0, c.parts) << c.name;
    }
    auto old = read_text("3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    ASSERT_TRUE(old);
    // The older form has no material numbers; these are the values the reader fills in for an
    // ordinary part.
    EXPECT_FLOAT_EQ(old->shininess, 32);
    EXPECT_FLOAT_EQ(old->specular[0], 1);
    EXPECT_EQ(old->wants_list, 1);
    EXPECT_EQ(old->bone_count, 0);
}

TEST_F(models, damaged_parts_are_rejected)
{
    const std::string good = square_part();
    // Where three vertices are given, 0 to 2 are the valid indices and 3 is the first one past the
    // end. The huge counts come with almost no data behind them, so the reader must not take a
    // count as proof that the data exists.
    struct {
        const char *name;
        std::string part;
    } cases[] = {
        {"triangle index past the vertices", "32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 3\n"},
        {"negative triangle index", "32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 -1 2\n"},
        {"negative vertex count", "32 0 1 1 1 -3 1\n"},
        {"negative triangle count", "32 0 1 1 1 3 -1\n"},
        {"huge vertex count", "32 0 1 1 1 2000000000 1\n0 0 0"},
        {"huge triangle count", "32 0 1 1 1 3 2000000000\n"},
        {"non-finite position", "32 0 1 1 1 1 0\nnan 0 0 0 1 0 0 0\n"},
        {"non-finite material", "inf 0 1 1 1 1 0\n0 0 0 0 1 0 0 0\n"},
    };
    for (const auto &c : cases) {
        // Each text is tried in two places, because the outcome depends on it: with nothing read
        // before it the result is null, after a good part that part survives alone.
        EXPECT_FALSE(read_text("QM1\n" + c.part)) << c.name << ": as the first part the file goes";
        auto m = read_text("QM1\n" + good + c.part);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(part_count(m.get()), 1) << c.name << ": as a later part the list ends before it";
    }
    // Bone counts: negative or huge ones reject the file.
    EXPECT_FALSE(read_text("QM2 -1 skel\n" + good));
    // The bone count belongs to the header and holds for the whole file, so there is no earlier
    // part to fall back on.
    EXPECT_FALSE(read_text("QM2 100000 skel\n" + good));
}

TEST_F(models, weights_are_normalised)
{
    // With two bones each vertex line ends in two weights, one per bone, after the usual eight
    // numbers.
    auto m = read_text("QM2 2 skeleton\n32 0 1 1 1 3 1\n"
                       "0 0 0 0 1 0 0 0 2 2\n"
                       "1 0 0 0 1 0 1 0 0 0\n"
                       "0 0 1 0 1 0 0 1 3 1\n"
                       "0 1 2\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bone_count, 2);
    EXPECT_EQ(m->wants_list, 0) << "skinned parts are drawn from arrays";
    // 2 and 2 become a half each, and 3 and 1 are divided by their sum 4. Weights of 0 and 0 have
    // no sum to divide by, so the bones share the vertex equally.
    const float want[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f};
    for (int i = 0; i < 6; i++)
        EXPECT_FLOAT_EQ(m->weights[(size_t)i], want[i]) << i;
    // Bind halves hold the file's values.
    EXPECT_EQ(m->positions.size(), 18u);
    // Three vertices take 9 floats for the current pose, and the bind pose follows in the next 9.
    // Index 9 + 3 is therefore the bind x of vertex 1.
    EXPECT_FLOAT_EQ(m->positions[9 + 3], 1);
}

TEST_F(models, tangents_follow_the_texture_and_zero_ones_stay_zero)
{
    auto m = read_text(std::string("QM1\n") + square_part());
    ASSERT_TRUE(m);
    // u runs along +x, so every tangent is +x or -x (by the handedness rule), unit length.
    for (int i = 0; i < 4; i++) {
        const float *t = &m->tangents[(size_t)i * 3];
        // The sign is left open on purpose; only the direction along x and the length are checked.
        EXPECT_NEAR(std::fabs(t[0]), 1, 1e-6) << i;
        EXPECT_NEAR(t[1], 0, 1e-6);
        EXPECT_NEAR(t[2], 0, 1e-6);
    }
    // A degenerate texture mapping falls back to the longer edge; a vertex no triangle uses,
    // and a zero normal, stay zero (never NaN).
    auto d = read_text("QM1 32 0 1 1 1 4 1\n"
                       "0 0 0 0 0 0 0 0\n"
                       "3 0 0 0 0 0 0 0\n"
                       "0 0 1 0 0 0 0 0\n"
                       "5 5 5 0 0 0 0 0\n"
                       "0 1 2\n");
    ASSERT_TRUE(d);
    // All texture coordinates are 0, so they give no direction. The edges from vertex 0 are (3, 0,
    // 0) and (0, 0, 1), and the first is longer, which gives (1, 0, 0).
    EXPECT_NEAR(d->tangents[0], 1, 1e-6) << "along the longer edge E1";
    for (int k = 0; k < 3; k++) {
        // Index 9 starts vertex 3, which the only triangle doesn't use. The normals checked below
        // are those of vertex 0, given as zero in the file.
        EXPECT_EQ(d->tangents[9 + k], 0);
        EXPECT_EQ(d->normals[k], 0);
    }
    // All three positions are equal, so even the fallback to an edge has no length to work with.
    auto z = read_text("QM1 32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n0 0 0 0 1 0 0 0\n0 0 0 0 1 0 0 0\n0 1 2\n");
    ASSERT_TRUE(z);
    EXPECT_NEAR(z->tangents[0], 1, 1e-6) << "both edges zero: (2^-20, 0, 0) normalised";
}

TEST_F(models, skinning_moves_vertices_with_their_bones)
{
    // By its weights vertex 0 follows bone 0 alone, vertex 1 follows bone 1 alone, and vertex 2
    // takes half of each.
    auto m = read_text("QM2 2 skeleton\n32 0 1 1 1 3 1\n"
                       "1 0 0 0 1 0 0 0 1 0\n"
                       "0 1 0 0 1 0 1 0 0 1\n"
                       "1 1 0 0 1 0 0 1 1 1\n"
                       "0 1 2\n");
    ASSERT_TRUE(m);
    // points are the places of the bones in the bind pose and targets their places now. A vertex
    // is taken relative to its bone's point, turned, and then moved to the target.
    const float points[2][3] = {{0, 0, 0}, {0, 1, 0}};
    const float targets[2][3] = {{10, 0, 0}, {0, 5, 0}};
    // Bone 0 turns a quarter about z (x -> y), bone 1 stays.
    const float rotations[2][9] = {{0, 1, 0, -1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // Each rotation lists the images of the axes row by row: the first row of bone 0, (0, 1, 0),
    // is where x goes. Reading it by columns would turn the other way.
    model_skin(m.get(), points, targets, rotations, 2);
    const float *p = m->positions.data();
    EXPECT_FLOAT_EQ(p[0], 10);
    EXPECT_FLOAT_EQ(p[1], 1) << "(1, 0, 0) turned to (0, 1, 0), then moved to its target";
    EXPECT_FLOAT_EQ(p[3], 0);
    // Vertex 1 sits exactly on the point of bone 1, so nothing is left to turn and it lands on the
    // target (0, 5, 0).
    EXPECT_FLOAT_EQ(p[4], 5);
    // Half and half: (10 + -1, 1 + 0) / 2 + (1, 5) / 2 ... the mean of both bones' results.
    EXPECT_FLOAT_EQ(p[6], (10 - 1 + 1) / 2.0f);
    // For vertex 2 at (1, 1, 0), bone 0 gives (-1, 1, 0) + (10, 0, 0) = (9, 1, 0) and bone 1 gives
    // (1, 0, 0) + (0, 5, 0) = (1, 5, 0). The mean is (5, 3, 0).
    EXPECT_FLOAT_EQ(p[7], (1 + 5) / 2.0f);
    const float *n = m->normals.data();
    EXPECT_FLOAT_EQ(n[0], -1) << "the normal turns with bone 0";
    // The two turned normals are (-1, 0, 0) and (0, 1, 0). Their mean is only about 0.71 long, so
    // it has to be scaled back to unit length.
    EXPECT_NEAR(std::sqrt(n[6] * n[6] + n[7] * n[7] + n[8] * n[8]), 1, 1e-6) << "blended normals are unit";
    // The bind half is untouched, so skinning again gives the same result.
    model_skin(m.get(), points, targets, rotations, 2);
    EXPECT_FLOAT_EQ(m->positions[0], 10);
    // A bone count that does not match does nothing.
    model_skin(m.get(), points, targets, rotations, 1);
    EXPECT_FLOAT_EQ(m->positions[0], 10);
}

// The bounding sphere holds every position of every part, is not much larger than the model,
// and follows the bind pose of a skinned part whatever its current pose.
TEST_F(models, bounds_hold_every_part)
{
    std::string far_part = "32 0 1 1 1 3 1\n"
                           "5 0 0 0 1 0 0 0\n"
                           "5 3 0 0 1 0 0 0\n"
                           "5 0 -4 0 1 0 0 0\n"
                           "0 1 2\n";
    // Together the parts fill a box from (0, 0, -4) to (5, 3, 1) with its centre at (2.5, 1.5,
    // -1.5). The farthest vertices, such as (0, 0, 1), are sqrt(14.75) or about 3.84 away.
    auto m = read_text("QM1\n" + square_part(32) + far_part);
    ASSERT_TRUE(m);
    float worst = 0;
    // Every part is measured against the sphere of the first one, which stands for the whole list.
    for (const model *p = m.get(); p; p = p->next.get())
        for (int i = 0; i < p->vertex_count; i++) {
            const float *v = &p->positions[(size_t)i * 3];
            float d = std::sqrt(std::pow(v[0] - m->bound_centre[0], 2.0f) + std::pow(v[1] - m->bound_centre[1], 2.0f) +
                                std::pow(v[2] - m->bound_centre[2], 2.0f));
            EXPECT_LE(d, m->bound_radius) << "vertex " << i << " of a part outside the sphere";
            worst = std::max(worst, d);
        }
    EXPECT_NEAR(m->bound_radius, worst, 0.01f) << "the sphere fits the model";
    EXPECT_FLOAT_EQ(m->bound_centre[0], 2.5f) << "the centre of the box from x 0 to 5";

    auto skinned = read_text("QM2 1 skeleton\n32 0 1 1 1 3 1\n"
                             "0 0 0 0 1 0 0 0 1\n"
                             "2 0 0 0 1 0 1 0 1\n"
                             "0 2 0 0 1 0 0 1 1\n"
                             "0 1 2\n");
    ASSERT_TRUE(skinned);
    // Kept from the load, before any skinning, to compare with the sphere worked out again
    // afterwards.
    float radius = skinned->bound_radius;
    const float points[1][3] = {{0, 0, 0}}, targets[1][3] = {{100, 0, 0}};
    const float turn[1][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    model_skin(skinned.get(), points, targets, turn, 1);
    model_bounds(skinned.get());
    EXPECT_FLOAT_EQ(skinned->bound_radius, radius) << "the bind pose, not the current one";
    // The bind pose runs from x 0 to 2, so its centre stays at 1 although the current vertices are
    // 100 further along.
    EXPECT_NEAR(skinned->bound_centre[0], 1, 1e-6);
    float posed[3], posed_radius;
    model_pose_bounds(skinned.get(), posed, &posed_radius);
    EXPECT_NEAR(posed[0], 101, 1e-4) << "the pose moved by its bone's target";
    EXPECT_FLOAT_EQ(posed_radius, radius);

    // A part without vertices is valid, unlike one with a negative count, so the bounds must cope
    // with an empty box.
    auto empty = read_text("QM1\n32 0 1 1 1 0 0\n");
    ASSERT_TRUE(empty);
    EXPECT_FLOAT_EQ(empty->bound_centre[0], 0);
    EXPECT_LT(empty->bound_radius, 0.01f) << "no vertices: a point at the origin";
}

TEST_F(models, environment_map_never_leaves_its_domain)
{
    struct {
        float w[3];
        // The distance from the centre (0.5, 0.5) is the angle from straight up as a share of a
        // full turn: 90 degrees gives 0.25, and 180 degrees gives 0.5, the edge of the map.
        float u, v;
    } cases[] = {
        {{0, 1, 0}, 0.5f, 0.5f},              // straight up: the centre
        {{0, 5, 0}, 0.5f, 0.5f},              // not unit
        {{0, -1, 0}, 0.5f, 1.0f},             // straight down: no x/z length to divide by
        {{1, 0, 0}, 0.75f, 0.5f},             // horizontal: a quarter turn from up
        {{0, 0, -1}, 0.5f, 0.25f},
        {{0, 0, 0}, 0.5f, 0.5f},              // no direction
        {{1e-30f, 1, 0}, 0.5f, 0.5f},
    };
    for (const auto &c : cases) {
        // Both start outside the map, so a call that writes nothing fails the checks.
        float u = -1, v = -1;
        env_map_coord(c.w, &u, &v);
        EXPECT_NEAR(u, c.u, 1e-5) << c.w[0] << " " << c.w[1] << " " << c.w[2];
        EXPECT_NEAR(v, c.v, 1e-5) << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }
    // A vertex whose reflection is straight down: finite coordinates.
    auto m = read_text("QM1 -1 1 1 1 1 1 0  0 0 0  0 1 0  0 0\n");
    ASSERT_TRUE(m);
    // With the model at the origin and no rotation, its own coordinates are also the world's. The
    // camera is right above the vertex, in line with its normal.
    const float camera[3] = {0, 10, 0}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_env_coords(m.get(), camera, at, identity);
    EXPECT_TRUE(std::isfinite(m->texcoords[0]));
    EXPECT_TRUE(std::isfinite(m->texcoords[1]));
}

TEST_F(models, cache_levels_of_detail_and_purge)
{
    write(data / "bikes" / "frame.qm", std::string("QM1\n") + square_part());
    // The levels differ in their number of parts and one is compressed, so finding levels must not
    // depend on either.
    write(data / "bikes" / "frame_lod5.qm", std::string("QM1\n") + square_part() + square_part());
    write(data / "bikes" / "frame_lod6.qm.gz", gzip(std::string("QM1\n") + square_part()));
    write(data / "bikes" / "frame_lodx.qm", std::string("QM1\n") + square_part());
    model *m = model_load("@bikes/frame.qm");
    ASSERT_TRUE(m);
    EXPECT_STREQ(model_name(m), "@bikes/frame.qm");
    ASSERT_TRUE(m->lod_next);
    // The number in the name is a power of two: "_lod5" starts at 2^5 = 32 and "_lod6" at 2^6 =
    // 64.
    EXPECT_FLOAT_EQ(m->lod_next->lod_distance, 32);
    ASSERT_TRUE(m->lod_next->lod_next);
    EXPECT_FLOAT_EQ(m->lod_next->lod_next->lod_distance, 64);
    EXPECT_FALSE(m->lod_next->lod_next->lod_next) << "'_lodx' has no number";
    EXPECT_EQ(model_load("@bikes/frame.qm"), m);
    console_clear();
    // A name in the wrong case still finds the model already in the cache, rather than loading a
    // second copy, but it leaves a warning.
    EXPECT_EQ(model_load("@BIKES/frame.qm"), m);
    EXPECT_STREQ(console_shown_line(1), "Warning: case mismatch on '@BIKES/frame.qm'");

    struct {
        float distance;
        float level; // the level drawn (0 = the base)
    } cases[] = {{31, 0}, {32, 32}, {63, 32}, {64, 64}, {500, 64}};
    // A level begins exactly at its distance: 31 still draws the base and 32 already the first
    // level. Past the last level the coarsest one stays.
    for (const auto &c : cases) {
        const float camera[3] = {0, 0, 0}, at[3] = {c.distance, 0, 0};
        EXPECT_FLOAT_EQ(model_lod_choose(m, camera, at)->lod_distance, c.level) << c.distance;
    }
    model_lod_scale = 2;
    const float camera[3] = {0, 0, 0}, at16[3] = {0, 16, 0};
    EXPECT_FLOAT_EQ(model_lod_choose(m, camera, at16)->lod_distance, 32) << "scale doubles the distance";
    model_lod_scale = 1;
    // The bias is added to the distance, so 1 + 40 = 41 falls between the levels at 32 and 64.
    model_lod_bias = 40;
    const float at1[3] = {1, 0, 0};
    EXPECT_FLOAT_EQ(model_lod_choose(m, camera, at1)->lod_distance, 32) << "a bias past 32 takes the level at once";

    // Generations: a model not asked for after a track change goes, with its lists.
    write(data / "gate.qm", std::string("QM1\n") + square_part());
    // Set before the load, so that the gate belongs to generation 1 and is out of date once the
    // number moves on.
    model_generation = 1;
    model *gate = model_load("@gate.qm");
    ASSERT_TRUE(gate);
    // No list is made here; the number only has to be recognisable in the graveyard.
    gate->display_list = 42;
    model_generation = 2;
    // Asking again is what carries the bike into generation 2. Without this call the purge would
    // take it too and m would dangle.
    EXPECT_EQ(model_load("@bikes/frame.qm"), m);
    models_purge();
    // The purge itself makes no GL call. It leaves the list name here to be deleted when a context
    // is at hand.
    EXPECT_EQ(model_gl_graveyard, std::vector<unsigned>{42});
    EXPECT_EQ(model_load("@bikes/frame.qm"), m);
    EXPECT_EQ(model_load("@missing.qm"), nullptr);

    // The bike is still in the cache, so this shows that the check comes before the lookup.
    gl_caps.texture_units = 0;
    EXPECT_EQ(model_load("@bikes/frame.qm"), nullptr) << "without a context the loader answers null";
}

TEST_F(models, variants_try_the_variant_then_its_folder)
{
    write(data / "rider_body.qm", std::string("QM1\n") + square_part());
    write(data / "rider_body-red.qm", std::string("QM1\n") + square_part());
    write(data / "riders" / "rider_body-blue.qm", std::string("QM1\n") + square_part());
    // The variant is the text between the two "-" of the texture name, here "red", and it goes in
    // front of the model's extension.
    EXPECT_STREQ(model_name(model_load_variant("@rider_body.qm", "@rider_body-red-x.png", 1)), "@rider_body-red.qm");
    // There is no "-blue" model beside the base, so the second try looks in the folder of the
    // texture.
    EXPECT_STREQ(model_name(model_load_variant("@rider_body.qm", "@riders/rider_body-blue-x.png", 1)),
                 "@riders/rider_body-blue.qm");
    console_clear();
    EXPECT_EQ(model_load_variant("@rider_body.qm", "@riders/rider_body-green-x.png", 1), nullptr)
        << "the base is not tried then";
    EXPECT_STREQ(console_shown_line(1), "Warning: Can't load @rider_body-green.qm or @riders/rider_body-green.qm");
    console_clear();
    // The texture lies in the same folder as the model, so there is no second place to try and the
    // warning names one file.
    EXPECT_EQ(model_load_variant("@rider_body.qm", "@rider_body-green-x.png", 1), nullptr);
    EXPECT_STREQ(console_shown_line(1), "Warning: Can't load @rider_body-green.qm");
    // No variant (or one without two "-"): the base.
    EXPECT_STREQ(model_name(model_load_variant("@rider_body.qm", nullptr, 1)), "@rider_body.qm");
    EXPECT_STREQ(model_name(model_load_variant("@rider_body.qm", "@rider_body.png", 1)), "@rider_body.qm");
    console_clear();
    EXPECT_EQ(model_load_variant("@nothing.qm", nullptr, 0), nullptr);
    EXPECT_EQ(console_shown_line(1), nullptr) << "no warning asked";
}

TEST_F(models, pov_mesh2_export)
{
    auto m = read_text("QM1 32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    ASSERT_TRUE(m);
    fs::path out = root / "scene.pov";
    stream_ptr s(stream_open(out.c_str(), "w"));
    ASSERT_TRUE(s);
    model_write_pov_mesh2(m.get(), s.get());
    // Closes the stream, so that everything written is in the file before it is read back.
    s.reset();
    // The texture coordinates are written as stored: v is 1 - v of the file, so (0, 0) comes out
    // as (0, 1). The last entry of each list has no comma.
    EXPECT_EQ(read(out), "mesh2 {\n"
                         "\tvertex_vectors {\n\t\t3\n"
                         "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
                         "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
                         "\tnormal_vectors {\n\t\t3\n"
                         "\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n"
                         "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
                         "\tuv_vectors {\n\t\t3\n"
                         "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
                         "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
                         "}\n");
}
