// The arctangent of a tile's grip, as the robots lean by it: every robot asks it for six points
// every step, of the few tiles there are, so each tile's is found once and kept while the
// tile's friction stays the same to the bit.
#pragma once

// std::atan(mu) for the tile (0..255; other values wrap as tile & 255).
float grip_angle_of_tile(int tile, float mu);
