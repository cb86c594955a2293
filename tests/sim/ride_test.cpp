// The bike rides: the real world step, the real contacts and the real physics step, on flat
// ground. Each scene catches sign errors that the formula tests cannot see: a bike that
// settles on its side, drives backwards, turns the wrong way or never gets its rider back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "media/shape.h"
#include "data/helpers.h"
#include "media/widget.h"
#include "sim/bike.h"
#include "sim/checkpoint.h"
#include "sim/crash.h"
#include "sim/physics.h"
#include "sim/pose_geom.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// A flat square of 256 ft of one tile type with a grip of 1.
struct flat_track {
    std::vector<float> &heights = the_track.heights;
    std::vector<unsigned char> &tiles = the_track.tile_map;
    flat_track() {
        constexpr int detail = 5;
        int n = (1 << (detail + 1)) + 1;
        heights.assign(n * n, 0.0f);
        tiles.assign((1 << detail) * (1 << detail), 0);
        the_track.detail = detail;
        the_track.grid_size = n;
        the_track.cell_size = 4;
        the_track.tile_size = 8;
        the_track.world_size = 4.0f * (n - 1);
        the_track.tile_count = 1;
        for (int i = 0; i < 8; i++) {
            the_track.tile_friction[0][i] = 1.0f;
            the_track.tile_friction_keys[0][i] = 0;
            the_track.tile_roll_resist_keys[0][i] = 0;
        }
        the_track.tile_roll_resist[0][0][0] = 2;
        the_track.tile_roll_resist[0][0][1] = 10;
    }
    ~flat_track() {
        heights.clear();
        tiles.clear();
        the_track.grid_size = 0;
    }
};

// Collision shapes for the parts, when the data set has none yet: a few spheres along each part.
struct test_shape {
    std::vector<collision_sphere> spheres;
};

shape *make_instance(const std::vector<collision_sphere> &spheres) {
    // The template and the instance in one allocation each, as shape_load makes them.
    static std::vector<shape *> templates;
    size_t bytes = sizeof(shape) + spheres.size() * sizeof(collision_sphere);
    shape *t = static_cast<shape *>(std::calloc(1, bytes));
    t->count = static_cast<int>(spheres.size());
    t->spheres = reinterpret_cast<collision_sphere *>(t + 1);
    std::memcpy(t->spheres, spheres.data(), spheres.size() * sizeof(collision_sphere));
    for (const collision_sphere &s : spheres)
        t->radius = std::fmax(t->radius, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius);
    t->name = "test";
    templates.push_back(t);
    shape *i = static_cast<shape *>(std::malloc(bytes));
    std::memcpy(i, t, bytes);
    i->spheres = reinterpret_cast<collision_sphere *>(i + 1);
    i->template_shape = t;
    return i;
}

void give_shapes(rider *r) {
    auto sphere = [](float x, float y, float z, float radius) {
        return collision_sphere{x, y, z, radius, 0.8f, 2500, 250};
    };
    struct part {
        int asset;
        std::vector<collision_sphere> spheres;
    } const parts[] = {
        {asset_frame_shape, {sphere(0, 0.2f, -0.6f, 0.6f), sphere(0, 0.2f, 0.6f, 0.6f)}},
        {asset_fork_upper_shape, {sphere(0, 0.3f, 0, 0.4f)}},
        {asset_fork_lower_shape, {sphere(0, 0, 0, 0.3f)}},
        {asset_swingarm_shape, {sphere(0, 0, 0, 0.35f)}},
        {asset_rider_shape, {sphere(0, 0.7f, -0.7f, 0.55f), sphere(0, -0.2f, 0.1f, 0.6f), sphere(0, -0.7f, 0.5f, 0.5f)}},
    };
    for (const part &p : parts) {
        if (r->assets[p.asset].solid)
            continue; // the data set has it
        r->assets[p.asset].solid = make_instance(p.spheres);
    }
}

// True when no lane of the database has points (the robots have learnt nothing yet).
bool fastest_lane_points_empty() {
    int rows = the_track.gates.first_segments + the_track.gates.lap_segments;
    for (int i = 0; lines && i < rows * lanes_per_segment; i++)
        if (lines[i].point_count > 0)
            return false;
    return true;
}

struct ride : ::testing::Test {
    std::unique_ptr<flat_track> flat;
    bool use_flat = true;
    rider *r = nullptr;

    void SetUp() override {
        if (use_flat)
            flat = std::make_unique<flat_track>();
        ASSERT_TRUE(world_create());
        race.step_counter = 0;
        r = rider_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        give_shapes(r);
    }
    void TearDown() override {
        rider_free(r);
        world_destroy();
        flat.reset();
    }

    // Drop onto the ground as the race line-up does: raise until nothing touches.
    void place(float x, float z, float yaw) {
        float y = 0;
        for (int i = 0; i < 200; i++) {
            bike_place(r, x, y, z, yaw);
            int touched = rider_ground_contacts(r);
            dJointGroupEmpty(contact_group);
            if (!touched)
                break;
            y += 0.25f;
        }
    }

    // One race tick: contacts, world step, physics step.
    void tick() {
        rider_world_contacts(r);
        world_step();
        bike_step(r, 1);
        race.step_counter++;
    }
    void run(float seconds) {
        int steps = static_cast<int>(seconds * 128);
        for (int i = 0; i < steps; i++) {
            tick();
            check_finite();
        }
    }
    void check_finite() {
        for (dBodyID b : r->bodies) {
            const dReal *p = dBodyGetPosition(b);
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "step " << race.step_counter;
        }
    }

    float forward_speed() {
        // The frame's velocity along its forward axis (-z).
        const dReal *v = dBodyGetLinearVel(r->bodies[body_frame]);
        dVector3 back;
        dBodyVectorToWorld(r->bodies[body_frame], 0, 0, 1, back);
        return static_cast<float>(-(v[0] * back[0] + v[1] * back[1] + v[2] * back[2]));
    }
    float heading() {
        // Yaw of the forward axis: 0 along -z, positive turning left (towards -x).
        dVector3 back;
        dBodyVectorToWorld(r->bodies[body_frame], 0, 0, 1, back);
        return static_cast<float>(std::atan2(back[0], back[2]));
    }
    // The player's bike as the game sets it up: the stability preset at 100, then the setup.
    void player_setup() {
        settings_reset();
        stability_preset_apply(100);
        bike_apply_setup(r);
    }
    float frame_up_y() {
        dVector3 up;
        dBodyVectorToWorld(r->bodies[body_frame], 0, 1, 0, up);
        return static_cast<float>(up[1]);
    }
    float seat_distance() {
        float seat[3];
        for (int k = 0; k < 3; k++)
            seat[k] = r->info.rider_pos[k] - r->info.frame_pos[k];
        dVector3 t;
        dBodyGetRelPointPos(r->bodies[body_frame], seat[0], seat[1], seat[2], t);
        const dReal *p = dBodyGetPosition(r->bodies[body_rider]);
        return static_cast<float>(std::sqrt((t[0] - p[0]) * (t[0] - p[0]) + (t[1] - p[1]) * (t[1] - p[1]) +
                                            (t[2] - p[2]) * (t[2] - p[2])));
    }
};

TEST_F(ride, settles_upright_on_both_wheels) {
    place(128, 128, 0);
    bike_move(r, 0, 1, 0); // dropped from a foot up
    run(3);
    EXPECT_GT(r->front_contact.depth, 0);
    EXPECT_GT(r->rear_contact.depth, 0);
    EXPECT_GT(frame_up_y(), 0.98f);
    EXPECT_LT(std::fabs(body_lean_angle(r->bodies[body_frame])), 0.05f);
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_LT(std::fabs(forward_speed()), 0.5f);
    // The frame rides at about its rest height on the suspension.
    EXPECT_NEAR(dBodyGetPosition(r->bodies[body_frame])[1], r->info.frame_pos[1], 0.6);
}

TEST_F(ride, throttle_drives_forward_shifts_up_and_brakes_stop_it) {
    place(128, 200, 0);
    run(1);
    rider_set_auto_shift(r, 1);
    rider_set_clutch(r, 1);
    rider_set_throttle(r, 1);
    float start_z = static_cast<float>(dBodyGetPosition(r->bodies[body_frame])[2]);
    int top_gear = 0;
    for (int i = 0; i < 4 * 128; i++) {
        tick();
        top_gear = std::max(top_gear, r->gear);
    }
    check_finite();
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_GT(forward_speed(), 25);                                               // over 17 mph
    EXPECT_LT(dBodyGetPosition(r->bodies[body_frame])[2], start_z - 40);          // it went forward (-z)
    EXPECT_GE(top_gear, 1);
    EXPECT_GT(frame_up_y(), 0.9f);

    rider_set_throttle(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    run(5);
    EXPECT_LT(std::fabs(forward_speed()), 1);
    EXPECT_EQ(r->crash_countdown, 0);
}

// A positive steer input turns the bars left and so, at speed, the bike right: the Left key
// gives -1 with the default Reversed Steering. A left turn raises the heading (towards -x).
// Between Stability 80 and 100 the direct bar term and the lean controller share the work, and
// they must pull the same way.
TEST_F(ride, steering_turns_left_for_the_left_key_at_every_stability) {
    struct {
        int arcade, stability;
        float steer;
    } const cases[] = {{0, 100, -1}, {0, 100, 1}, {0, 80, -1}, {0, 85, -1}, {0, 90, -1},
                       {0, 90, 1},   {1, 100, -1}, {1, 100, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "arcade " << c.arcade << " stability " << c.stability << " steer "
                                        << c.steer);
        settings_reset();
        stability_preset_apply(c.stability);
        bike_apply_setup(r);
        rider_set_arcade(r, c.arcade);
        place(128, 220, 0);
        race.step_counter = 0;
        rider_set_clutch(r, 1);
        rider_set_throttle(r, 0.6f);
        rider_set_steer(r, 0);
        run(2.5f);
        ASSERT_GT(forward_speed(), 10);
        float before = heading();
        rider_set_throttle(r, 0.3f);
        rider_set_steer(r, c.steer);
        float lean_sum = 0;
        for (int i = 0; i < 192; i++) {
            tick();
            lean_sum += body_lean_angle(r->bodies[body_frame]);
            if (getenv("KV_RIDE_TRACE") && i % 16 == 0)
                printf("t %d v %.2f lean %.3f heading %.3f bars %.3f crash %d\n", i, forward_speed(),
                       body_lean_angle(r->bodies[body_frame]), heading(),
                       dJointGetHingeAngle(r->joints[joint_steering]), r->crash_countdown);
        }
        float turned = std::remainder(heading() - before, static_cast<float>(2 * M_PI));
        float left = -c.steer; // +1 for a left turn
        EXPECT_GT(turned * left, 0.2f) << "turned " << turned;
        EXPECT_GT(lean_sum * left, 0) << "leaned the wrong way";
        EXPECT_EQ(r->crash_countdown, 0);
    }
}

TEST_F(ride, dropped_upside_down_crashes_and_the_rider_comes_back) {
    place(128, 128, 0);
    // Roll the whole bike over about its forward axis and lift it 12 ft.
    dMatrix3 roll;
    dRFromAxisAndAngle(roll, 0, 0, 1, M_PI);
    const dReal *c = dBodyGetPosition(r->bodies[body_frame]);
    dReal cx = c[0], cy = c[1], cz = c[2];
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dVector3 d = {p[0] - cx, p[1] - cy, p[2] - cz}, q;
        dMultiply0_331(q, roll, d);
        dBodySetPosition(b, cx + q[0], cy + q[1] + 12, cz + q[2]);
        dMatrix3 m;
        dMultiply0_333(m, roll, dBodyGetRotation(b));
        dBodySetRotation(b, m);
    }
    int crashed_at = -1;
    float farthest = 0;
    for (int i = 0; i < 3 * 128 && crashed_at < 0; i++) {
        tick();
        if (r->crash_countdown > 0)
            crashed_at = race.step_counter;
    }
    ASSERT_GE(crashed_at, 0) << "the rider never crashed";
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), nullptr); // detached
    EXPECT_NE(r->failure, 0);
    int reattached_at = -1;
    for (int i = 0; i < 30 * 128; i++) {
        tick();
        check_finite();
        farthest = std::fmax(farthest, seat_distance());
        if (r->crash_countdown == 0) {
            reattached_at = race.step_counter;
            break;
        }
    }
    ASSERT_GE(reattached_at, 0) << "still crashed, countdown " << r->crash_countdown;
    EXPECT_GE(reattached_at - crashed_at, rider_crash_steps);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_rider]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 1), r->bodies[body_frame]);
    EXPECT_LT(seat_distance(), 0.01f);
    EXPECT_LT(farthest, 30.0f); // held by the tether, not flung away
    // The rider rides on: a few more steps do not crash him again at once.
    run(0.25f);
    EXPECT_TRUE(std::isfinite(seat_distance()));
}

TEST_F(ride, reset_in_mid_flight_is_not_a_crash) {
    place(128, 128, 0);
    bike_move(r, 0, 20, 0);
    run(0.8f); // falling fast
    ASSERT_LT(dBodyGetLinearVel(r->bodies[body_rider])[1], -20);
    bike_reset(r);
    bike_place(r, 128, 0.5f, 128, 0);
    run(2);
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_EQ(r->failure, 0);
}

TEST_F(ride, aim_point_is_finite_without_checkpoints) {
    place(100, 100, 0.7f);
    float aim[3] = {NAN, NAN, NAN};
    aim_point(r, aim, 0);
    for (float v : aim)
        EXPECT_TRUE(std::isfinite(v));
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    float dx = aim[0] - static_cast<float>(p[0]), dz = aim[2] - static_cast<float>(p[2]);
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 20, 1e-3); // ahead of the bike
    // A bike pointing straight down still gets a finite aim.
    dMatrix3 down;
    dRFromAxisAndAngle(down, 1, 0, 0, -M_PI / 2);
    dBodySetRotation(r->bodies[body_frame], down);
    aim_point(r, aim, 0);
    for (float v : aim)
        EXPECT_TRUE(std::isfinite(v));
    // With dab-when-stopped, a slow leaning bike runs the righting assist, which aims too.
    rider_set_dab_when_stopped(r, 1);
    r->sit = 1;
    righting_assist(r);
    dJointGroupEmpty(contact_group);
}

// The same rider on the sample track of the generated data set: its terrain, tiles, statues,
// checkpoints and the collision shapes of the data set.
struct sample_ride : ride {
    void SetUp() override {
        ASSERT_NE(getenv("KV_TEST_DATA"), nullptr);
        track_free();
        the_track.track_dir = string_intern("copperhollow");
        ASSERT_EQ(track_load(), 1);
        ASSERT_GT(the_track.gates.checkpoint_count, 0);
        use_flat = false;
        ride::SetUp();
    }
    void TearDown() override {
        ride::TearDown();
        track_free();
    }
    // At checkpoint i, facing the way riders pass it.
    float place_at_checkpoint(int i) {
        const checkpoint &c = the_track.gates.checkpoints[i];
        float yaw = std::atan2(-c.vector[0], -c.vector[2]);
        float y = rider_terrain_height(&the_track, c.point[0], c.point[2]);
        for (int k = 0; k < 200; k++) {
            bike_place(r, c.point[0], y, c.point[2], yaw);
            int touched = rider_ground_contacts(r);
            dJointGroupEmpty(contact_group);
            if (!touched)
                break;
            y += 0.25f;
        }
        return yaw;
    }
};

TEST_F(sample_ride, the_data_set_gives_the_bike_its_shapes) {
    const int shapes[] = {asset_frame_shape, asset_fork_upper_shape, asset_fork_lower_shape, asset_swingarm_shape,
                          asset_rider_shape, asset_front_wheel_shape, asset_rear_wheel_shape};
    rider *fresh = rider_create("yz125", 1, "9", nullptr, nullptr, nullptr, nullptr);
    for (int a : shapes)
        EXPECT_NE(fresh->assets[a].solid, nullptr) << "asset " << a;
    rider_free(fresh);
}

TEST_F(sample_ride, settles_rides_forward_and_stops_on_the_track) {
    player_setup();
    int gate = the_track.gates.lap_lists[the_track.gates.first_lap_length] % lap_entry_pass_only;
    place_at_checkpoint(gate);
    const checkpoint &c = the_track.gates.checkpoints[gate];
    run(2);
    EXPECT_GT(r->front_contact.depth, 0);
    EXPECT_GT(r->rear_contact.depth, 0);
    EXPECT_GT(frame_up_y(), 0.85f);
    EXPECT_EQ(r->crash_countdown, 0);

    const dReal *p0 = dBodyGetPosition(r->bodies[body_frame]);
    float x0 = static_cast<float>(p0[0]), z0 = static_cast<float>(p0[2]);
    rider_set_clutch(r, 1);
    rider_set_throttle(r, 0.7f);
    run(2);
    const dReal *p1 = dBodyGetPosition(r->bodies[body_frame]);
    float len = std::sqrt(c.vector[0] * c.vector[0] + c.vector[2] * c.vector[2]);
    float along = ((static_cast<float>(p1[0]) - x0) * c.vector[0] + (static_cast<float>(p1[2]) - z0) * c.vector[2]) / len;
    EXPECT_GT(along, 15) << "it should ride the way the course runs";
    EXPECT_EQ(r->crash_countdown, 0);

    rider_set_throttle(r, 0);
    rider_set_clutch(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    run(4);
    EXPECT_LT(std::fabs(forward_speed()), 2);
}

TEST_F(sample_ride, aim_point_heads_for_the_next_checkpoint) {
    place_at_checkpoint(0);
    r->checkpoints_passed = the_track.gates.first_lap_length + 1;
    float aim[3];
    aim_point(r, aim, 0);
    int entry = lap_entry(the_track.gates.first_lap_length + 1) % lap_entry_pass_only;
    // Without lanes in the database the aim is the checkpoint itself.
    if (!lines || fastest_lane_points_empty()) {
        EXPECT_FLOAT_EQ(aim[0], the_track.gates.checkpoints[entry].point[0]);
        EXPECT_FLOAT_EQ(aim[2], the_track.gates.checkpoints[entry].point[2]);
    }
    for (float v : aim)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
