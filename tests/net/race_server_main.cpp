// The scripted race server as a program, for the test that races two games through it:
// it listens on 127.0.0.1, runs in real time for a bounded number of seconds, and writes
// what it saw (riders, states, chat, the classification) to a report file at the end.
//   kv_race_server --port-file F --report F [--port P] [--track NAME] [--hash HEX]
//                  [--wait-for N] [--laps N] [--gate-drop STEPS] [--password P] [--seconds S]
//                  [--bot SLOT --bot-frames FILE]
// It ends early once riders have come and all of them have left.
// The bot rides the frames of the file (39 bytes each, one every fourth race step) and passes
// a checkpoint every one and a half seconds, which the server announces as checkpoint records.
#include "tests/net/race_server.h"

#include "data/ripemd160.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int main(int argc, char **argv)
{
    race_server s;
    int port = 0;
    double seconds = 30;
    std::string port_file, report, bot_frames_file;
    int bot = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        const char *v = argv[i + 1];
        if (o == "--port")
            port = atoi(v);
        else if (o == "--port-file")
            port_file = v;
        else if (o == "--report")
            report = v;
        else if (o == "--track")
            s.track = v;
        else if (o == "--wait-for")
            s.wait_for = atoi(v);
        else if (o == "--laps")
            s.laps = (uint32_t)atoi(v);
        else if (o == "--gate-drop")
            s.gate_drop = (uint32_t)atoi(v);
        else if (o == "--password")
            s.password = v;
        else if (o == "--bot")
            bot = atoi(v);
        else if (o == "--bot-frames")
            bot_frames_file = v;
        else if (o == "--seconds")
            seconds = atof(v);
        else if (o == "--hash" && strlen(v) == 40)
            for (int k = 0; k < 20; k++)
                s.hash[k] = (uint8_t)(hex_digit(v[2 * k]) * 16 + hex_digit(v[2 * k + 1]));
    }
    std::vector<uint8_t> bot_frames;
    if (FILE *f = bot_frames_file.empty() ? nullptr : fopen(bot_frames_file.c_str(), "rb")) {
        uint8_t frame[pose_frame_size];
        while (fread(frame, 1, pose_frame_size, f) == (size_t)pose_frame_size)
            bot_frames.insert(bot_frames.end(), frame, frame + pose_frame_size);
        fclose(f);
    }
    const int bot_frame_count = (int)bot_frames.size() / pose_frame_size;
    if (bot < 0 || bot >= net_slots || bot_frame_count == 0)
        bot = -1;
    else
        race_server_bot(&s, bot, "crf250(2008)\n99\nBot", bot_frames.data(), 1);
    if (seconds > 120)
        seconds = 120; // never left running
    if (!race_server_open(&s, port)) {
        fprintf(stderr, "cannot open the server socket\n");
        return 1;
    }
    if (!port_file.empty()) {
        std::string tmp = port_file + ".tmp";
        FILE *f = fopen(tmp.c_str(), "w");
        if (f) {
            fprintf(f, "%d\n", s.port);
            fclose(f);
            rename(tmp.c_str(), port_file.c_str());
        }
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long ticks = 0;
    for (;;) {
        double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        if (elapsed > seconds)
            break;
        race_server_poll(&s);
        int present = 0, departed = 0;
        for (int i = 0; i < net_slots; i++) {
            present += s.riders[i].used && !s.riders[i].bot;
            departed += s.departed[i].used;
        }
        if (departed > 0 && present == 0)
            break;
        while (ticks < (long)(elapsed * 128)) {
            race_server_tick(&s);
            ticks++;
            if (bot < 0 || s.race_step == 0 || s.race_step % 4 != 0)
                continue;
            int k = std::min((int)s.race_step / 4, bot_frame_count - 1);
            race_server_bot(&s, bot, "", bot_frames.data() + (size_t)k * pose_frame_size, s.race_step);
            if (s.race_step % 192 == 0 && s.riders[bot].checkpoints < 3) {
                uint32_t index = (uint32_t)s.riders[bot].checkpoints;
                s.riders[bot].checkpoints++;
                s.riders[bot].checkpoint_step = s.race_step;
                uint8_t records[20];
                put_u32(records, s.session);
                put_u32(records + 4, 1);
                put_u32(records + 8, (uint32_t)bot);
                put_u32(records + 12, index);
                put_u32(records + 16, s.race_step);
                for (int i = 0; i < net_slots; i++)
                    if (s.riders[i].used && !s.riders[i].bot)
                        race_server_queue(&s, i, inner_checkpoints, records, sizeof records);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!report.empty()) {
        FILE *f = fopen(report.c_str(), "w");
        if (f) {
            fprintf(f, "session %u step %u sent %d received %d\n", s.session, s.race_step, s.sent, s.received);
            for (int i = 0; i < net_slots; i++) {
                const server_rider &r = s.riders[i].used ? s.riders[i] : s.departed[i];
                if (r.used)
                    fprintf(f, "rider %d states %u step %u checkpoints %d%s\n", i, r.states, r.frame_step,
                            r.checkpoints, s.riders[i].used ? "" : " left");
            }
            for (const server_classified &c : race_server_classification(&s))
                fprintf(f, "classified %d %d %u\n", c.slot, c.checkpoints, c.step);
            for (const std::string &line : s.chat)
                fprintf(f, "chat %s\n", line.c_str());
            fclose(f);
        }
    }
    race_server_close(&s);
    return 0;
}
