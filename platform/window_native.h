// The machine window behind one of our windows, for the graphics layer that makes
// its OpenGL context on it. Only platform code includes this.
#pragma once

#include "platform/window.h"

struct SDL_Window;

// Null for a window that is not one of our machine windows.
SDL_Window* window_native_sdl(window_handle window);
