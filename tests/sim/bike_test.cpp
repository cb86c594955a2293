// The bike table, the rider assembly, the rider's setters and the whole-bike operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/helpers.h"
#include "media/glcaps.h"
#include "media/model.h"
#include "media/texture.h"
#include "tests/data/fixture.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/world.h"

namespace {

// Pins the numbers of the bike table, then builds riders in a dynamics world and checks what the
// setters and whole-bike operations leave in the rider's fields and bodies. The world must exist
// before a rider is created, and the rider must be freed before the world is destroyed, since its
// bodies and joints belong to it. This fixture keeps that order for a crf250(2009) in slot 3;
// tests that read only the table need no world. The graphics test at the end uses a fixture of its
// own, which writes model and texture files before its riders are made.
struct rider_fixture : ::testing::Test {
    rider *r = nullptr;
    void SetUp() override {
        ASSERT_TRUE(world_create());
        r = rider_create("crf250(2009)", 3, "123456789", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        rider_free(r);
        world_destroy();
    }
};

// Two ways to search: bike_info_find() wants the exact name, including case, and gives null
// otherwise, while bike_info_lookup() falls back to another row, even for an empty or null name.
// The fallback depends on the name: "super125" gets cr125, the others kx250f(2009).
TEST(bike_table, lookup_by_name_and_fallback) {
    struct {
        const char *name;
        const char *row;
        bool exact;
    } const cases[] = {
        {"cr125", "cr125", true},
        {"kx250f(2009)", "kx250f(2009)", true},
        {"rs50yz", "rs50yz", true},
        {"yz250f_se(2006)", "yz250f_se(2006)", true},
        {"mystery", "kx250f(2009)", false},
        {"CRF250(2009)", "kx250f(2009)", false},
        {"super125", "cr125", false},
        {"", "kx250f(2009)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bike_info_find(c.name) != nullptr, c.exact);
        const bike_info *row = bike_info_lookup(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.row);
    }
    EXPECT_EQ(bike_info_find(nullptr), nullptr);
    EXPECT_STREQ(bike_info_lookup(nullptr)->name, "kx250f(2009)");
    // The fallbacks above have printed their own messages, so the console is emptied before one is
    // read.
    console_clear();
    // The message shows only the first 20 characters of the name, which ends it after "too".
    bike_info_lookup("a_model_name_far_too_long_to_print_whole");
    EXPECT_STREQ(console_shown_line(1),
                 "bike info for 'a_model_name_far_too' not found using 'kx250f(2009)' instead");
    console_clear();
    // An exact hit prints nothing, so the emptied console stays empty.
    bike_info_lookup("cr125");
    EXPECT_EQ(console_shown_line(1), nullptr);
}

TEST(bike_table, rows_and_torque_curves_follow_the_layout) {
    // The table ends with a null pointer. Code that walks it relies on that, so the count up to
    // the null must agree with bike_model_count.
    int count = 0;
    while (bike_table[count])
        count++;
    EXPECT_EQ(count, bike_model_count);
    for (int i = 0; i < count; i++) {
        const bike_info *b = bike_table[i];
        SCOPED_TRACE(b->name);
        bool is50 = std::strcmp(b->engine_class, "50") == 0;
        // The open curve starts level: ten points at 1 for the 50 class, five points at 5 for the
        // others.
        int flat = is50 ? 10 : 5;
        for (int p = 0; p < flat; p++)
            EXPECT_FLOAT_EQ(b->torque_open[p], is50 ? 1 : 5);
        // The tail: -floor((i - 26) / 2), halved for the 50s, reaching -11 (-5.5) at the end.
        EXPECT_FLOAT_EQ(b->torque_open[49], is50 ? -5.5f : -11);
        // Point 40 gives (40 - 26) / 2 = 7, so -7, or -3.5 for the 50s. The last point, 49, gives
        // 23 / 2 rounded down to 11.
        EXPECT_FLOAT_EQ(b->torque_open[40], is50 ? -3.5f : -7);
        // The closed curves start at 2 and end at -23 (the 50s at half).
        EXPECT_FLOAT_EQ(b->torque_closed[0], is50 ? 1 : 2);
        EXPECT_FLOAT_EQ(b->torque_closed[49], is50 ? -11.5f : -23);
        for (int p = 0; p < torque_curve_points; p++)
            EXPECT_TRUE(std::isfinite(b->torque_open[p]) && std::isfinite(b->torque_closed[p]));
        EXPECT_EQ(b->skin_points, bike_skin_points);
    }
    const bike_info *crf = bike_info_find("crf250(2009)");
    EXPECT_FLOAT_EQ(crf->torque_open[27], 13.97f);
    // The tail formula would already give -1 at point 28. This row has a 0 there, right after its
    // last measured value, and joins the tail at 29, where 3 / 2 rounds down to 1.
    EXPECT_FLOAT_EQ(crf->torque_open[28], 0);
    EXPECT_FLOAT_EQ(crf->torque_open[29], -1);
    const bike_info *cr = bike_info_find("cr125");
    EXPECT_FLOAT_EQ(cr->torque_open[25], 2.1008f);
    // Here the 0 falls on point 26, where the tail formula gives 0 as well, and point 28 follows
    // it with -1.
    EXPECT_FLOAT_EQ(cr->torque_open[26], 0);
    EXPECT_FLOAT_EQ(cr->torque_open[28], -1);
    EXPECT_FLOAT_EQ(cr->torque_closed[21], -9);
    EXPECT_FLOAT_EQ(cr->torque_closed[22], -10);
    EXPECT_FLOAT_EQ(bike_info_find("rs50cr")->torque_closed[15], -3.67f / 2);
    // Rows of one model that differ in year differ only in the full-throttle curve.
    const bike_info *a = bike_info_find("kx250f(2009)"), *b = bike_info_find("kx250f(2007)");
    // Compares bytes, which is stricter than the small tolerance of EXPECT_FLOAT_EQ: shared ratios
    // and curves must be the same numbers, not just close ones.
    EXPECT_EQ(std::memcmp(a->gear_ratios, b->gear_ratios, sizeof a->gear_ratios), 0);
    EXPECT_FLOAT_EQ(a->primary_ratio, b->primary_ratio);
    EXPECT_NE(std::memcmp(a->torque_open, b->torque_open, sizeof a->torque_open), 0);
    EXPECT_EQ(std::memcmp(bike_info_find("yz250f(2007)")->torque_open, bike_info_find("yz250f_se(2006)")->torque_open,
                          sizeof a->torque_open),
              0);
}

// File names leave out the year, so crf250(2009) uses crf250 files. Rows may borrow parts: rs50rm
// takes the swingarm of the rm125, and yz250f_se(2006) has its own texture on the yz250f frame.
// The leading "@" stands for the data folder, where the graphics fixture below writes the same
// names without it.
TEST(bike_table, part_file_names) {
    const bike_info *crf = bike_info_find("crf250(2009)");
    EXPECT_STREQ(crf->part_files[part_frame_model], "@crf250_frame.qm");
    EXPECT_STREQ(crf->part_files[part_frame_shape], "@generic_frame.shp");
    EXPECT_STREQ(crf->part_files[part_bike_texture], "@crf250.png");
    EXPECT_STREQ(crf->part_files[part_rider_shape], "@generic_rider.shp");
    EXPECT_STREQ(crf->part_files[part_rider_plate_model], "@rider_plate.qm");
    EXPECT_STREQ(bike_info_find("rs50rm")->part_files[part_swingarm_model], "@rm125_swingarm.qm");
    EXPECT_STREQ(bike_info_find("yz250f_se(2006)")->part_files[part_bike_texture], "@yz250f_se.png");
    EXPECT_STREQ(bike_info_find("yz250f_se(2006)")->part_files[part_frame_model], "@yz250f_frame.qm");
}

TEST(bike_table, setup_page_readers) {
    // The readers turn table values into the units of the setup page. A length in feet times 304.8
    // gives millimetres, so 0.0833333 is 25.4 mm and 0.4166667 is 127 mm. The factor for the shock
    // spring is twice the one for the fork spring.
    const bike_info *b = bike_table[0];
    EXPECT_NEAR(bike_info_fork_spring_kgmm(b, 0), 510.6964 * 0.0007440819724, 1e-4);
    EXPECT_NEAR(bike_info_fork_spring_kgmm(b, 2), 698.8477 * 0.0007440819724, 1e-4);
    // A setting between two whole steps is interpolated: 0.5 lies midway between 2217.4976 and
    // 4031.814, at about 3124.66, which makes 4.65 kg/mm.
    EXPECT_NEAR(bike_info_shock_spring_kgmm(b, 0.5f), (2217.4976 + 4031.814) / 2 * 0.0014881639448, 1e-3);
    EXPECT_NEAR(bike_info_fork_preload_mm(b, 1), 0.0833333 * 304.8, 1e-3);
    EXPECT_NEAR(bike_info_fork_oil_mm(b, 0), 0.4166667 * 304.8, 1e-3);
    EXPECT_NEAR(bike_info_shock_preload_mm(b, -1), 0, 1e-6);
    EXPECT_FLOAT_EQ(bike_info_countershaft_teeth(b), 13);
    EXPECT_FLOAT_EQ(bike_info_rear_sprocket_teeth(b), 51);
}

TEST_F(rider_fixture, assembly) {
    EXPECT_NEAR(r->total_mass, 12.69, 0.01);
    // Nine digits were passed in and seven are kept.
    EXPECT_STREQ(r->number, "1234567");
    EXPECT_EQ(r->slot, 3);
    // In binary 1101. The bits under mask 0x06 hold the stop-wheelies value shifted up by one, so
    // a new rider starts with 2 there.
    EXPECT_EQ(r->flags, 0x0d);
    // Rear sprocket teeth over countershaft teeth, about 3.923.
    EXPECT_NEAR(r->final_ratio, 51.0 / 13, 1e-5);
    // A missing body or joint ends the test here, before the library is called with a null handle
    // below.
    for (dBodyID b : r->bodies)
        ASSERT_NE(b, nullptr);
    for (dJointID j : r->joints)
        ASSERT_NE(j, nullptr);
    const dReal *p = dBodyGetPosition(r->bodies[body_rider]);
    EXPECT_NEAR(p[1], 4.5, 1e-6);
    EXPECT_NEAR(p[2], 4.12, 1e-6);
    EXPECT_EQ(r->front_contact.body, r->bodies[body_front_wheel]);
    EXPECT_FLOAT_EQ(r->rear_contact.ring_radius, 0.75f);
    // The rider is the first body of this joint; after a reset the test further down expects the
    // frame as the second.
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_rider]);
    EXPECT_STREQ(rider_get_model_name(r), "crf250(2009)");
    EXPECT_STREQ(rider_get_bike_class(r), "250f");
    // Every body's mass sits at its origin, as the dynamics library wants it.
    for (dBodyID b : r->bodies) {
        dMass m;
        dBodyGetMass(b, &m);
        EXPECT_NEAR(m.c[0], 0, 1e-9);
        EXPECT_NEAR(m.c[1], 0, 1e-9);
        EXPECT_NEAR(m.c[2], 0, 1e-9);
    }
}

// Makes its own world instead of using the fixture, because it needs a different bike.
TEST(rider_assembly, fifty_gearing_and_mass_distribution) {
    ASSERT_TRUE(world_create());
    rider *r = rider_create("rs50kx", 0, "7", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(r->final_ratio, 55.0 / 12, 1e-5);
    EXPECT_FLOAT_EQ(r->info.gear_ratios[0], 3.090909f);
    float before = r->total_mass;
    // The share moves mass from the rider's body to the frame without changing the sum. Half of
    // 4.6875 is 2.34375, so the frame gets 3.34125 + 2.34375 = 5.685 and the rider's body keeps
    // 2.34375.
    rider_set_mass_distribution(r, 0.5f);
    dMass frame, body;
    dBodyGetMass(r->bodies[body_frame], &frame);
    dBodyGetMass(r->bodies[body_rider], &body);
    EXPECT_NEAR(frame.mass, 3.34125 + 0.5 * 4.6875, 1e-5);
    EXPECT_NEAR(body.mass, 0.5 * 4.6875, 1e-5);
    EXPECT_NEAR(frame.mass + body.mass, 3.34125 + 4.6875, 1e-5);
    (void)before;
    rider_free(r);
    world_destroy();
}

TEST_F(rider_fixture, shifting_is_edge_triggered_and_skips_missing_gears) {
    rider_shift(r, 1);
    // The same direction again without a 0 in between is a held lever and does not shift a second
    // time.
    rider_shift(r, 1);
    EXPECT_EQ(r->gear, 1);
    rider_shift(r, 0);
    rider_shift(r, 1);
    EXPECT_EQ(r->gear, 2);
    // A change of direction counts as a new edge, even straight from 1 to -1.
    rider_shift(r, -1);
    EXPECT_EQ(r->gear, 1);
    rider_shift(r, 5); // outside -1..1
    EXPECT_EQ(r->gear, 1);
    // More presses than there are gears, each after a release, so the end is reached for certain.
    // Gears count from 0.
    for (int i = 0; i < 10; i++) {
        rider_shift(r, 0);
        rider_shift(r, 1);
    }
    EXPECT_EQ(r->gear, 4); // fifth gear: the sixth has no ratio
    // Setting a gear directly is limited to the same range as shifting: 9 ends on the last gear
    // with a ratio, -3 on the first.
    rider_set_gear(r, 9);
    EXPECT_EQ(r->gear, 4);
    rider_set_gear(r, -3);
    EXPECT_EQ(r->gear, 0);
    // While the crash countdown runs, even a proper release and press leaves the gear alone.
    r->crash_countdown = 100;
    rider_shift(r, 0);
    rider_shift(r, 1);
    EXPECT_EQ(r->gear, 0);
}

TEST_F(rider_fixture, controls_clamp_and_the_crash_blocks_some) {
    // Pairs each setter with the field it writes, so that one loop covers them all. Each input is
    // tried while riding and during a crash. Throttle, sit and lean drop to 0 in a crash, while
    // clutch, front brake and steer still take their limited value.
    struct {
        void (*set)(rider *, float);
        float rider::*field;
        float in, riding, crashed;
    } const cases[] = {
        {rider_set_throttle, &rider::throttle, 2, 1, 0},     {rider_set_sit, &rider::sit, 0.5f, 0.5f, 0},
        {rider_set_backup, &rider::back_up, -1, 0, 0},       {rider_set_lean, &rider::lean, -3, -1, 0},
        {rider_set_clutch, &rider::clutch, 1.5f, 1, 1},      {rider_set_front_brake, &rider::front_brake, 0.3f, 0.3f, 0.3f},
        {rider_set_rear_brake, &rider::rear_brake, -1, 0, 0}, {rider_set_steer, &rider::steer, -4, -1, -1},
    };
    for (const auto &c : cases) {
        // Set before every call, because the setters look at the countdown at the moment they run.
        r->crash_countdown = 0;
        c.set(r, c.in);
        EXPECT_FLOAT_EQ(r->*c.field, c.riding);
        r->crash_countdown = 300;
        c.set(r, c.in);
        EXPECT_FLOAT_EQ(r->*c.field, c.crashed);
        // A broken demo or packet may carry a NaN: it reads as 0.
        r->crash_countdown = 0;
        c.set(r, NAN);
        EXPECT_FLOAT_EQ(r->*c.field, 0);
    }
    // A NaN counts as 0, which the range then lifts to its lower limit of 16. Infinity is not
    // treated that way: it ends on the upper limit.
    rider_set_max_dab_speed(r, NAN);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 16);
    rider_set_roll_damping(r, INFINITY);
    EXPECT_FLOAT_EQ(r->roll_damping, 200);
}

TEST_F(rider_fixture, handling_setters_clamp) {
    // The first three rows show one range from inside, below and above: 29.33 passes, 10 is raised
    // to 16 and 50 is lowered to 30.
    struct {
        void (*set)(rider *, float);
        float rider::*field;
        float in, out;
    } const cases[] = {
        {rider_set_max_dab_speed, &rider::max_dab_speed, 29.33f, 29.33f},
        {rider_set_max_dab_speed, &rider::max_dab_speed, 10, 16},
        {rider_set_max_dab_speed, &rider::max_dab_speed, 50, 30},
        {rider_set_roll_damping, &rider::roll_damping, 300, 200},
        {rider_set_roll_limit_angle, &rider::roll_limit_angle, 5, static_cast<float>(M_PI)},
        {rider_set_slow_damping_factor, &rider::slow_damping_factor, 0, 1},
        {rider_set_landing_damping_factor, &rider::land_damping_factor, 4, 3},
        {rider_set_auto_clutch_rpm, &rider::auto_clutch_rpms, -5, 0},
        {rider_set_front_brake_torque, &rider::brake_torque, 900, 500},
    };
    for (const auto &c : cases) {
        c.set(r, c.in);
        EXPECT_FLOAT_EQ(r->*c.field, c.out);
    }
    rider_set_stop_wheelies(r, 2);
    // The value sits one bit up in the flags: 2 shifted left by one is 0x04.
    EXPECT_EQ(r->flags & 0x06, 0x04);
    rider_set_stop_wheelies(r, 3);
    EXPECT_EQ(rider_get_stop_wheelies(r), 3);
    // 3 switches it on and 2 switches it off, so the lowest bit decides and not whether the value
    // is zero.
    rider_set_arcade(r, 3);
    EXPECT_TRUE(rider_get_arcade(r));
    rider_set_arcade(r, 2);
    EXPECT_FALSE(rider_get_arcade(r));
    // The changes are added to the bike's own teeth. 13 - 20 would be negative, so the
    // countershaft stops at 3 teeth, while the rear goes from 51 to 55. The lower limit also keeps
    // the division away from zero.
    rider_set_sprockets(r, -20, 4);
    EXPECT_NEAR(r->final_ratio, 55.0 / 3, 1e-5);
    // The rider keeps the resulting rates and lengths and not the settings passed in, so the
    // physics fields can be compared directly.
    rider_set_fork(r, 3, 0.5f, 1, 0, 0);
    EXPECT_FLOAT_EQ(r->fork_compression, 120);
    EXPECT_FLOAT_EQ(r->fork_rebound, 15);
    EXPECT_FLOAT_EQ(r->fork_spring, 698.8477f);
    EXPECT_FLOAT_EQ(r->fork_oil_level, 0.4166667f);
}

TEST_F(rider_fixture, personality_by_name) {
    rider_set_personality(r, "olan");
    EXPECT_EQ(r->personality, 3);
    // An unknown name does not keep the personality 3 set just before; it selects row 1.
    rider_set_personality(r, "nobody");
    EXPECT_EQ(r->personality, 1);
    rider_set_personality(r, "empty"); // row 0 is not a robot's
    EXPECT_EQ(r->personality, 1);
}

TEST_F(rider_fixture, reset_in_mid_flight_leaves_every_body_at_rest_and_reattached) {
    // Moved, turned and set in motion first, so that the reset has something to undo in every
    // respect.
    bike_place(r, 100, 40, -20, 1.0f);
    for (dBodyID b : r->bodies) {
        dBodySetLinearVel(b, 3, -40, 12);
        dBodySetAngularVel(b, 1, 2, 3);
        dBodyAddForce(b, 10, 10, 10);
    }
    // A crash: the rider body comes off the bike.
    dJointAttach(r->joints[joint_rider], nullptr, nullptr);
    r->crash_countdown = 200;
    r->failure = 1;
    // A leftover reading from the crash; if it survived, the first look after the reset would see
    // an old force.
    r->joint_feedback[2].f1[0] = 5;
    bike_reset(r);
    for (int i = 0; i < rider_body_count; i++) {
        SCOPED_TRACE(i);
        const dReal *v = dBodyGetLinearVel(r->bodies[i]);
        const dReal *w = dBodyGetAngularVel(r->bodies[i]);
        // ODE collects added forces until the next world step. A force that outlived the reset
        // would push the bike on its first step.
        const dReal *f = dBodyGetForce(r->bodies[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(v[k], 0);
            EXPECT_EQ(w[k], 0);
            EXPECT_EQ(f[k], 0);
        }
        // The saved copy has to match the new position; otherwise it would still hold the place
        // from before the reset.
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(r->saved_positions[i][k], static_cast<float>(p[k]));
    }
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_EQ(r->failure, 0);
    // Checks the order of the two bodies as well as the attachment, since the order is part of how
    // the joint was built.
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_rider]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 1), r->bodies[body_frame]);
    EXPECT_EQ(r->joint_feedback[2].f1[0], 0);
    const dReal *p = dBodyGetPosition(r->bodies[body_rider]);
    // Back at the starting height of a new rider, although the bike had been placed at a height of
    // 40.
    EXPECT_NEAR(p[1], 4.5, 1e-6);
    EXPECT_EQ(r->robot_progress_step, -1000000);
    EXPECT_EQ(r->last_rider_contact_step, -1);
}

TEST_F(rider_fixture, place_turns_and_moves_the_whole_bike) {
    bike_place(r, 10, 2, 30, static_cast<float>(M_PI / 2));
    // A quarter turn left about y: the bike that faced -z faces -x; z offsets become x offsets.
    const dReal *frame = dBodyGetPosition(r->bodies[body_frame]);
    const dReal *front = dBodyGetPosition(r->bodies[body_front_wheel]);
    // Before the turn the front wheel lies 1.11 - 3.6 = -2.49 from the frame along z. Afterwards
    // the same -2.49 shows up along x, and the z difference is 0.
    EXPECT_NEAR(front[0] - frame[0], 1.11 - 3.6, 1e-5);
    EXPECT_NEAR(front[2] - frame[2], 0, 1e-5);
    // The point passed to bike_place() is the bike's origin, not the frame's centre. The frame
    // lies 3.6 behind that origin and 1.98 above it, so it ends up at 13.6 and 3.98.
    EXPECT_NEAR(frame[0], 10 + 3.6, 1e-5);
    EXPECT_NEAR(frame[1], 2 + 1.98, 1e-5);
    EXPECT_NEAR(rider_speed_mph(r), 0, 1e-6);
    // Forward is -x after the turn, so the negative speed counts as forward: 22 * 3600 / 5280 = 15
    // mph.
    dBodySetLinearVel(r->bodies[body_frame], -22, 0, 0); // 22 ft/s forward
    EXPECT_NEAR(rider_speed_mph(r), 15, 1e-4);
    // Shifts by an offset, while bike_place() sets a position. The height becomes 2 + 4.5 + 5 =
    // 11.5.
    bike_move(r, 0, 5, 0);
    EXPECT_NEAR(dBodyGetPosition(r->bodies[body_rider])[1], 2 + 4.5 + 5, 1e-5);
    // ODE leaves a disabled body out of the simulation, so every body has to change together, or
    // the joints would pull on a half-frozen bike.
    bike_disable(r);
    for (dBodyID b : r->bodies)
        EXPECT_FALSE(dBodyIsEnabled(b));
    bike_enable(r);
    for (dBodyID b : r->bodies)
        EXPECT_TRUE(dBodyIsEnabled(b));
    // The buffer belongs to the caller. It begins with the position of body 0.
    float snap[51];
    rider_pose_snapshot(r, snap);
    EXPECT_FLOAT_EQ(snap[0], static_cast<float>(dBodyGetPosition(r->bodies[0])[0]));
    EXPECT_FLOAT_EQ(snap[49], 0);
}

TEST_F(rider_fixture, checkpoint_reader_and_crash_seen) {
    EXPECT_EQ(rider_checkpoint_step(r, 0), -1);
    // The array takes a copy of the element through its address. Index 0 then answers with the
    // step, while an index past the end or below zero gives -1, just as it did when the list was
    // empty.
    int step = 77;
    tavl_array_append(&r->checkpoint_times, &step);
    EXPECT_EQ(rider_checkpoint_step(r, 0), 77);
    EXPECT_EQ(rider_checkpoint_step(r, 1), -1);
    EXPECT_EQ(rider_checkpoint_step(r, -1), -1);
    // A crash is seen once failure is set, but no longer when the rider has finished.
    EXPECT_FALSE(rider_crash_seen(r));
    r->failure = 1;
    EXPECT_TRUE(rider_crash_seen(r));
    r->finished = 1;
    EXPECT_FALSE(rider_crash_seen(r));
}

} // namespace

// With a GL context the rider's graphics come from the texture and model caches: a variant
// texture picks its variant models, a missing one falls back to the row's defaults, the
// plate is drawn from the number and companion maps are found. (The context here is only
// the flag: the caches prepare what the GL side would upload.)
namespace {

// Decides by the files it writes which lookups succeed. The red variant gets a texture, a frame
// model and a specular map, but no swingarm and no normal map, so both the found and the missing
// case occur.
struct graphics_fixture : fixture::folders {
    void SetUp() override {
        // Runs first because the base class provides the data folder that is written to below.
        fixture::folders::SetUp();
        gl_caps.texture_units = 4;
        // A 4 by 4 picture with three bytes per pixel, hence 48 bytes after the header.
        const std::string ppm = "P6\n4 4\n255\n" + std::string(48, '\x7f');
        // A single triangle, three vertices and one line of indices. Every model gets the same
        // content, since the test tells them apart by name only.
        const std::string qm = "QM1\n32 0 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";
        for (const char *t : {"crf250.png", "crf250-red-a.png", "wheels.png", "rider_body.png", "rider_head.png",
                              "crf250_norm.png", "crf250-red_spec.png"})
            fixture::write(data / t, ppm);
        for (const char *m : {"crf250_frame.qm", "crf250_side_plates.qm", "crf250_fork_upper.qm",
                              "crf250_front_plate.qm", "crf250_fork_lower.qm", "crf250_swingarm.qm", "front_wheel.qm",
                              "rear_wheel.qm", "rider_head.qm", "rider_body.qm", "rider_body_fp.qm", "rider_plate.qm",
                              "crf250_frame-red.qm"})
            fixture::write(data / m, qm);
        ASSERT_TRUE(world_create());
    }
    void TearDown() override {
        world_destroy();
        // The caches and gl_caps are global, so they are emptied and set back for the tests that
        // follow. The base class goes last, in the reverse order of SetUp().
        textures_reset();
        models_reset();
        gl_caps = gl_capabilities{};
        fixture::folders::TearDown();
    }
};

} // namespace

TEST_F(graphics_fixture, variants_defaults_plates_and_maps) {
    // The two null names ask for the row's defaults, the helmet names a file that does not exist,
    // and the bike texture exists. The variant is "red": the part "-a" belongs to the texture
    // alone, since the model found is crf250_frame-red.qm and the map is crf250-red_spec.png.
    rider *r = rider_create("crf250(2009)", 0, "42", nullptr, "@no_such_helmet.png", "@crf250-red-a.png", nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(rider_bike_texture_name(r), "@crf250-red-a.png");
    EXPECT_STREQ(rider_wheel_texture_name(r), "@wheels.png") << "no name: the row's default";
    EXPECT_STREQ(rider_gear_texture_name(r), "@rider_body.png");
    EXPECT_STREQ(rider_helmet_texture_name(r), "@rider_head.png") << "a missing texture falls back";
    EXPECT_STREQ(model_name(r->assets[asset_frame_model].mesh), "@crf250_frame-red.qm") << "the variant's model";
    EXPECT_EQ(r->assets[asset_swingarm_model].mesh, nullptr) << "no variant swingarm: not drawn, no fallback";
    EXPECT_NE(r->number_plate, 0u);
    EXPECT_EQ(texture_name(r->number_plate), nullptr) << "plates are not cached";
    EXPECT_STREQ(texture_name(r->assets[asset_bike_specular_map].texture), "@crf250-red_spec.png");
    EXPECT_EQ(r->assets[asset_bike_normal_map].texture, 0u) << "the variant has no normal map of its own";
    // Read just before the rider is freed, so the difference comes from rider_free() alone. The
    // plate is made for this rider and not shared through the cache, so it has to go with him.
    unsigned long before = texture_memory_used;
    rider_free(r);
    EXPECT_LT(texture_memory_used, before) << "the plate's bytes are taken off";

    // Without a context nothing is loaded and the names are absent.
    gl_caps.texture_units = 0;
    r = rider_create("crf250(2009)", 0, "42", nullptr, nullptr, "@crf250-red-a.png", nullptr);
    EXPECT_EQ(rider_bike_texture_name(r), nullptr);
    EXPECT_EQ(r->number_plate, 0u);
    rider_free(r);
}
