// The main thread's message queue and the table of window procedures. Pure C++:
// the SDL and X11 layers feed it through the event source hook, and take their
// machine windows down behind window_destroy.
#include "platform/window.h"
#include "platform/window_internal.h"

#include <cstring>

namespace {

// Messages travel through a fixed ring: window_post_message appends, window_get_message removes,
// and window_dispatch looks up the procedure in a table keyed by handle. window_send skips the
// ring and calls the procedure at once. The event source refills the ring, and only when a reader
// finds it empty. Nothing here locks, so all calls belong on one thread.
constexpr int k_max_procedures = 64;
constexpr int k_queue_capacity = 4096;
constexpr int k_max_nested_destroys = 16;

struct procedure_entry {
    window_handle window;
    window_procedure procedure;
};

procedure_entry g_procedures[k_max_procedures];

window_msg g_queue[k_queue_capacity];
int g_queue_head;
int g_queue_count;

window_event_source g_event_source;

// Windows whose wm_destroy is being handled right now.
window_handle g_destroying[k_max_nested_destroys];
int g_destroying_count;

bool being_destroyed(window_handle window)
{
    for (int i = 0; i < g_destroying_count; ++i)
        if (g_destroying[i] == window) return true;
    return false;
}

window_procedure find_procedure(window_handle window)
{
    if (!window) return nullptr;
    for (const procedure_entry& e : g_procedures)
        if (e.window == window) return e.procedure;
    return nullptr;
}

// Index 0 is the oldest message. With the head at 4095, index 1 wraps to slot 0. Index
// g_queue_count is the free slot a post writes to.
window_msg& queue_at(int i) { return g_queue[(g_queue_head + i) % k_queue_capacity]; }

// Shifts the older messages up by one, then drops the head slot: removing index 2 from A B C D
// gives A A B D, and advancing the head leaves A B D.
void remove_at(int i)
{
    // Close the gap, keeping order.
    for (int j = i; j > 0; --j) queue_at(j) = queue_at(j - 1);
    g_queue_head = (g_queue_head + 1) % k_queue_capacity;
    --g_queue_count;
}

}  // namespace

void window_set_procedure(window_handle window, window_procedure procedure)
{
    for (procedure_entry& e : g_procedures)
        if (e.window == window) {
            e.procedure = procedure;
            return;
        }
    for (procedure_entry& e : g_procedures)
        if (!e.window) {
            e.window = window;
            e.procedure = procedure;
            return;
        }
}

void window_forget(window_handle window)
{
    for (procedure_entry& e : g_procedures)
        if (e.window == window) e = procedure_entry{};
    // Messages still waiting for it go nowhere.
    for (int i = 0; i < g_queue_count; ++i)
        if (queue_at(i).window == window && queue_at(i).message != wm_quit) queue_at(i).window = 0;
}

// A window registered with a null procedure counts as unknown.
bool window_is_known(window_handle window) { return find_procedure(window) != nullptr; }

void window_post_message(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (g_queue_count == k_queue_capacity) return;  // a full queue drops, as the system's does
    queue_at(g_queue_count) = window_msg{window, message, wparam, lparam};
    ++g_queue_count;
}

// Posted to no window, so window_forget leaves it alone and it outlives the windows.
void window_post_quit(int exit_code) { window_post_message(0, wm_quit, static_cast<std::uintptr_t>(exit_code), 0); }

void window_set_event_source(window_event_source source) { g_event_source = source; }

// The message stays queued, so repeated peeks return the same one until window_get_message takes
// it.
bool window_peek_message(window_msg* out)
{
    window_serve_boxes();
    if (g_queue_count == 0 && g_event_source) g_event_source();
    if (g_queue_count == 0) return false;
    *out = queue_at(0);
    return true;
}

bool window_get_message(window_msg* out, window_handle filter)
{
    if (g_queue_count == 0 && g_event_source) g_event_source();
    for (int i = 0; i < g_queue_count; ++i) {
        const window_msg& m = queue_at(i);
        // The quit message is always retrieved, whatever the filter.
        if (filter && m.window != filter && m.message != wm_quit) continue;
        *out = m;
        // The copy must come first, because m refers to a ring slot that this call may overwrite.
        remove_at(i);
        return out->message != wm_quit;
    }
    // Nothing matched: the caller gets true and a zeroed message, which window_dispatch ignores
    // because window 0 has no procedure.
    std::memset(out, 0, sizeof *out);
    return true;
}

window_result window_dispatch(const window_msg* message)
{
    window_procedure procedure = find_procedure(message->window);
    if (!procedure) return 0;
    return procedure(message->window, message->message, message->wparam, message->lparam);
}

window_result window_send(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    window_procedure procedure = find_procedure(window);
    return procedure ? procedure(window, message, wparam, lparam) : 0;
}

void window_destroy(window_handle window)
{
    if (!window_is_known(window) || being_destroyed(window)) return;
    if (g_destroying_count == k_max_nested_destroys) return;
    // Marked before wm_destroy is sent, so a procedure that destroys its own window again returns
    // early instead of recursing.
    g_destroying[g_destroying_count++] = window;
    window_send(window, wm_destroy, 0, 0);
    --g_destroying_count;
    // Forgotten only after the procedure has handled wm_destroy, and before the machine window
    // goes, so messages the system sends during teardown no longer reach the procedure.
    window_forget(window);
    window_release_machine(window);
}
