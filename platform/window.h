// The window, display modes and the OpenGL context.
#pragma once

// Closes the open window and its context, if any (the out-of-memory exit).
void tavl_gl_close_current();
