// Collision shapes: ".shp" templates read once and cached by name, and the instances that
// every user owns.
#include "media/shape.h"

#include "data/helpers.h"
#include "data/stream.h"
#include "data/vec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Every sphere takes at least seven numbers of one digit and a blank each.
constexpr int sphere_min_bytes = 14;

struct shape_free {
    void operator()(shape *s) const { free(s); }
};

// The templates, kept for the run and freed with it, so the leak checker finds nothing.
std::vector<std::unique_ptr<shape, shape_free>> &template_cache()
{
    static std::vector<std::unique_ptr<shape, shape_free>> cache;
    return cache;
}

// One allocation for the record, its spheres and its name.
shape *shape_allocate(const char *name, int count)
{
    size_t name_bytes = strlen(name) + 1;
    size_t bytes = sizeof(shape) + sizeof(collision_sphere) * (size_t)count + name_bytes;
    shape *s = (shape *)xmalloc(bytes);
    new (s) shape;
    s->count = count;
    s->spheres = (collision_sphere *)(s + 1);
    char *stored_name = (char *)(s->spheres + count);
    memcpy(stored_name, name, name_bytes);
    s->name = stored_name;
    return s;
}

// The bytes the stream can still deliver, or -1 when it cannot tell (gzip data).
long long stream_bytes_left(stream *s)
{
    if (s->gzip)
        return -1;
    if (s->limit != stream_no_limit)
        return (long long)(s->limit - s->position);
    long here = ftell(s->file);
    if (here < 0 || fseek(s->file, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(s->file);
    fseek(s->file, here, SEEK_SET);
    return end < here ? 0 : end - here;
}

shape *template_read(const char *name)
{
    stream_ptr in(stream_open(name, "rb"));
    if (!in)
        return nullptr;
    int count = 0;
    if (stream_scanf(in.get(), "%d", &count) != 1 || count < 0)
        return nullptr;
    // A count the file cannot hold is refused before anything is allocated.
    long long left = stream_bytes_left(in.get());
    long long bound = left >= 0 ? left / sphere_min_bytes + 1 : 1000000;
    if (count > bound)
        return nullptr;
    shape *s = shape_allocate(name, count);
    float radius = 0;
    for (int i = 0; i < count; i++) {
        collision_sphere &sp = s->spheres[i];
        if (stream_scanf(in.get(), "%f %f %f", &sp.x, &sp.y, &sp.z) != 3 ||
            stream_scanf(in.get(), "%f %f %f %f", &sp.radius, &sp.friction, &sp.stiffness, &sp.damping) != 4) {
            free(s);
            return nullptr;
        }
        float r = fvec3_length({sp.x, sp.y, sp.z}) + sp.radius;
        if (r > radius)
            radius = r;
    }
    s->radius = radius;
    s->template_shape = nullptr;
    return s;
}

} // namespace

shape *shape_load(const char *name)
{
    if (!name)
        return nullptr;
    shape *found = nullptr;
    for (const auto &t : template_cache())
        if (!strcmp(t->name, name)) {
            found = t.get();
            break;
        }
    if (!found) {
        found = template_read(name);
        if (!found)
            return nullptr;
        template_cache().emplace_back(found);
    }
    shape *instance = shape_allocate(found->name, found->count);
    memcpy(instance->spheres, found->spheres, sizeof(collision_sphere) * (size_t)found->count);
    instance->radius = found->radius;
    instance->template_shape = found;
    return instance;
}

void shape_cache_clear()
{
    template_cache().clear();
}

const char *shape_name(const shape *s)
{
    return s ? s->name : nullptr;
}

float shape_radius(const shape *s)
{
    return s ? s->radius : 0;
}
