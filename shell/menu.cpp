// The menu system (still to be built: no page takes a key, the pointer is over nothing).
#include "shell/menu.h"

void menu_key(int) {}

int menu_hit(int)
{
    return -1;
}
