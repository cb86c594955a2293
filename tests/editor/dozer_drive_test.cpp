// The bulldozer from the editor's keys: started at the mouse in a world of its own, driven
// forward with the blade lowered it cuts the ground (not on a locked track), and "b" takes it
// away again; the race's world is left as it was.
#include "editor_fixture.h"

#include "editor/dozer_drive.h"
#include "sim/world.h"

#include <cstring>

namespace {

int flat(int, int)
{
    return 20;
}

class dozer_drive : public editor_track {
protected:
    void SetUp() override
    {
        editor_track::SetUp();
        ASSERT_TRUE(world_create());
        loop.frame_width = loop.frame_height = 128; // Zoom 0: 1 ft per pixel over the 128 ft square
        editor_widgets.zoom.value = 0;
        load("dd_track", 5, flat, 2.0f);
        mouse_at_map(64, 80);
    }
    // Blade down, forward at 6 ft/s for three seconds; the ground's change.
    double drive()
    {
        EXPECT_EQ(editor_key('b', 1), 1);
        EXPECT_EQ(editor_dozer_running(), 1);
        for (int k = 0; k < 8; k++)
            editor_key('n', 1);
        for (int k = 0; k < 3; k++)
            editor_key('i', 1);
        EXPECT_EQ(strncmp(editor.status, "Bulldozer: speed 6", 18), 0) << editor.status;
        for (int step = 0; step < 384; step++)
            editor_update();
        double change = 0;
        for (float h : the_track.heights)
            change += std::fabs(h - 20);
        return change;
    }
};

TEST_F(dozer_drive, drives_forward_and_cuts_the_ground)
{
    dWorldID race_world = ode_world;
    double change = drive();
    float x, z, heading;
    editor_dozer_place(&x, &z, &heading);
    EXPECT_LT(z, 80 - 5) << "it drove up the map";
    EXPECT_NEAR(x, 64, 2);
    EXPECT_GT(change, 1);
    EXPECT_EQ(the_track.modified, 1);
    EXPECT_EQ(editor.commit_pending, 1);
    EXPECT_EQ(ode_world, race_world);
    EXPECT_EQ(editor_key('b', 1), 1);
    EXPECT_EQ(editor_dozer_running(), 0);
    EXPECT_EQ(editor_key('i', 1), 0) << "its keys do nothing without it";
}

TEST_F(dozer_drive, leaves_a_locked_track_alone)
{
    the_track.locked = 1;
    EXPECT_EQ(drive(), 0);
    editor_key('b', 1);
}

} // namespace
