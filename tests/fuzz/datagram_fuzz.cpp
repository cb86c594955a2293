// Server datagrams: the input is a run of datagrams, each a 2-byte little-endian length and
// its bytes, handed to the multiplayer client in the middle of a race (its own rider in
// slot 0, a remote rider in slot 1), through a socket in memory.
#include "tests/fuzz/fuzz_support.h"

#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "net/client.h"
#include "sim/bike.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr size_t datagram_max = 1100;

struct memory_socket {
    std::deque<std::vector<uint8_t>> inbox;
    double now = 100;
};
memory_socket memory;

int memory_resolve(void *, net_address *out, const char *, int)
{
    *out = net_address_ipv4(0x7f000001, net_default_port);
    return 1;
}
int memory_open(void *) { return 3; }
int memory_send(void *, int, const void *, int n, const net_address &) { return n; }
int memory_recv(void *, int, void *buffer, int size, net_address *from)
{
    if (memory.inbox.empty())
        return -1;
    std::vector<uint8_t> d = std::move(memory.inbox.front());
    memory.inbox.pop_front();
    if (!d.empty())
        memcpy(buffer, d.data(), std::min(d.size(), (size_t)size));
    *from = net_address_ipv4(0x7f000001, net_default_port);
    return (int)d.size();
}
void memory_close(void *, int) {}
const char *memory_error(void *) { return nullptr; }
double memory_now(void *) { return memory.now; }

void riders_ready()
{
    for (int slot : {0, 1}) {
        if (!race.riders[slot]) {
            race.riders[slot] = rider_create("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
            bike_place(race.riders[slot], 500.0f + 10 * slot, 20, 500, 0);
        }
        race.rider_kinds[slot] = slot == 0 ? rider_kind_human : rider_kind_outside;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    static bool ready = false;
    if (!ready) {
        track_dirs = {"copperhollow", "pebblepit"};
        if (!world_create())
            abort();
        pose_world = {1024, -20, nullptr};
        net_io io;
        io.resolve = memory_resolve;
        io.open = memory_open;
        io.send = memory_send;
        io.recv = memory_recv;
        io.close = memory_close;
        io.error = memory_error;
        io.now = memory_now;
        net_socket_io = io;
        ready = true;
    }
    riders_ready();
    race.finish_laps = 2;
    race.step_counter = 100;

    // Connected and racing: id 0, session 3.
    net_client_reset();
    net = net_client{};
    race_net = race_network{};
    memory.inbox.clear();
    net_connect("127.0.0.1", nullptr);
    net_update();
    race_net.network_slot = 0;
    race_net.own_race_slot = 0;
    net.server_nonce = 1;
    net.session = 3;
    net.state = net_racing;

    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = std::min((size_t)(data[at] | data[at + 1] << 8), datagram_max);
        at += 2;
        n = std::min(n, size - at);
        memory.inbox.emplace_back(data + at, data + at + n);
        at += n;
    }
    for (int i = 0; i < 64 && !memory.inbox.empty() && net_server_set(); i++) {
        memory.now += 1.0 / 128;
        net_update();
        race.step_counter++;
    }
    net_client_reset();
    return 0;
}
