// Streams: plain files, archive members and gzip data behind one reader, with the game's
// own scanf (the C library's cannot read members or inflated data).
#include "data/stream.h"

#include "data/files.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

// "Unlimited" scan widths still stop somewhere.
constexpr int scan_width_max = 1000000;
// copy_file reads blocks of this size and takes a shorter block as the last one.
constexpr size_t backup_block = 65536;
// Highest N tried for "path.~N~"; once all these names are taken, the open fails and the old file
// stays as it was.
constexpr int backup_numbers = 9999;
constexpr size_t backup_path_max = 1000;
// file_open_plain still tries a longer path itself, but creates no parent folders for it and looks
// for no ".gz" beside it.
constexpr size_t plain_path_max = 1024;

// gzip header flags.
constexpr int gz_fhcrc = 2, gz_fextra = 4, gz_fname = 8, gz_fcomment = 16, gz_reserved = 32;

// Puts the record into the state of a fresh plain file that starts at offset 0. It neither closes
// an earlier file nor ends a live inflate state, so a record still in use has to go through
// stream_close_file first.
void reset_record(stream *s, FILE *file)
{
    s->file = file;
    s->base = 0;
    s->limit = stream_no_limit;
    s->position = 0;
    s->pushed = -1;
    s->gzip = 0;
    s->compressed_limit = 0;
    s->compressed_read = 0;
    s->end = 0;
    s->inflating = 0;
    s->inflate = z_stream{};
    s->read_pointer = s->window;
}

bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Copies path into backup; false on a short read that is not the end, or a short write.
bool copy_file(const char *path, const char *backup)
{
    FILE *in = fopen(path, "rb");
    if (!in)
        return false;
    FILE *out = fopen(backup, "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    std::string block(backup_block, '\0');
    bool ok = true;
    for (;;) {
        // The bytes are written before the short-read test below, so the last partial block is
        // copied too. A file of exactly 65536 bytes takes a second read, which returns 0 and ends
        // the loop.
        size_t got = fread(block.data(), 1, backup_block, in);
        if (got > 0 && fwrite(block.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        if (got < backup_block) {
            // A short read means either the end of the file or a read error, and ferror tells them
            // apart.
            ok = !ferror(in);
            break;
        }
    }
    // fclose writes out what is still buffered, so a full disk may show up only here. It stands
    // first in the expression so that the file is closed even when ok is already false.
    ok = fclose(out) == 0 && ok;
    fclose(in);
    return ok;
}

// Opens with a "~" mode: keeps the old file as "path.~N~" first.
FILE *open_with_backup(const char *path, const char *mode)
{
    // Drops the "~", so "~wb" opens as "wb".
    std::string plain_mode = mode + 1;
    if (strlen(path) > backup_path_max)
        return nullptr;
    if (file_exists(path)) {
        int number = 0;
        std::string backup;
        // Takes the first free number: with ".~1~" and ".~3~" present the copy becomes ".~2~".
        for (int n = 1; n <= backup_numbers; n++) {
            backup = std::string(path) + ".~" + std::to_string(n) + "~";
            if (!file_exists(backup.c_str())) {
                number = n;
                break;
            }
        }
        // Returning before the fopen below matters: a "w" mode would empty the old file, and no
        // copy of it would exist.
        if (!number || !copy_file(path, backup.c_str()))
            return nullptr;
    }
    return fopen(path, plain_mode.c_str());
}

// Bytes from the file, never past the limit (not gzip).
size_t raw_read(stream *s, void *buffer, size_t count)
{
    // Tests before subtracting, because both values are unsigned and a position past the limit
    // would wrap to a huge count.
    uint32_t left = s->position < s->limit ? s->limit - s->position : 0;
    if (count > left)
        count = left;
    if (count == 0 || !s->file)
        return 0;
    size_t got = fread(buffer, 1, count, s->file);
    s->position += (uint32_t)got;
    return got;
}

// Inflated bytes (gzip streams).
size_t gzip_read(stream *s, unsigned char *destination, size_t count)
{
    size_t delivered = 0;
    for (;;) {
        // The bytes between read_pointer and next_out are inflated but not yet delivered. A
        // request for 1500 bytes on an empty window finds 0, fills 1024, delivers them, fills
        // again and delivers the remaining 476.
        size_t available = (size_t)(s->inflate.next_out - s->read_pointer);
        if (count <= available) {
            memcpy(destination + delivered, s->read_pointer, count);
            s->read_pointer += count;
            return delivered + count;
        }
        memcpy(destination + delivered, s->read_pointer, available);
        s->read_pointer += available;
        delivered += available;
        count -= available;
        // Tested after the window has been drained, so bytes inflated just before the end still
        // reach the caller.
        if (s->end)
            return delivered;
        // By now everything in the window is delivered. It is rewound only when full; otherwise
        // inflate goes on writing behind next_out in the space that is left.
        if (s->read_pointer == s->window + stream_window_size) {
            s->read_pointer = s->window;
            s->inflate.next_out = s->window;
            s->inflate.avail_out = stream_window_size;
        }
        while (s->inflate.avail_out > 0) {
            if (s->inflate.avail_in == 0) {
                // Reading is capped at compressed_limit, so for an archive member the input stops
                // at the member's last byte and does not run into what follows it in the
                // container.
                uint32_t left = s->compressed_limit - s->compressed_read;
                size_t want = left < (uint32_t)stream_input_size ? left : stream_input_size;
                size_t got = want ? fread(s->input, 1, want, s->file) : 0;
                if (got == 0) {
                    s->end = 1; // the input is exhausted
                    break;
                }
                s->compressed_read += (uint32_t)got;
                s->inflate.next_in = s->input;
                s->inflate.avail_in = (uInt)got;
            }
            int result = inflate(&s->inflate, Z_NO_FLUSH);
            if (result != Z_OK) {
                s->end = 1; // the stream's end, or an error: what came so far is delivered
                break;
            }
        }
    }
}

// The common path for plain and gzip data, and the place where the limit is applied to both. It
// knows nothing of the pushed byte, which stream_getc, stream_peekc and stream_read deal with
// before they call it.
size_t data_read(stream *s, void *buffer, size_t count)
{
    if (s->gzip) {
        // The position counts inflated bytes; its limit is the plain-file one.
        uint32_t left = s->position < s->limit ? s->limit - s->position : 0;
        if (count > left)
            count = left;
        size_t got = gzip_read(s, (unsigned char *)buffer, count);
        s->position += (uint32_t)got;
        return got;
    }
    return raw_read(s, buffer, count);
}

// Goes through an unsigned char so that a 0xFF byte comes back as 255 and cannot be mistaken for
// the -1 of the end.
int data_getc(stream *s)
{
    unsigned char c;
    return data_read(s, &c, 1) == 1 ? c : -1;
}

} // namespace

// "rb" gives 1, "r+b" and "~wb" give 0, and so does a null mode.
int stream_mode_read_only(const char *mode)
{
    return mode && strchr(mode, 'r') && !strchr(mode, '+');
}

stream *stream_open(const char *name, const char *mode)
{
    stream *s = new (std::nothrow) stream;
    if (!s)
        return nullptr;
    // On failure stream_open_into leaves no file open and no inflate state live, so deleting the
    // record is enough.
    if (!stream_open_into(s, name, mode)) {
        delete s;
        return nullptr;
    }
    return s;
}

// Resolves the name in a fixed order: a plain path is opened directly, a "@" name for writing goes
// to one folder, and a "@" name for reading is looked for in the data folders first and in the
// archive index last. The record is reset at once, so it must not hold an open file on entry.
int stream_open_into(stream *s, const char *name, const char *mode)
{
    reset_record(s, nullptr);
    if (!name || !mode)
        return 0;
    data_index_build();
    if (name[0] != '@')
        return file_open_plain(s, name, mode);
    const char *rest = name + 1;
    // Names from data files and peers must stay inside the data folders.
    if (!data_rest_valid(rest))
        return 0;
    if (!stream_mode_read_only(mode)) {
        // Writes go to the first folder (the home folder), its missing parents created.
        char *path = data_write_path(name);
        int ok = path && file_open_plain(s, path, mode);
        free(path);
        return ok;
    }
    // The first hit wins, so a loose file hides the same name in later folders and in archives.
    // Since file_open_plain also tries ".gz", the compressed file in folder 0 comes before the
    // plain one in folder 1.
    for (int i = 0; const char *folder = data_folder(i); i++) {
        std::string path = std::string(folder) + rest;
        if (path.size() > (size_t)data_path_max)
            continue; // never cut to some other path
        if (file_open_plain(s, path.c_str(), mode))
            return 1;
    }
    int gzip = 0;
    const data_file *entry = data_index_find(rest, &gzip);
    if (!entry)
        return 0;
    // Each stream opens the container for itself, so two members of one archive can be read side
    // by side without moving each other's file position.
    FILE *f = fopen(entry->container.c_str(), "rb");
    if (!f)
        return 0;
    if (fseek(f, entry->offset, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    reset_record(s, f);
    // Base and limit confine the stream to its member: stream_seek adds the base, and reads stop
    // after the member's size.
    s->base = entry->offset;
    s->limit = (uint32_t)entry->size;
    if (gzip && !gzip_start(s)) {
        stream_close_file(s);
        return 0;
    }
    return 1;
}

// Opens through fopen, or through open_with_backup when the mode starts with "~". The record is
// reset first, so after a failure it holds no file.
int file_open_plain(stream *s, const char *path, const char *mode)
{
    reset_record(s, nullptr);
    if (!path || !mode)
        return 0;
    bool read_only = stream_mode_read_only(mode);
    size_t length = strlen(path);
    // Parents are made only for modes that can write; looking for a missing file to read leaves
    // the disk unchanged.
    if (!read_only && length < plain_path_max)
        data_make_parents(path);
    FILE *f = mode[0] == '~' ? open_with_backup(path, mode) : fopen(path, mode);
    bool gzip = false;
    // The compressed file is considered only when the plain one cannot be opened, and never for
    // writing. The 3 leaves room for ".gz".
    if (!f && read_only && length + 3 < plain_path_max) {
        std::string gz = std::string(path) + ".gz";
        f = fopen(gz.c_str(), mode);
        gzip = f != nullptr;
    }
    if (!f)
        return 0;
    reset_record(s, f);
    if (gzip && !gzip_start(s)) {
        stream_close_file(s);
        return 0;
    }
    return 1;
}

// Expects the file to stand at the first byte of the gzip data and limit to hold its compressed
// length. On failure the file stays open, and both callers here then close it with
// stream_close_file.
int gzip_start(stream *s)
{
    // The old limit counts compressed bytes, while position will count inflated ones from now on.
    // The limit therefore moves to compressed_limit and the inflated side gets the general
    // maximum.
    s->compressed_limit = s->limit;
    s->limit = stream_no_limit;
    s->compressed_read = 0;
    s->end = 0;
    s->gzip = 1;
    s->read_pointer = s->window;
    size_t want = s->compressed_limit < (uint32_t)stream_input_size ? s->compressed_limit : stream_input_size;
    size_t got = want ? fread(s->input, 1, want, s->file) : 0;
    s->compressed_read = (uint32_t)got;
    const unsigned char *b = s->input;
    // The whole header must lie in the first block; every field is checked against the
    // bytes actually read.
    if (got < 10 || b[0] != 0x1F || b[1] != 0x8B || b[2] != 8 || b[3] >= gz_reserved)
        return 0;
    int flags = b[3];
    size_t p = 10;
    if (flags & gz_fextra) {
        if (p + 2 > got)
            return 0;
        // The length is stored low byte first: the bytes 05 01 mean 5 + 256 = 261 bytes to skip.
        size_t extra = b[p] | (size_t)b[p + 1] << 8;
        p += 2;
        if (p + extra > got)
            return 0;
        p += extra;
    }
    // The order matters, since the format stores the name before the comment and each can only be
    // found by walking past the one before it.
    for (int field : {gz_fname, gz_fcomment}) {
        if (!(flags & field))
            continue;
        const void *nul = p < got ? memchr(b + p, 0, got - p) : nullptr;
        if (!nul)
            return 0; // no terminating NUL within the bytes read
        p = (size_t)((const unsigned char *)nul - b) + 1;
    }
    // The two bytes of the header checksum are stepped over without being compared.
    if (flags & gz_fhcrc) {
        if (p + 2 > got)
            return 0;
        p += 2;
    }
    s->inflate = z_stream{};
    s->inflate.next_in = s->input + p;
    s->inflate.avail_in = (uInt)(got - p);
    // Negative window bits select raw deflate with a 32 KB window. The header has been parsed
    // above, and zlib would otherwise expect a zlib header at this point.
    if (inflateInit2(&s->inflate, -15) != Z_OK)
        return 0;
    // Set only after inflateInit2 succeeded, so that stream_close_file calls inflateEnd on an
    // initialised state and on no other.
    s->inflating = 1;
    // next_out equal to read_pointer means an empty window, so the first gzip_read starts by
    // inflating.
    s->inflate.next_out = s->window;
    s->inflate.avail_out = stream_window_size;
    s->read_pointer = s->window;
    return 1;
}

// Releases the file and the inflate state but keeps the record itself. Both are marked as gone, so
// a second call does nothing.
void stream_close_file(stream *s)
{
    if (!s)
        return;
    if (s->inflating)
        inflateEnd(&s->inflate);
    s->inflating = 0;
    if (s->file)
        fclose(s->file);
    s->file = nullptr;
}

// Deletes the record, so it is meant for streams from stream_open; a record the caller owns is
// released with stream_close_file.
void stream_close(stream *s)
{
    if (!s)
        return;
    stream_close_file(s);
    delete s;
}

int stream_getc(stream *s)
{
    if (s->pushed >= 0) {
        int c = s->pushed;
        s->pushed = -1;
        return c;
    }
    return data_getc(s);
}

// The byte is read from the data once and kept until stream_getc or stream_read takes it. At the
// end pushed stays -1, so the next peek asks the data again.
int stream_peekc(stream *s)
{
    if (s->pushed < 0)
        s->pushed = data_getc(s);
    return s->pushed;
}

char *stream_gets(stream *s, char *buffer, int size)
{
    if (size <= 0)
        return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = stream_getc(s);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    // Null means that nothing was read. A size of 1 leaves no room for a byte, so it gives an
    // empty string instead and consumes nothing.
    if (n == 0 && size > 1)
        return nullptr;
    return buffer;
}

size_t stream_read(stream *s, void *buffer, size_t count)
{
    unsigned char *out = (unsigned char *)buffer;
    size_t delivered = 0;
    // A peeked byte has already left the file or the window, so it must come first or it would be
    // lost. With a count of 0 it stays pushed.
    if (count >= 1 && s->pushed >= 0) {
        out[0] = (unsigned char)s->pushed;
        s->pushed = -1;
        delivered = 1;
    }
    return delivered + data_read(s, out + delivered, count - delivered);
}

namespace {

// The scanner's view of the stream: one byte of look-ahead kept as the pushed byte, and
// the count of bytes consumed for "%n".
struct scanner {
    stream *s;
    int consumed = 0;
    int peek() { return stream_peekc(s); }
    void take()
    {
        // Callers peek first and take only a byte that exists, which keeps consumed exact for
        // "%n".
        stream_getc(s);
        consumed++;
    }
    void skip_space()
    {
        while (peek() >= 0 && isspace(peek()))
            take();
    }
};

// Letters count on past "f", so "g" is 16 and stops a hexadecimal number. The 99 lies above every
// base used here, so the end of the input (-1) stops the digit loop as well.
int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

} // namespace

// Bytes are looked at with peek and taken only when they match, so the first byte that does not
// fit stays for the next read. A mismatched literal gives -1 even after conversions were stored:
// "%d,%d" on "5;6" stores 5 and returns -1.
int stream_vscanf(stream *s, const char *format, va_list args)
{
    scanner in{s};
    int stored = 0;
    auto ended = [&]() { return stored ? stored : -1; };
    for (const char *f = format; *f; f++) {
        unsigned char fc = (unsigned char)*f;
        // White space in the format matches a run of any length in the input, including none.
        if (isspace(fc)) {
            in.skip_space();
            continue;
        }
        if (fc != '%') {
            if (in.peek() != fc)
                return -1;
            in.take();
            continue;
        }
        // Conversion: width, "*", h, l, ll, L, q in any order.
        int width = 0, suppress = 0, half = 0, longs = 0;
        // Leaves f on the conversion letter; the outer loop's f++ then steps past it.
        for (f++;; f++) {
            if (*f >= '0' && *f <= '9') {
                width = width * 10 + (*f - '0');
                // Clamping at each digit keeps width * 10 within an int, however long the number
                // in the format is.
                if (width > scan_width_max)
                    width = scan_width_max;
            } else if (*f == '*') {
                suppress = 1;
            } else if (*f == 'h') {
                half = 1;
            } else if (*f == 'l') {
                longs++;
            } else if (*f == 'L' || *f == 'q') {
                longs = 2;
            } else {
                break;
            }
        }
        char conversion = *f;
        if (!conversion)
            return stored;
        int limit = width > 0 ? width : scan_width_max;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            in.skip_space();
            if (in.peek() < 0)
                return ended();
            int n = 0, negative = 0, digits = 0;
            int c = in.peek();
            if (c == '+' || c == '-') {
                negative = c == '-';
                in.take();
                n++;
            }
            // Base 0 stands for "%i", which picks its base from the prefix. "%x" takes no prefix:
            // on "0x1F" it reads 0 and leaves "x1F".
            int base = conversion == 'd' ? 10 : conversion == 'o' ? 8 : conversion == 'i' ? 0 : 16;
            uint32_t value = 0;
            if (base == 0) {
                base = 10;
                // For "%i", "0x1F" gives 31 and "017" gives 15. The leading 0 already counts as a
                // digit, so a lone "0" is a valid number.
                if (n < limit && in.peek() == '0') {
                    in.take();
                    n++;
                    digits = 1;
                    base = 8;
                    if (n < limit && (in.peek() == 'x' || in.peek() == 'X')) {
                        in.take();
                        n++;
                        base = 16;
                    }
                }
            }
            // The sign and the prefix count towards the width: "%3d" on "-1234" gives -12 and
            // leaves "34".
            while (n < limit) {
                int v = digit_value(in.peek());
                if (v >= base)
                    break;
                in.take();
                n++;
                digits++;
                // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour, so 4294967295
                // is stored as -1.
                value = value * (uint32_t)base + (uint32_t)v;
            }
            // A sign or blank space taken before this point stays consumed although the conversion
            // fails.
            if (!digits)
                return stored;
            if (negative)
                value = 0u - value;
            // A suppressed conversion fetches no argument and is not counted.
            if (!suppress) {
                if (half)
                    *va_arg(args, short *) = (short)(int16_t)value;
                else if (longs)
                    *va_arg(args, long *) = (int32_t)value; // a long that holds the 32-bit value
                else
                    *va_arg(args, int *) = (int32_t)value;
                stored++;
            }
            break;
        }
        case 'f': {
            in.skip_space();
            if (in.peek() < 0)
                return ended();
            int negative = 0;
            if (in.peek() == '+' || in.peek() == '-') {
                negative = in.peek() == '-';
                in.take();
            }
            // Counting starts after the sign here, unlike for integers: "%4f" on "-1.25" reads the
            // whole number.
            int n = 0, digits = 0, dot = 0, after_dot = 0;
            long double mantissa = 0;
            while (n < limit) {
                int c = in.peek();
                if (c >= '0' && c <= '9') {
                    // Digits on both sides of the dot form one integer, and after_dot corrects the
                    // scale at the end. "12.5e1" gives mantissa 125, after_dot 1 and exponent 1,
                    // hence 125 * 10^0 = 125.
                    mantissa = mantissa * 10 + (c - '0');
                    digits++;
                    if (dot)
                        after_dot++;
                } else if (c == '.' && !dot) {
                    dot = 1;
                } else {
                    break;
                }
                in.take();
                n++;
            }
            // A dot without digits passes and reads as 0.
            if (!digits && !dot)
                return stored;
            long exponent = 0;
            // The "e" is taken even when no digits follow, so "2e" reads as 2 and nothing of it is
            // left.
            if (n < limit && (in.peek() == 'e' || in.peek() == 'E')) {
                in.take();
                n++;
                int exponent_negative = 0;
                if (n < limit && (in.peek() == '+' || in.peek() == '-')) {
                    exponent_negative = in.peek() == '-';
                    in.take();
                    n++;
                }
                while (n < limit && in.peek() >= '0' && in.peek() <= '9') {
                    // Stops the exponent from growing past 999999, while the remaining digits are
                    // still taken from the input.
                    if (exponent < 100000)
                        exponent = exponent * 10 + (in.peek() - '0');
                    in.take();
                    n++;
                }
                if (exponent_negative)
                    exponent = -exponent;
            }
            // A zero mantissa stays zero even under a huge exponent (0 x inf is no number).
            long double value = mantissa == 0 ? 0 : mantissa * powl(10.0L, (long double)(exponent - after_dot));
            if (negative)
                value = -value;
            if (!suppress) {
                if (longs >= 2)
                    *va_arg(args, long double *) = value;
                else if (longs == 1)
                    *va_arg(args, double *) = (double)value;
                else
                    *va_arg(args, float *) = (float)value;
                stored++;
            }
            break;
        }
        // The NUL comes on top of the width, so "%15s" needs 16 bytes. Without a width the text
        // may run to scan_width_max, so the caller's buffer has to suit the input.
        case 's': {
            in.skip_space();
            if (in.peek() < 0)
                return ended();
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (n < limit) {
                int c = in.peek();
                if (c < 0 || isspace(c))
                    break;
                if (out)
                    out[n] = (char)c;
                in.take();
                n++;
            }
            if (out) {
                out[n] = 0;
                stored++;
            }
            break;
        }
        // Unlike the other conversions that store input, this one and "[" skip no blank space, and
        // this one writes no NUL.
        case 'c': {
            int count = width > 0 ? width : 1;
            if (in.peek() < 0)
                return ended();
            char *out = suppress ? nullptr : va_arg(args, char *);
            for (int n = 0; n < count; n++) {
                int c = in.peek();
                if (c < 0)
                    return stored; // too few bytes: the conversion fails
                if (out)
                    out[n] = (char)c;
                in.take();
            }
            if (out)
                stored++;
            break;
        }
        case '[': {
            bool member[256] = {};
            bool invert = false;
            f++;
            if (*f == '^') {
                invert = true;
                f++;
            }
            // A "]" right after the opening, or after "^", is a member and does not close the set.
            if (*f == ']') {
                member[(unsigned char)']'] = true;
                f++;
            }
            while (*f && *f != ']') {
                unsigned char lo = (unsigned char)*f;
                // "a-z" adds a whole range, while a "-" just before the closing "]" is an ordinary
                // member. A reversed range such as "z-a" adds nothing.
                if (f[1] == '-' && f[2] && f[2] != ']') {
                    unsigned char hi = (unsigned char)f[2];
                    for (int c = lo; c <= hi; c++)
                        member[c] = true;
                    f += 3;
                } else {
                    member[lo] = true;
                    f++;
                }
            }
            if (!*f)
                return stored; // the set never closes
            if (in.peek() < 0)
                return ended();
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (n < limit) {
                int c = in.peek();
                // One comparison serves both kinds of set: for "[^x]" the scan stops at members,
                // for "[x]" at everything else. The end is tested first because -1 would be no
                // valid index.
                if (c < 0 || member[c] == invert)
                    break;
                if (out)
                    out[n] = (char)c;
                in.take();
                n++;
            }
            // An empty match fails before the NUL is written, so the caller's buffer keeps its old
            // content.
            if (!n)
                return stored;
            if (out) {
                out[n] = 0;
                stored++;
            }
            break;
        }
        // Stores how many bytes this call has taken, skipped blank space included, and does not
        // add to the result.
        case 'n':
            if (!suppress) {
                if (half)
                    *va_arg(args, short *) = (short)in.consumed;
                else
                    *va_arg(args, int *) = in.consumed;
            }
            break;
        // Skips no blank space first and fails with -1, just as an ordinary literal does.
        case '%':
            if (in.peek() != '%')
                return -1;
            in.take();
            break;
        default:
            return stored;
        }
    }
    return stored;
}

int stream_scanf(stream *s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = stream_vscanf(s, format, args);
    va_end(args);
    return result;
}

// A number in the data that equals stream_no_int cannot be told from a failed read.
int stream_read_int(stream *s)
{
    int value = 0;
    return stream_scanf(s, "%d", &value) == 1 ? value : stream_no_int;
}

// The byte that ended the skipping was only peeked, so the next read or scan starts with it. At
// the end of the input the peek gives -1, which is not "#", and the function returns.
void stream_skip_comments(stream *s)
{
    // Blank space, then whole lines that start with "#" (a bare "#" line too), up to but
    // not including each line's LF, which the next pass takes as blank space.
    for (;;) {
        while (stream_peekc(s) >= 0 && isspace(stream_peekc(s)))
            stream_getc(s);
        if (stream_peekc(s) != '#')
            return;
        while (stream_peekc(s) >= 0 && stream_peekc(s) != '\n')
            stream_getc(s);
    }
}

// Like the other writers, goes straight to the file and leaves position, limit and the pushed byte
// alone.
int stream_putc(stream *s, int byte)
{
    return s->file && fputc(byte, s->file) != EOF;
}

int stream_puts(stream *s, const char *text)
{
    return s->file ? fputs(text, s->file) : EOF;
}

size_t stream_write(stream *s, const void *data, size_t count)
{
    return s->file ? fwrite(data, 1, count, s->file) : 0;
}

int stream_printf(stream *s, const char *format, ...)
{
    if (!s->file)
        return -1;
    va_list args;
    va_start(args, format);
    int result = vfprintf(s->file, format, args);
    va_end(args);
    return result;
}

int stream_flush(stream *s)
{
    return s->file ? fflush(s->file) : EOF;
}

// The offset counts from the stream's base, not from the start of the container. An offset equal
// to the limit is refused, so the end itself cannot be reached this way, and gzip data is refused
// because its position counts inflated bytes.
int stream_seek(stream *s, int32_t offset)
{
    if (s->gzip || !s->file || offset < 0 || (uint32_t)offset >= s->limit)
        return 0;
    // The peeked byte belongs to the old place and would otherwise be delivered first at the new
    // one.
    s->pushed = -1;
    if (fseek(s->file, (long)s->base + offset, SEEK_SET) != 0)
        return 0;
    s->position = (uint32_t)offset;
    return 1;
}
