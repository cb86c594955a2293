// Menus on the GL side (still to be built: nothing is drawn).
#include "shell/menu.h"

#include "game/loop.h"
#include "shell/console.h"

void menu_draw()
{
    if (loop.menu_page == menu_page_console)
        console_draw();
}
