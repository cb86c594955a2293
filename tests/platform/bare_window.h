// A window record without a native window: the queue, its locks and a device list.
#pragma once
#include "platform/devices.h"
#include "platform/window.h"

struct bare_window {
    tavl_window w;
    bare_window()
    {
        w.event_lock = tavl_mutex_create();
        w.window_lock = tavl_mutex_create();
    }
    ~bare_window()
    {
        tavl_devices_close(&w);
        tavl_mutex_destroy(w.event_lock);
        tavl_mutex_destroy(w.window_lock);
    }
    bare_window(const bare_window &) = delete;
    bare_window &operator=(const bare_window &) = delete;
};
