// Race reset, line-up and grid.
#include "game/race_reset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/helpers.h"
#include "media/model.h"
#include "media/texture.h"
#include "platform/base.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/options.h"
#include "game/series.h"
#include "game/race.h"
#include "game/rules.h"
#include "sim/bike.h"
#include "sim/crash.h"
#include "sim/lanes.h"
#include "sim/ode_util.h"
#include "sim/learner.h"
#include "sim/planner.h"
#include "sim/pose_frame.h"
#include "sim/rider.h"
#include "sim/robot.h"
#include "sim/roost.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// Builds a race from a setup: it chooses the track, fills the line-up, creates and places the
// riders, and sets the start state that race_step continues from. race_reset first puts away the
// old race (lines saved, demos closed, riders freed), then loads the track if it differs, and then
// creates riders slot by slot, since placing them needs the ground and the gates. Robots draw
// their identities from a shuffled table, so no identity is used twice in a race. practice_place
// finishes the setup of a time trial.
const char *const lines_file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};
// Index of the skill whose lines are in memory, or -1 when there is nothing that may be saved.
int lines_current = -1;

namespace {

constexpr int time_trial_start = (int)(300 / sim_step); // 38400
constexpr float grid_row_spacing = 10;                   // ft between rows behind a gate
// A fraction of a row. The first row stands 0.0625 * 10 = 0.625 ft from the gate and the second
// 10.625 ft.
constexpr float grid_row_offset = 0.0625f;
constexpr float drop_step = 0.25f; // ft raised per try when placing on the ground
constexpr int drop_tries = 4096;   // 1024 ft: never loop for ever over a broken shape
constexpr float parked_spacing = 25;

// One run of consecutive robot numbers and its alt numbers ("-" none, "" all none).
struct identity_group {
    int first, last;
    const char *personality, *bike;
    const char *gear, *helmet, *bike_graphics, *wheels; // null: same as the riding gear
};
// The runs follow on without gap or overlap from 20 to 99, so that all entries of `identities` are
// filled. A list needs one item for each number of its run; a missing item reads as no alt.
const identity_group identity_groups[] = {
    {20, 24, "corvin", "kx125", "1,2,3,1,1", "1,2,3,-,-", "-,-,-,1,-", "-,-,-,1,-"},
    {25, 29, "corvin", "yz125", "2,3,1,1,2", "1,2,2,3,1", "-,-,1,-,-", "-,-,1,-,-"},
    {30, 34, "corvin", "cr125", "3,1,1,2,3", "-,1,2,3,1", "-,1,-,-,-", "-,1,-,-,-"},
    {35, 39, "corvin", "rm125", "1,1,2,3,-", "-,1,2,3,1", "1,-,-,-,-", "1,-,-,-,-"},
    {40, 44, "bram", "crf250", "1,2,3,-,1", "1,2,3,-,2", "", ""},
    {45, 49, "bram", "kx250f", "2,3,-,1,2", "3,1,1,3,1", "", ""},
    {50, 53, "bram", "rmz250", "3,-,1,2", "2,-,1,2", "", ""},
    {54, 58, "bram", "yz250f", "3,-,1,2,3", "3,1,2,3,1", "", ""},
    {59, 59, "bram", "yz250f_se(2006)", "-", "-", "-", "-"},
    {60, 64, "corvin", "crf250", "1,2,3,-,1", "3,1,2,1,1", "", ""},
    {65, 69, "corvin", "kx250f", "2,3,-,1,2", "2,3,-,2,3", "", ""},
    {70, 74, "corvin", "rmz250", "3,-,1,2,3", "1,1,3,1,2", "", ""},
    {75, 78, "corvin", "yz250f", "-,1,2,3", "-,1,2,3", "", ""},
    {79, 79, "corvin", "yz250f_se(2006)", "-", "-", "-", "-"},
    {80, 84, "olan", "crf250", "1,2,1,2,1", nullptr, nullptr, nullptr},
    {85, 89, "olan", "kx250f", "1,2,1,2,1", nullptr, nullptr, nullptr},
    {90, 94, "olan", "yz250f", "1,2,1,2,1", nullptr, nullptr, nullptr},
    {95, 99, "olan", "rmz250", "1,2,1,2,1", nullptr, nullptr, nullptr},
};

// The alt number of member i of a list "1,2,-,3" (0 for none).
int alt_of(const char *list, int i)
{
    if (!list)
        return 0;
    // k counts the commas passed. In "1,2,-,3" member 1 gives 2 and member 2 gives 0; a member
    // past the end gives 0 as well. Just the first character of an item is read, so alt numbers
    // are single digits.
    for (int k = 0; *list; list++) {
        if (*list == ',') {
            k++;
            continue;
        }
        if (k == i)
            return *list == '-' ? 0 : *list - '0';
    }
    return 0;
}

// ("rider_body", 2) gives "@rider_body-alt2.png", and alt 0 gives null, meaning no alt texture.
// The name is interned because the buffer it is built in ends with this call.
const char *alt_name(const char *prefix, int alt)
{
    if (alt <= 0)
        return nullptr;
    char name[64];
    snprintf(name, sizeof name, "@%s-alt%d.png", prefix, alt);
    return string_intern(name);
}

// Filled at the first call of robot_identities and not changed after that. Riders' numbers are
// taken from here by pointer, so the table must stay in place.
robot_identity identities[robot_identity_count];
int identities_built = 0;

// Number 22 is member 2 of its run: gear 3 gives "@rider_body-alt3.png", the helmet is alt 3 too,
// and bike and wheels have none. Number 82 has null lists, so its helmet, bike and wheels all
// follow its gear, alt 1.
void build_identities()
{
    for (const identity_group &g : identity_groups)
        for (int n = g.first; n <= g.last; n++) {
            int i = n - g.first;
            robot_identity &id = identities[n - robot_first_number];
            snprintf(id.number, sizeof id.number, "%d", n);
            id.personality = g.personality;
            id.bike = g.bike;
            int gear = alt_of(g.gear, i);
            id.gear_texture = alt_name("rider_body", gear);
            id.helmet_texture = alt_name("rider_head", g.helmet ? alt_of(g.helmet, i) : gear);
            id.bike_texture = alt_name(g.bike, g.bike_graphics ? alt_of(g.bike_graphics, i) : gear);
            id.wheel_texture = alt_name("wheels", g.wheels ? alt_of(g.wheels, i) : gear);
        }
    identities_built = 1;
}

void loading(const char *message)
{
    if (track_loading_screen)
        track_loading_screen(message);
}

int track_loaded_as(const char *name)
{
    // A track with no heights counts as not loaded even if its name is set, so a load that failed
    // earlier is tried again.
    return name && the_track.track_dir && !the_track.heights.empty() && strcmp(the_track.track_dir, name) == 0;
}

// Swaps into ident[r] the first of ident[79] .. ident[r + 1] that matches.
template <class match_fn> void pick_identity(int ident[robot_identity_count], int r, match_fn match)
{
    for (int j = robot_identity_count - 1; j > r; j--)
        if (match(robot_identities()[ident[j]])) {
            std::swap(ident[j], ident[r]);
            return;
        }
}

} // namespace

const robot_identity *robot_identities()
{
    if (!identities_built)
        build_identities();
    return identities;
}

// Maps four short bike names to the names rider_create is given; other names, and null, pass
// through unchanged. The identities keep the short names, from which their texture names are
// built.
const char *race_bike_name(const char *name)
{
    static const char *const renames[][2] = {
        {"crf250", "crf250(2008)"},
        {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"},
    };
    if (!name)
        return name;
    for (const auto &pair : renames)
        if (strcmp(name, pair[0]) == 0)
            return pair[1];
    return name;
}

// The order depends on the seed alone. The modulo is j and not j + 1, so an entry is always
// swapped with an earlier one and no index ends up in its own place. The shared random generator
// is reseeded here, which also affects the draws made later in the reset.
void robot_order(uint32_t seed, int ident[robot_identity_count])
{
    for (int i = 0; i < robot_identity_count; i++)
        ident[i] = i;
    random_seed(seed);
    for (int j = robot_identity_count - 1; j >= 1; j--) {
        int k = (int)((random_next() >> 16) % (uint32_t)j);
        std::swap(ident[j], ident[k]);
    }
}

void grid_spot(int g, float *x, float *z, float *yaw)
{
    int gates = the_track.gates.start_gate_count < start_gate_max ? the_track.gates.start_gate_count : start_gate_max;
    if (gates > 0) {
        // Riders fill the gates across before a second row begins. With 20 gates, place 45 is gate
        // 5 in row 2, 20.625 ft from the gate.
        int gate = g % gates, row = g / gates;
        *yaw = the_track.gates.start_gate_yaw[gate];
        *x = the_track.gates.start_gate_pos[gate][0] + std::sin(*yaw) * (row + grid_row_offset) * grid_row_spacing;
        *z = the_track.gates.start_gate_pos[gate][2] + std::cos(*yaw) * (row + grid_row_offset) * grid_row_spacing;
        return;
    }
    // Without start gates the riders stand in a line from the middle of the track, 5 ft apart.
    float half = the_track.world_size / 2;
    *x = half + 5.0f * g;
    *z = half;
    *yaw = 0;
}

// Empties the slots from `first` on; 0 clears the race and 1 keeps the player. The engine sound
// goes before its rider, and the cleared pointer makes race_rider return null for the slot.
void race_free_riders(int first)
{
    for (int slot = first; slot < race_slots; slot++) {
        engine_sound_free(slot);
        if (race.riders[slot])
            rider_free(race.riders[slot]);
        race.riders[slot] = nullptr;
        race.rider_kinds[slot] = rider_kind_outside;
    }
}

void race_drop_rider(rider *r, float x, float z, float yaw)
{
    float y = 0;
    // Takes the height of a single grid point, with the cell clamped to the map. The ground under
    // the wheels may be higher, which the raising below makes up for; with no terrain the search
    // starts at height 0.
    if (!the_track.heights.empty() && the_track.cell_size > 0 && the_track.grid_size > 0) {
        int i = std::clamp((int)(x / the_track.cell_size), 0, the_track.grid_size - 1);
        int j = std::clamp((int)(z / the_track.cell_size), 0, the_track.grid_size - 1);
        y = terrain_sample(&the_track, i, j);
    }
    // Each try begins again from a reset bike, so turns and moves do not add up. The turn is made
    // before the move to the spot, and the first try is at ground height.
    for (int tries = 0; tries < drop_tries; tries++) {
        bike_reset(r);
        rider_rotate(r, 0, 1, 0, yaw);
        bike_move(r, x, y, z);
        y += drop_step;
        if (!rider_touches_ground(r))
            break;
    }
    // Placed clear of the ground, the tires touch nothing until the next contact pass.
    r->front_contact.depth = r->rear_contact.depth = 0;
    // The bodies now stand where they were placed: frames and extrapolation start from here.
    for (int i = 0; i < rider_body_count; i++)
        ode_to_float(ode_position(r->bodies[i]), r->saved_positions[i]);
}

// Collects the arguments, the local player, the chosen track and the practice option into one
// setup. The line-up is kept as a pointer, so the caller's array must last until the reset has
// read it; null asks for a time trial.
race_setup race_setup_from_settings(const int *lineup, int play_demo, int record_demo, int time_limit, int laps,
                                    int skill)
{
    race_setup s;
    s.lineup = lineup;
    s.play_demo = play_demo;
    s.record_demo = record_demo;
    s.time_limit = time_limit;
    s.laps = laps;
    s.skill = skill;
    s.player = settings_player();
    s.track = settings_track_choice();
    s.practice_mode = options.practice_mode;
    return s;
}

void race_reset(const int *lineup, int play_demo, int record_demo, int time_limit, int laps, int skill)
{
    race_reset(race_setup_from_settings(lineup, play_demo, record_demo, time_limit, laps, skill));
}

// When set, it is handed the setup in place of the reset, and the race is left untouched.
void (*race_reset_observer)(const race_setup &setup) = nullptr;

void race_reset(const race_setup &setup)
{
    if (race_reset_observer) {
        race_reset_observer(setup);
        return;
    }
    const int network = setup.from_network;
    const int *given = network ? race_net.lineup : setup.lineup;
    const int play_demo = setup.play_demo, record_demo = setup.record_demo, skill = setup.skill;
    // The options the robots, their lanes and the roost follow for the whole race.
    lines_learning = options.learn_lines;
    roost_density = options.roost_frequency;
    roost_erode = options.erode_amount;
    series_event_record();
    race_classify_hook = race_classify;
    loading("Resetting...");

    int ident[robot_identity_count];
    // Must come before the step counter is cleared, because the length of the old race is what
    // seeds the order.
    robot_order((uint32_t)race.step_counter, ident);
    int robot = 0;

    loading("Remembering lines...");
    if (the_track.track_dir && !the_track.heights.empty()) {
        // The lines are saved while the old track's name is still in place, and under the skill
        // they were loaded for, before the new skill replaces it.
        if (lines_current >= 0)
            lines_save(lines_file_names[lines_current]);
        lines_clear();
    }

    demo_play_close();
    demo_record_stop();

    loading("Cleaning up...");
    tavl_log("Deallocating bikes\n");
    race_free_riders(0);
    race.classification_count = 0;
    tavl_log("Finished deallocating bikes\n");

    race.step_counter = 0;
    race.race_length = setup.time_limit;
    race.race_laps = setup.laps;
    race.five_second_steps = (int)(5 / sim_step);

    // u lies in [0, 1), so the gate drops 13 to 15 seconds after the start. A u of 0.5 gives 14
    // seconds, or step 1792. A network race takes the server's step in place of this one.
    double u = (double)(random_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    race.gate_drop_step = (int)((13 + 2 * u) / sim_step);
    if (network)
        race.gate_drop_step = race_net.gate_drop_step;
    // A network race uses the array in race_net, which is not null, so it is never a time trial.
    race.time_trial = given == nullptr;

    const char *name = nullptr;
    // A demo brings its own track. If it cannot be opened, the race goes on with the server's
    // track or the chosen one.
    if (play_demo && demo_play_open())
        name = demo_track_name;
    else if (network)
        name = race_net.track;
    else
        name = setup.track;

    // The same track is kept without loading it again, except when a network race finds it
    // modified; then it is loaded afresh so that the race does not run on local changes.
    if (track_loaded_as(name)) {
        if (network) {
            if (the_track.modified) {
                track_free();
                the_track.track_dir = string_intern(name);
                if (!track_load()) {
                    lines_current = -1;
                    race_timing_from_track();
                    return;
                }
            }
            the_track.locked = 1;
        }
    } else {
        const char *chosen = name ? string_intern(name) : nullptr;
        track_free();
        texture_generation += 1;
        model_generation += 1;
        texture_memory_used = 0;
        the_track.track_dir = chosen;
        // The lines of the old track must not be saved under the new one's name.
        lines_current = -1;
        if (!chosen || !track_load()) {
            // Returns with all slots empty, but the timing is pointed at the track's present state
            // first, so it holds no pointers into the old gates.
            race_timing_from_track();
            return;
        }
        if (network)
            the_track.locked = 1;
    }
    race_timing_from_track();

    // A copy, because the view and human rules below change entries and the caller's line-up, or
    // the server's, must stay as it was.
    int working[race_slots];
    if (race.time_trial) {
        for (int &v : working)
            v = lineup_empty;
        working[0] = lineup_human;
        race.last_lap_steps = race.best_lap_steps = 0;
        // The counter starts beyond any drop step the draw above can give (at most 1919), so the
        // gate counts as long since dropped.
        race.step_counter = time_trial_start;
    } else {
        memcpy(working, given, sizeof working);
    }

    // Finds the first occupied slot, which is viewed unless a human is found below. An empty
    // line-up gets one robot in slot 0, but not when a demo brings its own riders.
    int first = race_slots;
    for (int slot = 0; slot < race_slots && first == race_slots; slot++)
        if (working[slot] != lineup_empty)
            first = slot;
    if (demo_rider_count > 0) {
        loop.viewed_slot = first == race_slots ? 0 : first;
    } else if (first == race_slots) {
        working[0] = lineup_robot;
    } else {
        loop.viewed_slot = first;
    }
    // Keeps the first human and empties the slots of later ones, since there is one local player.
    // With humans in slots 3 and 7, slot 3 is viewed and slot 7 becomes free, for a demo rider if
    // there is one.
    int human_seen = 0;
    for (int slot = 0; slot < race_slots; slot++)
        if (working[slot] == lineup_human) {
            if (human_seen)
                working[slot] = lineup_empty;
            else
                loop.viewed_slot = slot;
            human_seen = 1;
        }

    // A skill outside 0..2 falls back to the first file. The value is remembered, as the next
    // reset saves the lines under it.
    lines_current = skill >= 0 && skill < 3 ? skill : 0;
    lines_load(lines_file_names[lines_current]);
    loading("Analyzing lines...");
    lines_prune();
    autopilot_plan_lines();

    loading("Loading bikes...");
    int demo_placed = 0;
    for (int slot = 0; slot < race_slots; slot++) {
        int v = working[slot];
        float x, z, yaw;
        if (network && v != lineup_human) {
            // In a network race all but the human are set out in a row near the map's corner, 25
            // ft apart; slot 2 stands at x = 75. Their real positions come from the server.
            x = parked_spacing + parked_spacing * slot, z = parked_spacing, yaw = 0;
        } else {
            int g = slot;
            // The local player's grid place follows his race slot. While spectating he has none,
            // so his network slot is used.
            if (network && v == lineup_human)
                g = race_own_slot() == race_slots ? race_network_slot() : race_own_slot();
            grid_spot(g, &x, &z, &yaw);
        }

        rider_identity who;
        const robot_identity *robot_id = nullptr;
        // Holds a robot's requested number while the rider is created. It ends with this turn of
        // the loop, so `who` must not be kept beyond it.
        char number_text[16];
        int kind = rider_kind_outside;
        int has_rider = 1;
        if (v == lineup_human) {
            kind = rider_kind_human;
            if (network) {
                if (race_net.rider_known[slot])
                    who = race_net.riders[slot];
            } else {
                who = setup.player;
            }
        } else if (v == lineup_robot || v == lineup_robot_125 || v == lineup_robot_250 ||
                   (v >= lineup_robot_number && v < lineup_robot_number + 100)) {
            kind = rider_kind_robot;
            // With all identities used up, further robot slots stay empty.
            if (robot >= robot_identity_count)
                has_rider = 0;
            else if (v == lineup_robot_125 || v == lineup_robot_250) {
                const char *cls = v == lineup_robot_125 ? "125" : "250";
                // The class is found by text in the bike's name: "125" matches "kx125", and "250"
                // matches both "crf250" and "yz250f_se(2006)".
                pick_identity(ident, robot, [cls](const robot_identity &id) { return strstr(id.bike, cls) != nullptr; });
            } else if (v >= lineup_robot_number) {
                snprintf(number_text, sizeof number_text, "%d", v - lineup_robot_number);
                // lineup_robot_number + 87 picks the identity numbered 87. No identity has number
                // 7, so + 7 takes the next one in the order, and the rider just wears the number
                // 7.
                pick_identity(ident, robot, [&](const robot_identity &id) { return strcmp(id.number, number_text) == 0; });
            }
            if (has_rider) {
                robot_id = &robot_identities()[ident[robot]];
                who = {robot_id->number, robot_id->bike, robot_id->gear_texture, robot_id->helmet_texture,
                       robot_id->bike_texture, robot_id->wheel_texture};
                if (v >= lineup_robot_number)
                    who.number = number_text;
            }
        } else if (v == lineup_network) {
            if (race_net.rider_known[slot])
                who = race_net.riders[slot];
            else
                has_rider = 0;
        } else if (v == lineup_empty && demo_placed < demo_rider_count) {
            // Demo riders fill the empty slots in order, so they can share a race with the
            // line-up's own riders.
            int i = demo_placed++;
            who = race.demo_riders[i];
        } else {
            // Empty, and the values no page produces (6 to 999).
            has_rider = 0;
        }

        rider *r = nullptr;
        // Missing bike or number texts become empty strings, while missing textures are passed on
        // as null.
        if (has_rider)
            r = rider_create(race_bike_name(who.bike ? who.bike : ""), slot, who.number ? who.number : "",
                             who.gear_texture, who.helmet_texture, who.bike_texture, who.wheel_texture);
        race.riders[slot] = r;
        if (!r) {
            race.rider_kinds[slot] = rider_kind_outside;
            continue;
        }
        race.rider_kinds[slot] = kind;
        engine_sound_init(slot, r, who.bike_texture);
        race_drop_rider(r, x, z, yaw);
        if (kind == rider_kind_human) {
            // Taken after the drop, so the false start distance is measured from where the bike
            // really stands and not from the grid spot.
            ode_to_float(ode_position(rider_get_frame_body(r)), race.start_point);
            race.false_start_steps = 0;
        }
        if (kind == rider_kind_outside)
            bike_disable(r);
        else
            bike_enable(r);
        if (kind == rider_kind_robot) {
            rider_set_personality(r, setup.practice_mode ? "tester" : robot_id->personality);
            // Counted only once the rider exists, so an identity whose bike could not be created
            // is offered to the next robot.
            robot++;
        }
    }

    // The header is written after the line-up is complete and before the first frame below.
    if (record_demo)
        demo_write_header();
    roost_clear();
    lines_reset_picks();

    char line[64];
    snprintf(line, sizeof line, "%d MB texture memory used\n", (int)(texture_memory_used >> 20));
    console_print(line);
    // Runs after the bikes have been created, so what the new race uses has been asked for by now.
    textures_purge();
    models_purge();

    // A timed race has no lap target yet, so both targets are set out of reach. Otherwise half is
    // rounded up: 5 laps give 3 and 1 lap gives 1.
    if (race.race_length > 0) {
        race.half_race_laps = race.finish_laps = race_laps_unset;
    } else {
        race.finish_laps = race.race_laps;
        race.half_race_laps = (race.race_laps + 1) / 2;
    }
    // All flaps start fully raised; start_gate_flaps lowers them after the drop.
    for (int g = 0; g < start_gate_max; g++)
        the_track.gates.start_gate_angle[g] = 1.0f;
    if (race.time_trial)
        practice_place();
    demo_write_frames();
    if (demo_rider_count > 0)
        demo_play_frames();
    race.race_over = 0;
    race_classify();
    // If the viewed slot turned out empty, for instance because its bike could not be created, the
    // view goes to the first rider of the classification.
    if (!race_rider(loop.viewed_slot) && race.classification_count > 0)
        loop.viewed_slot = race.classification[0].slot;
    // Drops contact joints made before now, so that they do not push the newly placed bikes in the
    // first world step.
    dJointGroupEmpty(contact_group);
    if (race_rider(loop.viewed_slot) && race.rider_kinds[loop.viewed_slot] == rider_kind_human)
        bike_apply_setup(race_rider(loop.viewed_slot));
    // Comes last, when the viewed slot is final and its rider stands in place.
    if (race_rider(loop.viewed_slot))
        camera_place(race_rider(loop.viewed_slot));
}

// Puts the time-trial player, alone, at the checkpoint one passage before the lap timing begins.
// If the track has no usable laps or the checkpoint index is out of range, he stays where he was.
void practice_place()
{
    demo_play_close();
    demo_record_stop();
    race_free_riders(1);
    rider *r = race_rider(0);
    if (!r || the_track.gates.checkpoint_count <= 0 || !the_track.gates.lap_lists || the_track.gates.first_lap_length <= 0)
        return;
    // With a first lap of 5 passages e is 3: he is placed at list entry 3 and keeps 3 passages, so
    // he passes entry 3 and then entry 4, from which the lap is timed.
    int e = std::max(the_track.gates.first_lap_length - 2, 0);
    int entry = the_track.gates.lap_lists[e];
    // List entries may carry checkpoint_flag on top of the index; it is taken off before the entry
    // is used as an index.
    int index = entry >= checkpoint_flag ? entry - checkpoint_flag : entry;
    if (index < 0 || index >= the_track.gates.checkpoint_count)
        return;
    const checkpoint &c = the_track.gates.checkpoints[index];
    // Yaw points backwards from the bike, as the rows in grid_spot show, so both parts of the
    // vector are negated to make him face along it.
    race_drop_rider(r, c.point[0], c.point[2], std::atan2(-c.vector[0], -c.vector[2]));
    dJointGroupEmpty(contact_group);
    rider_truncate_checkpoints(r, e);
    race.last_lap_steps = 0;
    race_classify();
}
