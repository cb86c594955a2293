// The socket layer on POSIX: non-blocking IPv4 UDP sockets and the error names of the
// Winsock-era protocol ("WSAEWOULDBLOCK" and the rest), mapped from errno.
#include "net/socket.h"

#include "data/helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Wraps the POSIX socket calls so that a failure comes back as a return value plus a text in
// last_error. Resolve, open, bind, send and receive clear that text on entry, and the last four
// set it from errno when a system call fails, so net_error() speaks only of the latest of them.
// Addresses travel as net_address records whose storage bytes are viewed as a sockaddr_in.
// net_io_posix() packs the calls into a table of function pointers, through which a caller
// resolves an address, opens a socket, exchanges datagrams and closes it.
static int library_started = 0;
static const char *last_error = nullptr;

static void library_start()
{
    // POSIX sockets need no start; the flag keeps the clean-up's contract.
    library_started = 1;
}

const char *net_error_name(int error)
{
    // These mean "nothing wrong, try again": null leaves net_error() empty, so polling a socket
    // with no datagram waiting reports nothing.
    switch (error) {
    case 0:
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, a second case label for it would not compile.
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    case ECONNRESET: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

// Call it straight after the failed system call, since any later call may overwrite errno.
static void record_error() { last_error = net_error_name(errno); }

// Views the raw storage as a socket address; the assertion below keeps the structure from
// outgrowing it.
static sockaddr_in *ipv4(net_address *a) { return reinterpret_cast<sockaddr_in *>(a->storage); }
static const sockaddr_in *ipv4(const net_address *a) { return reinterpret_cast<const sockaddr_in *>(a->storage); }
static_assert(sizeof(sockaddr_in) <= net_address_storage);

int net_address_equal(const net_address &a, const net_address &b)
{
    const sockaddr_in *x = ipv4(&a), *y = ipv4(&b);
    // Compares field by field, so the padding bytes of the structure play no part.
    return a.length == b.length && x->sin_family == y->sin_family && x->sin_port == y->sin_port &&
           x->sin_addr.s_addr == y->sin_addr.s_addr;
}

net_address net_address_ipv4(uint32_t host_order_address, int port)
{
    net_address a;
    a.length = net_address_length;
    sockaddr_in *s = ipv4(&a);
    s->sin_family = AF_INET;
    // Port and address are stored in network byte order; net_address_port() turns the port back.
    s->sin_port = htons((uint16_t)port);
    s->sin_addr.s_addr = htonl(host_order_address);
    return a;
}

int net_address_port(const net_address &a) { return ntohs(ipv4(&a)->sin_port); }

int net_parse_port(const char *text)
{
    if (!text || !*text)
        return 0;
    long value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        // Checked at each digit, so a long string stops early and value cannot overflow: "65536"
        // fails at its last digit. A plain "0" also ends as 0, which callers read as "no port".
        if (value > 65535)
            return 0;
    }
    return (int)value;
}

int net_resolve(net_address *out, const char *name, int default_port)
{
    if (!library_started)
        library_start();
    last_error = nullptr;
    *out = net_address{};
    out->length = net_address_length;
    std::string host = name ? name : "";
    int port = default_port;
    // The last colon splits the name. "example:19801" gives host "example" and port 19801, while
    // "example:abc" keeps its whole text as the host and the default port.
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        int p = net_parse_port(host.c_str() + colon + 1);
        if (p) {
            port = p;
            host.resize(colon);
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the lookup from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return 0;
    sockaddr_in *s = ipv4(out);
    s->sin_family = AF_INET;
    s->sin_port = htons((uint16_t)port);
    // Only the address is taken from the first result; the port comes from the parsing above. The
    // result list is freed once the address is copied.
    s->sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 1;
}

int net_udp_open()
{
    if (!library_started)
        library_start();
    last_error = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        record_error();
        return -1;
    }
    // Adds O_NONBLOCK to the flags already set. A socket that cannot be made non-blocking is given
    // up, because a receive on it would stall the caller.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Recorded before close(), which may change errno.
        record_error();
        close(s);
        return -1;
    }
    return s;
}

int net_bind(int socket, const net_address &address)
{
    last_error = nullptr;
    if (bind(socket, reinterpret_cast<const sockaddr *>(address.storage), sizeof(sockaddr_in)) < 0) {
        record_error();
        return 0;
    }
    return 1;
}

int net_local_port(int socket)
{
    // The system fills in the real port here, which is how a bind to port 0 learns its number.
    // last_error is left alone.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &length) < 0)
        return 0;
    return ntohs(bound.sin_port);
}

int net_send(int socket, const void *bytes, int length, const net_address &to)
{
    last_error = nullptr;
    ssize_t n = sendto(socket, bytes, (size_t)length, 0, reinterpret_cast<const sockaddr *>(to.storage),
                       sizeof(sockaddr_in));
    if (n < 0) {
        record_error();
        return -1;
    }
    return (int)n;
}

int net_recv(int socket, void *buffer, int size, net_address *from)
{
    last_error = nullptr;
    *from = net_address{};
    socklen_t length = sizeof(sockaddr_in);
    // MSG_TRUNC gives the whole length of a datagram larger than the buffer, so the caller
    // can tell an oversized one from a full one.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, reinterpret_cast<sockaddr *>(from->storage),
                         &length);
    // -1 covers both an empty queue and a real failure; net_error() is null for the first and a
    // name for the second.
    if (n < 0) {
        record_error();
        return -1;
    }
    // Set only on success, so after a failure the source record has length 0.
    from->length = net_address_length;
    return (int)n;
}

void net_close(int socket)
{
    if (socket >= 0)
        close(socket);
}

// Only clears the flag: open sockets stay open, and the next resolve or open sets it again.
void net_cleanup() { library_started = 0; }

int net_started() { return library_started; }

const char *net_error() { return last_error; }

// These adapters give the functions above the signatures of net_io. They ignore the context
// pointer, which is why net_io_posix() leaves it null.
static int posix_resolve(void *, net_address *out, const char *name, int port) { return net_resolve(out, name, port); }
static int posix_open(void *) { return net_udp_open(); }
static int posix_send(void *, int s, const void *b, int n, const net_address &to) { return net_send(s, b, n, to); }
static int posix_recv(void *, int s, void *b, int n, net_address *from) { return net_recv(s, b, n, from); }
static void posix_close(void *, int s) { net_close(s); }
static const char *posix_error(void *) { return net_error(); }
static double posix_now(void *) { return game_clock; }

net_io net_io_posix()
{
    net_io io;
    io.resolve = posix_resolve;
    io.open = posix_open;
    io.send = posix_send;
    io.recv = posix_recv;
    io.close = posix_close;
    io.error = posix_error;
    io.now = posix_now;
    return io;
}
