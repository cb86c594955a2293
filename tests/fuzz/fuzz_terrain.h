// Loads and frees the terrain of the fuzz track.
#pragma once
#include "tests/fuzz/fuzz_support.h"
#include "track/terrain.h"

#include <memory>

inline void fuzz_terrain_load()
{
    static std::unique_ptr<track> record = std::make_unique<track>();
    terrain_load(record.get(), (std::string("@") + fuzz_track).c_str());
    terrain_free(record.get());
}
