// Meshes for the data set's models: a few parametric solids (swept tubes, lathes, rounded
// blocks, prisms from outlines, boxes) built into triangle lists with texture coordinates, smooth
// normals and optional bone weights, and the ".qm" text the game reads them from.
// Every solid takes its place in a texture atlas as a rectangle of texture coordinates
// (v up, as the file stores it), and its detail (segments round and along) from the mesh's
// detail factor, so one builder function makes a model and its distance levels.
#pragma once
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct v3 {
    double x = 0, y = 0, z = 0;
};
inline v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline v3 operator-(v3 a) { return {-a.x, -a.y, -a.z}; }
inline v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline v3 operator*(double s, v3 a) { return a * s; }
inline double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(v3 a) { return std::sqrt(dot(a, a)); }
inline v3 normalise(v3 a)
{
    double l = length(a);
    return l > 1e-12 ? a * (1 / l) : v3{0, 1, 0};
}
inline v3 lerp(v3 a, v3 b, double t) { return a + (b - a) * t; }

// A rectangle of the texture atlas, texture coordinates as stored in the file (v = 1 at the top).
struct uv_rect {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
// The atlas cell (column, row) of a grid of n x n cells, rows counted from the picture's top,
// shrunk by a margin of a quarter cell width so that mip levels keep their colour.
uv_rect uv_cell(int column, int row, int n);

constexpr int skin_bones = 9;

struct mesh_vertex {
    v3 p, n;
    double u = 0, v = 0;
};
struct mesh {
    std::vector<mesh_vertex> vertices;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<float, skin_bones>> weights; // empty unless skinned
    double detail = 1; // 1 for the full model, less for the distance levels
};

// Segments of a solid: n scaled by the detail, never below the minimum.
int mesh_segments(const mesh &m, int n, int minimum = 3);

// One ring of a swept tube: centre and the two half-widths of its elliptic section (a along
// the sweep's side direction, b across it).
struct sweep_ring {
    v3 c;
    double a, b;
};
// A tube through the rings; side is a direction the section's first axis leans toward (it is
// made perpendicular to the path at each ring). caps closes both ends.
void mesh_sweep(mesh &m, const std::vector<sweep_ring> &rings, v3 side, int sides, uv_rect uv, bool caps = true);
// A round tube of one radius along a polyline.
void mesh_tube(mesh &m, const std::vector<v3> &path, double radius, int sides, uv_rect uv, bool caps = true);
// A solid of revolution: profile points (radius, distance along the axis) revolved about the
// axis through origin; ref is the direction of angle 0. A profile whose first and last
// points have radius 0 is closed; closed_loop joins the last point to the first.
void mesh_lathe(mesh &m, const std::vector<std::pair<double, double>> &profile, v3 origin, v3 axis, v3 ref, int sides,
                uv_rect uv, bool closed_loop = false);
// A rounded block (superquadric) of half-sizes r along the axes ex, ey, ez; roundness 1 is an
// ellipsoid, smaller values square it off (0.3 a soft-edged box).
void mesh_blob(mesh &m, v3 c, v3 r, v3 ex, v3 ey, v3 ez, double round_y, double round_xz, int segments, int rings,
               uv_rect uv);
inline void mesh_blob(mesh &m, v3 c, v3 r, double round_y, double round_xz, int segments, int rings, uv_rect uv)
{
    mesh_blob(m, c, r, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, round_y, round_xz, segments, rings, uv);
}
// A prism: a simple polygon (2D points, either winding) in the plane through origin spanned by
// eu and ev, extruded between d0 and d1 along the plane's normal eu x ev. The faces of the
// polygon map their extent onto cap, the sides onto side.
void mesh_prism(mesh &m, const std::vector<std::pair<double, double>> &outline, v3 origin, v3 eu, v3 ev, double d0,
                double d1, uv_rect cap, uv_rect side);
// A box of half-extents along three axes (any orthogonal frame).
void mesh_box(mesh &m, v3 c, v3 hx, v3 hy, v3 hz, uv_rect uv);
inline void mesh_box(mesh &m, v3 c, v3 half, uv_rect uv)
{
    mesh_box(m, c, {half.x, 0, 0}, {0, half.y, 0}, {0, 0, half.z}, uv);
}
// A flat quad, corners counter-clockwise as seen from the front, texture (u0, v0) at a.
void mesh_quad(mesh &m, v3 a, v3 b, v3 c, v3 d, uv_rect uv);

// Copies everything from vertex first_vertex and triangle first_triangle on, mirrored in
// x = 0 (windings turned so that the copy faces outward too).
void mesh_mirror_x(mesh &m, size_t first_vertex, size_t first_triangle);
// Moves every vertex from first_vertex on through f and recomputes the normals of the
// triangles from first_triangle on.
void mesh_apply(mesh &m, size_t first_vertex, size_t first_triangle, const std::function<v3(v3)> &f);
// Appends another mesh.
void mesh_append(mesh &m, const mesh &other);

// Bone weights from the bind position of each vertex (weights need not be normalised).
void mesh_skin(mesh &m, const std::function<std::array<float, skin_bones>(v3)> &weights);

// One part of a ".qm" file: material and mesh. shininess -1 makes an environment-mapped part.
struct qm_part {
    double shininess, env_intensity;
    double spec[3];
    const mesh *m;
};
// The file text: "QM1" without bones, "QM2" with 9 bones when the parts are skinned.
std::string qm_text(const std::vector<qm_part> &parts, const char *skeleton = nullptr);

struct builder;
// A model "stem.qm" and its distance levels "stem_lod5.qm" (from 32 ft) and "stem_lod6.qm"
// (from 64 ft), gzip members of the base archive: build fills the lit part and the
// environment-mapped part (left empty when the model has none) at each level's detail.
// With a skeleton name the parts are skinned (9 bones).
void mesh_put_model(builder &b, const std::string &stem, const std::function<void(mesh &lit, mesh &env)> &build,
                    const char *skeleton = nullptr);
