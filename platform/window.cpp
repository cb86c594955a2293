// The window on SDL: display modes, fullscreen and windowed switching through the window's
// own messages, the OpenGL context, the frame lock and the translation of SDL's events into
// the game's time-stamped input events.
#include "platform/window.h"

#include "platform/devices.h"

#include <SDL.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// Private messages: the switches run where the window's messages are handled.
constexpr int message_go_fullscreen = 0x8006;
// Both messages travel as the code field of one registered SDL event type, mode_message_type.
constexpr int message_go_windowed = 0x8007;

// The desktop size assumed until tavl_display_modes has read the real one, and kept if that fails.
constexpr int fallback_desktop_width = 640;
constexpr int fallback_desktop_height = 480;

// Built once per run and left alone afterwards, so pointers handed out by tavl_display_modes stay
// good.
static std::vector<tavl_display_mode> display_modes;
static bool display_modes_built;
static int desktop_width = fallback_desktop_width, desktop_height = fallback_desktop_height;
// At most one window is open at a time; window_open turns down a second. It is set only when the
// window has been fully created.
static tavl_window *current_window;
// The value -1 means no type yet. It is also what SDL_RegisterEvents returns on failure, so the
// next open tries again.
static uint32_t mode_message_type = (uint32_t)-1;
static bool options_logged;

static bool usable_depth(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

std::vector<tavl_display_mode> tavl_display_modes_build(const tavl_display_mode *desktop, int desktop_hz,
                                                        const tavl_display_mode *found, const int *found_hz,
                                                        int found_count)
{
    std::vector<tavl_display_mode> list;
    // The desktop's own mode goes first, which makes it win a tie in tavl_fullscreen_mode_choose.
    if (desktop) {
        if (usable_depth(desktop->bits)) {
            tavl_log("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height, desktop->bits, desktop_hz);
            list.push_back(*desktop);
        } else {
            tavl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width, desktop->height, desktop->bits,
                     desktop_hz);
        }
    }
    for (int i = 0; i < found_count; i++) {
        const tavl_display_mode &m = found[i];
        if (!usable_depth(m.bits)) {
            tavl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, found_hz[i]);
            continue;
        }
        // Size and depth alone make a mode: 1920x1080x24 at 60 and at 144 Hz gives one entry, the
        // first met.
        bool listed = false;
        for (const tavl_display_mode &e : list)
            listed = listed || (e.width == m.width && e.height == m.height && e.bits == m.bits);
        if (listed)
            continue; // refresh rates are not told apart
        list.push_back(m);
        tavl_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, found_hz[i]);
    }
    // An all-zero entry ends the list; readers walk up to it and need no count.
    list.push_back(tavl_display_mode{});
    return list;
}

// Called ahead of each start of the video subsystem, so that SDL sees the hints when it sets
// itself up.
static void video_hints()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Leaving fullscreen on deactivation is done here, as the window's own handling.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

const tavl_display_mode *tavl_display_modes()
{
    if (display_modes_built)
        return display_modes.data();
    // Set before anything can fail: if SDL's video does not start, the list holds just its end
    // mark and is not tried again.
    display_modes_built = true;
    std::vector<tavl_display_mode> found;
    std::vector<int> found_hz;
    tavl_display_mode desktop;
    int desktop_hz = 0;
    bool have_desktop = false;
    video_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
            // The depth counts the bits SDL uses for the format, so a 32-bit pixel without alpha
            // counts as 24.
            desktop = {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format)};
            desktop_hz = m.refresh_rate;
            have_desktop = true;
            // The size is kept even when the mode's depth later shuts it out of the list.
            desktop_width = m.w;
            desktop_height = m.h;
        }
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; i++) {
            // A failed query ends the search but keeps the modes read so far.
            if (SDL_GetDisplayMode(0, i, &m) != 0)
                break;
            found.push_back({m.w, m.h, (int)SDL_BITSPERPIXEL(m.format)});
            found_hz.push_back(m.refresh_rate);
        }
        // The video subsystem stays up from here to the end of the run. Every fresh start
        // connects to the X server again, and when that fails (seen on a loaded server) SDL
        // quietly takes its offscreen driver: a window nobody sees, of 1024 x 768.
        tavl_log("Video driver %s\n", SDL_GetCurrentVideoDriver());
    }
    display_modes = tavl_display_modes_build(have_desktop ? &desktop : nullptr, desktop_hz, found.data(),
                                             found_hz.data(), (int)found.size());
    return display_modes.data();
}

void tavl_desktop_size(int *width, int *height)
{
    // Called for its side effect: the first call reads the desktop size that is returned below.
    tavl_display_modes();
    *width = desktop_width;
    *height = desktop_height;
}

int tavl_fullscreen_mode_choose(const tavl_display_mode *modes, int w, int h, int desktop_w, int desktop_h,
                                int *out_width, int *out_height)
{
    const tavl_display_mode *best = nullptr;
    // Smallest means the least sum of width and height among the modes that hold the request on
    // both sides. For 800x600, 1024x768 (1792) beats 1280x720 (2000) and 1920x1080 (3000). Depth
    // plays no part, and on equal sums the earlier entry stays.
    for (const tavl_display_mode *m = modes; m && (m->width || m->height || m->bits); m++)
        if (m->width >= w && m->height >= h && (!best || m->width + m->height < best->width + best->height))
            best = m;
    *out_width = best ? best->width : desktop_w;
    *out_height = best ? best->height : desktop_h;
    // 0 tells the caller that no listed mode was large enough and the desktop's size was given
    // instead.
    return best != nullptr;
}

// While busy is set, tavl_gl_begin_frame refuses to start a frame. The flag is written under the
// same lock it is read under.
static void set_busy(tavl_window *window, int busy)
{
    tavl_mutex_lock(window->window_lock);
    window->busy = busy;
    tavl_mutex_unlock(window->window_lock);
}

static void store_client_size(tavl_window *window)
{
    int w, h;
    SDL_GetWindowSize(window->native, &w, &h);
    // SDL is asked before the lock is taken; the lock covers the two stores, so a reader holding
    // it sees a matching pair.
    tavl_mutex_lock(window->window_lock);
    window->width = w;
    window->height = h;
    tavl_mutex_unlock(window->window_lock);
}

static void restore_desktop_mode(tavl_window *window)
{
    // With no changed mode there is nothing to undo, so desktop fullscreen is left as it is.
    if (!(window->flags & tavl_window_flag_mode_changed))
        return;
    SDL_SetWindowFullscreen(window->native, 0);
    // The fullscreen flag stays set, and window_event depends on that to return to fullscreen when
    // the focus comes back.
    window->flags &= ~tavl_window_flag_mode_changed;
}

// Fullscreen at w x h: the smallest listed mode that holds it (the display mode changes), or
// for 0 x 0 the desktop as it is. Answers whether the switch succeeded.
static int go_fullscreen(tavl_window *window, int w, int h)
{
    window->flags &= ~tavl_window_flag_fullscreen;
    int ok;
    // Either side being 0 selects the desktop branch, which leaves the display mode alone.
    if (w && h) {
        int mode_w, mode_h;
        tavl_fullscreen_mode_choose(tavl_display_modes(), w, h, desktop_width, desktop_height, &mode_w, &mode_h);
        // Format and refresh rate stay 0, which leaves their choice to SDL.
        SDL_DisplayMode mode{};
        mode.w = mode_w;
        mode.h = mode_h;
        // Fullscreen of either kind is left first. SDL would take a repeated request for the same
        // state as already done, and the new size would not bring a mode change.
        if (SDL_GetWindowFlags(window->native) & SDL_WINDOW_FULLSCREEN)
            SDL_SetWindowFullscreen(window->native, 0);
        SDL_SetWindowSize(window->native, mode_w, mode_h);
        SDL_SetWindowDisplayMode(window->native, &mode);
        window->flags |= tavl_window_flag_mode_changed;
        ok = SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN) == 0;
    } else {
        // A display mode changed earlier is put back first, so that the desktop is covered at its
        // own size.
        restore_desktop_mode(window);
        ok = SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    SDL_ShowWindow(window->native);
    // The size is read back from SDL, because the mode chosen can be larger than the size asked
    // for.
    store_client_size(window);
    window->flags |= tavl_window_flag_fullscreen;
    return ok;
}

static void go_windowed(tavl_window *window, int w, int h)
{
    window->flags &= ~tavl_window_flag_fullscreen;
    // Zero leaves both kinds of fullscreen, and a changed display mode with them, so the flag for
    // that is cleared next.
    SDL_SetWindowFullscreen(window->native, 0);
    window->flags &= ~tavl_window_flag_mode_changed;
    // One missing side is enough to take the whole desktop size.
    if (!w || !h) {
        w = desktop_width;
        h = desktop_height;
    }
    SDL_SetWindowSize(window->native, w, h);
    SDL_SetWindowPosition(window->native, 0, 0);
    SDL_ShowWindow(window->native);
    store_client_size(window);
}

static void push_stamped(tavl_window *window, int code, int pressed, uint32_t stamp)
{
    // The event carries the moment it happened, not the moment it was pumped, so a late pump does
    // not shift its time.
    int64_t ms = tavl_stamp_from_sdl(stamp, SDL_GetTicks(), tavl_time_ms());
    tavl_event_push(window, code, pressed, ms / 1000, (int)(ms % 1000) * 1000);
}

// The low byte of every code point of a UTF-8 text.
static void push_text(tavl_window *window, const char *text, uint32_t stamp)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        uint32_t cp = *p;
        // The lead byte tells how many continuation bytes follow: none below 0xC0, then one, two
        // or three.
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        // The mask strips the length marker: one extra byte leaves 5 bits, two leave 4 and three
        // leave 3. For C3 A9 this gives 3, and the loop below makes 3 << 6 | 0x29 = 0xE9.
        if (extra)
            cp &= 0x3F >> extra;
        p++;
        // The loop stops at the first byte that is not a continuation. The closing zero is one of
        // those, so a sequence cut short does not run past the end of the text.
        for (; extra && (*p & 0xC0) == 0x80; extra--, p++)
            cp = cp << 6 | (*p & 0x3F);
        // Characters are pushed as presses only, with no release to follow. A code point above
        // 0xFF loses its upper bits: 0x20AC arrives as 0xAC.
        push_stamped(window, (int)(cp & 0xFF), 1, stamp);
    }
}

static void window_event(tavl_window *window, const SDL_WindowEvent &e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        push_stamped(window, tavl_close_event, 1, e.timestamp); // the window stays
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Only a window with an OpenGL record follows the event; otherwise the size stays as
        // store_client_size last set it.
        if (window->gl) {
            tavl_mutex_lock(window->window_lock);
            window->width = e.data1;
            window->height = e.data2;
            tavl_mutex_unlock(window->window_lock);
        }
        tavl_log("WM_SIZE message %dx%d\n", e.data1, e.data2);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // A plain window just loses the focus; only a fullscreen one has to give the screen back.
        if (!(window->flags & tavl_window_flag_fullscreen))
            break;
        set_busy(window, 1);
        restore_desktop_mode(window);
        SDL_MinimizeWindow(window->native);
        // Records that the window was put away here, so that the return below acts on nothing
        // else.
        window->deactivated = 1;
        set_busy(window, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
        // One return can bring both events. The first clears deactivated, so the second ends here
        // and the mode is not switched twice.
        if (!(window->flags & tavl_window_flag_fullscreen) || !window->deactivated)
            break;
        window->deactivated = 0;
        set_busy(window, 1);
        tavl_log("go fullscreen %dx%d\n", window->fullscreen_width, window->fullscreen_height);
        // The size is the one last asked for, not the current one; 0 x 0 goes back to desktop
        // fullscreen.
        go_fullscreen(window, window->fullscreen_width, window->fullscreen_height);
        set_busy(window, 0);
        break;
    }
}

static void window_procedure(tavl_window *window, const SDL_Event &e)
{
    // Once closing has begun, events still in the queue are dropped.
    if (window->close_flag)
        return;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // SDL's key repeats are not filtered, so a key held down pushes further presses before its
        // one release.
        int pressed = e.type == SDL_KEYDOWN;
        int scan = tavl_scan_code_from_sdl(e.key.keysym.scancode);
        // A scan code of 0x1E becomes 0x101E; an extended key also has bit 0x100 set. Keys without
        // a scan code push nothing here.
        if (scan)
            push_stamped(window, tavl_key_base | scan, pressed, e.key.timestamp);
        if (pressed) {
            // A press can push a second event, the control character, since SDL's text input
            // brings printable characters only.
            int c = tavl_control_character(e.key.keysym.sym, (e.key.keysym.mod & KMOD_CTRL) != 0);
            if (c)
                push_stamped(window, c, 1, e.key.timestamp);
        }
        break;
    }
    case SDL_TEXTINPUT:
        push_text(window, e.text.text, e.text.timestamp);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Other buttons get 0 and push nothing here; the mouse device reports them when it is
        // polled.
        int code = e.button.button == SDL_BUTTON_LEFT     ? tavl_mouse_left
                   : e.button.button == SDL_BUTTON_MIDDLE ? tavl_mouse_middle
                   : e.button.button == SDL_BUTTON_RIGHT  ? tavl_mouse_right
                                                          : 0;
        if (code)
            push_stamped(window, code, e.type == SDL_MOUSEBUTTONDOWN, e.button.timestamp);
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion adds up until mouse_read takes it and clears it, so no step is lost between two
        // reads.
        window->mouse_dx += e.motion.xrel;
        window->mouse_dy += e.motion.yrel;
        break;
    case SDL_WINDOWEVENT:
        window_event(window, e.window);
        break;
    default:
        // The type is handed out at run time, so it cannot be a case label.
        if (e.type == mode_message_type) {
            // Undoes the packing of tavl_window_set_mode: 0x03200258 is 800 x 600.
            int w = (int)((uintptr_t)e.user.data2 >> 16 & 0xFFFF), h = (int)((uintptr_t)e.user.data2 & 0xFFFF);
            set_busy(window, 1);
            if (e.user.code == message_go_fullscreen) {
                // Kept for window_event, which needs the size again when the focus returns.
                window->fullscreen_width = w;
                window->fullscreen_height = h;
                go_fullscreen(window, w, h);
            } else {
                go_windowed(window, w, h);
            }
            set_busy(window, 0);
        }
        break;
    }
}

// The record an event belongs to: by its window id, else the window that is open.
static tavl_window *event_window(const SDL_Event &e, tavl_window *fallback)
{
    // The pointer is only compared, not followed, so a message left over from a window since
    // closed is dropped.
    if (e.type == mode_message_type)
        return current_window == e.user.data1 ? current_window : nullptr;
    uint32_t id = 0;
    switch (e.type) {
    case SDL_WINDOWEVENT: id = e.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = e.key.windowID; break;
    case SDL_TEXTINPUT: id = e.text.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
    case SDL_MOUSEMOTION: id = e.motion.windowID; break;
    }
    if (id) {
        // The id may belong to a window already destroyed, or to one without a record; both fall
        // through to the fallback.
        SDL_Window *native = SDL_GetWindowFromID(id);
        if (native) {
            if (void *record = SDL_GetWindowData(native, "tavl_window"))
                return (tavl_window *)record;
        }
    }
    return fallback;
}

void tavl_window_pump(tavl_window *window)
{
    // Without SDL's event subsystem there is no queue to read.
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_Event e;
    // The whole queue is emptied, whoever asked. A read of the mouse therefore also handles keys,
    // size changes and mode switches.
    while (SDL_PollEvent(&e)) {
        tavl_window *fallback = current_window ? current_window : window;
        // Joystick events carry no window id, so they go to the open window's devices before any
        // lookup.
        if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) {
            if (fallback)
                tavl_devices_handle_event(fallback, &e);
            continue;
        }
        tavl_window *target = event_window(e, fallback);
        // A record without a native window cannot take events, as their handling calls SDL on it.
        if (target && target->native)
            window_procedure(target, e);
    }
}

// Only posts the request: the switch happens in window_procedure at a later pump, so the window
// keeps its old size when this returns.
int tavl_window_set_mode(tavl_window *window, int width, int height, int flags)
{
    SDL_Event e{};
    e.type = mode_message_type;
    e.user.code = flags & tavl_window_fullscreen ? message_go_fullscreen : message_go_windowed;
    e.user.data1 = window;
    // Width goes in the upper 16 bits and height in the lower: 800 x 600 becomes 0x03200258. Each
    // side keeps 16 bits, so 65535 is the largest that gets through.
    e.user.data2 = (void *)(uintptr_t)(((uint32_t)width & 0xFFFF) << 16 | ((uint32_t)height & 0xFFFF));
    SDL_PushEvent(&e);
    return 1;
}

SDL_Window *tavl_window_handle(tavl_window *window)
{
    return window ? window->native : nullptr;
}

struct gl_request {
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accumulation_bits;
};

// Must run before the window is created, because SDL picks the pixel format at that point.
static void gl_attributes(const gl_request &r)
{
    // Clears what an earlier open may have left behind.
    SDL_GL_ResetAttributes();
    // The game draws with fixed function and ARB shader objects: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // 32-bit colour means 24 bits of colour here, as alpha is asked for separately.
    int bits = r.colour_bits == 32 ? 24 : r.colour_bits;
    int red = bits / 3, green = bits / 3, blue = bits / 3;
    // 16 bits divide as 5-6-5: a third is 5, and green takes the bit left over. 24 gives 8-8-8 and
    // 15 gives 5-5-5.
    if (bits == 16)
        green = 6;
    // At 0 the colour sizes stay at SDL's defaults.
    if (bits > 0) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    }
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, r.alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, r.depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, r.stencil_bits);
    // The total is shared by four channels, so 64 asks for 16 bits each.
    int accum = r.accumulation_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
}

// Also clears up after a window_create that failed halfway, which is why the native window is
// tested. The record itself and the hold on the video subsystem are left to the caller.
static void window_destroy(tavl_window *window)
{
    tavl_log("Closing input devices\n");
    // The devices go first, while the window they point to still exists.
    tavl_devices_close(window);
    window->axis_names.clear();
    if (window->native) {
        tavl_log("Destroying window\n");
        // The link is cut before the window goes, so event_window can no longer reach this record
        // through it.
        SDL_SetWindowData(window->native, "tavl_window", nullptr);
        SDL_DestroyWindow(window->native); // leaves a changed display mode too
        window->native = nullptr;
        window->flags &= ~tavl_window_flag_mode_changed;
        SDL_StopTextInput();
    }
    tavl_mutex_destroy(window->window_lock);
    tavl_mutex_destroy(window->event_lock);
    window->window_lock = window->event_lock = nullptr;
    tavl_log("Window shutdown complete\n");
}

// requested_w x requested_h: the size asked for at open (0 x 0: the desktop's).
static int window_create(tavl_window *window, int flags, int requested_w, int requested_h)
{
    int w = window->width, h = window->height;
    if (!w || !h) {
        w = window->width = desktop_width;
        h = window->height = desktop_height;
    }
    // Created hidden, so that nothing shows until the mode is settled.
    uint32_t sdl_flags = SDL_WINDOW_HIDDEN;
    if (window->flags & tavl_window_flag_gl)
        sdl_flags |= SDL_WINDOW_OPENGL;
    tavl_log("Creating window\n");
    window->native = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, sdl_flags);
    if (!window->native) {
        tavl_log("SDL: %s\n", SDL_GetError());
        tavl_error("Can't create window!\n");
        return 0;
    }
    window->window_lock = tavl_mutex_create();
    window->event_lock = tavl_mutex_create();
    // Failures from here on return with the window half made; window_open then calls
    // window_destroy on it.
    if (!window->window_lock || !window->event_lock)
        return 0;
    SDL_SetWindowData(window->native, "tavl_window", window);
    // Read back to make sure it was stored, since event_window finds the record through this link.
    if (SDL_GetWindowData(window->native, "tavl_window") != window) {
        tavl_error("Can't set window user data\n");
        return 0;
    }
    if (flags & tavl_window_fullscreen) {
        // The size asked for is passed on, not window->width, which by now holds the desktop's
        // size if none was given. go_fullscreen needs the 0 x 0 to leave the display mode alone.
        window->fullscreen_width = requested_w;
        window->fullscreen_height = requested_h;
        go_fullscreen(window, requested_w, requested_h);
    } else {
        SDL_ShowWindow(window->native);
    }
    SDL_RaiseWindow(window->native);
    // Makes SDL send the text events that push_text handles; window_destroy switches them off
    // again.
    SDL_StartTextInput();
    store_client_size(window);
    return 1;
}

static tavl_window *window_open(const char *title, int width, int height, int flags, const gl_request *gl)
{
    if (current_window) {
        tavl_log("A window is already open\n");
        return nullptr;
    }
    tavl_window *window = new (std::nothrow) tavl_window;
    if (!window)
        return nullptr;
    snprintf(window->title, sizeof window->title, "%s", title ? title : "");
    // Called for its side effect: window_create needs the desktop size when no size was given.
    tavl_display_modes();
    int threaded = tavl_option_bool("threaded", 0);
    if (!options_logged) {
        options_logged = true;
        tavl_log("Options:\n");
        tavl_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    }
    window->width = width;
    window->height = height;
    // The low byte of flags is the colour depth; the option bits are tested separately.
    window->depth = flags & 0xFF;
    window->flags = (flags & tavl_window_software ? 0 : tavl_window_flag_gl) |
                    (threaded ? tavl_window_flag_threaded : 0) |
                    (flags & tavl_window_fullscreen ? tavl_window_flag_fullscreen : 0);
    video_hints();
    // Takes a hold of its own on the video subsystem, given back on failure below or in
    // tavl_window_close.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        tavl_log("SDL: %s\n", SDL_GetError());
        tavl_error("Can't register window class\n");
        delete window;
        return nullptr;
    }
    if (mode_message_type == (uint32_t)-1)
        mode_message_type = SDL_RegisterEvents(1);
    // Has to come before window_create, which fixes the pixel format.
    if (gl)
        gl_attributes(*gl);
    // A size with one side missing counts as none: 800 x 0 is passed on as 0 x 0.
    if (!window_create(window, flags, width && height ? width : 0, width && height ? height : 0)) {
        window_destroy(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        delete window;
        return nullptr;
    }
    // From here mode messages reach the window; event_window drops those for a window that is not
    // current.
    current_window = window;
    tavl_devices_open(window);
    // The result is not needed: the call makes sure the name list has its end mark even when no
    // joystick added a name.
    tavl_axis_names(window);
    tavl_alias_define_once("cursor-left", "Mouse Left");
    tavl_alias_define_once("cursor-middle", "Mouse Middle");
    tavl_alias_define_once("cursor-right", "Mouse Right");
    return window;
}

tavl_window *tavl_window_open(const char *title, int width, int height, int flags)
{
    // Without a request the pixel format attributes are left as they are.
    return window_open(title, width, height, flags, nullptr);
}

void tavl_window_close(tavl_window *window)
{
    if (!window)
        return;
    // Set first, so that an event handled while the window is being taken down is ignored.
    window->close_flag = 1;
    window_destroy(window);
    if (current_window == window)
        current_window = nullptr;
    // Frees the record only. A live context must be gone by now, which tavl_gl_close sees to.
    delete window->gl;
    delete window;
    // Gives back the hold taken in window_open; the one from tavl_display_modes remains, so video
    // stays up.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

tavl_window *tavl_gl_open(const char *title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accumulation_bits)
{
    gl_request request{flags & 0xFF, alpha_bits, depth_bits, stencil_bits, accumulation_bits};
    tavl_log("Choosing pixel format\n");
    // The software bit is removed, because with it the window would be created without OpenGL
    // support.
    tavl_window *window = window_open(title, width, height, flags & ~tavl_window_software, &request);
    if (!window) {
        tavl_log("No suitable pixel formats found\n");
        return nullptr;
    }
    tavl_log("Creating OpenGL context\n");
    window->gl = new (std::nothrow) tavl_gl_record;
    if (window->gl)
        window->gl->context = SDL_GL_CreateContext(window->native);
    // Covers three failures: no memory for the record, no context, or a context that cannot be
    // made current. The second test below is needed because only the last leaves a context to
    // delete.
    if (!window->gl || !window->gl->context || SDL_GL_MakeCurrent(window->native, window->gl->context) != 0) {
        tavl_log("Couldn't create OpenGL context\n");
        if (window->gl && window->gl->context)
            SDL_GL_DeleteContext(window->gl->context);
        delete window->gl;
        // Cleared because tavl_window_close deletes window->gl as well.
        window->gl = nullptr;
        tavl_window_close(window);
        return nullptr;
    }
    return window;
}

void tavl_gl_close(tavl_window *window)
{
    if (!window)
        return;
    if (window->gl && window->gl->context) {
        tavl_log("Deleting OpenGL context\n");
        // The context is released from the thread before it is deleted, and both come before the
        // window is destroyed.
        SDL_GL_MakeCurrent(window->native, nullptr);
        SDL_GL_DeleteContext(window->gl->context);
    }
    delete window->gl;
    // Cleared so that tavl_window_close does not delete the record again.
    window->gl = nullptr;
    tavl_window_close(window);
}

// A surface returned here means that the window lock is held until tavl_gl_end_frame, which must
// follow. After a null answer the lock is not held and tavl_gl_end_frame must not be called.
tavl_surface *tavl_gl_begin_frame(tavl_window *window)
{
    if (!window || !window->gl)
        return nullptr;
    // Pumped before the lock is taken, since handling a size change or a mode switch takes that
    // lock too.
    tavl_window_pump(window);
    // A window out of sight gets no frame, so the caller skips its drawing.
    if (SDL_GetWindowFlags(window->native) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))
        return nullptr;
    tavl_mutex_lock(window->window_lock);
    // A mode switch is under way, so the frame is refused instead of being drawn at a size about
    // to change.
    if (window->busy) {
        tavl_mutex_unlock(window->window_lock);
        return nullptr;
    }
    int w = window->width, h = window->height;
    // The drawable can have more pixels than the window's size says, as on high-density displays,
    // and drawing needs the pixel count.
    SDL_GL_GetDrawableSize(window->native, &w, &h);
    window->surface = {nullptr, w, h, 0};
    return &window->surface;
}

int tavl_gl_end_frame(tavl_window *window)
{
    if (!window || !window->gl)
        return 0;
    SDL_GL_SwapWindow(window->native);
    // Lets go of the lock taken in tavl_gl_begin_frame, after the swap, so the size and busy flag
    // hold still for the whole frame.
    tavl_mutex_unlock(window->window_lock);
    return 1;
}

void tavl_gl_close_current()
{
    if (current_window)
        tavl_gl_close(current_window);
}
