// The multiplayer messages byte for byte: builders of what the client sends and parsers of
// what the server sends, the rider info text, the password proof and the client nonce.
// Pure functions over byte buffers: nothing here touches a socket or the game. Every parser
// checks the length of the datagram before it reads a field, and every count it gives is
// bounded by what the datagram can hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/pose_frame.h"

enum msg_type {
    msg_hello = 0,
    msg_server_full = 1,
    msg_accept = 2,
    msg_client_info = 3,
    msg_track_info = 4,
    msg_track_ack = 5,
    msg_rider_info = 6,
    msg_rider_ack = 7,
    msg_race_start = 8,
    msg_ready = 9,
    msg_time = 10,
    msg_state = 11,
    msg_restart_request = 13, // from the server: a value the client does not use
    msg_restart = 14,
    msg_disconnect = 15,
    msg_server_text = 16,
    msg_reliable = 17,
    msg_reliable_ack = 18,
};
// Inner types of ordered messages.
enum msg_inner {
    inner_rider_info = 3,
    inner_chat = 19,
    inner_checkpoints = 21,
    inner_option = 24,
};

constexpr uint32_t client_version = 9;
constexpr uint32_t protocol_version = 4;
constexpr int net_default_port = 19800;
constexpr int net_slots = 40;
constexpr uint32_t net_no_slot = 40;
constexpr int net_buffer_size = 1024;       // the receive buffer
constexpr int net_datagram_max = 1023;      // the most of a datagram the client takes
constexpr int msg_fixed_size = 13;          // hello, acks, ready, restarts
constexpr int msg_rider_ack_size = 17;
constexpr int msg_disconnect_size = 9;
constexpr int msg_client_info_header = 41;
constexpr int client_info_text_capacity = 982;
constexpr int msg_state_size = 60;
constexpr int msg_reliable_header = 14;     // through the inner type
constexpr int reliable_bytes_max = 484;     // an outgoing ordered message, header included
constexpr int rider_info_capacity = 465;
constexpr int chat_text_max = 466;
constexpr int checkpoint_report_size = 26;
constexpr int state_header_size = 17;
constexpr int state_entry_size = 47;
constexpr int lap_record_size = 12;
constexpr int lap_records_header = 9;       // inner type, session, count
constexpr int rider_number_max = 3;

// Little-endian 32-bit fields.
void put_u32(uint8_t *at, uint32_t value);
uint32_t get_u32(const uint8_t *at);

// Client to server; each returns the length written.
int msg_hello_build(uint8_t out[msg_fixed_size], int has_password);
// The text is cut to client_info_text_capacity bytes; out holds at least
// msg_client_info_header + client_info_text_capacity.
int msg_client_info_build(uint8_t *out, uint32_t id, uint32_t nonce, uint32_t proof, uint32_t client_nonce,
                          std::string_view rider_info);
// The 13-byte messages with [9..12] one value: track ack, ready (session), restart request
// (1), restart (the new session).
int msg_value_build(uint8_t out[msg_fixed_size], int type, uint32_t id, uint32_t nonce, uint32_t value);
int msg_rider_ack_build(uint8_t out[msg_rider_ack_size], uint32_t id, uint32_t nonce, uint32_t session,
                        uint32_t last_slot);
int msg_state_build(uint8_t out[msg_state_size], uint32_t id, uint32_t nonce, uint32_t session,
                    uint32_t highest_server_step, uint32_t own_step, const uint8_t frame[pose_frame_size]);
int msg_disconnect_build(uint8_t out[msg_disconnect_size], uint32_t id, uint32_t nonce);
// The whole ordered message; 0 when header and payload exceed reliable_bytes_max.
int msg_reliable_build(uint8_t out[reliable_bytes_max], uint32_t id, uint32_t nonce, uint32_t sequence, int inner,
                       const uint8_t *payload, int payload_length);
int msg_reliable_ack_build(uint8_t out[msg_fixed_size], uint32_t id, uint32_t nonce, uint32_t sequence);
// Payloads (after the inner type): the checkpoint report, and chat cut to chat_text_max.
int checkpoint_report_payload(uint8_t out[12], uint32_t session, uint32_t index, uint32_t step);
std::string_view chat_payload(std::string_view text);

// The proof of the password for a server nonce: bytes [9..12] of msg_client_info as a
// little-endian value (the first four digest bytes reversed); 0 without a password.
uint32_t password_proof(const char *password, uint32_t server_nonce);
// The client nonce from the game clock's fractional microseconds.
uint32_t client_nonce_from_clock(double game_clock_seconds);

// The rider info text: "bike|rider|bike tex|wheel|head\nnumber\nname", or the short form
// "bike\nnumber\nname" when the seven texts and 6 do not stay below the capacity. Returns
// the length written (without the terminating zero, which is written when capacity > 0).
struct rider_info_fields {
    const char *bike = "";
    const char *rider_texture = "";
    const char *bike_texture = "";
    const char *wheel_texture = "";
    const char *head_texture = "";
    const char *number = "";
    const char *name = "";
};
int rider_info_format(char *out, int capacity, const rider_info_fields &fields);

// One slot's roster entry: interned texts or null, and the number.
struct roster_entry {
    const char *bike = nullptr;
    const char *rider_texture = nullptr;
    const char *bike_texture = nullptr;
    const char *wheel_texture = nullptr;
    const char *head_texture = nullptr;
    const char *name = nullptr;
    char number[rider_number_max + 1] = {};
};
// The known names of each graphics list (null-terminated, or null for none known) that a
// peer's texture names must pass; rider, bike, wheel, head.
struct graphics_lists {
    const char *const *lists[4] = {};
};
// Fills the entry from a rider info text. Fields the text does not reach keep their values;
// a texture name that fails the validator of outside names becomes none.
void rider_info_parse(roster_entry *entry, std::string_view text, const graphics_lists &known);

// Server to client. Each parser gives 0 when the datagram is shorter than its fixed fields.
struct msg_accept_fields {
    uint32_t id, nonce, version;
};
int msg_accept_parse(const uint8_t *bytes, int length, msg_accept_fields *out);

struct msg_track_info_fields {
    uint32_t session, time_limit, laps, gate_drop;
    uint8_t hash[20];
    std::string_view track; // to the end of the datagram
};
int msg_track_info_parse(const uint8_t *bytes, int length, msg_track_info_fields *out);

// msg_rider_info and msg_race_start: session, a slot or start position, a rider info text.
struct msg_rider_fields {
    uint32_t session, slot;
    std::string_view text;
};
int msg_rider_parse(const uint8_t *bytes, int length, msg_rider_fields *out);

// msg_time and the header of msg_state.
struct msg_time_fields {
    uint32_t session, server_step, echo;
    uint32_t count; // msg_state only: as the datagram says it
};
int msg_time_parse(const uint8_t *bytes, int length, msg_time_fields *out);
int msg_state_parse(const uint8_t *bytes, int length, msg_time_fields *out);
// Entry i of a state datagram; 0 when it runs past the end of the datagram.
struct state_entry {
    uint32_t slot, ping, step;
    const uint8_t *frame;
};
int msg_state_entry(const uint8_t *bytes, int length, uint32_t i, state_entry *out);

// msg_restart (and type 13): one value.
int msg_value_parse(const uint8_t *bytes, int length, uint32_t *value);

struct msg_reliable_fields {
    uint32_t sequence;
    int inner;
    const uint8_t *message; // from the inner type on
    int message_length;
};
int msg_reliable_parse(const uint8_t *bytes, int length, msg_reliable_fields *out);

// The checkpoint records of an inner message (from its inner type on). The count is the
// least of what the message says and what it holds.
struct lap_records {
    uint32_t session;
    uint32_t said;  // the count in the message
    uint32_t count; // records that lie within it
    const uint8_t *records;
};
int lap_records_parse(const uint8_t *message, int length, lap_records *out);
struct lap_record {
    uint32_t slot, index, step;
};
lap_record lap_record_at(const lap_records &records, uint32_t i);
