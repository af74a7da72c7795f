// Until a device can be created there is never one: every call finds none.
#include "render/gfx_device.h"

#include "host/host_settings.h"

bool begin_scene() { return false; }
void end_scene() {}
void present() {}
void set_texture(int, int) {}
int gfx_stage_count() { return 0; }
void release_device() {}
void create_device() {}
void resize_device(int32_t width, int32_t height)
{
    g_host->back_buffer_width = width;
    g_host->back_buffer_height = height;
}
