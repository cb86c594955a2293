// Builders and parsers of the multiplayer messages, the rider info text, the password proof
// and the client nonce.
#include "net/messages.h"

#include "data/files.h"
#include "data/helpers.h"
#include "data/ripemd160.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Writes the least significant byte first by shifting, so the result depends on neither the host's
// byte order nor the alignment of `at`: 0x01020304 goes out as 04 03 02 01.
void put_u32(uint8_t *at, uint32_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

// The inverse of put_u32. Each byte is widened to unsigned before its shift, because a plain
// uint8_t promotes to signed int and a top byte of 0x80 or more would land in the sign bit.
uint32_t get_u32(const uint8_t *at)
{
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// Fills bytes 0 to 8, which is why the builders below put their first own field at offset 9.
static void put_header(uint8_t *out, int type, uint32_t id, uint32_t nonce)
{
    out[0] = (uint8_t)type;
    put_u32(out + 1, id);
    put_u32(out + 5, nonce);
}

int msg_hello_build(uint8_t out[msg_fixed_size], int has_password)
{
    // The hello carries no id or nonce, so the bytes between the password flag and the version
    // must be zeroed here or they would go out uninitialized.
    memset(out, 0, msg_fixed_size);
    out[0] = msg_hello;
    out[1] = has_password ? 1 : 0;
    put_u32(out + 9, client_version);
    return msg_fixed_size;
}

int msg_client_info_build(uint8_t *out, uint32_t id, uint32_t nonce, uint32_t proof, uint32_t client_nonce,
                          std::string_view rider_info)
{
    // Bytes 13 to 16 lie between the proof and the client nonce and are written by nothing below,
    // so this clearing is what defines them.
    memset(out, 0, msg_client_info_header);
    put_header(out, msg_client_info, id, nonce);
    put_u32(out + 9, proof);
    put_u32(out + 17, client_nonce);
    // Longer text is cut without notice and no terminator is added; the returned length is what
    // tells where the text ends.
    size_t n = std::min(rider_info.size(), (size_t)client_info_text_capacity);
    memcpy(out + msg_client_info_header, rider_info.data(), n);
    return msg_client_info_header + (int)n;
}

int msg_value_build(uint8_t out[msg_fixed_size], int type, uint32_t id, uint32_t nonce, uint32_t value)
{
    put_header(out, type, id, nonce);
    put_u32(out + 9, value);
    return msg_fixed_size;
}

int msg_rider_ack_build(uint8_t out[msg_rider_ack_size], uint32_t id, uint32_t nonce, uint32_t session,
                        uint32_t last_slot)
{
    put_header(out, msg_rider_ack, id, nonce);
    put_u32(out + 9, session);
    put_u32(out + 13, last_slot);
    return msg_rider_ack_size;
}

int msg_state_build(uint8_t out[msg_state_size], uint32_t id, uint32_t nonce, uint32_t session,
                    uint32_t highest_server_step, uint32_t own_step, const uint8_t frame[pose_frame_size])
{
    put_header(out, msg_state, id, nonce);
    put_u32(out + 9, session);
    put_u32(out + 13, highest_server_step);
    put_u32(out + 17, own_step);
    memcpy(out + 21, frame, pose_frame_size);
    return msg_state_size;
}

int msg_disconnect_build(uint8_t out[msg_disconnect_size], uint32_t id, uint32_t nonce)
{
    put_header(out, msg_disconnect, id, nonce);
    return msg_disconnect_size;
}

int msg_reliable_build(uint8_t out[reliable_bytes_max], uint32_t id, uint32_t nonce, uint32_t sequence, int inner,
                       const uint8_t *payload, int payload_length)
{
    // A payload that doesn't fit is refused before anything is written, so a return of 0 means
    // `out` is untouched and there is nothing to send.
    if (payload_length < 0 || payload_length > reliable_bytes_max - msg_reliable_header)
        return 0;
    put_header(out, msg_reliable, id, nonce);
    put_u32(out + 9, sequence);
    out[13] = (uint8_t)inner;
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (payload_length)
        memcpy(out + msg_reliable_header, payload, (size_t)payload_length);
    return msg_reliable_header + payload_length;
}

int msg_reliable_ack_build(uint8_t out[msg_fixed_size], uint32_t id, uint32_t nonce, uint32_t sequence)
{
    return msg_value_build(out, msg_reliable_ack, id, nonce, sequence);
}

int checkpoint_report_payload(uint8_t out[12], uint32_t session, uint32_t index, uint32_t step)
{
    put_u32(out, session);
    put_u32(out + 4, index);
    put_u32(out + 8, step);
    return 12;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view chat_payload(std::string_view text) { return text.substr(0, chat_text_max); }

// Hashes the password's bytes without their terminator, followed by the server nonce in wire
// order, so the same password gives a different proof for another nonce. A null password gives 0
// without hashing.
uint32_t password_proof(const char *password, uint32_t server_nonce)
{
    if (!password)
        return 0;
    ripemd160_context c;
    ripemd160_init(&c);
    ripemd160_update(&c, password, strlen(password));
    uint8_t nonce[4];
    put_u32(nonce, server_nonce);
    ripemd160_update(&c, nonce, 4);
    ripemd160_final(&c);
    // The wire carries d3, d2, d1, d0.
    uint8_t reversed[4] = {c.digest[3], c.digest[2], c.digest[1], c.digest[0]};
    // A digest starting 11 22 33 44 becomes 0x11223344 here, which put_u32 later writes as 44 33
    // 22 11.
    uint32_t proof = get_u32(reversed);
    c = ripemd160_context{};
    return proof;
}

uint32_t client_nonce_from_clock(double seconds)
{
    double whole;
    double fraction = std::modf(seconds, &whole);
    // NaN stays NaN through modf and a negative time gives a negative fraction; converting either
    // to unsigned could be undefined, so both count as 0 and yield 12345.
    if (!std::isfinite(fraction) || fraction < 0)
        fraction = 0;
    // Only the part below a second counts: 2.5 gives 500000. The multiplication after it wraps
    // modulo 2^32 by design of unsigned arithmetic.
    uint32_t x = (uint32_t)(fraction * 1000000.0);
    return x * 1103515245u + 12345u;
}

int rider_info_format(char *out, int capacity, const rider_info_fields &f)
{
    if (capacity <= 0)
        return 0;
    const char *texts[7] = {f.bike, f.rider_texture, f.bike_texture, f.wheel_texture, f.head_texture, f.number, f.name};
    // The six separators of the long form: four bars and two newlines.
    size_t total = 6;
    // Iterates by reference so that a null text is replaced in the array itself, which the %s
    // arguments below rely on.
    for (const char *&t : texts) {
        if (!t)
            t = "";
        total += strlen(t);
    }
    int n;
    // Strictly less, to leave room for the terminator: 100 characters need a capacity of 101.
    // Otherwise the four textures are dropped and only bike, number and name are sent.
    if (total < (size_t)capacity)
        n = snprintf(out, (size_t)capacity, "%s|%s|%s|%s|%s\n%s\n%s", texts[0], texts[1], texts[2], texts[3], texts[4],
                     texts[5], texts[6]);
    else
        n = snprintf(out, (size_t)capacity, "%s\n%s\n%s", texts[0], texts[5], texts[6]);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what it wrote, so a cut text is reported as
    // capacity - 1.
    return n < capacity ? n : capacity - 1;
}

// A texture name from a peer goes through the one validator of outside names.
static const char *peer_texture(std::string_view name, const char *const *known)
{
    // The view has no terminator of its own, and the validator takes a C string.
    std::string s(name);
    if (s.empty() || !data_name_valid(s.c_str(), known))
        return nullptr;
    return string_intern(s.c_str());
}

// Updates only what the text holds. Without a newline, number and name keep their old values; a
// first line of "a|b" sets bike and rider texture and leaves the other three alone. A texture that
// is present but empty or refused becomes null.
void rider_info_parse(roster_entry *entry, std::string_view text, const graphics_lists &known)
{
    size_t line_end = text.find('\n');
    std::string_view first = text.substr(0, line_end);
    if (line_end != std::string_view::npos) {
        std::string_view rest = text.substr(line_end + 1);
        size_t second_end = rest.find('\n');
        std::string_view number = rest.substr(0, second_end);
        // Cut before the copy, which bounds both the memcpy and the terminator's index.
        number = number.substr(0, rider_number_max);
        memset(entry->number, 0, sizeof entry->number);
        memcpy(entry->number, number.data(), number.size());
        // A zero byte inside the text ends it, as it ends the received text.
        entry->number[strnlen(entry->number, rider_number_max)] = 0;
        if (second_end != std::string_view::npos) {
            std::string_view name = rest.substr(second_end + 1);
            name = name.substr(0, name.find('\n'));
            entry->name = string_intern(std::string(name).c_str());
        }
    }
    const char **fields[5] = {&entry->bike, &entry->rider_texture, &entry->bike_texture, &entry->wheel_texture,
                              &entry->head_texture};
    for (int i = 0; i < 5; i++) {
        size_t bar = first.find('|');
        std::string_view field = first.substr(0, bar);
        if (i == 0)
            *fields[0] = string_intern(std::string(field).c_str());
        else
            *fields[i] = peer_texture(field, known.lists[i - 1]);
        if (bar == std::string_view::npos)
            break;
        first = first.substr(bar + 1);
    }
}

int msg_accept_parse(const uint8_t *b, int length, msg_accept_fields *out)
{
    if (length < 13)
        return 0;
    *out = {get_u32(b + 1), get_u32(b + 5), get_u32(b + 9)};
    return 1;
}

int msg_track_info_parse(const uint8_t *b, int length, msg_track_info_fields *out)
{
    // One type byte, four 32-bit values and the 20-byte hash. At exactly 37 bytes the track name
    // is empty; beyond that it is an unterminated view into the datagram, valid only as long as
    // the buffer.
    if (length < 37)
        return 0;
    out->session = get_u32(b + 1);
    out->time_limit = get_u32(b + 5);
    out->laps = get_u32(b + 9);
    out->gate_drop = get_u32(b + 13);
    memcpy(out->hash, b + 17, 20);
    out->track = std::string_view((const char *)b + 37, (size_t)(length - 37));
    return 1;
}

int msg_rider_parse(const uint8_t *b, int length, msg_rider_fields *out)
{
    if (length < 9)
        return 0;
    out->session = get_u32(b + 1);
    out->slot = get_u32(b + 5);
    out->text = std::string_view((const char *)b + 9, (size_t)(length - 9));
    return 1;
}

int msg_time_parse(const uint8_t *b, int length, msg_time_fields *out)
{
    if (length < 13)
        return 0;
    *out = {get_u32(b + 1), get_u32(b + 5), get_u32(b + 9), 0};
    return 1;
}

int msg_state_parse(const uint8_t *b, int length, msg_time_fields *out)
{
    if (length < state_header_size)
        return 0;
    *out = {get_u32(b + 1), get_u32(b + 5), get_u32(b + 9), get_u32(b + 13)};
    return 1;
}

int msg_state_entry(const uint8_t *b, int length, uint32_t i, state_entry *out)
{
    // In 64 bits, so a huge index cannot wrap back inside the datagram.
    uint64_t start = state_header_size + (uint64_t)i * state_entry_size;
    // The negative length is tested first because the cast would turn it into a huge one.
    if (length < 0 || start + state_entry_size > (uint64_t)length)
        return 0;
    const uint8_t *e = b + start;
    // The low six bits are the slot and the upper 26 the next field: 0x143 splits into 3 and 5.
    // Six bits reach 63, so a slot above 39 can come out and the caller has to check it.
    uint32_t word = get_u32(e);
    *out = {word & 63u, word >> 6, get_u32(e + 4), e + 8};
    return 1;
}

int msg_value_parse(const uint8_t *b, int length, uint32_t *value)
{
    if (length < 5)
        return 0;
    *value = get_u32(b + 1);
    return 1;
}

int msg_reliable_parse(const uint8_t *b, int length, msg_reliable_fields *out)
{
    // The message handed on starts at the inner type byte, so inner parsers such as
    // lap_records_parse find their first field at offset 1.
    if (length < 6)
        return 0;
    *out = {get_u32(b + 1), b[5], b + 5, length - 5};
    return 1;
}

int lap_records_parse(const uint8_t *m, int length, lap_records *out)
{
    if (length < lap_records_header)
        return 0;
    out->session = get_u32(m + 1);
    out->said = get_u32(m + 5);
    uint32_t room = (uint32_t)(length - lap_records_header) / lap_record_size;
    // Count is limited to the whole records present, while `said` keeps the sender's number: 10
    // announced with room for 3 gives a count of 3, and the difference shows the cut.
    out->count = out->said < room ? out->said : room;
    out->records = m + lap_records_header;
    return 1;
}

// Does no bounds check: `i` must be below `count`, and the datagram must still be in its buffer.
lap_record lap_record_at(const lap_records &r, uint32_t i)
{
    const uint8_t *at = r.records + (size_t)i * lap_record_size;
    return {get_u32(at), get_u32(at + 4), get_u32(at + 8)};
}
