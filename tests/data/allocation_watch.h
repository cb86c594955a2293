// Watches every allocation while it lives (xmalloc, xrealloc and operator new) and keeps the
// largest request, so a test shows that a reader refused a header that lies about its size
// before allocating for it. It replaces the global operator new: include it in one source
// file of a test program only (each test program is one file).
#pragma once
#include "data/helpers.h"

#include <cstddef>
#include <cstdlib>
#include <new>

struct allocation_watch {
    static inline size_t largest = 0;
    static inline bool watching = false;
    static void seen(size_t size)
    {
        if (watching && size > largest)
            largest = size;
    }
    allocation_watch()
    {
        largest = 0;
        watching = true;
        xmalloc_observer = seen;
    }
    ~allocation_watch()
    {
        watching = false;
        xmalloc_observer = nullptr;
    }
    allocation_watch(const allocation_watch &) = delete;
    allocation_watch &operator=(const allocation_watch &) = delete;
};

// Far below any of the pictures or grids the fixtures' headers declare.
constexpr size_t allocation_small = 1 << 20;

// Behind calls the compiler cannot see into, so it does not pair them with new and delete.
__attribute__((noinline)) void *watched_malloc(size_t size)
{
    return malloc(size ? size : 1);
}
__attribute__((noinline)) void watched_free(void *p)
{
    free(p);
}

void *operator new(size_t size)
{
    allocation_watch::seen(size);
    void *p = watched_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size)
{
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    allocation_watch::seen(size);
    return watched_malloc(size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    allocation_watch::seen(size);
    return watched_malloc(size);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    watched_free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    watched_free(p);
}
void operator delete(void *p) noexcept
{
    watched_free(p);
}
void operator delete[](void *p) noexcept
{
    watched_free(p);
}
void operator delete(void *p, size_t) noexcept
{
    watched_free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    watched_free(p);
}
