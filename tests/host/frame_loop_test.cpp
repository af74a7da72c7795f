/*
 * Runs frame_loop and end_run with a counting application and made-up window handles instead of
 * real windows. Messages posted before the loop starts go to a recording procedure until the quit
 * message ends it. The tests borrow the shared g_host, so its application and timer pointers,
 * which lead to locals here, must be put back before the test returns.
 */
#include "host/cls_app.h"
#include "host/frame_timer.h"
#include "tests/host/host_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<uint32_t> g_seen;

window_result recording_procedure(window_handle, uint32_t message, std::uintptr_t, std::intptr_t)
{
    g_seen.push_back(message);
    return 0;
}

TEST(frame_loop, pumps_main_window_messages_until_quit)
{
    counting_app app;
    cls_app* saved_app = g_host->application;
    g_host->application = &app;
    const window_handle main = 0x5001;
    window_set_procedure(main, recording_procedure);
    g_host->main_window = main;
    frame_timer timer{};
    frame_timer* saved_timer = g_host->timer;
    g_host->timer = &timer;
    g_seen.clear();

    window_post_message(main, wm_keydown, 'A', 0);
    window_post_message(main, wm_char, 'a', 0);
    window_post_quit(0);
    frame_loop();
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{wm_keydown, wm_char}));

    // Tearing down twice: the window is destroyed once, its handle cleared.
    end_run();
    end_run();
    EXPECT_EQ(g_host->main_window, 0u);
    EXPECT_EQ(g_seen.back(), static_cast<uint32_t>(wm_destroy));
    EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), static_cast<uint32_t>(wm_destroy)), 1);
    EXPECT_EQ(app.releases, 2);  // release itself finds nothing to do the second time

    g_host->timer = saved_timer;
    g_host->application = saved_app;
}

TEST(frame_loop, returns_at_once_without_windows_or_with_quit)
{
    ASSERT_EQ(g_host->main_window, 0u);
    ASSERT_EQ(g_host->settings_dialog, 0u);
    frame_loop();  // nothing to run: must not block
    // With a window set, the quit flag alone has to end the loop: no quit message is posted here
    // to do it.
    g_host->quit = 1;
    g_host->main_window = 0x5002;
    frame_loop();
    g_host->main_window = 0;
    g_host->quit = 0;
}

}  // namespace
