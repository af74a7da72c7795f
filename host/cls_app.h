// The application class and its one concrete kind.
#pragma once

#include "host/host_settings.h"

class cls_app {
public:
    virtual ~cls_app() = default;

    // The window class name and title of the main window, and the first two words
    // of the frames-per-second title.
    const char* name = "";
    const char* version = "";

    // Virtual operations in slot order.
    virtual void init() = 0;
    virtual void release() = 0;
    virtual void create_device_objects() = 0;
    virtual void on_minimized() = 0;
    virtual void before_resize() = 0;
    virtual int settings_dialog_id() = 0;
};

// The entry point's work: runs the program for `command_line` (without the program
// name) and returns its exit code.
int program_main(cls_app& application, void* instance, const char* command_line);

int run();
void frame_loop();
// One frame on the device: the scene with the frame hook inside it, textures
// unbound after it (a failed begin skips all that), then present. The frame
// renderer draws the scene alone and reads the back buffer before its present.
void draw_frame_scene();
void render_frame();
void end_run();
void final_cleanup();

// The frames-per-second title, e.g. "Corvane 0.5f 60fps".
void format_fps_title(char* out, std::size_t size, const char* name, const char* version, int fps);
