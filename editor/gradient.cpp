// Gradients and their height profiles: evaluation along and around the line, and the tools that
// create, copy, place and edit them.
#include "editor/gradient.h"

#include "editor/brush.h"
#include "editor/input.h"
#include "game/loop.h"

#include <algorithm>
#include <cmath>

namespace {

// Set From Terrain takes a point per cell along the line; a line far longer than any terrain
// (from a hand-edited "edinfo") stops growing the profile here.
constexpr int terrain_profile_points_max = 1 << 16;
// Inner points this close to the chord of their neighbours add nothing: removed outright, and
// between two Curve segments within the looser tolerance.
constexpr float profile_line_tolerance = 1.0f / 1024;
constexpr float profile_curve_tolerance = 0.0625f;

int point_count(const gradient *g)
{
    // A null gradient counts as having no points, so the evaluators that start from this count
    // need no separate null test.
    return g ? (int)g->points.size() : 0;
}

// Cubic Hermite segment: it starts at h0 and ends at h1, with the slopes gradient_tangent gives at
// both ends, so neighbouring curves join without a kink. t runs from 0 to 1 across segment i. With
// h0 = 0, h1 = 1, flat tangents and t = 0.5 the result is 3 * 0.25 - 2 * 0.125 = 0.5.
float cubic(const gradient *g, int i, float t)
{
    int m = point_count(g);
    const auto &p = g->points;
    if (i >= m - 1)
        return p[i].height;
    float delta = p[i + 1].distance - p[i].distance;
    // Tangents are height per unit of distance, while t covers the whole segment, so they are
    // scaled by its length first.
    float a = gradient_tangent(g, i) * delta;
    float b = gradient_tangent(g, i + 1) * delta;
    float h0 = p[i].height, h1 = p[i + 1].height;
    return h0 + a * t + (3 * (h1 - h0) - 2 * a - b) * t * t + (a + b + 2 * (h0 - h1)) * t * t * t;
}

// The height at point k of the straight line from point a to point b.
float chord_height(const gradient *g, int a, int k, int b)
{
    const gradient_point &p = g->points[a], &q = g->points[b];
    float span = q.distance - p.distance;
    // Written as a negation so that a span that is not a number also takes this exit and never
    // reaches the division.
    if (!(span > 0))
        return p.height;
    return p.height + (g->points[k].distance - p.distance) * (q.height - p.height) / span;
}

// One simplification pass: walks the inner points from the last to the first, and drops
// point k when drop(k, the nearest kept point after it) says so; then on_drop(k). The points
// left keep their order. One walk, however long the profile.
template <class Drop, class OnDrop> void simplify(gradient *g, Drop drop, OnDrop on_drop)
{
    int m = (int)g->points.size();
    if (m < 3)
        return;
    // The end points are never offered to drop: the last is kept here, and the first is added
    // after the walk.
    std::vector<int> kept{m - 1}; // the nearest kept point last
    for (int k = m - 2; k >= 1; k--) {
        // The predicate may look at point k - 1, which the walk has not reached yet. Its indices
        // refer to the original arrays, which stay in place until the walk is over; a change of
        // type made by on_drop is already visible to the tests that follow.
        if (drop(k, kept.back()))
            on_drop(k);
        else
            kept.push_back(k);
    }
    kept.push_back(0);
    std::vector<gradient_point> points;
    std::vector<unsigned char> types;
    // kept was filled from the end of the profile to its start, so reading it backwards restores
    // increasing distance. Points and types are copied by the same index, which keeps the two
    // arrays parallel.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        points.push_back(g->points[*it]);
        types.push_back(g->types[*it]);
    }
    g->points = std::move(points);
    g->types = std::move(types);
}

// Both arrays must shrink together, since types[k] describes the segment that starts at points[k].
void erase_point(gradient *g, int k)
{
    g->points.erase(g->points.begin() + k);
    g->types.erase(g->types.begin() + k);
}

// At most two points, every height exactly 0: moving an end moves it alone, and the profile
// stretches to the new length on release.
bool untouched(const gradient *g)
{
    if (g->points.size() > 2)
        return false;
    for (const gradient_point &p : g->points)
        if (p.height != 0)
            return false;
    return true;
}

float distance_between(float ax, float az, float bx, float bz)
{
    return std::sqrt((ax - bx) * (ax - bx) + (az - bz) * (az - bz));
}

void unit(float x, float z, float *ux, float *uz)
{
    float l = std::sqrt(x * x + z * z);
    // A zero length, one that is not a number, or squares that overflow to infinity give (0, 0)
    // instead of a bad division. Callers can multiply by the result without a test of their own.
    if (l > 0 && std::isfinite(l)) {
        *ux = x / l;
        *uz = z / l;
    } else {
        *ux = *uz = 0;
    }
}

} // namespace

gradient *editor_selected_gradient()
{
    // The result points into editor.gradients, so adding a gradient can invalidate it; fetch it
    // again afterwards. An index outside the array counts as no selection.
    int k = editor.selected_gradient;
    if (k < 0 || k >= (int)editor.gradients.size())
        return nullptr;
    return &editor.gradients[k];
}

float gradient_length(const gradient *g)
{
    return g ? distance_between(g->x2, g->z2, g->x1, g->z1) : 0;
}

void gradient_direction(const gradient *g, float *ux, float *uz)
{
    if (!g) {
        *ux = *uz = 0;
        return;
    }
    unit(g->x2 - g->x1, g->z2 - g->z1, ux, uz);
}

float gradient_height_at(const gradient *g, float d)
{
    int m = point_count(g);
    if (m == 0)
        return 0;
    const auto &p = g->points;
    if (!(d >= p[0].distance)) // before the start, and a distance that is not a number
        return p[0].height;
    // The profile is held flat past its last point. This exit also guarantees that the search
    // below finds a point beyond d, so i + 1 is a valid index.
    if (d >= p[m - 1].distance)
        return p[m - 1].height;
    // The segment i with d(i) <= d < d(i + 1).
    auto above = std::upper_bound(p.begin(), p.end(), d,
                                  [](float v, const gradient_point &q) { return v < q.distance; });
    // upper_bound finds the first point strictly beyond d, and the segment starts one before it.
    // With distances 0, 10, 20 and d = 10 it finds index 2, so i = 1: a distance exactly on a
    // point belongs to the segment that starts there.
    int i = (int)(above - p.begin()) - 1;
    float span = p[i + 1].distance - p[i].distance;
    if (!(span > 0))
        return p[i].height;
    float t = (d - p[i].distance) / span;
    if (g->types[i] == gradient_curve)
        return cubic(g, i, t);
    return p[i].height + (d - p[i].distance) * (p[i + 1].height - p[i].height) / span;
}

float gradient_segment_slope(const gradient *g, int i)
{
    int m = point_count(g);
    if (i < 0 || i + 1 >= m)
        return 0;
    float span = g->points[i + 1].distance - g->points[i].distance;
    if (!(span > 0))
        return 0;
    return (g->points[i + 1].height - g->points[i].height) / span;
}

float gradient_tangent(const gradient *g, int i)
{
    int m = point_count(g);
    if (m < 2 || i < 0)
        return 0;
    // An end point has a neighbour on one side only, so it takes the slope of its single segment.
    if (i == 0)
        return gradient_segment_slope(g, 0);
    if (i >= m - 1)
        return gradient_segment_slope(g, m - 2);
    // A Line cannot bend, so a Curve that meets one takes over its slope. The segment before is
    // tested first, so between two Lines its slope is the one returned.
    if (g->types[i - 1] != gradient_curve)
        return gradient_segment_slope(g, i - 1);
    if (g->types[i] != gradient_curve)
        return gradient_segment_slope(g, i);
    // Between two Curves the tangent is the plain mean of both slopes, whatever their lengths:
    // slopes 0.2 and 0.6 give 0.4.
    return (gradient_segment_slope(g, i - 1) + gradient_segment_slope(g, i)) / 2;
}

float gradient_point_slope(const gradient *g, int k)
{
    int m = point_count(g);
    if (k < 0 || k >= m)
        return 0;
    if (k == m - 1 || g->types[k] == gradient_curve)
        return gradient_tangent(g, k);
    return gradient_segment_slope(g, k);
}

float gradient_height_linear(const gradient *g, float x, float z)
{
    if (!g)
        return 0;
    float ux, uz;
    gradient_direction(g, &ux, &uz);
    // The dot product with the unit direction is the distance along the line, so a sideways offset
    // changes nothing. A line of no length has direction (0, 0), and then the whole map gets the
    // profile's height at distance 0.
    return gradient_height_at(g, (x - g->x1) * ux + (z - g->z1) * uz);
}

float gradient_height_radial(const gradient *g, float x, float z)
{
    if (!g)
        return 0;
    float ux, uz;
    gradient_direction(g, &ux, &uz);
    float dx = x - g->x1, dz = z - g->z1;
    float p = dx * ux + dz * uz;
    // For a line from the origin along +x, point (3, 4) lies ahead and gives d = 5; point (-3, 4)
    // lies behind, where p = -3 and the distance to the line extended backwards is 4. Both forms
    // agree at p = 0, so there is no step between the halves.
    float d = p >= 0 ? std::sqrt(dx * dx + dz * dz) : distance_between(dx, dz, p * ux, p * uz);
    return gradient_height_at(g, d);
}

void gradient_profile_reset(gradient *g)
{
    // Cleared before the null test, so flattening with no gradient selected still drops the point
    // selection.
    editor.selected_point = -1;
    if (!g)
        return;
    // The last point has a type too, although no segment starts there, so that both arrays keep
    // the same length.
    g->points = {{0, 0}, {gradient_length(g), 0}};
    g->types = {gradient_line, gradient_line};
}

void editor_gradient_flatten()
{
    gradient_profile_reset(editor_selected_gradient());
}

gradient *editor_new_gradient()
{
    float x, z;
    editor_cursor_to_map(loop.frame_width / 2, loop.frame_height / 2, &x, &z);
    gradient g;
    g.x1 = x;
    g.z1 = z;
    g.x2 = x + gradient_new_length;
    g.z2 = z;
    g.points.reserve(editor_gradient_capacity);
    g.types.reserve(editor_gradient_capacity);
    editor.gradients.push_back(std::move(g));
    editor.selected_gradient = (int)editor.gradients.size() - 1;
    // Taken only after push_back, which may move the whole array. The pointer returned to the
    // caller lasts until the next gradient is added.
    gradient *made = &editor.gradients.back();
    gradient_profile_reset(made);
    return made;
}

void editor_copy_gradient()
{
    gradient *selected = editor_selected_gradient();
    if (!selected) {
        editor.status = "No gradient selected";
        return;
    }
    gradient source = *selected; // the new gradient may move the array
    float ex, ez;
    gradient_direction(&source, &ex, &ez);
    gradient *copy = editor_new_gradient();
    // (ez, -ex) is the line's direction turned by a right angle, so the copy stays parallel. For a
    // line along +x the direction is (1, 0), and the copy moves by 10 in -z.
    copy->x1 = source.x1 + ez * gradient_copy_offset;
    copy->z1 = source.z1 - ex * gradient_copy_offset;
    copy->x2 = source.x2 + ez * gradient_copy_offset;
    copy->z2 = source.z2 - ex * gradient_copy_offset;
    copy->points = source.points;
    copy->types = source.types;
}

void editor_gradient_from_terrain()
{
    gradient *g = editor_selected_gradient();
    track *t = editor.record;
    if (!g || !t || editor.working.empty())
        return;
    float ex, ez;
    gradient_direction(g, &ex, &ez);
    float length = gradient_length(g);
    float c = t->cell_size;
    int full = t->detail;
    g->points.clear();
    g->types.clear();
    for (int k = 0; k < terrain_profile_points_max; k++) {
        // Computed from k each time rather than summed, so rounding errors don't build up along a
        // long line.
        float q = k * c;
        if (!(q < length))
            break;
        g->points.push_back({q, terrain_level_height(t, full, g->x1 + q * ex, g->z1 + q * ez)});
        g->types.push_back(gradient_line);
    }
    // The end is sampled apart from the loop, which stops short of it, so the profile closes
    // exactly at the line's length. Length 2.5 with cell size 1 gives points at 0, 1, 2 and 2.5;
    // length 3 gives 0, 1, 2 and 3 with no duplicate. A line of no length gives one point.
    g->points.push_back({length, terrain_level_height(t, full, g->x2, g->z2)});
    g->types.push_back(gradient_line);
    std::fill(g->types.begin(), g->types.end(), (unsigned char)gradient_curve);

    // A point on the chord of its neighbours goes, and the segment before it becomes a Line;
    // then a point between two Curves goes when it lies near that chord.
    simplify(
        g,
        [g](int k, int right) {
            return std::fabs(g->points[k].height - chord_height(g, k - 1, k, right)) < profile_line_tolerance;
        },
        [g](int k) { g->types[k - 1] = gradient_line; });
    // Must follow the first pass, whose Line marks tell this looser test which segments to leave
    // alone.
    simplify(
        g,
        [g](int k, int right) {
            return g->types[k - 1] == gradient_curve && g->types[k] == gradient_curve &&
                   std::fabs(g->points[k].height - chord_height(g, k - 1, k, right)) < profile_curve_tolerance;
        },
        [](int) {});
    editor.selected_point = -1;
}

void gradient_placement_press(float px, float pz, float r)
{
    gradient *g = editor_selected_gradient();
    if (!g)
        return;
    // The start is tested before the end, so it wins when both are in reach. drag_state becomes 1
    // for the start, 2 for the end and 0 for neither, and gradient_placement_drag acts on it.
    if (distance_between(px, pz, g->x1, g->z1) < r) {
        editor.drag_state = 1;
        return;
    }
    if (distance_between(px, pz, g->x2, g->z2) < r) {
        editor.drag_state = 2;
        return;
    }
    editor.drag_state = 0;
    // This press only selects; moving an end of the newly selected gradient takes another press.
    // The loop runs to the end, so when several gradients are in reach the last in the array stays
    // selected.
    for (int k = 0; k < (int)editor.gradients.size(); k++) {
        const gradient &o = editor.gradients[k];
        if (distance_between(px, pz, o.x1, o.z1) < r || distance_between(px, pz, o.x2, o.z2) < r) {
            editor.selected_gradient = k;
            // The point index belonged to the previous gradient's profile.
            editor.selected_point = -1;
        }
    }
}

void gradient_placement_drag(float px, float pz)
{
    gradient *g = editor_selected_gradient();
    if (!g)
        return;
    if (editor.drag_state == 1) {
        if (untouched(g)) {
            g->x1 = px;
            g->z1 = pz;
        } else {
            // Once the profile has been edited, dragging the start moves the whole line, so its
            // length still matches the profile's distances.
            float dx = px - g->x1, dz = pz - g->z1;
            g->x1 += dx;
            g->z1 += dz;
            g->x2 += dx;
            g->z2 += dz;
        }
    } else if (editor.drag_state == 2) {
        if (untouched(g)) {
            g->x2 = px;
            g->z2 = pz;
        } else {
            float ux, uz;
            unit(px - g->x1, pz - g->z1, &ux, &uz);
            // Here the end only turns around the start at the profile's own length: with reach 50
            // and the start at the origin, a cursor at (3, 4) puts the end at (30, 40). Because
            // the reach comes from the profile, a line collapsed by a cursor on its start regains
            // its length at the next move. An empty profile counts as untouched, so back() has an
            // element.
            float reach = g->points.back().distance;
            g->x2 = g->x1 + ux * reach;
            g->z2 = g->z1 + uz * reach;
        }
    }
}

void gradient_placement_release()
{
    gradient *g = editor_selected_gradient();
    // An edited profile is left alone, since its drags kept the length. An untouched one still
    // ends at the old distance and is rebuilt to fit.
    if (g && (editor.drag_state == 1 || editor.drag_state == 2) && untouched(g))
        gradient_profile_reset(g);
}

int gradient_profile_pick(float px, float pz, float r)
{
    gradient *g = editor_selected_gradient();
    if (!g)
        return -1;
    int m = (int)g->points.size();
    // The profile is drawn and edited in map space: distance runs in +x from the line's start and
    // height in -z, whichever way the line itself points. The first point in reach wins.
    for (int k = 0; k < m; k++)
        if (distance_between(px, pz, g->x1 + g->points[k].distance, g->z1 - g->points[k].height) < r) {
            editor.selected_point = k;
            editor.drag_state = 1;
            return g->types[k];
        }
    editor.drag_state = 0;
    if (m < 2)
        return -1;
    float d = px - g->x1;
    for (int k = 1; k < m; k++) {
        float before = g->points[k - 1].distance, after = g->points[k].distance;
        // Both forms of the test: the profile must keep increasing after float rounding.
        if (g->x1 + before < px && px < g->x1 + after && before < d && d < after) {
            // Both halves of the split segment keep its type. With points at 0 and 50, a press at
            // d = 20 inserts index 1 and leaves 0, 20, 50. The new height is the cursor's, not the
            // profile's old height there.
            unsigned char type = g->types[k - 1];
            g->points.insert(g->points.begin() + k, gradient_point{d, g->z1 - pz});
            g->types.insert(g->types.begin() + k, type);
            editor.selected_point = k;
            editor.drag_state = 1;
            return type;
        }
    }
    return -1;
}

void gradient_profile_drag(float px, float pz, float granularity)
{
    gradient *g = editor_selected_gradient();
    int k = editor.selected_point;
    if (!g || editor.drag_state != 1 || k < 0 || k >= (int)g->points.size())
        return;
    float d = px - g->x1, h = g->z1 - pz;
    if (granularity != 0) {
        // Rounds to the nearest multiple: with granularity 0.25, d = 1.4 gives floor(5.6 + 0.5) =
        // 6 steps, or 1.5.
        d = std::floor(d / granularity + 0.5f) * granularity;
        h = std::floor(h / granularity + 0.5f) * granularity;
    }
    int m = (int)g->points.size();
    // The end points move in height only, so the profile keeps its first and last distances.
    if (k == 0 || k == m - 1) {
        g->points[k].height = h;
        return;
    }
    // Tested after snapping, so a point snapped exactly onto a neighbour's distance is deleted as
    // well. This keeps the distances strictly increasing.
    if (g->points[k - 1].distance < d && d < g->points[k + 1].distance) {
        g->points[k] = {d, h};
        return;
    }
    erase_point(g, k);
    // Ends the drag while the button is still held; otherwise the next update would move the point
    // that has slid into index k.
    editor.drag_state = 0;
    editor.selected_point = -1;
}

void gradient_set_segment_type(int type)
{
    gradient *g = editor_selected_gradient();
    int k = editor.selected_point;
    // A value other than gradient_curve is stored as gradient_line. The type belongs to the
    // segment that starts at the selected point.
    if (g && k >= 0 && k < (int)g->types.size())
        g->types[k] = type == gradient_curve ? gradient_curve : gradient_line;
}
