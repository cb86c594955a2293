// The frame loop's GL side: one pass draws the view for the current view mode, the HUD, the
// overlay, the notes, the menus and the console, reads the frame back for screenshots and
// --record-video, swaps, and hands over to the steps.
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/files.h"
#include "data/helpers.h"
#include "editor/editor.h"
#include "game/config.h"
#include "game/race.h"
#include "media/image.h"
#include "media/model_gl.h"
#include "media/texture.h"
#include "media/texture_gl.h"
#include "media/view.h"
#include "platform/window.h"
#include "shell/frame_loop.h"
#include "shell/hud.h"
#include "shell/menu.h"
#include "shell/scene.h"
#include "shell/startup.h"

namespace {
int screenshot_number = 0;
}

void screenshot_save()
{
    if (!screenshot_number)
        screenshot_number = screenshot_next_number(data_file_names());
    int n = screenshot_number++;
    int w = loop.frame_width, h = loop.frame_height;
    if (w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> pixels;
    try {
        pixels.resize((size_t)w * h * 3);
    } catch (...) {
        return;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The read-back's first row is the bottom one, as png_write_rgb takes it: the file is upright.
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", n);
    char text[80];
    if (png_write_rgb(name, pixels.data(), w, h))
        snprintf(text, sizeof text, "Saved \"screenshot%03d.png\"", n);
    else
        snprintf(text, sizeof text, "Could not save \"screenshot%03d.png\"", n);
    console_print(text);
}

static void record_video_frame(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    std::unique_ptr<unsigned char, void (*)(void *)> rgb((unsigned char *)malloc((size_t)w * h * 3), free);
    if (!rgb)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.get());
    video_frame_write(stdout, rgb.get(), w, h);
}

static void draw_frame(shell_locals *locals, tavl_surface *surface)
{
    loop.frame_width = surface->width;
    loop.frame_height = surface->height;
    if (window_mode_at_open == 1) {
        xres = loop.frame_width;
        yres = loop.frame_height;
    }
    glViewport(0, 0, loop.frame_width, loop.frame_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // What the loaders prepared since the last frame goes to GL, and what they released goes.
    textures_gl_sync();
    models_gl_sync();
    texture_anims_update(race.step_counter);
    projection_set((float)loop.frame_width, (float)loop.frame_height);
    switch (loop.view_mode) {
    case view_rider:
        scene_draw_first_person(loop.viewed_slot);
        if (locals->show_hud)
            hud_draw();
        break;
    case view_chase:
        scene_draw_chase();
        if (locals->show_hud)
            hud_draw();
        break;
    case view_free:
        scene_draw_free();
        break;
    case view_editor:
        editor_draw();
        break;
    case view_title:
        loading_screen_draw("");
        break;
    }
    if (locals->show_hud)
        overlay_draw();
    if (locals->record_video && !loop.paused && loop.view_mode != view_title)
        record_video_frame(loop.frame_width, loop.frame_height);
    int paused_note = loop.paused && locals->show_pause_text;
    int warmup_note = frame_viewed_is_local() && race_online() && race_own_slot() == race_slots;
    if (paused_note || warmup_note)
        notes_draw(paused_note, warmup_note);
    menu_draw();
    // The frame is whole here, before the swap: the place to read it back.
    if (screenshot_pending) {
        screenshot_pending = 0;
        screenshot_save();
    }
    if (locals->glfinish)
        glFinish();
}

int frame_once(shell_locals *locals)
{
    if (!frame_begin(locals))
        return 0;
    if (tavl_surface *surface = tavl_gl_begin_frame(frame_window())) {
        draw_frame(locals, surface);
        if (!tavl_gl_end_frame(frame_window()))
            return 0;
    }
    frame_advance(locals);
    return 1;
}

void frame_loop_run(shell_locals *locals)
{
    frame_loop_start(locals, window);
    while (frame_once(locals)) {
    }
}
