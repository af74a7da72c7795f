// What the system keeps for every window, ours or not, on both platforms: a
// window made only of a procedure (a dialog of another layer, a test's window)
// has it too.
#include "platform/window_internal.h"

namespace {

constexpr int k_max_window_states = 64;
window_state g_states[k_max_window_states];

}  // namespace

window_state* window_state_of(window_handle window, bool create)
{
    if (!window) return nullptr;
    for (window_state& s : g_states)
        if (s.handle == window) return &s;
    if (!create) return nullptr;
    for (window_state& s : g_states)
        if (!s.handle) {
            s = window_state{};
            s.handle = window;
            return &s;
        }
    return nullptr;
}

void window_state_forget(window_handle window)
{
    if (window_state* s = window_state_of(window, false)) *s = window_state{};
}
