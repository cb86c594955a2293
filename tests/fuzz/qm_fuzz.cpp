// ".qm" models: the reader, the tangents and the detail levels found beside them.
#include "tests/fuzz/fuzz_support.h"

#include "media/glcaps.h"
#include "media/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    std::string name = fuzz_put("fuzz/input.qm", data, size);
    if (std::unique_ptr<model> m = qm_read(name.c_str())) {
        // Skinning and the environment map run on whatever the file held.
        const float points[model_bone_max][3] = {}, targets[model_bone_max][3] = {};
        float rotations[model_bone_max][9] = {};
        for (float(&r)[9] : rotations)
            r[0] = r[4] = r[8] = 1;
        const float c[3] = {0, 5, 0}, p[3] = {1, 0, 1}, R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (model *part = m.get(); part; part = part->next.get()) {
            model_skin(part, points, targets, rotations, part->bone_count);
            model_env_coords(part, c, p, R);
        }
    }
    return 0;
}
