// Message boxes, on both platforms: the test handler, and boxes asked for on
// another thread (the loader's "Fatal Error"), which the main thread shows the
// next time it pumps messages while the asking thread waits for the answer, as
// a box would hold it. The window system is the main thread's, and a test's
// handler and the user see every box from the one thread.
#include "platform/window.h"
#include "platform/window_internal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::atomic<message_box_handler> g_message_box_handler;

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
    return window_machine_box(owner, text, caption, flags);
}

void answer_request(int answer)
{
    {
        std::lock_guard<std::mutex> guard(g_box_lock);
        g_box.answer = answer;
        g_box.answered = true;
    }
    g_box_changed.notify_all();
}

}  // namespace

message_box_handler window_set_message_box_handler(message_box_handler handler)
{
    return g_message_box_handler.exchange(handler);
}

int window_refused_box_answer(uint32_t flags)
{
    switch (flags & 0x0Fu) {
    case mb_yes_no: return id_no;
    case mb_ok_cancel: return id_cancel;
    default: return id_ok;
    }
}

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
    int answer = window_refused_box_answer(request.flags);
    try {
        answer = show_box(request.owner, request.text, request.caption, request.flags);
    } catch (...) {
        // The asker still gets its answer before the exception goes on.
        answer_request(answer);
        throw;
    }
    answer_request(answer);
}
