// The multiplayer client's state machine, stepped with an injected clock: first against a
// scripted socket, then against the scripted race server on loopback, with the table of
// faults it must survive.
#include "net/client.h"

#include "data/helpers.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/widget.h"
#include "track/track.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "tests/net/race_server.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Server messages are put together byte by byte, little-endian, and handed to net_update, after
// which the tests look at the client's globals, the console and what was sent. Two fixtures
// install their own net_io: one keeps datagrams in memory, the other uses real UDP sockets to a
// race_server in the same process. In both, time moves only when a step adds 1/128 second. The
// client's state is global, so reset_client runs around each test. game_set_up must run first,
// since it fills in the track hash that track messages carry.
bytes le(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// In calls such as cat({{2}, le(4)}) the inner {2} is a vector holding the one byte 2, not two
// bytes. The result here is 02 04 00 00 00, a type byte followed by its field.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The terminating zero is left out: a text in these messages runs to the end of the datagram.
bytes text(const char *t) { return bytes(t, t + strlen(t)); }

// Whether any console line holds the text.
bool console_has(const char *needle)
{
    for (const auto &line : console_ring.lines)
        if (strstr(line, needle))
            return true;
    return false;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int console_count(const char *needle)
{
    int n = 0;
    for (const auto &line : console_ring.lines)
        n += strstr(line, needle) != nullptr;
    return n;
}

// The track the server names, as the race loads it, and its hash.
const char *server_track = "pebblepit";
// Filled by game_set_up. hash_bytes copies it at the moment of the call, so a message built before
// that would carry twenty zeros.
uint8_t server_hash[20];
bytes hash_bytes() { return bytes(server_hash, server_hash + 20); }

// The game the client drives: the world, the track list, and the server's track loaded once
// offline so that its hash is known.
void game_set_up()
{
    ASSERT_TRUE(world_create());
    // The names the client may accept from a server. The unknown-track test relies on its name not
    // being in this list.
    track_dirs = {"copperhollow", "pebblepit"};
    options = game_options{};
    race_setup setup = race_setup_from_settings(nullptr, 0, 0, 0, 1, 0);
    setup.track = server_track;
    race_reset(setup);
    // Makes sure the hash copied next belongs to the server's track. With another track loaded,
    // every handshake would fail later as a modified track, far from the cause.
    ASSERT_STREQ(the_track.track_dir, server_track);
    memcpy(server_hash, the_track.track_hash, 20);
}

// A socket in memory: datagrams handed in by the test, everything sent kept.
struct script_socket {
    // Both this start and the step of 1/128 are exact in binary, so 128 steps add up to exactly
    // one second and the tests can count resends without rounding drift.
    double now = 1000.25;
    net_address server = net_address_ipv4(0x7f000001, net_default_port);
    std::deque<std::pair<net_address, bytes>> inbox;
    std::vector<bytes> sent;
    int resolve_ok = 1;
};
script_socket script;

// The address is written even when resolving is set to fail, so the client has to go by the return
// value.
int script_resolve(void *c, net_address *out, const char *, int)
{
    *out = static_cast<script_socket *>(c)->server;
    return static_cast<script_socket *>(c)->resolve_ok;
}
int script_open(void *) { return 3; }
int script_send(void *c, int, const void *b, int n, const net_address &)
{
    static_cast<script_socket *>(c)->sent.emplace_back((const uint8_t *)b, (const uint8_t *)b + n);
    return n;
}
// Behaves like a datagram socket: -1 when nothing waits, otherwise one whole datagram per call. At
// most size bytes are copied, but the full length is returned, so a longer datagram shows by a
// result above size.
int script_recv(void *c, int, void *buffer, int size, net_address *from)
{
    auto *s = static_cast<script_socket *>(c);
    if (s->inbox.empty())
        return -1;
    // The pair is copied out, not referenced, because pop_front destroys the element.
    auto [address, data] = s->inbox.front();
    s->inbox.pop_front();
    if (!data.empty())
        memcpy(buffer, data.data(), std::min((size_t)size, data.size()));
    *from = address;
    return (int)data.size();
}
void script_close(void *, int) {}
const char *script_error(void *) { return nullptr; }
double script_now(void *c) { return static_cast<script_socket *>(c)->now; }

// The client's own reset runs first, while net still holds what the last test left; the
// assignments then restore the defaults. The settings, timing_course and race.finish_laps are not
// touched here, so a test that changes those puts them back itself.
void reset_client()
{
    net_client_reset();
    net = net_client{};
    race_net = race_network{};
    options = game_options{};
    console_clear();
    race_free_riders(0);
    race.step_counter = 0;
    loop.menu_page = -1;
    pose_history_reset();
}

// Runs the client against script, with each message written by hand. A datagram given to
// from_server waits in the inbox until the next step, so several can be queued to arrive in the
// same update.
class ScriptedClient : public ::testing::Test {
  protected:
    // Runs once for the whole fixture. Both fixtures call it, so either can be run alone.
    static void SetUpTestSuite() { game_set_up(); }
    void SetUp() override
    {
        reset_client();
        script = script_socket{};
        net_io io;
        // Each script function gets this pointer back as its first argument and casts it. The
        // script is a global, so the pointer stays valid after the fixture is gone.
        io.context = &script;
        io.resolve = script_resolve;
        io.open = script_open;
        io.send = script_send;
        io.recv = script_recv;
        io.close = script_close;
        io.error = script_error;
        io.now = script_now;
        net_socket_io = io;
    }
    void TearDown() override { reset_client(); }

    void from_server(const bytes &b) { script.inbox.emplace_back(script.server, b); }
    void step(double dt = 1.0 / 128)
    {
        // The clock moves before the update, so the client sees the new time when it decides what
        // is due.
        script.now += dt;
        net_update();
    }
    // Searches from the newest backwards and returns a pointer into script.sent, or null. The next
    // datagram sent may move that vector's elements, so read the result before stepping again, or
    // fetch it anew.
    const bytes *last_sent_of(int type)
    {
        for (auto it = script.sent.rbegin(); it != script.sent.rend(); ++it)
            if (!it->empty() && (*it)[0] == type)
                return &*it;
        return nullptr;
    }
    int sent_of(int type)
    {
        int n = 0;
        for (const bytes &b : script.sent)
            n += !b.empty() && b[0] == type;
        return n;
    }
    // Through the handshake to racing, as id 0 with riders 0 (own) and 1 (remote).
    void to_racing(uint32_t id = 0)
    {
        // Each message gets its own step because the client takes the next one only in the state
        // the last one led to. In order: accept with id, nonce and version; track with session 3,
        // time limit, laps, gate drop, hash and name; the other rider; the own start position; and
        // the server's time, step 100.
        net_connect("127.0.0.1", nullptr);
        step();
        from_server(cat({{2}, le(id), le(0x5eed), le(4)}));
        step();
        from_server(cat({{4}, le(3), le(0), le(2), le(640), hash_bytes(), text("pebblepit")}));
        step();
        // The remote rider needs a slot other than the client's own: slot 0 when the client is id
        // 1, otherwise slot 1.
        uint32_t other = id == 1 ? 0 : 1;
        from_server(cat({{6}, le(3), le(other), text("crf250(2008)\n8\nBo")}));
        from_server(cat({{8}, le(3), le(id), text("crf250(2008)\n7\nAl")}));
        step();
        from_server(cat({{10}, le(3), le(100), le(0)}));
        step();
        ASSERT_EQ(net.state, net_racing);
    }
};

TEST_F(ScriptedClient, HandshakeThroughEveryState)
{
    net_connect("127.0.0.1", "hunter2");
    step();
    EXPECT_EQ(net.state, net_connecting);
    ASSERT_EQ(sent_of(msg_hello), 1);
    EXPECT_EQ((*last_sent_of(msg_hello))[1], 1); // a password is set
    EXPECT_TRUE(console_has("Contacting server"));
    EXPECT_EQ(race_net.online, 1);

    // Hellos once a second until the accept.
    for (int i = 0; i < 127; i++)
        step();
    // The first hello went out on the first step. After 127 more, 127/128 of a second has passed
    // and the next is not yet due; two further steps carry the clock over the second.
    EXPECT_EQ(sent_of(msg_hello), 1);
    step();
    step();
    EXPECT_EQ(sent_of(msg_hello), 2);

    from_server(cat({{2}, le(4), le(0xABCD0123), le(4)}));
    step();
    EXPECT_EQ(net.state, net_accepted);
    EXPECT_EQ(race_net.network_slot, 4);
    const bytes *info = last_sent_of(msg_client_info);
    ASSERT_NE(info, nullptr); // at once: the state change cleared the send time
    // The client's messages checked here carry its id at byte 1 and the server's nonce at byte 5,
    // with their own fields from byte 9. For this one that is the proof, worked out from the
    // password and the nonce.
    EXPECT_EQ(get_u32(info->data() + 1), 4u);
    EXPECT_EQ(get_u32(info->data() + 5), 0xABCD0123u);
    EXPECT_EQ(get_u32(info->data() + 9), password_proof("hunter2", 0xABCD0123));
    EXPECT_EQ(get_u32(info->data() + 17), net.client_nonce);
    EXPECT_TRUE(console_has("Sending client info"));

    // A track the list does not hold is refused; the known one is taken.
    from_server(cat({{4}, le(3), le(7680), le(2), le(900), hash_bytes(), text("pebblepit")}));
    step();
    EXPECT_EQ(net.state, net_track_known);
    EXPECT_STREQ(race_net.track, "pebblepit");
    EXPECT_EQ(race_net.gate_drop_step, 900);
    // The acknowledgment gives back the session, 3, which the track message announced.
    EXPECT_EQ(get_u32(last_sent_of(msg_track_ack)->data() + 9), 3u);
    EXPECT_TRUE(console_has("Sending track acknowledgment"));

    // The text holds bike, number and name, one per line. This valid entry for slot 2 goes first,
    // so the entry for slot 1 after it is refused for its order.
    from_server(cat({{6}, le(3), le(2), text("kx250f|@x|@y|@z|@w\n55\nCy")}));
    from_server(cat({{6}, le(3), le(1), text("yz\n1\nIgnored")}));  // not above the last slot
    from_server(cat({{6}, le(3), le(45), text("yz\n1\nIgnored")})); // outside the table
    from_server(cat({{6}, le(9), le(3), text("yz\n1\nIgnored")}));  // another session
    step();
    EXPECT_EQ(net.state, net_riders_arriving);
    EXPECT_EQ(race_net.lineup[2], lineup_network);
    EXPECT_EQ(race_net.lineup[1], lineup_empty);
    EXPECT_EQ(race_net.lineup[3], lineup_empty);
    EXPECT_STREQ(net.roster[2].name, "Cy");
    EXPECT_STREQ(net.roster[2].number, "55");
    EXPECT_EQ(get_u32(last_sent_of(msg_rider_ack)->data() + 13), 2u);
    EXPECT_TRUE(console_has("Sending bike acknowledgment 2"));

    from_server(cat({{8}, le(3), le(6), text("crf250(2008)\n7\nAl")}));
    step();
    EXPECT_EQ(net.state, net_race_loaded);
    EXPECT_EQ(race_net.own_race_slot, 6);
    // The race was reset from the network line-up: the player in his slot, the peer in his.
    ASSERT_TRUE(race.riders[4] && race.riders[2]);
    // Riders are indexed by network slot, here 4 from the accept, and not by the start position 6
    // that the last message gave.
    EXPECT_EQ(race.rider_kinds[4], rider_kind_human);
    EXPECT_EQ(race.rider_kinds[2], rider_kind_outside);
    EXPECT_EQ(race.riders[3], nullptr);
    EXPECT_EQ(race.gate_drop_step, 900);
    EXPECT_EQ(race_net.lineup[4], lineup_human);
    EXPECT_STREQ(net.roster[4].name, "Al");
    EXPECT_NE(last_sent_of(msg_ready), nullptr);

    // The first time message sets the local clock; later ones only raise the estimate.
    from_server(cat({{10}, le(3), le(500), le(0)}));
    step();
    EXPECT_EQ(net.state, net_racing);
    EXPECT_EQ(race.step_counter, 500);
    EXPECT_GE(net.server_step, 500);
    // The time limit travels in race steps: 7680 / 128 = 60 seconds.
    EXPECT_TRUE(console_has("1 minutes + 2 laps"));
    race.step_counter = 510;
    from_server(cat({{10}, le(3), le(520), le(505)}));
    step();
    EXPECT_EQ(race.step_counter, 510);
    EXPECT_EQ(net.server_step, 520 + 0); // raised, and counted on from the next update
    // The ping is the client's own step less the step the server echoed: 510 - 505 = 5.
    EXPECT_EQ(net.slot_ping[4], 5);

    // The password and its proof never reach the console or the log.
    EXPECT_FALSE(console_has("hunter2"));
}

TEST_F(ScriptedClient, StatesEveryFourthStepAndRemoteFramesApplied)
{
    to_racing();
    ASSERT_TRUE(race.riders[0] && race.riders[1]);
    script.sent.clear();
    // The race goes from step 100 to 116. The multiples of four on the way are 104, 108, 112 and
    // 116, hence four states.
    for (int i = 0; i < 16; i++) {
        race.step_counter++;
        step();
    }
    EXPECT_EQ(sent_of(msg_state), 4);
    const bytes *state = last_sent_of(msg_state);
    EXPECT_EQ(get_u32(state->data() + 17) % 4, 0u);
    // Byte 13 holds the last server step heard, the 100 of the single time message so far.
    EXPECT_EQ(get_u32(state->data() + 13), 100u);

    // A frame of the remote rider moves his bodies and fills his history.
    uint8_t frame[pose_frame_size];
    bike_place(race.riders[0], 300, 20, 300, 0);
    rider_pack_pose_frame(race.riders[0], frame);
    // The own bike served to make the frame and now moves away, so x near 300 on the remote rider
    // can come from the frame alone.
    bike_place(race.riders[0], 100, 20, 100, 0);
    const bytes f(frame, frame + pose_frame_size);
    // After session, server step, a zero and the entry count, each entry is a word, a step and a
    // frame. The word holds the slot in its low six bits and the ping above them: 1 | 20 << 6
    // gives slot 1 and ping 20. The second entry aims at the client's own slot and the third at
    // slot 50, outside the table of 40; both must be passed over while the first still counts.
    from_server(cat({{11}, le(3), le(200), le(0), le(3), le(1u | 20u << 6), le(150), f, le(0u), le(150), f,
                     le(50u), le(150), f}));
    step();
    EXPECT_EQ(race_net.slot_update_step[1], 150);
    EXPECT_EQ(net.slot_ping[1], 20);
    EXPECT_EQ(race_net.slot_update_step[0], 0); // own slot: not driven from outside
    EXPECT_EQ(pose_histories[1].steps[pose_histories[1].newest], 150);
    const dReal *p = dBodyGetPosition(race.riders[1]->bodies[0]);
    EXPECT_NEAR(p[0], 300, 1);
    // Not newer: nothing changes.
    from_server(cat({{11}, le(3), le(201), le(0), le(1), le(1u), le(150), bytes(pose_frame_size, 0)}));
    step();
    EXPECT_NEAR(dBodyGetPosition(race.riders[1]->bodies[0])[0], 300, 1);
    // Frames of nothing but zeros or ones still pose finite bodies.
    uint32_t at = 151;
    // Each pattern gets a newer step, 151, 152 and 153. With a repeated step the client would pass
    // the frame over as old, and the pattern would not be tested.
    for (uint8_t fill : {(uint8_t)0, (uint8_t)0xFF, (uint8_t)0x80}) {
        from_server(cat({{11}, le(3), le(202), le(0), le(1), le(1u), le(at++), bytes(pose_frame_size, fill)}));
        step();
        for (dBodyID b : race.riders[1]->bodies) {
            const dReal *q = dBodyGetQuaternion(b), *x = dBodyGetPosition(b), *v = dBodyGetLinearVel(b);
            for (int i = 0; i < 3; i++)
                EXPECT_TRUE(std::isfinite(x[i]) && std::isfinite(v[i]) && std::isfinite(q[i])) << (int)fill;
        }
    }
}

TEST_F(ScriptedClient, SpectatorFramesGoToTheHistoryOnly)
{
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(4)}));
    step();
    from_server(cat({{4}, le(3), le(0), le(2), le(640), hash_bytes(), text("pebblepit")}));
    step();
    from_server(cat({{6}, le(3), le(1), text("crf250(2008)\n8\nBo")}));
    // Start position 40 is the first past the grid's 0 to 39 and makes the client a spectator,
    // although its network slot is 0.
    from_server(cat({{8}, le(3), le(40), text("crf250(2008)\n7\nAl")}));
    step();
    ASSERT_EQ(race_net.own_race_slot, 40);
    from_server(cat({{10}, le(3), le(100), le(0)}));
    step();
    ASSERT_TRUE(race.riders[1]);
    const double before = dBodyGetPosition(race.riders[1]->bodies[0])[0];
    bytes f(pose_frame_size, 0);
    from_server(cat({{11}, le(3), le(200), le(0), le(1), le(1u), le(150), f}));
    step();
    EXPECT_EQ(race_net.slot_update_step[1], 150);
    // Compared exactly: the frame was taken, as the update step 150 shows, yet the body did not
    // move at all. A zero frame applied to it would have shifted it.
    EXPECT_EQ(dBodyGetPosition(race.riders[1]->bodies[0])[0], before);
    // No start position: no states go out.
    EXPECT_EQ(sent_of(msg_state), 0);
}

TEST_F(ScriptedClient, ServerStepsAndLapsAreBounded)
{
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(4)}));
    step();
    // As a signed number 0xFFFFFFFF would be -1, so each field has to be limited before it is
    // stored as an int.
    from_server(cat({{4}, le(3), le(0xFFFFFFFFu), le(0xFFFFFFFFu), le(0xFFFFFFFFu), hash_bytes(), text("pebblepit")}));
    step();
    EXPECT_EQ(net.time_limit, (int)net_steps_max);
    EXPECT_EQ(net.laps, (int)net_laps_max);
    EXPECT_EQ(race_net.gate_drop_step, (int)net_steps_max);
    from_server(cat({{8}, le(3), le(0), text("crf250(2008)\n7\nAl")}));
    step();
    ASSERT_EQ(net.state, net_race_loaded);
    from_server(cat({{10}, le(3), le(0xFFFFFFFFu), le(0xFFFFFFFFu)}));
    step();
    EXPECT_EQ(race.step_counter, (int)net_steps_max); // the race counts on from here safely
    EXPECT_EQ(net.server_step, (int)net_steps_max);
}

TEST_F(ScriptedClient, VersionMismatchDisconnectsAndGivesUpOnADeadServer)
{
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(3)}));
    step();
    EXPECT_TRUE(console_has("Server version does not match client version"));
    EXPECT_EQ(net.state, net_disconnecting);
    EXPECT_EQ(sent_of(msg_disconnect), 1);
    // The first disconnect went out at once. These 258 steps pass the marks at one and two
    // seconds, which makes three; the 128 after them bring the wait just over three seconds, where
    // the client gives up.
    for (int i = 0; i < 128 * 2 + 2; i++)
        step();
    EXPECT_EQ(sent_of(msg_disconnect), 3); // once a second
    for (int i = 0; i < 128; i++)
        step();
    EXPECT_EQ(net.socket, -1);
    EXPECT_FALSE(net_server_set());
    EXPECT_TRUE(console_has("No answer from server - disconnected"));
}

TEST_F(ScriptedClient, UnknownTrackAndModifiedTrackDisconnect)
{
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(4)}));
    step();
    from_server(cat({{4}, le(3), le(0), le(2), le(640), bytes(20, 7), text("../../etc")}));
    step();
    EXPECT_TRUE(console_has("Can't find track '../../etc'"));
    EXPECT_EQ(net.state, net_disconnecting);

    reset_client();
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(4)}));
    step();
    // This time the name is known and only the hash, twenty bytes of 7, is wrong, so the refusal
    // has to come from comparing hashes.
    from_server(cat({{4}, le(3), le(0), le(2), le(640), bytes(20, 7), text("pebblepit")}));
    step();
    from_server(cat({{8}, le(3), le(0), text("crf250(2008)\n7\nAl")}));
    step();
    EXPECT_TRUE(console_has("Client track modified - does not match server's track (pebblepit)"));
    EXPECT_EQ(net.state, net_disconnecting);
    // The server's disconnect ends it at once.
    from_server({15});
    step();
    EXPECT_EQ(net.socket, -1);
    EXPECT_TRUE(console_has("Disconnected"));
}

TEST_F(ScriptedClient, OrderedMessagesCarryTheCurrentIdAndWaitForTheirAck)
{
    net_connect("127.0.0.1", nullptr);
    step();
    // Before the accept there is no id to carry: refused, so nothing blocks the channel.
    EXPECT_FALSE(net_connected());
    net_queue_chat("too early");
    EXPECT_TRUE(net.outgoing.empty());
    EXPECT_TRUE(console_has("Not connected to server"));
    from_server(cat({{2}, le(9), le(0x77), le(4)}));
    step();
    EXPECT_TRUE(net_connected());
    // Longer than a chat line may be: the message goes out cut to chat_text_max characters.
    net_queue_chat(std::string(500, 'c').c_str());
    net_queue_chat("second");
    ASSERT_EQ(net.outgoing.size(), 2u);
    step();
    const bytes *head = last_sent_of(msg_reliable);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(get_u32(head->data() + 1), 9u);
    EXPECT_EQ(get_u32(head->data() + 5), 0x77u);
    EXPECT_EQ(get_u32(head->data() + 9), 0u);
    // An ordered message has its number at byte 9, the inner type at byte 13 and the content from
    // byte 14.
    EXPECT_EQ((*head)[13], inner_chat);
    EXPECT_EQ(head->size(), (size_t)msg_reliable_header + chat_text_max);
    // Only the head goes out, again every half second, until its ack.
    for (int i = 0; i < 64; i++)
        step();
    // Sixty-four steps are exactly half a second, and at that point the second sending has not
    // gone out; the next two steps bring it.
    EXPECT_EQ(sent_of(msg_reliable), 1);
    step();
    step();
    EXPECT_EQ(sent_of(msg_reliable), 2);
    from_server(cat({{18}, le(1)})); // not the head's number
    step();
    EXPECT_EQ(net.outgoing.size(), 2u);
    // The acknowledgment of number 0 frees the head, and \"second\" goes out as number 1. It stays
    // in the queue, hence the size of 1, because its own acknowledgment has not come.
    from_server(cat({{18}, le(0)}));
    step();
    step();
    EXPECT_EQ(net.outgoing.size(), 1u);
    head = last_sent_of(msg_reliable);
    EXPECT_EQ(get_u32(head->data() + 9), 1u);
    EXPECT_EQ(std::string(head->begin() + 14, head->end()), "second");
}

TEST_F(ScriptedClient, OrderedMessagesDeliveredInOrderOnce)
{
    to_racing();
    auto chat = [&](uint32_t n, const char *t) { from_server(cat({{17}, le(n), {19}, text(t)})); };
    for (uint32_t n = 0; n < 5; n++)
        chat(n, ("line " + std::to_string(n)).c_str());
    step();
    EXPECT_EQ(net.next_in, 5u);
    // With 5 expected, 7 is kept and its copy dropped. Then 5 arrives and is delivered, 6 is
    // delivered and releases 7, and 3 is dropped as old. The next number expected is therefore 8.
    chat(7, "seven");
    chat(7, "seven");
    chat(5, "five");
    chat(6, "six");
    chat(3, "old");
    step();
    EXPECT_EQ(net.next_in, 8u);
    EXPECT_EQ(console_count("seven"), 1);
    EXPECT_EQ(console_count("five"), 1);
    EXPECT_EQ(console_count("old"), 0);
    EXPECT_TRUE(net.incoming.empty());
    // Every one acknowledged with its own number.
    int acks = 0;
    for (const bytes &b : script.sent)
        acks += b[0] == msg_reliable_ack;
    // Five in order and five out of order. The copy of 7 and the old 3 are acknowledged too: a
    // sender that missed the first acknowledgment would otherwise repeat its message and hold up
    // those behind it.
    EXPECT_EQ(acks, 10);
    // In order: five before six before seven.
    int five = -1, six = -1, seven = -1;
    for (int k = 1; k <= 5; k++) {
        const char *line = console_shown_line(k);
        if (line && strstr(line, "five")) five = k;
        if (line && strstr(line, "six")) six = k;
        if (line && strstr(line, "seven")) seven = k;
    }
    EXPECT_GT(five, six);
    EXPECT_GT(six, seven);
}

TEST_F(ScriptedClient, ServerFullKeepsTheHellosGoing)
{
    net_connect("127.0.0.1", nullptr);
    step();
    from_server({1});
    for (int i = 0; i < 130; i++)
        step();
    EXPECT_TRUE(console_has("Server is full"));
    EXPECT_EQ(net.state, net_connecting);
    EXPECT_EQ(sent_of(msg_hello), 2);
}

TEST_F(ScriptedClient, AFloodIsTakenAFewThousandAStep)
{
    net_connect("127.0.0.1", nullptr);
    step();
    for (int i = 0; i < net_receive_max + 1000; i++)
        from_server({1});
    step();
    // One update takes at most net_receive_max datagrams, so a flood cannot hold up a frame. The
    // 1000 left over stay in the socket for the next update, and the count runs on across both.
    EXPECT_EQ(net.faults.handled, net_receive_max);
    EXPECT_EQ(script.inbox.size(), 1000u);
    step();
    EXPECT_EQ(net.faults.handled, net_receive_max + 1000);
}

TEST_F(ScriptedClient, ChangedRiderInfoWaitsForTheBikeSetupPage)
{
    to_racing();
    snprintf(settings.name.text, sizeof settings.name.text, "%s", "Renamed");
    net.rider_info_changed = 1;
    // An open page holds the message back, and the flag stays set until the page closes, so one
    // message carries the finished changes.
    loop.menu_page = 7; // Bike Setup still open
    step();
    EXPECT_TRUE(net.outgoing.empty());
    loop.menu_page = -1;
    step();
    ASSERT_EQ(net.outgoing.size(), 1u);
    EXPECT_EQ(net.outgoing.front().message[0], inner_rider_info);
    const std::string info(net.outgoing.front().message.begin() + 1, net.outgoing.front().message.end());
    EXPECT_NE(info.find("\nRenamed"), std::string::npos) << info;
    EXPECT_EQ(net.rider_info_changed, 0);
    step();
    const bytes *sent = last_sent_of(msg_reliable);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ((*sent)[13], inner_rider_info);
    // reset_client leaves the settings alone, so the name is cleared here for the tests that
    // follow.
    settings.name.text[0] = 0;
}

TEST_F(ScriptedClient, CheckpointPassagesAreReportedInOrder)
{
    to_racing();
    rider *own = race.riders[0];
    ASSERT_TRUE(own);
    timing_course.checkpoint_count = 4;
    timing_course.first_lap_length = 4;
    timing_course.lap_length = 4;
    race.finish_laps = 2;
    rider_set_checkpoint_step(own, 0, 700);
    rider_set_checkpoint_step(own, 1, 820);
    // Keeps the two passages just written, indices 0 and 1.
    rider_truncate_checkpoints(own, 2);
    step();
    ASSERT_EQ(net.outgoing.size(), 1u);
    const std::vector<uint8_t> &m = net.outgoing.front().message;
    // The type byte, then session, passage and step of four bytes each: 1 + 3 * 4 = 13. That is
    // room for a single record, passage 1 at step 820.
    ASSERT_EQ(m.size(), 13u);
    EXPECT_EQ(m[0], inner_checkpoints);
    EXPECT_EQ(get_u32(m.data() + 1), net.session);
    EXPECT_EQ(get_u32(m.data() + 5), 1u);   // passage 1
    EXPECT_EQ(get_u32(m.data() + 9), 820u); // at its step
    step();
    EXPECT_EQ(net.outgoing.size(), 1u); // nothing new to report
    // These race globals outlive the test and reset_client does not touch them.
    timing_course = checkpoint_course{};
    race.finish_laps = 0;
}

TEST_F(ScriptedClient, ServerOptionSwitchesArcadeOff)
{
    to_racing();
    settings.arcade.index = 1;
    rider_set_arcade(race.riders[0], 1);
    // One letter longer than the real option: the name has to match as a whole, not just at its
    // start.
    from_server(cat({{17}, le(0), {24}, text("no_arcadex")}));
    step();
    EXPECT_EQ(net.no_arcade, 0);
    from_server(cat({{17}, le(1), {24}, text("no_arcade")}));
    step();
    EXPECT_EQ(net.no_arcade, 1);
    EXPECT_EQ(rider_get_arcade(race.riders[0]), 0);
    EXPECT_TRUE(console_has("Arcade physics disabled"));
}

TEST_F(ScriptedClient, RestartLeadsBackThroughTheTrack)
{
    to_racing();
    // The session is 3, so a restart to 2 is an old or repeated message.
    from_server(cat({{14}, le(2)})); // not newer
    step();
    EXPECT_EQ(net.state, net_racing);
    from_server(cat({{14}, le(4)}));
    step();
    EXPECT_EQ(net.state, net_restarting);
    // A little over a second without a new track message, during which the client sends its
    // restart message carrying the new session, 4.
    for (int i = 0; i < 130; i++)
        step();
    EXPECT_EQ(get_u32(last_sent_of(msg_restart)->data() + 9), 4u);
    EXPECT_TRUE(console_has("Sending restart"));
    from_server(cat({{4}, le(4), le(0), le(3), le(640), hash_bytes(), text("pebblepit")}));
    step();
    EXPECT_EQ(net.state, net_track_known);
    // The last race's start position and server step are dropped, 40 standing for no position,
    // until the new session supplies its own.
    EXPECT_EQ(race_net.own_race_slot, 40);
    EXPECT_EQ(net.server_step, 0);
}

TEST_F(ScriptedClient, RequestRestartDisconnectAndShutDown)
{
    to_racing();
    net_request_restart();
    const bytes *request = last_sent_of(msg_restart_request);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(get_u32(request->data() + 9), 1u);
    EXPECT_TRUE(console_has("Requesting restart"));
    net_disconnect_request();
    EXPECT_EQ(net.state, net_disconnecting);
    // Shutting down does not wait for the server's answer: the disconnect goes out as the last
    // datagram and the socket closes in the same call.
    net_shutdown();
    EXPECT_EQ(net.socket, -1);
    EXPECT_EQ(race_net.online, 0);
    EXPECT_EQ(race_net.network_slot, 40);
    EXPECT_EQ(script.sent.back()[0], msg_disconnect);
    // While still connecting, Disconnect resets at once.
    net_connect("127.0.0.1", nullptr);
    step();
    net_disconnect_request();
    EXPECT_EQ(net.socket, -1);
}

TEST_F(ScriptedClient, ResolveFailureClearsTheServer)
{
    script.resolve_ok = 0;
    // The address is still filled in by script_resolve, so this shows that the client heeds the
    // failure and not the address.
    net_connect("nowhere", nullptr);
    step();
    EXPECT_TRUE(console_has("Can't resolve address"));
    EXPECT_FALSE(net_server_set());
    EXPECT_EQ(net.socket, -1);
}

TEST_F(ScriptedClient, FakeLagHoldsAndFakeLossDrops)
{
    options.fake_lag = 0.2;
    net_connect("127.0.0.1", nullptr);
    step();
    from_server(cat({{2}, le(0), le(1), le(4)}));
    // The accept is picked up by the next step, so its delay counts from that step's clock. A lag
    // of 0.2 s is 25.6 steps, so it is let through 26 steps later, at 0.203 s, inside the two-step
    // margin checked below.
    const double arrived = script.now + 1.0 / 128;
    // The limit of one second lets a client that loses the held datagram fail the test instead of
    // looping for good.
    while (net.state == net_connecting && script.now < arrived + 1)
        step();
    EXPECT_EQ(net.state, net_accepted);
    EXPECT_GE(script.now - arrived, 0.2 - 1e-9);
    EXPECT_LT(script.now - arrived, 0.2 + 2.0 / 128);

    reset_client();
    // A fixed seed makes the losses the same on each run. The reset before it has also cleared the
    // lag, so this part tests loss alone.
    rand15_seed(1);
    options.fake_loss = 100;
    net_connect("127.0.0.1", nullptr);
    step();
    for (int i = 0; i < 1000; i++)
        from_server({1});
    step();
    EXPECT_GE(net.faults.fake_dropped, 990);
}

TEST_F(ScriptedClient, IncomingQueueIsCapped)
{
    to_racing();
    // Number 0 is left out, so none of these can be delivered. The first net_incoming_cap are kept
    // and as many again are dropped and counted as queue_full.
    for (uint32_t n = 1; n <= 2 * net_incoming_cap; n++)
        from_server(cat({{17}, le(n), {19}, text("ahead")}));
    step();
    EXPECT_EQ((int)net.incoming.size(), net_incoming_cap);
    EXPECT_EQ(net.faults.queue_full, net_incoming_cap);
    // The missing one arrives: everything queued is delivered, the rest comes again later.
    from_server(cat({{17}, le(0), {19}, text("first")}));
    step();
    // Number 0 releases 1 to net_incoming_cap, so the next expected is one above the cap. The
    // dropped ones start just there and can be sent again without a gap.
    EXPECT_EQ(net.next_in, (uint32_t)net_incoming_cap + 1);
    EXPECT_TRUE(net.incoming.empty());
}

// Against the scripted race server on loopback, with the clock still the test's own.
struct clock_context {
    double now = 500;
};
clock_context loop_clock_value;
double loop_now(void *c) { return static_cast<clock_context *>(c)->now; }

// Runs the client over real sockets against a race_server stepped in the same thread. Only the
// clock is replaced, so resends and timeouts take test steps, not real waiting time.
class LoopbackClient : public ::testing::Test {
  protected:
    race_server server;
    static void SetUpTestSuite() { game_set_up(); }
    void SetUp() override
    {
        reset_client();
        loop_clock_value = clock_context{};
        net_io io = net_io_posix();
        io.context = &loop_clock_value;
        io.now = loop_now;
        net_socket_io = io;
        server.track = server_track;
        memcpy(server.hash, server_hash, 20);
        // Port 0 lets the system choose a free one, and connect() puts the port that was chosen
        // into the address.
        ASSERT_TRUE(race_server_open(&server, 0));
        ASSERT_GT(server.port, 0);
    }
    void TearDown() override
    {
        // The client shuts down while the server's socket is still open, and before reset_client
        // overwrites its state.
        net_shutdown();
        reset_client();
        race_server_close(&server);
    }
    void step(int n = 1)
    {
        // The server reads and ticks before the client updates, so what it sends in a step can
        // reach the client in that same step. The client's reply is read in the next one.
        for (int i = 0; i < n; i++) {
            loop_clock_value.now += 1.0 / 128;
            race_server_poll(&server);
            race_server_tick(&server);
            net_update();
            // The race step that follows the client's in the frame loop.
            if (net.server_step > 0)
                race.step_counter++;
        }
    }
    // Steps as the frame loop runs them: the client's update, then the race step once the
    // server's step is known.
    void race_steps(int n)
    {
        // Unlike step, this runs the real race step, which moves the riders and applies the start
        // rules, instead of only counting it.
        for (int i = 0; i < n; i++) {
            loop_clock_value.now += 1.0 / 128;
            race_server_poll(&server);
            race_server_tick(&server);
            net_update();
            if (net.server_step > 0)
                race_step();
        }
    }
    void connect(const char *password = nullptr)
    {
        std::string name = "127.0.0.1:" + std::to_string(server.port);
        net_connect(name.c_str(), password);
    }
    void to_racing()
    {
        connect();
        // Gives up after 400 steps, about three seconds of test time. Waiting for server_step as
        // well makes sure that a time message has come.
        for (int i = 0; i < 400 && !(net.state == net_racing && net.server_step > 0); i++)
            step();
        ASSERT_EQ(net.state, net_racing);
    }
    // Sends raw datagrams from the server, as many as the socket buffer surely holds at a
    // time, and lets the client drain them.
    void send_raw(const std::vector<bytes> &datagrams)
    {
        // The datagrams go to the address the server knows for rider 0, so the client has to be
        // connected as that rider.
        net_address client = server.riders[0].address;
        size_t i = 0;
        while (i < datagrams.size()) {
            for (int k = 0; k < 32 && i < datagrams.size(); k++, i++)
                race_server_send(&server, client, datagrams[i].data(), (int)datagrams[i].size(), 1);
            step();
        }
        step();
    }
};

TEST_F(LoopbackClient, HandshakeRaceChatAndRecords)
{
    server.password = "open sesame";
    uint8_t frame[pose_frame_size] = {};
    race_server_bot(&server, 5, "crf250(2008)\n21\nBot", frame, 1);
    connect("open sesame");
    for (int i = 0; i < 400 && !(net.state == net_racing && net.server_step > 0); i++)
        step();
    ASSERT_EQ(net.state, net_racing);
    EXPECT_FALSE(console_has("open sesame"));
    ASSERT_EQ(race_net.network_slot, 0);
    EXPECT_EQ(race_net.lineup[5], lineup_network);
    EXPECT_STREQ(net.roster[5].name, "Bot");
    ASSERT_TRUE(race.riders[0] && race.riders[5]);

    // The bot moves; the client sees it move.
    for (int k = 1; k <= 8; k++) {
        // The own bike serves as a model: it is placed and packed, and the frame is given to the
        // bot. The last placing is at 200 + 5 * 8 = 240, where the client's copy of the bot must
        // end up. The bike is then moved back to 100, so the two cannot be mistaken for each
        // other.
        bike_place(race.riders[0], 200.0f + 5 * k, 20, 200, 0);
        rider_pack_pose_frame(race.riders[0], frame);
        race_server_bot(&server, 5, "", frame, (uint32_t)(net.server_step + 4 * k));
        step(4);
    }
    bike_place(race.riders[0], 100, 20, 100, 0);
    EXPECT_NEAR(dBodyGetPosition(race.riders[5]->bodies[0])[0], 240, 2);
    EXPECT_GE(server.riders[0].states, 8u); // one every fourth step

    // Chat goes round through the server, in order.
    net_queue_chat("hello");
    net_queue_chat("world");
    step(200);
    ASSERT_EQ(server.chat.size(), 2u);
    EXPECT_TRUE(console_has(": hello"));
    EXPECT_TRUE(console_has(": world"));

    // A checkpoint record for the bot reaches his progress.
    timing_course.checkpoint_count = 4;
    timing_course.first_lap_length = 4;
    timing_course.lap_length = 4;
    race.finish_laps = 2;
    // Session, a count of one, then slot 5, passage 2 and step 900. Passages count from 0, so the
    // rider has passed three once this is applied.
    bytes records = cat({le(server.session), le(1), le(5), le(2), le(900)});
    race_server_queue(&server, 0, inner_checkpoints, records.data(), (int)records.size());
    step(10);
    EXPECT_EQ(rider_checkpoints_passed(race.riders[5]), 3);
    EXPECT_EQ(rider_checkpoint_step(race.riders[5], 2), 900);

    // A restart request comes back as a restart and a new race.
    uint32_t session = server.session;
    net_request_restart();
    // The client is still racing when the request goes out, so the state alone would end this loop
    // at once. The raised session shows that the new race has begun.
    for (int i = 0; i < 600 && !(net.state == net_racing && server.session == session + 1 && net.server_step > 0); i++)
        step();
    EXPECT_EQ(net.session, session + 1);
    EXPECT_EQ(net.state, net_racing);
    EXPECT_TRUE(race.riders[0] && race.riders[5]);
    EXPECT_EQ(race.step_counter > 0, true);

    // Disconnect: the server answers and the client rests.
    net_disconnect_request();
    step(200);
    EXPECT_EQ(net.socket, -1);
    EXPECT_FALSE(server.riders[0].used);
    timing_course = checkpoint_course{};
    race.finish_laps = 0;
}

TEST_F(LoopbackClient, WrongPasswordEndsInDisconnecting)
{
    server.password = "right";
    connect("wrong");
    // About 2.3 seconds: time for the refusal to arrive, but less than the client takes to give up
    // on a disconnect, so the state can still be seen.
    step(300);
    EXPECT_TRUE(console_has("Wrong password"));
    EXPECT_FALSE(console_has("right"));
    EXPECT_FALSE(console_has("wrong"));
    EXPECT_EQ(net.state, net_disconnecting);
}

// What the client did with a row's datagrams: the change of its counts.
net_fault_counts count_change(const net_fault_counts &a, const net_fault_counts &b)
{
    net_fault_counts d;
    d.handled = b.handled - a.handled;
    d.foreign = b.foreign - a.foreign;
    d.oversized = b.oversized - a.oversized;
    d.short_message = b.short_message - a.short_message;
    d.ignored = b.ignored - a.ignored;
    d.bad_id = b.bad_id - a.bad_id;
    d.bad_position = b.bad_position - a.bad_position;
    d.bad_slot = b.bad_slot - a.bad_slot;
    d.state_cut = b.state_cut - a.state_cut;
    d.records_cut = b.records_cut - a.records_cut;
    d.bad_checkpoint = b.bad_checkpoint - a.bad_checkpoint;
    d.reliable_dropped = b.reliable_dropped - a.reliable_dropped;
    d.queue_full = b.queue_full - a.queue_full;
    d.delivered = b.delivered - a.delivered;
    d.fake_dropped = b.fake_dropped - a.fake_dropped;
    d.silent = b.silent - a.silent;
    return d;
}

// The faults, one row each: what is sent (the row gives the number of datagrams aimed at the
// client), and what the client must have done with it. The client never crashes, keeps
// its queues within their caps, stays in the race unless the row ends it, and says so on
// the console.
TEST_F(LoopbackClient, FaultsSurvived)
{
    rand15_seed(7);
    uint8_t zero_frame[pose_frame_size] = {};
    race_server_bot(&server, 1, "crf250(2008)\n8\nBo", zero_frame, 1);
    uint32_t session = 0;
    auto raw = [&](const std::vector<bytes> &list) {
        send_raw(list);
        return (int)list.size();
    };
    // The shortest length at which a message of each type has all its fixed fields. A state has
    // its type and four words, 1 + 4 * 4 = 17; a track message adds the 20-byte hash to that, 37.
    auto fixed = [](int type) {
        switch (type) {
        case msg_accept: case msg_time: return 13;
        case msg_track_info: return 37;
        case msg_rider_info: case msg_race_start: return 9;
        case msg_state: return 17;
        case msg_restart: case msg_reliable_ack: return 5;
        case msg_reliable: return 6;
        default: return 1;
        }
    };
    // act sends the row's datagrams and returns how many; check gets the change in the counts and
    // that number. A row with before_racing set starts without a connection, and one with
    // stays_racing cleared may leave the race.
    struct row {
        const char *name;
        int before_racing;
        std::function<int()> act;
        std::function<void(const net_fault_counts &, int sent)> check;
        int stays_racing = 1;
    };
    // The rows share one client and run in order, so some depend on earlier ones: the checkpoint
    // rows, for example, expect the progress the first of them made.
    const std::vector<row> table = {
        {"an accepted id above 39", 1,
         [&] {
             server.id_offset = 40; // the first id past the table
             connect();
             int before = server.sent;
             // 300 steps hold the hellos at about 0, 1 and 2 seconds. Each is answered with id 40,
             // so the count of refusals must equal what the server sent.
             step(300);
             server.id_offset = 0;
             return server.sent - before;
         },
         [&](const net_fault_counts &d, int sent) {
             EXPECT_EQ(d.bad_id, sent);
             EXPECT_GE(d.bad_id, 2);
             EXPECT_EQ(net.state, net_connecting);
             EXPECT_EQ(race_net.network_slot, 40);
             EXPECT_TRUE(console_has("Server gave client id 40 - refused"));
         },
         0},
        {"short datagrams", 0,
         [&] {
             // Each length from a lone type byte to one short of the fixed part: 12 + 16 + 4 + 5 +
             // 4 = 41 datagrams.
             std::vector<bytes> out;
             for (int type : {msg_time, msg_state, msg_restart, msg_reliable, msg_reliable_ack})
                 for (int n = 1; n < fixed(type); n++) {
                     bytes b(n, 0);
                     b[0] = (uint8_t)type;
                     out.push_back(b);
                 }
             return raw(out);
         },
         [&](const net_fault_counts &d, int sent) {
             EXPECT_EQ(d.short_message, sent);
             EXPECT_TRUE(console_has("Short message from server"));
         }},
        {"oversized datagrams", 0, [&] { return raw(std::vector<bytes>(5, bytes(1500, msg_server_text))); },
         [&](const net_fault_counts &d, int sent) {
             EXPECT_EQ(d.oversized, sent); // the server text inside is never read
             EXPECT_TRUE(console_has("Oversized datagram (1500 bytes) dropped"));
         }},
        {"reordered and duplicated ordered messages", 0,
         [&] {
             // Offset 2 is kept, its copy dropped, 1 kept, and 0 then releases all three. The last
             // 0 and 1 come too late, so three are delivered and three dropped.
             uint32_t n = net.next_in;
             std::vector<bytes> out;
             for (uint32_t k : {2u, 2u, 1u, 0u, 0u, 1u})
                 out.push_back(cat({{17}, le(n + k), {19}, text(("order " + std::to_string(k)).c_str())}));
             return raw(out);
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.delivered, 3);
             EXPECT_EQ(d.reliable_dropped, 3);
             EXPECT_EQ(console_count("order 0"), 1);
             EXPECT_EQ(console_count("order 2"), 1);
         }},
        {"a state entry count past the datagram", 0,
         [&] {
             // Claims a million entries but holds only the start of one, with 10 bytes of its
             // frame.
             return raw({cat({{11}, le(session), le(net.highest_server_step + 1), le(0), le(1000000), le(1), le(0),
                              bytes(10, 0)})});
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.state_cut, 1);
             EXPECT_TRUE(console_has("State packet too small"));
         }},
        {"state entries for slots above 39", 0,
         [&] {
             bytes entries;
             // 40 is the first slot past the table and 63 the highest that six bits can name. The
             // very high step keeps the entries from being passed over as old.
             for (uint32_t slot : {40u, 41u, 63u})
                 entries = cat({entries, le(slot), le(1u << 30), bytes(pose_frame_size, 0xFF)});
             return raw({cat({{11}, le(session), le(net.highest_server_step), le(0), le(3), entries})});
         },
         [&](const net_fault_counts &d, int) { EXPECT_EQ(d.bad_slot, 3); }},
        {"lap records whose count runs past the datagram", 0,
         [&] {
             // The count claims over four thousand million records. One whole record follows, slot
             // 1 at passage 1 and step 700, and then two stray bytes that are too few for another.
             return raw({cat({{17}, le(net.next_in), {21}, le(session), le(0xFFFFFFFFu), le(1), le(1), le(700), {9, 9}})});
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.records_cut, 1);
             EXPECT_EQ(rider_checkpoints_passed(race.riders[1]), 2); // the one record inside is applied
             EXPECT_TRUE(console_has("Checkpoint records cut to the datagram (1 of 4294967295)"));
         }},
        {"checkpoint indices out of range", 0,
         [&] {
             // Indices 0 to 7 are valid. The three records try 8, the first past the end, then a
             // huge one, and 0xFFFFFFFF, which is -1 as an int. The progress of 2 from the row
             // before must stay as it was.
             return raw({cat({{17}, le(net.next_in), {21}, le(session), le(3), le(1), le(8), le(1), le(1),
                              le(2000000000u), le(1), le(1), le(0xFFFFFFFFu), le(1)})});
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.bad_checkpoint, 3);
             EXPECT_EQ(rider_checkpoints_passed(race.riders[1]), 2);
             EXPECT_TRUE(console_has("Checkpoint record out of range"));
         }},
        {"a foreign sender", 0,
         [&] {
             // Another socket on the machine aims disconnects at the client's port.
             int stranger = net_udp_open();
             // An EXPECT, since the ASSERT macros return without a value and this lambda has to
             // return a count.
             EXPECT_GE(stranger, 0);
             const uint8_t bye = msg_disconnect;
             for (int i = 0; i < 10; i++)
                 net_send(stranger, &bye, 1, server.riders[0].address);
             step(2);
             net_close(stranger);
             return 10;
         },
         [&](const net_fault_counts &d, int sent) {
             EXPECT_EQ(d.foreign, sent);
             EXPECT_TRUE(console_has("Datagram from a stranger dropped"));
         }},
        {"dropped datagrams", 0,
         [&] {
             // Half of what the server sends is lost; the ordered channel still delivers all.
             server.riders[0].next_out = net.next_in; // the rows above used numbers of the server's
             server.drop_percent = 50;
             const int delivered = net.faults.delivered, before = server.sent + server.dropped;
             for (int k = 0; k < 10; k++)
                 race_server_queue(&server, 0, inner_chat, (const uint8_t *)"lossy", 5);
             // Each loss costs a resend wait, so the loop allows up to 30 seconds of test time and
             // stops early once all ten have come through.
             for (int i = 0; i < 128 * 30 && net.faults.delivered - delivered < 10; i++)
                 step();
             server.drop_percent = 0;
             return server.sent + server.dropped - before;
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.delivered, 10);
             EXPECT_GT(server.dropped, 0);
             EXPECT_EQ(console_count("lossy"), 10);
         }},
        {"a flood of 100,000 random datagrams", 0,
         [&] {
             // From the server's address; disconnect, server text and restart aside, which
             // would end the race the rest of the flood is aimed at.
             uint32_t seed = 99;
             // A small generator with a fixed seed, so each run sends the same flood. The low
             // eight bits are shifted out because in a generator of this kind they repeat within
             // 256 calls.
             auto next = [&] {
                 seed = seed * 1664525u + 1013904223u;
                 return seed >> 8;
             };
             std::vector<bytes> flood;
             flood.reserve(100000);
             const int types[] = {1, 2, 3, 4, 6, 8, 10, 11, 12, 13, 17, 18, 19, 200};
             for (int i = 0; i < 100000; i++) {
                 bytes b((size_t)(1 + next() % 1100));
                 for (uint8_t &c : b)
                     c = (uint8_t)next();
                 // Set after the random fill, so each datagram begins with a type from the list.
                 b[0] = (uint8_t)types[next() % (sizeof types / sizeof types[0])];
                 // With a random session nearly all states would be thrown out at the start. The
                 // right session and a count of 0 to 29 take them on to the entry loop, where bad
                 // slots and cut entries are found.
                 if (b[0] == msg_state && b.size() >= 17) {
                     put_u32(b.data() + 1, session);
                     put_u32(b.data() + 13, next() % 30); // plausible counts, so entries get read
                 }
                 // Numbers from the next expected to 599 above it, so that some are delivered,
                 // some queued and some find the queue full.
                 if (b[0] == msg_reliable && b.size() >= 6)
                     put_u32(b.data() + 1, net.next_in + next() % 600);
                 flood.push_back(std::move(b));
             }
             return raw(flood);
         },
         [&](const net_fault_counts &d, int sent) {
             // At least, not exactly: the server's ordinary messages arrive during the flood and
             // are counted too.
             EXPECT_GE(d.handled + d.oversized, sent);
             EXPECT_GT(d.oversized, 0);
             EXPECT_GT(d.bad_slot, 0);
             EXPECT_GT(d.state_cut, 0);
             EXPECT_GT(d.queue_full, 0);
         }},
        {"a server that goes silent", 0,
         [&] {
             server.silent = 1;
             int i = 0;
             for (; i < 128 * 20 && net.socket >= 0; i++)
                 step();
             // First the silence has to be noticed, then the unanswered disconnects run out. One
             // second of slack is allowed on top of the two timeouts.
             EXPECT_LE(i, (int)((net_silence_timeout + net_disconnect_timeout + 1) * 128));
             return 0;
         },
         [&](const net_fault_counts &d, int) {
             EXPECT_EQ(d.silent, 1);
             EXPECT_EQ(net.socket, -1);
             EXPECT_FALSE(net_server_set());
             EXPECT_TRUE(console_has("Server not responding"));
             EXPECT_TRUE(console_has("No answer from server - disconnected"));
         },
         0},
    };
    printf("%-46s %7s %7s %7s %9s %6s %7s %6s %6s %6s %6s %6s %9s %6s\n", "fault", "sent", "handled", "foreign",
           "oversized", "short", "ignored", "bad id", "slots", "cut", "recs", "cps", "delivered", "queue");
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        // Connects again only when the row before left the race, so most rows go on with the same
        // session and ordered numbers.
        if (!r.before_racing && net.state != net_racing) {
            to_racing();
            ASSERT_TRUE(race.riders[1]);
            session = net.session;
            // Four checkpoints a lap and two laps: indices 0 to 7.
            timing_course.checkpoint_count = 4;
            timing_course.first_lap_length = 4;
            timing_course.lap_length = 4;
            race.finish_laps = 2;
        }
        // Taken after the connection is made, so the handshake's datagrams are not charged to the
        // row.
        const net_fault_counts start = net.faults;
        const int sent = r.act();
        const net_fault_counts d = count_change(start, net.faults);
        printf("%-46s %7d %7d %7d %9d %6d %7d %6d %6d %6d %6d %6d %9d %6d\n", r.name, sent, d.handled, d.foreign,
               d.oversized, d.short_message, d.ignored, d.bad_id, d.bad_slot, d.state_cut, d.records_cut,
               d.bad_checkpoint, d.delivered, d.queue_full);
        r.check(d, sent);
        EXPECT_LE((int)net.incoming.size(), net_incoming_cap);
        EXPECT_LE((int)net.outgoing.size(), net_outgoing_cap);
        if (r.stays_racing && !r.before_racing) {
            EXPECT_EQ(net.state, net_racing);
        }
    }
    timing_course = checkpoint_course{};
    race.finish_laps = 0;
}

TEST_F(LoopbackClient, RacingExtrapolatesAndWatchingReplaysASecondLate)
{
    // The server's rider moves a foot every fourth step along x; the race steps as the frame
    // loop runs it, after the client's update.
    for (int watching = 0; watching < 2; watching++) {
        SCOPED_TRACE(watching ? "watching" : "racing");
        if (watching) {
            // The second pass needs a new connection, so it repeats by hand what TearDown and
            // SetUp do. The old server is closed before it is overwritten, while its socket is
            // still known.
            net_shutdown();
            reset_client();
            race_server_close(&server);
            server = race_server{};
            server.track = server_track;
            memcpy(server.hash, server_hash, 20);
            ASSERT_TRUE(race_server_open(&server, 0));
            server.spectators = 1;
        }
        // A spare rider outside the race, used only to make the frames, so that neither rider
        // under test is moved by hand. It is freed once the last frame is packed.
        rider *shape = rider_create("crf250(2008)", 39, "1", nullptr, nullptr, nullptr, nullptr);
        uint8_t frame[pose_frame_size];
        auto frame_at = [&](int k) {
            bike_place(shape, 300.0f + 0.25f * (float)k, 40, 300, 0);
            rider_pack_pose_frame(shape, frame);
        };
        frame_at(0);
        race_server_bot(&server, 5, "crf250(2008)\n99\nBot", frame, 1);
        connect();
        for (int i = 0; i < 400 && !(net.state == net_racing && net.server_step > 0); i++)
            step();
        ASSERT_EQ(net.state, net_racing);
        ASSERT_EQ(race_net.own_race_slot, watching ? 40 : 0);
        ASSERT_TRUE(race.riders[5]);
        for (int i = 0; i < 400; i++) {
            // The step the server is about to reach. On each fourth one the bot gets the pose for
            // that step, so its x at step s is 300 + 0.25 * s.
            const int s = (int)server.race_step + 1;
            if (s % 4 == 0) {
                frame_at(s);
                race_server_bot(&server, 5, "", frame, (uint32_t)s);
            }
            race_steps(1);
        }
        rider_free(shape);
        const double x = dBodyGetPosition(race.riders[5]->bodies[0])[0];
        // Racing: at most a few steps behind the server (extrapolated past the last frame);
        // watching: about 127 steps behind.
        const double now_x = 300 + 0.25 * race.step_counter;
        // 127 steps at a quarter foot each are 31.75 feet. The margin of 2 feet allows 8 steps
        // either way, so the two cases cannot be confused.
        if (watching)
            EXPECT_NEAR(now_x - x, 0.25 * 127, 2.0);
        else
            EXPECT_NEAR(now_x - x, 0, 2.0);
        // Shows that the race really ran: a stopped race would also have a small difference
        // between the two positions.
        EXPECT_GT(race.step_counter, 390);
    }
}

TEST_F(LoopbackClient, LeavingTheGateEarlyIsHeldUntilAfterTheDrop)
{
    // Set before connecting, because the gate drop reaches the client in the track message.
    server.gate_drop = 1280; // ten seconds
    to_racing();
    rider *own = race.riders[0];
    ASSERT_TRUE(own);
    ASSERT_LT(race.step_counter, race.gate_drop_step);
    const dReal *p = dBodyGetPosition(rider_get_frame_body(own));
    // Moves the bike five feet along x while the gate is still up, which the race step takes as
    // leaving early.
    bike_place(own, (float)p[0] + 5, (float)p[1] + 1, (float)p[2], 0);
    const int at = race.step_counter;
    race_steps(4);
    EXPECT_TRUE(console_has("15 second false start penalty"));
    // Held for 15 s past the drop, counted from the step it moved.
    EXPECT_NEAR(race.false_start_steps, 15 * 128 + (race.gate_drop_step - at), 4);
}

TEST_F(LoopbackClient, StartPositionAboveFortyWatches)
{
    connect();
    // Enough steps for the server to have taken the client into a slot, but early enough to change
    // its start position before it is sent.
    step(3);
    ASSERT_GE(race_server_first_slot(&server), 0);
    server.riders[0].position = 1000;
    step(300);
    EXPECT_EQ(race_net.own_race_slot, 40);
    // At least one, since the server may repeat the message before it hears from the client.
    EXPECT_GE(net.faults.bad_position, 1);
    EXPECT_TRUE(console_has("Start position 1000 out of range - watching"));
}

} // namespace
