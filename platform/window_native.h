// Inside the seam only: the machine window behind a window handle, for the parts
// of the seam that draw into windows.
#pragma once

#include "platform/window.h"

struct SDL_Window;

// The SDL window of one of our windows (made with SDL_WINDOW_OPENGL, or a foreign
// window taken over with the foreign-window OpenGL hint); null when the handle has
// no machine window.
SDL_Window* window_native_sdl(window_handle window);
