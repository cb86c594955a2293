// The ground renderer's headless half: the budgeted detail pass that gives every quadtree node
// the radius within which the camera makes it active, the active nodes of a frame, and the
// crack-free fans they are drawn as.
#include "track/ground.h"

#include "platform/base.h"
#include "track/ground_tex.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <utility>

int ground_immediate_mode = 0;

namespace {

constexpr float half_diagonal = 0.70710677f;       // half a node's diagonal per side
constexpr float border_child_distance = 3.1622777f * 0.5004883f; // sqrt(10)/2, a little more
constexpr float radius_max = 1e18f;                 // its square still fits a float
constexpr int triangle_start_cost = 10;
constexpr int camera_cell_limit = 1 << 24;          // far cameras clamp here as floats
constexpr int fixed_prefix_margin = 6;              // levels 0..D-6 are always active

// Perimeter positions, offsets from the centre in half sides: 1, 3, 5, 7 are corners.
const int perimeter[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Children nearest first by the camera's quadrant, and the first position of the nearest arc.
const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
const int fan_first[4] = {0, 6, 2, 4};
// Start and count of the node's own fan for the masks drawn as one fan.
const int single_fan[16][2] = {{0, 0}, {2, 7}, {0, 0}, {2, 5}, {0, 0}, {4, 5}, {0, 0}, {4, 3},
                               {6, 7}, {0, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {0, 0}};

int bit_get(const std::vector<unsigned char> &bits, int k) { return (bits[k >> 3] >> (k & 7)) & 1; }
void bit_set(std::vector<unsigned char> &bits, int k) { bits[k >> 3] |= (unsigned char)(1 << (k & 7)); }

float sample(const track *r, int i, int j) { return r->heights[(size_t)j * r->grid_size + i]; }

int usable(const track *r)
{
    return !r->heights.empty() && r->detail >= 0 && !r->split_bits.empty() && !r->lod_radius.empty();
}

// The error of a node's two triangles against their planes, scanned line by line so that a
// budget can stop it after any line; the position and the running maximum stay in the record.
struct pass_node {
    int x0, z0, x1, z1, span;
    int anti; // the diagonal runs from (x1, z0) to (x0, z1)
};

// One line r (0..span) of triangle tri: the samples and the plane they are measured against.
float line_error(const track *rec, const pass_node &n, int tri, int r)
{
    // The right-angle corner C, the corner A along x and B along z.
    int ci, cj, ai, bj, j, i0, i1;
    if (n.anti) {
        if (tri == 0) {
            ci = n.x0, cj = n.z0, ai = n.x1, bj = n.z1, j = n.z0 + r, i0 = n.x0, i1 = n.x1 - r;
        } else {
            ci = n.x1, cj = n.z1, ai = n.x0, bj = n.z0, j = n.z1 - r, i0 = n.x0 + r, i1 = n.x1;
        }
    } else {
        if (tri == 0) {
            ci = n.x1, cj = n.z0, ai = n.x0, bj = n.z1, j = n.z0 + r, i0 = n.x0 + r, i1 = n.x1;
        } else {
            ci = n.x0, cj = n.z1, ai = n.x1, bj = n.z0, j = n.z1 - r, i0 = n.x0, i1 = n.x1 - r;
        }
    }
    float hc = sample(rec, ci, cj), ha = sample(rec, ai, cj), hb = sample(rec, ci, bj);
    float du = (ha - hc) / (float)(ai - ci), dv = (hb - hc) / (float)(bj - cj);
    float plane_row = hc + dv * (float)(j - cj);
    float worst = 0;
    for (int i = i0; i <= i1; i++) {
        float e = std::fabs(sample(rec, i, j) - (plane_row + du * (float)(i - ci)));
        worst = std::max(worst, e);
    }
    return worst;
}

float radius_of_error(const track *rec, float error, int level)
{
    // A zero, negative or NaN threshold allows no error: a rough node is always active, a flat
    // one only by its size; an infinite one (detail 0 in the settings) allows any. Never a NaN.
    float t = rec->lod_threshold;
    float r;
    if (t > 0)
        r = std::min(error / t, radius_max);
    else
        r = error > 0 ? radius_max : 0;
    r += rec->world_size * half_diagonal * std::ldexp(1.0f, -level);
    return r * r;
}

float radius_next(const track *rec, int level, int x, int z)
{
    int side = 1 << level;
    if (x < 0 || z < 0 || x >= side || z >= side)
        return 0;
    return rec->lod_radius_next[ground_node_index(level, x, z)];
}

void node_finish(track *rec, int level, int x, int z, float error)
{
    float k = radius_of_error(rec, error, level);
    if (level < rec->detail) {
        static const int border[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
        float most = 0;
        for (const auto &b : border)
            most = std::max(most, radius_next(rec, level + 1, 2 * x + b[0], 2 * z + b[1]));
        float reach = std::sqrt(most) + rec->world_size * std::ldexp(1.0f, -(level + 1)) * border_child_distance;
        k = std::max(k, reach * reach);
        for (int c = 0; c < 4; c++)
            k = std::max(k, radius_next(rec, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1)));
    }
    rec->lod_radius_next[ground_node_index(level, x, z)] = std::min(k, radius_max * radius_max);
}

// The frame's drawing context: the window origins per texture level, the output.
struct walk {
    track *rec;
    std::vector<ground_fan> *out;
    int D, h0;
    float eye[3], dir[3];
};

int active(const track *rec, int level, int x, int z)
{
    int side = 1 << level;
    if (x < 0 || z < 0 || x >= side || z >= side)
        return -1; // outside the grid
    return bit_get(rec->split_bits, ground_node_index(level, x, z));
}

unsigned texture_of(const track *rec, int level, int x, int z, int t)
{
    int D = rec->detail;
    int tx = x << (D - level), tz = z << (D - level);
    if (t < ground_fixed_level) {
        int ox = ground_ring_origin(rec, t, rec->camera_cell[0]), oz = ground_ring_origin(rec, t, rec->camera_cell[1]);
        int row = ground_mod((tz >> t) - oz, ground_ring_side), column = ground_mod((tx >> t) - ox, ground_ring_side);
        return (unsigned)rec->ring_textures[t][row][column];
    }
    if (!rec->fixed_textures)
        return 0;
    int f = ground_fixed_log2(rec);
    int index = (tz >> f) * ground_fixed_side(rec) + (tx >> f);
    return rec->fixed_textures[index];
}

void emit_fan(walk &w, int level, int x, int z, int start, int count, int t)
{
    if (count < 1)
        return;
    track *rec = w.rec;
    int h = 1 << (w.D - level);
    int ci = (2 * x + 1) * h, cj = (2 * z + 1) * h;
    ground_fan fan;
    fan.level = level;
    fan.x = x;
    fan.z = z;
    fan.t = t;
    fan.texture = texture_of(rec, level, x, z, t);
    fan.i[0] = ci;
    fan.j[0] = cj;
    int k = 1;
    for (int p = start; p < start + count; p++) {
        int q = p & 7;
        int dx = perimeter[q][0], dz = perimeter[q][1];
        // A midpoint only where the neighbour across is active or beyond the border, so no
        // vertex of a finer neighbour lies on an edge of a coarser one.
        if ((q & 1) == 0 && active(rec, level, x + dx, z + dz) == 0)
            continue;
        fan.i[k] = ci + dx * h;
        fan.j[k] = cj + dz * h;
        k++;
    }
    fan.count = k;
    rec->fan_vertex_count += k - 1;
    w.out->push_back(fan);
}

void draw_node(walk &w, int level, int x, int z)
{
    track *rec = w.rec;
    int D = w.D;
    int h = 1 << (D - level);
    float c = rec->cell_size;
    // Culling: the corner farthest along the view direction behind the eye plane.
    int oct = rec->view_octant;
    float corner[3] = {(float)((oct & 1) ? 2 * x + 2 : 2 * x) * h * c, (oct & 2) ? rec->max_height : rec->min_height,
                       (float)((oct & 4) ? 2 * z + 2 : 2 * z) * h * c};
    float ahead = 0;
    for (int k = 0; k < 3; k++)
        ahead += (corner[k] - w.eye[k]) * w.dir[k];
    if (ahead < 0)
        return;
    int t = ground_texture_level(rec, level, x, z);
    if (level == D) {
        emit_fan(w, level, x, z, 1, 9, t);
        return;
    }
    int ci = (2 * x + 1) * h, cj = (2 * z + 1) * h;
    int q = (ci <= rec->camera_cell[0] ? 1 : 0) | (cj <= rec->camera_cell[1] ? 2 : 0);
    const int *order = child_order[q];
    int f = fan_first[q];
    int mask = 0;
    for (int k = 0; k < 4; k++)
        if (active(rec, level + 1, 2 * x + (order[k] & 1), 2 * z + (order[k] >> 1)) == 1)
            mask |= 1 << k;
    auto child = [&](int k) { draw_node(w, level + 1, 2 * x + (order[k] & 1), 2 * z + (order[k] >> 1)); };
    auto fan = [&](int start, int count) { emit_fan(w, level, x, z, f + start, count, t); };
    switch (mask) {
    case 0:
        emit_fan(w, level, x, z, 1, 9, t);
        return;
    case 15:
        for (int k = 3; k >= 0; k--)
            child(k);
        return;
    case 2:
        fan(3, 4), child(1), fan(0, 4);
        return;
    case 4:
        fan(4, 4), child(2), fan(7, 4);
        return;
    case 6:
        fan(4, 3), child(1), child(2), fan(0, 3);
        return;
    case 9:
        child(3), fan(6, 3), fan(2, 3), child(0);
        return;
    default:
        break;
    }
    if (!(mask & 8)) {
        fan(single_fan[mask][0], single_fan[mask][1]);
        for (int k = 2; k >= 0; k--)
            if (mask & (1 << k))
                child(k);
    } else {
        child(3);
        for (int k = 2; k >= 1; k--)
            if (mask & (1 << k))
                child(k);
        fan(single_fan[mask][0], single_fan[mask][1]);
        if (mask & 1)
            child(0);
    }
}

void refine(track *rec, int level, int x, int z)
{
    int h = 1 << (rec->detail - level);
    float c = rec->cell_size;
    float dx = (float)((2 * x + 1) * h) * c - rec->camera_pos[0];
    float dz = (float)((2 * z + 1) * h) * c - rec->camera_pos[2];
    if (!(rec->lod_radius[ground_node_index(level, x, z)] > dx * dx + dz * dz))
        return;
    bit_set(rec->split_bits, ground_node_index(level, x, z));
    if (level < rec->detail)
        for (int k = 0; k < 4; k++)
            refine(rec, level + 1, 2 * x + (k & 1), 2 * z + (k >> 1));
}

int camera_cell_of(float v, float cell)
{
    float f = std::floor(v / cell);
    f = std::fmax(-(float)camera_cell_limit, std::fmin(f, (float)camera_cell_limit)); // NaN too
    return (int)f;
}

int crack_reported = 0;

} // namespace

int ground_lod_pass(track *rec, int budget)
{
    if (!usable(rec))
        return 1;
    if (rec->lod_done_version >= 0) {
        if (rec->lod_done_version == rec->terrain_version)
            return 1;
        rec->lod_done_version = -rec->terrain_version;
        rec->lod_level = rec->detail;
        rec->lod_row = rec->lod_column = rec->lod_half_done = rec->lod_progress = 0;
        rec->lod_error = 0;
    }
    long long left = budget;
    int D = rec->detail;
    for (int level = rec->lod_level; level >= 0; level--) {
        int side = 1 << level, h = 1 << (D - level);
        for (int z = rec->lod_row; z < side; z++) {
            for (int x = rec->lod_column; x < side; x++) {
                pass_node n{2 * x * h, 2 * z * h, (2 * x + 2) * h, (2 * z + 2) * h, 2 * h, (x & 1) == (z & 1)};
                for (int tri = rec->lod_half_done; tri < 2; tri++) {
                    if (rec->lod_progress == 0)
                        left -= triangle_start_cost;
                    for (int r = rec->lod_progress; r <= n.span; r++) {
                        rec->lod_error = std::max(rec->lod_error, line_error(rec, n, tri, r));
                        left -= (n.span + 1 - r) - 2;
                        if (left < 0 && !(tri == 1 && r == n.span)) {
                            // Stop after this line; the next call takes the next one.
                            rec->lod_level = level;
                            rec->lod_row = z;
                            rec->lod_column = x;
                            rec->lod_half_done = r == n.span ? tri + 1 : tri;
                            rec->lod_progress = r == n.span ? 0 : r + 1;
                            return 0;
                        }
                    }
                    rec->lod_progress = 0;
                }
                rec->lod_half_done = 0;
                node_finish(rec, level, x, z, rec->lod_error);
                rec->lod_error = 0;
                if (left < 0) {
                    // The node is complete; resume at the one after it.
                    rec->lod_level = level;
                    rec->lod_row = z;
                    rec->lod_column = x + 1;
                    if (rec->lod_column >= side) {
                        rec->lod_column = 0;
                        rec->lod_row = z + 1;
                    }
                    if (rec->lod_row >= side) {
                        rec->lod_row = 0;
                        rec->lod_level = level - 1;
                    }
                    if (rec->lod_level >= 0)
                        return 0;
                    goto done;
                }
            }
            rec->lod_column = 0;
        }
        rec->lod_row = 0;
    }
done:
    std::swap(rec->lod_radius, rec->lod_radius_next);
    rec->lod_done_version = -rec->lod_done_version;
    rec->lod_level = D;
    rec->lod_row = rec->lod_column = rec->lod_half_done = rec->lod_progress = 0;
    rec->lod_error = 0;
    return 1;
}

void ground_lod_full(track *rec)
{
    ground_lod_pass(rec, ground_lod_unlimited);
    ground_lowdetail_refresh(rec, 1);
    rec->camera_cell[0] = camera_cell_none;
}

void ground_lod_step(track *rec)
{
    ground_lod_pass(rec, ground_lod_step_budget);
    ground_lowdetail_refresh(rec, 1);
}

int ground_node_active(const track *rec, int level, int x, int z)
{
    if (rec->split_bits.empty() || level < 0 || level > rec->detail)
        return 0;
    return active(rec, level, x, z) == 1;
}

void ground_frame_prepare(track *rec)
{
    rec->fan_vertex_count = 0;
    if (!usable(rec))
        return;
    int D = rec->detail;
    rec->camera_cell[0] = camera_cell_of(rec->camera_pos[0], rec->cell_size);
    rec->camera_cell[1] = camera_cell_of(rec->camera_pos[2], rec->cell_size);
    rec->view_octant = (rec->camera_dir[0] >= 0 ? 1 : 0) | (rec->camera_dir[1] >= 0 ? 2 : 0) |
                       (rec->camera_dir[2] >= 0 ? 4 : 0);

    std::fill(rec->split_bits.begin(), rec->split_bits.end(), (unsigned char)0);
    // The coarse levels are always active, so the fixed composites cover the whole terrain;
    // on a small terrain that is the root alone.
    int prefix = std::max(0, D - fixed_prefix_margin);
    for (int k = 0; k < ground_level_first(prefix + 1); k++)
        bit_set(rec->split_bits, k);

    // The 4 x 4 nodes around the camera on every level, widened by one where a finer window
    // ends on the same line, so that the levels nest without cracks.
    // A camera outside the terrain gets no windows: clamped to the border they would put the
    // finest nodes in a corner however far away it is.
    int cells = 1 << (D + 1);
    int inside = rec->camera_cell[0] >= 0 && rec->camera_cell[0] < cells && rec->camera_cell[1] >= 0 &&
                 rec->camera_cell[1] < cells;
    int fine_start[2] = {-1, -1}, fine_end[2] = {-1, -1};
    for (int level = D; level >= 1 && inside; level--) {
        int side = 1 << level, shift = D + 1 - level;
        int start[2], end[2];
        for (int a = 0; a < 2; a++) {
            if (side <= ground_ring_side) { // the window is the whole level
                start[a] = 0;
                end[a] = side;
            } else {
                int s = 1 << shift;
                int c = std::clamp(((rec->camera_cell[a] - s / 2) >> shift) - 1, 0, side - ground_ring_side);
                end[a] = c + ground_ring_side;
                if (2 * end[a] == fine_end[a])
                    end[a]++;
                end[a] = std::min(end[a], side);
                start[a] = c;
                if (2 * c == fine_start[a])
                    start[a]--;
                start[a] = std::max(start[a], 0);
            }
        }
        for (int z = start[1]; z < end[1]; z++)
            for (int x = start[0]; x < end[0]; x++)
                bit_set(rec->split_bits, ground_node_index(level, x, z));
        for (int a = 0; a < 2; a++) {
            fine_start[a] = start[a];
            fine_end[a] = end[a];
        }
    }
    refine(rec, 0, 0, 0);
}

void ground_fans_collect(track *rec, std::vector<ground_fan> *out)
{
    out->clear();
    if (!usable(rec))
        return;
    walk w{rec, out, rec->detail, 0, {}, {}};
    for (int k = 0; k < 3; k++) {
        w.eye[k] = rec->camera_pos[k];
        w.dir[k] = rec->camera_dir[k];
    }
    if (active(rec, 0, 0, 0) == 1)
        draw_node(w, 0, 0, 0);
}

void ground_frame_advance(track *rec)
{
    rec->ground_frame = rec->ground_frame >= 2147483647 || rec->ground_frame < 0 ? 1 : rec->ground_frame + 1;
}

void ground_fan_vertices(const track *rec, const ground_fan &fan, float position[][3], float uv[][2])
{
    int block_log2 = (fan.t < ground_fixed_level ? fan.t : ground_fixed_log2(rec)) + 1;
    float inverse = 1.0f / (float)(1 << block_log2);
    int bi = (fan.i[0] >> block_log2) << block_log2, bj = (fan.j[0] >> block_log2) << block_log2;
    float c = rec->cell_size;
    for (int k = 0; k < fan.count; k++) {
        position[k][0] = (float)fan.i[k] * c;
        position[k][1] = sample(rec, fan.i[k], fan.j[k]);
        position[k][2] = (float)fan.j[k] * c;
        uv[k][0] = (float)(fan.i[k] - bi) * inverse;
        uv[k][1] = (float)(fan.j[k] - bj) * inverse;
    }
}

int ground_texture_level(const track *rec, int level, int x, int z)
{
    int D = rec->detail;
    int tx = x << (D - level), tz = z << (D - level);
    int top = ground_ring_top(rec);
    for (int t = std::max(D - level, std::max(ground_texture_reduction, 0)); t <= top; t++) {
        int bx = (tx >> t) - ground_ring_origin(rec, t, rec->camera_cell[0]);
        int bz = (tz >> t) - ground_ring_origin(rec, t, rec->camera_cell[1]);
        if (bx < 0 || bz < 0 || bx >= ground_ring_side || bz >= ground_ring_side)
            continue;
        if (rec->ring_ready[t][bz][bx])
            return t;
    }
    return ground_fixed_level;
}

int ground_check_cracks(track *rec, int level, int x, int z)
{
    if (!usable(rec) || level >= rec->detail || active(rec, level, x, z) != 1)
        return 0;
    static const int border[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    int found = 0;
    for (int c = 0; c < 4; c++) {
        int cx = 2 * x + (c & 1), cz = 2 * z + (c >> 1);
        if (active(rec, level + 1, cx, cz) == 1) {
            found |= ground_check_cracks(rec, level + 1, cx, cz);
            continue;
        }
        // An inactive child: none of the finer nodes around its own children may be active.
        if (level + 2 > rec->detail)
            continue;
        for (const auto &b : border)
            if (active(rec, level + 2, 2 * cx + b[0], 2 * cz + b[1]) == 1) {
                found = 1;
                if (!crack_reported) {
                    crack_reported = 1;
                    tavl_log("Found a crack!\n");
                }
            }
    }
    return found;
}
