// Shared by the Win32 files of the window seam and the keyboard: facts about our
// machine windows and the activation. Only platform/*_win32.cpp include this.
#pragma once

#include "platform/window.h"

#include <cstdint>

// One of our machine windows (not a dialog's, nor a foreign one).
bool window_win32_is_own(window_handle window);
// One of ours that the system places on the screen (not a child in a pane).
bool window_win32_is_top_level(window_handle window);
// The class background of one of ours (background_none for any other window).
int32_t window_win32_class_background(window_handle window);

// Changes whenever the active window changes, so a foreground device can tell
// that it lost the keyboard in between.
uint32_t window_win32_activation_serial();
