// Operations on windows that only have a procedure so far (no machine window).
#include "platform/window.h"
#include "platform/window_native.h"

void window_set_title(window_handle, const char*) {}
void window_enable(window_handle, bool) {}

// Until windows have machine windows behind them none has a drawing surface; the
// windows layer's own definition replaces this one.
__attribute__((weak)) SDL_Window* window_native_sdl(window_handle) { return nullptr; }
