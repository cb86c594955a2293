// The view's values; the projection itself is set on the GL side.
#include "media/view.h"

float view_half_width = 0, view_half_height = 0;
