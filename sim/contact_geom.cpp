// Contact geometry: closest ring points, torus and sphere penetration into triangles.
// Every result is finite for finite input, whatever the configuration: a NaN here would
// reach ODE as a contact and poison the whole world.
#include "sim/contact_geom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float tiny_distance = 1.0f / (1 << 20); // 2^-20
constexpr float newton_flat_slope = 1.0f / (1 << 30);
constexpr int newton_steps = 4;
constexpr float ring_axis_guard = 1e-6f;

fvec3 in_plane(fvec3 d, fvec3 a, float inv_aa) { return d - a * (fvec3_dot(d, a) * inv_aa); }

float inverse_or_zero(float x) { return x != 0 ? 1.0f / x : 0.0f; }

fvec3 face_normal(const contact_triangle &t) { return fvec3_cross(t.v[1] - t.v[0], t.v[2] - t.v[0]); }

// On an edge counts as inside.
bool inside_triangle(const contact_triangle &t, fvec3 n, fvec3 x)
{
    for (int i = 0; i < 3; i++) {
        fvec3 e = t.v[(i + 1) % 3] - t.v[i];
        if (fvec3_dot(x - t.v[i], fvec3_cross(e, n)) > 0)
            return false;
    }
    return true;
}

bool inside_vertical_prism(const contact_triangle &t, fvec3 x)
{
    return inside_triangle(t, {0, 1, 0}, x);
}

fvec3 unit_or(fvec3 v, fvec3 fallback)
{
    float len = fvec3_length(v);
    if (!(len > 0) || !std::isfinite(len))
        return fallback;
    return v * (1.0f / len);
}

struct quartic {
    float c[5]; // c[k] multiplies s^k

    float at(float s) const { return (((c[4] * s + c[3]) * s + c[2]) * s + c[1]) * s + c[0]; }
    float slope(float s) const { return ((4 * c[4] * s + 3 * c[3]) * s + 2 * c[2]) * s + c[1]; }
};

// Nearest points of the edge line V + s e to the ring are roots of
// p(s) = R^2 L(s)^2 - rho^2(s) (q(s).e)^2, with q = V + s e - C (see the derivative of the
// distance |q|^2 - 2 R rho + R^2).
quartic edge_ring_quartic(fvec3 w, fvec3 e, fvec3 a, float ring)
{
    double ee = fvec3_dot(e, e), we = fvec3_dot(w, e), ea = fvec3_dot(e, a);
    double ww = fvec3_dot(w, w), wa = fvec3_dot(w, a);
    double inv = 1.0 / fvec3_dot(a, a);
    double l1 = ee - ea * ea * inv, l0 = -(we - wa * ea * inv);          // L(s) = l1 s + l0
    double r2 = l1, r1 = 2 * l0, r0 = ww - wa * wa * inv;                // rho^2(s)
    double e2 = ee * ee, e1 = -2 * ee * we, e0 = we * we;               // (q.e)^2
    double rr = double(ring) * ring;
    quartic p;
    p.c[4] = float(-r2 * e2);
    p.c[3] = float(-(r2 * e1 + r1 * e2));
    p.c[2] = float(rr * l1 * l1 - (r2 * e0 + r1 * e1 + r0 * e2));
    p.c[1] = float(2 * rr * l1 * l0 - (r1 * e0 + r0 * e1));
    p.c[0] = float(rr * l0 * l0 - r0 * e0);
    return p;
}

float newton(const quartic &p, float s)
{
    float ps = p.at(s);
    for (int accepted = 0; accepted < newton_steps;) {
        float dp = p.slope(s);
        if (!(std::fabs(dp) >= newton_flat_slope))
            break;
        float next = s - ps / dp;
        float pn = p.at(next);
        if (!std::isfinite(pn) || std::fabs(pn) > std::fabs(ps))
            break;
        s = next;
        ps = pn;
        accepted++;
    }
    return s;
}

} // namespace

fvec3 ring_closest_point(fvec3 c, fvec3 a, float r, fvec3 p)
{
    float inv_aa = inverse_or_zero(fvec3_dot(a, a));
    fvec3 v = in_plane(p - c, a, inv_aa);
    // On or next to the axis every ring point is as near: take a fixed in-plane direction.
    for (int k = 0; r * ring_axis_guard > fvec3_dot(v, v); k++) {
        if (k == 8)
            return c; // a ring too small to have a direction
        fvec3 candidate = {(k & 1) ? r : 0, (k & 2) ? r : 0, (k & 4) ? r : 0};
        v = in_plane(candidate, a, inv_aa);
    }
    float vv = fvec3_dot(v, v);
    if (!(vv > 0))
        return c; // a ring of no radius: its centre is all there is
    float inv_len = 1.0f / std::sqrt(vv);
    return c + v * (r * inv_len);
}

int line_plane_intersect(fvec3 p0, fvec3 d, fvec3 q, fvec3 n, fvec3 *x)
{
    float den = fvec3_dot(d, n);
    if (den == 0) {
        *x = p0;
        return 0;
    }
    *x = p0 + d * (fvec3_dot(q - p0, n) / den);
    return 1;
}

void ring_point_offset(fvec3 *p, fvec3 u, fvec3 c, fvec3 a, float r, float x)
{
    *p = ring_closest_point(c, a, r, *p) - u * x;
}

double contact_rounding_room(fvec3 c, float size)
{
    constexpr double fixed = 1.0 / 4096, relative = 1.0 / (1 << 18);
    return fixed + (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + std::fabs(size)) * relative;
}

double torus_rounding_room(fvec3 c, float ring)
{
    constexpr double fixed = 1.0 / 4096, relative = 1.0 / (1 << 21);
    return fixed + (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + std::fabs(ring)) * relative;
}

namespace {

// True when the measured distance from the edge v .. v + e to the ring cannot come out below
// `reach`: the edge keeps that far from the ring's sphere (inside or out) or from its plane.
bool edge_beyond(fvec3 c, fvec3 a, float ring, fvec3 v, fvec3 e, double reach)
{
    double aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
    double ee = double(e.x) * e.x + double(e.y) * e.y + double(e.z) * e.z;
    if (!(aa > 0) || !(ee > 0))
        return false;
    const double w[3] = {double(v.x) - c.x, double(v.y) - c.y, double(v.z) - c.z}; // from the centre
    const double q[3] = {w[0] + e.x, w[1] + e.y, w[2] + e.z};
    double we = w[0] * e.x + w[1] * e.y + w[2] * e.z;
    double s = std::clamp(-we / ee, 0.0, 1.0);
    const double near[3] = {w[0] + s * e.x, w[1] + s * e.y, w[2] + s * e.z};
    double from_centre = std::sqrt(near[0] * near[0] + near[1] * near[1] + near[2] * near[2]);
    double wv = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    double wq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    double floor = std::max(from_centre - ring, ring - std::max(wv, wq));
    double inv = 1 / std::sqrt(aa);
    double hv = (w[0] * a.x + w[1] * a.y + w[2] * a.z) * inv;
    double hq = (q[0] * a.x + q[1] * a.y + q[2] * a.z) * inv;
    if (hv * hq > 0)
        floor = std::max(floor, std::min(std::fabs(hv), std::fabs(hq)));
    return floor - torus_rounding_room(c, ring) >= reach;
}

// The edge and vertex measure; only distances below `reach` need come out exact: an edge
// that cannot come nearer is left out (a larger result never stands for a smaller one).
float edge_distance_within(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t, fvec3 ref,
                           double reach, fvec3 *point, fvec3 *normal)
{
    const bool all = !(reach < HUGE_VAL);
    float inv_aa = inverse_or_zero(fvec3_dot(a, a));
    float dist[6];
    fvec3 edge_point[3], edge_ring[3];
    for (int i = 0; i < 3; i++) {
        fvec3 v = t.v[i], e = t.v[(i + 1) % 3] - v, w = c - v;
        float ee = fvec3_dot(e, e);
        if (!(ee > 0) || inv_aa == 0 || (!all && edge_beyond(c, a, ring, v, e, reach))) {
            // A zero-length edge is its own vertex, measured below.
            dist[i] = FLT_MAX;
            edge_point[i] = edge_ring[i] = v;
            continue;
        }
        quartic p = edge_ring_quartic(w, e, a, ring);
        float s0 = fvec3_dot(w, e) / ee;
        fvec3 tv = fvec3_cross(fvec3_cross(e, a), a);
        float tt = fvec3_dot(tv, tv);
        float delta = ring * ring_axis_guard <= tt
                          ? std::fabs(fvec3_dot(tv * (ring / std::sqrt(tt)), e)) / ee
                          : 0.001f * ring;
        float s_low = clampf_unit(newton(p, s0 - delta));
        float s_high = clampf_unit(newton(p, s0 + delta));
        fvec3 p_low = v + e * s_low, p_high = v + e * s_high;
        fvec3 k_low = ring_closest_point(c, a, ring, p_low), k_high = ring_closest_point(c, a, ring, p_high);
        float d_low = fvec3_length(p_low - k_low), d_high = fvec3_length(p_high - k_high);
        if (d_high < d_low) {
            dist[i] = d_high;
            edge_point[i] = p_high;
            edge_ring[i] = k_high;
        } else {
            dist[i] = d_low;
            edge_point[i] = p_low;
            edge_ring[i] = k_low;
        }
    }
    // Vertices measure to the filled disc, not the ring.
    for (int j = 0; j < 3; j++) {
        fvec3 v = in_plane(t.v[j] - c, a, inv_aa);
        float vv = fvec3_dot(v, v);
        if (vv > ring * ring)
            v = v * (ring / std::sqrt(vv));
        dist[3 + j] = fvec3_length(c + v - t.v[j]);
    }
    int best = 0;
    for (int k = 1; k < 6; k++)
        if (dist[k] < dist[best])
            best = k;

    if (best >= 3) {
        fvec3 v = t.v[best - 3];
        *point = v;
        *normal = fvec3_dot(v - c, a) > 0 ? -a : a;
        return dist[best];
    }
    fvec3 k = edge_ring[best];
    if (dist[best] > tiny_distance) {
        *point = edge_point[best];
        *normal = k - edge_point[best];
        return dist[best];
    }
    // The edge passes through the ring itself: push across the edge and the ring's tangent.
    fvec3 tangent = fvec3_cross(k - c, a);
    if (fvec3_dot(tangent, ref) < 0)
        tangent = -tangent;
    fvec3 e = t.v[(best + 1) % 3] - t.v[best];
    fvec3 n = fvec3_cross(e, tangent);
    if (fvec3_dot(n, n) < tiny_distance)
        n = ref;
    n = unit_or(n, {0, 1, 0});
    *normal = n;
    *point = k - n * tube;
    return dist[best];
}

float torus_penetration(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t, double reach,
                        fvec3 *point, fvec3 *normal);

} // namespace

float torus_triangle_edge_distance(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                   fvec3 ref, fvec3 *point, fvec3 *normal)
{
    return edge_distance_within(c, a, ring, tube, t, ref, HUGE_VAL, point, normal);
}

float torus_triangle_penetration(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                 fvec3 *point, fvec3 *normal)
{
    return torus_penetration(c, a, ring, tube, t, HUGE_VAL, point, normal);
}

namespace {

float torus_penetration(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t, double reach,
                        fvec3 *point, fvec3 *normal)
{
    fvec3 n = face_normal(t);
    float nn = fvec3_dot(n, n), aa = fvec3_dot(a, a);
    if (!(nn > 0) || !(aa > 0))
        return 0; // a degenerate triangle or wheel touches nothing
    fvec3 v0 = t.v[0];
    fvec3 unit_n = n * (1.0f / std::sqrt(nn));

    fvec3 w = fvec3_cross(fvec3_cross(n, a), a);
    if (fvec3_dot(w, n) > 0)
        w = -w;
    float ww = fvec3_dot(w, w);
    // |w| = |n| |a|^2 sin(angle): below this the ring plane is parallel to the triangle and w
    // has no direction. A tire lying flat touches along its whole ring: one contact under the
    // centre pushes it straight out without a spurious torque.
    if (!(ww > 1e-12f * nn * aa * aa)) {
        float h = fvec3_dot(c - v0, unit_n);
        fvec3 foot = c - unit_n * h;
        if (h > 0 && inside_triangle(t, n, foot)) {
            *normal = unit_n;
            *point = foot;
            return tube - h;
        }
        if (h <= 0 && inside_vertical_prism(t, c)) {
            *normal = {0, 1, 0};
            *point = c;
            return 2 * ring;
        }
        return tube - edge_distance_within(c, a, ring, tube, t, n, reach, point, normal);
    }

    fvec3 dir = w * (ring / std::sqrt(ww));
    fvec3 p_plus = c + dir, p_minus = c - dir;
    float h_plus = fvec3_dot(p_plus - v0, n), h_minus = fvec3_dot(p_minus - v0, n);

    if (h_plus <= 0 && h_minus > 0) {
        // The ring crosses the triangle's plane.
        fvec3 x;
        line_plane_intersect(c, w, v0, n, &x);
        if (inside_triangle(t, n, x)) {
            *normal = unit_n;
            *point = ring_closest_point(c, a, ring, p_plus) - unit_n * tube;
            return std::fabs(h_plus) / std::sqrt(nn) + tube;
        }
        bool side[3];
        for (int j = 0; j < 3; j++)
            side[j] = fvec3_dot(t.v[j] - c, a) <= 0;
        for (int i = 0; i < 3; i++) {
            fvec3 vi = t.v[i], e = t.v[(i + 1) % 3] - vi;
            if (fvec3_dot(x - vi, fvec3_cross(e, n)) <= 0 || side[i] == side[(i + 1) % 3])
                continue;
            fvec3 y;
            line_plane_intersect(vi, e, c, a, &y);
            if (fvec3_dot(y - c, y - c) >= ring * ring)
                continue;
            // The edge passes through the wheel's disc.
            fvec3 tangent = fvec3_cross(y - c, a);
            if (fvec3_dot(tangent, n) < 0)
                tangent = -tangent;
            fvec3 across = unit_or(fvec3_cross(e, tangent), unit_n);
            *normal = across;
            *point = ring_closest_point(c, a, ring, y) - across * tube;
            return tube - tiny_distance;
        }
    } else if (h_plus <= 0) {
        // The whole ring lies on or below the plane.
        if (inside_vertical_prism(t, c)) {
            *normal = {0, 1, 0};
            *point = p_plus;
            return 2 * ring;
        }
    } else if (inside_triangle(t, n, p_plus)) {
        // The whole ring lies above the plane, its lowest point over the triangle.
        fvec3 foot = p_plus - n * (fvec3_dot(p_plus - v0, n) / nn);
        *normal = unit_n;
        *point = ring_closest_point(c, a, ring, foot) - unit_n * tube;
        return tube - fvec3_length(p_plus - foot);
    }
    return tube - edge_distance_within(c, a, ring, tube, t, n, reach, point, normal);
}

} // namespace

float sphere_triangle_penetration(fvec3 s, float radius, const contact_triangle &t, fvec3 *point,
                                  fvec3 *normal)
{
    fvec3 n = face_normal(t);
    float nn = fvec3_dot(n, n);
    if (!(nn > 0))
        return 0;
    fvec3 unit_n = n * (1.0f / std::sqrt(nn));
    bool outside = false;
    for (int i = 0; i < 3; i++) {
        fvec3 e = t.v[(i + 1) % 3] - t.v[i];
        if (fvec3_dot(s - t.v[i], fvec3_cross(e, n)) > 0)
            outside = true;
    }
    if (outside) {
        // The first edge whose span covers the foot of the centre, else the nearest vertex.
        for (int j = 0; j < 3; j++) {
            fvec3 e = t.v[(j + 1) % 3] - t.v[j];
            float ee = fvec3_dot(e, e);
            if (!(ee > 0))
                continue;
            float along = fvec3_dot(s - t.v[j], e) / ee;
            if (along < 0 || along > 1)
                continue;
            fvec3 d = (s - t.v[j]) - e * along;
            *normal = unit_or(d, unit_n);
            *point = s - *normal * radius;
            return radius - fvec3_length(d);
        }
        int nearest = 0;
        float best = fvec3_length(s - t.v[0]);
        for (int k = 1; k < 3; k++) {
            float d = fvec3_length(s - t.v[k]);
            if (d < best) {
                best = d;
                nearest = k;
            }
        }
        *normal = unit_or(s - t.v[nearest], unit_n);
        *point = s - *normal * radius;
        return radius - best;
    }
    float depth = radius - fvec3_dot(s - t.v[0], unit_n);
    if (depth > 2 * radius && !inside_vertical_prism(t, s))
        return 0;
    // A centre sunk more than a radius below the face still gets pushed out along the face
    // normal, so the caller never uses a stale point or normal.
    *normal = unit_n;
    *point = s - unit_n * radius;
    return depth;
}

namespace {

// Beyond the rounding of the exact tests, in ft.
constexpr float apart_margin = 1.0f / 64;

struct triangle_box {
    float lo[3], hi[3];
};

triangle_box box_of(const contact_triangle &t)
{
    triangle_box b;
    for (int i = 0; i < 3; i++) {
        float v0 = (&t.v[0].x)[i], v1 = (&t.v[1].x)[i], v2 = (&t.v[2].x)[i];
        b.lo[i] = std::min(v0, std::min(v1, v2));
        b.hi[i] = std::max(v0, std::max(v1, v2));
    }
    return b;
}

// True when the centre cannot lie in the triangle's vertical prism under its face: off the
// triangle's x-z box, or above all three vertices of an upward-facing triangle.
bool never_under(const triangle_box &b, fvec3 c, const contact_triangle &t)
{
    const float m = apart_margin;
    if (c.x + m < b.lo[0] || c.x - m > b.hi[0] || c.z + m < b.lo[2] || c.z - m > b.hi[2])
        return true;
    fvec3 e1 = t.v[1] - t.v[0], e2 = t.v[2] - t.v[0];
    float up = e1.z * e2.x - e1.x * e2.z; // y of the face normal
    return up > 0 && b.hi[1] < c.y - m;
}

} // namespace

torus_probe torus_probe_of(fvec3 c, fvec3 a, float ring, float tube)
{
    torus_probe p;
    p.c = c;
    p.a = a;
    p.ring = ring;
    p.tube = tube;
    double aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
    p.measurable = aa > 0 && std::isfinite(aa) && ring >= 0 && tube >= 0;
    if (!p.measurable)
        return p;
    double inv = 1 / std::sqrt(aa);
    p.unit[0] = a.x * inv;
    p.unit[1] = a.y * inv;
    p.unit[2] = a.z * inv;
    for (int i = 0; i < 3; i++)
        p.reach[i] = ring * std::sqrt(std::max(0.0, 1 - p.unit[i] * p.unit[i])) + tube + apart_margin;
    p.room = torus_rounding_room(c, ring);
    return p;
}

int torus_triangle_apart(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t)
{
    return torus_probe_apart(torus_probe_of(c, a, ring, tube), t);
}

int torus_probe_box_apart(const torus_probe &p, float x0, float x1, float z0, float z1)
{
    // The tests of torus_probe_apart on a triangle whose x-z box this is, as it makes them.
    const float m = apart_margin;
    const fvec3 c = p.c;
    return p.measurable && (c.x + m < x0 || c.x - m > x1 || c.z + m < z0 || c.z - m > z1) &&
           (x1 < c.x - p.reach[0] || x0 > c.x + p.reach[0] || z1 < c.z - p.reach[2] || z0 > c.z + p.reach[2]);
}

int torus_probe_apart(const torus_probe &p, const contact_triangle &t)
{
    torus_triangle_notes notes;
    return torus_probe_apart_noting(p, t, &notes);
}

int torus_probe_apart_noting(const torus_probe &p, const contact_triangle &t, torus_triangle_notes *notes)
{
    *notes = {};
    if (!p.measurable)
        return 0;
    triangle_box b = box_of(t);
    if (!(notes->never_under = never_under(b, p.c, t)))
        return 0;
    // Every point that can give a positive depth lies within the tube radius of the wheel's
    // filled disc: inside its box, and within the tube radius of the ring plane.
    const float centre[3] = {p.c.x, p.c.y, p.c.z};
    for (int i = 0; i < 3; i++)
        if (b.hi[i] < centre[i] - p.reach[i] || b.lo[i] > centre[i] + p.reach[i])
            return 1;
    int above = 0, below = 0;
    for (int i = 0; i < 3; i++) {
        const fvec3 &v = t.v[i];
        double h = (double(v.x) - p.c.x) * p.unit[0] + (double(v.y) - p.c.y) * p.unit[1] +
                   (double(v.z) - p.c.z) * p.unit[2];
        notes->height[i] = h;
        above += h > p.tube + apart_margin;
        below += h < -(p.tube + apart_margin);
    }
    notes->heights = 1;
    return above == 3 || below == 3;
}

int sphere_triangle_apart(fvec3 s, float radius, const contact_triangle &t)
{
    if (!(radius >= 0))
        return 0;
    triangle_box b = box_of(t);
    if (!never_under(b, s, t))
        return 0;
    const float reach = radius + apart_margin;
    const float centre[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; i++)
        if (b.hi[i] < centre[i] - reach || b.lo[i] > centre[i] + reach)
            return 1;
    return 0;
}

namespace {

struct dvec3 {
    double x, y, z;
};

dvec3 dvec(fvec3 v) { return {v.x, v.y, v.z}; }
dvec3 operator-(dvec3 a, dvec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
dvec3 operator+(dvec3 a, dvec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
dvec3 operator*(dvec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(dvec3 a, dvec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(dvec3 a) { return std::sqrt(dot(a, a)); }

// Distance from p to the nearest point of the triangle (of no use for a degenerate one).
double point_triangle_distance(const contact_triangle &t, fvec3 point)
{
    dvec3 a = dvec(t.v[0]), b = dvec(t.v[1]), c = dvec(t.v[2]), p = dvec(point);
    dvec3 ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return length(ap);
    dvec3 bp = p - b;
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return length(bp);
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return length(ap - ab * (d1 / (d1 - d3)));
    dvec3 cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return length(cp);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return length(ap - ac * (d2 / (d2 - d6)));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return length(bp - (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    double inv = 1 / (va + vb + vc);
    return length(ap - (ab * (vb * inv) + ac * (vc * inv)));
}

// True when no measure of the torus against the triangle can come out deeper than
// tube - reach: the triangle keeps clear of the wheel's filled disc by that much (so the ring
// neither crosses it nor sinks into it), and the wheel's centre is not sunk under its face
// (the notes' never_under, asked first as the cheaper; their heights are the ones found here).
bool triangle_beyond(const torus_probe &p, const contact_triangle &t, double reach, const torus_triangle_notes &notes)
{
    if (!notes.never_under)
        return false;
    double from_disc = point_triangle_distance(t, p.c) - p.ring;
    dvec3 unit = {p.unit[0], p.unit[1], p.unit[2]};
    double h[3];
    for (int i = 0; i < 3; i++)
        h[i] = notes.heights ? notes.height[i] : dot(dvec(t.v[i]) - dvec(p.c), unit);
    if ((h[0] > 0 && h[1] > 0 && h[2] > 0) || (h[0] < 0 && h[1] < 0 && h[2] < 0))
        from_disc = std::max(from_disc, std::min(std::fabs(h[0]), std::min(std::fabs(h[1]), std::fabs(h[2]))));
    double clear = from_disc - p.room;
    return clear > 0 && clear >= reach;
}

} // namespace

namespace {

// Depth = tube - distance: only distances below tube - floor can give more than floor.
double floor_reach(const torus_probe &p, float floor)
{
    const double room = 1.0 / (1 << 20); // the rounding of tube - distance
    return std::isfinite(floor) && std::isfinite(p.tube) ? double(p.tube) - floor + room : HUGE_VAL;
}

} // namespace

int torus_probe_cell_clear(const torus_probe &p, float x0, float x1, float z0, float z1, const float height[2][2],
                           float floor)
{
    if (!p.measurable || !(floor >= 0))
        return 0;
    // The four samples' sum is finite only where each of them is (a sum that overflows only
    // keeps the cell from being passed over).
    if (!std::isfinite((height[0][0] + height[0][1]) + (height[1][0] + height[1][1])))
        return 0;
    const float top = std::max(std::max(height[0][0], height[0][1]), std::max(height[1][0], height[1][1]));
    const float low = std::min(std::min(height[0][0], height[0][1]), std::min(height[1][0], height[1][1]));
    // never_under of both triangles: each spans the cell's x-z box, its highest vertex is at
    // most the cell's top, and both face up as far as (z1 - z0)(x1 - x0) is positive.
    const float m = apart_margin;
    const fvec3 c = p.c;
    if (!(c.x + m < x0 || c.x - m > x1 || c.z + m < z0 || c.z - m > z1 || ((z1 - z0) * (x1 - x0) > 0 && top < c.y - m)))
        return 0;
    // triangle_beyond of both: the distance from the centre to the cell's box bounds that to
    // either triangle, which the exact search finds to within far less than `exact_room`.
    constexpr double exact_room = 1.0 / (1 << 20);
    const double reach = floor_reach(p, floor);
    const double dx = std::max({0.0, double(x0) - c.x, double(c.x) - x1});
    const double dy = std::max({0.0, double(low) - c.y, double(c.y) - top});
    const double dz = std::max({0.0, double(z0) - c.z, double(c.z) - z1});
    const double clear = std::sqrt(dx * dx + dy * dy + dz * dz) - p.ring - p.room - exact_room;
    if (clear > 0 && clear >= reach)
        return 1;
    // torus_probe_apart_noting of both: all four corners, so all vertices of both, lie beyond
    // the tube on one side of the ring's plane, found just as it finds them.
    int above = 0, below = 0;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            const fvec3 v = {i ? x1 : x0, height[j][i], j ? z1 : z0};
            double h = (double(v.x) - p.c.x) * p.unit[0] + (double(v.y) - p.c.y) * p.unit[1] +
                       (double(v.z) - p.c.z) * p.unit[2];
            above += h > p.tube + apart_margin;
            below += h < -(p.tube + apart_margin);
        }
    return above == 4 || below == 4;
}

float torus_probe_penetration_over(const torus_probe &p, const contact_triangle &t, float floor, fvec3 *point,
                                   fvec3 *normal)
{
    torus_triangle_notes notes;
    notes.never_under = p.measurable && never_under(box_of(t), p.c, t);
    return torus_probe_penetration_over_noted(p, t, notes, floor, point, normal);
}

float torus_probe_penetration_over_noted(const torus_probe &p, const contact_triangle &t,
                                         const torus_triangle_notes &notes, float floor, fvec3 *point,
                                         fvec3 *normal)
{
    double reach = floor_reach(p, floor);
    // A triangle that keeps clear gives no more than the floor: the floor stands for it (a
    // floor below 0 would have to stand for the 0 of a degenerate triangle too).
    if (p.measurable && floor >= 0 && reach < HUGE_VAL && triangle_beyond(p, t, reach, notes))
        return floor;
    return torus_penetration(p.c, p.a, p.ring, p.tube, t, reach, point, normal);
}

float torus_probe_penetration_measured(const torus_probe &p, const contact_triangle &t, float floor,
                                       fvec3 *point, fvec3 *normal)
{
    return torus_penetration(p.c, p.a, p.ring, p.tube, t, floor_reach(p, floor), point, normal);
}

float torus_triangle_penetration_over(fvec3 c, fvec3 a, float ring, float tube, const contact_triangle &t,
                                      float floor, fvec3 *point, fvec3 *normal)
{
    return torus_probe_penetration_over(torus_probe_of(c, a, ring, tube), t, floor, point, normal);
}
