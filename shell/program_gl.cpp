// The whole program: the start-up in its order around the GL context (extensions, shaders,
// the GL state, fonts), the frame loop, and the shut-down.
#include <GL/gl.h>
#include <new>

#include "data/helpers.h"
#include "media/font.h"
#include "media/glcaps.h"
#include "media/glext.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "platform/base.h"
#include "platform/window.h"
#include "shell/frame_loop.h"
#include "shell/startup.h"
#include "track/track.h"

namespace {

void log_gl_strings()
{
    tavl_log("GL_VENDOR: %s\n", gl_driver_strings.vendor);
    tavl_log("GL_RENDERER: %s\n", gl_driver_strings.renderer);
    tavl_log("GL_VERSION: %s\n", gl_driver_strings.version);
    tavl_log("GL_EXTENSIONS: %s\n", gl_driver_strings.extensions);
}

// The GL state the whole run draws with.
void gl_state_set()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (options.flat_shading)
        glShadeModel(GL_FLAT);
}

} // namespace

int kalvora_main(int argc, char **argv)
{
    try {
        shell_locals locals;
        frame_now();
        int status = startup_before_window(argc, argv, &locals);
        if (status >= 0)
            return status;
        status = startup_open_window(&locals);
        if (status >= 0)
            return status;

        gl_load_extensions();
        log_gl_strings();
        shaders_init();
        gl_state_set();
        fonts_load();
        startup_hud_textures();
        // The track load and the race reset show their progress on the loading screen.
        track_loading_screen = [](const char *message) { loading_screen_frame(window, message); };
        textures_gl_sync();
        if (!tavl_gl_end_frame(window))
            return startup_shutdown(&locals);

        startup_after_first_frame();
        frame_loop_run(&locals);
        shaders_free();
        return startup_shutdown(&locals);
    } catch (const std::bad_alloc &) {
        out_of_memory_exit();
    }
}
