// Projection maths (see view.h).
#include "media/view.h"

#include <cmath>

float view_half_width = 1, view_half_height = 0.75f;
unsigned loading_title_texture = 0;

int projection_compute(float width, float height, float fov, projection_values *out)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(fov))
        return 0;
    double a = fov * 3.14159265358979323846 / 360;
    double W, H;
    if (width / height > projection_wide_aspect) {
        H = std::tan(a) * 0.75;
        W = H * width / height;
    } else {
        W = std::tan(a);
        H = W * height / width;
    }
    out->half_width = (float)W;
    out->half_height = (float)H;
    // The near plane is at 0.25, so the box there is a quarter of the half-extents at 1.
    out->left = (float)(-W * projection_near);
    out->right = (float)(W * projection_near);
    out->bottom = (float)(-H * projection_near);
    out->top = (float)(H * projection_near);
    return 1;
}
