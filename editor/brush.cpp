// The terrain brushes and Snap, the coarse-level height queries they sample, and the shading
// refresh over the samples they touched.
#include "editor/brush.h"

#include "editor/gradient.h"
#include "editor/input.h"
#include "track/ground_tex.h"
#include "track/terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Reshapes the loaded track's heights around a map point, either with a round weighted brush or by
// giving one aligned block coarse terrain. editor_brush_step turns the panel and the mouse into
// settings and hands them to brush_apply or snap_apply. Both measure from the stroke-start heights
// in editor.working and write to the track's own heights, so the order in which samples are
// visited does not matter. Writes go through write_height, and a finished application ends in
// application_done.
constexpr int smooth_radius_max = 1024; // samples
constexpr int smudge_samples_max = 1 << 16;
constexpr float smudge_trail = 1;       // feet the smudge point trails behind the mouse

int clamp_index(int k, int n)
{
    return k < 0 ? 0 : (k >= n ? n - 1 : k);
}

// ceil(v) is -floor(-v), so the limits swap places and signs: 2.3 in 0..10 becomes floor(-2.3) in
// -10..0, which is -3, and gives 3. NaN comes out as hi, where the floor gives lo.
int ceil_clamped(double v, int lo, int hi)
{
    return -editor_floor_clamped(-v, -hi, -lo);
}

float working_at(const track *t, int i, int j)
{
    int n = t->grid_size;
    return editor.working[(size_t)clamp_index(j, n) * n + clamp_index(i, n)];
}

// Coarse-level height at block-relative (fx, fz) of the block with origin (a, b) and side s.
float level_height(const track *t, int s, int a, int b, double fx, double fz)
{
    auto H = [t](int i, int j) { return (double)working_at(t, i, j); };
    double h;
    // A block is two flat triangles, and the diagonal between them alternates like a chessboard:
    // block (0, 0) is cut from its origin to the far corner, block (s, 0) the other way. Each
    // formula starts at a right-angled corner and adds the slopes along x and z. Both agree on the
    // diagonal, so the surface has no step there.
    if ((((a / s) + (b / s)) & 1) == 0) {
        if (fz <= fx)
            h = H(a + s, b) + (H(a, b) - H(a + s, b)) * (s - fx) / s + (H(a + s, b + s) - H(a + s, b)) * fz / s;
        else
            h = H(a, b + s) + (H(a + s, b + s) - H(a, b + s)) * fx / s + (H(a, b) - H(a, b + s)) * (s - fz) / s;
    } else {
        if (fx + fz <= s)
            h = H(a, b) + (H(a + s, b) - H(a, b)) * fx / s + (H(a, b + s) - H(a, b)) * fz / s;
        else
            h = H(a + s, b + s) + (H(a, b + s) - H(a + s, b + s)) * (s - fx) / s +
                (H(a + s, b) - H(a + s, b + s)) * (s - fz) / s;
    }
    return (float)h;
}

// The block side 2^(D - level), the exponent kept within the grid (one block at most covers
// the whole square).
int block_side(const track *t, int level)
{
    int e = std::clamp(t->detail - level, 0, t->detail + 1);
    return 1 << e;
}

// Sums of the working heights along the rows of a range, for the Smooth disc: the sum over
// columns lo..hi of one row, indices clamped (samples beyond an edge repeat the edge sample).
struct row_sums {
    int n = 0, first = 0;
    std::vector<double> prefix; // (rows) x (n + 1)

    void build(const track *t, int row0, int row1)
    {
        n = t->grid_size;
        first = row0;
        prefix.assign((size_t)(row1 - row0 + 1) * (n + 1), 0.0);
        for (int r = row0; r <= row1; r++) {
            // p[0] stays 0 and p[k + 1] is the sum of samples 0..k, so a span inside the grid
            // costs one subtraction, whatever its width.
            double *p = &prefix[(size_t)(r - row0) * (n + 1)];
            const float *h = &editor.working[(size_t)r * n];
            for (int k = 0; k < n; k++)
                p[k + 1] = p[k] + h[k];
        }
    }
    // The row must lie within the built range. With n = 5, lo = -2 and hi = 1, the overhang counts
    // the first sample (p[1]) twice, then p[2] - p[0] adds samples 0 and 1.
    double sum(int row, int lo, int hi) const
    {
        const double *p = &prefix[(size_t)(row - first) * (n + 1)];
        double s = 0;
        if (lo < 0)
            s += (double)(std::min(hi, -1) - lo + 1) * p[1];
        if (hi > n - 1)
            s += (double)(hi - std::max(lo, n) + 1) * (p[n] - p[n - 1]);
        int a = std::max(lo, 0), b = std::min(hi, n - 1);
        if (a <= b)
            s += p[b + 1] - p[a];
        return s;
    }
};

// The track's extremes only widen here: lowering the highest sample leaves max_height where it
// was. A locked track is left untouched, its modified flag included.
void write_height(track *t, size_t k, float v)
{
    if (t->locked)
        return;
    t->modified = 1;
    t->max_height = std::max(t->max_height, v);
    t->min_height = std::min(t->min_height, v);
    t->heights[k] = v;
    terrain_height_bound_raise(t, (int)(k % t->grid_size), (int)(k / t->grid_size), v);
}

// What every application ends with, whether or not it wrote anything.
void application_done(track *t, int x0, int z0, int x1, int z1)
{
    editor.commit_pending = 1;
    editor.status = "Update needed!";
    editor_shading_update(t, x0, z0, x1, z1);
    t->terrain_version++;
}

bool ready(const track *t)
{
    return t && t->grid_size > 0 && editor.working.size() == (size_t)t->grid_size * t->grid_size;
}

} // namespace

int editor_floor_clamped(double v, int lo, int hi)
{
    // The negated test sends NaN to lo. With both limits checked first, the cast below sees only
    // values that an int can hold.
    if (!(v >= lo))
        return lo;
    if (v >= hi)
        return hi;
    return (int)std::floor(v);
}

float terrain_level_height_cell(const track *record, int level, int i, int j)
{
    if (!ready(record))
        return 0;
    int s = block_side(record, level);
    // Clearing the low bits rounds down to a multiple of s, for negative numbers too: with s = 8,
    // 13 gives 8 and -3 gives -8, so the offsets i - a and j - b stay within 0..s - 1.
    int a = i & ~(s - 1), b = j & ~(s - 1);
    return level_height(record, s, a, b, i - a, j - b);
}

float terrain_level_height(const track *record, int level, float x, float z)
{
    if (!ready(record))
        return 0;
    int s = block_side(record, level);
    // Far beyond the square every block reads the same edge samples: keep the cell numbers
    // within reach of an int.
    double limit = 2.0 * record->grid_size;
    double u = std::clamp((double)x / record->cell_size, -limit, limit);
    double w = std::clamp((double)z / record->cell_size, -limit, limit);
    // Infinities were clamped above, but NaN passes through the clamp and has to be replaced
    // before the cast to int.
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(w))
        w = 0;
    int a = (int)std::floor(u) & ~(s - 1), b = (int)std::floor(w) & ~(s - 1);
    return level_height(record, s, a, b, u - a, w - b);
}

float editor_terrain_height(const track *record, float x, float z)
{
    return terrain_height(record, x, z);
}

void editor_lowdetail_invalidate(track *record, int x0, int z0, int x1, int z1)
{
    // The ground's own rule: a sample near a block's edge also shows in its neighbour's border.
    ground_lowdetail_invalidate(record, x0, z0, x1, z1);
}

void editor_shading_update(track *record, int x0, int z0, int x1, int z1)
{
    ground_shading_update(record, x0, z0, x1, z1);
}

void brush_apply(int mode, const brush_settings &b)
{
    track *t = editor.record;
    if (!ready(t))
        return;
    float px = b.px, pz = b.pz;
    float ux = 0, uz = 0; // Smudge: toward the trailing point
    if (mode == editor_smudge) {
        float ax = editor.smudge_x - px, az = editor.smudge_z - pz;
        float l2 = ax * ax + az * az;
        // With the mouse at x = 10 and the trailing point at x = 4, the direction is -1 and the
        // point moves up to x = 9. Under 1 foot the return leaves the point, the status and the
        // terrain version alone.
        if (!(l2 >= smudge_trail * smudge_trail))
            return;
        float l = std::sqrt(l2);
        ux = ax / l;
        uz = az / l;
        editor.smudge_x = px + ux * smudge_trail;
        editor.smudge_z = pz + uz * smudge_trail;
    }
    int n = t->grid_size;
    float c = t->cell_size;
    float outer = b.outer, inner = b.inner, s = b.strength;
    int i0 = editor_floor_clamped(((double)px - outer) / c, 0, n - 1);
    int i1 = ceil_clamped(((double)px + outer) / c, 0, n - 1);
    int j0 = editor_floor_clamped(((double)pz - outer) / c, 0, n - 1);
    int j1 = ceil_clamped(((double)pz + outer) / c, 0, n - 1);

    // Smooth: the disc of r samples, half-width b(t) in row t, over the working heights.
    int r = 1;
    std::vector<int> half;
    row_sums sums;
    if (mode == editor_smooth) {
        r = std::clamp((int)std::clamp(s, 0.0f, (float)smooth_radius_max), 1, smooth_radius_max);
        half.resize(r);
        // With r = 3 the half-widths are 3, 2, 2, so the rows -2..2 hold 5 + 5 + 7 + 5 + 5 = 27
        // samples.
        for (int k = 0; k < r; k++)
            half[k] = (int)std::sqrt((double)r * r - (double)k * k);
        sums.build(t, clamp_index(j0 - (r - 1), n), clamp_index(j1 + (r - 1), n));
    }
    int smudge_count = 0;
    // Samples lie half a cell apart, so a Strength of 3 cells takes 6 of them, at 0 to 2.5 cells.
    if (mode == editor_smudge && s > 0)
        smudge_count = (int)std::min<double>(std::ceil(2.0 * s), smudge_samples_max);
    const gradient *g = editor_selected_gradient();
    bool gradual = mode >= editor_linear_paint && mode <= editor_radial_add;
    float fraction = std::clamp(s, 0.0f, 1.0f);

    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float x = i * c, z = j * c;
            float d = std::sqrt((x - px) * (x - px) + (z - pz) * (z - pz));
            if (!(d < outer))
                continue;
            float w = 1;
            if (!(d < inner)) {
                // Here inner <= d < outer, so the divisor is above 0. The weight falls smoothly
                // from 1 at the inner radius to 0 at the outer one, passing 0.5 halfway.
                float tau = (d - inner) / (outer - inner);
                w = 2 * tau * tau * tau - 3 * tau * tau + 1;
            }
            size_t k = (size_t)j * n + i;
            float h0 = editor.working[k], cur = t->heights[k];
            float target;
            switch (mode) {
            case editor_raise: target = h0 + s; break;
            case editor_lower: target = h0 - s; break;
            case editor_smooth: {
                double total = 0;
                long count = 0;
                for (int dt = -(r - 1); dt <= r - 1; dt++) {
                    int hw = half[std::abs(dt)];
                    total += sums.sum(clamp_index(j + dt, n), i - hw, i + hw);
                    count += 2 * hw + 1;
                }
                target = (float)(total / count);
                break;
            }
            case editor_smudge: {
                if (smudge_count == 0)
                    continue; // no sample taken: the mean is undefined
                double total = 0;
                for (int q = 0; q < smudge_count; q++) {
                    float along = q * (c / 2);
                    total += terrain_level_height(t, t->detail, x + ux * along, z + uz * along);
                }
                target = (float)(total / smudge_count);
                break;
            }
            case editor_linear_paint: target = gradient_height_linear(g, x, z); break;
            case editor_linear_add: target = h0 + gradient_height_linear(g, x, z); break;
            case editor_radial_paint: target = gradient_height_radial(g, x, z); break;
            case editor_radial_add: target = h0 + gradient_height_radial(g, x, z); break;
            default: return;
            }
            float v = h0 + (target - h0) * w;
            // Keeps repeated applications from piling up: Raise by 5 on a start height of 100
            // writes 105 once, and the next pass finds 5 > 5 false and skips. A NaN result is
            // skipped as well.
            if (!(std::fabs(v - h0) > std::fabs(cur - h0)))
                continue;
            if (gradual) {
                // The gradient modes cover a share of the full change each time: from 0 toward 10
                // with fraction 0.25, the sample goes 2.5, 5, 7.5, 10. The min and max stop it
                // from overshooting.
                float step = (v - h0) * fraction;
                v = step >= 0 ? std::min(v, cur + step) : std::max(v, cur + step);
            }
            if (b.submode == editor_submode_raise_only)
                v = std::max(v, h0);
            else if (b.submode == editor_submode_lower_only)
                v = std::min(v, h0);
            write_height(t, k, v);
        }
    application_done(t, i0, j0, i1, j1);
}

int snap_exponent(const track *record, float strength)
{
    int e = 0;
    // The bound on e ends the loop for a huge or NaN strength, which no block satisfies; e is then
    // detail + 1. With 2-foot cells and strength 10, the sizes 2, 4, 8, 16 give e = 3.
    while (e <= record->detail && !(record->cell_size * (float)(1 << e) >= strength))
        e++;
    return e;
}

void snap_apply(float px, float pz, float strength)
{
    track *t = editor.record;
    if (!ready(t))
        return;
    int n = t->grid_size;
    float c = t->cell_size;
    int e = snap_exponent(t, strength);
    int s = 1 << e, level = t->detail - e;
    int i0 = clamp_index(editor_floor_clamped((double)px / c, -n, n) & ~(s - 1), n);
    int j0 = clamp_index(editor_floor_clamped((double)pz / c, -n, n) & ~(s - 1), n);
    int i1 = clamp_index(i0 + s, n), j1 = clamp_index(j0 + s, n);
    // Both borders are included, as neighbouring blocks share them. Snap sets the heights
    // outright, without the brushes' test against the current height and without the SubMode.
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            write_height(t, (size_t)j * n + i, terrain_level_height_cell(t, level, i, j));
    application_done(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}

brush_settings editor_brush_settings()
{
    brush_settings b;
    editor_cursor_to_map(cursor_x, cursor_y, &b.px, &b.pz);
    // The panel's radius is in screen pixels, so its size on the ground follows the zoom: radius
    // 50 and focus 0.5 at 2 feet per pixel give 100 and 50 feet.
    float k = editor_feet_per_pixel();
    b.outer = (float)editor_widgets.radius.value * k;
    b.inner = (float)(editor_widgets.radius.value * editor_widgets.focus.value) * k;
    b.strength = (float)editor_widgets.strength.value;
    b.submode = editor_widgets.submode.index;
    return b;
}

void editor_brush_step()
{
    if (editor.mode == editor_snap) {
        brush_settings b = editor_brush_settings();
        snap_apply(b.px, b.pz, b.strength);
    } else if (editor.mode <= editor_radial_add) {
        brush_apply(editor.mode, editor_brush_settings());
    }
}
