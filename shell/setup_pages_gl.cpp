// The setup pages on the GL side: the driver's strings for the Graphics page, and the pages'
// layouts drawn as they stand.
#include <GL/gl.h>

#include "game/loop.h"
#include "media/view.h"
#include "shell/menu.h"
#include "shell/setup_pages.h"

static void draw_open_page()
{
    ui_draw d = ui_draw_for(view_half_width, view_half_height, loop.frame_width, loop.frame_height);
    menu_layout(&d);
    ui_render(d);
}

void menu_controls_draw()
{
    draw_open_page();
}

void menu_graphics_draw()
{
    static const GLenum names[3] = {GL_VENDOR, GL_RENDERER, GL_VERSION};
    for (int i = 0; i < 3; i++) {
        const GLubyte *s = glGetString(names[i]);
        setup_driver_info[i] = s ? (const char *)s : "";
    }
    draw_open_page();
}
