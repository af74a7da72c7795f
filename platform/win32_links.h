// How the Windows pieces of the seam reach one another. Only platform/*_win32.cpp
// include this.
#pragma once

#include "platform/window.h"

#include <exception>
#include <windows.h>

// window_win32.cpp: the module handle WinMain was given (class registration and
// DirectInput need it).
void window_win32_set_instance(HINSTANCE instance);
HINSTANCE window_win32_instance();

// window_win32.cpp: the machine window behind a window handle, ours or foreign
// (a preview pane, a dialog); null when there is none.
HWND window_win32_hwnd(window_handle window);

// ui_win32.cpp: hands a message of the queue to the modeless dialog it belongs to
// (Tab, Return, Escape); true when the dialog took it.
bool ui_win32_dialog_message(MSG* message);

// window_win32.cpp: a C++ exception must never unwind through user32 (on i686 it
// ends in std::terminate). Window and dialog procedures that the system calls
// catch what their handler throws and park it here; whoever called into the
// system (dispatch, send, a modal loop) rethrows it once the call returns.
void win32_park_exception(std::exception_ptr exception);
void win32_rethrow_parked();
