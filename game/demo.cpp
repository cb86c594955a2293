// Demo files: recording, playback, seeking and the time trial's ghost.
#include "game/demo.h"

#include <cstdio>
#include <cstring>

#include "data/files.h"
#include "data/helpers.h"
#include "data/stream.h"
#include "game/race.h"
#include "game/rules.h"
#include "game/engine_sound.h"
#include "game/lists.h"
#include "game/options.h"
#include "sim/roost.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"

stream *record_stream = nullptr;
std::string demo_save_name;
stream *playback_stream = nullptr;
int demo_rider_count = 0;
int demo_version = 5;
int demo_data_start = 0;
const char *demo_track_name = nullptr;
// The demo riders' numbers, which race.demo_riders point into.
static char demo_numbers[race_slots][demo_number_max + 1];

namespace {

constexpr int default_gate_drop = (int)(14 / sim_step); // 1792, when an old header has none
constexpr int copy_block = 1024;
const char *const default_demo = "@demos/default.kvdemo";

// The file being played, so that no recording is written over it.
std::string playing_name;

std::string track_file(const char *file) { return std::string("@") + (the_track.track_dir ? the_track.track_dir : "") + "/" + file; }

// Reads one header line into text (without its "\n"); 0 when it is too long or unterminated.
int read_line(stream *s, std::string *text, int *bytes)
{
    char buffer[demo_line_max + 2]; // the text, its "\n" and the NUL
    if (!stream_gets(s, buffer, sizeof buffer))
        return 0;
    size_t n = strlen(buffer);
    if (n == 0 || buffer[n - 1] != '\n')
        return 0;
    *bytes += (int)n;
    text->assign(buffer, n - 1);
    return 1;
}

// A texture name from a demo: kept only when it passes the check for names from outside.
const char *outside_texture(const std::string &name)
{
    if (name.empty() || !data_name_valid(name.c_str()))
        return nullptr;
    return string_intern(name.c_str());
}

void clear_riders()
{
    demo_track_name = nullptr;
    for (int i = 0; i < race_slots; i++) {
        demo_numbers[i][0] = 0;
        race.demo_riders[i] = rider_identity{};
        race.demo_riders[i].number = demo_numbers[i];
    }
}

void write_text(stream *s, const char *text)
{
    if (text)
        stream_puts(s, text);
}

} // namespace

int demo_frame_size(int version)
{
    if (version == 4)
        return pose_frame_v4_size;
    if (version == 5)
        return pose_frame_size;
    return 0;
}

int demo_header_parse(const char *line, demo_header *out)
{
    // Read wide, so that no number of the file's making overflows before it is checked.
    long long v[5] = {0, 0, 0, 0, 0};
    int n = sscanf(line, "KV%lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4]);
    if (n < 3 || (v[0] != 4 && v[0] != 5))
        return 0;
    // The count sizes every table of recorded riders.
    if (v[1] < 0 || v[1] > race_slots)
        return 0;
    demo_header h;
    h.version = (int)v[0];
    h.rider_count = (int)v[1];
    h.has_laps = n >= 4;
    if (!h.has_laps)
        v[3] = 0;
    if (n < 5)
        v[4] = default_gate_drop;
    // The race it describes must be one a race can be: the rules add laps to these and
    // count steps up to them.
    if (v[2] < 0 || v[2] > demo_race_length_max || v[3] < 0 || v[3] > demo_race_laps_max || v[4] < 0 ||
        v[4] > demo_race_length_max) {
        console_print("Warning: demo's race length, laps or gate drop are out of range\n");
        return 0;
    }
    h.race_length = (int)v[2];
    h.race_laps = (int)v[3];
    h.gate_drop_step = (int)v[4];
    *out = h;
    return 1;
}

int demo_recorded(int slot)
{
    if (!race_rider(slot))
        return 0;
    int kind = race.rider_kinds[slot];
    if (!race_online())
        return kind == rider_kind_human || kind == rider_kind_robot;
    if (race_own_slot() == race_slots)
        return kind == rider_kind_outside || kind == rider_kind_robot;
    return 1;
}

void demo_write_header()
{
    const char *name = race.time_trial ? nullptr : default_demo;
    std::string file = name ? name : track_file("lastlap.kvdemo");
    // Written under its own name and flushed at every step, so that an abnormal end keeps
    // what was recorded; never over the demo that is being played.
    if (playback_stream && file == playing_name) {
        console_print("Warning: not recording over the demo being played\n");
        return;
    }
    record_stream = stream_open(file.c_str(), "wb");
    if (!record_stream)
        return;
    int count = 0;
    for (int slot = 0; slot < race_slots; slot++)
        count += demo_recorded(slot);
    stream_printf(record_stream, "KV05 %d %d %d %d\n", count, race.race_length, race.race_laps, race.gate_drop_step);
    stream_printf(record_stream, "%s\n", the_track.track_dir ? the_track.track_dir : "");
    for (int slot = 0; slot < race_slots; slot++) {
        if (!demo_recorded(slot))
            continue;
        rider *r = race_rider(slot);
        write_text(record_stream, rider_get_model_name(r));
        stream_putc(record_stream, '|');
        write_text(record_stream, rider_gear_texture_name(r));
        stream_putc(record_stream, '|');
        write_text(record_stream, rider_bike_texture_name(r));
        stream_putc(record_stream, '|');
        write_text(record_stream, rider_wheel_texture_name(r));
        stream_putc(record_stream, '|');
        write_text(record_stream, rider_helmet_texture_name(r));
        stream_printf(record_stream, "\n%s\n", rider_get_number(r));
    }
    stream_flush(record_stream);
}

void demo_write_frames()
{
    if (!record_stream)
        return;
    const int online = race_online();
    if (online && race.step_counter < 127)
        return;
    for (int slot = 0; slot < race_slots; slot++) {
        if (!demo_recorded(slot))
            continue;
        pose_frame frame;
        if (online) {
            pose_frame_at_step(slot, &frame, race.step_counter - 127);
        } else {
            rider_pack_pose_frame(race_rider(slot), frame.bytes);
        }
        stream_write(record_stream, frame.bytes, sizeof frame.bytes);
    }
    stream_flush(record_stream);
}

void demo_record_stop()
{
    if (!record_stream)
        return;
    stream_close(record_stream);
    record_stream = nullptr;
    if (!demo_save_name.empty()) {
        std::string kept = "@demos/" + demo_save_name;
        file_rename(default_demo, kept.c_str());
        demo_save_name.clear();
    }
}

void demo_play_close()
{
    if (playback_stream)
        stream_close(playback_stream);
    playback_stream = nullptr;
    demo_rider_count = 0;
}

int demo_play_open()
{
    clear_riders();
    demo_play_close();
    std::string name = options.playback_demo_name && *options.playback_demo_name ? std::string(options.playback_demo_name)
                       : race.time_trial                               ? track_file("fastlap.kvdemo")
                                                                  : std::string(default_demo);
    stream *s = stream_open(name.c_str(), "rb");
    if (!s)
        return 0;
    playing_name = name;
    int bytes = 0;
    std::string line, track;
    demo_header header;
    int ok = read_line(s, &line, &bytes) && demo_header_parse(line.c_str(), &header) && read_line(s, &track, &bytes);
    if (ok) {
        // The track is only ever one of the known tracks, never a path of the demo's making.
        demo_track_name = nullptr;
        for (const std::string &known : track_dirs)
            if (known == track)
                demo_track_name = string_intern(known.c_str());
        if (!demo_track_name) {
            console_print("Warning: demo's track is not installed\n");
            ok = 0;
        }
    }
    for (int i = 0; ok && i < header.rider_count; i++) {
        std::string fields[5];
        if (!read_line(s, &line, &bytes)) {
            ok = 0;
            break;
        }
        size_t start = 0;
        for (int f = 0; f < 5; f++) {
            size_t bar = line.find('|', start);
            fields[f] = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        rider_identity &who = race.demo_riders[i];
        who.bike = fields[0].empty() ? nullptr : string_intern(fields[0].c_str());
        who.gear_texture = outside_texture(fields[1]);
        who.bike_texture = outside_texture(fields[2]);
        who.wheel_texture = outside_texture(fields[3]);
        who.helmet_texture = outside_texture(fields[4]);
        if (!read_line(s, &line, &bytes)) {
            ok = 0;
            break;
        }
        snprintf(demo_numbers[i], sizeof demo_numbers[i], "%.3s", line.c_str());
    }
    if (!ok) {
        clear_riders();
        stream_close(s);
        return 0;
    }
    playback_stream = s;
    demo_rider_count = header.rider_count;
    demo_version = header.version;
    demo_data_start = bytes;
    race.race_length = header.race_length;
    if (header.has_laps)
        race.race_laps = header.race_laps;
    race.gate_drop_step = header.gate_drop_step;
    return 1;
}

void demo_play_frames()
{
    if (!playback_stream)
        return;
    const int size = demo_frame_size(demo_version);
    int left = demo_rider_count;
    uint8_t frame[pose_frame_size];
    for (int slot = 0; slot < race_slots && left > 0; slot++) {
        rider *r = race_rider(slot);
        if (!r || race.rider_kinds[slot] != rider_kind_outside)
            continue;
        left--;
        // A short read is the end of the demo: that rider stops and falls silent.
        int got = (int)stream_read(playback_stream, frame, size);
        if (got == size)
            rider_apply_pose_frame(r, frame, demo_version, 1);
        engine_sound_volume(slot, got == size ? 1.0f : 0.0f);
    }
    for (; left > 0; left--)
        stream_read(playback_stream, frame, size);
}

void demo_skip(float seconds)
{
    if (!playback_stream || record_stream)
        return;
    for (int slot = 0; slot < race_slots; slot++)
        if (race_rider(slot) && race.rider_kinds[slot] != rider_kind_outside)
            return;
    if (options.accurate_skip && seconds > 0) {
        int target = (int)(race.step_counter + seconds / sim_step);
        int saved = roost_density;
        roost_density = 0;
        while (race.step_counter < target && playback_stream)
            race_step();
        roost_density = saved;
        return;
    }
    double wanted = race.step_counter + seconds / sim_step - 2;
    int b = (wanted > 0 ? (int)wanted : 0) + 2; // the step landed on, 2 at the earliest
    // The race step reads a step's frame set before it counts the step, so at step b plain
    // playback shows set b: the two sets read here are those of steps b - 1 and b, the second
    // giving the pose and the pair the velocities, and the next race step reads set b + 1.
    long long offset = demo_data_start + (long long)(b - 1) * demo_rider_count * demo_frame_size(demo_version);
    if (offset > 0x7fffffff || !stream_seek(playback_stream, (int32_t)offset))
        return;
    if (b < race.step_counter) {
        for (int slot = 0; slot < race_slots; slot++) {
            rider *r = race_rider(slot);
            if (!r)
                continue;
            for (int e = rider_checkpoints_passed(r); e > 0; e--) {
                int step = rider_checkpoint_step(r, e - 1);
                if (step != -1 && step <= b)
                    break;
                rider_truncate_checkpoints(r, e - 1);
                race.race_over = 0;
            }
        }
        race_classify();
    }
    race.step_counter = b;
    demo_play_frames();
    demo_play_frames();
}

int demo_copy_fast_lap()
{
    std::string from = track_file("lastlap.kvdemo"), to = track_file("fastlap.kvdemo");
    std::string temp = to + ".part";
    std::vector<char> bytes;
    {
        stream_ptr in(stream_open(from.c_str(), "rb"));
        if (!in)
            return 0;
        char block[copy_block];
        for (size_t n; (n = stream_read(in.get(), block, sizeof block)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
    }
    // An empty last lap would leave no ghost at all.
    if (bytes.empty())
        return 0;
    {
        stream_ptr out(stream_open(temp.c_str(), "wb"));
        if (!out)
            return 0;
        if (stream_write(out.get(), bytes.data(), bytes.size()) != bytes.size() || stream_flush(out.get()) != 0)
            return 0;
    }
    return file_replace(temp.c_str(), to.c_str());
}
