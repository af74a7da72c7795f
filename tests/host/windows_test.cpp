// The window procedures driven by messages, and window creation on the X server.
#include "diagnostics/memory.h"
#include "host/cls_app.h"
#include "host/frame_timer.h"
#include "host/input.h"
#include "host/command_line.h"
#include "host/windows.h"
#include "tests/host/host_fixture.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The windows here are bare handles with a procedure attached, so messages reach the real window
// procedures without a display. The fixture starts each test with no main window, no dialog and no
// input record.
class host_windows : public testing::Test {
protected:
    void SetUp() override
    {
        saved = *g_host;
        g_host->application = &app;
        g_host->timer = &timer;
        g_host->input = nullptr;
        g_host->main_window = 0;
        g_host->settings_dialog = 0;
        g_host->back_buffer_width = 640;
        g_host->back_buffer_height = 480;
        g_host->last_size_state = size_restored;
        quit_posted();
    }
    // The window goes first, while its handle is still set, which already runs end_run. The second
    // end_run serves tests that have no main window left but may still have other parts of a run,
    // so it must do no harm when there is nothing to end.
    void TearDown() override
    {
        if (g_host->main_window) window_destroy(g_host->main_window);
        end_run();
        quit_posted();
        window_set_screen_saver_running(false);
        host_settings& h = *g_host;
        // The saved copy may be older than the registration of the classes. Restoring it whole
        // would bring back the old values and make the host forget classes it has already
        // registered.
        const uint16_t main_class = h.main_window_class, extra_class = h.extra_window_class;
        h = saved;
        // Classes stay registered for the process, as the system keeps them.
        h.main_window_class = main_class;
        h.extra_window_class = extra_class;
    }

    // Makes w the main window as far as the host can tell: a procedure to receive messages and the
    // handle in g_host. No window is created.
    window_handle procedure_window(window_handle w)
    {
        window_set_procedure(w, main_window_procedure);
        g_host->main_window = w;
        return w;
    }

    host_settings saved;
    counting_app app;
    frame_timer timer{};
};

// ---------------------------------------------------------------------------
// Main window procedure

TEST_F(host_windows, size_messages_row_by_row)
{
    // One size message: the state before it, the message itself, and what must be true afterwards.
    struct size_row {
        const char* name;
        int32_t last_state;
        uint32_t type;
        uint32_t width, height;
        int minimized, resizes;
        int32_t back_width, back_height;  // expected afterwards (starts at 800 x 600)
        int32_t last_after;
        int32_t placement;  // -1: none set
    };
    // A plain restore or a maximize takes its size from the message. A restore that follows
    // another state does not: after maximized the window gets its normal placement and the back
    // buffer becomes 640 x 480, and after minimized it is placed maximized and the back buffer
    // stays at 800 x 600. In both, the 1000 x 700 of the message is ignored. A minimize keeps the
    // size and tells the application through on_minimized alone.
    const size_row rows[] = {
        {"minimized", size_restored, size_minimized, 0, 0, 1, 0, 800, 600, size_minimized, -1},
        {"restored after maximized", size_maximized, size_restored, 1000, 700, 0, 1, 640, 480, size_restored,
         sw_shownormal},
        {"restored after minimized", size_minimized, size_restored, 1000, 700, 0, 1, 800, 600, size_restored,
         sw_showmaximized},
        {"restored", size_restored, size_restored, 1024, 768, 0, 1, 1024, 768, size_restored, -1},
        {"maximized", size_restored, size_maximized, 1280, 994, 0, 1, 1280, 994, size_maximized, -1},
    };
    window_handle w = 0xA100;
    for (const size_row& row : rows) {
        // A new handle for each row, from 0xA101 on, so that a placement set by one row is not
        // found by the next.
        procedure_window(++w);
        app.minimized = app.resizes = 0;
        g_host->back_buffer_width = 800;
        g_host->back_buffer_height = 600;
        g_host->last_size_state = row.last_state;
        EXPECT_EQ(window_send(w, wm_size, row.type, pack_low_high(row.width, row.height)), 0) << row.name;
        EXPECT_EQ(app.minimized, row.minimized) << row.name;
        EXPECT_EQ(app.resizes, row.resizes) << row.name;
        EXPECT_EQ(g_host->back_buffer_width, row.back_width) << row.name;
        EXPECT_EQ(g_host->back_buffer_height, row.back_height) << row.name;
        EXPECT_EQ(g_host->last_size_state, row.last_after) << row.name;
        window_placement p{};
        // A handle without a placement makes window_get_placement fail, which is how "none set" is
        // recognised.
        if (row.placement < 0) {
            EXPECT_FALSE(window_get_placement(w, &p)) << row.name;
        } else {
            ASSERT_TRUE(window_get_placement(w, &p)) << row.name;
            EXPECT_EQ(p.show, row.placement) << row.name;
            const screen_rect normal = interactive_normal_rect();
            EXPECT_EQ(p.normal.left, normal.left) << row.name;
            EXPECT_EQ(p.normal.bottom, normal.bottom) << row.name;
        }
        window_forget(w);
    }
    // The last handle has been forgotten, so TearDown must not find it and try to destroy it.
    g_host->main_window = 0;
}

TEST_F(host_windows, normal_placement_is_a_640_by_480_client_area_at_100_100)
{
    const screen_rect r = interactive_normal_rect();
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    // The corner at (100, 100) belongs to the whole window, so the frame of both sides is added to
    // the right edge: with a frame width of 4 it would be 740 + 8 = 748. The bottom edge gets the
    // caption as well, once.
    EXPECT_EQ(r.right, 740 + 2 * window_system_metric(sm_cxframe));
    EXPECT_EQ(r.bottom, 580 + 2 * window_system_metric(sm_cyframe) + window_system_metric(sm_cycaption));
}

// The close message destroys the window inside the call, and the destruction ends the run. The
// saver and the preview then post a quit message; the settings do not, since their dialog has to
// go on.
TEST_F(host_windows, close_request_destroys_without_asking_and_ends_the_run_by_mode)
{
    const run_mode modes[] = {run_saver, run_preview, run_settings};
    for (run_mode mode : modes) {
        g_host->mode = mode;
        const window_handle dialog = 0xA201;
        g_host->settings_dialog = mode == run_settings ? dialog : 0;
        // Disabled beforehand, as it is while an interactive window is open, so that the enabling
        // by the host can be seen.
        window_enable(dialog, false);
        // The same handle serves all modes. It is unknown after each close, and this call makes it
        // known again.
        const window_handle w = procedure_window(0xA200);
        app.releases = 0;
        EXPECT_EQ(window_send(w, wm_close, 0, 0), 0) << mode;
        EXPECT_FALSE(window_is_known(w)) << mode;
        EXPECT_EQ(g_host->main_window, 0u) << mode;
        EXPECT_EQ(app.releases, 1) << mode << ": the run was torn down once";
        // The check empties the queue too, so each mode is judged by its own messages.
        EXPECT_EQ(quit_posted(), mode != run_settings) << mode;
        if (mode == run_settings) {
            EXPECT_TRUE(window_is_enabled(dialog)) << "the dialog is enabled again";
        }
        // The enabled state belongs to the handle and not to g_host, so the modes that leave the
        // dialog disabled are put right here.
        window_enable(dialog, true);
    }
    g_host->settings_dialog = 0;
}

// The handle in g_host tells the destroy message whether the run is still to be ended. With it at
// 0 the tear-down is skipped, so release is not called a second time, but the message loop still
// gets its quit message.
TEST_F(host_windows, destroy_runs_end_run_only_while_the_handle_is_set)
{
    g_host->mode = run_saver;
    const window_handle w = procedure_window(0xA300);
    g_host->main_window = 0;  // already torn down by someone else
    window_destroy(w);
    EXPECT_EQ(app.releases, 0);
    EXPECT_TRUE(quit_posted()) << "the quit message still comes";
}

TEST_F(host_windows, system_keys_are_ignored)
{
    const window_handle w = procedure_window(0xA400);
    // Alt+F4 would close a window through the default handling.
    EXPECT_EQ(window_send(w, wm_syskeydown, 0x73, static_cast<std::intptr_t>(1u << 29)), 0);
    EXPECT_TRUE(window_is_known(w));
    EXPECT_EQ(g_host->main_window, w);
    EXPECT_FALSE(quit_posted());
}

// An extra window hands its messages to the same input code as the main window. Positions are
// scaled by the main back buffer and not by the extra window's own size.
TEST_F(host_windows, extra_windows_pass_input_on_in_the_main_window_scale)
{
    keyboard_machine machine{true, true, {}};
    keyboard_set_machine(&machine);
    g_host->mode = run_saver;
    const window_handle main = procedure_window(0xA500);
    g_host->input = input_setup(static_cast<input_state*>(mem_alloc_or_throw(sizeof(input_state))));
    const window_handle extra = 0xA501;
    window_set_procedure(extra, extra_window_procedure);
    g_host->back_buffer_width = 1280;
    g_host->back_buffer_height = 1024;

    // Halfway across 1280 and halfway down 1024 is (320, 240) in the mouse space. That is 400
    // units from the start position in saver mode, but the timer stands at 0, and movements in the
    // first five seconds do not end the saver.
    EXPECT_EQ(window_send(extra, wm_mousemove, 0, pack_low_high(640, 512)), 0);
    EXPECT_FLOAT_EQ(g_host->input->mouse_position.x, 320.0f);
    EXPECT_FLOAT_EQ(g_host->input->mouse_position.y, 240.0f);
    EXPECT_EQ(window_send(extra, wm_keydown, 'A', 0), 0);
    EXPECT_FALSE(window_is_known(main)) << "a key on another monitor ends the saver too";
    EXPECT_EQ(g_host->input, nullptr);
    EXPECT_TRUE(quit_posted());
    // This handle was not entered in g_host->extra_windows, so ending the run does not remove it.
    window_forget(extra);
    keyboard_set_machine(nullptr);
}

// ---------------------------------------------------------------------------
// Creation on the X server

class host_windows_on_display : public host_windows {
protected:
    void SetUp() override
    {
        display_metrics metrics{};
        // The skip returns from SetUp before the base class has saved anything. TearDown depends
        // on this order.
        if (!window_display_metrics(&metrics)) GTEST_SKIP() << "no display";
        host_windows::SetUp();
        saved_monitors = g_monitors;
        g_host->screen_width = metrics.width;
        g_host->screen_height = metrics.height;
        g_host->parent_window = 0;
        // Starts from a single monitor of the real screen size; tests that need more add them to
        // the list.
        g_monitors.count = 1;
        g_monitors.rects[0] = screen_rect{0, 0, metrics.width, metrics.height};
    }
    void TearDown() override
    {
        // After a skip neither saved copy was filled, and restoring them would overwrite the
        // host's settings with empty ones.
        if (IsSkipped()) return;
        // The base class closes the windows first, while the monitor list still matches the one
        // they were created from.
        host_windows::TearDown();
        g_monitors = saved_monitors;
    }
    monitor_list saved_monitors;
};

// Creating the saver window also sets up the input, marks the screen saver as running and makes
// the window active. Closing it undoes the run and posts the quit message.
TEST_F(host_windows_on_display, full_screen_saver_on_one_monitor)
{
    g_host->mode = run_saver;
    create_saver_window(0);
    ASSERT_NE(g_host->main_window, 0u);
    EXPECT_EQ(g_host->quit, 0);
    screen_rect r{};
    ASSERT_TRUE(window_get_rect(g_host->main_window, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, g_host->screen_width);
    EXPECT_EQ(r.bottom, g_host->screen_height);
    // The back buffer was 640 x 480 before, so the new size shows that the window's size message
    // reached the main procedure during creation.
    EXPECT_EQ(g_host->back_buffer_width, g_host->screen_width) << "the first size message resized the back buffer";
    EXPECT_EQ(g_host->back_buffer_height, g_host->screen_height);
    EXPECT_NE(g_host->input, nullptr);
    EXPECT_TRUE(window_screen_saver_running());
    for (window_handle e : g_host->extra_windows) EXPECT_EQ(e, 0u);
    EXPECT_EQ(window_active(), g_host->main_window);

    window_send(g_host->main_window, wm_close, 0, 0);
    EXPECT_EQ(g_host->main_window, 0u);
    EXPECT_EQ(g_host->input, nullptr);
    EXPECT_TRUE(quit_posted());
}

TEST_F(host_windows_on_display, extra_windows_cover_every_monitor_but_the_primary)
{
    g_host->mode = run_saver;
    g_monitors.count = 3;
    // Monitor 1 starts where the primary ends, and monitor 2 has a negative left edge, so window
    // positions must keep their sign. Neither needs to exist on the real display.
    g_monitors.rects[1] = screen_rect{g_host->screen_width, 0, g_host->screen_width + 800, 600};
    g_monitors.rects[2] = screen_rect{-1024, 100, 0, 868};  // left of the primary
    create_saver_window(0);
    ASSERT_NE(g_host->main_window, 0u);
    // Extra windows are stored under the index of their monitor, so the primary's place stays 0
    // and is not filled by the next one.
    EXPECT_EQ(g_host->extra_windows[0], 0u);
    for (int i = 1; i <= 2; ++i) {
        ASSERT_NE(g_host->extra_windows[i], 0u) << i;
        screen_rect r{};
        ASSERT_TRUE(window_get_rect(g_host->extra_windows[i], &r));
        EXPECT_EQ(r.left, g_monitors.rects[i].left) << i;
        EXPECT_EQ(r.top, g_monitors.rects[i].top) << i;
        EXPECT_EQ(r.right, g_monitors.rects[i].right) << i;
        EXPECT_EQ(r.bottom, g_monitors.rects[i].bottom) << i;
    }
    // Copied because end_run sets the slot to 0 when it destroys the window.
    const window_handle extra = g_host->extra_windows[1];
    end_run();
    EXPECT_FALSE(window_is_known(extra));
    EXPECT_EQ(g_host->extra_windows[1], 0u);
}

// A desktop may put its primary monitor anywhere: the saver covers it, and the
// monitor at (0, 0) gets an extra window like any other.
TEST_F(host_windows_on_display, the_saver_covers_the_primary_monitor_wherever_it_is)
{
    g_host->mode = run_saver;
    g_monitors.count = 2;
    // The monitor at the origin is 800 x 600 and comes first, while the primary has the real
    // screen size and starts at x = 800. A saver placed at (0, 0), or on the first monitor of the
    // list, would fail here.
    g_monitors.rects[0] = screen_rect{0, 0, 800, 600};
    g_monitors.rects[1] = screen_rect{800, 0, 800 + g_host->screen_width, g_host->screen_height};
    g_monitors.primary = 1;
    create_saver_window(0);
    ASSERT_NE(g_host->main_window, 0u);
    screen_rect r{};
    ASSERT_TRUE(window_get_rect(g_host->main_window, &r));
    EXPECT_EQ(r.left, 800);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, g_host->screen_width);
    ASSERT_NE(g_host->extra_windows[0], 0u);
    // Now slot 1 is the empty one, as it belongs to the primary.
    EXPECT_EQ(g_host->extra_windows[1], 0u);
    ASSERT_TRUE(window_get_rect(g_host->extra_windows[0], &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 800);
}

// The rectangle the system reports is looked for first, then one whose corner is at (0, 0). When
// neither is in the list the index is 0.
TEST_F(host_windows_on_display, the_primary_is_the_systems_else_the_one_at_the_origin)
{
    screen_rect primary{};
    ASSERT_TRUE(window_primary_monitor(&primary));
    const screen_rect elsewhere{5000, 0, 5800, 600}, origin{0, 0, 640, 480};
    const struct {
        std::vector<screen_rect> rects;
        int32_t index;
    } cases[] = {
        {{elsewhere, origin, primary}, 2},
        {{primary, elsewhere}, 0},
        {{elsewhere, origin}, 1},
        {{elsewhere}, 0},
        {{}, 0},
    };
    for (const auto& c : cases) {
        monitor_list list{};
        for (const screen_rect& r : c.rects) list.rects[list.count++] = r;
        EXPECT_EQ(primary_monitor_index(list), c.index) << c.rects.size() << " monitors";
    }
}

// The second monitor is there to be covered, yet a preview leaves it alone even when it has no
// parent and creates a window of its own.
TEST_F(host_windows_on_display, a_preview_without_parent_has_no_extra_windows)
{
    g_host->mode = run_preview;
    g_monitors.count = 2;
    g_monitors.rects[1] = screen_rect{g_host->screen_width, 0, g_host->screen_width + 800, 600};
    create_saver_window(0);
    ASSERT_NE(g_host->main_window, 0u);
    for (window_handle e : g_host->extra_windows) EXPECT_EQ(e, 0u);
}

TEST_F(host_windows_on_display, interactive_window_disables_the_dialog_until_it_closes)
{
    g_host->mode = run_settings;
    const window_handle dialog = 0xA600;
    g_host->settings_dialog = dialog;
    // The dialog is disabled here and enabled again when the window's run ends. The window is no
    // screen saver, so the running mark stays off.
    create_interactive_window();
    ASSERT_NE(g_host->main_window, 0u);
    EXPECT_FALSE(window_is_enabled(dialog));
    EXPECT_NE(g_host->input, nullptr);
    EXPECT_FALSE(window_screen_saver_running());
    window_placement p{};
    ASSERT_TRUE(window_get_placement(g_host->main_window, &p));
    EXPECT_EQ(p.show, sw_shownormal);
    EXPECT_EQ(p.normal.left, 100);
    EXPECT_EQ(p.normal.top, 100);
    // The window rectangle of a 640 x 480 client area, by the system's frame and
    // caption metrics.
    EXPECT_EQ(p.normal.right - p.normal.left, 640 + 2 * window_system_metric(sm_cxframe));
    EXPECT_EQ(p.normal.bottom - p.normal.top,
              480 + 2 * window_system_metric(sm_cyframe) + window_system_metric(sm_cycaption));

    window_send(g_host->main_window, wm_close, 0, 0);
    EXPECT_EQ(g_host->main_window, 0u);
    EXPECT_TRUE(window_is_enabled(dialog));
    EXPECT_FALSE(quit_posted()) << "the settings go on";
    g_host->settings_dialog = 0;
}

std::string g_box_text, g_box_caption;
// Plain globals, because the box handler is an ordinary function and has no object to write to.
// They keep their values between tests, so a test that expects no box clears the caption first.
uint32_t g_box_flags;

int record_box(window_handle, const char* text, const char* caption, uint32_t flags)
{
    g_box_text = text;
    g_box_caption = caption;
    g_box_flags = flags;
    // The low four bits of the flags hold the kind of buttons and the icon lies above them, so the
    // mask makes a yes/no box with a warning icon compare equal to mb_yes_no. The answer no keeps
    // the host from opening the download.
    return (flags & 0x0Fu) == mb_yes_no ? id_no : id_ok;  // as the test program answers boxes
}

// Under a screen-saver host nobody is at the screen to answer: the run just ends.
TEST_F(host_windows_on_display, a_hosted_saver_whose_device_fails_ends_without_asking)
{
    // The input object is available but no keyboard is attached, so input set-up fails while the
    // saver window is being created.
    keyboard_machine machine{true, false, {}};
    keyboard_set_machine(&machine);
    scoped_box_handler boxes(record_box);
    g_box_caption.clear();
    g_host->mode = run_saver;
    g_host->hosted = 1;
    std::string thrown;
    try {
        create_saver_window(0);
    } catch (const char* text) {
        thrown = text;
    }
    keyboard_set_machine(nullptr);
    g_host->hosted = 0;
    EXPECT_EQ(thrown, "its over");
    // Still empty means record_box was not called. The program ends by the same exception as with
    // a box, so the caption is what tells the two apart.
    EXPECT_EQ(g_box_caption, "") << "a box no one can answer";
    EXPECT_EQ(g_host->input, nullptr);
}

// The host took its window away while the device was being made: the run ends
// as the window's going would end it, with no crash report.
TEST_F(host_windows_on_display, a_hosted_saver_whose_host_window_went_ends_quietly)
{
    keyboard_machine machine{true, false, {}};
    keyboard_set_machine(&machine);
    scoped_box_handler boxes(record_box);
    g_box_caption.clear();
    g_host->mode = run_saver;
    g_host->hosted = 1;
    // Cleared so that the 1 expected below must come from create_saver_window.
    g_host->quit = 0;
    window_class host_class{0, window_default_procedure, nullptr, resource_none, cursor_arrow, background_none,
                            "host stand-in"};
    window_register_class(&host_class);
    const window_handle host_window = window_create("host stand-in", "host", ws_popup, 0, 0, 320, 240, 0);
    ASSERT_NE(host_window, 0u);
    g_host->parent_window = host_window;
    // The parent handle in g_host now names a window that no longer exists. The input failure that
    // follows therefore counts as the host's window having gone, and it sets quit instead of
    // throwing.
    window_destroy(host_window);
    EXPECT_NO_THROW(create_saver_window(0));
    keyboard_set_machine(nullptr);
    g_host->hosted = 0;
    g_host->parent_window = 0;
    EXPECT_EQ(g_host->quit, 1);
    // Cleared again once checked, as a set quit would mean the end of the program to whatever runs
    // next.
    g_host->quit = 0;
    EXPECT_EQ(g_box_caption, "");
    EXPECT_EQ(g_host->input, nullptr);
}

// The same failure without a host: the user is asked first, and the program then ends by the
// exception even though the answer is no.
TEST_F(host_windows_on_display, failing_input_offers_the_download_and_ends_the_program)
{
    keyboard_machine machine{true, false, {}};
    keyboard_set_machine(&machine);
    scoped_box_handler boxes(record_box);
    g_host->mode = run_saver;
    std::string thrown;
    try {
        create_saver_window(0);
    } catch (const char* text) {
        thrown = text;
    }
    keyboard_set_machine(nullptr);
    EXPECT_EQ(thrown, "its over");
    EXPECT_EQ(g_box_caption, "Need New DirectX");
    // The whole text is compared, with the address taken from the host's own constant so that the
    // two cannot differ.
    EXPECT_EQ(g_box_text, std::string("You need updated DirectX get it Free From\n") + g_directx_download_address +
                              "\nWould you like to go there now?");
    EXPECT_EQ(g_box_flags, static_cast<uint32_t>(mb_yes_no | mb_icon_warning));
    EXPECT_EQ(g_host->input, nullptr);
    // A successful creation turns this mark on, so a failed one must leave it off.
    EXPECT_FALSE(window_screen_saver_running());
}

}  // namespace
