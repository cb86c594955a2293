// Owning handles of GL objects: each deletes its object when it goes, so a record holding
// them releases its GL memory with it. GL side only (needs a current context to delete).
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
#include <utility>

template <void (*release)(GLuint)> struct gl_handle {
    GLuint id = 0;
    gl_handle() = default;
    explicit gl_handle(GLuint name) : id(name) {}
    gl_handle(const gl_handle &) = delete;
    gl_handle &operator=(const gl_handle &) = delete;
    gl_handle(gl_handle &&other) noexcept : id(std::exchange(other.id, 0)) {}
    gl_handle &operator=(gl_handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    ~gl_handle() { reset(); }
    void reset(GLuint name = 0)
    {
        if (id)
            release(id);
        id = name;
    }
    GLuint release_id() { return std::exchange(id, 0); }
};

void gl_texture_delete(GLuint id);
void gl_framebuffer_delete(GLuint id);
void gl_program_delete(GLuint id);
void gl_buffer_delete(GLuint id);

using gl_texture = gl_handle<gl_texture_delete>;
using gl_framebuffer = gl_handle<gl_framebuffer_delete>;
using gl_program = gl_handle<gl_program_delete>;
using gl_buffer = gl_handle<gl_buffer_delete>;
