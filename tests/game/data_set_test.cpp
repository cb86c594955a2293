// The generated data set holds everything the game asks for by name: every model, shape and
// texture of the bike table and its distance levels, the robots' graphics, the sample
// tracks' objects, sky and flares, the HUD pictures, the title and the fonts; the models read
// by the model format's rules, the fonts hold every glyph and the ground tile textures join
// their neighbours where the ground composites draw them; the sample lines files give the
// robots a start they can ride and mark the jumps' flights.
#include "data/files.h"
#include "data/stream.h"
#include "media/image.h"
#include "game/race_reset.h"
#include "sim/bike.h"
#include "sim/race_state.h"
#include "track/gates.h"
#include "track/ground_tex.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string &name)
{
    std::string rest = name[0] == '@' ? name.substr(1) : name;
    int gzip = 0;
    return data_index_find(rest.c_str(), &gzip) != nullptr;
}

std::string read_all(const std::string &name)
{
    std::string out;
    stream *s = stream_open(name.c_str(), "rb");
    if (!s)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    stream_close(s);
    return out;
}

// ---- A strict reading of a ".qm" file by the format's rules ----

struct qm_summary {
    bool ok = false;
    std::string error;
    int version = 0, bones = 0, parts = 0, vertices = 0, triangles = 0, env_parts = 0;
    double lowest = 1e9, highest = -1e9;
};

qm_summary qm_check(const std::string &name)
{
    qm_summary q;
    std::string text = read_all(name);
    if (text.compare(0, 2, "QM") != 0) {
        q.error = "no QM header";
        return q;
    }
    const char *c = text.c_str() + 2;
    char *end;
    q.version = (int)strtol(c, &end, 10);
    c = end;
    if (q.version == 2) {
        q.bones = (int)strtol(c, &end, 10);
        if (end == c) {
            q.error = "no bone count";
            return q;
        }
        c = end;
        while (*c == ' ' || *c == '\t')
            c++;
        while (*c && !isspace((unsigned char)*c))
            c++;
    } else if (q.version != 1) {
        q.error = "version " + std::to_string(q.version);
        return q;
    }
    auto number = [&](double &v) {
        v = strtod(c, &end);
        if (end == c || !std::isfinite(v))
            return false;
        c = end;
        return true;
    };
    for (;;) {
        while (isspace((unsigned char)*c))
            c++;
        if (!*c)
            break; // the end of the file ends the parts
        double m[7];
        for (double &v : m)
            if (!number(v)) {
                q.error = "part " + std::to_string(q.parts) + ": bad material line";
                return q;
            }
        int V = (int)m[5], T = (int)m[6];
        if (V <= 0 || T <= 0 || m[5] != V || m[6] != T) {
            q.error = "part " + std::to_string(q.parts) + ": counts";
            return q;
        }
        if (m[0] == -1)
            q.env_parts++;
        else if (q.env_parts > 0) {
            q.error = "a lit part after an environment part is never drawn";
            return q;
        }
        std::vector<double> pos((size_t)V * 3);
        for (int i = 0; i < V; i++) {
            double v[8];
            for (double &x : v)
                if (!number(x)) {
                    q.error = "vertex " + std::to_string(i) + " incomplete";
                    return q;
                }
            double nl = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
            if (std::fabs(nl - 1) > 0.01) {
                q.error = "vertex " + std::to_string(i) + ": normal not of unit length";
                return q;
            }
            q.lowest = std::min(q.lowest, v[1]);
            q.highest = std::max(q.highest, v[1]);
            for (int k = 0; k < 3; k++)
                pos[(size_t)i * 3 + k] = v[k];
            double sum = 0;
            for (int b = 0; b < q.bones; b++) {
                double w;
                if (!number(w) || w < 0) {
                    q.error = "vertex " + std::to_string(i) + ": weights";
                    return q;
                }
                sum += w;
            }
            if (q.bones > 0 && sum <= 0) {
                q.error = "vertex " + std::to_string(i) + ": no weight";
                return q;
            }
        }
        for (int t = 0; t < T; t++) {
            double idx[3];
            for (double &x : idx)
                if (!number(x) || x < 0 || x >= V || x != std::floor(x)) {
                    q.error = "triangle " + std::to_string(t) + ": index out of range";
                    return q;
                }
            const double *a = &pos[(size_t)idx[0] * 3], *b = &pos[(size_t)idx[1] * 3], *d = &pos[(size_t)idx[2] * 3];
            double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2], cz = e1[0] * e2[1] - e1[1] * e2[0];
            if (cx * cx + cy * cy + cz * cz <= 0) {
                q.error = "triangle " + std::to_string(t) + ": no area";
                return q;
            }
        }
        q.parts++;
        q.vertices += V;
        q.triangles += T;
    }
    q.ok = q.parts > 0;
    if (!q.ok)
        q.error = "no parts";
    return q;
}

// The distance levels the model loader finds for a name: "stem_lodN..." in the names list.
std::vector<std::string> lod_names(const std::string &name)
{
    std::string stem = name.substr(1, name.rfind('.') - 1) + "_lod";
    std::vector<std::string> out;
    for (const char *const *n = data_file_names(); *n; n++)
        if (!strncmp(*n, stem.c_str(), stem.size()) && isdigit((unsigned char)(*n)[stem.size()]))
            out.push_back(*n);
    return out;
}

const int bike_texture_slots[] = {part_bike_texture, part_wheel_texture, part_helmet_texture, part_gear_texture};

} // namespace

TEST(data_set, every_bike_table_name_is_in_the_data)
{
    data_files_reset();
    for (int i = 0; bike_table[i]; i++)
        for (int f = 0; f < part_file_count; f++) {
            const char *name = bike_table[i]->part_files[f];
            ASSERT_TRUE(name) << bike_table[i]->name;
            EXPECT_TRUE(has(name)) << bike_table[i]->name << ": " << name;
        }
}

TEST(data_set, every_model_reads_by_the_format_and_has_its_levels)
{
    data_files_reset();
    std::set<std::string> models;
    for (int i = 0; bike_table[i]; i++)
        for (int f = 0; f < part_file_count; f++) {
            std::string name = bike_table[i]->part_files[f];
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".qm") == 0)
                models.insert(name);
        }
    for (const char *extra : {"@startgate.qm", "@objects/haybale.qm", "@objects/tires.qm", "@front_wheel-disc.qm",
                              "@rear_wheel-disc.qm", "@rider_head-open.qm"})
        models.insert(extra);
    for (const std::string &name : models) {
        qm_summary q = qm_check(name);
        ASSERT_TRUE(q.ok) << name << ": " << q.error;
        bool skinned = name == "@rider_body.qm" || name == "@rider_body_fp.qm" || name == "@rider_plate.qm";
        EXPECT_EQ(q.bones, skinned ? 9 : 0) << name;
        bool plate = name.find("plate") != std::string::npos;
        // A few hundred to a few thousand triangles for the solid parts; two quads for a plate.
        EXPECT_GE(q.triangles, plate ? 2 : 200) << name;
        EXPECT_LE(q.triangles, 12000) << name;
        if (plate)
            continue;
        std::vector<std::string> levels = lod_names(name);
        ASSERT_EQ(levels.size(), 2u) << name;
        int previous = q.triangles;
        for (const std::string &level : levels) {
            qm_summary l = qm_check("@" + (level.size() > 3 && level.compare(level.size() - 3, 3, ".gz") == 0
                                               ? level.substr(0, level.size() - 3)
                                               : level));
            ASSERT_TRUE(l.ok) << level << ": " << l.error;
            EXPECT_EQ(l.bones, q.bones) << level;
            EXPECT_LT(l.triangles, previous) << level << " has no fewer triangles than the level before";
            previous = l.triangles;
        }
    }
}

TEST(data_set, the_bodies_have_their_real_sizes)
{
    data_files_reset();
    const bike_info &row = *bike_table[0];
    // The wheels' tyres reach the contact torus' outer radius.
    struct wheel_case {
        const char *name;
        const wheel_block *w;
    } wheels[] = {{"@front_wheel.qm", &row.front_wheel}, {"@rear_wheel.qm", &row.rear_wheel}};
    for (const wheel_case &c : wheels) {
        qm_summary q = qm_check(c.name);
        ASSERT_TRUE(q.ok) << c.name;
        EXPECT_NEAR(q.highest, c.w->ring_radius + c.w->tube_radius, 0.05) << c.name;
        EXPECT_NEAR(q.lowest, -(c.w->ring_radius + c.w->tube_radius), 0.05) << c.name;
    }
    // The frame sits above the ground the wheels stand on, its top near the seat height.
    qm_summary frame = qm_check(row.part_files[part_frame_model]);
    ASSERT_TRUE(frame.ok);
    EXPECT_GT(frame.lowest + row.frame_pos[1], 0.5);
    EXPECT_NEAR(frame.highest + row.frame_pos[1], 3.45, 0.3);
    // The rider stands in the bind pose from his boots to his neck.
    qm_summary body = qm_check(row.part_files[part_rider_body_model]);
    ASSERT_TRUE(body.ok);
    const float(*skin)[3] = row.skin_points;
    EXPECT_LT(body.lowest, skin[4][1] - row.shin); // the boots below the ankles
    EXPECT_GT(body.highest, skin[2][1]);            // the neck above the shoulders
}

TEST(data_set, robots_and_graphics_variants_have_their_textures)
{
    data_files_reset();
    const robot_identity *ids = robot_identities();
    for (int i = 0; i < robot_identity_count; i++) {
        for (const char *t : {ids[i].gear_texture, ids[i].helmet_texture, ids[i].bike_texture, ids[i].wheel_texture}) {
            if (t) {
                EXPECT_TRUE(has(t)) << "robot " << ids[i].number << ": " << t;
            }
        }
    }
    // Every default texture of the table has graphics variants, and each reads as a picture
    // with sides that are powers of two (uploaded without resampling).
    std::set<std::string> pictures;
    for (int i = 0; bike_table[i]; i++)
        for (int slot : bike_texture_slots) {
            std::string name = bike_table[i]->part_files[slot];
            std::string stem = name.substr(0, name.size() - 4);
            for (const char *suffix : {".png", "-alt1.png", "-alt2.png", "-alt3.png"})
                pictures.insert(stem + suffix);
        }
    for (const std::string &name : pictures) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(png_read_texture(name.c_str(), &pixels, &w, &h, &channels)) << name;
        EXPECT_TRUE(w > 0 && (w & (w - 1)) == 0 && h > 0 && (h & (h - 1)) == 0) << name << " " << w << "x" << h;
        free(pixels);
    }
    // A variant whose name carries a model variant has that model for every part it names.
    EXPECT_TRUE(has("@wheels-disc-orange.png"));
    for (const char *m : {"@front_wheel-disc.qm", "@rear_wheel-disc.qm"})
        EXPECT_TRUE(has(m)) << m;
    EXPECT_TRUE(has("@rider_head-open-black.png"));
    EXPECT_TRUE(has("@rider_head-open.qm"));
}

TEST(data_set, every_name_the_sample_tracks_use_is_in_the_data)
{
    data_files_reset();
    for (const char *track : {"copperhollow", "pebblepit"}) {
        std::vector<std::string> names;
        auto words = [&](const std::string &file) {
            std::istringstream in(read_all("@" + std::string(track) + "/" + file));
            std::string w;
            while (in >> w) {
                size_t at = w.find('@');
                if (w.rfind("texture=", 0) == 0) {
                    names.push_back(w.substr(8));
                } else if (at != std::string::npos) {
                    names.push_back(w.substr(at)); // a billboard's tint prefix goes
                }
            }
        };
        for (const char *file : {"statues", "billboards", "flaggers", "lighting", "tileinfo"})
            words(file);
        std::istringstream list(read_all("@" + std::string(track) + "/texturelist"));
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            double f, a, bb;
            std::string texture;
            if (fields >> f >> a >> bb >> texture)
                names.push_back("@" + texture);
        }
        EXPECT_GT(names.size(), 10u) << track;
        for (const std::string &n : names)
            EXPECT_TRUE(has(n)) << track << ": " << n;
    }
    // What every track gets without naming it: the gate, the sky box, the shiny parts' sky and
    // the default roost.
    for (const char *n : {"@startgate.qm", "@startgate.ppm", "@startgate.shp", "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                          "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm", "@roost.png"})
        EXPECT_TRUE(has(n)) << n;
}

namespace {

// The ground tile textures the sample tracks name ("tileinfo" and "texturelist").
std::set<std::string> ground_tile_textures()
{
    std::set<std::string> names;
    for (const char *track : {"copperhollow", "pebblepit"}) {
        std::istringstream info(read_all("@" + std::string(track) + "/tileinfo"));
        std::string word, name;
        while (info >> word)
            if (word == "texture" && info >> name)
                names.insert(name);
        std::istringstream list(read_all("@" + std::string(track) + "/texturelist"));
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            double f, a, b;
            if (fields >> f >> a >> b >> name)
                names.insert("@" + name);
        }
    }
    return names;
}

// The part of a tile texture a ground composite draws, as fractions of its sides: the texture
// coordinates of the quad of a one-tile composite.
void tile_texture_span(float *s0, float *s1, float *t0, float *t1)
{
    auto r = std::make_unique<track>();
    r->detail = 0;
    r->tile_size = 4;
    r->tile_map.assign(1, 0);
    r->tile_textures[0] = 1;
    ground_composite c;
    ground_composite_build(r.get(), 0, 0, 1, &c);
    ASSERT_EQ(c.tiles.size(), 1u);
    const ground_quad &q = c.tiles[0];
    *s0 = std::min({q.st[0][0], q.st[1][0], q.st[2][0], q.st[3][0]});
    *s1 = std::max({q.st[0][0], q.st[1][0], q.st[2][0], q.st[3][0]});
    *t0 = std::min({q.st[0][1], q.st[1][1], q.st[2][1], q.st[3][1]});
    *t1 = std::max({q.st[0][1], q.st[1][1], q.st[2][1], q.st[3][1]});
}

// An RGB picture averaged over k x k texels (as a texture's smaller mip levels are), read
// along one axis: line i is a column (across x) or a row (across y).
struct texel_lines {
    int w = 0, h = 0;
    std::vector<double> rgb;
    bool columns = true;
    double texel(int line, int along, int c) const
    {
        int x = columns ? line : along, y = columns ? along : line;
        return rgb[((size_t)y * w + x) * 3 + c];
    }
    // Mean brightness (sum over channels) of a line over [from, to) along it.
    double brightness(int i, int from, int to) const
    {
        double sum = 0;
        for (int k = from; k < to; k++)
            sum += texel(i, k, 0) + texel(i, k, 1) + texel(i, k, 2);
        return sum / (to - from);
    }
    // Mean colour distance (sum over channels) of two lines over [from, to) along them.
    double step(int i, int j, int from, int to) const
    {
        double sum = 0;
        for (int k = from; k < to; k++)
            for (int c = 0; c < 3; c++)
                sum += std::fabs(texel(i, k, c) - texel(j, k, c));
        return sum / (to - from);
    }
};

// The mean of some values and their spread (standard deviation) about it.
void mean_and_spread(const std::vector<double> &values, double *mean, double *spread)
{
    double sum = 0, squares = 0;
    for (double v : values)
        sum += v, squares += v * v;
    double n = (double)values.size();
    *mean = sum / n;
    *spread = std::sqrt(std::max(squares / n - *mean * *mean, 0.0));
}

texel_lines texel_lines_reduced(const uint8_t *px, int w, int h, int channels, int k)
{
    texel_lines out;
    out.w = w / k, out.h = h / k;
    out.rgb.assign((size_t)out.w * out.h * 3, 0.0);
    for (int y = 0; y < out.h * k; y++)
        for (int x = 0; x < out.w * k; x++)
            for (int c = 0; c < 3; c++)
                out.rgb[((size_t)(y / k) * out.w + x / k) * 3 + c] +=
                    px[((size_t)y * w + x) * channels + c] / double(k * k);
    return out;
}

} // namespace

// Tiles lie side by side, each drawn from the inner part of its texture: that part must join
// itself across every edge, in fine pattern and in its broad light and dark (a texture's
// smaller mip levels), and be as light at its edges as inside, or the ground shows a grid.
TEST(data_set, ground_tile_textures_join_where_the_ground_uses_them)
{
    data_files_reset();
    float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    tile_texture_span(&s0, &s1, &t0, &t1);
    std::set<std::string> names = ground_tile_textures();
    EXPECT_GE(names.size(), 4u);
    for (const std::string &name : names) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(png_read_texture(name.c_str(), &pixels, &w, &h, &channels)) << name;
        std::unique_ptr<uint8_t, decltype(&free)> hold(pixels, &free);
        ASSERT_GE(channels, 3) << name;
        for (int k : {1, 4}) {
            texel_lines lines = texel_lines_reduced(pixels, w, h, channels, k);
            for (bool columns : {true, false}) {
                lines.columns = columns;
                std::string where = name + (columns ? " across x" : " across y") + " at 1/" + std::to_string(k);
                int side = columns ? lines.w : lines.h, across = columns ? lines.h : lines.w;
                float f0 = columns ? s0 : t0, f1 = columns ? s1 : t1, g0 = columns ? t0 : s0, g1 = columns ? t1 : s1;
                // The lines drawn: [first, end) across, over [from, to) along them.
                int first = (int)std::lround(f0 * side), end = (int)std::lround(f1 * side);
                int from = (int)std::lround(g0 * across), to = (int)std::lround(g1 * across);
                ASSERT_TRUE(first >= 1 && end < side && end - first > 16) << where;
                std::vector<double> steps;
                for (int i = first; i + 1 < end; i++)
                    steps.push_back(lines.step(i, i + 1, from, to));
                double mean = 0, spread = 0;
                mean_and_spread(steps, &mean, &spread);
                // From the last line drawn to the first, as from any line to the next.
                double seam = lines.step(end - 1, first, from, to);
                EXPECT_LE(seam, mean + 3.5 * spread) << where << ": steps " << mean << " +- " << spread;
                // The filter blends the lines on both sides of the seam: past each end lies the
                // continuation of the other.
                EXPECT_LE(lines.step(end, first, from, to), 0.25 * mean) << where;
                EXPECT_LE(lines.step(first - 1, end - 1, from, to), 0.25 * mean) << where;
                // Where the tile meets another, of its kind or not, it is as light as anywhere
                // else: the band of lines across the seam is no darker or lighter than any band
                // of the part drawn, taken round it as the tiles repeat.
                const int band = 4, drawn = end - first;
                std::vector<double> light, bands;
                for (int i = first; i < end; i++)
                    light.push_back(lines.brightness(i, from, to));
                for (int i = 0; i < drawn; i++) {
                    double sum = 0;
                    for (int l = i; l < i + band; l++)
                        sum += light[(size_t)(l % drawn)];
                    bands.push_back(sum / band);
                }
                double light_mean = 0, light_spread = 0;
                mean_and_spread(bands, &light_mean, &light_spread);
                double seam_light = bands[(size_t)(drawn - band / 2)];
                EXPECT_LE(std::fabs(seam_light - light_mean), 3 * light_spread)
                    << where << ": bands " << light_mean << " +- " << light_spread;
            }
        }
    }
}

TEST(data_set, hud_title_and_flagger_pictures_read)
{
    data_files_reset();
    struct picture_case {
        const char *name;
        int channels;
    } cases[] = {{"@tach.png", 4}, {"@shifter.png", 4}, {"@pitboard.png", 4}, {"@objects/haybale-repeat.png", 3}};
    for (const picture_case &c : cases) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0, channels = 0;
        ASSERT_TRUE(png_read_texture(c.name, &pixels, &w, &h, &channels)) << c.name;
        EXPECT_EQ(channels, c.channels) << c.name;
        EXPECT_EQ(w & (w - 1), 0) << c.name << ": a power of two wide";
        EXPECT_EQ(h & (h - 1), 0) << c.name << ": a power of two high";
        free(pixels);
    }
    // The title as the start-up loads it (a PPM).
    stream *s = stream_open("@title.ppm", "rb");
    ASSERT_TRUE(s);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(image_read_rgb(s, &pixels, &w, &h));
    stream_close(s);
    EXPECT_EQ(w, h);
    free(pixels);
    // The animated flaggers: "ANIM1", positive counts, every index in range, Q7 frames.
    for (const char *name : {"@objects/starter3.seq", "@objects/flag_yellow.seq"}) {
        stream *a = stream_open(name, "rb");
        ASSERT_TRUE(a) << name;
        char word[16] = {};
        int S = 0, I = 0, T = 0, L = 0;
        ASSERT_EQ(stream_scanf(a, "%15s %d %d %d %d", word, &S, &I, &T, &L), 5) << name;
        EXPECT_STREQ(word, "ANIM1");
        EXPECT_GT(S, 0);
        EXPECT_GT(I, 0);
        EXPECT_GT(T, 0);
        for (int k = 0; k < S; k++) {
            int index = -1;
            ASSERT_EQ(stream_scanf(a, "%d", &index), 1);
            EXPECT_TRUE(index >= 0 && index < I) << name;
        }
        int fw = -1, fh = -1;
        for (int k = 0; k < I; k++) {
            ASSERT_EQ(stream_scanf(a, "%15s", word), 1);
            ASSERT_STREQ(word, "Q7") << name << " frame " << k;
            uint8_t *frame = nullptr;
            int iw = 0, ih = 0;
            ASSERT_TRUE(predictive_image_read(word, a, &frame, &iw, &ih, 4)) << name << " frame " << k;
            if (k == 0)
                fw = iw, fh = ih;
            EXPECT_EQ(iw, fw);
            EXPECT_EQ(ih, fh);
            free(frame);
        }
        stream_close(a);
    }
}

namespace {

// The font scan as the font loader makes it: cells found by the delimiter colour.
struct font_scan {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    struct box {
        int left, top, right, bottom;
    };
    std::vector<box> boxes;
};

font_scan scan_font(const char *name, const std::string &chars)
{
    font_scan f;
    uint8_t *pixels = nullptr;
    if (!image_load_rgba(name, &pixels, &f.w, &f.h))
        return f;
    f.px.assign(pixels, pixels + (size_t)f.w * f.h * 4);
    free(pixels);
    auto at = [&](int x, int y) { return &f.px[((size_t)y * f.w + x) * 4]; };
    const uint8_t *d = at(0, 0);
    uint8_t delim[4] = {d[0], d[1], d[2], d[3]};
    auto is_delim = [&](int x, int y) { return !memcmp(at(x, y), delim, 4); };
    int top = 0, bottom = 1;
    while (bottom < f.h && !is_delim(0, bottom))
        bottom++;
    int left = 0, right = 1;
    while (right < f.w && !is_delim(right, top))
        right++;
    for (size_t i = 0; i < chars.size(); i++) {
        if (left >= f.w) {
            top = bottom < f.h ? bottom : 0;
            bottom = top + 1;
            while (bottom < f.h && !is_delim(0, bottom))
                bottom++;
            left = 0, right = 1;
            while (right < f.w && !is_delim(right, top))
                right++;
        }
        f.boxes.push_back({left, top, right, bottom});
        left = right;
        right = left + 1;
        while (right < f.w && !is_delim(right, top))
            right++;
    }
    return f;
}

// Pixels of ink (opaque, not the delimiter colour) inside a box.
int ink(const font_scan &f, const font_scan::box &b)
{
    const uint8_t *d = &f.px[0];
    int n = 0;
    for (int y = b.top; y < b.bottom; y++)
        for (int x = b.left; x < b.right; x++) {
            const uint8_t *p = &f.px[((size_t)y * f.w + x) * 4];
            if (p[3] > 128 && memcmp(p, d, 4) != 0)
                n++;
        }
    return n;
}

} // namespace

TEST(data_set, fonts_hold_every_glyph_in_its_own_cell)
{
    data_files_reset();
    std::string printable;
    for (int c = '!'; c <= '~'; c++)
        printable += (char)c;
    struct font_case {
        const char *name;
        std::string chars;
    } fonts[] = {{"@font.png", printable}, {"@numbers.png", "0123456789"}, {"@numbers-condensed.png", "0123456789"}};
    for (const font_case &fc : fonts) {
        font_scan f = scan_font(fc.name, fc.chars);
        ASSERT_GT(f.w, 0) << fc.name;
        ASSERT_EQ(f.boxes.size(), fc.chars.size());
        for (size_t i = 0; i < fc.chars.size(); i++) {
            const font_scan::box &b = f.boxes[i];
            double advance = double(b.right - b.left) / (b.bottom - b.top);
            EXPECT_GT(ink(f, b), 4) << fc.name << " '" << fc.chars[i] << "' has no glyph in its cell";
            EXPECT_GT(advance, 0.15) << fc.name << " '" << fc.chars[i] << "'";
            EXPECT_LT(advance, 1.2) << fc.name << " '" << fc.chars[i] << "'";
            // Each cell holds one glyph: none spills over a wrapped row's end.
            EXPECT_LE(b.right, f.w);
        }
        // The last glyph's cell ends a row, so nothing is left over for a glyph that is not there.
        EXPECT_EQ(f.boxes.back().right, f.w) << fc.name;
    }
    // Number plates: two digits fit a 128-pixel plate with the number font (144 pixels or
    // less), and three with the condensed font fit the plate itself.
    font_scan numbers = scan_font("@numbers.png", "0123456789");
    font_scan condensed = scan_font("@numbers-condensed.png", "0123456789");
    ASSERT_EQ(numbers.boxes.size(), 10u);
    ASSERT_EQ(condensed.boxes.size(), 10u);
    auto digit_width = [](const font_scan &f, int d) { return f.boxes[d].right - f.boxes[d].left; };
    int widest = 0, widest_condensed = 0;
    for (int d = 0; d < 10; d++) {
        widest = std::max(widest, digit_width(numbers, d));
        widest_condensed = std::max(widest_condensed, digit_width(condensed, d));
    }
    EXPECT_LE(2 * widest, 144);
    EXPECT_GT(3 * widest, 144);
    EXPECT_LE(3 * widest_condensed, 128);
}

// ---- The sample tracks' lines files ----

struct lines_file {
    bool ok = false;
    std::vector<std::vector<std::vector<line_point>>> rows; // row, lane, point
};

lines_file read_lines(const std::string &name)
{
    lines_file out;
    std::istringstream in(read_all(name));
    std::string magic;
    int rows = 0;
    if (!(in >> magic >> rows) || magic != "ct03" || rows <= 0 || rows > 1000)
        return out;
    for (int r = 0; r < rows; r++) {
        int lanes = 0;
        if (!(in >> lanes) || lanes < 0 || lanes > 45)
            return out;
        std::vector<std::vector<line_point>> row;
        for (int l = 0; l < lanes; l++) {
            int count = 0, stat;
            if (!(in >> count) || count < 0 || count > 100000)
                return out;
            for (int k = 0; k < 8; k++)
                in >> stat;
            std::vector<line_point> points;
            for (int k = 0; k < count; k++) {
                line_point q{};
                char open, close;
                if (!(in >> open >> q.x >> q.y >> q.z >> close >> q.speed >> q.lean) || open != '[' || close != ']')
                    return out;
                points.push_back(q);
            }
            row.push_back(points);
        }
        out.rows.push_back(row);
    }
    out.ok = true;
    return out;
}

struct start_gates {
    std::vector<std::array<double, 3>> at; // x, z, yaw
};

start_gates read_start_gates(const std::string &track)
{
    start_gates g;
    std::istringstream in(read_all("@" + track + "/timing_gates"));
    std::string line;
    bool starting = false;
    while (std::getline(in, line)) {
        if (line == "startinggate:")
            starting = true;
        else if (line.find(':') != std::string::npos)
            starting = false;
        else if (starting) {
            double x, y, z, yaw;
            if (sscanf(line.c_str(), "[%lf %lf %lf] %lf", &x, &y, &z, &yaw) == 4)
                g.at.push_back({x, z, yaw});
        }
    }
    return g;
}

// The start lanes of one grid row are sampled at the same distances along the line, so point i
// of every lane lies across the track from point i of the others: their order across it is their
// gates' order at every point, or two lanes crossed (lanes that merge into one file may meet).
bool start_lanes_keep_their_order(const std::vector<std::vector<line_point>> &lanes, std::string *why)
{
    size_t n = lanes[0].size();
    for (const auto &l : lanes)
        n = std::min(n, l.size());
    auto across = [&](size_t k, size_t i) {
        const line_point &p = lanes[0][std::min(i, n - 2)], &q = lanes[0][std::min(i, n - 2) + 1];
        double dx = q.x - p.x, dz = q.z - p.z, len = std::hypot(dx, dz);
        const line_point &r = lanes[k][i];
        return len > 0 ? ((r.x - lanes[0][i].x) * -dz + (r.z - lanes[0][i].z) * dx) / len : 0.0;
    };
    for (size_t a = 0; a < lanes.size(); a++)
        for (size_t b = 0; b < lanes.size(); b++) {
            if (across(a, 0) >= across(b, 0))
                continue;
            for (size_t i = 1; i < n; i++)
                if (across(a, i) > across(b, i) + 0.01) {
                    *why = "start lanes " + std::to_string(a) + " and " + std::to_string(b) + " cross at point " +
                           std::to_string(i);
                    return false;
                }
        }
    return true;
}

TEST(data_set, sample_lines_give_a_rideable_start_and_mark_the_jumps)
{
    data_files_reset();
    for (const char *track : {"copperhollow", "pebblepit"}) {
        start_gates gates = read_start_gates(track);
        ASSERT_FALSE(gates.at.empty()) << track;
        const int gate_count = (int)gates.at.size();
        const double yaw = gates.at[0][2], fx = -std::sin(yaw), fz = -std::cos(yaw); // the start's forward
        // The grid puts the riders beyond the gates' count in rows 10 ft apart behind them.
        auto spot = [&](int s, double *x, double *z) {
            const auto &gate = gates.at[(size_t)(s % gate_count)];
            double back = (s / gate_count + 0.0625) * 10;
            *x = gate[0] - fx * back;
            *z = gate[1] - fz * back;
        };
        int flights = 0;
        for (const char *file : {"lines_novice", "lines_amateur", "lines_expert"}) {
            std::string what = std::string(track) + "/" + file;
            lines_file lines = read_lines("@" + what);
            ASSERT_TRUE(lines.ok) << what;
            ASSERT_FALSE(lines.rows.empty()) << what;
            const auto &start = lines.rows[0];
            ASSERT_EQ(start.size(), (size_t)race_slots) << what << ": one start lane per spot of the grid";
            for (int s = 0; s < race_slots; s++) {
                ASSERT_GE(start[s].size(), 2u) << what;
                double x, z;
                spot(s, &x, &z);
                // A robot on the grid stands on its lane, a little ahead of its first point (not
                // behind it), and no other lane begins as near him.
                const line_point &a = start[s][0], &b = start[s][1];
                double behind = -((a.x - x) * fx + (a.z - z) * fz);
                EXPECT_GE(behind, 0) << what << ": spot " << s;
                EXPECT_LT(behind, 10) << what << ": spot " << s;
                double dx = b.x - a.x, dz = b.z - a.z, len = std::hypot(dx, dz);
                ASSERT_GT(len, 0) << what;
                EXPECT_LT(std::fabs(((x - a.x) * -dz + (z - a.z) * dx) / len), 0.25) << what << ": spot " << s << " beside its lane";
                double own = std::hypot(a.x - x, a.z - z);
                for (int o = 0; o < race_slots; o++)
                    EXPECT_TRUE(o == s || std::hypot(start[o][0].x - x, start[o][0].z - z) > own + 1)
                        << what << ": spot " << s << " nearer lane " << o;
            }
            // The lanes of one grid row never cross...
            for (int row = 0; row * gate_count < race_slots; row++) {
                std::vector<std::vector<line_point>> lanes(start.begin() + row * gate_count,
                                                           start.begin() + std::min(race_slots, (row + 1) * gate_count));
                std::string why;
                EXPECT_TRUE(start_lanes_keep_their_order(lanes, &why)) << what << ": row " << row << ": " << why;
            }
            // ...and no two lanes end within 3 ft: a robot's pick makes the lanes ending near
            // his used, and the next robot on the grid then took another file's lane.
            for (size_t i = 0; i < start.size(); i++)
                for (size_t j = i + 1; j < start.size(); j++) {
                    const line_point &e = start[i].back(), &f = start[j].back();
                    double d2 = (e.x - f.x) * (e.x - f.x) + (e.y - f.y) * (e.y - f.y) + (e.z - f.z) * (e.z - f.z);
                    EXPECT_GE(d2, 9) << what << ": start lanes " << i << " and " << j << " end together";
                }
            // No start lane runs on past the first checkpoint, where the next row's lanes begin:
            // the path joining the nearest of them would turn back, and the point advance waits
            // on a backward stretch.
            ASSERT_GT(lines.rows.size(), 1u) << what;
            for (int s = 0; s < race_slots; s++) {
                const line_point &e = start[s].back(), &before = start[s][start[s].size() - 2];
                double dx = e.x - before.x, dz = e.z - before.z, len = std::hypot(dx, dz);
                ASSERT_GT(len, 0) << what;
                const line_point *join = nullptr;
                for (const auto &next : lines.rows[1])
                    if (!next.empty() &&
                        (!join || std::hypot(next[0].x - e.x, next[0].z - e.z) < std::hypot(join->x - e.x, join->z - e.z)))
                        join = &next[0];
                ASSERT_NE(join, nullptr) << what;
                double ahead = ((join->x - e.x) * dx + (join->z - e.z) * dz) / len;
                EXPECT_GT(ahead, -1) << what << ": spot " << s << "'s lane ends past the next row's start";
            }
            // A flight is marked by negative speeds, two or more in a row so the driver sees it.
            for (const auto &row : lines.rows)
                for (const auto &lane : row)
                    for (size_t i = 0; i < lane.size(); i++)
                        if (lane[i].speed < 0 && (i == 0 || lane[i - 1].speed >= 0)) {
                            flights++;
                            EXPECT_TRUE(i + 1 < lane.size() && lane[i + 1].speed < 0) << what << ": a one-point flight";
                        }
        }
        if (std::string(track) == "copperhollow")
            EXPECT_GT(flights, 0) << "Copper Hollow's jumps";
        else
            EXPECT_EQ(flights, 0) << "Pebble Pit has no jumps";
    }
}
