// The kept arctangents of the tiles' grip.
#include "sim/grip_angle.h"

#include <cmath>
#include <cstring>

namespace {

struct grip_angle {
    bool found = false;
    float mu = 0, angle = 0;
};
grip_angle grip_angles[256];

} // namespace

float grip_angle_of_tile(int tile, float mu)
{
    grip_angle &g = grip_angles[tile & 255];
    // Compared bit for bit: a NaN is kept as well, and -0 is not +0.
    if (!g.found || std::memcmp(&g.mu, &mu, sizeof mu) != 0) {
        g.found = true;
        g.mu = mu;
        g.angle = std::atan(mu);
    }
    return g.angle;
}
