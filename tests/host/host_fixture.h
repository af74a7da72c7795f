// What the host tests drive the host with: an application that only counts what
// it is asked to do, and the message queue emptied between steps.
#pragma once

#include "host/cls_app.h"
#include "host/windows.h"

struct counting_app : cls_app {
    counting_app() { name = "Corvane"; }
    int minimized = 0, resizes = 0, releases = 0;
    void init() override {}
    void release() override { ++releases; }
    void create_device_objects() override {}
    void on_minimized() override { ++minimized; }
    void before_resize() override { ++resizes; }
    int settings_dialog_id() override { return 104; }
};

// Whether a quit message waits; empties the queue.
inline bool quit_posted()
{
    window_msg m;
    bool quit = false;
    while (window_peek_message(&m))
        if (!window_get_message(&m, 0)) quit = true;
    return quit;
}
