// The window, display modes and the OpenGL context.
#include "platform/window.h"

void tavl_gl_close_current()
{
}
