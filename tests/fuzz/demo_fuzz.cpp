// Demo files: the header and the riders it names, then the frames played back onto two
// riders driven from the file, with a skip forward and a rewind.
#include "tests/fuzz/fuzz_support.h"

#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "sim/bike.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <cstdlib>

namespace {

constexpr int frame_sets_max = 300;

void riders_setup()
{
    track_dirs = {"copperhollow", "pebblepit"};
    options.playback_demo_name = "@fuzz/input.kvdemo";
    race.time_trial = 0;
    race_net = {};
    race.step_counter = 0;
    if (!world_create())
        abort();
    pose_world = {1024, -20, nullptr};
    for (int i = 0; i < race_slots; i++) {
        race.riders[i] = nullptr;
        race.rider_kinds[i] = rider_kind_outside;
    }
    for (int slot : {0, 1}) {
        race.riders[slot] = rider_create("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
        bike_disable(race.riders[slot]);
    }
    for (int slot = 0; slot < race_slots; slot++)
        engine_sound_volume(slot, -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    static bool ready = false;
    if (!ready) {
        riders_setup();
        ready = true;
    }
    std::string line(data, data + size);
    line = line.substr(0, line.find('\n'));
    demo_header header;
    demo_header_parse(line.c_str(), &header);

    fuzz_put("fuzz/input.kvdemo", data, size);
    race.step_counter = 0;
    if (demo_play_open()) {
        for (int k = 0; k < frame_sets_max; k++)
            demo_play_frames();
        demo_skip(1.0f);
        demo_skip(-2.0f);
        demo_play_frames();
    }
    demo_play_close();
    return 0;
}
