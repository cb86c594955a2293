// The kept grip angles: each is std::atan of the tile's friction to the last bit, found again
// when the friction changes in any bit, and kept apart per tile.
#include "sim/grip_angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(grip_angle, EveryAnswerIsTheArctangent)
{
    const float frictions[] = {0.8f, 0.8f, 1.1f, 0.0f, -0.0f, 0.0f, 1e-30f, 3.5f, -0.4f, INFINITY, NAN, 0.8f,
                               std::nextafter(0.8f, 1.0f), 0.8f};
    for (int tile : {0, 7, 255, 256 + 7, -1})
        for (float mu : frictions)
            EXPECT_TRUE(same_bits(grip_angle_of_tile(tile, mu), std::atan(mu))) << tile << " " << mu;
    // Tiles keep their own: one's change does not leak into another's.
    grip_angle_of_tile(3, 0.5f);
    grip_angle_of_tile(4, 2.0f);
    EXPECT_TRUE(same_bits(grip_angle_of_tile(3, 0.5f), std::atan(0.5f)));
    EXPECT_TRUE(same_bits(grip_angle_of_tile(4, 2.0f), std::atan(2.0f)));
}

} // namespace
