// The menu system (still to be built: only the console page takes keys, and the pointer is
// over nothing).
#include "shell/menu.h"

#include "game/loop.h"
#include "shell/console.h"

void menu_key(int code)
{
    if (loop.menu_page == menu_page_console)
        console_line_key(code);
}

int menu_hit(int)
{
    return -1;
}
