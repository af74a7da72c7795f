// Operations on windows that only have a procedure so far (no machine window).
#include "platform/window.h"

void window_set_title(window_handle, const char*) {}
void window_enable(window_handle, bool) {}
