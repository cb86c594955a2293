// HUD, overlay and notes on the GL side: their layouts drawn as they stand.
#include "shell/hud.h"

#include "game/loop.h"
#include "media/view.h"

static ui_draw frame_draw()
{
    return ui_draw_for(view_half_width, view_half_height, loop.frame_width, loop.frame_height);
}

void hud_draw()
{
    ui_draw d = frame_draw();
    hud_layout(&d, loop.viewed_slot);
    ui_render(d);
}

void overlay_draw()
{
    ui_draw d = frame_draw();
    overlay_layout(&d, loop.viewed_slot);
    ui_render(d);
}

void notes_draw(int paused_note, int warmup_note)
{
    ui_draw d = frame_draw();
    notes_layout(&d, paused_note, warmup_note);
    ui_render(d);
}
