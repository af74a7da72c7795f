// The machine's message box on Windows.
#include "platform/win32_links.h"
#include "platform/window_internal.h"

int window_machine_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    const int answer = MessageBoxA(window_win32_hwnd(owner), text, caption, flags);
    // The box's own loop dispatched messages; what their procedures threw goes on now.
    win32_rethrow_parked();
    return answer ? answer : window_refused_box_answer(flags);
}
