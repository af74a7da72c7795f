// The program's application object.
#pragma once

#include "config/picture_list.h"
#include "host/cls_app.h"
#include "platform/os.h"

#include <cstdint>

struct config_doc;

class cls_corvane : public cls_app {
public:
    cls_corvane();
    ~cls_corvane() override;

    void init() override;
    void release() override;
    void create_device_objects() override;
    void on_minimized() override;
    void before_resize() override;
    int settings_dialog_id() override;

    char config_path[k_max_path] = {};
    config_doc* config = nullptr;
    int32_t style_index = -1;
    uint32_t loader_thread_id = 0;
    os_thread* loader_thread = nullptr;
    picture_list pictures = {};
    int32_t water_texture = 0;
    uint32_t kinds_used = 0;
};

constexpr int k_settings_dialog_id = 104;
