// The multiplayer messages byte for byte: what the client builds, what it takes apart, the
// rider info text, the password proof and the client nonce.
#include "net/messages.h"

#include "data/ripemd160.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Shifts take the value apart lowest byte first, so the expected bytes do not depend on the host:
// le(0x11223344) gives 44 33 22 11.
bytes le(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// Joins the pieces in the order given. A piece may be a brace list, so {5} stands for a single
// type byte ahead of the le() words.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// strlen leaves out the terminating zero, so an expected message ends on the last character of its
// text.
bytes text(const char *t) { return bytes(t, t + strlen(t)); }

// Copies the n bytes at once, which lets the cases share one output buffer. A builder that returns
// 0 yields an empty vector and fails its comparison.
bytes built(const uint8_t *b, int n) { return bytes(b, b + n); }

TEST(Messages, ClientMessagesByteForByte)
{
    uint8_t out[1100];
    const uint32_t id = 7, nonce = 0xA1B2C3D4;
    struct Case {
        const char *name;
        bytes got, want;
    };
    uint8_t frame[pose_frame_size];
    // Neighbouring bytes differ, so a frame copied from the wrong offset shows up in the
    // comparison.
    for (int i = 0; i < pose_frame_size; i++)
        frame[i] = (uint8_t)(100 + i);
    std::vector<Case> cases;
    // A hello is 13 bytes and carries no id or nonce, because the client learns those from the
    // accept message. The argument ends up in the second byte.
    cases.push_back({"hello", built(out, msg_hello_build(out, 0)), cat({{0, 0, 0, 0, 0, 0, 0, 0, 0}, le(9)})});
    cases.push_back({"hello with password", built(out, msg_hello_build(out, 1)), cat({{0, 1, 0, 0, 0, 0, 0, 0, 0}, le(9)})});
    // One builder serves the messages with a single value: type, id, nonce, value, 1 + 4 + 4 + 4 =
    // 13 bytes. The nonce goes out as D4 C3 B2 A1.
    cases.push_back({"track ack", built(out, msg_value_build(out, msg_track_ack, id, nonce, 3)),
                     cat({{5}, le(id), le(nonce), le(3)})});
    cases.push_back({"ready", built(out, msg_value_build(out, msg_ready, id, nonce, 3)), cat({{9}, le(id), le(nonce), le(3)})});
    cases.push_back({"restart request", built(out, msg_value_build(out, msg_restart_request, id, nonce, 1)),
                     cat({{13}, le(id), le(nonce), le(1)})});
    cases.push_back({"restart", built(out, msg_value_build(out, msg_restart, id, nonce, 4)),
                     cat({{14}, le(id), le(nonce), le(4)})});
    cases.push_back({"rider ack", built(out, msg_rider_ack_build(out, id, nonce, 3, 40)),
                     cat({{7}, le(id), le(nonce), le(3), le(40)})});
    cases.push_back({"disconnect", built(out, msg_disconnect_build(out, id, nonce)), cat({{15}, le(id), le(nonce)})});
    cases.push_back({"reliable ack", built(out, msg_reliable_ack_build(out, id, nonce, 12)),
                     cat({{18}, le(id), le(nonce), le(12)})});
    // The words after the nonce sit at offsets 9, 13 and 17 and the frame starts at 21. The race
    // server reads the word at 17, here 4996, as the step of the frame.
    cases.push_back({"state", built(out, msg_state_build(out, id, nonce, 3, 5000, 4996, frame)),
                     cat({{11}, le(id), le(nonce), le(3), le(5000), le(4996), bytes(frame, frame + pose_frame_size)})});
    // The password proof is at offset 9, then a zero word, the last number argument and twenty
    // zero bytes. The text therefore starts at 41.
    cases.push_back({"client info", built(out, msg_client_info_build(out, id, nonce, 0x01020304, 0xCAFEF00D, "yz\n1\nAl")),
                     cat({{3}, le(id), le(nonce), le(0x01020304), le(0), le(0xCAFEF00D), bytes(20, 0), text("yz\n1\nAl")})});
    uint8_t payload[12];
    // The payload is session, checkpoint index and step, twelve bytes in all. It travels behind
    // the ordered message's sequence and inner type.
    checkpoint_report_payload(payload, 3, 17, 9000);
    cases.push_back({"checkpoint report", built(out, msg_reliable_build(out, id, nonce, 2, inner_checkpoints, payload, 12)),
                     cat({{17}, le(id), le(nonce), le(2), {21}, le(3), le(17), le(9000)})});
    cases.push_back({"chat", built(out, msg_reliable_build(out, id, nonce, 0, inner_chat, (const uint8_t *)"hi", 2)),
                     cat({{17}, le(id), le(nonce), le(0), {19}, text("hi")})});
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // These indices follow the order of the push_back calls: 9 is the state, 10 the client info,
    // 11 the checkpoint report. A case inserted before them shifts them.
    EXPECT_EQ(cases[10].got.size(), 41u + 7u);
    EXPECT_EQ(cases[11].got.size(), (size_t)checkpoint_report_size);
    EXPECT_EQ(cases[9].got.size(), (size_t)msg_state_size);
}

TEST(Messages, LimitsOfTextsAndOrderedMessages)
{
    std::string chat(500, 'x');
    // Long chat is cut to 466 characters, not refused; shorter text comes back unchanged.
    EXPECT_EQ(chat_payload(chat).size(), 466u);
    EXPECT_EQ(chat_payload("short"), "short");
    uint8_t out[reliable_bytes_max];
    std::vector<uint8_t> payload(reliable_bytes_max, 'p');
    // A payload that fills the datagram to the last byte is still accepted.
    EXPECT_EQ(msg_reliable_build(out, 1, 2, 3, inner_chat, payload.data(), reliable_bytes_max - msg_reliable_header),
              reliable_bytes_max);
    // One byte more and the builder returns 0. An ordered message is refused whole, never
    // shortened.
    EXPECT_EQ(msg_reliable_build(out, 1, 2, 3, inner_chat, payload.data(), reliable_bytes_max - msg_reliable_header + 1), 0);
    std::vector<uint8_t> info(2000);
    std::string long_text(1500, 'n');
    // The client info, in contrast, limits its text to the capacity and still builds the message.
    EXPECT_EQ(msg_client_info_build(info.data(), 1, 2, 0, 0, long_text), msg_client_info_header + client_info_text_capacity);
}

TEST(Messages, PasswordProofIsTheReversedDigestHead)
{
    // A null password gives the proof 0, which is what the race server expects when it has no
    // password.
    EXPECT_EQ(password_proof(nullptr, 1234), 0u);
    const uint32_t nonce = 0x11223344;
    ripemd160_context c;
    ripemd160_init(&c);
    ripemd160_update(&c, "secret", 6);
    // The digest runs over the password without its terminator and then the nonce, lowest byte
    // first.
    const uint8_t nonce_bytes[4] = {0x44, 0x33, 0x22, 0x11};
    ripemd160_update(&c, nonce_bytes, 4);
    ripemd160_final(&c);
    uint8_t out[64];
    msg_client_info_build(out, 0, nonce, password_proof("secret", nonce), 0, "");
    // The proof holds digest[0] as its top byte but is written lowest byte first, so the head
    // appears reversed: a digest starting 12 34 56 78 goes out as 78 56 34 12.
    EXPECT_EQ(out[9], c.digest[3]);
    EXPECT_EQ(out[10], c.digest[2]);
    EXPECT_EQ(out[11], c.digest[1]);
    EXPECT_EQ(out[12], c.digest[0]);
    // The proof depends on the nonce, so one made for another connection does not match, and on
    // the case of the password.
    EXPECT_NE(password_proof("secret", nonce), password_proof("secret", nonce + 1));
    EXPECT_NE(password_proof("secret", nonce), password_proof("Secret", nonce));
}

TEST(Messages, ClientNonceFromTheClockFraction)
{
    EXPECT_EQ(client_nonce_from_clock(0), 12345u);
    // Half a second counts as 500000 microseconds and the 17 whole seconds drop out. The unsigned
    // product wraps at 32 bits, as the generator's step requires.
    EXPECT_EQ(client_nonce_from_clock(17.5), 500000u * 1103515245u + 12345u);
    EXPECT_EQ(client_nonce_from_clock(3.000001), client_nonce_from_clock(0.000001));
}

TEST(Messages, RiderInfoFormatLongAndShort)
{
    char out[rider_info_capacity + 1];
    rider_info_fields f;
    f.bike = "yz250f(2008)";
    f.rider_texture = "@rider_body-2";
    f.bike_texture = "@yz-1";
    f.wheel_texture = "@wheels-1";
    f.head_texture = "@rider_head-3";
    f.number = "42";
    f.name = "Ada";
    // The long form joins bike and four textures with bars, then puts number and name on lines of
    // their own. The result is the length without the terminator.
    int n = rider_info_format(out, rider_info_capacity, f);
    EXPECT_STREQ(out, "yz250f(2008)|@rider_body-2|@yz-1|@wheels-1|@rider_head-3\n42\nAda");
    EXPECT_EQ(n, (int)strlen(out));
    // A name as long as the whole capacity cannot fit. The textures are given up first, then the
    // end of the name is cut, leaving capacity - 1 characters and the terminator.
    std::string name(rider_info_capacity, 'N');
    f.name = name.c_str();
    n = rider_info_format(out, rider_info_capacity, f);
    EXPECT_EQ(std::string(out).substr(0, 16), "yz250f(2008)\n42\n");
    EXPECT_EQ(n, rider_info_capacity - 1);
    // Exactly at the capacity the long form no longer fits.
    char small[32];
    // Fields left unset print as nothing, so the long form adds only four bars and two line breaks
    // to the bike.
    rider_info_fields g;
    g.bike = "abcdefghijklmnopqrstuvwxy"; // 25 + 6 = 31 < 32: long form
    EXPECT_GT(rider_info_format(small, 32, g), 0);
    EXPECT_STREQ(small, "abcdefghijklmnopqrstuvwxy||||\n\n");
    g.bike = "abcdefghijklmnopqrstuvwxyz"; // 26 + 6 = 32: short form
    rider_info_format(small, 32, g);
    EXPECT_STREQ(small, "abcdefghijklmnopqrstuvwxyz\n\n");
}

TEST(Messages, RiderInfoParseKeepsWhatTheTextDoesNotReach)
{
    // The list ends with nullptr. Only list 0, for rider textures, is filled here; "@kx-1" is
    // accepted below without standing in any list.
    const char *known_rider[] = {"@rider_body-1", "@rider_body-2", nullptr};
    graphics_lists known;
    known.lists[0] = known_rider;
    // The same entry goes through the three parses, since each must start from what the previous
    // one left.
    roster_entry e;
    rider_info_parse(&e, "kx250f|@rider_body-2|@kx-1|@wheels-1|@rider_head-1\n12345\nBea\nextra", known);
    EXPECT_STREQ(e.bike, "kx250f");
    EXPECT_STREQ(e.rider_texture, "@rider_body-2");
    EXPECT_STREQ(e.bike_texture, "@kx-1");
    EXPECT_STREQ(e.wheel_texture, "@wheels-1");
    EXPECT_STREQ(e.head_texture, "@rider_head-1");
    // The number keeps three characters, and the fourth line of the text is ignored.
    EXPECT_STREQ(e.number, "123");
    EXPECT_STREQ(e.name, "Bea");

    // Only a bike: number, name and textures stay.
    rider_info_parse(&e, "crf450", known);
    EXPECT_STREQ(e.bike, "crf450");
    EXPECT_STREQ(e.rider_texture, "@rider_body-2");
    EXPECT_STREQ(e.number, "123");
    EXPECT_STREQ(e.name, "Bea");

    // Two lines: the number changes, the name stays.
    rider_info_parse(&e, "crf450|@rider_body-1\n7", known);
    EXPECT_STREQ(e.number, "7");
    EXPECT_STREQ(e.name, "Bea");
    EXPECT_STREQ(e.rider_texture, "@rider_body-1");
    // The first line stopped after the rider texture, so the later textures keep their earlier
    // values.
    EXPECT_STREQ(e.bike_texture, "@kx-1");

    // Names from a peer pass the validator: unknown, path-like or control characters are none.
    struct Case {
        const char *text;
        int field; // 0 rider, 1 bike, 2 wheel, 3 head
    };
    // The "@ok" names only fill the places before the one under test; the loop looks at no other
    // field.
    const Case bad[] = {
        {"b|@rider_body-9", 0},        {"b|@ok|../../etc/passwd", 1}, {"b|@ok|@ok|/abs", 2},
        {"b|@ok|@ok|@ok|@a/../b", 3}, {"b|@ok|\x01@x", 1},           {"b|@ok|@ok|@ok|@h\\x", 3},
        {"b|@ok|noat", 1},
    };
    for (const Case &c : bad) {
        // A new entry for each row, because the parser keeps old values and a name from an earlier
        // row could hide a result.
        roster_entry r;
        rider_info_parse(&r, c.text, known);
        // The order must match the numbers in Case::field.
        const char *fields[4] = {r.rider_texture, r.bike_texture, r.wheel_texture, r.head_texture};
        EXPECT_EQ(fields[c.field], nullptr) << c.text;
    }
}

TEST(Messages, ServerMessagesParsedWithinTheDatagram)
{
    bytes accept = cat({{2}, le(5), le(0xDEADBEEF), le(4)});
    msg_accept_fields a;
    ASSERT_TRUE(msg_accept_parse(accept.data(), (int)accept.size(), &a));
    EXPECT_EQ(a.id, 5u);
    EXPECT_EQ(a.nonce, 0xDEADBEEFu);
    EXPECT_EQ(a.version, 4u);
    // An accept is 13 bytes, so 12 cuts into the version.
    EXPECT_FALSE(msg_accept_parse(accept.data(), 12, &a));

    bytes hash(20);
    for (int i = 0; i < 20; i++)
        hash[i] = (uint8_t)i;
    // Type, four words and the hash make 37 bytes. The track name has neither length nor
    // terminator and runs to the end of the datagram, which is why 36 bytes fail below.
    bytes track = cat({{4}, le(3), le(7680), le(2), le(1800), hash, text("copper_hollow")});
    msg_track_info_fields t;
    ASSERT_TRUE(msg_track_info_parse(track.data(), (int)track.size(), &t));
    EXPECT_EQ(t.session, 3u);
    EXPECT_EQ(t.time_limit, 7680u);
    EXPECT_EQ(t.laps, 2u);
    EXPECT_EQ(t.gate_drop, 1800u);
    EXPECT_EQ(0, memcmp(t.hash, hash.data(), 20));
    EXPECT_EQ(t.track, "copper_hollow");
    EXPECT_FALSE(msg_track_info_parse(track.data(), 36, &t));

    bytes rider = cat({{6}, le(3), le(9), text("b\n1\nn")});
    msg_rider_fields r;
    ASSERT_TRUE(msg_rider_parse(rider.data(), (int)rider.size(), &r));
    EXPECT_EQ(r.slot, 9u);
    EXPECT_EQ(r.text, "b\n1\nn");

    bytes time = cat({{10}, le(3), le(640), le(600)});
    msg_time_fields tm;
    ASSERT_TRUE(msg_time_parse(time.data(), (int)time.size(), &tm));
    EXPECT_EQ(tm.server_step, 640u);
    EXPECT_EQ(tm.echo, 600u);

    bytes frame(pose_frame_size, 0x5A);
    // Each entry starts with a word holding the slot in its low six bits and the ping above: 4 |
    // 100 << 6 = 6404, and 6404 & 63 = 4, 6404 >> 6 = 100. Slot 63 is the highest that fits.
    bytes state = cat({{11}, le(3), le(640), le(0), le(2), le(4u | 100u << 6), le(636), frame, le(63), le(1), frame});
    msg_time_fields sh;
    ASSERT_TRUE(msg_state_parse(state.data(), (int)state.size(), &sh));
    EXPECT_EQ(sh.count, 2u);
    state_entry e;
    ASSERT_TRUE(msg_state_entry(state.data(), (int)state.size(), 0, &e));
    EXPECT_EQ(e.slot, 4u);
    EXPECT_EQ(e.ping, 100u);
    EXPECT_EQ(e.step, 636u);
    EXPECT_EQ(e.frame[0], 0x5A);
    ASSERT_TRUE(msg_state_entry(state.data(), (int)state.size(), 1, &e));
    EXPECT_EQ(e.slot, 63u);
    // With one byte missing the second frame is incomplete, so the entry is refused although the
    // count says 2.
    EXPECT_FALSE(msg_state_entry(state.data(), (int)state.size() - 1, 1, &e));
    // This index times the entry size exceeds 32 bits, so the bounds test must not be fooled by a
    // wrapped offset.
    EXPECT_FALSE(msg_state_entry(state.data(), (int)state.size(), 0xFFFFFFFFu, &e));

    bytes reliable = cat({{17}, le(8), {19}, text("hello")});
    msg_reliable_fields f;
    ASSERT_TRUE(msg_reliable_parse(reliable.data(), (int)reliable.size(), &f));
    EXPECT_EQ(f.sequence, 8u);
    EXPECT_EQ(f.inner, 19);
    // Server messages carry no id or nonce. The length counts the inner type as well as the text:
    // 1 + 5 = 6.
    EXPECT_EQ(f.message_length, 6);
    EXPECT_FALSE(msg_reliable_parse(reliable.data(), 5, &f));
}

TEST(Messages, LapRecordCountBoundedByTheDatagram)
{
    // The message claims a million records, but 36 bytes less the 9-byte header leave 27, room for
    // two records of 12. The three odd bytes are ignored.
    bytes m = cat({{21}, le(3), le(1000000), le(2), le(5), le(900), le(3), le(6), le(950), {1, 2, 3}});
    lap_records r;
    ASSERT_TRUE(lap_records_parse(m.data(), (int)m.size(), &r));
    EXPECT_EQ(r.session, 3u);
    EXPECT_EQ(r.said, 1000000u);
    EXPECT_EQ(r.count, 2u);
    lap_record second = lap_record_at(r, 1);
    EXPECT_EQ(second.slot, 3u);
    EXPECT_EQ(second.index, 6u);
    EXPECT_EQ(second.step, 950u);
    bytes exact = cat({{21}, le(3), le(1), le(2), le(5), le(900)});
    ASSERT_TRUE(lap_records_parse(exact.data(), (int)exact.size(), &r));
    EXPECT_EQ(r.count, 1u);
    // Eight bytes are one short of the header, so there is no count to read.
    EXPECT_FALSE(lap_records_parse(exact.data(), 8, &r));
}

} // namespace
