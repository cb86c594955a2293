// The replay program of a fuzz target in the ordinary builds: runs the target on every input
// of the regression files named on the command line, one input per line written with C
// escapes ("\n", "\x00", "\\"), lines starting with "#" being comments. An input that
// crashes, hangs (10 s) or asks for more memory than the limit fails the test.
//   fuzz_<target> FILE...          replay (a folder: every file in it is one input)
//   fuzz_<target> --escape FILE    print a file (a libFuzzer crash input) as one such line
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr unsigned input_seconds_max = 10;
constexpr rlim_t address_space_max = (rlim_t)4 << 30;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c != '\\' || i + 1 == line.size()) {
            out += c;
            continue;
        }
        char e = line[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x':
            if (i + 2 < line.size() && hex_value(line[i + 1]) >= 0 && hex_value(line[i + 2]) >= 0) {
                out += (char)(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
                i += 2;
            }
            break;
        default: out += e; break;
        }
    }
    return out;
}

std::string escape(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 32 && c < 127)
            out += (char)c;
        else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string read_all(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !strcmp(argv[1], "--escape")) {
        printf("%s\n", escape(read_all(argv[2])).c_str());
        return 0;
    }
#ifndef KV_SANITIZE
    rlimit limit = {address_space_max, address_space_max};
    setrlimit(RLIMIT_AS, &limit);
#endif
    int inputs = 0;
    for (int a = 1; a < argc; a++) {
        if (std::filesystem::is_directory(argv[a])) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[a])) {
                std::string input = read_all(entry.path().c_str());
                fprintf(stderr, "%s\n", entry.path().c_str());
                alarm(input_seconds_max);
                LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
                alarm(0);
                inputs++;
            }
            continue;
        }
        std::ifstream in(argv[a]);
        if (!in) {
            fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            number++;
            if (line.empty() || line[0] == '#')
                continue;
            std::string input = unescape(line);
            fprintf(stderr, "%s:%d\n", argv[a], number);
            alarm(input_seconds_max);
            LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
            alarm(0);
            inputs++;
        }
    }
    printf("replayed %d inputs\n", inputs);
    return 0;
}
