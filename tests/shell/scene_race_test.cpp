// Drawing never changes the physics: the same race run twice, once with the scene's and the
// rider drawing's front ends working every step from every camera (flaggers, fades,
// billboards, facing statues, rider poses with their torso tilt, the rider's eye and the chase
// camera), ends with every body equal bit for bit.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <vector>

#include "game/camera.h"
#include "game/lists.h"
#include "game/options.h"
#include "game/race.h"
#include "game/race_reset.h"
#include "shell/rider_draw.h"
#include "shell/scene.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

constexpr int race_steps = 1500;

std::vector<unsigned char> every_body()
{
    std::vector<unsigned char> out;
    auto add = [&](const dReal *v, int n) {
        out.insert(out.end(), (const unsigned char *)v, (const unsigned char *)(v + n));
    };
    for (int slot = 0; slot < race_slots; slot++)
        if (rider *r = race_rider(slot))
            for (dBodyID b : r->bodies) {
                add(dBodyGetPosition(b), 3);
                add(dBodyGetQuaternion(b), 4);
                add(dBodyGetLinearVel(b), 3);
                add(dBodyGetAngularVel(b), 3);
            }
    return out;
}

// What one drawn frame of each view asks of the race, without GL.
void draw_front_ends()
{
    scene_flaggers_update();
    scene_riders scene;
    scene_riders_plan(0, &scene);
    for (int slot = 0; slot < race_slots; slot++) {
        rider *r = race_rider(slot);
        if (!r)
            continue;
        for (int mode : {rider_mode_third_person, rider_mode_hidden_body, rider_mode_first_person}) {
            rider_pose pose;
            rider_pose_compute(r, mode, &pose);
        }
    }
    const camera views[2] = {first_person_camera(race_rider(0), 0.5f, 10), chase_camera(race_rider(0), 0, 0)};
    for (const camera &view : views) {
        float u[3];
        scene_billboards_prepare(view, u);
        statue *statues = static_cast<statue *>(the_track.objects.statues.items);
        for (int i = 0; i < the_track.objects.statues.count; i++)
            statue_face_camera(&statues[i], view.position, 1, 0);
    }
}

std::vector<unsigned char> run_race(bool drawn)
{
    track_dirs = {"copperhollow", "pebblepit"};
    options = game_options{};
    options.learn_lines = 0;
    race.step_counter = 0;
    int lineup[race_slots];
    for (int &v : lineup)
        v = lineup_robot;
    race_setup setup;
    setup.lineup = lineup;
    setup.skill = 2;
    setup.track = "copperhollow";
    race_reset(setup);
    if (!race_rider(0))
        return {};
    for (int i = 0; i < race_steps; i++) {
        race_step();
        if (drawn)
            draw_front_ends();
    }
    return every_body();
}

TEST(scene_race, DrawingLeavesEveryBodyBitForBit)
{
    ASSERT_TRUE(world_create());
    std::vector<unsigned char> plain = run_race(false);
    ASSERT_FALSE(plain.empty());
    std::vector<unsigned char> drawn = run_race(true);
    ASSERT_EQ(plain.size(), drawn.size());
    EXPECT_TRUE(plain == drawn);
}

} // namespace
