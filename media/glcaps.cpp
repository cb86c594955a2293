// The capability record's storage.
#include "media/glcaps.h"

gl_capabilities gl_caps;
