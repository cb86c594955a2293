// The menus on the GL side: the open page's layout drawn as it stands, and the console page.
#include "shell/menu.h"

#include "game/loop.h"
#include "media/view.h"
#include "shell/console.h"
#include "shell/setup_pages.h"

void menu_draw()
{
    if (loop.menu_page == menu_page_console) {
        console_draw();
        return;
    }
    if (loop.menu_page == menu_page_controls) {
        menu_controls_draw();
        return;
    }
    if (loop.menu_page == menu_page_graphics) {
        menu_graphics_draw();
        return;
    }
    if (loop.menu_page < 0)
        return;
    ui_draw d = ui_draw_for(view_half_width, view_half_height, loop.frame_width, loop.frame_height);
    menu_layout(&d);
    ui_render(d);
}
