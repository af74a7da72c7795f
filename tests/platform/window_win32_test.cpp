// The window seam and the keyboard on Win32 (under Wine in the tests): machine
// windows and what the system sends them becoming messages of the queue, the
// preview inside a window of another program's kind, exceptions that must not
// unwind through user32, monitors, DirectInput's own keyboard.
#ifdef _WIN32

#include "platform/keyboard.h"
#include "platform/win32_links.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the Win32 side of the window seam and the keyboard against the real system. Tests post or
// send Windows messages to a window's HWND, or change windows through user32; the seam turns these
// into its own messages, and recording_procedure collects them in g_seen for comparison. g_seen
// and g_throw_on are shared by the tests, so the fixture drains the queue and resets both before
// each of its tests. The display and keyboard tests at the end stand outside the fixture and
// mostly compare the seam's answers with the system's own.
struct seen_message {
    window_handle window;
    uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

// Messages of the windows whose procedure records. Windows made by plain_window never appear here,
// since their procedure records nothing.
std::vector<seen_message> g_seen;
// 0 means that nothing throws.
uint32_t g_throw_on;  // a message on which the procedure throws

// The message is recorded before the throw, so seen() finds it even when the default procedure was
// never reached.
window_result recording_procedure(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    g_seen.push_back(seen_message{window, message, wparam, lparam});
    if (g_throw_on && message == g_throw_on) throw std::runtime_error("thrown by the procedure");
    return window_default_procedure(window, message, wparam, lparam);
}

// As the host's procedures: system keys do nothing.
window_result host_like_procedure(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // Returning here keeps the key from the default procedure, which would turn Alt+F4 into a
    // close. Everything else takes the usual path, including the throw on request.
    if (message == wm_syskeydown) {
        g_seen.push_back(seen_message{window, message, wparam, lparam});
        return 0;
    }
    return recording_procedure(window, message, wparam, lparam);
}

// Besides delivering messages, this is where an exception parked by a machine window's procedure
// comes out again, so a call may throw.
void pump()
{
    window_msg m;
    while (window_peek_message(&m)) {
        if (!window_get_message(&m, 0)) break;
        window_dispatch(&m);
    }
}

bool seen(window_handle window, uint32_t message)
{
    for (const seen_message& s : g_seen)
        if (s.window == window && s.message == message) return true;
    return false;
}

// Pumps until `message` reaches `window`; the system delivers in its own time,
// so the bound is generous and the wait is on the message itself.
bool pump_until(window_handle window, uint32_t message)
{
    for (int i = 0; i < 2000 && !seen(window, message); ++i) {
        pump();
        // Waits for at most 5 ms but wakes as soon as something reaches the thread's queue. With
        // 2000 rounds, a message that never comes costs up to about ten seconds.
        if (!seen(window, message)) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return seen(window, message);
}

// Leaves out only sizes and destruction. Any other message stays in, so one that a test does not
// expect upsets its count.
std::vector<seen_message> input_of(window_handle window)
{
    std::vector<seen_message> out;
    for (const seen_message& s : g_seen)
        if (s.window == window && s.message != wm_size && s.message != wm_destroy) out.push_back(s);
    return out;
}

// A window of the system's own kind, as another program's (a preview pane).
LRESULT CALLBACK plain_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Every window starts at 30, 40, measured from the parent's client area for a WS_CHILD style and
// from the screen otherwise. The result is null on failure, which the callers check.
HWND plain_window(const char* class_name, DWORD style, HWND parent, int width, int height)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassA(&wc);  // once; later calls find it registered
    return CreateWindowExA(0, class_name, "plain", style, 30, 40, width, height, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

class win32_window : public testing::Test {
protected:
    void SetUp() override
    {
        // Set only after all registrations have succeeded. Later tests reuse the classes, as a
        // second registration of the same name returns 0.
        static bool registered = false;
        if (!registered) {
            const window_class plain{cs_owndc, recording_procedure, nullptr, resource_program_icon, cursor_arrow,
                                     background_none, "test plain"};
            const window_class clicks{cs_owndc | cs_dblclks, host_like_procedure, nullptr, resource_none,
                                      resource_transparent_cursor, background_window_frame, "test host"};
            ASSERT_NE(window_register_class(&plain), 0);
            ASSERT_NE(window_register_class(&clicks), 0);
            EXPECT_EQ(window_register_class(&plain), 0) << "a class registers once";
            registered = true;
        }
        // Drained first and cleared second, since leftovers of an earlier test are recorded while
        // they are pumped.
        pump();
        g_seen.clear();
        g_throw_on = 0;
    }
    void TearDown() override
    {
        // Reset before the pump, so that draining cannot make the procedure throw anew.
        g_throw_on = 0;
        pump();
    }
};

TEST_F(win32_window, classes_carry_their_styles_cursors_icons_and_backgrounds)
{
    const window_handle plain = window_create("test plain", "plain", ws_popup, 0, 0, 50, 50, 0);
    const window_handle host = window_create("test host", "host", ws_popup, 0, 0, 50, 50, 0);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(host, 0u);
    HWND p = window_win32_hwnd(plain), h = window_win32_hwnd(host);
    EXPECT_EQ(GetClassLongA(p, GCL_STYLE), static_cast<DWORD>(CS_OWNDC));
    EXPECT_EQ(GetClassLongA(h, GCL_STYLE), static_cast<DWORD>(CS_OWNDC | CS_DBLCLKS));
    EXPECT_NE(GetClassLongPtrA(p, GCLP_HICON), 0u) << "the program icon";
    EXPECT_EQ(GetClassLongPtrA(h, GCLP_HICON), 0u);
    // LoadCursor returns the same shared handle for a system cursor each time, so the handles can
    // be compared directly.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(p, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_NE(GetClassLongPtrA(h, GCLP_HCURSOR), 0u) << "the transparent cursor";
    // With no background brush the system does not erase the window before it is painted.
    EXPECT_EQ(GetClassLongPtrA(p, GCLP_HBRBACKGROUND), 0u);
    // A system colour given as a class brush is its index plus one, because 0 already means no
    // brush.
    EXPECT_EQ(GetClassLongPtrA(h, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_WINDOWFRAME + 1));
    window_destroy(plain);
    window_destroy(host);
}

TEST_F(win32_window, creation_gives_the_first_size_before_it_returns)
{
    const window_handle w = window_create("test plain", "first", ws_popup, 10, 20, 200, 100, 0);
    ASSERT_NE(w, 0u);
    HWND hwnd = window_win32_hwnd(w);
    ASSERT_NE(hwnd, nullptr) << "a window handle is the window's HWND";
    EXPECT_EQ(reinterpret_cast<window_handle>(hwnd), w);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].message, static_cast<uint32_t>(wm_size));
    EXPECT_EQ(g_seen[0].wparam, static_cast<std::uintptr_t>(size_restored));
    // A bare ws_popup has neither frame nor caption, so the client area is the full 200 by 100
    // that was asked for.
    EXPECT_EQ(g_seen[0].lparam, pack_low_high(200, 100));

    screen_rect r{};
    ASSERT_TRUE(window_get_rect(w, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);

    EXPECT_EQ(window_create("no such class", "x", ws_popup, 0, 0, 10, 10, 0), 0u);
    EXPECT_EQ(window_create("test plain", "x", ws_child, 0, 0, 10, 10, 0), 0u) << "a child needs a parent";
    // A width of zero is refused like an unknown class: the answer is 0 and no window is made.
    EXPECT_EQ(window_create("test plain", "x", ws_popup, 0, 0, 0, 10, 0), 0u);

    window_destroy(w);
    EXPECT_EQ(g_seen.back().message, static_cast<uint32_t>(wm_destroy));
    EXPECT_FALSE(IsWindow(hwnd)) << "its machine window went with it";
    EXPECT_FALSE(window_get_rect(w, &r));
    // Comparing the count shows that the second destroy sends nothing at all, not even another
    // wm_destroy.
    const std::size_t count = g_seen.size();
    window_destroy(w);  // gone: nothing happens
    EXPECT_EQ(g_seen.size(), count);
}

TEST_F(win32_window, what_the_system_sends_becomes_messages_in_order)
{
    const window_handle w = window_create("test host", "input", ws_popup, 0, 0, 300, 200, 0);
    ASSERT_NE(w, 0u);
    HWND hwnd = window_win32_hwnd(w);
    pump();
    g_seen.clear();

    // Posted and not sent, so that these pass through the queue and the pump in this order and the
    // key press gets translated on the way.
    PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(40, 30));
    PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(40, 30));  // no movement
    PostMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(41, 31));
    PostMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(41, 31));
    PostMessageA(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(41, 31));
    PostMessageA(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
    PostMessageA(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
    // In a key message's lparam the low word is the repeat count, bits 16 to 23 the scan code and
    // bit 29 the Alt key: here 1, 0x3E and set. The F10 that follows has bit 29 clear and is a
    // system key all the same.
    PostMessageA(hwnd, WM_SYSKEYDOWN, VK_F4, 0x203E0001);  // Alt+F4: ignored by this procedure
    PostMessageA(hwnd, WM_SYSKEYDOWN, VK_F10, 0x00440001);
    PostMessageA(hwnd, WM_KEYDOWN, 'A', 0x001E0001);  // the pump's translation adds its character
    // The character is posted only when the key press is translated. Waiting for it before posting
    // WM_CLOSE keeps wm_char ahead of wm_close in the record.
    ASSERT_TRUE(pump_until(w, wm_char));
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until(w, wm_destroy)) << "the close request reaches the procedure, which destroys the window";

    // Eleven messages were posted and eleven are expected: the second move drops out because the
    // position is unchanged, and the translation adds 'a', lower case as Shift is not held.
    const std::vector<std::pair<uint32_t, std::uintptr_t>> expected = {
        {wm_mousemove, 0},      {wm_lbuttondown, mk_lbutton}, {wm_lbuttonup, 0}, {wm_lbuttondblclk, mk_lbutton},
        {wm_rbuttondown, mk_rbutton}, {wm_rbuttonup, 0},      {wm_syskeydown, VK_F4}, {wm_syskeydown, VK_F10},
        {wm_keydown, 'A'},      {wm_char, 'a'},               {wm_close, 0},
    };
    const std::vector<seen_message> got = input_of(w);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].first) << i;
        // The wparam is compared for every message here, so the mouse messages must also carry the
        // buttons held: mk_lbutton on the press, 0 on the release.
        EXPECT_EQ(got[i].wparam, expected[i].second) << i;
    }
    EXPECT_EQ(got[0].lparam, pack_low_high(40, 30));
    EXPECT_EQ(got[1].lparam, pack_low_high(41, 31));
    EXPECT_EQ(got[6].lparam, static_cast<std::intptr_t>(0x203E0001));
    EXPECT_FALSE(window_is_known(w));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(win32_window, the_system_key_never_closes_nor_opens_a_menu_behind_the_procedure)
{
    const window_handle w = window_create("test host", "host", ws_caption | ws_sysmenu | ws_visible, 0, 0, 300, 200, 0);
    ASSERT_NE(w, 0u);
    HWND hwnd = window_win32_hwnd(w);
    // Straight to the window procedure, as the system's translation gives them.
    SendMessageA(hwnd, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
    // If these reached the system's default handling, the release of Alt would activate the
    // window's menu, and the Alt+F4 above would ask the window to close.
    SendMessageA(hwnd, WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0380001));
    SendMessageA(hwnd, WM_SYSCHAR, 'x', 0x20000001);
    // A close the system had queued would arrive during this pump, so the checks that nothing was
    // closed come after it.
    pump();
    EXPECT_TRUE(window_is_known(w));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(seen(w, wm_syskeydown));
    EXPECT_FALSE(seen(w, wm_close));
    window_destroy(w);
}

TEST_F(win32_window, enabling_placement_activation_title_and_screen_saver_flag)
{
    const window_handle w = window_create("test plain", "placed", ws_caption | ws_sysmenu, 100, 100, 640, 480, 0);
    ASSERT_NE(w, 0u);
    HWND hwnd = window_win32_hwnd(w);
    // Drops the size message of creation, so the wm_size awaited below comes from the placement.
    g_seen.clear();
    const window_placement normal{sw_shownormal, screen_rect{50, 60, 450, 360}};
    window_set_placement(w, &normal);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    window_placement p{};
    ASSERT_TRUE(window_get_placement(w, &p));
    EXPECT_EQ(p.show, sw_shownormal);
    EXPECT_EQ(p.normal.left, 50);
    EXPECT_EQ(p.normal.right - p.normal.left, 400);
    EXPECT_EQ(p.normal.bottom - p.normal.top, 300);
    EXPECT_EQ(window_active(), w) << "showing a window activates it";
    // The new client area reaches the procedure as a size message.
    RECT client{};
    // The expected size is read from the system, because the frame and caption that come off the
    // 400 by 300 depend on its metrics.
    GetClientRect(hwnd, &client);
    ASSERT_TRUE(pump_until(w, wm_size));
    bool resized = false;
    for (const seen_message& s : g_seen)
        if (s.message == wm_size && s.lparam == pack_low_high(client.right, client.bottom)) resized = true;
    EXPECT_TRUE(resized);
    // A captioned window's rectangle is its client area with the frame and caption.
    EXPECT_EQ(client.right, 400 - 2 * GetSystemMetrics(SM_CXFIXEDFRAME));

    window_enable(w, false);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_FALSE(window_is_enabled(w));
    window_enable(w, true);
    EXPECT_TRUE(window_is_enabled(w));

    window_set_title(w, "Corvane 0.5f 60fps");
    char title[64] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Corvane 0.5f 60fps");

    window_set_screen_saver_running(true);
    EXPECT_TRUE(window_screen_saver_running());
    window_set_screen_saver_running(false);
    EXPECT_FALSE(window_screen_saver_running());

    window_take_screen(w);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "above every other window";

    window_destroy(w);
    // Checks only that `w` is no longer the active window; the system may have activated another
    // one.
    EXPECT_NE(window_active(), w);
    EXPECT_FALSE(window_get_placement(w, &p));
}

// Windows made only of a procedure (the host's tests) keep their state here.
TEST_F(win32_window, a_window_without_hwnd_keeps_its_state_in_the_seam)
{
    // A made-up handle, checked next to have no HWND, so the calls below cannot be answered by
    // user32.
    const window_handle fake = 0x6101;
    ASSERT_EQ(window_win32_hwnd(fake), nullptr);
    window_enable(fake, false);
    EXPECT_FALSE(window_is_enabled(fake));
    const window_placement placed{sw_showmaximized, screen_rect{1, 2, 3, 4}};
    window_set_placement(fake, &placed);
    window_placement p{};
    ASSERT_TRUE(window_get_placement(fake, &p));
    EXPECT_EQ(p.show, sw_showmaximized);
    EXPECT_EQ(p.normal.right, 3);
    window_set_active(fake);
    EXPECT_EQ(window_active(), fake);
    // Given only now: enabling, placement and activation worked without a procedure, and this one
    // is there to receive the destruction.
    window_set_procedure(fake, recording_procedure);
    window_destroy(fake);
    EXPECT_TRUE(window_is_enabled(fake)) << "a destroyed window's state goes with it";
    EXPECT_FALSE(window_get_placement(fake, &p));
    // The active window is state that outlives the test, so it is put back to none.
    window_set_active(0);
}

TEST_F(win32_window, preview_follows_its_parent_and_ends_with_it)
{
    HWND frame = plain_window("test preview frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 400, 300);
    ASSERT_NE(frame, nullptr);
    // A child without a border, so its window rectangle and client area are the same size and the
    // preview can fill it at 152 by 112.
    HWND pane = plain_window("test preview pane", WS_CHILD | WS_VISIBLE, frame, 152, 112);
    ASSERT_NE(pane, nullptr);
    const window_handle parent = reinterpret_cast<window_handle>(pane);

    screen_rect r{};
    ASSERT_TRUE(window_get_rect(parent, &r)) << "a foreign window has a rectangle too";
    EXPECT_EQ(r.right - r.left, 152);
    const window_handle w =
        window_create("test plain", "preview", ws_child | ws_visible, 0, 0, r.right - r.left, r.bottom - r.top, parent);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(GetParent(window_win32_hwnd(w)), pane);
    // The pane and its frame record nothing, so the first entry is the preview's own size from
    // creation.
    EXPECT_EQ(g_seen[0].lparam, pack_low_high(152, 112));

    g_seen.clear();
    // Only the pane is resized; SWP_NOMOVE makes the system ignore the 0, 0. The preview must be
    // resized by the seam to match.
    SetWindowPos(pane, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(pump_until(w, wm_size));
    EXPECT_EQ(g_seen.back().wparam, static_cast<std::uintptr_t>(size_restored));
    EXPECT_EQ(g_seen.back().lparam, pack_low_high(200, 150));

    // The pane's owner goes: the system takes our child down, and its procedure
    // hears of it as of any destruction.
    DestroyWindow(frame);
    pump();
    EXPECT_TRUE(seen(w, wm_destroy));
    EXPECT_FALSE(window_is_known(w));
    EXPECT_FALSE(window_get_rect(parent, &r));
    EXPECT_EQ(window_create("test plain", "orphan", ws_child | ws_visible, 0, 0, 10, 10, parent), 0u)
        << "no child inside a window that does not exist";
}

// A throw inside a procedure that user32 called would end in std::terminate:
// it waits, parked, and goes on once the system has returned.
TEST_F(win32_window, exceptions_wait_until_the_system_returns)
{
    HWND frame = plain_window("test throwing frame", WS_OVERLAPPEDWINDOW, nullptr, 200, 200);
    ASSERT_NE(frame, nullptr);
    const window_handle w = window_create("test plain", "thrower", ws_child | ws_visible, 0, 0, 50, 50,
                                          reinterpret_cast<window_handle>(frame));
    ASSERT_NE(w, 0u);
    // Set after creation, so the only message that throws is the destruction below.
    g_throw_on = wm_destroy;
    DestroyWindow(frame);  // user32 calls our procedure, which calls the one that throws
    EXPECT_TRUE(seen(w, wm_destroy));
    // Reset before pumping, so that what pump() throws can only be the parked exception and not a
    // new one.
    g_throw_on = 0;
    std::string what;
    try {
        pump();
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "thrown by the procedure");
    EXPECT_NO_THROW(pump()) << "rethrown once";

    // A dialog's procedure parks what it throws the same way.
    win32_park_exception(std::make_exception_ptr(std::runtime_error("parked")));
    // Rethrowing empties the parking place: the first call throws, and the second finds nothing
    // and returns.
    EXPECT_THROW(win32_rethrow_parked(), std::runtime_error);
    EXPECT_NO_THROW(win32_rethrow_parked());
}

TEST_F(win32_window, a_quit_from_the_system_ends_the_pump)
{
    // The system hands out WM_QUIT only when no other posted message is left. The loop therefore
    // fetches what comes first, for at most ten rounds, until get returns false.
    PostQuitMessage(3);
    window_msg m{};
    bool quit = false;
    for (int i = 0; i < 10 && !quit; ++i)
        if (window_peek_message(&m)) quit = !window_get_message(&m, 0);
    EXPECT_TRUE(quit);
    // The exit code passed to PostQuitMessage travels in the wparam, which get fills in even when
    // it returns false.
    EXPECT_EQ(m.wparam, 3u);
}

TEST(win32_display, monitors_metrics_and_the_scrprev_window)
{
    display_metrics metrics{};
    ASSERT_TRUE(window_display_metrics(&metrics));
    EXPECT_EQ(metrics.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(metrics.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GE(metrics.bits_per_pixel, 16);

    screen_rect rects[20];
    const int count = window_monitor_rects(rects, 20);
    ASSERT_GE(count, 1);
    EXPECT_EQ(count, GetSystemMetrics(SM_CMONITORS));
    screen_rect primary{};
    ASSERT_TRUE(window_primary_monitor(&primary));
    // On Windows the primary monitor has its top left corner at the origin, so its right edge
    // equals the screen width.
    EXPECT_EQ(primary.left, 0);
    EXPECT_EQ(primary.top, 0);
    EXPECT_EQ(primary.right, metrics.width);
    // The primary monitor must be among the listed ones with all four edges equal, so both
    // functions have to use the same coordinates.
    bool listed = false;
    for (int i = 0; i < count; ++i)
        listed |= rects[i].left == primary.left && rects[i].top == primary.top && rects[i].right == primary.right &&
                  rects[i].bottom == primary.bottom;
    EXPECT_TRUE(listed);
    // With room for no rectangle the answer is 0, not the number of monitors.
    EXPECT_EQ(window_monitor_rects(rects, 0), 0);

    EXPECT_TRUE(window_display_available());
    EXPECT_EQ(window_root(), reinterpret_cast<window_handle>(GetDesktopWindow()));
    EXPECT_EQ(window_system_metric(sm_cycaption), GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(window_system_colour(color_window_frame), GetSysColor(COLOR_WINDOWFRAME));

    EXPECT_EQ(window_find_by_class("Scrprev"), 0u);
    HWND scrprev = plain_window("Scrprev", WS_OVERLAPPED, nullptr, 100, 100);
    ASSERT_NE(scrprev, nullptr);
    EXPECT_EQ(window_find_by_class("Scrprev"), reinterpret_cast<window_handle>(scrprev));
    // The class stays registered after this, so the last lookup shows that it is windows that are
    // searched for, not class names.
    DestroyWindow(scrprev);
    EXPECT_EQ(window_find_by_class("Scrprev"), 0u);
}

// DirectInput's own keyboard, as the program opens it.
TEST(win32_keyboard, the_system_keyboard_through_directinput_5)
{
    static const window_class keyboard_class{cs_owndc, recording_procedure, nullptr, resource_none, cursor_arrow,
                                             background_none, "test keyboard"};
    // The result is not checked: when the test is repeated in one process the class already exists
    // and the answer is 0.
    window_register_class(&keyboard_class);
    const window_handle w = window_create("test keyboard", "keyboard", ws_popup | ws_visible, 0, 0, 100, 100, 0);
    ASSERT_NE(w, 0u);
    // The keyboard is opened for foreground use below, and DirectInput lets such a device be
    // acquired only while its window is in the foreground.
    window_set_active(w);

    keyboard_input* first = nullptr;
    ASSERT_EQ(keyboard_create_input(nullptr, k_keyboard_interface_version, &first), di_ok);
    keyboard_input2* input = nullptr;
    ASSERT_EQ(keyboard_input_query_second(first, &input), di_ok);
    // The second interface holds a reference of its own, so the first can be released at once. The
    // device below follows the same pattern.
    keyboard_input_release(first);
    keyboard_device* device = nullptr;
    ASSERT_EQ(keyboard_create_device(input, &k_guid_system_keyboard, &device), di_ok);
    keyboard_device2* keyboard = nullptr;
    ASSERT_EQ(keyboard_device_query_second(device, &keyboard), di_ok);
    keyboard_device_release(device);
    EXPECT_EQ(keyboard_set_cooperative_level(keyboard, w, discl_nonexclusive | discl_foreground), di_ok);
    // DirectInput wants the data format set before the device is acquired.
    EXPECT_EQ(keyboard_set_data_format(keyboard, &k_keyboard_format_standard), di_ok);

    uint8_t state[k_key_state_size];
    // A fill that is neither 0 nor a held key's 0x80, so a write by the failed read would show.
    std::memset(state, 0x55, sizeof state);
    EXPECT_EQ(keyboard_get_state(keyboard, sizeof state, state), dierr_notacquired);
    EXPECT_EQ(state[0], 0x55) << "a failed read leaves the buffer alone";
    ASSERT_EQ(keyboard_acquire(keyboard), di_ok);
    ASSERT_EQ(keyboard_get_state(keyboard, sizeof state, state), di_ok);
    EXPECT_EQ(state[0x1E], 0) << "no key held";
    // The size must match the data format; 16 bytes are refused even though the device is
    // acquired.
    EXPECT_EQ(keyboard_get_state(keyboard, 16, state), dierr_invalidparam);
    keyboard_data_format other = k_keyboard_format_standard;
    // Works on a copy, so the shared standard format stays as it is.
    other.data_size = 16;
    EXPECT_EQ(keyboard_set_data_format(keyboard, &other), dierr_invalidparam);
    EXPECT_EQ(keyboard_unacquire(keyboard), di_ok);
    EXPECT_EQ(keyboard_get_state(keyboard, sizeof state, state), dierr_notacquired);

    keyboard_device* mouse = nullptr;
    const keyboard_guid not_a_device = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_TRUE(keyboard_failed(keyboard_create_device(input, &not_a_device, &mouse)));
    EXPECT_EQ(mouse, nullptr);
    // Released in reverse order of creation: the device, the interface that made it, and then the
    // window it was tied to.
    keyboard_device2_release(keyboard);
    keyboard_input2_release(input);
    window_destroy(w);

    keyboard_input* old = nullptr;
    EXPECT_TRUE(keyboard_failed(keyboard_create_input(nullptr, 0x0900, &old))) << "a version newer than the system's";
    EXPECT_EQ(old, nullptr);
}

}  // namespace

#endif  // _WIN32
