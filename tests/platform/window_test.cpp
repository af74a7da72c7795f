// The window seam: what every platform shares (the default procedure, the
// program's pictures, boxes from other threads) and, on Linux, the machine
// windows against a real X server: the translation of SDL's events into
// messages, the preview inside a foreign window. The Win32 machine windows are
// window_win32_test.cpp's.
#include "platform/window.h"
#include "tests/test_support.h"

// Google Test first: X11's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Checks the window seam by recording what window procedures receive and comparing it with what a
// test provoked. Tests push SDL events or call the seam; pump() then carries queued messages
// through window_dispatch to recording_procedure, which appends them to g_seen and hands them to
// the default procedure. g_seen, g_on_destroy and g_context are shared by the tests, so the
// fixture empties the record and sets the destroy hook before each of its tests. The tests at the
// end need no display: they send messages directly, read the built-in pictures and have a box
// answered across threads.
struct seen_message {
    window_handle window;
    uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

// Holds messages in order of arrival, for whichever windows use recording_procedure. It grows
// until a test clears it, so a test that looks for a new message clears it first.
std::vector<seen_message> g_seen;
// What lets go of a destroyed window (the graphics layer's context, on Linux).
void (*g_on_destroy)();

// Records before passing on, which keeps nested messages in order: when the default handling of
// wm_close destroys the window, wm_close is already in the record and wm_destroy lands after it.
window_result recording_procedure(window_handle window, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    g_seen.push_back(seen_message{window, message, wparam, lparam});
    // The hook runs before the default procedure gets wm_destroy. It is null outside the fixture's
    // tests, hence the check.
    if (message == wm_destroy && g_on_destroy) g_on_destroy();
    return window_default_procedure(window, message, wparam, lparam);
}

}  // namespace

#ifndef _WIN32

#include "platform/window_internal.h"
#include "platform/window_native.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

// Null while there is no context. The preview test creates it, release_context() ends it, and the
// test's last loop reads it to know whether it may still swap buffers.
SDL_GLContext g_context;

// Called for every recorded wm_destroy while the hook is set, also in tests that never made a
// context. Setting the pointer to null makes further calls do nothing.
void release_context()
{
    // The graphics layer lets go of the window when it is destroyed.
    if (g_context) {
        SDL_GL_DeleteContext(g_context);
        g_context = nullptr;
    }
}

// Drains the queue: get is called only after peek has reported a message, and the loop ends when
// none is left or when get returns false. Recorded messages reach g_seen inside window_dispatch.
void pump()
{
    window_msg m;
    while (window_peek_message(&m)) {
        if (!window_get_message(&m, 0)) break;
        window_dispatch(&m);
    }
}

// Pumps until `message` reaches `window`, for at most about two seconds of the X
// server's own pace.
bool pump_until(window_handle window, uint32_t message)
{
    // Generous: a loaded machine (parallel tests, CI) can take seconds to deliver.
    for (int i = 0; i < 1000; ++i) {
        pump();
        // The whole record is searched, so a message that was there before the call already
        // satisfies it after one pump.
        for (const seen_message& s : g_seen)
            if (s.window == window && s.message == message) return true;
        // With 1000 rounds of 10 ms each, a message that never comes costs at least ten seconds
        // before the false.
        usleep(10000);
    }
    return false;
}

// Copies out only input and close messages, so sizes and the final wm_destroy do not disturb a
// comparison by index. The range from wm_lbuttondown to wm_rbuttonup also takes in the left
// button's release and double-click and the right button's press.
std::vector<seen_message> input_of(window_handle window)
{
    std::vector<seen_message> out;
    for (const seen_message& s : g_seen)
        if (s.window == window && (s.message == wm_mousemove || s.message == wm_keydown || s.message == wm_char ||
                                   s.message == wm_syskeydown || s.message == wm_close ||
                                   (s.message >= wm_lbuttondown && s.message <= wm_rbuttonup)))
            out.push_back(s);
    return out;
}

class window_seam : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once, and Google Test then does not run the test's body, so no
        // test of this fixture touches a window without a display.
        if (!window_video_ready()) GTEST_SKIP() << "no display";
        // Registrations outlast a single test, and a second one for the same name returns 0.
        // Without this flag the assertions below would fail from the second test on.
        static bool registered = false;
        if (!registered) {
            const window_class plain{cs_owndc, recording_procedure, nullptr, resource_program_icon, cursor_arrow,
                                     background_none, "test plain"};
            // Differs from the plain class in cs_dblclks: a second click arrives here as
            // wm_lbuttondblclk, in the plain class as another wm_lbuttondown.
            const window_class clicks{cs_owndc | cs_dblclks, recording_procedure, nullptr, resource_none,
                                      resource_transparent_cursor, background_window_frame, "test clicks"};
            ASSERT_NE(window_register_class(&plain), 0);
            ASSERT_NE(window_register_class(&clicks), 0);
            EXPECT_EQ(window_register_class(&plain), 0) << "a class registers once";
            registered = true;
        }
        g_seen.clear();
        g_on_destroy = release_context;
    }
    void TearDown() override { g_on_destroy = nullptr; }
};

// Builds a zeroed event addressed to `w`. SDL_Event is a union, so the window id goes in through
// the member that belongs to the type; a type not listed here keeps id 0.
SDL_Event window_event(window_handle w, uint32_t type)
{
    SDL_Event e{};
    e.type = type;
    // The handle of an own window is SDL's window id with k_own_window_tag added, so clearing the
    // tag gives the id back: tag | 3 becomes 3.
    const uint32_t id = static_cast<uint32_t>(w & ~k_own_window_tag);
    switch (type) {
    case SDL_MOUSEMOTION: e.motion.windowID = id; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: e.button.windowID = id; break;
    case SDL_KEYDOWN: e.key.windowID = id; break;
    case SDL_TEXTINPUT: e.text.windowID = id; break;
    case SDL_WINDOWEVENT: e.window.windowID = id; break;
    default: break;
    }
    return e;
}

// Only queues the event; the message appears in g_seen at the next pump. SDL copies the event into
// its queue, so the local may go out of scope.
void push_motion(window_handle w, int x, int y)
{
    SDL_Event e = window_event(w, SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// `clicks` is SDL's running count for a series of clicks: 1 for a single click, 2 for the second
// of a double-click. The translation decides on it, not on the time between events.
void push_button(window_handle w, uint32_t type, uint8_t button, uint8_t clicks, int x, int y)
{
    SDL_Event e = window_event(w, type);
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Sets the scan code and modifiers but leaves keysym.sym at 0, so the virtual keys the tests
// expect have to come from the scan code.
void push_key(window_handle w, SDL_Scancode scancode, uint16_t mod)
{
    SDL_Event e = window_event(w, SDL_KEYDOWN);
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST_F(window_seam, creation_gives_the_first_size_before_it_returns)
{
    const window_handle w = window_create("test plain", "first", ws_popup, 10, 20, 200, 100, 0);
    ASSERT_NE(w, 0u);
    EXPECT_NE(w & k_own_window_tag, 0u);
    // No pump has run yet, so whatever is in the record was delivered inside window_create.
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].message, static_cast<uint32_t>(wm_size));
    EXPECT_EQ(g_seen[0].wparam, static_cast<std::uintptr_t>(size_restored));
    // Width in the low 16 bits, height in the next 16: 200 + 100 * 65536 = 6553800.
    EXPECT_EQ(g_seen[0].lparam, pack_low_high(200, 100));
    EXPECT_NE(window_native_sdl(w), nullptr);

    screen_rect r{};
    ASSERT_TRUE(window_get_rect(w, &r));
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);

    EXPECT_EQ(window_create("no such class", "x", ws_popup, 0, 0, 10, 10, 0), 0u);
    EXPECT_EQ(window_create("test plain", "x", ws_child, 0, 0, 10, 10, 0), 0u) << "a child needs a parent";

    window_destroy(w);
    EXPECT_EQ(g_seen.back().message, static_cast<uint32_t>(wm_destroy));
    EXPECT_EQ(window_native_sdl(w), nullptr);
    window_destroy(w);  // gone: nothing happens
    EXPECT_EQ(g_seen.back().message, static_cast<uint32_t>(wm_destroy));
}

TEST_F(window_seam, machine_input_becomes_messages)
{
    const window_handle w = window_create("test plain", "input", ws_popup, 0, 0, 300, 200, 0);
    ASSERT_NE(w, 0u);
    // Creation leaves messages of its own, perhaps a pointer position too. They are drained and
    // forgotten here so that the indexes below start at the first pushed event.
    pump();
    g_seen.clear();

    // Where the pointer already was when the window appeared is the first move,
    // as on the system; the same place again is none.
    const own_window* own = window_own(w);
    ASSERT_NE(own, nullptr);
    // Copied before the pushes, because handling the motions may change the stored position, and
    // got[0] is compared with the old one.
    const int32_t rest_x = own->mouse_x, rest_y = own->mouse_y;
    push_motion(w, rest_x, rest_y);
    push_motion(w, 40, 30);
    push_motion(w, 40, 30);
    push_button(w, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 41, 31);
    push_button(w, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 41, 31);
    push_button(w, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 41, 31);  // no double-clicks for this class
    push_button(w, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 5, 6);
    push_button(w, SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 5, 6);
    // The four keys differ in what they yield. A gives only wm_keydown, as its character would
    // come as SDL text; Escape gives wm_keydown and a wm_char of 0x1B; X with Alt gives
    // wm_syskeydown, and so does F10 even without Alt.
    push_key(w, SDL_SCANCODE_A, KMOD_NONE);
    push_key(w, SDL_SCANCODE_ESCAPE, KMOD_NONE);
    push_key(w, SDL_SCANCODE_X, KMOD_LALT);
    push_key(w, SDL_SCANCODE_F10, KMOD_NONE);
    SDL_Event text = window_event(w, SDL_TEXTINPUT);
    // The text is UTF-8 and becomes one wm_char per character, not per byte: C3 A9 is (0x03 << 6)
    // | 0x29 = 0xE9.
    std::strcpy(text.text.text, "b\xC3\xA9");  // "b" and e-acute
    SDL_PushEvent(&text);
    SDL_Event close = window_event(w, SDL_WINDOWEVENT);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    // The close request reaches the procedure, whose default handling destroys the window.
    pump();

    const std::vector<seen_message> got = input_of(w);
    // Fourteen events make fifteen messages: the repeated move drops out, while Escape's character
    // and the second character of the text add one each.
    const std::vector<std::pair<uint32_t, std::uintptr_t>> expected = {
        {wm_mousemove, 0},     {wm_mousemove, 0},   {wm_lbuttondown, 0}, {wm_lbuttonup, 0}, {wm_lbuttondown, 0},
        {wm_rbuttondown, 0},   {wm_rbuttonup, 0},   {wm_keydown, 'A'}, {wm_keydown, 0x1B},
        {wm_char, 0x1B},       {wm_syskeydown, 'X'}, {wm_syskeydown, 0x79}, {wm_char, 'b'},
        {wm_char, 0xE9},       {wm_close, 0},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].first) << i;
        // Only key and character messages have their wparam compared; the zeros beside the mouse
        // messages and wm_close in the table are fillers.
        if (expected[i].first == wm_keydown || expected[i].first == wm_char || expected[i].first == wm_syskeydown) {
            EXPECT_EQ(got[i].wparam, expected[i].second) << i;
        }
    }
    EXPECT_EQ(got[0].lparam, pack_low_high(rest_x, rest_y));
    EXPECT_EQ(got[1].lparam, pack_low_high(40, 30));
    EXPECT_EQ(got[2].lparam, pack_low_high(41, 31));
    // Bits 16 to 23 of a key message's lparam carry the scan code, and bit 29, tested next, says
    // that Alt was down.
    EXPECT_EQ((static_cast<uint32_t>(got[7].lparam) >> 16) & 0xFF, 0x1Eu) << "the scan code of A";
    EXPECT_NE(static_cast<uint32_t>(got[10].lparam) & (1u << 29), 0u) << "Alt held";
    EXPECT_FALSE(window_is_known(w));
}

TEST_F(window_seam, double_clicks_and_disabled_windows)
{
    const window_handle w = window_create("test clicks", "clicks", ws_popup, 0, 0, 100, 100, 0);
    ASSERT_NE(w, 0u);
    pump();
    g_seen.clear();
    // Counts 1, 2 and 3 must give press, double-click, press: only the second click of a series is
    // a double-click, and the third is an ordinary press again.
    for (uint8_t clicks = 1; clicks <= 3; ++clicks) push_button(w, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, clicks, 3, 4);
    pump();
    std::vector<seen_message> got = input_of(w);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, static_cast<uint32_t>(wm_lbuttondown));
    EXPECT_EQ(got[1].message, static_cast<uint32_t>(wm_lbuttondblclk));
    EXPECT_EQ(got[2].message, static_cast<uint32_t>(wm_lbuttondown));

    window_enable(w, false);
    EXPECT_FALSE(window_is_enabled(w));
    g_seen.clear();
    push_key(w, SDL_SCANCODE_A, KMOD_NONE);
    push_motion(w, 50, 50);
    push_button(w, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 50, 50);
    pump();
    EXPECT_TRUE(input_of(w).empty());
    window_enable(w, true);
    // The record was not cleared after enabling, so exactly one message shows that input to a
    // disabled window is dropped and not held back for later.
    push_key(w, SDL_SCANCODE_A, KMOD_NONE);
    pump();
    EXPECT_EQ(input_of(w).size(), 1u);
    window_destroy(w);
    EXPECT_TRUE(window_is_enabled(w)) << "a destroyed window's state goes with it";
}

TEST_F(window_seam, placement_activation_title_and_screen_saver_flag)
{
    const window_handle w = window_create("test plain", "placed", ws_caption | ws_sysmenu, 100, 100, 640, 480, 0);
    ASSERT_NE(w, 0u);
    // Corners, not sizes: 450 - 50 = 400 wide and 360 - 60 = 300 high.
    const window_placement normal{sw_shownormal, screen_rect{50, 60, 450, 360}};
    window_set_placement(w, &normal);
    window_placement p{};
    ASSERT_TRUE(window_get_placement(w, &p));
    EXPECT_EQ(p.show, sw_shownormal);
    EXPECT_EQ(p.normal.right - p.normal.left, 400);
    EXPECT_EQ(p.normal.bottom - p.normal.top, 300);
    EXPECT_EQ(window_active(), w) << "showing a window activates it";
    // The resize reaches the procedure as a size message of the new client area.
    EXPECT_TRUE(pump_until(w, wm_size));
    // Other sizes may be in the record, creation's 640 by 480 among them, so any match counts. The
    // client area here equals the placement's rectangle, without a deduction for the caption.
    bool resized = false;
    for (const seen_message& s : g_seen)
        if (s.message == wm_size && s.lparam == pack_low_high(400, 300)) resized = true;
    EXPECT_TRUE(resized);

    window_set_title(w, "Corvane 0.5f 60fps");
    EXPECT_STREQ(SDL_GetWindowTitle(window_native_sdl(w)), "Corvane 0.5f 60fps");

    // The flag works inversely on SDL: while our saver is marked as running, SDL's screen saver
    // permission is off. The setting belongs to the whole process, so the test puts it back.
    window_set_screen_saver_running(true);
    EXPECT_TRUE(window_screen_saver_running());
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    window_set_screen_saver_running(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    window_destroy(w);
    EXPECT_EQ(window_active(), 0u);
    EXPECT_FALSE(window_get_placement(w, &p));
}

TEST_F(window_seam, preview_follows_its_parent_and_ends_with_it)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Made over a connection of the test's own, so to the seam it is a foreign window. The
    // background 0x203040 is not red, so a red pixel later can only come from the child.
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 30, 40, 320, 240, 0, 0, 0x203040);
    XMapWindow(display, parent);
    // Requests wait in this connection's buffer. Without the sync the server might not know the
    // parent yet when window_create asks for it over another connection.
    XSync(display, False);

    // SDL reads these attributes when it makes the window and the context, so they come before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const window_handle w = window_create("test plain", "preview", ws_child | ws_visible, 0, 0, 320, 240, parent);
    ASSERT_NE(w, 0u);
    screen_rect r{};
    ASSERT_TRUE(window_get_rect(w, &r));
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
    ASSERT_TRUE(window_get_rect(parent, &r)) << "a foreign window has a rectangle too";
    EXPECT_EQ(r.right - r.left, 320);

    g_context = SDL_GL_CreateContext(window_native_sdl(w));
    ASSERT_NE(g_context, nullptr) << SDL_GetError();
    // What the device draws shows inside the given window.
    typedef void (*clear_colour_fn)(float, float, float, float);
    typedef void (*clear_fn)(unsigned);
    const auto clear_colour = reinterpret_cast<clear_colour_fn>(SDL_GL_GetProcAddress("glClearColor"));
    const auto clear = reinterpret_cast<clear_fn>(SDL_GL_GetProcAddress("glClear"));
    ASSERT_TRUE(clear_colour && clear);
    clear_colour(1.0f, 0.0f, 0.0f, 1.0f);
    bool red = false;
    // Draw again on every try: the first swap may come before the window is mapped.
    for (int i = 0; i < 1000 && !red; ++i) {
        clear(0x00004000);  // the colour buffer
        SDL_GL_SwapWindow(window_native_sdl(w));
        // Reads one pixel at the middle of the 320 by 240 parent. An image of a window includes
        // its visible children, so this is the colour the child drew there.
        XImage* image = XGetImage(display, parent, 160, 120, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        red = (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0xFF0000;
        XDestroyImage(image);
        if (!red) usleep(10000);
    }
    EXPECT_TRUE(red);

    g_seen.clear();
    // Only the parent is resized and nothing is asked of `w`, so the wm_size must come from the
    // seam following the parent.
    XResizeWindow(display, parent, 400, 300);
    XSync(display, False);
    ASSERT_TRUE(pump_until(w, wm_size));
    EXPECT_EQ(g_seen.back().wparam, static_cast<std::uintptr_t>(size_restored));
    EXPECT_EQ(g_seen.back().lparam, pack_low_high(400, 300));

    // Drawing goes on while the parent vanishes: requests on the dead window fail,
    // and that must not take the program down.
    XDestroyWindow(display, parent);
    XSync(display, False);
    bool destroyed = false;
    for (int i = 0; i < 1000 && !destroyed; ++i) {
        // Once wm_destroy has been recorded, release_context() has set g_context to null and the
        // swapping stops; window_native_sdl(w) gives null for a destroyed window.
        if (g_context) SDL_GL_SwapWindow(window_native_sdl(w));
        pump();
        for (const seen_message& s : g_seen)
            if (s.window == w && s.message == wm_destroy) destroyed = true;
        if (!destroyed) usleep(10000);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(window_is_known(w));
    EXPECT_EQ(g_context, nullptr);
    XCloseDisplay(display);

    EXPECT_FALSE(window_get_rect(parent, &r));
    EXPECT_EQ(window_create("test plain", "orphan", ws_child | ws_visible, 0, 0, 10, 10, parent), 0u)
        << "no child inside a window that does not exist";
}

}  // namespace

#endif  // !_WIN32

// ---------------------------------------------------------------------------
// Without a display

TEST(window_default_procedure, close_and_alt_f4)
{
    // A made-up handle with no machine window behind it. Giving it a procedure is enough to make
    // it known to the seam.
    const window_handle w = 0x6001;
    window_set_procedure(w, recording_procedure);
    g_seen.clear();
    window_send(w, wm_syskeydown, 0x73, 0);  // F4 without Alt
    EXPECT_TRUE(window_is_known(w));
    window_send(w, wm_syskeydown, 0x73, static_cast<std::intptr_t>(1u << 29));
    EXPECT_FALSE(window_is_known(w));
    // window_send calls the procedure directly, so no pump is needed. The four are F4 alone,
    // Alt+F4, then the wm_close and wm_destroy that the default procedure makes of the second.
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[2].message, static_cast<uint32_t>(wm_close));
    EXPECT_EQ(g_seen[3].message, static_cast<uint32_t>(wm_destroy));
}

TEST(window_resources, cursor_is_transparent_and_icon_is_a_picture)
{
    // One 32-bit value per pixel, row by row, with alpha in the top byte. The size is 32 by 32,
    // hence the 1024 passed as capacity.
    uint32_t pixels[k_resource_picture_size * k_resource_picture_size];
    ASSERT_TRUE(window_resource_picture(resource_transparent_cursor, pixels, 1024));
    for (uint32_t p : pixels) ASSERT_EQ(p >> 24, 0u);
    ASSERT_TRUE(window_resource_picture(resource_program_icon, pixels, 1024));
    EXPECT_EQ(pixels[0] >> 24, 0u) << "rounded corner";
    EXPECT_EQ(pixels[16 * 32 + 16] >> 24, 0xFFu);
    // The index is row * 32 + column: 272 is row 8 and 784 is row 24, both in column 16.
    EXPECT_NE(pixels[8 * 32 + 16], pixels[24 * 32 + 16]) << "sky and water differ";
    // A buffer too small for the whole picture is refused, and so is an id that names no picture.
    EXPECT_FALSE(window_resource_picture(resource_program_icon, pixels, 100));
    EXPECT_FALSE(window_resource_picture(999, pixels, 1024));
}

namespace {

std::thread::id g_box_thread;
int record_box_thread(window_handle, const char*, const char*, uint32_t) {
    g_box_thread = std::this_thread::get_id();
    return id_yes;
}

}  // namespace

// A box asked for on another thread (the loader's out-of-memory box) is shown
// by the main thread when it next looks for messages; the asker waits for it.
TEST(window_boxes, a_box_from_another_thread_is_shown_by_the_main_thread)
{
    scoped_box_handler boxes(record_box_thread);
    // A default id equals that of no running thread, so the final comparison holds only if the
    // handler ran in this test.
    g_box_thread = std::thread::id();
    // The asker owns a share of the answer, so a detached asker can still write to it after this
    // test has returned. 0 means not answered yet.
    auto answer = std::make_shared<std::atomic<int>>(0);
    std::thread asker([answer] { *answer = window_message_box(0, "Fatal Error text", "Fatal Error", mb_yes_no); });
    window_msg m;
    for (int i = 0; i < 20000 && answer->load() == 0; ++i) {
        // Peeking alone must show the box; nothing is fetched or dispatched here.
        window_peek_message(&m);
        if (answer->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (answer->load() == 0) {
        // Joining would block for good, and destroying a thread that is still joinable ends the
        // program, which leaves detaching.
        asker.detach();  // it waits for a box no one shows; the test has failed
        FAIL() << "the box was never shown";
    }
    asker.join();
    EXPECT_EQ(answer->load(), id_yes);
    EXPECT_EQ(g_box_thread, std::this_thread::get_id());
}
