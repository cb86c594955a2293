// The multiplayer client: connection states, the handshake, the state stream, the ordered
// channel and the simulated lag and loss. Everything the server sends is outside input:
// every field is checked against the datagram and every index against its table first.
#include "net/client.h"

#include "data/helpers.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "media/widget.h"
#include "sim/checkpoint.h"
#include "sim/rider.h"
#include "platform/base.h"
#include "track/track.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

net_client net;
// Each use below tests the function pointer first, so an entry left null acts as a failed send, no
// datagram, no error name or, for the clock, a fall back to game_clock.
net_io net_socket_io = net_io_posix();

// Menu pages during which a changed rider info waits (Bike Setup, a selection list).
constexpr int page_bike_setup = 7;
constexpr int page_selection = 2;
constexpr double fault_note_interval = 1.0; // seconds between console notes of one fault

// Indexes net.fault_note_time, so each value has its own quiet period. Callers that pass the same
// value, such as the several note_short ones, share that period: a note from one silences the
// others for a while.
enum fault_note {
    note_foreign, note_oversized, note_short, note_bad_id, note_bad_position, note_bad_slot, note_records_cut,
    note_bad_checkpoint, note_queue_full, note_refused, note_count
};
static_assert(note_count <= fault_note_kinds);

// Timeouts, resends and the artificial lag all read this clock, so the times stored in net can be
// compared with one another.
static double now() { return net_socket_io.now ? net_socket_io.now(net_socket_io.context) : game_clock; }

static const char *io_error() { return net_socket_io.error ? net_socket_io.error(net_socket_io.context) : nullptr; }

// A fault goes on the console the first time and then at most once a second, so a flood
// of bad datagrams cannot flood the console too.
static void fault(int *counter, int note, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The counter rises on each call, also when the note is held back. A note printed at 10.0 sets the
// next allowed time to 11.0, so a fault at 10.4 is counted but not shown.
static void fault(int *counter, int note, const char *format, ...)
{
    ++*counter;
    const double t = now();
    if (t < net.fault_note_time[note])
        return;
    net.fault_note_time[note] = t + fault_note_interval;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_print(text);
}

// Server texts on the console: printable characters only.
static std::string printable(std::string_view text, size_t limit)
{
    // The text is cut to limit first and then ends at the first zero byte. Control codes other
    // than newline become '?'. The cast to unsigned char keeps bytes from 128 up from comparing as
    // negative and being replaced too.
    std::string out;
    for (char c : text.substr(0, std::min(limit, text.size()))) {
        if (c == 0)
            break;
        out.push_back((unsigned char)c < 32 && c != '\n' ? '?' : c);
    }
    return out;
}

// Returns -1 for a slot that is out of range or has no rider, so callers can compare the result
// with a kind without checking the slot themselves.
static int slot_kind(int slot)
{
    return slot >= 0 && slot < race_slots && race.riders[slot] ? race.rider_kinds[slot] : -1;
}

static rider *slot_rider(int slot) { return slot >= 0 && slot < race_slots ? race.riders[slot] : nullptr; }

// True once the server has given this client an id. Until then network_slot holds net_no_slot,
// which must not be used as an index into the net_slots tables.
static int id_known() { return race_net.network_slot < net_slots; }

// Steps and laps from the server, bounded so that the race's own counting on from them
// never overflows (a day of steps, as many laps as a demo may have).
static int bounded(uint32_t v, uint32_t most) { return (int)std::min(v, most); }
static int steps_of(uint32_t v) { return bounded(v, net_steps_max); }

// Sends to the server; a failure prints the error name, when there is one, and is forgotten.
static int send_bytes(const uint8_t *bytes, int length)
{
    if (net.socket < 0 || !net_socket_io.send)
        return 0;
    if (net_socket_io.send(net_socket_io.context, net.socket, bytes, length, net.address) >= 0)
        return 1;
    if (const char *name = io_error())
        console_printf("sendto error (%.100s)", name);
    return 0;
}

static void send_noted(const uint8_t *bytes, int length, const char *text)
{
    // The text is printed when the send worked or failed without an error name. After a failure
    // with a name, send_bytes has already put that on the console, and announcing the message as
    // sent would contradict it.
    if (send_bytes(bytes, length) || !io_error())
        if (text)
            console_print(text);
}

// The new state's message goes out in the next update, however young the game clock is.
static void enter_state(int state)
{
    net.state = state;
    // A last_send one full interval before zero makes the elapsed-time test in net_update pass at
    // any clock value from zero on. Entering the same state again has this effect too, which is
    // how a new rider slot gets a prompt acknowledgment.
    net.last_send = -net_send_interval;
}

static void enter_disconnecting()
{
    // The start time is taken on the first entry alone. Were it renewed by later calls, repeated
    // reasons to disconnect would keep pushing back the timeout in net_update. The test must come
    // before enter_state changes the state.
    if (net.state != net_disconnecting)
        net.disconnect_since = now();
    enter_state(net_disconnecting);
}

static rider_info_fields player_fields()
{
    // An option list that is not filled, or an index outside it, gives an empty name instead of
    // reading past the array.
    auto option = [](const widget_choice &c) -> const char * {
        if (!c.options || c.index < 0 || c.index >= c.count || !c.options[c.index])
            return "";
        return c.options[c.index];
    };
    rider_info_fields f;
    f.bike = option(settings.bike);
    f.rider_texture = option(settings.rider_texture);
    f.bike_texture = option(settings.bike_texture);
    f.wheel_texture = option(settings.wheel_texture);
    f.head_texture = option(settings.head_texture);
    f.number = settings.number.text;
    f.name = settings.name.text;
    return f;
}

// The graphics lists a peer's names must be in, null-terminated; no list while empty.
static graphics_lists known_graphics(std::vector<const char *> store[4])
{
    const widget_choice *choices[4] = {&settings.rider_texture, &settings.bike_texture, &settings.wheel_texture,
                                       &settings.head_texture};
    graphics_lists lists;
    for (int i = 0; i < 4; i++) {
        if (!choices[i]->options || choices[i]->count <= 0)
            continue;
        store[i].assign(choices[i]->options, choices[i]->options + choices[i]->count);
        store[i].push_back(nullptr);
        lists.lists[i] = store[i].data();
    }
    return lists;
}

// The slot's roster entry, and the identity the race reset builds its rider from.
static void parse_roster(int slot, std::string_view text)
{
    std::vector<const char *> store[4];
    roster_entry &e = net.roster[slot];
    rider_info_parse(&e, text, known_graphics(store));
    race_net.riders[slot] = {e.number, e.bike, e.rider_texture, e.head_texture, e.bike_texture, e.wheel_texture};
    race_net.rider_known[slot] = 1;
}

// Repeated by timed_send while the state is net_accepted, and built afresh from the settings each
// time. The password itself is not put in the message, just a proof computed from it and the
// server's nonce.
static void send_client_info()
{
    uint8_t bytes[msg_client_info_header + client_info_text_capacity + 1];
    char text[client_info_text_capacity + 1];
    int n = rider_info_format(text, client_info_text_capacity, player_fields());
    uint32_t proof = password_proof(options.server_password, net.server_nonce);
    int length = msg_client_info_build(bytes, (uint32_t)race_net.network_slot, net.server_nonce, proof,
                                       net.client_nonce, std::string_view(text, (size_t)n));
    send_noted(bytes, length, "Sending client info\n");
    // The message carried the current settings, so an earlier change needs no separate rider info
    // message once racing starts.
    net.rider_info_changed = 0;
}

// Sends the player's own pose, on steps that are multiples of state_interval. A watcher without a
// start slot sends nothing. The frame goes out once, outside the ordered queue, so a lost one is
// simply superseded by the next.
static void send_state()
{
    const int id = race_net.network_slot;
    rider *r = slot_rider(id);
    if (race_net.own_race_slot == (int)net_no_slot || !id_known() || !r || race.step_counter % state_interval != 0)
        return;
    uint8_t frame[pose_frame_size];
    rider_pack_pose_frame(r, frame);
    uint8_t bytes[msg_state_size];
    msg_state_build(bytes, (uint32_t)id, net.server_nonce, net.session, net.highest_server_step,
                    (uint32_t)race.step_counter, frame);
    send_bytes(bytes, msg_state_size);
}

// The head of the ordered queue, with the id and nonce of now.
static void send_reliable_head()
{
    net_outgoing &head = net.outgoing.front();
    uint8_t bytes[reliable_bytes_max];
    int length = msg_reliable_build(bytes, (uint32_t)race_net.network_slot, net.server_nonce, head.sequence,
                                    head.message[0], head.message.data() + 1, (int)head.message.size() - 1);
    if (length)
        send_bytes(bytes, length);
}

// Copies the payload and returns 1, or returns 0 when the message is refused. Nothing is sent
// here; net_update sends the head of the queue.
int net_queue_reliable(int inner, const uint8_t *payload, int length)
{
    if (net.socket < 0 || !id_known()) {
        fault(&net.faults.queue_full, note_refused, "Not connected to server\n");
        return 0;
    }
    if (length < 0 || msg_reliable_header + length > reliable_bytes_max) {
        fault(&net.faults.queue_full, note_refused, "Message too long - not sent\n");
        return 0;
    }
    if ((int)net.outgoing.size() >= net_outgoing_cap) {
        fault(&net.faults.queue_full, note_queue_full, "Too many messages waiting - not sent\n");
        return 0;
    }
    net_outgoing node;
    // The number is taken after the checks, so a refused message leaves no gap in the sequence.
    node.sequence = net.next_out++;
    node.message.push_back((uint8_t)inner);
    node.message.insert(node.message.end(), payload, payload + length);
    net.outgoing.push_back(std::move(node));
    return 1;
}

void net_queue_chat(const char *text)
{
    std::string_view line = chat_payload(text ? text : "");
    net_queue_reliable(inner_chat, (const uint8_t *)line.data(), (int)line.size());
}

// The highest checkpoint index a record may carry, or -1 when there is no course or no finish lap
// count, in which case lap_records_apply refuses each record that reaches the range check.
static int checkpoint_limit()
{
    if (timing_course.checkpoint_count <= 0 || race.finish_laps <= 0)
        return -1;
    return std::min(checkpoint_final_passage(), checkpoint_index_limit);
}

static void lap_records_apply(const uint8_t *message, int length)
{
    lap_records records;
    if (!lap_records_parse(message, length, &records)) {
        fault(&net.faults.short_message, note_short, "Short checkpoint records ignored\n");
        return;
    }
    // A count larger than the datagram holds is not fatal: the records that did arrive whole are
    // still applied.
    if (records.count < records.said)
        fault(&net.faults.records_cut, note_records_cut, "Checkpoint records cut to the datagram (%u of %u)\n",
              records.count, records.said);
    if (records.session != net.session)
        return;
    const int limit = checkpoint_limit();
    for (uint32_t i = 0; i < records.count; i++) {
        lap_record rec = lap_record_at(records, i);
        // The player's own passages are counted locally, so a record for the own slot is skipped,
        // as is one for a slot without a rider.
        if (rec.slot >= (uint32_t)net_slots || (int)rec.slot == race_net.network_slot || !race.riders[rec.slot])
            continue;
        // The negative limit must be tested first: cast to unsigned, -1 would be the largest value
        // and let any index through.
        if (limit < 0 || rec.index > (uint32_t)limit) {
            fault(&net.faults.bad_checkpoint, note_bad_checkpoint, "Checkpoint record out of range (%u)\n",
                  rec.index);
            continue;
        }
        rider *r = race.riders[rec.slot];
        rider_set_checkpoint_step(r, (int)rec.index, steps_of(rec.step));
        // Drops passages after the reported one, making the record the rider's latest. A record
        // with index 4 leaves five passages, 0 to 4, even if more had been counted here.
        rider_truncate_checkpoints(r, (int)rec.index + 1);
    }
    // Runs once after the whole batch, so the order is worked out from all the new passages
    // together.
    if (race_classify_hook)
        race_classify_hook();
    if (debug_level) {
        std::string order;
        for (int i = 0; i < race.classification_count; i++)
            order += " " + std::to_string(race.classification[i].slot) + ":" +
                     std::to_string(race.classification[i].checkpoints_passed);
        tavl_log("Classification%s\n", order.c_str());
    }
}

static void option_apply(std::string_view text)
{
    if (text != "no_arcade")
        return;
    // Stays set until net_client_reset. The loop below switches off arcade physics for the kind 0
    // riders that exist now, while the console line appears just when the player had the setting
    // on.
    net.no_arcade = 1;
    if (settings.arcade.index)
        console_print("Arcade physics disabled");
    for (int slot = 0; slot < net_slots; slot++)
        if (race.riders[slot] && slot_kind(slot) == 0)
            rider_set_arcade(race.riders[slot], 0);
}

// An ordered message from its inner type on; the bytes behind it are zero.
static void deliver(const uint8_t *message, int length)
{
    net.faults.delivered++;
    const char *text = (const char *)message + 1;
    // The text ends at its first zero byte or at the end of the message, whichever comes first;
    // the type byte is not part of it.
    std::string_view rest(text, strnlen(text, (size_t)length - 1));
    switch (message[0]) {
    case inner_chat:
        console_print(printable(rest, chat_text_max + 16).c_str());
        break;
    case inner_checkpoints:
        lap_records_apply(message, length);
        break;
    case inner_option:
        option_apply(rest);
        break;
    default:
        break;
    }
}

// Delivers each sequence number once and in order. With next_in at 3, message 5 is stored, then 4
// is stored in front of it; when 3 arrives, it is delivered, 4 and 5 follow from the queue, and
// next_in becomes 6.
static void receive_reliable(const uint8_t *bytes, int length)
{
    msg_reliable_fields f;
    if (!msg_reliable_parse(bytes, length, &f)) {
        fault(&net.faults.short_message, note_short, "Short ordered message ignored\n");
        return;
    }
    auto ack = [&] {
        uint8_t out[msg_fixed_size];
        msg_reliable_ack_build(out, (uint32_t)race_net.network_slot, net.server_nonce, f.sequence);
        send_bytes(out, msg_fixed_size);
    };
    if (f.sequence < net.next_in) {
        // The message was delivered before, but its acknowledgment may have been lost. Without a
        // new one the server could go on repeating it.
        ack();
        net.faults.reliable_dropped++;
        return;
    }
    if (f.sequence > net.next_in) {
        // The queue is kept sorted by sequence, so this search finds both the place to insert and
        // a possible duplicate.
        auto at = std::lower_bound(net.incoming.begin(), net.incoming.end(), f.sequence,
                                   [](const net_incoming &n, uint32_t s) { return n.sequence < s; });
        if (at != net.incoming.end() && at->sequence == f.sequence) {
            ack();
            net.faults.reliable_dropped++;
            return;
        }
        // Without room it is not acknowledged, so the server sends it again later.
        if ((int)net.incoming.size() >= net_incoming_cap) {
            fault(&net.faults.queue_full, note_queue_full, "Too many ordered messages ahead - dropped\n");
            return;
        }
        ack();
        net_incoming node;
        node.sequence = f.sequence;
        node.message.assign(f.message, f.message + f.message_length);
        // The stored copy needs its own zero behind the message, as deliver expects; the length
        // passed on later leaves this byte out.
        node.message.push_back(0);
        net.incoming.insert(at, std::move(node));
        return;
    }
    ack();
    deliver(f.message, f.message_length);
    net.next_in++;
    // An entry with a sequence below next_in is discarded without delivery, and the loop stops at
    // the first gap. The socket test ends it if a delivery closed the connection.
    while (!net.incoming.empty() && net.incoming.front().sequence <= net.next_in && net.socket >= 0) {
        net_incoming node = std::move(net.incoming.front());
        net.incoming.erase(net.incoming.begin());
        if (node.sequence == net.next_in) {
            deliver(node.message.data(), (int)node.message.size() - 1);
            net.next_in++;
        }
    }
}

std::string net_race_length_text(int time_limit, int laps)
{
    char text[64];
    if (time_limit > 0) {
        // A time limit is counted in steps, 128 to the second, and rounded to the nearest minute:
        // 38400 steps are 300 seconds, shown as "5 minutes". A limit of zero or less gives the
        // laps alone.
        int minutes = (int)(time_limit / 128.0 / 60.0 + 0.5);
        if (laps > 0)
            snprintf(text, sizeof text, "%d minutes + %d laps", minutes, laps);
        else
            snprintf(text, sizeof text, "%d minutes", minutes);
    } else {
        snprintf(text, sizeof text, "%d laps", laps);
    }
    return text;
}


// Called for plain time messages and at the end of each state message. The order inside matters:
// the ping uses the step counter before it may be set to the server's, and that setting depends on
// highest_server_step still being zero.
static void clock_inputs(const msg_time_fields &f)
{
    if (f.echo != 0 && id_known())
        net.slot_ping[race_net.network_slot] = race.step_counter - steps_of(f.echo);
    // The first clock message of a race sets the local step counter; later ones leave it alone.
    // track_info zeroes highest_server_step, so each new race takes the server's clock again.
    if (net.highest_server_step == 0)
        race.step_counter = steps_of(f.server_step);
    // A datagram that arrives late carries a smaller step and must not turn the clock back.
    if (f.server_step > net.highest_server_step) {
        net.highest_server_step = f.server_step;
        net.server_step = steps_of(f.server_step);
    }
    // The first clock message after loading is the start signal: it ends the repeated ready
    // messages and lets racing_step run.
    if (net.state == net_race_loaded) {
        console_printf("%s\n", net_race_length_text(net.time_limit, net.laps).c_str());
        net.state = net_racing;
    }
}

static void receive_states(const uint8_t *bytes, int length, const msg_time_fields &f)
{
    for (uint32_t i = 0; i < f.count; i++) {
        state_entry e;
        if (!msg_state_entry(bytes, length, i, &e)) {
            // Entries before the cut one have been applied, and the clock fields are still used
            // after the loop.
            net.faults.state_cut++;
            console_print("State packet too small");
            break;
        }
        if (e.slot >= (uint32_t)net_slots) {
            fault(&net.faults.bad_slot, note_bad_slot, "State for slot %u ignored\n", e.slot);
            continue;
        }
        const int slot = (int)e.slot;
        const int step = steps_of(e.step);
        // Poses are taken for kind 1 riders alone, and just when newer than the last one applied.
        // Duplicates and overtaken datagrams would otherwise pull a rider backwards.
        if (slot_kind(slot) != 1 || step <= race_net.slot_update_step[slot])
            continue;
        // A client without a start slot does not move the riders from here; it still records the
        // frames in the pose history below.
        if (race_net.own_race_slot != (int)net_no_slot)
            if (rider *r = slot_rider(slot)) {
                rider_apply_pose_frame(r, e.frame, 5, step - race_net.slot_update_step[slot]);
                // About once a second, where each remote rider is (verbose logs only).
                if (debug_level && step / 128 != race_net.slot_update_step[slot] / 128) {
                    const dReal *p = dBodyGetPosition(r->bodies[0]);
                    tavl_log("Rider %d at step %d: %.1f %.1f %.1f\n", slot, step, p[0], p[1], p[2]);
                }
            }
        net.slot_ping[slot] = steps_of(e.ping);
        // Must follow the pose and log code above, which needs the previous update step to work
        // out the elapsed steps.
        race_net.slot_update_step[slot] = step;
        pose_frame frame;
        memcpy(frame.bytes, e.frame, pose_frame_size);
        pose_history_append(slot, step, frame);
    }
    clock_inputs(f);
}

// Takes the race's session and limits, then looks for its track. If the track is found, all that
// belonged to the previous race is cleared before rider info arrives; if not, the client leaves
// and the tables stay as they were.
static void track_info(const msg_track_info_fields &f)
{
    net.session = f.session;
    net.time_limit = steps_of(f.time_limit);
    net.laps = bounded(f.laps, net_laps_max);
    race_net.gate_drop_step = steps_of(f.gate_drop);
    memcpy(net.track_hash, f.hash, sizeof net.track_hash);
    // The name is only ever looked up in the track list, never used as a path.
    std::string name(f.track.data(), strnlen(f.track.data(), f.track.size()));
    const char *found = nullptr;
    for (const std::string &dir : track_dirs)
        if (dir == name)
            found = string_intern(dir.c_str());
    if (!found) {
        console_printf("Can't find track '%.150s'\n", printable(name, 150).c_str());
        enter_disconnecting();
        return;
    }
    race_net.track = found;
    enter_state(net_track_known);
    // Emptying each slot keeps riders of the last race out of the new lineup. The update steps
    // must return to zero as well, or poses of a race whose steps start low again would be dropped
    // as old.
    for (int slot = 0; slot < net_slots; slot++) {
        net.roster[slot] = roster_entry{};
        race_net.riders[slot] = rider_identity{};
        race_net.rider_known[slot] = 0;
        race_net.lineup[slot] = lineup_empty;
        race_net.slot_update_step[slot] = 0;
        net.slot_ping[slot] = 0;
    }
    race_net.own_race_slot = (int)net_no_slot;
    // With no last slot, the first rider info is accepted whatever its slot; later ones must have
    // rising slots.
    net.last_rider_slot = net_no_slot;
    net.server_step = 0;
    net.highest_server_step = 0;
    net.reported_checkpoints = 0;
    pose_history_reset();
}

// Builds the race once the server has sent the last of the riders. The own lineup entry, identity
// and start slot must be in place before race_reset, which builds the riders from them.
static void race_start(const msg_rider_fields &f)
{
    const int id = race_net.network_slot;
    race_net.lineup[id] = lineup_human;
    parse_roster(id, f.text.substr(0, strnlen(f.text.data(), f.text.size())));
    uint32_t position = f.slot;
    // net_no_slot itself is a valid position and means watching. Anything above it is reported and
    // treated the same way.
    if (position > net_no_slot) {
        fault(&net.faults.bad_position, note_bad_position, "Start position %u out of range - watching\n", position);
        position = net_no_slot;
    }
    race_net.own_race_slot = (int)position;
    enter_state(net_race_loaded);
    race_setup setup = race_setup_from_settings(nullptr, 0, settings.record.index, net.time_limit, net.laps, 0);
    setup.from_network = 1;
    race_reset(setup);
    const track &t = the_track;
    // The directory name alone does not prove that both sides drive the same ground, so the track
    // must also have heights and match the hash from track_info. The comparison comes after
    // race_reset, and a mismatch ends the connection.
    const int same = t.track_dir && race_net.track && strcmp(t.track_dir, race_net.track) == 0 && !t.heights.empty() &&
                     memcmp(t.track_hash, net.track_hash, sizeof t.track_hash) == 0;
    if (!same) {
        console_printf("Client track modified - does not match server's track (%.100s)\n",
                       race_net.track ? race_net.track : "");
        enter_disconnecting();
    }
}

// Dispatches on the first byte and lets a message through just in the states that expect it, so
// repeated or late ones are counted as ignored rather than restarting a step of the handshake.
void net_handle(const uint8_t *bytes, int length)
{
    if (length <= 0)
        return;
    net.faults.handled++;
    // Any non-empty datagram from the server holds off the silence timeout, even one that is
    // ignored below.
    net.last_heard = now();
    const int type = bytes[0];
    const int state = net.state;
    const int playing = id_known() && (state == net_race_loaded || state == net_racing);
    auto short_message = [&] {
        fault(&net.faults.short_message, note_short, "Short message from server (type %d, %d bytes)\n", type, length);
    };
    auto ignored = [&] { net.faults.ignored++; };
    switch (type) {
    // The state stays as it is, so a client still connecting goes on sending hellos and can get in
    // when a place becomes free.
    case msg_server_full:
        console_print("Server is full\n");
        break;
    case msg_accept: {
        if (state != net_connecting)
            return ignored();
        msg_accept_fields f;
        if (!msg_accept_parse(bytes, length, &f))
            return short_message();
        // An id indexes the 40-entry tables. 40 ("none") would leave the client waiting for a
        // track it never accepts, so it is refused like anything above: the hellos go on.
        if (f.id >= (uint32_t)net_slots) {
            fault(&net.faults.bad_id, note_bad_id, "Server gave client id %u - refused\n", f.id);
            return;
        }
        // Id and nonce are stored before the version is compared, because the disconnect message
        // sent after a mismatch carries both.
        race_net.network_slot = (int)f.id;
        net.server_nonce = f.nonce;
        if (f.version == protocol_version) {
            enter_state(net_accepted);
        } else {
            console_print("Server version does not match client version\n");
            enter_disconnecting();
        }
        break;
    }
    case msg_track_info: {
        if (!id_known() || (state != net_accepted && state != net_restarting))
            return ignored();
        msg_track_info_fields f;
        if (!msg_track_info_parse(bytes, length, &f))
            return short_message();
        // Session 0 means none is known yet, so the first track info sets it. After a restart the
        // new session is already stored, and track info of the old race is refused here.
        if (net.session != 0 && f.session != net.session)
            return ignored();
        track_info(f);
        break;
    }
    case msg_rider_info:
    case msg_race_start: {
        if (!id_known() || (state != net_track_known && state != net_riders_arriving))
            return ignored();
        msg_rider_fields f;
        if (!msg_rider_parse(bytes, length, &f))
            return short_message();
        if (f.session != net.session)
            return ignored();
        // Both types share one layout, but in a race start f.slot is the start position, where
        // net_no_slot is allowed. It must leave before the slot check below, which would refuse a
        // watcher.
        if (type == msg_race_start)
            return race_start(f);
        if (f.slot >= (uint32_t)net_slots) {
            fault(&net.faults.bad_slot, note_bad_slot, "Rider info for slot %u ignored\n", f.slot);
            return;
        }
        // Rider slots must rise. After slot 3, another 3 or a 2 is ignored while 7 is taken. If
        // the server repeats a slot because the acknowledgment was lost, timed_send is repeating
        // that anyway.
        if (net.last_rider_slot != net_no_slot && f.slot <= net.last_rider_slot)
            return ignored();
        parse_roster((int)f.slot, f.text.substr(0, strnlen(f.text.data(), f.text.size())));
        race_net.lineup[f.slot] = lineup_network;
        net.last_rider_slot = f.slot;
        enter_state(net_riders_arriving);
        break;
    }
    case msg_time:
    case msg_state: {
        if (!playing)
            return ignored();
        msg_time_fields f;
        if (!(type == msg_time ? msg_time_parse(bytes, length, &f) : msg_state_parse(bytes, length, &f)))
            return short_message();
        if (f.session != net.session)
            return ignored();
        if (type == msg_time)
            clock_inputs(f);
        else
            receive_states(bytes, length, f);
        break;
    }
    case msg_restart_request:
        if (!playing)
            return ignored();
        break;
    case msg_restart: {
        if (!playing)
            return ignored();
        uint32_t session;
        if (!msg_value_parse(bytes, length, &session))
            return short_message();
        // Session numbers grow, so a repeated restart message has no effect. The new state makes
        // timed_send answer with msg_restart until track info for the new session arrives.
        if (session > net.session) {
            net.session = session;
            net.state = net_restarting;
        }
        break;
    }
    case msg_disconnect:
        console_print("Disconnected\n");
        net_client_reset();
        break;
    case msg_server_text: {
        std::string_view text((const char *)bytes + 1, strnlen((const char *)bytes + 1, (size_t)length - 1));
        console_print(printable(text, net_datagram_max).c_str());
        enter_disconnecting();
        break;
    }
    case msg_reliable:
        receive_reliable(bytes, length);
        break;
    case msg_reliable_ack: {
        uint32_t sequence;
        if (!msg_value_parse(bytes, length, &sequence))
            return short_message();
        // Just the head can be confirmed. A second acknowledgment for a message already popped
        // matches nothing and must not remove the next one.
        if (!net.outgoing.empty() && net.outgoing.front().sequence == sequence)
            net.outgoing.pop_front();
        break;
    }
    default:
        ignored();
        break;
    }
}

// Set by net_recv_delayed when the receive call fails, for net_receive to print. It stays null
// when -1 merely means that nothing is due yet.
static const char *recv_error = nullptr;

// Without artificial lag or loss this is a plain receive. Otherwise datagrams go into a ring of
// fake_queue_slots entries, and the oldest is handed out once it has waited fake_lag. Returns -1
// when nothing is ready.
int net_recv_delayed(int socket, uint8_t *buffer, int size, net_address *from)
{
    recv_error = nullptr;
    if (!net_socket_io.recv)
        return -1;
    if (options.fake_lag <= 0 && options.fake_loss <= 0) {
        int n = net_socket_io.recv(net_socket_io.context, socket, buffer, size, from);
        if (n < 0)
            recv_error = io_error();
        return n;
    }
    if (net.delayed.empty())
        net.delayed.resize(fake_queue_slots);
    for (int taken = 0; net.delayed_count < fake_queue_slots && taken < net_receive_max; taken++) {
        // The datagram is read straight into the first free slot of the ring. One chosen to be
        // lost is not counted in, so the next receive overwrites it.
        net_delayed &d = net.delayed[(net.delayed_head + net.delayed_count) % fake_queue_slots];
        int n = net_socket_io.recv(net_socket_io.context, socket, d.bytes, net_buffer_size, &d.from);
        if (n < 0) {
            recv_error = io_error();
            break;
        }
        d.length = n;
        d.time = now();
        if (rand15() < options.fake_loss * 327) {
            net.faults.fake_dropped++;
            continue;
        }
        net.delayed_count++;
    }
    if (net.delayed_count == 0)
        return -1;
    net_delayed &oldest = net.delayed[net.delayed_head];
    // Entries are in order of arrival, so if the oldest is not due, none behind it is. An error
    // from the reads above is cleared, as there are datagrams still waiting.
    if (now() - oldest.time < options.fake_lag) {
        recv_error = nullptr;
        return -1;
    }
    // The copy is limited to the caller's buffer, but the full length is returned. With room for
    // 100 bytes and a datagram of 130, 100 are copied and 130 returned, and net_receive can tell
    // that it was too long.
    int stored = std::min({oldest.length, size, net_buffer_size});
    memcpy(buffer, oldest.bytes, (size_t)std::max(stored, 0));
    *from = oldest.from;
    int length = oldest.length;
    net.delayed_head = (net.delayed_head + 1) % fake_queue_slots;
    net.delayed_count--;
    return length;
}

void net_receive()
{
    // However fast datagrams come, one step takes a bounded number; the rest wait their turn.
    for (int taken = 0; net.socket >= 0 && taken < net_receive_max; taken++) {
        uint8_t buffer[net_buffer_size];
        net_address from;
        int n = net_recv_delayed(net.socket, buffer, net_datagram_max, &from);
        if (n < 0) {
            if (recv_error)
                console_printf("%s\n", recv_error);
            return;
        }
        // Done before net_handle, so a datagram from another address cannot change the state or
        // hold off the silence timeout.
        if (!net_address_equal(from, net.address)) {
            fault(&net.faults.foreign, note_foreign, "Datagram from a stranger dropped\n");
            continue;
        }
        if (n > net_datagram_max) {
            fault(&net.faults.oversized, note_oversized, "Oversized datagram (%d bytes) dropped\n", n);
            continue;
        }
        // The zero goes behind the message, which is why the buffer must be larger than
        // net_datagram_max.
        buffer[n] = 0;
        net_handle(buffer, n);
    }
}

// Only stores the request; net_update opens the socket on its next call. The options point into
// the copies held by net, so those strings must not change while the options are in use. A null
// password means none, which differs from an empty one.
void net_connect(const char *server, const char *password)
{
    net.server = server ? server : "";
    net.password = password ? password : "";
    options.connect_server = server ? net.server.c_str() : nullptr;
    options.server_password = password ? net.password.c_str() : nullptr;
}

int net_server_set() { return options.connect_server != nullptr; }

int net_connected() { return net.socket >= 0 && id_known(); }

int net_server_step() { return net.server_step; }

// Clearing connect_server on failure stops net_update from trying again on each step. On success
// the first hello goes out at once, and timed_send repeats it after an interval.
static void open_connection()
{
    if (!net_socket_io.resolve || !net_socket_io.resolve(net_socket_io.context, &net.address, options.connect_server,
                                                         net_default_port)) {
        console_print("Can't resolve address\n");
        options.connect_server = nullptr;
        return;
    }
    int s = net_socket_io.open ? net_socket_io.open(net_socket_io.context) : -1;
    if (s < 0) {
        console_print("Can't create socket\n");
        options.connect_server = nullptr;
        return;
    }
    net.socket = s;
    race_net.online = 1;
    race_net.own_race_slot = (int)net_no_slot;
    race_net.network_slot = (int)net_no_slot;
    net.state = net_connecting;
    net.client_nonce = client_nonce_from_clock(now());
    net.last_send = now();
    // Starts the silence timeout at the attempt itself, so a server that never answers is given up
    // as well.
    net.last_heard = now();
    uint8_t hello[msg_fixed_size];
    msg_hello_build(hello, options.server_password != nullptr);
    send_noted(hello, msg_fixed_size, "Contacting server\n");
}

// Repeats the current state's message until an answer from the server changes the state. This
// makes up for lost datagrams, as a lost message or answer just costs another interval.
static void timed_send()
{
    // Sized for the rider acknowledgment; a longer message built here would need a larger buffer.
    uint8_t bytes[msg_rider_ack_size];
    const uint32_t id = (uint32_t)race_net.network_slot;
    switch (net.state) {
    case net_connecting:
        msg_hello_build(bytes, options.server_password != nullptr);
        send_noted(bytes, msg_fixed_size, "Contacting server\n");
        break;
    case net_accepted:
        send_client_info();
        break;
    case net_track_known:
        msg_value_build(bytes, msg_track_ack, id, net.server_nonce, net.session);
        send_noted(bytes, msg_fixed_size, "Sending track acknowledgment\n");
        break;
    case net_riders_arriving: {
        msg_rider_ack_build(bytes, id, net.server_nonce, net.session, net.last_rider_slot);
        char text[64];
        snprintf(text, sizeof text, "Sending bike acknowledgment %d\n", (int)net.last_rider_slot);
        send_noted(bytes, msg_rider_ack_size, text);
        break;
    }
    case net_race_loaded:
        msg_value_build(bytes, msg_ready, id, net.server_nonce, net.session);
        send_noted(bytes, msg_fixed_size, nullptr);
        break;
    case net_restarting:
        msg_value_build(bytes, msg_restart, id, net.server_nonce, net.session);
        send_noted(bytes, msg_fixed_size, "Sending restart\n");
        break;
    case net_disconnecting:
        msg_disconnect_build(bytes, id, net.server_nonce);
        send_noted(bytes, msg_disconnect_size, "Disconnecting\n");
        break;
    default:
        break;
    }
}

static void racing_step()
{
    const int id = race_net.network_slot;
    rider *r = slot_rider(id);
    if (id_known() && race_net.own_race_slot != (int)net_no_slot && r) {
        // The last passage has index n - 1: when the count goes from 4 to 5, index 4 is reported
        // with its step. A count that drops is a change too, but a count of zero sends nothing.
        int n = rider_checkpoints_passed(r);
        if (n != net.reported_checkpoints) {
            net.reported_checkpoints = n;
            if (n > 0) {
                uint8_t payload[12];
                int step = rider_checkpoint_step(r, n - 1);
                checkpoint_report_payload(payload, net.session, (uint32_t)(n - 1), (uint32_t)step);
                net_queue_reliable(inner_checkpoints, payload, sizeof payload);
            }
        }
    }
    send_state();
    const int page = loop.menu_page;
    // While one of these pages is open the flag stays set, so several changes made there go out as
    // one message after the player leaves it.
    if (net.rider_info_changed && page != page_bike_setup && page != page_selection) {
        char text[rider_info_capacity + 1];
        int n = rider_info_format(text, rider_info_capacity, player_fields());
        net_queue_reliable(inner_rider_info, (const uint8_t *)text, n);
        net.rider_info_changed = 0;
    }
}

// One network step. The order matters: the own pose is recorded, datagrams are read, then the
// timeouts are judged, so an answer already waiting in the socket counts. Resends and the state's
// own message come last.
void net_update()
{
    if (!options.connect_server)
        return;
    if (net.socket < 0) {
        open_connection();
        return;
    }
    // Between clock messages the server's step is carried forward by one per call. Zero means that
    // no clock has arrived yet, and it stays zero until then.
    if (net.server_step > 0 && net.server_step < INT_MAX)
        net.server_step++;
    const int id = race_net.network_slot;
    if (race_net.own_race_slot != (int)net_no_slot && id_known())
        if (rider *r = slot_rider(id)) {
            const pose_history &h = pose_histories[id];
            // Records the own pose once for each step. The double remainder keeps the index in
            // range for a negative newest too: -1 becomes pose_history_size - 1.
            if (h.steps[(h.newest % pose_history_size + pose_history_size) % pose_history_size] != race.step_counter) {
                pose_frame frame;
                rider_pack_pose_frame(r, frame.bytes);
                pose_history_append(id, race.step_counter, frame);
            }
        }
    net_receive();
    if (net.socket < 0)
        return;
    const double t = now();
    // A server that stopped answering: disconnect, and give up on its answer after a while.
    if (net.state != net_disconnecting && t - net.last_heard > net_silence_timeout) {
        net.faults.silent++;
        console_print("Server not responding\n");
        enter_disconnecting();
    }
    // When the timeout above has just started the disconnect, disconnect_since is fresh, so the
    // server still gets its message and time to answer before the reset.
    if (net.state == net_disconnecting && t - net.disconnect_since > net_disconnect_timeout) {
        console_print("No answer from server - disconnected\n");
        net_client_reset();
        return;
    }
    // Handles the first sending as well as the repeats, in any connection state, since
    // net_queue_reliable leaves the sending to this place.
    if (!net.outgoing.empty() && net.outgoing.front().resend_time < t) {
        net.outgoing.front().resend_time = t + net_resend_interval;
        send_reliable_head();
    }
    // Outside racing, one message per net_send_interval is enough. Racing goes on to racing_step
    // on each call.
    if (net.state != net_racing) {
        if (t - net.last_send < net_send_interval)
            return;
        net.last_send = t;
        timed_send();
        return;
    }
    racing_step();
}

// Sent once without a repeat, so a lost request has no effect and the player has to ask again. The
// restart itself begins when the server sends msg_restart.
void net_request_restart()
{
    if (net.state != net_racing || net.socket < 0)
        return;
    uint8_t bytes[msg_fixed_size];
    msg_value_build(bytes, msg_restart_request, (uint32_t)race_net.network_slot, net.server_nonce, 1);
    send_noted(bytes, msg_fixed_size, "Requesting restart\n");
}

void net_disconnect_request()
{
    // While connecting, the server has given no id or nonce to sign off with, so the client resets
    // at once. Otherwise the disconnect message is repeated until the server answers or the
    // timeout expires.
    if (net.state == net_connecting) {
        net_client_reset();
        console_print("Disconnected\n");
    } else {
        enter_disconnecting();
    }
}

// Sends a single disconnect message and closes without waiting for the answer, as no further
// net_update is counted on.
void net_shutdown()
{
    if (net.socket >= 0) {
        uint8_t bytes[msg_disconnect_size];
        msg_disconnect_build(bytes, (uint32_t)race_net.network_slot, net.server_nonce);
        send_noted(bytes, msg_disconnect_size, "Disconnecting\n");
    }
    net_client_reset();
}

// Closes the socket and returns to the unconnected state; calling it again does no harm. The fault
// counters and the stored server and password strings are kept.
void net_client_reset()
{
    if (net.socket >= 0 && net_socket_io.close)
        net_socket_io.close(net_socket_io.context, net.socket);
    net.socket = -1;
    // With no server set, net_update returns at once instead of reconnecting on the next step.
    options.connect_server = nullptr;
    net.server_nonce = net.session = 0;
    net.time_limit = net.laps = race_net.gate_drop_step = 0;
    // Both directions count from zero again, so the queues cleared below must go with them: an old
    // entry left behind would be taken for part of the next connection.
    net.next_out = net.next_in = 0;
    net.last_send = 0;
    net.highest_server_step = 0;
    net.server_step = 0;
    net.reported_checkpoints = 0;
    net.rider_info_changed = 0;
    net.no_arcade = 0;
    net.state = net_connecting;
    race_net.network_slot = (int)net_no_slot;
    race_net.own_race_slot = (int)net_no_slot;
    race_net.online = 0;
    net.outgoing.clear();
    net.incoming.clear();
    net.delayed.clear();
    net.delayed_head = net.delayed_count = 0;
}
