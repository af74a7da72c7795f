// The per-frame work on pictures and fluid: the loader thread, the
// cross-fade, gravity, the disturbances, the colour wheel, the texture spring
// and the solver step.
#pragma once

#include <cstdint>

class cls_corvane;

void frame_update(cls_corvane* app);
// Thread procedure; `block` holds the application and the scene to build and
// is freed here.
uint32_t loader_thread_proc(void* block);
