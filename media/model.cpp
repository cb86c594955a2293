// The model seam: nothing can be drawn yet, so no model is loaded.
#include "media/model.h"

int model_generation = 0;

model *model_load(const char *)
{
    return nullptr;
}

const char *model_name(const model *)
{
    return nullptr;
}

void models_purge()
{
}
