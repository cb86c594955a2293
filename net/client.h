// The multiplayer client: the connection state machine stepped once per simulation step,
// the ordered channel with acknowledgements and resends, the per-slot roster and network
// line-up the race reset builds its riders from, the pose histories of remote riders, the
// server clock estimate, and the simulated lag and loss between socket and handler.
// Every datagram and the clock come through `net_io`, so the tests step it with a socket
// and a clock of their own.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/messages.h"
#include "net/socket.h"

struct rider;

enum net_states {
    net_connecting = 0,
    net_accepted = 3,
    net_track_known = 5,
    net_riders_arriving = 7,
    net_race_loaded = 9,
    net_racing = 11,
    net_restarting = 14,
    net_disconnecting = 15,
};

constexpr double net_send_interval = 1.0;     // the timed sends of every state but racing
constexpr double net_resend_interval = 0.5;   // the head of the ordered queue
constexpr double net_silence_timeout = 10.0;  // no datagram from the server for this long
constexpr double net_disconnect_timeout = 3.0; // disconnecting without the server's answer
constexpr int net_incoming_cap = 256;         // ordered messages kept ahead of their turn
constexpr int net_outgoing_cap = 256;         // ordered messages waiting to go out
constexpr int fake_queue_slots = 1024;
constexpr int net_receive_max = 4096;         // datagrams taken in one step at most
constexpr int state_interval = 4;             // msg_state every fourth step
constexpr int checkpoint_index_limit = 1 << 20;
constexpr int fault_note_kinds = 16;
constexpr uint32_t net_steps_max = 128u * 60 * 60 * 24; // a day of steps: the most a server step may say
constexpr uint32_t net_laps_max = 10000;

// What the client did with what it was sent, for the console and the fault tests.
struct net_fault_counts {
    int handled = 0;        // datagrams from the server taken apart
    int foreign = 0;        // from another address, dropped
    int oversized = 0;      // longer than the buffer, dropped
    int short_message = 0;  // shorter than its fixed fields, ignored
    int ignored = 0;        // not accepted in this state or of an unknown type
    int bad_id = 0;         // an accepted id of 40 or more, refused
    int bad_position = 0;   // a start position above 40, clamped
    int bad_slot = 0;       // state entries and rider info for slots outside 0..39
    int state_cut = 0;      // state datagrams whose entries ran past the end
    int records_cut = 0;    // checkpoint records whose count ran past the datagram
    int bad_checkpoint = 0; // checkpoint indices outside the race
    int reliable_dropped = 0; // duplicates and old numbers
    int queue_full = 0;     // ordered messages refused: not connected, too long, or no room
    int delivered = 0;      // ordered messages delivered
    int fake_dropped = 0;   // by the simulated loss
    int silent = 0;         // times the server went silent
};

// One ordered message waiting to go out: the header is written at each send, so it carries
// the id and nonce current then.
struct net_outgoing {
    double resend_time = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> message; // inner type and payload
};
// One ordered message received ahead of its turn, sized to the message.
struct net_incoming {
    uint32_t sequence = 0;
    std::vector<uint8_t> message; // inner type and payload
};

struct net_delayed {
    double time = 0;
    int length = 0;
    net_address from;
    uint8_t bytes[net_buffer_size];
};

// The client (one per program). What the race reads of it is `race_net` (game/race.h):
// online, own start position, network slot, each slot's newest step, the line-up, the gate
// drop, the track and the riders' identities. The server being joined is the options'
// `connect_server`, the password `server_password`.
struct net_client {
    std::string server;          // the copy net_connect points the options at
    std::string password;        // never logged or shown
    net_address address;
    int socket = -1;
    int state = net_connecting;
    double last_send = 0;
    double last_heard = 0;       // the last datagram from the server
    double disconnect_since = 0; // entering the disconnecting state
    uint32_t server_nonce = 0, client_nonce = 0, session = 0;
    uint8_t track_hash[20] = {};
    uint32_t last_rider_slot = 40;
    uint32_t highest_server_step = 0;
    int reported_checkpoints = 0;
    uint32_t next_out = 0, next_in = 0;
    std::deque<net_outgoing> outgoing;
    std::vector<net_incoming> incoming; // ascending by sequence number
    int rider_info_changed = 0;  // the Bike Setup page changed the rider
    int no_arcade = 0;           // the server's "no_arcade" option
    int server_step = 0;         // running estimate of the server's step; 0 until one arrives
    int time_limit = 0, laps = 0; // of the server's race
    int slot_ping[net_slots] = {}; // per slot, in steps
    roster_entry roster[net_slots];
    std::vector<net_delayed> delayed; // the simulated lag's queue, oldest first
    int delayed_head = 0, delayed_count = 0;
    net_fault_counts faults;
    double fault_note_time[fault_note_kinds] = {}; // the next console note of each fault
};
extern net_client net;

// The socket and clock the client talks through; net_io_posix() in the game.
extern net_io net_socket_io;

// Starts joining a server ("host[:port]") with a password (null for none): sets the options'
// `connect_server` and `server_password` to copies.
void net_connect(const char *server, const char *password);
// Whether a server is set (the loop never freezes or pauses then).
int net_server_set();
// Connected and accepted: ordered messages (chat) can go out.
int net_connected();
// The client's work for one simulation step (the frame loop, before the race step).
void net_update();
// Drains and handles the waiting datagrams (net_receive_max at most a step).
void net_receive();
// One datagram through the simulated lag and loss: its length (more than size when it was
// too long for the buffer) and source, or -1 when none is waiting.
int net_recv_delayed(int socket, uint8_t *buffer, int size, net_address *from);
// Handles one datagram as if it came from the server's address.
void net_handle(const uint8_t *bytes, int length);
// Queues an ordered message; 0 when refused (no id yet, too long, or the queue is full).
int net_queue_reliable(int inner, const uint8_t *payload, int length);
// Queues a chat line as an ordered message to the server, cut to the longest chat line;
// refused with a note while not connected.
void net_queue_chat(const char *text);
// The Multiplayer page's Request Restart (racing only).
void net_request_restart();
// The Multiplayer page's Disconnect: at once while connecting, else through disconnecting.
void net_disconnect_request();
// Shut-down: one msg_disconnect when connected, then the reset.
void net_shutdown();
// Closes the socket and returns the client to rest.
void net_client_reset();
// The estimate of the server's step (the frame loop's clock sync).
int net_server_step();
// The race length text on entering the race ("%d minutes + %d laps" ...).
std::string net_race_length_text(int time_limit, int laps);
