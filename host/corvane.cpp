#include "host/corvane.h"

#include "host/random.h"

#include <ctime>

cls_corvane::cls_corvane()
{
    name = "Corvane";
    version = "0.5f";
    random_seed(static_cast<uint32_t>(std::time(nullptr)));
}

cls_corvane::~cls_corvane() = default;

void cls_corvane::init() {}

void cls_corvane::release() {}

void cls_corvane::create_device_objects() {}

void cls_corvane::on_minimized() {}

void cls_corvane::before_resize() {}

int cls_corvane::settings_dialog_id() { return k_settings_dialog_id; }
