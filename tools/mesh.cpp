// Parametric solids for the data set's models and the ".qm" text they are written as.
#include "tools/mesh.h"

#include "tools/builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace {

constexpr double pi = 3.14159265358979323846;

// The sign is taken out before the power because std::pow gives NaN for a negative base with a
// fractional exponent. With e = 0.5, -0.25 becomes -0.5.
double sign_pow(double v, double e)
{
    return v < 0 ? -std::pow(-v, e) : std::pow(v, e);
}

double map_u(const uv_rect &uv, double s) { return uv.u0 + (uv.u1 - uv.u0) * s; }
double map_v(const uv_rect &uv, double t) { return uv.v0 + (uv.v1 - uv.v0) * t; }

// Returns the index of the new vertex, which callers use to build triangles. The normal stays zero
// until normals() fills it in.
int add_vertex(mesh &m, v3 p, double u, double v)
{
    m.vertices.push_back({p, {0, 0, 0}, u, v});
    return (int)m.vertices.size() - 1;
}

void add_triangle(mesh &m, int a, int b, int c)
{
    v3 e = cross(m.vertices[b].p - m.vertices[a].p, m.vertices[c].p - m.vertices[a].p);
    // The cross product is twice the triangle's area, so this drops areas below about 5e-9. Only
    // the triangle goes: its vertices stay, so indices worked out by the callers still hold.
    if (dot(e, e) < 1e-16) // degenerate (the poles of a blob)
        return;
    m.triangles.push_back({a, b, c});
}

// Turns a closed (or nearly closed) solid outward: a negative volume means every triangle
// faces in.
void orient(mesh &m, size_t v0, size_t t0)
{
    // Without new vertices the average below would divide by zero.
    if (m.vertices.size() <= v0)
        return;
    v3 c;
    for (size_t i = v0; i < m.vertices.size(); i++)
        c = c + m.vertices[i].p;
    c = c * (1.0 / double(m.vertices.size() - v0));
    double volume = 0;
    for (size_t t = t0; t < m.triangles.size(); t++) {
        const auto &tr = m.triangles[t];
        // Each term is six times the signed volume of the tetrahedron between c and one triangle.
        // Only the sign of the total matters, so the factor is never divided out. Measuring from
        // the centre of the solid's own vertices keeps a small opening from swaying the sign when
        // the solid lies far from the origin.
        volume += dot(m.vertices[tr[0]].p - c, cross(m.vertices[tr[1]].p - c, m.vertices[tr[2]].p - c));
    }
    if (volume < 0)
        for (size_t t = t0; t < m.triangles.size(); t++)
            std::swap(m.triangles[t][1], m.triangles[t][2]);
}

// Smooth normals: area-weighted face normals at each vertex, then shared between vertices at
// the same place (texture seams) whose normals agree within 60 degrees, so creases stay.
void normals(mesh &m, size_t v0, size_t t0)
{
    for (size_t i = v0; i < m.vertices.size(); i++)
        m.vertices[i].n = {0, 0, 0};
    for (size_t t = t0; t < m.triangles.size(); t++) {
        const auto &tr = m.triangles[t];
        // The cross product is left unnormalised on purpose: its length is twice the face area,
        // which is what gives large faces more weight in the sum.
        v3 f = cross(m.vertices[tr[1]].p - m.vertices[tr[0]].p, m.vertices[tr[2]].p - m.vertices[tr[0]].p);
        for (int k = 0; k < 3; k++)
            m.vertices[tr[k]].n = m.vertices[tr[k]].n + f;
    }
    std::map<std::tuple<long, long, long>, std::vector<size_t>> at;
    for (size_t i = v0; i < m.vertices.size(); i++) {
        const v3 &p = m.vertices[i].p;
        // Rounding to a grid of 0.0001 makes positions that differ only by floating-point noise
        // share a key, such as cos(0) and cos(2 pi) at the two ends of a ring.
        at[{std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)}].push_back(i);
    }
    // A copy of every vertex's own unit normal, taken before any is overwritten. The merge below
    // reads only this copy, so its result doesn't depend on the order of the vertices in a group.
    std::vector<v3> own(m.vertices.size() - v0);
    for (size_t i = v0; i < m.vertices.size(); i++)
        own[i - v0] = normalise(m.vertices[i].n);
    for (const auto &[key, group] : at) {
        if (group.size() < 2)
            continue;
        for (size_t i : group) {
            v3 sum;
            for (size_t j : group)
                if (dot(own[i - v0], own[j - v0]) > 0.5)
                    sum = sum + own[j - v0];
            m.vertices[i].n = sum;
        }
    }
    for (size_t i = v0; i < m.vertices.size(); i++)
        m.vertices[i].n = normalise(m.vertices[i].n);
}

// Winding has to be settled before the normals, because normals() derives their direction from the
// order of each triangle's corners. Pass turn = false when the winding is already right or the
// shape has no volume to judge by.
void finish(mesh &m, size_t v0, size_t t0, bool turn = true)
{
    if (turn)
        orient(m, v0, t0);
    normals(m, v0, t0);
}

// A grid of rows x columns vertices (already added from base on) joined into quads.
void grid(mesh &m, int base, int rows, int columns)
{
    for (int i = 0; i + 1 < rows; i++)
        for (int j = 0; j + 1 < columns; j++) {
            // a and b are the same column in neighbouring rows. With base 0 and 4 columns, i = 0
            // and j = 1 give a = 1 and b = 5, hence triangles 1,5,6 and 1,6,2. The columns don't
            // wrap round, so a closed ring must repeat its first vertex at the end.
            int a = base + i * columns + j, b = a + columns;
            add_triangle(m, a, b, b + 1);
            add_triangle(m, a, b + 1, a + 1);
        }
}

// Closes a ring with a fan around its centre. The ring points are added again as new vertices, so
// the cap can keep its own normals where it meets the wall at a sharp angle. All of them use the
// middle of the uv rectangle, so the cap shows a single texel colour.
void cap(mesh &m, const std::vector<v3> &ring, v3 centre, uv_rect uv)
{
    double uc = map_u(uv, 0.5), vc = map_v(uv, 0.5);
    int c = add_vertex(m, centre, uc, vc);
    int first = (int)m.vertices.size();
    for (const v3 &p : ring)
        add_vertex(m, p, uc, vc);
    int n = (int)ring.size();
    for (int j = 0; j < n; j++)
        add_triangle(m, c, first + j, first + (j + 1) % n);
}

// Ear clipping of a simple polygon given counter-clockwise.
std::vector<std::array<int, 3>> triangulate(const std::vector<std::pair<double, double>> &p)
{
    std::vector<int> left(p.size());
    for (size_t i = 0; i < p.size(); i++)
        left[i] = (int)i;
    std::vector<std::array<int, 3>> out;
    // Twice the signed area of a, b, c: positive when they turn counter-clockwise. It serves both
    // to recognise a convex corner and to tell on which side of an edge a point lies.
    auto area = [&](int a, int b, int c) {
        return (p[b].first - p[a].first) * (p[c].second - p[a].second) -
               (p[c].first - p[a].first) * (p[b].second - p[a].second);
    };
    int guard = 0;
    while (left.size() > 3 && guard++ < 10000) {
        bool clipped = false;
        for (size_t k = 0; k < left.size(); k++) {
            int a = left[(k + left.size() - 1) % left.size()], b = left[k], c = left[(k + 1) % left.size()];
            // A reflex or straight corner can't be an ear, so it waits until clipping its
            // neighbours changes its angle.
            if (area(a, b, c) <= 1e-12)
                continue;
            bool inside = false;
            for (int q : left) {
                if (q == a || q == b || q == c)
                    continue;
                // Points exactly on an edge count as inside, so an ear that touches another corner
                // of the outline is put off.
                if (area(a, b, q) >= 0 && area(b, c, q) >= 0 && area(c, a, q) >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside)
                continue;
            out.push_back({a, b, c});
            left.erase(left.begin() + (long)k);
            clipped = true;
            break;
        }
        // A full pass without an ear means no later pass would find one either, so the loop stops
        // with the triangles found so far.
        if (!clipped)
            break;
    }
    if (left.size() == 3)
        out.push_back({left[0], left[1], left[2]});
    return out;
}

} // namespace

uv_rect uv_cell(int column, int row, int n)
{
    // The margin trims a quarter of the cell from each side, leaving the middle half, so filtering
    // near the edge doesn't pick up the neighbouring cell. Row 0 is at the top, where v is near 1.
    // With n = 4, column 1 and row 0 give u 0.3125 to 0.4375 and v 0.8125 to 0.9375.
    double w = 1.0 / n, margin = w / 4;
    return {column * w + margin, 1 - (row + 1) * w + margin, (column + 1) * w - margin, 1 - row * w - margin};
}

// Scales a segment count by the mesh's level of detail. The minimum keeps a coarse shape solid: 8
// segments at detail 0.25 would be 2, which a minimum of 3 raises to 3.
int mesh_segments(const mesh &m, int n, int minimum)
{
    return std::max(minimum, (int)std::lround(n * m.detail));
}

void mesh_sweep(mesh &m, const std::vector<sweep_ring> &rings, v3 side, int sides, uv_rect uv, bool caps)
{
    if (rings.size() < 2 || sides < 3)
        return;
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    int n = (int)rings.size();
    std::vector<std::vector<v3>> loops(n);
    for (int i = 0; i < n; i++) {
        // The direction at a ring runs from the previous centre to the next, so a bend is split
        // evenly between its two pieces. The end rings use their single neighbour.
        v3 t = normalise(rings[std::min(i + 1, n - 1)].c - rings[std::max(i - 1, 0)].c);
        // The same side vector is projected square to the path at each ring, which keeps
        // corresponding points lined up along the sweep.
        v3 a = side - t * dot(side, t);
        // When side runs along the path, nothing is left after projection, so another axis is
        // projected instead: y, or x if the path is itself close to y. A vertical mesh_tube, whose
        // side is y, takes the x axis here.
        if (length(a) < 1e-6)
            a = std::fabs(t.y) < 0.9 ? v3{0, 1, 0} - t * t.y : v3{1, 0, 0} - t * t.x;
        a = normalise(a);
        v3 b = cross(t, a);
        // The loop includes j = sides, which repeats the first point with u at the far end of the
        // rectangle. Without it the last strip would run the texture backwards. The repeat is kept
        // out of loops, since cap() wraps round by itself.
        for (int j = 0; j <= sides; j++) {
            double th = 2 * pi * j / sides;
            v3 p = rings[i].c + a * (rings[i].a * std::cos(th)) + b * (rings[i].b * std::sin(th));
            add_vertex(m, p, map_u(uv, double(j) / sides), map_v(uv, double(i) / (n - 1)));
            if (j < sides)
                loops[i].push_back(p);
        }
    }
    grid(m, (int)v0, n, sides + 1);
    if (caps) {
        cap(m, loops[0], rings[0].c, uv);
        cap(m, loops[n - 1], rings[n - 1].c, uv);
    }
    finish(m, v0, t0);
}

void mesh_tube(mesh &m, const std::vector<v3> &path, double radius, int sides, uv_rect uv, bool caps)
{
    std::vector<sweep_ring> rings;
    for (const v3 &p : path)
        rings.push_back({p, radius, radius});
    mesh_sweep(m, rings, {0, 1, 0}, sides, uv, caps);
}

// Turns a profile around an axis. In each pair, first is the distance from the axis and second the
// position along it: {1,0}, {1,2} makes an open tube of radius 1 and length 2. No caps are added,
// so a profile closes its ends by starting and finishing at distance 0, where the collapsed
// triangles are dropped.
void mesh_lathe(mesh &m, const std::vector<std::pair<double, double>> &profile, v3 origin, v3 axis, v3 ref, int sides,
                uv_rect uv, bool closed_loop)
{
    if (profile.size() < 2 || sides < 3)
        return;
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    axis = normalise(axis);
    // Only the part of ref square to the axis is kept, and it marks where the texture seam lies.
    // ref must not be parallel to axis, or nothing would remain to normalise.
    ref = normalise(ref - axis * dot(ref, axis));
    v3 other = cross(axis, ref);
    int n = (int)profile.size();
    for (int k = 0; k < n; k++)
        for (int j = 0; j <= sides; j++) {
            double th = 2 * pi * j / sides;
            v3 p = origin + axis * profile[k].second + (ref * std::cos(th) + other * std::sin(th)) * profile[k].first;
            add_vertex(m, p, map_u(uv, double(j) / sides), map_v(uv, double(k) / (n - 1)));
        }
    grid(m, (int)v0, n, sides + 1);
    if (closed_loop) {
        // Joins the last profile point back to the first with the same winding as grid(), for ring
        // shapes such as a torus. The profile shouldn't repeat its first point.
        int last = (int)v0 + (n - 1) * (sides + 1), first = (int)v0;
        for (int j = 0; j < sides; j++) {
            add_triangle(m, last + j, first + j, first + j + 1);
            add_triangle(m, last + j, first + j + 1, last + j + 1);
        }
    }
    finish(m, v0, t0);
}

// A superellipsoid: exponents of 1 give a plain ellipsoid and smaller ones push it towards a box.
// With round_xz = 0.5, the point at 45 degrees lies at 0.84 of r.x instead of 0.71. The axes ex,
// ey and ez are used as given, so their lengths scale the shape too.
void mesh_blob(mesh &m, v3 c, v3 r, v3 ex, v3 ey, v3 ez, double round_y, double round_xz, int segments, int rings,
               uv_rect uv)
{
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    for (int i = 0; i <= rings; i++) {
        double phi = -pi / 2 + pi * i / rings;
        double cy = sign_pow(std::sin(phi), round_y), cr = sign_pow(std::cos(phi), round_y);
        for (int j = 0; j <= segments; j++) {
            double th = 2 * pi * j / segments;
            double x = r.x * cr * sign_pow(std::cos(th), round_xz), z = r.z * cr * sign_pow(std::sin(th), round_xz);
            v3 p = c + ex * x + ey * (r.y * cy) + ez * z;
            add_vertex(m, p, map_u(uv, double(j) / segments), map_v(uv, double(i) / rings));
        }
    }
    grid(m, (int)v0, rings + 1, segments + 1);
    finish(m, v0, t0);
}

void mesh_prism(mesh &m, const std::vector<std::pair<double, double>> &outline_in, v3 origin, v3 eu, v3 ev, double d0,
                double d1, uv_rect cap_uv, uv_rect side)
{
    if (outline_in.size() < 3)
        return;
    std::vector<std::pair<double, double>> outline = outline_in;
    // The shoelace sum, twice the signed area. A clockwise outline is reversed because both
    // triangulate() and the winding of the walls below assume counter-clockwise order.
    double area = 0;
    for (size_t i = 0; i < outline.size(); i++) {
        const auto &a = outline[i], &b = outline[(i + 1) % outline.size()];
        area += a.first * b.second - b.first * a.second;
    }
    if (area < 0)
        std::reverse(outline.begin(), outline.end());
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    v3 n = normalise(cross(eu, ev));
    double umin = 1e9, umax = -1e9, vmin = 1e9, vmax = -1e9;
    for (const auto &p : outline) {
        umin = std::min(umin, p.first), umax = std::max(umax, p.first);
        vmin = std::min(vmin, p.second), vmax = std::max(vmax, p.second);
    }
    auto at = [&](const std::pair<double, double> &p, double d) { return origin + eu * p.first + ev * p.second + n * d; };
    std::vector<std::array<int, 3>> tris = triangulate(outline);
    for (int face = 0; face < 2; face++) {
        double d = face ? d1 : d0;
        int base = (int)m.vertices.size();
        for (const auto &p : outline) {
            // The lower bound on the divisor avoids dividing by zero for an outline with no width
            // or height.
            double s = (p.first - umin) / std::max(umax - umin, 1e-9), t = (p.second - vmin) / std::max(vmax - vmin, 1e-9);
            // The back face sees the outline mirrored: mirror its texture too, so a decal reads
            // the right way round from both sides.
            add_vertex(m, at(p, d), map_u(cap_uv, face ? s : 1 - s), map_v(cap_uv, t));
        }
        for (const auto &t : tris)
            if (face)
                add_triangle(m, base + t[0], base + t[1], base + t[2]);
            else
                add_triangle(m, base + t[0], base + t[2], base + t[1]);
    }
    double perimeter = 0, run = 0;
    for (size_t i = 0; i < outline.size(); i++) {
        const auto &a = outline[i], &b = outline[(i + 1) % outline.size()];
        perimeter += std::hypot(b.first - a.first, b.second - a.second);
    }
    for (size_t i = 0; i < outline.size(); i++) {
        const auto &a = outline[i], &b = outline[(i + 1) % outline.size()];
        double step = std::hypot(b.first - a.first, b.second - a.second);
        // Texture runs round the walls by distance, not by corner number, so it isn't stretched on
        // long edges. A 2 by 1 rectangle has a perimeter of 6, and its first wall of length 2
        // covers 0 to 1/3.
        double s0 = run / perimeter, s1 = (run + step) / perimeter;
        run += step;
        // Each wall gets four vertices of its own, which lets hard corners stay creased while
        // normals() still smooths shallow ones.
        int q = add_vertex(m, at(a, d0), map_u(side, s0), map_v(side, 0));
        add_vertex(m, at(b, d0), map_u(side, s1), map_v(side, 0));
        add_vertex(m, at(b, d1), map_u(side, s1), map_v(side, 1));
        add_vertex(m, at(a, d1), map_u(side, s0), map_v(side, 1));
        add_triangle(m, q, q + 1, q + 2);
        add_triangle(m, q, q + 2, q + 3);
    }
    // The faces above are wound outward for d0 below d1. Swapping the depths turns the solid
    // inside out, and only then is orient() needed.
    finish(m, v0, t0, d1 < d0);
}

void mesh_box(mesh &m, v3 c, v3 hx, v3 hy, v3 hz, uv_rect uv)
{
    double a = length(hx), b = length(hy), h = length(hz);
    v3 eu = normalise(hx), ev = normalise(hy);
    // eu x ev may point against hz. Swapping the depths then keeps the d1 face, the one with
    // unmirrored texture, on the hz side. Only the length and side of hz count: the depth itself
    // runs square to hx and hy.
    double s = dot(cross(eu, ev), hz) >= 0 ? 1 : -1;
    mesh_prism(m, {{-a, -b}, {a, -b}, {a, b}, {-a, b}}, c, eu, ev, -h * s, h * s, uv, uv);
}

void mesh_quad(mesh &m, v3 a, v3 b, v3 c, v3 d, uv_rect uv)
{
    size_t v0 = m.vertices.size(), t0 = m.triangles.size();
    int q = add_vertex(m, a, uv.u0, uv.v0);
    add_vertex(m, b, uv.u1, uv.v0);
    add_vertex(m, c, uv.u1, uv.v1);
    add_vertex(m, d, uv.u0, uv.v1);
    add_triangle(m, q, q + 1, q + 2);
    add_triangle(m, q, q + 2, q + 3);
    // A flat quad has no volume to orient by, so its facing comes from the corner order: the front
    // is where a, b, c, d run counter-clockwise.
    finish(m, v0, t0, false);
}

void mesh_mirror_x(mesh &m, size_t first_vertex, size_t first_triangle)
{
    // The sizes are read before copying because both lists grow in the loops.
    size_t vn = m.vertices.size(), tn = m.triangles.size();
    int offset = int(vn - first_vertex);
    for (size_t i = first_vertex; i < vn; i++) {
        mesh_vertex v = m.vertices[i];
        v.p.x = -v.p.x;
        v.n.x = -v.n.x;
        m.vertices.push_back(v);
    }
    for (size_t t = first_triangle; t < tn; t++) {
        auto tr = m.triangles[t];
        // Mirroring reverses the winding, so two corners are swapped to keep the copy facing out.
        // With first_vertex 10 and 14 vertices, the offset is 4 and triangle 10,11,12 becomes
        // 14,16,15. The copied triangles must use only vertices from first_vertex on, since the
        // offset fits no others.
        m.triangles.push_back({tr[0] + offset, tr[2] + offset, tr[1] + offset});
    }
}

// Moves vertices and rebuilds their normals, but leaves the winding alone, so f must not mirror
// the shape or its faces would point inward.
void mesh_apply(mesh &m, size_t first_vertex, size_t first_triangle, const std::function<v3(v3)> &f)
{
    for (size_t i = first_vertex; i < m.vertices.size(); i++)
        m.vertices[i].p = f(m.vertices[i].p);
    normals(m, first_vertex, first_triangle);
}

void mesh_append(mesh &m, const mesh &other)
{
    int offset = (int)m.vertices.size();
    m.vertices.insert(m.vertices.end(), other.vertices.begin(), other.vertices.end());
    for (auto t : other.triangles)
        m.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    // Weights are matched to vertices by position in the list, so they line up only if both meshes
    // are skinned or neither is.
    m.weights.insert(m.weights.end(), other.weights.begin(), other.weights.end());
}

// Replaces all weights with ones computed from the current positions. Call it after the last step
// that adds or moves vertices, since those don't update weights.
void mesh_skin(mesh &m, const std::function<std::array<float, skin_bones>(v3)> &weights)
{
    m.weights.clear();
    for (const mesh_vertex &v : m.vertices)
        m.weights.push_back(weights(v.p));
}

namespace {

// A number as short as it reads back to the given decimals: "0.5", "-1", "0".
void put_number(std::string &out, double v, int decimals)
{
    char text[48];
    int n = snprintf(text, sizeof text, "%.*f", decimals, v);
    if (n <= 0 || n >= (int)sizeof text)
        return;
    // Zeros are trimmed only after a decimal point, otherwise "100" would shrink to "1". "0.500"
    // becomes "0.5", and "1.000" loses its point as well.
    if (std::strchr(text, '.')) {
        while (n > 0 && text[n - 1] == '0')
            n--;
        if (n > 0 && text[n - 1] == '.')
            n--;
    }
    text[n] = 0;
    // A tiny negative such as -0.0001 at three decimals prints as "-0.000" and is trimmed to "-0".
    if (!strcmp(text, "-0"))
        strcpy(text, "0");
    out += text;
}

} // namespace

std::string qm_text(const std::vector<qm_part> &parts, const char *skeleton)
{
    bool skinned = skeleton != nullptr;
    std::string out = skinned ? "QM2\n" + std::to_string(skin_bones) + " " + skeleton + "\n" : std::string("QM1\n");
    for (const qm_part &part : parts) {
        const mesh &m = *part.m;
        // Triangles that the file's four decimals flatten to nothing are left out.
        auto rounded = [&](int i) {
            const v3 &p = m.vertices[i].p;
            return v3{std::round(p.x * 1e4) / 1e4, std::round(p.y * 1e4) / 1e4, std::round(p.z * 1e4) / 1e4};
        };
        // Filtered before anything is written because the part's header line carries the triangle
        // count. Vertices are all written, even unused ones, so the indices need no renumbering.
        std::vector<std::array<int, 3>> triangles;
        for (const auto &t : m.triangles) {
            v3 a = rounded(t[0]), e = cross(rounded(t[1]) - a, rounded(t[2]) - a);
            // The limit also drops very small slivers: a right triangle with legs of 0.0003 gives
            // 8.1e-15 and goes, while legs of 0.0004 give 2.56e-14 and stay.
            if (dot(e, e) > 1e-14)
                triangles.push_back(t);
        }
        put_number(out, part.shininess, 3);
        for (double v : {part.env_intensity, part.spec[0], part.spec[1], part.spec[2]}) {
            out += ' ';
            put_number(out, v, 3);
        }
        out += " " + std::to_string(m.vertices.size()) + " " + std::to_string(triangles.size()) + "\n";
        for (size_t i = 0; i < m.vertices.size(); i++) {
            const mesh_vertex &v = m.vertices[i];
            const double values[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, v.v};
            for (int k = 0; k < 8; k++) {
                if (k)
                    out += ' ';
                // Positions and texture coordinates get four decimals, normals three.
                put_number(out, values[k], k < 3 || k > 5 ? 4 : 3);
            }
            if (skinned)
                for (int k = 0; k < skin_bones; k++) {
                    out += ' ';
                    // A vertex without weights is written with zeros, so each row of a skinned
                    // file has the same number of columns.
                    put_number(out, i < m.weights.size() ? m.weights[i][k] : 0.0, 3);
                }
            out += '\n';
        }
        for (const auto &t : triangles)
            out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
    }
    return out;
}

// Runs build once per level on fresh meshes and writes one member for each, such as stem.qm and
// stem_lod5.qm. Coarser levels only come out smaller if build takes its counts from the mesh's
// detail, as mesh_segments() does.
void mesh_put_model(builder &b, const std::string &stem, const std::function<void(mesh &, mesh &)> &build,
                    const char *skeleton)
{
    struct level {
        const char *suffix;
        double detail;
    };
    static const level levels[] = {{"", 1.0}, {"_lod5", 0.5}, {"_lod6", 0.25}};
    for (const level &l : levels) {
        mesh lit, env;
        lit.detail = env.detail = l.detail;
        build(lit, env);
        std::vector<qm_part> parts = {{24, 1, {0.35, 0.35, 0.35}, &lit}};
        // The lit part is always written and comes first; the env part is added only when build
        // put something in it.
        if (!env.vertices.empty())
            parts.push_back({-1, 0.6, {1, 1, 1}, &env});
        builder_put_member(b, "zzzz.saf", stem + l.suffix + ".qm", builder_text(qm_text(parts, skeleton)), true);
    }
}
