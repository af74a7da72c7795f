// The windows the pictures are drawn in.
#pragma once

#include "platform/window.h"

// Creates the saver window (full screen, or inside `parent`) with its device and
// input; sets the quit flag when no window can be made.
void create_saver_window(window_handle parent);
