// The socket layer: IPv4 UDP over POSIX sockets. Resolving "host[:port]", a non-blocking
// datagram socket, single datagrams in and out, and the name of the last error, which the
// callers print. The multiplayer client reaches all of it through `net_io`, so its tests
// hand it a socket and a clock of their own.
#pragma once
#include <cstdint>

constexpr int net_address_length = 16; // an IPv4 socket address
constexpr int net_address_storage = 32;

// An IPv4 socket address (family, port in network byte order, the 4-byte address) in 32
// bytes of storage, with its length; zeroed before use.
struct net_address {
    uint32_t length = 0;
    uint8_t storage[net_address_storage] = {};
};
// Same family, port and address.
int net_address_equal(const net_address &a, const net_address &b);
// A filled record for a dotted address and a port (tests and the test server).
net_address net_address_ipv4(uint32_t host_order_address, int port);
// Port of the record in host order.
int net_address_port(const net_address &a);

// "123" gives 123; anything but 1..65535 written in digits alone gives 0.
int net_parse_port(const char *text);

// 1 and the filled record, or 0 when the host cannot be looked up. The port is the text after
// the last ':' when it is a valid port (the host is then what stands before it); otherwise
// the whole name is the host and the default port is used.
int net_resolve(net_address *out, const char *name, int default_port);
// A non-blocking UDP socket, or -1.
int net_udp_open();
// Binds a socket to an address (the test server on loopback); 1 on success.
int net_bind(int socket, const net_address &address);
// The port a socket is bound to (the system's pick after a bind to port 0), or 0.
int net_local_port(int socket);
// The bytes sent, or -1.
int net_send(int socket, const void *bytes, int length, const net_address &to);
// The datagram's whole length (it may exceed size; only size bytes are stored) with its
// source, or -1 when nothing is waiting or the call failed.
int net_recv(int socket, void *buffer, int size, net_address *from);
void net_close(int socket);
// Ends the use of the socket library if it was started.
void net_cleanup();
// The library-started flag (set by resolve and open).
int net_started();
// The name of the last failure of the calls above, or null (would-block and interrupted
// record none, so an empty receive is silent).
const char *net_error();
// The name for an errno value, or null for the silent ones.
const char *net_error_name(int error);

// What the multiplayer client talks through: the socket calls and the game clock.
struct net_io {
    void *context = nullptr;
    int (*resolve)(void *context, net_address *out, const char *name, int default_port) = nullptr;
    int (*open)(void *context) = nullptr;
    int (*send)(void *context, int socket, const void *bytes, int length, const net_address &to) = nullptr;
    int (*recv)(void *context, int socket, void *buffer, int size, net_address *from) = nullptr;
    void (*close)(void *context, int socket) = nullptr;
    const char *(*error)(void *context) = nullptr;
    double (*now)(void *context) = nullptr; // game-clock seconds
};
// The real sockets and the game clock.
net_io net_io_posix();
