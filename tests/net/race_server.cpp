// The scripted race server of the multiplayer tests (see race_server.h).
#include "tests/net/race_server.h"

#include "data/ripemd160.h"

#include <algorithm>
#include <cstring>

// A linear congruential step. The lowest eight bits are dropped because they repeat after short
// periods. Losses and nonces draw from the same sequence, so equal starting states and equal calls
// give equal runs.
static uint32_t next_random(race_server *s)
{
    s->random_state = s->random_state * 1103515245u + 12345u;
    return s->random_state >> 8;
}

// Listens on loopback only. With port 0 the system picks one, which is read back into s->port. On
// failure the result is 0 and no socket stays open.
int race_server_open(race_server *s, int port)
{
    s->socket = net_udp_open();
    if (s->socket < 0)
        return 0;
    if (!net_bind(s->socket, net_address_ipv4(0x7f000001, port))) {
        net_close(s->socket);
        s->socket = -1;
        return 0;
    }
    // The port the system picked.
    s->port = net_local_port(s->socket);
    return 1;
}

void race_server_close(race_server *s)
{
    net_close(s->socket);
    s->socket = -1;
}

// Counts datagrams as they go to the socket: a duplicate counts twice, a dropped one not at all,
// and a held one only when it is released.
static void send_now(race_server *s, const net_address &to, const uint8_t *bytes, int length)
{
    net_send(s->socket, bytes, length, to);
    s->sent++;
}

// Applies the configured network faults in a fixed order: silence, loss, reordering, duplication.
// A raw send skips them all, and a reordered datagram is never duplicated.
void race_server_send(race_server *s, const net_address &to, const uint8_t *bytes, int length, int raw)
{
    if (raw) {
        send_now(s, to, bytes, length);
        return;
    }
    // Silence comes before the random draw, so it neither counts as a loss nor moves the random
    // sequence on.
    if (s->silent)
        return;
    if (s->drop_percent > 0 && (int)(next_random(s) % 100) < s->drop_percent) {
        s->dropped++;
        return;
    }
    if (s->reorder) {
        // Datagrams are swapped in pairs: A B C D leave as B A D C. There is one place to hold for
        // all receivers, so the address is kept too. An odd last datagram waits until another is
        // sent.
        if (s->held.empty()) {
            s->held.assign(bytes, bytes + length);
            s->held_to = to;
            return;
        }
        send_now(s, to, bytes, length);
        std::vector<uint8_t> held = std::move(s->held);
        // A moved-from vector has no guaranteed content; clearing it makes the next datagram start
        // a new pair.
        s->held.clear();
        send_now(s, s->held_to, held.data(), (int)held.size());
        return;
    }
    send_now(s, to, bytes, length);
    if (s->duplicate)
        send_now(s, to, bytes, length);
}

static void send_to(race_server *s, int slot, const std::vector<uint8_t> &bytes)
{
    // A bot has no client behind it and no address to send to.
    if (s->riders[slot].bot)
        return;
    race_server_send(s, s->riders[slot].address, bytes.data(), (int)bytes.size());
}

static void put(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    put_u32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Only appends the message with the rider's next sequence number. Sending is left to
// send_reliable_head, from the tick or when the previous message is acknowledged.
void race_server_queue(race_server *s, int slot, int inner, const uint8_t *payload, int length)
{
    server_rider &r = s->riders[slot];
    if (r.bot)
        return;
    server_outgoing node;
    node.sequence = r.next_out++;
    node.message.push_back((uint8_t)inner);
    node.message.insert(node.message.end(), payload, payload + length);
    r.outgoing.push_back(std::move(node));
}

// Only the oldest message is ever under way; the others wait for its acknowledgement, which keeps
// them in order.
static void send_reliable_head(race_server *s, int slot)
{
    server_rider &r = s->riders[slot];
    if (r.outgoing.empty() || r.outgoing.front().resend_time > s->clock)
        return;
    server_outgoing &head = r.outgoing.front();
    // Unless acknowledged, the same message goes out again after half a second of server time, 64
    // ticks.
    head.resend_time = s->clock + 0.5;
    std::vector<uint8_t> out{msg_reliable};
    put(out, head.sequence);
    out.insert(out.end(), head.message.begin(), head.message.end());
    send_to(s, slot, out);
}

static void send_track_info(race_server *s, int slot)
{
    std::vector<uint8_t> out{msg_track_info};
    put(out, s->session);
    put(out, s->time_limit);
    put(out, s->laps);
    put(out, s->gate_drop);
    out.insert(out.end(), s->hash, s->hash + 20);
    out.insert(out.end(), s->track.begin(), s->track.end());
    send_to(s, slot, out);
}

// The other riders' infos above the last one acknowledged, then the race start.
static void send_riders(race_server *s, int slot, uint32_t after)
{
    for (int i = 0; i < net_slots; i++) {
        if (i == slot || !s->riders[i].used || !s->riders[i].introduced)
            continue;
        // The value 40 means that nothing is acknowledged yet and lets every slot through.
        // Otherwise, with riders in 1, 2 and 5 and after = 2, only 5 is sent.
        if (after != 40 && (uint32_t)i <= after)
            continue;
        std::vector<uint8_t> out{msg_rider_info};
        put(out, s->session);
        put(out, (uint32_t)i);
        out.insert(out.end(), s->riders[i].info.begin(), s->riders[i].info.end());
        send_to(s, slot, out);
    }
    // The race start follows each time, even if riders were sent before it. It carries the
    // receiver's own position and info.
    std::vector<uint8_t> out{msg_race_start};
    put(out, s->session);
    put(out, s->riders[slot].position);
    out.insert(out.end(), s->riders[slot].info.begin(), s->riders[slot].info.end());
    send_to(s, slot, out);
}

// Bots are introduced from the moment they are set up, so they are left out and wait_for is met by
// games alone.
static int introduced_count(const race_server *s)
{
    int n = 0;
    for (const server_rider &r : s->riders)
        n += r.used && r.introduced && !r.bot;
    return n;
}

static uint32_t proof_of(const std::string &password, uint32_t nonce)
{
    return password.empty() ? 0 : password_proof(password.c_str(), nonce);
}

static void handle_reliable(race_server *s, int slot, const uint8_t *b, int n)
{
    server_rider &r = s->riders[slot];
    uint32_t sequence = get_u32(b + 9);
    std::vector<uint8_t> ack{msg_reliable_ack};
    put(ack, sequence);
    // The acknowledgement goes out before the repeat test. A repeat can mean that the earlier one
    // was lost, and without a new one the client would not learn of the arrival.
    send_to(s, slot, ack);
    if (sequence != r.next_in)
        return; // the client sends only its head, so anything else is a repeat
    r.next_in++;
    int inner = b[13];
    const uint8_t *payload = b + msg_reliable_header;
    int length = n - msg_reliable_header;
    if (inner == inner_chat) {
        // The name is the last line of the rider info, so "b\n1\nAda" saying "hi" becomes "Ada:
        // hi". Without a line break rfind gives npos, npos + 1 is 0, and the whole info is used.
        std::string line = std::string(r.info.substr(r.info.rfind('\n') + 1)) + ": " +
                           std::string((const char *)payload, (size_t)length);
        s->chat.push_back(line);
        // The sender gets his own line back too, unlike the checkpoint records below.
        for (int i = 0; i < net_slots; i++)
            if (s->riders[i].used)
                race_server_queue(s, i, inner_chat, (const uint8_t *)line.data(), (int)line.size());
    } else if (inner == inner_checkpoints && length >= 12) {
        // A report from before a restart names an old session and is ignored, though it has
        // already been acknowledged.
        if (get_u32(payload) != s->session)
            return;
        uint32_t index = get_u32(payload + 4), step = get_u32(payload + 8);
        // Indices start at 0, so index 2 means three passages.
        r.checkpoints = (int)index + 1;
        r.checkpoint_step = step;
        // One report becomes a record list with a count of 1: session, count, then slot, index and
        // step.
        std::vector<uint8_t> records;
        put(records, s->session);
        put(records, 1);
        put(records, (uint32_t)slot);
        put(records, index);
        put(records, step);
        for (int i = 0; i < net_slots; i++)
            if (s->riders[i].used && i != slot)
                race_server_queue(s, i, inner_checkpoints, records.data(), (int)records.size());
    } else if (inner == inner_rider_info) {
        r.info.assign((const char *)payload, (size_t)length);
    }
}

static void handle(race_server *s, const net_address &from, const uint8_t *b, int n)
{
    s->received++;
    int type = b[0];
    // A hello is handled before the id and nonce check, since its sender has neither yet.
    if (type == msg_hello && n >= msg_fixed_size) {
        int slot = -1;
        // A known address gets its old slot and nonce again, so a client that repeats its hello
        // does not take a second slot.
        for (int i = 0; i < net_slots; i++)
            if (s->riders[i].used && net_address_equal(s->riders[i].address, from))
                slot = i;
        for (int i = 0; i < net_slots && slot < 0; i++)
            if (!s->riders[i].used && !s->riders[i].bot) {
                slot = i;
                s->riders[i] = server_rider{};
                s->riders[i].used = 1;
                s->riders[i].address = from;
                // Setting the lowest bit keeps the nonce from being 0.
                s->riders[i].nonce = next_random(s) | 1u;
                // Position 40 marks a spectator, whom the classification leaves out.
                s->riders[i].position = s->spectators ? 40 : (uint32_t)i;
            }
        if (slot < 0) {
            uint8_t full = msg_server_full;
            race_server_send(s, from, &full, 1);
            return;
        }
        s->riders[slot].last_heard = s->clock;
        std::vector<uint8_t> out{msg_accept};
        put(out, (uint32_t)slot + s->id_offset);
        put(out, s->riders[slot].nonce);
        put(out, s->protocol);
        race_server_send(s, from, out.data(), (int)out.size());
        return;
    }
    if (n < msg_disconnect_size)
        return;
    uint32_t id = get_u32(b + 1), nonce = get_u32(b + 5);
    // The range test must come first because the id indexes the riders. Nonce and address must
    // both match, or the message is ignored without an answer.
    if (id >= (uint32_t)net_slots || !s->riders[id].used || s->riders[id].nonce != nonce ||
        !net_address_equal(s->riders[id].address, from))
        return;
    const int slot = (int)id;
    server_rider &r = s->riders[slot];
    r.last_heard = s->clock;
    switch (type) {
    case msg_client_info:
        if (n < msg_client_info_header)
            return;
        if (get_u32(b + 9) != proof_of(s->password, r.nonce)) {
            // The first byte is the message type; the escape ends at W, which is no hex digit. The
            // terminator is not sent.
            const char text[] = "\x10Wrong password";
            race_server_send(s, from, (const uint8_t *)text, (int)sizeof text - 1);
            r.used = 0;
            return;
        }
        r.info.assign((const char *)b + msg_client_info_header, (size_t)(n - msg_client_info_header));
        r.introduced = 1;
        // With wait_for 2 the first game's info sends nothing and the second's sends the track to
        // both. Riders who acknowledged this session are passed over, so a repeated info reaches
        // only those still waiting.
        if (introduced_count(s) >= s->wait_for)
            for (int i = 0; i < net_slots; i++)
                if (s->riders[i].used && s->riders[i].introduced && s->riders[i].acked_session != s->session)
                    send_track_info(s, i);
        break;
    case msg_track_ack:
        if (n >= msg_fixed_size && get_u32(b + 9) == s->session) {
            r.acked_session = s->session;
            send_riders(s, slot, 40);
        }
        break;
    case msg_rider_ack:
        if (n >= msg_rider_ack_size && get_u32(b + 9) == s->session)
            send_riders(s, slot, get_u32(b + 13));
        break;
    case msg_ready:
        if (n >= msg_fixed_size && get_u32(b + 9) == s->session)
            r.ready = 1;
        break;
    case msg_state:
        if (n >= msg_state_size && get_u32(b + 9) == s->session) {
            uint32_t step = get_u32(b + 17);
            // A frame that arrives late must not replace a newer one, though it still counts as a
            // state. The test for no states lets in a first frame with step 0.
            if (step > r.frame_step || r.states == 0) {
                r.frame_step = step;
                memcpy(r.frame, b + 21, pose_frame_size);
            }
            r.states++;
        }
        break;
    case msg_restart_request:
        race_server_restart(s);
        break;
    case msg_restart:
        // The client echoes the new session here, and the track info starts its loading sequence
        // again.
        if (n >= msg_fixed_size && get_u32(b + 9) == s->session)
            send_track_info(s, slot);
        break;
    case msg_disconnect: {
        uint8_t bye = msg_disconnect;
        race_server_send(s, from, &bye, 1);
        // The record is kept before the slot is cleared, so a rider who left still appears in the
        // classification.
        s->departed[slot] = r;
        r = server_rider{};
        break;
    }
    case msg_reliable:
        if (n >= msg_reliable_header)
            handle_reliable(s, slot, b, n);
        break;
    case msg_reliable_ack:
        // Only the number of the waiting message counts, so a late acknowledgement of an earlier
        // one removes nothing. The next message then goes out without waiting for a tick.
        if (n >= msg_fixed_size && !r.outgoing.empty() && r.outgoing.front().sequence == get_u32(b + 9)) {
            r.outgoing.pop_front();
            send_reliable_head(s, slot);
        }
        break;
    default:
        break;
    }
}

// Empties the socket and returns when nothing more is there. Only lengths above 0 reach handle,
// which reads the type byte unchecked.
void race_server_poll(race_server *s)
{
    for (;;) {
        uint8_t buffer[2048];
        net_address from;
        int n = net_recv(s->socket, buffer, (int)sizeof buffer, &from);
        if (n <= 0)
            return;
        handle(s, from, buffer, std::min(n, (int)sizeof buffer));
    }
}

void race_server_restart(race_server *s)
{
    // The new number makes session-checked messages of the old race fail. Slots, nonces, infos and
    // sequence numbers stay, so no new handshake is needed.
    s->session++;
    s->race_step = 0;
    for (int i = 0; i < net_slots; i++) {
        server_rider &r = s->riders[i];
        if (!r.used || r.bot)
            continue;
        r.ready = 0;
        r.checkpoints = 0;
        r.checkpoint_step = 0;
        r.states = 0;
        r.frame_step = 0;
        std::vector<uint8_t> out{msg_restart};
        put(out, s->session);
        send_to(s, i, out);
    }
}

void race_server_tick(race_server *s)
{
    s->clock += 1.0 / 128;
    int riders = 0, ready = 0;
    for (const server_rider &r : s->riders) {
        riders += r.used;
        ready += r.used && r.ready;
    }
    // The race starts when enough riders are there and all are ready; bots count in both numbers.
    // Once started it runs on, even if someone leaves.
    if (s->race_step > 0 || (riders >= s->wait_for && ready == riders && riders > 0))
        s->race_step++;
    for (int slot = 0; slot < net_slots; slot++)
        if (s->riders[slot].used)
            send_reliable_head(s, slot);
    // During the race states go out every fourth step, 32 times a second. Step 0 passes as well,
    // so ready riders hear from the server on each tick before the start.
    if (s->race_step % 4 != 0)
        return;
    for (int slot = 0; slot < net_slots; slot++) {
        server_rider &r = s->riders[slot];
        if (!r.used || !r.ready || r.bot)
            continue;
        std::vector<uint8_t> out{msg_state};
        put(out, s->session);
        put(out, s->race_step);
        put(out, r.frame_step);
        std::vector<uint8_t> entries;
        uint32_t count = 0;
        for (int i = 0; i < net_slots; i++) {
            const server_rider &o = s->riders[i];
            if (i == slot || !o.used || o.states == 0)
                continue;
            uint32_t ping = 8;
            // The slot takes the low six bits and the ping the rest: slot 5 gives 5 | 8 << 6 =
            // 517.
            put(entries, (uint32_t)i | ping << 6);
            put(entries, o.frame_step);
            entries.insert(entries.end(), o.frame, o.frame + pose_frame_size);
            count++;
        }
        // With no other rider to show, a short time message still brings the step and the echo of
        // the receiver's last frame step.
        if (count == 0) {
            std::vector<uint8_t> time{msg_time};
            put(time, s->session);
            put(time, s->race_step);
            put(time, r.frame_step);
            send_to(s, slot, time);
            continue;
        }
        put(out, count);
        out.insert(out.end(), entries.begin(), entries.end());
        send_to(s, slot, out);
    }
}

std::vector<server_classified> race_server_classification(const race_server *s)
{
    std::vector<server_classified> out;
    for (int i = 0; i < net_slots; i++) {
        // A slot in use hides the rider who left it earlier. Slots never used fail the test below.
        const server_rider &r = s->riders[i].used ? s->riders[i] : s->departed[i];
        if (r.used && r.position != 40)
            out.push_back({i, r.checkpoints, r.checkpoint_step});
    }
    std::sort(out.begin(), out.end(), [](const server_classified &a, const server_classified &b) {
        if (a.checkpoints != b.checkpoints)
            return a.checkpoints > b.checkpoints;
        // Steps matter only between riders with passages. The slot decides the rest, and as slots
        // are unique the order is fully determined.
        if (a.checkpoints > 0 && a.step != b.step)
            return a.step < b.step;
        return a.slot < b.slot;
    });
    return out;
}

void race_server_bot(race_server *s, int slot, const char *info, const uint8_t frame[pose_frame_size], uint32_t step)
{
    server_rider &r = s->riders[slot];
    // The first call replaces whatever the slot held; later calls only bring a new frame. Being
    // introduced and ready from the start, the bot is shown to the games without a handshake and
    // does not hold up the start.
    if (!r.bot) {
        r = server_rider{};
        r.used = r.bot = r.introduced = r.ready = 1;
        r.position = (uint32_t)slot;
        r.info = info;
    }
    memcpy(r.frame, frame, pose_frame_size);
    r.frame_step = step;
    // The count must be above 0 for the tick to include this rider in the states.
    r.states++;
}

int race_server_first_slot(const race_server *s)
{
    for (int i = 0; i < net_slots; i++)
        if (s->riders[i].used)
            return i;
    return -1;
}
