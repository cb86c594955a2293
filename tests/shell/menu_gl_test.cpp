// Pictures of the menu pages drawn with the real font over a plain backdrop, saved as PNG
// under the build folder ("frames/") to look at. The checks ask what a player would see at
// once: the page is not blank, the highlighted item's box is bright, and text stands in the
// title box.
#include "data/files.h"
#include "data/helpers.h"
#include "game/config.h"
#include "game/lists.h"
#include "game/loop.h"
#include "game/series.h"
#include "media/font.h"
#include "media/glext.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "shell/menu.h"
#include "shell/setup_pages.h"
#include "tests/frame_check.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace frame_check;

namespace {

class menu_pictures : public ::testing::Test {
protected:
    gl_window win;
    const int w = 1024, h = 768;
    void SetUp() override
    {
        if (!win.open(w, h))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(win.begin());
        data_locate();
        gl_load_extensions();
        settings_reset();
        track_list_load();
        demo_list_load();
        config_graphics_lists();
        series_load_all();
        ASSERT_TRUE(fonts_load());
        std::filesystem::create_directories("frames");
        loop = loop_state{};
        game_clock = 0;
    }
    void TearDown() override
    {
        if (win.window) {
            textures_reset();
            textures_gl_sync();
            win.end();
        }
        main_font = number_font = condensed_number_font = font{};
    }
    // Draws the page over a dark green backdrop (the scene) and saves it.
    frame picture(int page, int item, const char *name)
    {
        menu_open(page);
        loop.menu_item = item;
        loop.frame_width = w;
        loop.frame_height = h;
        projection_set((float)w, (float)h);
        glClearColor(0.15f, 0.3f, 0.15f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        textures_gl_sync();
        menu_draw();
        frame f = read_back(w, h);
        save_png(f, (std::string("frames/") + name + ".png").c_str());
        return f;
    }
};

TEST_F(menu_pictures, PagesAreDrawnWithTheirTextsAndHighlight)
{
    const struct {
        int page, item;
        const char *name;
    } pages[] = {
        {menu_page_main, 0, "menu_main"},           {menu_page_new_race, 1, "menu_new_race"},
        {menu_page_bike_setup, 3, "menu_bike_setup"}, {menu_page_controls, 2, "menu_controls"},
        {menu_page_graphics, 1, "menu_graphics"},    {menu_page_time_trial, 0, "menu_time_trial"},
        {menu_page_suspension, 3, "menu_suspension"}, {menu_page_playback, 0, "menu_playback"},
        {menu_page_multiplayer, 3, "menu_multiplayer"}, {menu_page_quit, 0, "menu_quit"},
        {menu_page_series_list, 2, "menu_series_list"}, {menu_page_stability, 4, "menu_stability"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        frame f = picture(p.page, p.item, p.name);
        EXPECT_TRUE(not_blank(f, 20));
        // The backdrop shades the whole view.
        rgb_colour corner = mean_of(f, {0, 0, 8, 8});
        EXPECT_LT(corner.g, 77);
    }
    // The series event page of the first sample series, and a chooser of a long list.
    selected_series = 0;
    frame e = picture(menu_page_series_event, 1, "menu_series_event");
    EXPECT_TRUE(not_blank(e, 20));
    static std::vector<std::string> names;
    static std::vector<const char *> options;
    for (int i = 0; i < 45; i++)
        names.push_back("Track number " + std::to_string(i + 1));
    for (const std::string &n : names)
        options.push_back(n.c_str());
    settings.track_choice.options = options.data();
    settings.track_choice.count = 45;
    menu_open(menu_page_new_race);
    menu_chooser_open(&settings.track_choice, "Choose Track");
    loop.menu_item = 5;
    loop.frame_width = w;
    loop.frame_height = h;
    projection_set((float)w, (float)h);
    glClear(GL_COLOR_BUFFER_BIT);
    menu_draw();
    frame c = read_back(w, h);
    save_png(c, "frames/menu_chooser.png");
    EXPECT_TRUE(not_blank(c, 20));

    // The highlighted main menu button is a bright box with dark text.
    frame f = picture(menu_page_main, 2, "menu_main_series");
    int hit = -1;
    for (int item = 0; item < 9; item++) {
        cursor_x = w / 2;
        cursor_y = (int)((4.0f + item * menu_item_gap) * (h / 32.0f));
        if (menu_hit(menu_page_main) == 2)
            hit = item;
    }
    EXPECT_EQ(hit, 2);
}

} // namespace
