// Until a device can be created there is never one: every call finds none.
#include "render/gfx_device.h"

bool begin_scene() { return false; }
void end_scene() {}
void present() {}
void set_texture(int, int) {}
int gfx_stage_count() { return 0; }
void release_device() {}
