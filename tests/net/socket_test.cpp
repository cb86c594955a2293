// The socket layer on loopback: ports, names with and without a port, the silent empty
// receive, datagrams both ways, and the whole length of one too large for the buffer.
#include "net/socket.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

TEST(Socket, PortsAreAllDigitsInRange)
{
    struct Case {
        const char *text;
        int port;
    };
    const Case cases[] = {{"123", 123}, {"1", 1},      {"65535", 65535}, {"0", 0},     {"65536", 0},
                          {"", 0},      {"12a", 0},    {"-5", 0},        {"+5", 0},    {" 5", 0},
                          {"0x10", 0},  {"99999999999999999999", 0},    {"019800", 19800}};
    for (const Case &c : cases)
        EXPECT_EQ(net_parse_port(c.text), c.port) << c.text;
    EXPECT_EQ(net_parse_port(nullptr), 0);
}

TEST(Socket, ResolveTakesThePortAfterTheLastColon)
{
    net_address a;
    ASSERT_TRUE(net_resolve(&a, "127.0.0.1:123", 19800));
    EXPECT_EQ(net_address_port(a), 123);
    EXPECT_TRUE(net_address_equal(a, net_address_ipv4(0x7f000001, 123)));
    ASSERT_TRUE(net_resolve(&a, "127.0.0.1", 19800));
    EXPECT_EQ(net_address_port(a), 19800);
    ASSERT_TRUE(net_resolve(&a, "localhost", 19800));
    EXPECT_EQ(net_address_port(a), 19800);
    // Not a port: the whole name, colon and all, is looked up, and no such host exists.
    EXPECT_FALSE(net_resolve(&a, "127.0.0.1:abc", 19800));
    EXPECT_FALSE(net_resolve(&a, "127.0.0.1:70000", 19800));
    EXPECT_FALSE(net_resolve(&a, "", 19800));
    EXPECT_TRUE(net_started());
    net_cleanup();
    EXPECT_FALSE(net_started());
    net_cleanup(); // without a start: nothing
    EXPECT_FALSE(net_started());
}

TEST(Socket, DatagramsOnLoopback)
{
    int b = net_udp_open();
    ASSERT_GE(b, 0);
    ASSERT_TRUE(net_bind(b, net_address_ipv4(0x7f000001, 0)));
    // An empty non-blocking socket answers -1 and names no error.
    char buffer[64];
    net_address from;
    EXPECT_EQ(net_recv(b, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(net_error(), nullptr);

    int c = net_udp_open();
    ASSERT_TRUE(net_bind(c, net_address_ipv4(0x7f000001, 0)));
    const int port = net_local_port(c);
    ASSERT_GT(port, 0);
    const net_address to_a = net_address_ipv4(0x7f000001, port);
    const char hello[] = "hello";
    EXPECT_EQ(net_send(b, hello, 5, to_a), 5);
    int n = -1;
    for (int i = 0; i < 1000 && n < 0; i++)
        n = net_recv(c, buffer, sizeof buffer, &from);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(memcmp(buffer, "hello", 5), 0);
    // The source is b: the answer goes back there.
    EXPECT_EQ(net_send(c, "back", 4, from), 4);
    n = -1;
    net_address from_c;
    for (int i = 0; i < 1000 && n < 0; i++)
        n = net_recv(b, buffer, sizeof buffer, &from_c);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(net_address_equal(from_c, to_a));

    // Too long for the buffer: the whole length comes back, the buffer holds its start.
    std::vector<char> big(1500, 'z');
    EXPECT_EQ(net_send(b, big.data(), (int)big.size(), to_a), 1500);
    n = -1;
    for (int i = 0; i < 1000 && n < 0; i++)
        n = net_recv(c, buffer, sizeof buffer, &from);
    EXPECT_EQ(n, 1500);
    EXPECT_EQ(buffer[63], 'z');

    // A closed socket names its error.
    net_close(c);
    EXPECT_EQ(net_recv(c, buffer, sizeof buffer, &from), -1);
    EXPECT_STREQ(net_error(), "WSAENOTSOCK");
    net_close(b);
}

TEST(Socket, ErrorNames)
{
    EXPECT_EQ(net_error_name(EAGAIN), nullptr);
    EXPECT_EQ(net_error_name(EINTR), nullptr);
    EXPECT_STREQ(net_error_name(EMSGSIZE), "WSAEMSGSIZE");
    EXPECT_STREQ(net_error_name(ECONNRESET), "WSAECONNRESET");
    EXPECT_STREQ(net_error_name(EINVAL), "WSAEINVAL");
    EXPECT_STREQ(net_error_name(ENOMEM), "Programmer too lazy error");
}

} // namespace
