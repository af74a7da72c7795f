// The windows the pictures are drawn in: the saver window (full screen or inside a
// preview pane), the blank windows over the other monitors, and the captioned
// interactive window of the settings.
#pragma once

#include "platform/window.h"

// Where the user can get the graphics run-time the device needs, offered when it
// cannot be made.
extern const char* g_directx_download_address;

constexpr const char* k_extra_window_class_name = "Corvane Extrawin";
constexpr int32_t k_interactive_left = 100;
constexpr int32_t k_interactive_top = 100;

// Creates the saver window (full screen, or inside `parent`) with its device and
// input; sets the quit flag when no window can be made. A failing device or input
// is offered the download page and then ends the program with "its over".
void create_saver_window(window_handle parent);
// The same for the interactive window of the settings dialog.
void create_interactive_window();

window_result main_window_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam);
window_result extra_window_procedure(window_handle window, uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam);

// The window rectangle of a 640 x 480 client area at (100, 100).
screen_rect interactive_normal_rect();
