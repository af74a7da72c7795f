#include "host/corvane.h"

#include "config/config_file.h"
#include "fluid/frame_update.h"
#include "host/random.h"
#include "platform/window.h"
#include "render/draw_frame.h"
#include "render/gfx_device.h"
#include "render/picture.h"

#include <cstring>
#include <ctime>

cls_corvane::cls_corvane()
{
    name = "Corvane";
    version = "0.5f";
    // A released scene is all zero bytes, padding included; braces zero only
    // the members, and the release never writes the padding before the grid.
    std::memset(static_cast<void*>(scenes), 0, sizeof scenes);
    random_seed(static_cast<uint32_t>(std::time(nullptr)));
}

cls_corvane::~cls_corvane()
{
    if (owns_config) config_close(config);
}

// Finds and loads the configuration, or the built-in default; writes nothing.
void cls_corvane::init()
{
    if (owns_config) config_close(config);
    config = nullptr;
    owns_config = false;
    config_find_path(config_path, sizeof config_path);
    config = config_open(config_path);
    owns_config = true;
}

// How often the release looks whether a cancelled build has stopped.
constexpr uint32_t k_cancel_poll_ms = 25;

void cls_corvane::release()
{
    delete_state(current_scene);
    if (loader_thread) {
        // A build always ends ready or cancelled; the request is repeated because
        // the build clears the status word when it starts.
        while (!scene_is_ready(next_scene) && next_scene->status.load() != k_status_cancelled) {
            next_scene->status.store(k_status_cancel);
            // A build waiting on a box (out of memory) goes on once it is answered.
            window_serve_boxes();
            os_sleep(k_cancel_poll_ms);
        }
        os_thread_close(loader_thread);
        loader_thread = nullptr;
        loader_thread_id = 0;
    }
    delete_state(next_scene);
    free_picture_list(&pictures);
}

static void corvane_frame()
{
    cls_corvane* app = static_cast<cls_corvane*>(g_host->application);
    frame_update(app);
    draw_frame(app);
}

void cls_corvane::create_device_objects()
{
    g_host->hook = corvane_frame;

    decoded_image* water = load_water_picture();
    water_texture = water && water->pixels[0] ? create_texture(water) : 0;
    free_picture(water);

    // A second call on the same device must not leak the first font.
    create_caption_font();
}

void cls_corvane::on_minimized() {}

void cls_corvane::before_resize() {}

int cls_corvane::settings_dialog_id() { return k_settings_dialog_id; }
