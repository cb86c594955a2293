// The capability record's storage and the extension-string test.
#include "media/glcaps.h"

#include <cstring>

// Finds names in the extension list by substring search, then accepts only hits bounded by spaces
// or the string's ends.
gl_capabilities gl_caps;

int gl_extension_present(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name || strchr(name, ' '))
        return 0;
    size_t n = strlen(name);
    for (const char *p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        // p[-1] is read only past the first character.
        int starts = p == extensions || p[-1] == ' ';
        int ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}
