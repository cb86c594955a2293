// The lean window's shortcut against the full computation: the side estimate keeps within
// its error of std::atan2 over every slope a bike meets, and whenever the shortcut says the
// window holds, the window computed with the exact side angle gives the wanted lean back
// (cases placed right at the window's ends included); nothing that is not finite, and no
// slope steeper than 45 degrees or facing down, is ever taken.
#include "sim/lean_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "data/vec.h"

namespace {

float full_window(float want, float lean, float y, float x, float grip)
{
    float side = std::atan2(y, x);
    return clampf(want, lean - side - grip, lean - side + grip);
}

uint32_t next_random(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

float uniform(uint32_t &state, float lo, float hi)
{
    return lo + (hi - lo) * (float)(next_random(state) >> 8) * (1.0f / 16777216.0f);
}

TEST(lean_window, EstimateKeepsWithinItsError)
{
    float worst = 0;
    for (float x : {1e-20f, 1e-3f, 0.3f, 1.0f, 7.5f, 1e4f, 1e20f})
        for (int k = -20000; k <= 20000; k++) {
            float y = x * (float)k / 20000;
            float side;
            ASSERT_TRUE(lean_window_side_estimate(y, x, &side)) << y << " " << x;
            worst = std::max(worst, std::fabs(side - std::atan2(y, x)));
        }
    EXPECT_LE(worst, lean_window_estimate_error);
    float side;
    for (auto [y, x] : {std::pair{1.0f, 0.0f}, {0.0f, 0.0f}, {1.01f, 1.0f}, {0.5f, -1.0f}, {NAN, 1.0f},
                        {1.0f, NAN}, {INFINITY, INFINITY}, {0.0f, INFINITY}, {-0.0f, -0.0f}})
        EXPECT_FALSE(lean_window_side_estimate(y, x, &side)) << y << " " << x;
}

TEST(lean_window, HoldsOnlyWhereTheFullWindowGivesTheWantBack)
{
    uint32_t state = 12345;
    int held = 0, tried = 0;
    for (int i = 0; i < 400000; i++) {
        float lean = uniform(state, -1.5f, 1.5f), grip = uniform(state, 0, 1.1780972f);
        float x = uniform(state, 0.01f, 2), y = x * uniform(state, -1, 1);
        float side = std::atan2(y, x);
        float want;
        switch (i % 4) {
        case 0: want = uniform(state, -3, 3); break;
        // Right at an end of the window, and a few units of the last place to either side.
        case 1: want = std::nextafter(lean - side - grip, (float)(i % 8 < 4 ? -10 : 10)); break;
        case 2: want = lean - side + grip; break;
        default: want = (lean - side - grip) + uniform(state, -3e-4f, 3e-4f); break;
        }
        tried++;
        if (!lean_window_holds(want, lean, y, x, grip))
            continue;
        held++;
        ASSERT_EQ(full_window(want, lean, y, x, grip), want) << want << " " << lean << " " << y << " " << x << " " << grip;
    }
    EXPECT_GT(held, tried / 16) << "the shortcut takes the plain cases";

    // Nothing that is not finite, and no negative grip (a window turned inside out).
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float v : bad) {
        EXPECT_FALSE(lean_window_holds(v, 0, 0, 1, 0.5f));
        EXPECT_FALSE(lean_window_holds(0, v, 0, 1, 0.5f));
        EXPECT_FALSE(lean_window_holds(0, 0, v, 1, 0.5f));
        EXPECT_FALSE(lean_window_holds(0, 0, 0, v, 0.5f));
        EXPECT_FALSE(lean_window_holds(0, 0, 0, 1, v));
    }
    EXPECT_FALSE(lean_window_holds(0, 0, 0, 1, -0.5f));
    EXPECT_TRUE(lean_window_holds(0, 0, 0, 1, 0.5f)) << "level ground, straight up, well inside";
}

} // namespace
