// Scene drawing on the GL side (still to be built: nothing is drawn). The views still place
// their cameras, so the engine sound listens from where the scene would draw.
#include "shell/scene.h"

void statues_draw(const float[3]) {}

void statue_draw(statue *, const float[3], int) {}

void lens_flares_draw(const camera &) {}

void scene_draw(const camera &cam, int)
{
    scene_camera_publish(cam);
}

void scene_draw_first_person(int slot)
{
    camera cam;
    if (scene_first_person_view(slot, &cam))
        scene_draw(cam, slot);
}

void scene_draw_chase()
{
    camera cam;
    if (scene_chase_view(&cam))
        scene_draw(cam, -1);
}

void scene_draw_free()
{
    camera cam;
    scene_free_view(&cam);
    scene_draw(cam, -1);
}
