// The program's application object.
#pragma once

#include "config/picture_list.h"
#include "host/cls_app.h"
#include "platform/os.h"
#include "render/scene_state.h"

#include <cstdint>

struct config_doc;

class cls_corvane : public cls_app {
public:
    cls_corvane();
    ~cls_corvane() override;

    // May run again: an already open configuration is closed before the path is searched anew.
    void init() override;
    // While a loader thread exists, this waits until the build of next_scene is ready or
    // cancelled, because deleting a scene that is still being built would pull it from under that
    // thread.
    void release() override;
    void create_device_objects() override;
    void on_minimized() override;
    void before_resize() override;
    int settings_dialog_id() override;

    char config_path[k_max_path] = {};
    config_doc* config = nullptr;
    bool owns_config = false;  // init opened it; the object closes it when it goes
    int32_t style_index = -1;
    uint32_t loader_thread_id = 0;
    os_thread* loader_thread = nullptr;
    picture_list pictures = {};
    int32_t water_texture = 0;
    uint8_t kinds_used[k_sprite_kinds] = {};
    // The two scenes live as long as the application; only the pointers swap.
    scene_state scenes[2] = {};
    scene_state* current_scene = &scenes[0];
    scene_state* next_scene = &scenes[1];
};

constexpr int k_settings_dialog_id = 104;
