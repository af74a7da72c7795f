// Message boxes over Win32, with the test handler; a box asked for on another
// thread (the loader's "Fatal Error") is shown by the main thread, as on Linux,
// so a test's handler and the user see every box from the one thread.
#include "platform/win32_links.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

static std::atomic<message_box_handler> g_message_box_handler;

message_box_handler window_set_message_box_handler(message_box_handler handler)
{
    return g_message_box_handler.exchange(handler);
}

namespace {

const std::thread::id g_main_thread = std::this_thread::get_id();

// The one box asked for on another thread, while `asked`; `answered` once shown.
struct box_request {
    window_handle owner;
    const char* text;
    const char* caption;
    uint32_t flags;
    int answer;
    bool asked, answered;
};

std::mutex g_box_lock;
std::condition_variable g_box_changed;
box_request g_box;

int show_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    if (const message_box_handler handler = g_message_box_handler.load()) return handler(owner, text, caption, flags);
    const int answer = MessageBoxA(window_win32_hwnd(owner), text, caption, flags);
    // The box's own loop dispatched messages; what their procedures threw goes on now.
    win32_rethrow_parked();
    if (answer) return answer;
    // A box that cannot be shown is answered as its safe button.
    switch (flags & 0x0Fu) {
    case mb_yes_no: return id_no;
    case mb_ok_cancel: return id_cancel;
    default: return id_ok;
    }
}

}  // namespace

int window_message_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    if (std::this_thread::get_id() == g_main_thread) return show_box(owner, text, caption, flags);
    std::unique_lock<std::mutex> lock(g_box_lock);
    g_box_changed.wait(lock, [] { return !g_box.asked; });  // one box at a time
    g_box = box_request{owner, text, caption, flags, 0, true, false};
    g_box_changed.wait(lock, [] { return g_box.answered; });
    const int answer = g_box.answer;
    g_box = box_request{};
    lock.unlock();
    g_box_changed.notify_all();
    return answer;
}

void window_serve_boxes()
{
    if (std::this_thread::get_id() != g_main_thread) return;
    box_request request;
    {
        std::lock_guard<std::mutex> guard(g_box_lock);
        if (!g_box.asked || g_box.answered) return;
        request = g_box;
    }
    int answer = id_ok;
    try {
        answer = show_box(request.owner, request.text, request.caption, request.flags);
    } catch (...) {
        // The asker still gets its answer before the exception goes on.
        {
            std::lock_guard<std::mutex> guard(g_box_lock);
            g_box.answer = answer;
            g_box.answered = true;
        }
        g_box_changed.notify_all();
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(g_box_lock);
        g_box.answer = answer;
        g_box.answered = true;
    }
    g_box_changed.notify_all();
}
