#include "host/corvane.h"

#include "config/config_file.h"
#include "host/random.h"

#include <ctime>

cls_corvane::cls_corvane()
{
    name = "Corvane";
    version = "0.5f";
    random_seed(static_cast<uint32_t>(std::time(nullptr)));
}

cls_corvane::~cls_corvane() = default;

// Finds and loads the configuration, or the built-in default; writes nothing.
void cls_corvane::init()
{
    config_close(config);
    config = nullptr;
    config_find_path(config_path, sizeof config_path);
    config = config_open(config_path);
}

void cls_corvane::release()
{
    // Stopping the loader and releasing the two scenes come first, with scene building.
    free_picture_list(&pictures);
}

void cls_corvane::create_device_objects() {}

void cls_corvane::on_minimized() {}

void cls_corvane::before_resize() {}

int cls_corvane::settings_dialog_id() { return k_settings_dialog_id; }
