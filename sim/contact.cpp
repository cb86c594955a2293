// Wheel and sphere contacts: the ground searches over the terrain triangles, the tire's
// friction, sink stiffness and rolling resistance from the tile under it, sphere-against-sphere
// contacts and springs, and the shape-level loops. Every contact passes the observer seam and
// then becomes a joint in the world's contact group.
#include "sim/contact.h"

#include "media/shape.h"
#include "sim/ode_util.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Finds where wheels and spheres overlap the terrain or each other and turns the overlaps into
// soft contact joints, or into direct spring forces for pairs that ask for them. Ground queries
// share one search over terrain cells that keeps the deepest triangle, with the torus or sphere
// geometry passed in as callbacks. Joints go through contact_joint_add, which filters them and
// shows them to the observer set here. For a wheel, the ground contact must run before
// shape_wheel_collide in a step, since the latter reads the depth the former leaves behind.
contact_observer_fn contact_observer = nullptr;

namespace {

// Compared with a squared horizontal length, so it stands for a length of 1/32.
constexpr float upward_threshold = 1.0f / 1024; // 2^-10
constexpr float slide_threshold = 1.0f / 1024;  // squared across-normal speed, (1/32 ft/s)^2
constexpr float same_centre = 1e-6f;            // ft: closer centres have no direction between them
// Cell coordinates are clamped here, in floating point, before they become integers.
constexpr float cell_coordinate_limit = 1 << 24;
// Bounds the work of one search to 256 by 256 cells, however large the radius is.
constexpr int max_cells_per_side = 256;

fvec3 body_point_velocity(dBodyID body, fvec3 p)
{
    if (!body)
        return {};
    return ode_point_velocity(body, p);
}


bool soft_surface(dContact *c, float k, float damping)
{
    float erp, cfm;
    // On failure the surface is left unchanged, and the callers then make no joint.
    if (!contact_soft_params(k, damping, &erp, &cfm))
        return false;
    c->surface.soft_erp = erp;
    c->surface.soft_cfm = cfm;
    return true;
}

} // namespace

// The one place where a contact becomes a joint. A contact that is not finite everywhere is
// dropped: ODE would spread the NaN over every body of the island.
void contact_joint_add(dContact *c, dBodyID b1, dBodyID b2, dJointFeedback *feedback)
{
    const dContactGeom &g = c->geom;
    bool finite = std::isfinite(g.depth) && std::isfinite(c->surface.mu) && std::isfinite(c->surface.mu2) &&
                  std::isfinite(c->surface.soft_erp) && std::isfinite(c->surface.soft_cfm);
    for (int i = 0; i < 3; i++)
        finite = finite && std::isfinite(g.pos[i]) && std::isfinite(g.normal[i]) && std::isfinite(c->fdir1[i]);
    // A joint needs at least one body; a single null body stands for the static world.
    if (!finite || (!b1 && !b2))
        return;
    // Comes before the world test, so an observer sees contacts even when there is no world or
    // contact group to put them in.
    if (contact_observer)
        contact_observer(c, b1, b2);
    if (!ode_world || !contact_group)
        return;
    // ODE copies the contact into the joint, so callers may pass one from their stack.
    dJointID joint = dJointCreateContact(ode_world, contact_group, c);
    dJointAttach(joint, b1, b2);
    // ODE keeps this pointer and writes the joint's forces through it during the world step, so
    // the feedback must outlive that step.
    if (feedback)
        dJointSetFeedback(joint, feedback);
}

namespace {

dContact contact_make(fvec3 point, fvec3 normal, float depth, float mu)
{
    dContact c = {};
    c.surface.mode = contact_soft_mode;
    c.surface.mu = mu;
    fvec3_to_ode(point, c.geom.pos);
    fvec3_to_ode(normal, c.geom.normal);
    c.geom.depth = depth;
    return c;
}

} // namespace

fvec3 contact_ground_normal(fvec3 n)
{
    // A normal pointing down is flattened to its horizontal part, or replaced by straight up when
    // that part is tiny: (0.6, -0.8, 0) becomes (1, 0, 0), while (0.01, -1, 0) becomes (0, 1, 0).
    if (n.y < 0) {
        if (n.x * n.x + n.z * n.z >= upward_threshold)
            n.y = 0;
        else
            n = {0, 1, 0};
    }
    float len = fvec3_length(n);
    // Written as a negated comparison so that a NaN length takes this branch as well as a zero
    // one.
    if (!(len > 0) || !std::isfinite(len))
        return {0, 1, 0};
    return n * (1.0f / len);
}

namespace {

int cell_index(float v)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -cell_coordinate_limit, cell_coordinate_limit));
}

// Within this many cells of the origin the cell corners i cs stay apart in floating point,
// so every terrain triangle faces up.
constexpr int plain_cell_limit = 1 << 20;

// True when every terrain sample at the corners of cells [x0, x1) x [z0, z1) lies below
// `under`, none of them NaN.
bool samples_below(const track *t, int x0, int x1, int z0, int z1, float under)
{
    const int n = t->grid_size;
    const float *h = t->heights.data();
    for (int z = z0; z <= z1; z++) {
        const float *row = h + (size_t)std::clamp(z, 0, n - 1) * n;
        for (int x = x0; x <= x1; x++)
            if (!(row[std::clamp(x, 0, n - 1)] < under))
                return false;
    }
    return true;
}

// The cells [x0, x1) x [z0, z1) that a ground search visits.
struct cell_block {
    int x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    bool plain = false; // within plain_cell_limit
};

// The cells under the square of half-size h around the centre; false when there is no search
// to make at all.
bool cells_under(const track *t, fvec3 centre, float h, cell_block *b)
{
    if (!t || t->heights.empty() || t->grid_size <= 0 || !(t->cell_size > 0) || !fvec3_finite(centre) || !std::isfinite(h))
        return false;
    float cs = t->cell_size;
    b->x0 = cell_index(std::floor((centre.x - h) / cs));
    b->x1 = std::min(cell_index(std::ceil((centre.x + h) / cs)), b->x0 + max_cells_per_side);
    b->z0 = cell_index(std::floor((centre.z - h) / cs));
    b->z1 = std::min(cell_index(std::ceil((centre.z + h) / cs)), b->z0 + max_cells_per_side);
    b->plain = std::abs(b->x0) < plain_cell_limit && std::abs(b->x1) < plain_cell_limit &&
               std::abs(b->z0) < plain_cell_limit && std::abs(b->z1) < plain_cell_limit;
    return true;
}

// True when the block has cells, all of them plain, and every sample at their corners lies
// below `under`.
bool ground_lower(const track *t, const cell_block &b, double under)
{
    return b.x0 < b.x1 && b.z0 < b.z1 && b.plain && t->heights.size() >= (size_t)t->grid_size * t->grid_size &&
           under > -FLT_MAX && samples_below(t, b.x0, b.x1, b.z0, b.z1, float(under));
}

// A shape's spheres are tested together first, when they lie close enough together.
constexpr int shape_block_cells = 16;

// True when no sphere of the list can find ground: the cells of all their searches lie lower
// than the lowest of them (by more than the rounding), as each search would find on its own.
bool spheres_above_ground(const track *t, const collision_sphere *spheres, int count)
{
    if (count <= 0 || !t || t->heights.empty() || t->grid_size <= 0 || !(t->cell_size > 0))
        return false;
    // The square of every search lies within these bounds, so its cells within their cells
    // (floor and ceil of a quotient by a positive size keep the order).
    float lo_x = spheres[0].x - spheres[0].radius, hi_x = spheres[0].x + spheres[0].radius;
    float lo_z = spheres[0].z - spheres[0].radius, hi_z = spheres[0].z + spheres[0].radius;
    double lowest = HUGE_VAL;
    float size = 0;
    for (int i = 0; i < count; i++) {
        const collision_sphere &s = spheres[i];
        lo_x = std::min(lo_x, s.x - s.radius);
        hi_x = std::max(hi_x, s.x + s.radius);
        lo_z = std::min(lo_z, s.z - s.radius);
        hi_z = std::max(hi_z, s.z + s.radius);
        lowest = std::min(lowest, double(s.y) - s.radius);
        size = std::max(size, std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z) + std::fabs(s.radius));
    }
    if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_z) || !std::isfinite(hi_z) ||
        !std::isfinite(lowest) || !std::isfinite(size))
        return false;
    const float cs = t->cell_size;
    cell_block all;
    all.x0 = cell_index(std::floor(lo_x / cs));
    all.x1 = cell_index(std::ceil(hi_x / cs));
    all.z0 = cell_index(std::floor(lo_z / cs));
    all.z1 = cell_index(std::ceil(hi_z / cs));
    all.plain = std::abs(all.x0) < plain_cell_limit && std::abs(all.x1) < plain_cell_limit &&
                std::abs(all.z0) < plain_cell_limit && std::abs(all.z1) < plain_cell_limit;
    // The largest rounding room of any of the searches.
    double under = lowest - contact_rounding_room({size, 0, 0}, 0);
    return all.x1 - all.x0 <= shape_block_cells && all.z1 - all.z0 <= shape_block_cells && ground_lower(t, all, under);
}

// A cell coordinate's floor and ceiling, for values well within plain_cell_limit.
int floor_cell(float v)
{
    int i = int(v);
    return i - (v < float(i));
}
int ceil_cell(float v)
{
    int i = int(v);
    return i + (v > float(i));
}

// True when no sphere of the shape placed at (p, r) can find ground, told before it is placed:
// each sphere lies within `reach` of p along every world axis (a row of r stretches a template
// point by at most the row's length), so each sphere's search visits only cells of the box
// under p +- reach, and would end at once if their samples lie lower than the lowest sphere's
// bottom, found from the rotation's second row as placing finds the centres' heights, by more
// than the room of its rounding. The margin is far beyond the few ulps by which placing
// the spheres, and finding their cells, may round past these bounds.
bool shape_clear_of_ground(const shape *s, fvec3 p, const contact_rotation r, const track *t)
{
    const shape *local = s->template_shape;
    if (!local || local->count != s->count || !t || t->heights.empty() || !(t->cell_size > 0) || !fvec3_finite(p))
        return false;
    // A sphere that is not finite never finds ground (its search ends at once); the bounds may
    // pass it by, as std::max and std::min keep the first of two values when the second is NaN
    // (and with no sphere at all, none is low).
    float far2 = 0, thick = 0, low = FLT_MAX;
    for (int i = 0; i < s->count; i++) {
        const collision_sphere &c = local->spheres[i];
        const float radius = std::fabs(s->spheres[i].radius);
        far2 = std::max(far2, c.x * c.x + c.y * c.y + c.z * c.z);
        thick = std::max(thick, radius);
        low = std::min(low, r[3] * c.x + r[4] * c.y + r[5] * c.z - radius);
    }
    float stretch2 = 0;
    for (int row = 0; row < 3; row++)
        stretch2 = std::max(stretch2, r[3 * row] * r[3 * row] + r[3 * row + 1] * r[3 * row + 1] +
                                          r[3 * row + 2] * r[3 * row + 2]);
    const float spread = std::sqrt(stretch2 * far2) + thick;
    const float size = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    const float margin = 1.0f / 256 + (size + spread) * (1.0f / (1 << 16));
    const float reach = spread + margin;
    // Cells found by a multiply, not the searches' division: the margin holds the difference.
    const float per_cell = 1 / t->cell_size;
    const float lo_x = (p.x - reach) * per_cell, hi_x = (p.x + reach) * per_cell;
    const float lo_z = (p.z - reach) * per_cell, hi_z = (p.z + reach) * per_cell;
    constexpr float limit = plain_cell_limit - 1;
    if (!(lo_x > -limit && hi_x < limit && lo_z > -limit && hi_z < limit))
        return false;
    cell_block box;
    box.x0 = floor_cell(lo_x);
    box.x1 = ceil_cell(hi_x);
    box.z0 = floor_cell(lo_z);
    box.z1 = ceil_cell(hi_z);
    box.plain = true;
    // Every sphere's search has its bottom above this: its centre's height less its radius,
    // less the room around a centre and radius no larger than the box's corners.
    const double under =
        double(p.y) + std::max(double(low), -double(spread)) - margin - contact_rounding_room({size + 4 * reach, 0, 0}, 0) - 1.0 / 256;
    if (!(under > -FLT_MAX))
        return false;
    // The height bound tells most parts at a few reads; the samples themselves, some more.
    if (terrain_bound_highest(t, box.x0, box.x1, box.z0, box.z1) < under)
        return true;
    return box.x1 - box.x0 <= shape_block_cells && box.z1 - box.z0 <= shape_block_cells && ground_lower(t, box, under);
}

// The place of the triangle under (x, z) in the visiting order of cells [x0, x1) x [z0, z1)
// (rows, then columns, two triangles a cell), or -1 when the point lies outside them.
int triangle_place(float x, float z, float cs, int x0, int x1, int z0, int z1)
{
    float u = x / cs, v = z / cs;
    if (!(u >= float(x0) && u < float(x1) && v >= float(z0) && v < float(z1)))
        return -1;
    int cx = std::clamp(int(std::floor(u)), x0, x1 - 1), cz = std::clamp(int(std::floor(v)), z0, z1 - 1);
    float fu = u - float(cx), fv = v - float(cz);
    int second = terrain_cell_diagonal(cx, cz) ? fu > fv : fu + fv > 1;
    return ((cz - z0) * (x1 - x0) + (cx - x0)) * 2 + second;
}

// Visits the two triangles of every terrain cell under the square of half-size h around the
// centre, keeping the deepest strictly positive result of `penetrate`, the first in visiting
// order of equally deep ones.
// `apart` says cheaply that a triangle cannot give a positive depth, which never counts (and
// `penetrate` is asked right after it of the same triangle), told too whether the triangle is
// the one under the lowest point;
// `penetrate` is told a floor and need be exact only beyond it, and whether the triangle is
// the one under the lowest point (below). The shape reaches `below`
// under its centre: ground lower than that by more than the rounding gives no positive depth,
// and the search ends before any triangle is made. The triangle under `lowest` (the shape's
// lowest point) is measured first: it is most often the deepest, and a deep best so far cuts
// the others short. `cell_apart` says that `apart` would turn down both triangles of a cell
// by its box alone, so they need not be made; `cell_clear`, told the cell's samples too and
// the lowest floor its triangles can be given, that neither could beat it.
template <class CellApart, class CellClear, class Apart, class Penetrate>
int ground_search(const track *t, fvec3 centre, float h, float below, fvec3 lowest, CellApart cell_apart,
                  CellClear cell_clear, Apart apart, Penetrate penetrate, fvec3 *point, fvec3 *normal, float *depth)
{
    cell_block b;
    if (!cells_under(t, centre, h, &b))
        return 0;
    if (ground_lower(t, b, double(centre.y) - below - contact_rounding_room(centre, below)))
        return 0;
    const float cs = t->cell_size;
    const int x0 = b.x0, x1 = b.x1, z0 = b.z0, z1 = b.z1;
    const bool plain_cells = b.plain;
    float best = 0;
    int best_place = -1;
    fvec3 best_point, best_normal;
    auto measure = [&](const float v[3][3], int place, bool under_lowest) {
        contact_triangle tri = {{fvec3_from(v[0]), fvec3_from(v[1]), fvec3_from(v[2])}};
        if (apart(tri, under_lowest))
            return;
        // One before the best so far wins at an equal depth too: it must be exact there.
        bool earlier = best_place >= 0 && place < best_place;
        fvec3 p, nn;
        float depth_here =
            penetrate(tri, earlier ? std::nextafter(best, -FLT_MAX) : best, under_lowest, &p, &nn);
        if (depth_here > best || (earlier && depth_here == best)) {
            best = depth_here;
            best_place = place;
            best_point = p;
            best_normal = nn;
        }
    };
    const int first = plain_cells ? triangle_place(lowest.x, lowest.z, cs, x0, x1, z0, z1) : -1;
    // The first triangle's cell is made once, for it and for its other triangle in the loop.
    float first_cell[2][3][3];
    if (first >= 0) {
        int cx = x0 + first / 2 % (x1 - x0), cz = z0 + first / 2 / (x1 - x0);
        terrain_cell_triangles(t, cx, cz, first_cell);
        measure(first_cell[first % 2], first, true);
    }
    for (int z = z0, place = 0; z < z1; z++)
        for (int x = x0; x < x1; x++, place += 2) {
            const float cx0 = float(x) * cs, cx1 = float(x + 1) * cs, cz0 = float(z) * cs, cz1 = float(z + 1) * cs;
            if (cell_apart(cx0, cx1, cz0, cz1))
                continue;
            if (first >= 0 && place == first - first % 2) {
                measure(first_cell[1 - first % 2], place + 1 - first % 2, false);
                continue;
            }
            float sample[2][2];
            terrain_cell_samples(t, x, z, sample);
            // A triangle before the best so far is held to just under it.
            if (cell_clear(cx0, cx1, cz0, cz1, sample, best_place >= 0 ? std::nextafter(best, -FLT_MAX) : best))
                continue;
            float cell[2][3][3];
            terrain_cell_triangles_of(x, z, cs, sample, cell);
            for (int k = 0; k < 2; k++)
                measure(cell[k], place + k, false);
        }
    if (!(best > 0) || !std::isfinite(best))
        return 0;
    *point = best_point;
    *normal = contact_ground_normal(best_normal);
    *depth = best;
    return 1;
}

void sphere_ground_joint_make(fvec3 point, fvec3 normal, float depth, float mu, dBodyID body, float mu2,
                              const fvec3 *direction)
{
    dContact c = contact_make(point, normal, depth, mu);
    if (!soft_surface(&c, sphere_ground_stiffness, sphere_ground_damping))
        return;
    if (direction) {
        fvec3 f = fvec3_cross(normal, *direction);
        float ff = fvec3_dot(f, f);
        if (ff > 0) {
            fvec3_to_ode(f * (1.0f / std::sqrt(ff)), c.fdir1);
            c.surface.mu2 = mu2;
            c.surface.mode |= dContactMu2 | dContactFDir1;
        }
    }
    contact_joint_add(&c, body, nullptr, nullptr);
}

collision_sphere sphere_at(const collision_sphere &s, fvec3 centre)
{
    collision_sphere out = s;
    out.x = centre.x;
    out.y = centre.y;
    out.z = centre.z;
    return out;
}

fvec3 sphere_centre(const collision_sphere &s) { return {s.x, s.y, s.z}; }

bool body_enabled(dBodyID body) { return body && dBodyIsEnabled(body); }

} // namespace

int contact_soft_params(float k, float c, float *erp, float *cfm)
{
    // Turns a spring constant and a damping into ODE's error reduction and softness for one step:
    // with dtk = 3 and c = 1, erp is 0.75 and cfm is 0.25.
    float dtk = sim_step_f * k;
    float den = dtk + c;
    // With no stiffness and no damping the division would fail; the outputs then stay unset and
    // the caller has to test the result.
    if (!(den > 0) || !std::isfinite(den))
        return 0;
    *erp = dtk / den;
    *cfm = 1.0f / den;
    return 1;
}

float contact_tile_friction(const track *t, int tile, float v2)
{
    const float *mu = t->tile_friction[tile], *key = t->tile_friction_keys[tile];
    int i = 0;
    // The keys are speeds in rising order, squared here to match v2, and a key of 0 ends the curve
    // early.
    while (i < tile_curve_points && key[i] != 0 && !(key[i] * key[i] > v2))
        i++;
    if (i == 0)
        return mu[0];
    // Beyond the last key the last value holds. The index is tested first so that key is not read
    // past its end.
    if (i == tile_curve_points || key[i] == 0)
        return mu[i - 1];
    float lo = key[i - 1] * key[i - 1], hi = key[i] * key[i];
    // Interpolates in squared speed: with keys 10 and 20 and v2 = 250, u = (250 - 100) / 300 =
    // 0.5, halfway between the two frictions.
    float u = std::clamp((v2 - lo) / (hi - lo), 0.0f, 1.0f);
    return mu[i - 1] + u * (mu[i] - mu[i - 1]);
}

void contact_tile_roll_resist(const track *t, int tile, float q, float *a, float *b)
{
    const float(*ab)[2] = t->tile_roll_resist[tile];
    const float *key = t->tile_roll_resist_keys[tile];
    int j = 0;
    // Unlike the friction keys, these are compared with the speed itself, so the blend below is
    // linear in speed.
    while (j < tile_curve_points && key[j] != 0 && !(key[j] > q))
        j++;
    // Outside the curve the nearest end pair is used unblended; a curve whose first key is 0 gives
    // its first pair at any speed.
    if (j == 0 || j == tile_curve_points || key[j] == 0) {
        int k = j == 0 ? 0 : j - 1;
        *a = ab[k][0];
        *b = ab[k][1];
        return;
    }
    float u = std::clamp((q - key[j - 1]) / (key[j] - key[j - 1]), 0.0f, 1.0f);
    *a = ab[j - 1][0] + u * (ab[j][0] - ab[j - 1][0]);
    *b = ab[j - 1][1] + u * (ab[j][1] - ab[j - 1][1]);
}

int wheel_find_ground_contact(const track *t, const wheel_contact *wheel, fvec3 *point, fvec3 *normal,
                              float *depth)
{
    if (!wheel->body)
        return 0;
    fvec3 c = fvec3_from_ode(ode_position(wheel->body));
    fvec3 a = ode_body_axis(wheel->body, fvec3_from(wheel->axle));
    float ring = wheel->ring_radius, tube = wheel->tube_radius;
    const torus_probe probe = torus_probe_of(c, a, ring, tube);
    // The ring's lowest point: straight down, laid into the ring's plane.
    fvec3 lowest = c;
    if (probe.measurable) {
        fvec3 unit = {float(probe.unit[0]), float(probe.unit[1]), float(probe.unit[2])};
        fvec3 down = fvec3{0, -1, 0} + unit * unit.y;
        float len = fvec3_length(down);
        if (len > 1e-3f)
            lowest = c + down * (ring / len);
    }
    // The search measures each triangle right after asking whether it lies apart: what that
    // found of the triangle on its way is kept for the measure.
    torus_triangle_notes notes;
    return ground_search(
        t, c, ring + tube, ring + tube, lowest,
        [&](float x0, float x1, float z0, float z1) { return torus_probe_box_apart(probe, x0, x1, z0, z1); },
        [&](float x0, float x1, float z0, float z1, const float sample[2][2], float floor) {
            return torus_probe_cell_clear(probe, x0, x1, z0, z1, sample, floor);
        },
        // The triangle under the lowest point nearly always touches, and its measure gives no
        // positive depth where this test would turn it down: asking the test would only cost.
        [&](const contact_triangle &tri, bool under_lowest) {
            return !under_lowest && torus_probe_apart_noting(probe, tri, &notes);
        },
        [&](const contact_triangle &tri, float floor, bool under_lowest, fvec3 *p, fvec3 *n) {
            // The triangle under the lowest point was not asked whether it lies apart, so it
            // has no notes: it is measured in full.
            return under_lowest ? torus_probe_penetration_measured(probe, tri, floor, p, n)
                                : torus_probe_penetration_over_noted(probe, tri, notes, floor, p, n);
        },
        point, normal, depth);
}

int wheel_ground_contact(const track *t, wheel_contact *wheel, float grip)
{
    fvec3 point, normal;
    float depth;
    if (!wheel_find_ground_contact(t, wheel, &point, &normal, &depth)) {
        wheel->depth = 0;
        return 0;
    }
    dBodyID body = wheel->body;
    fvec3 velocity = body_point_velocity(body, point);
    fvec3_store(point, wheel->point);
    fvec3_store(velocity, wheel->point_velocity);
    fvec3_store(normal, wheel->normal);
    wheel->depth = depth;

    int tile = terrain_tile_at(t, point.x, point.z);
    float mu = contact_tile_friction(t, tile, fvec3_dot(velocity, velocity)) * grip;

    float sink = wheel->tube_radius > 0 ? std::min(1.0f, depth / wheel->tube_radius) : 1.0f;
    float sink3 = sink * sink * sink;
    float k = tire_stiffness_sink * sink3 + tire_stiffness_base;
    float c = tire_damping_sink * sink3 + tire_damping_base;

    dContact contact = contact_make(point, normal, depth, mu);
    if (soft_surface(&contact, k, c)) {
        // Across the sliding direction, or along the rolling direction when barely sliding.
        fvec3 f = fvec3_cross(normal, velocity);
        if (fvec3_dot(f, f) < slide_threshold)
            f = fvec3_cross(normal, ode_body_axis(body, fvec3_from(wheel->axle)));
        float ff = fvec3_dot(f, f);
        if (ff > 0) {
            fvec3_to_ode(f * (1.0f / std::sqrt(ff)), contact.fdir1);
            contact.surface.mode |= dContactFDir1;
        }
        contact_joint_add(&contact, body, nullptr, &wheel->feedback);
    }

    // Rolling resistance against the motion along the ground.
    fvec3 v = fvec3_from_ode(ode_linear_vel(body));
    fvec3 vt = v - normal * fvec3_dot(v, normal);
    float q = fvec3_length(vt);
    float a, b;
    contact_tile_roll_resist(t, tile, q, &a, &b);
    float resist = a + (b - a) * sink;
    fvec3 force = q > 1 ? vt * (-resist / q) : vt * -resist;
    if (fvec3_finite(force))
        dBodyAddForce(body, force.x, force.y, force.z);
    return 1;
}

int sphere_find_ground_contact(const track *t, fvec3 centre, float radius, fvec3 *point, fvec3 *normal,
                               float *depth)
{
    return ground_search(
        t, centre, radius, radius, centre, [](float, float, float, float) { return false; },
        [](float, float, float, float, const float(*)[2], float) { return false; },
        [&](const contact_triangle &tri, bool) { return sphere_triangle_apart(centre, radius, tri); },
        [&](const contact_triangle &tri, float, bool, fvec3 *p, fvec3 *n) {
            return sphere_triangle_penetration(centre, radius, tri, p, n);
        },
        point, normal, depth);
}

int sphere_ground_contact_plain(const track *t, fvec3 centre, float radius, float mu, dBodyID body)
{
    fvec3 point, normal;
    float depth;
    if (!sphere_find_ground_contact(t, centre, radius, &point, &normal, &depth))
        return 0;
    // Without a body the call is a pure overlap test: it still returns 1 but makes no joint.
    if (body)
        sphere_ground_joint_make(point, normal, depth, mu, body, 0, nullptr);
    return 1;
}

int sphere_ground_joint(const track *t, fvec3 centre, float radius, float mu, float mu2, fvec3 direction,
                        dBodyID body)
{
    fvec3 point, normal;
    float depth;
    if (!sphere_find_ground_contact(t, centre, radius, &point, &normal, &depth))
        return 0;
    // mu acts across the direction and mu2 along it, as sphere_ground_joint_make sets them up.
    if (body)
        sphere_ground_joint_make(point, normal, depth, mu, body, mu2, &direction);
    return 1;
}

int sphere_sphere_contact(const collision_sphere &a, dBodyID body_a, const collision_sphere &b, dBodyID body_b,
                          int spring, contact_record *record)
{
    fvec3 ca = sphere_centre(a), cb = sphere_centre(b);
    fvec3 d = cb - ca;
    float reach = a.radius + b.radius;
    // Spheres that only just touch do not count, and a NaN distance is rejected too.
    if (!(reach * reach > fvec3_dot(d, d)))
        return 0;
    // With no body on either side the overlap is reported, but the record is not filled in.
    if (!body_a && !body_b)
        return 1;
    float dist = fvec3_length(d);
    // Spheres on one centre have no direction between them: push b straight up out of a.
    fvec3 n = dist > same_centre ? d * (1.0f / dist) : fvec3{0, 1, 0};
    float depth = reach - dist;
    // The middle of the overlap: with radii 2 and 1 and centres 2.5 apart, depth is 0.5 and the
    // point lies 2 - 0.25 = 1.75 from a's centre.
    fvec3 p = ca + n * (a.radius - depth * 0.5f);
    fvec3 va = body_point_velocity(body_a, p);
    if (record) {
        fvec3_store(p, record->point);
        fvec3_store(va, record->point_velocity);
        fvec3_store(n, record->normal);
        record->depth = depth;
        record->feedback = {};
    }
    // The lower value of the two spheres decides for friction, stiffness and damping alike.
    float mu = std::min(a.friction, b.friction);
    float k = std::min(a.stiffness, b.stiffness), c = std::min(a.damping, b.damping);
    if (spring) {
        fvec3 vb = body_point_velocity(body_b, p);
        // Spring force from the depth plus damping from the closing speed: depth 0.1, k = 1000,
        // closing at 2 with c = 10 gives 100 + 20 = 120. Spheres separating fast can make it
        // negative, which pulls them together.
        float w = depth * k + (fvec3_dot(va, n) - fvec3_dot(vb, n)) * c;
        // A clamp does not remove NaN, so it is caught before the force reaches a body.
        if (!std::isfinite(w))
            return 1;
        w = std::clamp(w, -contact_spring_limit, contact_spring_limit);
        // The two bodies get equal and opposite forces at the same point; a null or disabled body
        // gets none. This path makes no joint, so the observer does not see it.
        if (body_enabled(body_b))
            dBodyAddForceAtPos(body_b, w * n.x, w * n.y, w * n.z, p.x, p.y, p.z);
        if (body_enabled(body_a))
            dBodyAddForceAtPos(body_a, -w * n.x, -w * n.y, -w * n.z, p.x, p.y, p.z);
        return 1;
    }
    dContact contact = contact_make(p, n, depth, mu);
    // B first: the normal, from a towards b, pushes B away from A.
    if (soft_surface(&contact, k, c))
        contact_joint_add(&contact, body_b, body_a, nullptr);
    return 1;
}

void shape_place(shape *s, fvec3 p, const contact_rotation r)
{
    const shape *local = s->template_shape;
    if (!local || local->count != s->count)
        return;
    for (int i = 0; i < s->count; i++) {
        fvec3 c = mat3_apply(r, sphere_centre(local->spheres[i])) + p;
        s->spheres[i].x = c.x;
        s->spheres[i].y = c.y;
        s->spheres[i].z = c.z;
    }
}

int shape_shape_collide(shape *a, dBodyID body_a, fvec3 pa, const contact_rotation ra, shape *b, dBodyID body_b,
                        fvec3 pb, const contact_rotation rb, int spring)
{
    if (!a || !b)
        return 0;
    fvec3 d = pb - pa;
    float reach = a->radius + b->radius;
    // The bounding spheres are compared first, so shapes far apart are neither placed nor tested
    // pair by pair.
    if (!(fvec3_dot(d, d) < reach * reach))
        return 0;
    shape_place(a, pa, ra);
    shape_place(b, pb, rb);
    int touched = 0;
    for (int i = 0; i < a->count; i++)
        for (int j = 0; j < b->count; j++)
            touched |= sphere_sphere_contact(a->spheres[i], body_a, b->spheres[j], body_b, spring, nullptr);
    return touched;
}

int shape_wheel_collide(shape *s, dBodyID body, fvec3 p, const contact_rotation r, wheel_contact *wheel,
                        int spring)
{
    if (!s || !wheel->body)
        return 0;
    fvec3 c = fvec3_from_ode(ode_position(wheel->body));
    fvec3 d = c - p;
    float reach = wheel->tube_radius + wheel->ring_radius + s->radius;
    if (!(fvec3_dot(d, d) < reach * reach))
        return 0;
    fvec3 a = ode_body_axis(wheel->body, fvec3_from(wheel->axle));
    shape_place(s, p, r);
    collision_sphere tire;
    tire.radius = wheel->tube_radius;
    tire.friction = tire_sphere_friction;
    tire.stiffness = tire_sphere_stiffness;
    tire.damping = tire_sphere_damping;
    int touched = 0;
    contact_record deepest, scratch;
    deepest.depth = 0;
    for (int i = 0; i < s->count; i++) {
        const collision_sphere &other = s->spheres[i];
        fvec3 on_ring = ring_closest_point(c, a, wheel->ring_radius, sphere_centre(other));
        scratch.depth = 0;
        if (sphere_sphere_contact(sphere_at(tire, on_ring), wheel->body, other, body, spring, &scratch)) {
            touched = 1;
            if (scratch.depth > deepest.depth)
                deepest = scratch;
        }
    }
    // Without ground under it this step, the tire reports the shape contact as its own.
    if (deepest.depth > 0 && wheel->depth == 0) {
        std::copy(deepest.point, deepest.point + 3, wheel->point);
        std::copy(deepest.point_velocity, deepest.point_velocity + 3, wheel->point_velocity);
        std::copy(deepest.normal, deepest.normal + 3, wheel->normal);
        wheel->depth = deepest.depth;
        wheel->feedback = deepest.feedback;
    }
    return touched;
}

int shape_ground_collide(shape *s, dBodyID body, fvec3 p, const contact_rotation r, const track *t)
{
    if (!s)
        return 0;
    // Well clear of the ground (most parts, most of the time) the spheres need not even be
    // placed: every reader of them places them first.
    if (shape_clear_of_ground(s, p, r, t))
        return 0;
    shape_place(s, p, r);
    if (spheres_above_ground(t, s->spheres, s->count))
        return 0;
    int touched = 0;
    for (int i = 0; i < s->count; i++) {
        const collision_sphere &sphere = s->spheres[i];
        fvec3 point, normal;
        float depth;
        if (!sphere_find_ground_contact(t, sphere_centre(sphere), sphere.radius, &point, &normal, &depth))
            continue;
        touched = 1;
        if (body)
            sphere_ground_joint_make(point, normal, depth, sphere.friction, body, 0, nullptr);
    }
    return touched;
}

int shape_touches_ground(const shape *s, fvec3 p, const contact_rotation r, const track *t)
{
    if (!s)
        return 0;
    // Where shape_place would put each sphere; an instance it would not place keeps its spheres.
    const shape *local = s->template_shape;
    bool placed = local && local->count == s->count;
    for (int i = 0; i < s->count; i++) {
        const collision_sphere &sphere = s->spheres[i];
        fvec3 centre = placed ? mat3_apply(r, sphere_centre(local->spheres[i])) + p : sphere_centre(sphere);
        fvec3 point, normal;
        float depth;
        if (sphere_find_ground_contact(t, centre, sphere.radius, &point, &normal, &depth))
            return 1;
    }
    return 0;
}

fvec3 contact_body_position(dBodyID body) { return fvec3_from_ode(ode_position(body)); }

void contact_body_rotation(dBodyID body, contact_rotation out)
{
    const dReal *m = ode_rotation(body); // three rows of four
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out[row * 3 + col] = float(m[row * 4 + col]);
}
