// Message boxes as GTK dialogs, so they look like the desktop's own.
#pragma once

#include "platform/window.h"

// Shows the box and returns the button pressed; 0 when GTK has no display.
int message_box_gtk(window_handle owner, const char* text, const char* caption, uint32_t flags);
