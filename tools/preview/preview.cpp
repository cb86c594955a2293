// kv_preview: an offline look at the generated art, for the people who make it. A small
// software rasteriser draws ".qm" models from the data set (through the game's own data and
// image readers) with their textures, flat-lit, into a PNG; it poses a whole bike with its
// rider the way the bike table places the bodies, and copies any picture out of the archives.
//
//   kv_preview OUT.png bike PREFIX [YAW PITCH DISTANCE [GEAR HELMET WHEELS [NUMBER]]]
//   kv_preview OUT.png bike PREFIX eye 0 0   (the rider's-eye view)
//   kv_preview OUT.png model NAME TEXTURE [YAW PITCH DISTANCE]
//   kv_preview OUT.png image NAME
//
// Run with KV_HOME pointing at the data folder (build/gamedata). Not part of the game.
#include "data/files.h"
#include "data/stream.h"
#include "media/image.h"
#include "sim/bike.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads models and pictures through the game's data streams and draws them with a depth-buffered
// triangle rasteriser into a canvas of doubles. main picks the mode, canvas_make sets up the
// camera, and draw_ground and draw_model send triangles through project and draw_triangle. For a
// bike, rider_pose turns the table's joint positions into bone transforms that draw_model applies
// to skinned parts. canvas_write comes last, shrinking the result and saving it. A missing model
// or picture gives a message and an empty value, and drawing carries on.
const char data_expected_digest[] = "";

namespace {

struct vec {
    double x = 0, y = 0, z = 0;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator*(vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(vec a) { return std::sqrt(dot(a, a)); }
// A vector of almost no length becomes straight up instead of dividing by zero.
vec unit(vec a)
{
    double l = len(a);
    return l > 1e-12 ? a * (1 / l) : vec{0, 1, 0};
}
vec fv(const float *p) { return {p[0], p[1], p[2]}; }

// A rotation as three columns (the images of x, y and z).
struct rot {
    vec c[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
vec apply(const rot &r, vec v) { return r.c[0] * v.x + r.c[1] * v.y + r.c[2] * v.z; }
// The smallest rotation taking unit a to unit b.
rot rotation_between(vec a, vec b)
{
    vec k = cross(a, b);
    // For unit vectors these are the sine and cosine of the angle between them, so both arguments
    // must have length 1.
    double s = len(k), c = dot(a, b);
    rot r;
    if (s < 1e-9) {
        if (c > 0)
            return r;
        // Opposite vectors leave the axis open, so any axis at right angles to a serves for the
        // half turn. The x axis is crossed with a unless a lies close to it, where the product
        // would nearly vanish: for a = (0, -1, 0) the axis is z.
        k = std::fabs(a.x) < 0.9 ? unit(cross(a, {1, 0, 0})) : unit(cross(a, {0, 1, 0}));
        s = 0;
        c = -1;
    } else
        k = k * (1 / s);
    // Rodrigues' formula, applied to each coordinate axis in turn, gives the columns of the
    // rotation.
    for (int i = 0; i < 3; i++) {
        vec e = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
        r.c[i] = e * c + cross(k, e) * s + k * (dot(k, e) * (1 - c));
    }
    return r;
}

// ---- Data ----

struct part {
    double shininess;
    std::vector<vec> p, n;
    std::vector<std::array<double, 2>> uv;
    std::vector<std::array<double, 9>> w;
    std::vector<std::array<int, 3>> t;
};
struct qm_model {
    std::vector<part> parts;
    int bones = 0;
};

// Appends to out, so the caller passes an empty string. An empty file still counts as read.
bool read_all(const std::string &name, std::string &out)
{
    stream *s = stream_open(name.c_str(), "rb");
    if (!s)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    stream_close(s);
    return true;
}

// The ".qm" reader of this tool, by the format's rules (header, parts until one fails).
bool model_read(const std::string &name, qm_model &m)
{
    std::string text;
    if (!read_all(name, text))
        return false;
    const char *c = text.c_str();
    char *end;
    if (strncmp(c, "QM", 2) != 0)
        return false;
    long version = strtol(c + 2, &end, 10);
    c = end;
    // Version 2 puts a bone count and a skeleton name before the parts. The name is stepped over,
    // because the part loop reads numbers only and would stop at it.
    if (version == 2) {
        m.bones = (int)strtol(c, &end, 10);
        c = end;
        while (*c == ' ')
            c++;
        while (*c && !isspace((unsigned char)*c))
            c++;
    } else if (version != 1)
        return false;
    // strtod skips spaces and line breaks itself, so the layout of the lines doesn't matter. On
    // failure the position stays where it was.
    auto number = [&](double &v) {
        v = strtod(c, &end);
        if (end == c)
            return false;
        c = end;
        return true;
    };
    for (;;) {
        part p;
        double spec[4], vc, tc;
        // A part opens with seven numbers: shininess, four values this tool doesn't use, and the
        // vertex and triangle counts. The normal end of the file shows up here as a failed read.
        if (!number(p.shininess) || !number(spec[0]) || !number(spec[1]) || !number(spec[2]) || !number(spec[3]) ||
            !number(vc) || !number(tc))
            break;
        bool ok = true;
        for (int i = 0; i < (int)vc && ok; i++) {
            double f[8];
            for (double &x : f)
                ok = ok && number(x);
            p.p.push_back({f[0], f[1], f[2]});
            p.n.push_back({f[3], f[4], f[5]});
            // The file counts v from the bottom of the picture, while pixel rows run from the top:
            // v = 1 in the file becomes row 0.
            p.uv.push_back({f[6], 1 - f[7]});
            std::array<double, 9> w{};
            double sum = 0;
            for (int b = 0; b < m.bones; b++) {
                ok = ok && number(w[b]);
                sum += w[b];
            }
            // Weights are scaled to add up to 1, which the blending in draw_model relies on. A
            // vertex with no weight at all is shared equally, 1/9 to each of nine bones, instead
            // of dividing by zero.
            for (int b = 0; b < m.bones; b++)
                w[b] = sum > 0 ? w[b] / sum : 1.0 / m.bones;
            p.w.push_back(w);
        }
        for (int i = 0; i < (int)tc && ok; i++) {
            double a = 0, b = 0, d = 0;
            ok = number(a) && number(b) && number(d);
            p.t.push_back({(int)a, (int)b, (int)d});
        }
        // A part cut short is thrown away whole, while the complete parts before it are kept.
        if (!ok)
            break;
        m.parts.push_back(std::move(p));
    }
    return !m.parts.empty();
}

struct picture {
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> px; // level 0 only
};

bool picture_read(const std::string &name, picture &pic)
{
    uint8_t *pixels = nullptr;
    int w, h, channels = 0;
    // PNG is tried first; otherwise the file's first word chooses the reader, which carries on
    // from the same stream.
    if (png_read_texture(name.c_str(), &pixels, &w, &h, &channels)) {
    } else {
        stream *s = stream_open(name.c_str(), "rb");
        if (!s)
            return false;
        char word[16] = {};
        int ok = stream_scanf(s, "%15s", word) == 1;
        if (ok && (!strcmp(word, "P6") || !strcmp(word, "P3")))
            ok = ppm_read(word, s, &pixels, &w, &h), channels = 3;
        else if (ok && !strcmp(word, "Q6"))
            ok = predictive_image_read(word, s, &pixels, &w, &h, 3), channels = 3;
        else if (ok && !strcmp(word, "Q7"))
            ok = predictive_image_read(word, s, &pixels, &w, &h, 4), channels = 4;
        else
            ok = 0;
        stream_close(s);
        if (!ok)
            return false;
    }
    pic.w = w, pic.h = h, pic.channels = channels;
    // Copies the first w x h pixels into the vector, then releases the decoder's buffer, so the
    // picture owns its own data.
    pic.px.assign(pixels, pixels + (size_t)w * h * channels);
    free(pixels);
    return true;
}

// A null or empty picture gives an opaque light grey, which callers colour with a tint. The ground
// and the environment-mapped parts are drawn that way.
std::array<double, 4> sample(const picture *pic, double u, double v)
{
    if (!pic || pic->w == 0)
        return {0.8, 0.8, 0.8, 1};
    // Wrapped, as the repeating textures are drawn.
    u -= std::floor(u), v -= std::floor(v);
    // The clamp matters at the upper end: a tiny negative u can wrap to exactly 1 through
    // rounding, which would index one column past the last.
    int x = std::clamp((int)std::floor(u * pic->w), 0, pic->w - 1);
    int y = std::clamp((int)std::floor(v * pic->h), 0, pic->h - 1);
    const uint8_t *p = &pic->px[((size_t)y * pic->w + x) * pic->channels];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, pic->channels == 4 ? p[3] / 255.0 : 1.0};
}

// ---- Drawing ----

struct canvas {
    int w, h;
    std::vector<double> rgb, depth;
    vec eye, right, up, forward;
    double focal;
};

canvas canvas_make(int w, int h, vec target, double yaw, double pitch, double distance)
{
    // Depth starts far beyond any model, so the first surface drawn at a sample passes the depth
    // test.
    canvas cv{w, h, std::vector<double>((size_t)w * h * 3), std::vector<double>((size_t)w * h, 1e30), {}, {}, {}, {}, 0};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double t = double(y) / h;
            double *p = &cv.rgb[((size_t)y * w + x) * 3];
            p[0] = 0.55 + 0.25 * t, p[1] = 0.68 + 0.18 * t, p[2] = 0.85 + 0.1 * t;
        }
    // Points from the target to the eye, angles in radians. Yaw 0 and pitch 0 put the eye on the
    // +z side, looking toward -z.
    vec dir = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    cv.eye = target + dir * distance;
    cv.forward = unit(target - cv.eye);
    // Looking straight up or down leaves no sideways direction, so pitch should stay short of a
    // quarter turn.
    cv.right = unit(cross(cv.forward, {0, 1, 0}));
    cv.up = cross(cv.right, cv.forward);
    // With 1200 rows the focal length is 1920, so one unit at distance 14 spans about 137 samples,
    // or 69 pixels in the saved picture.
    cv.focal = h * 1.6;
    return cv;
}

struct screen_point {
    double x, y, z;
};

// Screen y grows downward, so the up component is subtracted. The returned z is the distance along
// the view direction, not from the eye point; draw_triangle rejects small or negative ones before
// using x and y.
screen_point project(const canvas &cv, vec p)
{
    vec d = p - cv.eye;
    double z = dot(d, cv.forward);
    return {cv.w / 2.0 + cv.focal * dot(d, cv.right) / z, cv.h / 2.0 - cv.focal * dot(d, cv.up) / z, z};
}

const vec light_dir = unit({0.4, 0.8, 0.3});

// One triangle, lit per pixel from its interpolated normal, textured.
void draw_triangle(canvas &cv, const vec p[3], const vec n[3], const std::array<double, 2> uv[3], const picture *pic,
                   vec tint)
{
    screen_point s[3];
    for (int k = 0; k < 3; k++) {
        s[k] = project(cv, p[k]);
        // A triangle with any corner behind or very near the eye is dropped whole, not clipped, so
        // surfaces close to the camera can be missing.
        if (s[k].z < 0.1)
            return;
    }
    // Twice the signed area. The weights below are divided by it, so its sign cancels out and both
    // windings are drawn.
    double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
    if (std::fabs(area) < 1e-12)
        return;
    int x0 = std::max(0, (int)std::floor(std::min({s[0].x, s[1].x, s[2].x})));
    int x1 = std::min(cv.w - 1, (int)std::ceil(std::max({s[0].x, s[1].x, s[2].x})));
    int y0 = std::max(0, (int)std::floor(std::min({s[0].y, s[1].y, s[2].y})));
    int y1 = std::min(cv.h - 1, (int)std::ceil(std::max({s[0].y, s[1].y, s[2].y})));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            double px = x + 0.5, py = y + 0.5;
            double b0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
            double b1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
            double b2 = 1 - b0 - b1;
            if (b0 < 0 || b1 < 0 || b2 < 0)
                continue;
            // Perspective-correct weights.
            double q0 = b0 / s[0].z, q1 = b1 / s[1].z, q2 = b2 / s[2].z, qs = q0 + q1 + q2;
            // 1/z, not z, runs evenly across the screen. Halfway between corners at depths 2 and 6
            // the depth is 3, and the nearer corner counts for 0.75 of the texture position.
            double z = 1 / qs;
            size_t at = (size_t)y * cv.w + x;
            if (z >= cv.depth[at])
                continue;
            q0 /= qs, q1 /= qs, q2 /= qs;
            double u = uv[0][0] * q0 + uv[1][0] * q1 + uv[2][0] * q2;
            double v = uv[0][1] * q0 + uv[1][1] * q1 + uv[2][1] * q2;
            auto c = sample(pic, u, v);
            // Clear texels are left out before the depth is stored, so whatever lies behind still
            // shows through the hole, in either drawing order.
            if (c[3] < 0.5)
                continue;
            vec nn = unit(n[0] * q0 + n[1] * q1 + n[2] * q2);
            vec view = unit(cv.eye - (p[0] * q0 + p[1] * q1 + p[2] * q2));
            if (dot(nn, view) < 0)
                nn = nn * -1; // back faces lit as front faces, so a wrong winding still shows
            double diffuse = std::max(0.0, dot(nn, light_dir));
            vec half = unit(light_dir + view);
            double spec = std::pow(std::max(0.0, dot(nn, half)), 24) * 0.25;
            // Runs from 0.42 in shadow to 1.04 facing the light. With the highlight added a sample
            // can exceed 1; canvas_write cuts it off.
            double lit = 0.42 + 0.62 * diffuse;
            cv.depth[at] = z;
            double *o = &cv.rgb[at * 3];
            o[0] = c[0] * tint.x * lit + spec;
            o[1] = c[1] * tint.y * lit + spec;
            o[2] = c[2] * tint.z * lit + spec;
        }
}

// The bone rotations and targets of a posed rider (or none): bind position p goes to
// sum w (R (p - S) + T).
struct skin {
    // Bones 0 and 1 are the forearms, 2 and 3 the upper arms, 4 and 5 the shins, 6 and 7 the
    // thighs, and 8 the trunk; even numbers below 8 are the left side. r is R, target T and point
    // S in the formula above.
    rot r[9];
    vec target[9];
    vec point[9];
};

void draw_model(canvas &cv, const qm_model &m, vec origin, const rot &orientation, const picture *pic, const skin *sk,
                bool env_parts = false)
{
    for (const part &pt : m.parts) {
        // A call draws either the ordinary or the environment-mapped parts, so callers make two
        // calls to get the whole model.
        bool env = pt.shininess == -1;
        if (env != env_parts)
            continue;
        std::vector<vec> P(pt.p.size()), N(pt.p.size());
        for (size_t i = 0; i < pt.p.size(); i++) {
            vec p = pt.p[i], n = pt.n[i];
            // Skinning needs both a pose and a nine-bone model; otherwise the vertices keep their
            // bind positions.
            if (sk && m.bones == 9) {
                vec sp, sn;
                for (int b = 0; b < 9; b++) {
                    if (pt.w[i][b] <= 0)
                        continue;
                    // A vertex lying on a bone's skin point lands exactly on that bone's target,
                    // whatever the rotation, so the joints stay where rider_pose put them.
                    sp = sp + (apply(sk->r[b], p - sk->point[b]) + sk->target[b]) * pt.w[i][b];
                    sn = sn + apply(sk->r[b], n) * pt.w[i][b];
                }
                // A blend of differently turned normals comes out shorter than 1, so it is brought
                // back to length.
                p = sp, n = unit(sn);
            }
            P[i] = origin + apply(orientation, p);
            N[i] = apply(orientation, n);
        }
        for (const auto &t : pt.t) {
            // Indices come straight from the file, so a triangle pointing outside the vertex list
            // is skipped.
            if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= (int)P.size() || t[1] >= (int)P.size() ||
                t[2] >= (int)P.size())
                continue;
            vec p[3] = {P[t[0]], P[t[1]], P[t[2]]}, n[3] = {N[t[0]], N[t[1]], N[t[2]]};
            std::array<double, 2> uv[3] = {pt.uv[t[0]], pt.uv[t[1]], pt.uv[t[2]]};
            draw_triangle(cv, p, n, uv, env ? nullptr : pic, env ? vec{0.9, 0.92, 0.95} : vec{1, 1, 1});
        }
    }
}

void draw_ground(canvas &cv, double y)
{
    // A checker of 1 ft squares under the model, to judge sizes.
    for (int i = -8; i < 8; i++)
        for (int j = -6; j < 12; j++) {
            vec p[3], q[3], n[3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
            vec a = {double(i), y, double(j)}, b = {i + 1.0, y, double(j)}, c = {i + 1.0, y, j + 1.0}, d = {double(i), y, j + 1.0};
            p[0] = a, p[1] = c, p[2] = b;
            q[0] = a, q[1] = d, q[2] = c;
            std::array<double, 2> uv[3] = {};
            // Squares whose i + j is odd are darker, and the tint leans slightly to brown. There
            // is no picture, so the tint multiplies the plain grey of sample.
            double g = ((i + j) & 1) ? 0.55 : 0.62;
            draw_triangle(cv, p, n, uv, nullptr, {g, g * 0.95, g * 0.85});
            draw_triangle(cv, q, n, uv, nullptr, {g, g * 0.95, g * 0.85});
        }
}

bool write_png(const char *path, int w, int h, const std::vector<uint8_t> &rgb)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this has to be set before the first write
    // call. Both the PNG state and the file are released on that path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, (png_const_bytep)&rgb[(size_t)y * w * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}

// Averages 2 x 2 samples into one pixel.
bool canvas_write(const canvas &cv, const char *path)
{
    int w = cv.w / 2, h = cv.h / 2;
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++) {
                double s = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        s += cv.rgb[((size_t)(2 * y + dy) * cv.w + 2 * x + dx) * 3 + k];
                // The four samples are averaged, cut to 0..255 and rounded down: two white and two
                // black give 127.
                out[((size_t)y * w + x) * 3 + k] = (uint8_t)std::clamp(s / 4 * 255, 0.0, 255.0);
            }
    return write_png(path, w, h, out);
}

// ---- The posed rider ----

vec ik_two_bone(vec root, double l1, vec target, double l2, vec hint)
{
    vec d = target - root;
    vec u = unit(d);
    // The reach is held to 95% of the full length, so the limb always keeps some bend. A target
    // farther off doesn't pull it straight.
    double f = std::min(len(d), 0.95 * (l1 + l2));
    // By the law of cosines, g is how far along the line to the target the joint lies and h how
    // far off it. Two bones of length 1 with the target 1.2 away give g = 0.6 and h = 0.8. The max
    // keeps the root real when the lengths can't meet.
    double g = (l1 * l1 + f * f - l2 * l2) / (2 * f);
    double h = std::sqrt(std::max(0.0, l1 * l1 - g * g));
    vec p = hint - root;
    // Removing the part along the limb leaves the sideways direction in which the joint bends.
    p = unit(p - u * dot(p, u));
    return root + u * g + p * h;
}

// Bones of the rider at rest on his bike, in the rider body's coordinates (which at rest
// are the bike's, moved to the rider body's position).
skin rider_pose(const bike_info &row)
{
    skin sk;
    vec rp = fv(row.rider_pos);
    for (int b = 0; b < 9; b++)
        sk.point[b] = fv(row.skin_points[b]);
    vec SL = fv(row.shoulders[0]), SR = fv(row.shoulders[1]);
    // Grips and pegs are stored relative to the steering and the frame; adding those positions and
    // taking off the rider's brings them into the rider body's coordinates.
    vec GL = fv(row.steering_pos) + fv(row.grips[0]) - rp, GR = fv(row.steering_pos) + fv(row.grips[1]) - rp;
    vec HL = fv(row.hips[0]), HR = fv(row.hips[1]);
    vec FL = fv(row.frame_pos) + fv(row.pegs[0]) - rp, FR = fv(row.frame_pos) + fv(row.pegs[1]) - rp;
    // Height of the right shoulder over the left. When positive it lowers the left elbow's hint,
    // when negative the right's.
    double m = SR.y - SL.y;
    // Elbow hints lie outward, below and toward +z of the shoulder, pushed further out by the grip
    // spacing. The knee hints go toward -z, the direction the rider faces.
    vec EL = ik_two_bone(SL, row.upper_arm, GL, row.forearm,
                         vec{SL.x - 0.5, SL.y - (1.5 * std::max(0.0, m) + 1), SL.z + 2} - (GR - GL));
    vec ER = ik_two_bone(SR, row.upper_arm, GR, row.forearm,
                         vec{SR.x + 0.5, SR.y - (1.5 * std::max(0.0, -m) + 0.9), SR.z + 2} + (GR - GL));
    vec KL = ik_two_bone(HL, row.thigh, FL, row.shin, {HL.x - 0.5, HL.y, HL.z - 2});
    vec KR = ik_two_bone(HR, row.thigh, FR, row.shin, {HR.x + 0.5, HR.y, HR.z - 2});
    struct limb {
        int bone;
        vec from, to;  // posed joint at the skin point, and the next joint out
        vec bind_dir;  // the same direction in the bind pose
    };
    // In the bind pose the arms stretch straight out sideways and the legs hang straight down.
    // These directions have to match the rider model, or the limbs come out turned wrongly.
    const limb limbs[8] = {
        {0, EL, GL, {-1, 0, 0}}, {1, ER, GR, {1, 0, 0}},  {2, SL, EL, {-1, 0, 0}}, {3, SR, ER, {1, 0, 0}},
        {4, KL, FL, {0, -1, 0}}, {5, KR, FR, {0, -1, 0}}, {6, HL, KL, {0, -1, 0}}, {7, HR, KR, {0, -1, 0}},
    };
    for (const limb &l : limbs) {
        // The smallest rotation adds no twist about the limb's own length.
        sk.r[l.bone] = rotation_between(l.bind_dir, unit(l.to - l.from));
        sk.target[l.bone] = l.from;
    }
    // Both points have x = 0, so the line between them is at right angles to the x axis. Keeping x
    // fixed therefore gives a proper rotation that only leans the trunk forward or back.
    vec hip = {0, HL.y, HL.z}, shoulder = {0, SL.y, SL.z};
    rot pelvis;
    pelvis.c[0] = {1, 0, 0};
    pelvis.c[1] = unit(shoulder - hip);
    pelvis.c[2] = cross(pelvis.c[0], pelvis.c[1]);
    sk.r[8] = pelvis;
    sk.target[8] = hip;
    return sk;
}

// The helmet's turn for a rider standing still (the drawing's look-ahead rule at speed 0).
rot helmet_rotation()
{
    vec y = {0, 1, 0}, z = {0, 0, 1};
    vec w = z;
    double h = std::hypot(w.x, w.z);
    // h is 1 here, so the y part is 59 * 7 / 1200 + 1 / 4, about 0.594.
    vec look = unit({w.x, std::max(h * (60 - h) * 7 / 1200, 0.0) + h / 4, w.z});
    vec U = unit(y * 1.5 - z), F = unit(y * 1.5 + z), world_up = {0, 1, 0};
    // The up direction may stray at most 0.5 from U. World up is about 0.58 away, so the limit
    // applies and the helmet's up stops short of vertical.
    vec up = len(world_up - U) <= 0.5 ? world_up : unit(U + unit(world_up - U) * 0.5);
    vec l2 = look + U * (2 * dot(look, U));
    vec toward = l2 - F;
    // Keeps the look within 0.75 of F. Here it is about 0.55 away and stays as it is.
    if (len(toward) > 0.75)
        l2 = F + unit(toward) * 0.75;
    vec l3 = unit(l2 - U * (dot(l2, U) * 2.0 / 3.0));
    vec side = unit(cross(up, l3));
    // Up is worked out again from the other two axes, so the three columns are square to one
    // another.
    vec up2 = cross(l3, side);
    rot r;
    r.c[0] = side, r.c[1] = up2, r.c[2] = l3;
    return r;
}

// A number plate as the game draws one: the digits of the number font, centred, white on a
// clear plate, switching to the condensed font when they are too wide.
struct glyph_box {
    // right and bottom are one past the last pixel of the cell.
    int left, top, right, bottom;
};
std::vector<glyph_box> font_cells(const picture &f, int count)
{
    std::vector<glyph_box> out;
    if (f.channels != 4 || f.w == 0)
        return out;
    // The font's top left pixel sets the separator colour. Separators are looked for along the
    // first column, to end a row of glyphs, and along a row's top line, to end a glyph.
    auto delim = [&](int x, int y) { return !memcmp(&f.px[((size_t)y * f.w + x) * 4], &f.px[0], 4); };
    int top = 0, bottom = 1, left = 0, right = 1;
    while (bottom < f.h && !delim(0, bottom))
        bottom++;
    while (right < f.w && !delim(right, top))
        right++;
    for (int i = 0; i < count; i++) {
        // Past the right edge the scan moves to the next row of glyphs, and after the last row it
        // starts again at the top.
        if (left >= f.w) {
            top = bottom < f.h ? bottom : 0;
            for (bottom = top + 1; bottom < f.h && !delim(0, bottom);)
                bottom++;
            for (left = 0, right = 1; right < f.w && !delim(right, top);)
                right++;
        }
        // A cell includes the separator pixels on its left and top; plate_picture passes over that
        // colour when it copies.
        out.push_back({left, top, right, bottom});
        left = right;
        for (right = left + 1; right < f.w && !delim(right, top);)
            right++;
    }
    return out;
}

picture plate_picture(const std::string &number)
{
    picture plate;
    plate.w = plate.h = 128, plate.channels = 4;
    plate.px.assign((size_t)128 * 128 * 4, 0);
    // The plate starts white and fully clear. Drawing changes alpha only, so the digits come out
    // white whatever colour the font has.
    for (size_t i = 0; i < plate.px.size(); i += 4)
        plate.px[i] = plate.px[i + 1] = plate.px[i + 2] = 255;
    picture fonts[2];
    picture_read("@numbers.png", fonts[0]);
    picture_read("@numbers-condensed.png", fonts[1]);
    for (int which = 0; which < 2; which++) {
        const picture &f = fonts[which];
        std::vector<glyph_box> cells = font_cells(f, 10);
        // A font that is missing or not in four channels is passed over; with neither usable the
        // plate stays blank.
        if (cells.size() < 10)
            continue;
        int total = 0, height = 0;
        for (char c : number)
            if (c >= '0' && c <= '9') {
                const glyph_box &g = cells[c - '0'];
                total += g.right - g.left;
                height = std::max(height, g.bottom - g.top);
            }
        // The wide font may run to 144 pixels, an eighth over the plate, before the condensed one
        // takes over, and only if that one was loaded. Pixels over the edge are cut off below.
        if (which == 0 && total > 128 * 9 / 8 && fonts[1].w)
            continue;
        // Centres the number: digits 80 pixels wide in total start at x = 24.
        int x = 64 - total / 2, y = 64 - height / 2;
        for (char c : number) {
            if (c < '0' || c > '9')
                continue;
            const glyph_box &g = cells[c - '0'];
            for (int j = g.top; j < g.bottom; j++)
                for (int i = g.left; i < g.right; i++) {
                    int px = x + i - g.left, py = y + j - g.top;
                    if (px < 0 || py < 0 || px >= 128 || py >= 128)
                        continue;
                    const uint8_t *src = &f.px[((size_t)j * f.w + i) * 4];
                    if (!memcmp(src, &f.px[0], 4))
                        continue;
                    uint8_t *dst = &plate.px[((size_t)py * 128 + px) * 4];
                    dst[3] = std::max(dst[3], src[3]);
                }
            x += g.right - g.left;
        }
        break;
    }
    return plate;
}

int usage()
{
    fprintf(stderr, "usage: kv_preview OUT.png bike PREFIX [YAW PITCH DISTANCE [GEAR HELMET WHEELS [NUMBER]]]\n"
                    "       kv_preview OUT.png model NAME TEXTURE [YAW PITCH DISTANCE]\n"
                    "       kv_preview OUT.png image NAME\n");
    return 2;
}

// A missing picture is reported but not fatal; models using it are drawn in the plain grey of
// sample.
picture load_picture(const std::string &name)
{
    picture pic;
    if (!picture_read(name, pic))
        fprintf(stderr, "kv_preview: no picture '%s'\n", name.c_str());
    return pic;
}

// The model a graphics variant picks, as the game's variant rule names it: the base without
// its extension, the variant's text from its first '-' to its second, ".qm"; the base
// itself when the variant names none or it is not in the data.
std::string variant_model(const std::string &base, const std::string &variant)
{
    // With base "@x_wheel.qm", the variant "@x_wheel-big-red.png" gives "-big" and so
    // "@x_wheel-big.qm". A name without '/' or '@' is used from its start.
    std::string last = variant.substr(variant.find_last_of("/@") + 1);
    size_t a = last.find('-'), b = a == std::string::npos ? a : last.find('-', a + 1);
    if (b == std::string::npos)
        return base;
    std::string name = base.substr(0, base.rfind('.')) + last.substr(a, b - a) + ".qm";
    // Opened only to find out whether the model exists.
    stream *s = stream_open(name.c_str(), "rb");
    if (!s)
        return base;
    stream_close(s);
    return name;
}

// A model that can't be read comes back without parts, so drawing it does nothing.
qm_model load_model(const std::string &name)
{
    qm_model m;
    if (!model_read(name, m))
        fprintf(stderr, "kv_preview: no model '%s'\n", name.c_str());
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    const char *out = argv[1];
    std::string what = argv[2];
    // Size in samples; canvas_write halves it, so the saved picture is 800 x 600.
    const int W = 1600, H = 1200;
    if (what == "image") {
        picture pic = load_picture(argv[3]);
        if (!pic.w)
            return 1;
        // Over a checker, so transparency shows.
        std::vector<uint8_t> rgb((size_t)pic.w * pic.h * 3);
        for (int y = 0; y < pic.h; y++)
            for (int x = 0; x < pic.w; x++) {
                // Sampling at the pixel's centre returns exactly that pixel, so the copy isn't
                // resampled.
                auto c = sample(&pic, (x + 0.5) / pic.w, (y + 0.5) / pic.h);
                double bg = (((x / 8) + (y / 8)) & 1) ? 0.35 : 0.5;
                for (int k = 0; k < 3; k++)
                    rgb[((size_t)y * pic.w + x) * 3 + k] = (uint8_t)std::lround((c[k] * c[3] + bg * (1 - c[3])) * 255);
            }
        return write_png(out, pic.w, pic.h, rgb) ? 0 : 1;
    }
    // The comparison adds 1 for a model, whose texture name takes an extra place: yaw is argument
    // 5 there and argument 4 for a bike.
    double yaw = argc > 4 + (what == "model") ? atof(argv[4 + (what == "model")]) : 2.3;
    double pitch = argc > 5 + (what == "model") ? atof(argv[5 + (what == "model")]) : 0.25;
    double distance = argc > 6 + (what == "model") ? atof(argv[6 + (what == "model")]) : 14;
    if (what == "model") {
        if (argc < 5)
            return usage();
        qm_model m = load_model(argv[3]);
        picture pic = load_picture(argv[4]);
        double lo = 1e9, hi = -1e9;
        vec mid;
        size_t n = 0;
        for (const part &p : m.parts)
            for (const vec &v : p.p) {
                lo = std::min(lo, v.y), hi = std::max(hi, v.y);
                mid = mid + v;
                n++;
            }
        // The camera aims at the average of the vertices, which leans toward finely divided areas.
        // Without vertices it stays at the origin.
        if (n)
            mid = mid * (1.0 / n);
        canvas cv = canvas_make(W, H, mid, yaw, pitch, distance);
        // The ground lies just below the lowest vertex, so a flat underside doesn't share its
        // depth and flicker into it.
        draw_ground(cv, lo - 0.01);
        draw_model(cv, m, {}, rot{}, &pic, nullptr);
        draw_model(cv, m, {}, rot{}, nullptr, nullptr, true);
        return canvas_write(cv, out) ? 0 : 1;
    }
    if (what != "bike")
        return usage();
    std::string prefix = argv[3];
    const bike_info *row = nullptr;
    for (int i = 0; bike_table[i]; i++)
        if (std::string(bike_table[i]->part_files[part_frame_model]) == "@" + prefix + "_frame.qm") {
            row = bike_table[i];
            break;
        }
    // An unknown prefix falls back to the first bike in the table without a message.
    if (!row)
        row = bike_table[0];
    // The word takes the place of the yaw. The two numbers after it are ignored but must be there
    // if gear, helmet or wheels follow, since those are found by position.
    bool eye = argc > 4 && std::string(argv[4]) == "eye";
    if (eye)
        yaw = pitch = distance = 0;
    std::string gear = argc > 7 ? argv[7] : row->part_files[part_gear_texture];
    std::string helmet = argc > 8 ? argv[8] : row->part_files[part_helmet_texture];
    std::string wheels = argc > 9 ? argv[9] : row->part_files[part_wheel_texture];
    picture bike_tex = load_picture(row->part_files[part_bike_texture]), wheel_tex = load_picture(wheels),
            gear_tex = load_picture(gear), helmet_tex = load_picture(helmet);
    canvas cv = canvas_make(W, H, {0, 2.6, 3.6}, yaw, pitch, distance);
    if (eye) {
        // The rider's eye, halfway up, looking ahead and 15 degrees down.
        vec h0 = {0, 0.5, -0.4}, h1 = {0, 1.058383, -1.1933695};
        // A distance of 0 gives canvas_make no direction to look in, so the eye view sets
        // position, axes and focal length all anew.
        cv.eye = fv(row->rider_pos) + h0 + (h1 - h0) * 0.5;
        double down = 15 * 3.14159265358979 / 180;
        cv.forward = unit({0, -std::sin(down), -std::cos(down)});
        cv.right = {1, 0, 0};
        cv.up = cross(cv.right, cv.forward);
        // Half the width over the tangent of 55 degrees gives a view 110 degrees wide.
        cv.focal = W / 2 / std::tan(55 * 3.14159265358979 / 180);
    }
    draw_ground(cv, 0);
    // One body of the bike: its model, where it stands and its texture. A null texture stands for
    // the number plate, which is drawn later than this table is filled.
    struct placed {
        int file;
        const float *pos;
        const picture *tex;
    };
    const placed parts[] = {
        {part_frame_model, row->frame_pos, &bike_tex},
        {part_fork_upper_model, row->steering_pos, &bike_tex},
        {part_fork_lower_model, row->fork_lower_pos, &bike_tex},
        {part_swingarm_model, row->swingarm_pos, &bike_tex},
        {part_front_wheel_model, row->front_wheel.pos, &wheel_tex},
        {part_rear_wheel_model, row->rear_wheel.pos, &wheel_tex},
        {part_side_plates_model, row->frame_pos, nullptr},
        {part_front_plate_model, row->steering_pos, nullptr},
    };
    picture plate = plate_picture(argc > 10 ? argv[10] : "23");
    for (const placed &p : parts) {
        if (eye && (p.file == part_swingarm_model || p.file == part_rear_wheel_model))
            continue; // not drawn from the rider's eye
        bool wheel = p.file == part_front_wheel_model || p.file == part_rear_wheel_model;
        // Only the wheels have their model chosen by the texture's name here; the helmet is
        // handled the same way further down.
        qm_model m = load_model(wheel ? variant_model(row->part_files[p.file], wheels) : row->part_files[p.file]);
        draw_model(cv, m, fv(p.pos), rot{}, p.tex ? p.tex : &plate, nullptr);
        draw_model(cv, m, fv(p.pos), rot{}, nullptr, nullptr, true);
    }
    // One pose serves the body and the plate on the rider's back, so the plate follows the body if
    // its model has nine bones.
    skin sk = rider_pose(*row);
    qm_model body = load_model(row->part_files[eye ? part_rider_body_fp_model : part_rider_body_model]);
    draw_model(cv, body, fv(row->rider_pos), rot{}, &gear_tex, &sk);
    draw_model(cv, body, fv(row->rider_pos), rot{}, nullptr, &sk, true);
    // From the rider's eye the helmet and the back plate are left out.
    if (eye)
        return canvas_write(cv, out) ? 0 : 1;
    qm_model head = load_model(variant_model(row->part_files[part_helmet_model], helmet));
    // The head point is relative to the rider body, and the helmet turns about it.
    vec head_at = fv(row->rider_pos) + fv(row->head_point);
    draw_model(cv, head, head_at, helmet_rotation(), &helmet_tex, nullptr);
    draw_model(cv, head, head_at, helmet_rotation(), nullptr, nullptr, true);
    qm_model back = load_model(row->part_files[part_rider_plate_model]);
    draw_model(cv, back, fv(row->rider_pos), rot{}, &plate, &sk);
    return canvas_write(cv, out) ? 0 : 1;
}
