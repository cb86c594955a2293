// A scripted race server for the multiplayer tests: it speaks the protocol from the
// server's side on a loopback UDP socket, runs a race clock of its own, relays rider
// states, chat and checkpoint records, keeps the classification from the clients'
// checkpoint reports, and misbehaves on command (silence, duplicates, reordering, loss,
// and any raw datagram the test hands it). Not part of the game.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/socket.h"

struct server_outgoing {
    double resend_time = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> message; // inner type and payload
};

struct server_rider {
    int used = 0;
    int bot = 0;                  // driven by the test through race_server_bot
    net_address address;
    uint32_t nonce = 0;
    int introduced = 0;           // client info received
    std::string info;             // its rider info text
    uint32_t acked_session = 0;   // track ack received for this session
    int ready = 0;
    uint32_t position = 40;       // start position
    uint8_t frame[pose_frame_size] = {};
    uint32_t frame_step = 0;      // the client's step of its newest state
    uint32_t states = 0;          // state messages received
    uint32_t next_in = 0, next_out = 0;
    std::deque<server_outgoing> outgoing;
    int checkpoints = 0;          // passages reported
    uint32_t checkpoint_step = 0; // step of the last one
    double last_heard = 0;
};

struct server_classified {
    int slot, checkpoints;
    uint32_t step;
};

struct race_server {
    int socket = -1;
    int port = 0;
    std::string password;      // empty: none
    std::string track = "copper_hollow";
    uint8_t hash[20] = {};
    uint32_t session = 1;
    uint32_t time_limit = 0, laps = 2, gate_drop = 256;
    uint32_t protocol = protocol_version;
    int wait_for = 1;          // riders introduced before the track goes out
    uint32_t id_offset = 0;    // added to every id given (misbehaviour)
    int spectators = 0;        // start positions of 40
    uint32_t race_step = 0;    // 0 until every rider is ready, then one a tick
    double clock = 0;          // seconds, advanced by the ticks
    server_rider riders[net_slots];
    server_rider departed[net_slots]; // riders as they were when they disconnected
    std::vector<std::string> chat; // lines relayed
    // Misbehaviour.
    int silent = 0;            // sends nothing
    int duplicate = 0;         // every datagram twice
    int reorder = 0;           // holds each datagram back behind the next
    int drop_percent = 0;      // drops datagrams at random
    uint32_t random_state = 12345;
    std::vector<uint8_t> held; // the datagram held back for reordering
    net_address held_to;
    // Counts.
    int sent = 0, received = 0, dropped = 0;
};

// Opens the server on 127.0.0.1 (port 0 picks a free one); 0 on failure.
int race_server_open(race_server *s, int port);
void race_server_close(race_server *s);
// Handles every waiting datagram.
void race_server_poll(race_server *s);
// One step of 1/128 s: the race clock, msg_time and msg_state every fourth step, resends.
void race_server_tick(race_server *s);
// Sends raw bytes to a rider's address (through the misbehaviour, unless raw).
void race_server_send(race_server *s, const net_address &to, const uint8_t *bytes, int length, int raw = 0);
// Queues an ordered message for a rider.
void race_server_queue(race_server *s, int slot, int inner, const uint8_t *payload, int length);
// A restart: the next session, announced to everyone.
void race_server_restart(race_server *s);
// The riders in order: more passages first, then the earlier last one, then the slot.
std::vector<server_classified> race_server_classification(const race_server *s);
// A rider the server drives itself: introduced and ready; its frame and step as given.
void race_server_bot(race_server *s, int slot, const char *info, const uint8_t frame[pose_frame_size], uint32_t step);
// The slot of the first rider, or -1.
int race_server_first_slot(const race_server *s);
