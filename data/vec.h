// The one vector vocabulary of the game: 3-vectors as a small record (`fvec3`) and as plain
// float arrays, 3 x 3 rotations, quaternions and clamps. Header-only and inline, so every
// module from the track up computes with the same operations in the same order: the race
// must replay bit for bit, so a caller that needs another order gets a named variant here
// rather than a private copy.
#pragma once

#include <cmath>

// Single precision on purpose: depths and thresholds (2^-20 and the rest) are tuned for floats.
struct fvec3 {
    float x = 0, y = 0, z = 0;
};

inline fvec3 operator+(fvec3 a, fvec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline fvec3 operator-(fvec3 a, fvec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline fvec3 operator-(fvec3 a) { return {-a.x, -a.y, -a.z}; }
inline fvec3 operator*(fvec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline fvec3 operator*(float s, fvec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline float fvec3_dot(fvec3 a, fvec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline fvec3 fvec3_cross(fvec3 a, fvec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float fvec3_length(fvec3 a) { return std::sqrt(fvec3_dot(a, a)); }
// The squared distance across the ground (x and z only).
inline float fvec3_ground_distance2(fvec3 a, fvec3 b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
}
inline bool fvec3_finite(fvec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline fvec3 fvec3_from(const float v[3]) { return {v[0], v[1], v[2]}; }
inline void fvec3_store(fvec3 v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The same operations on arrays of three, in the precision of the array.
template <typename T> inline T vec3_dot(const T a[3], const T b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
template <typename T> inline T vec3_length(const T a[3]) { return std::sqrt(vec3_dot(a, a)); }
inline void vec3_cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
inline void vec3_sub(const float a[3], const float b[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}
// Divides by the length (not a multiply by its inverse); a zero vector stays as it is.
inline void vec3_normalise(float v[3])
{
    float l = vec3_length(v);
    if (l > 0)
        for (int k = 0; k < 3; k++)
            v[k] /= l;
}

// A rotation is a 3 x 3 matrix row by row: world = rotation x local (+ position).
inline fvec3 mat3_apply(const float m[9], fvec3 v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
// The inverse rotation: local = rotation^T x world.
inline fvec3 mat3_transpose_apply(const float m[9], fvec3 v)
{
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// The rotation matrix of the unit quaternion (w, x, y, z).
inline void quat_to_matrix(float m[3][3], float w, float x, float y, float z)
{
    m[0][0] = 1 - 2 * y * y - 2 * z * z, m[0][1] = 2 * x * y - 2 * w * z, m[0][2] = 2 * x * z + 2 * w * y;
    m[1][0] = 2 * x * y + 2 * w * z, m[1][1] = 1 - 2 * x * x - 2 * z * z, m[1][2] = 2 * y * z - 2 * w * x;
    m[2][0] = 2 * x * z - 2 * w * y, m[2][1] = 2 * y * z + 2 * w * x, m[2][2] = 1 - 2 * x * x - 2 * y * y;
}

// x limited to lo..hi; NaN passes through.
inline float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// 0..1 for a parameter along an edge: NaN, -0 and everything below 0 give +0.
inline float clampf_unit(float s) { return s > 0 ? (s < 1 ? s : 1) : 0; }
// x limited to lo..hi with NaN counted as 0, where a value goes on to the dynamics library.
inline float clampf_nan_zero(float x, float lo, float hi) { return clampf(std::isnan(x) ? 0 : x, lo, hi); }
