// The sample tracks' sun: their "lighting" files point the light and the lens flare toward
// it, and the sky box paints the sun's disc there.
#pragma once

constexpr double sample_sun[3] = {0.4, 0.8, 0.3};
