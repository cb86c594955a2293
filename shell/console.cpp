// The console page (still to be built: it takes no key).
#include "shell/console.h"

int console_line_key(int)
{
    return 0;
}
