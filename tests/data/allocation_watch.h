// Watches xmalloc and xrealloc while it lives and keeps the largest request, so a test shows
// that a reader refused a header that lies about its size before allocating for it.
#pragma once
#include "data/helpers.h"

#include <cstddef>

struct allocation_watch {
    static inline size_t largest = 0;
    allocation_watch()
    {
        largest = 0;
        xmalloc_observer = [](size_t size) {
            if (size > largest)
                largest = size;
        };
    }
    ~allocation_watch() { xmalloc_observer = nullptr; }
    allocation_watch(const allocation_watch &) = delete;
    allocation_watch &operator=(const allocation_watch &) = delete;
};

// Far below any of the pictures or grids the fixtures' headers declare.
constexpr size_t allocation_small = 1 << 20;
