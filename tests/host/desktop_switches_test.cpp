/*
 * Checks how desktop arguments and the XSCREENSAVER_WINDOW value together select run, help,
 * version or refusal, and which window a hosted run gets. Each table row hands both to
 * parse_desktop_switches and compares the result field by field. The variable's value is passed as
 * a parameter, so the rows need no change to the real environment.
 */
#include "host/desktop_switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct desktop_case {
    std::vector<const char*> arguments;
    const char* saver_window;  // XSCREENSAVER_WINDOW, null when unset
    desktop_action action;
    bool hosted;
    // True only when "-root" comes with no window number: with the variable unset the window stays
    // 0, with "0x1e00007" that window is used and this is false.
    bool root_window;
    // Decimal and 0x forms are both read, so "0x2a" is 2 * 16 + 10 = 42. An explicit "-window-id"
    // beats the variable: 77 wins over "0x99".
    window_handle window;
};

const desktop_case k_cases[] = {
    // The system's own switches pass through untouched.
    {{}, nullptr, desktop_run, false, false, 0},
    {{"/s"}, nullptr, desktop_run, false, false, 0},
    {{"/p", "1234"}, nullptr, desktop_run, false, false, 0},
    {{"-x"}, nullptr, desktop_run, false, false, 0},
    // XScreenSaver's ways of starting a saver.
    {{"-root"}, "0x1e00007", desktop_run, true, false, 0x1e00007},
    {{"--root"}, "31457287", desktop_run, true, false, 31457287},
    {{"-root"}, nullptr, desktop_run, true, true, 0},
    {{}, "0x400001", desktop_run, true, false, 0x400001},
    {{"-window-id", "0x2a"}, nullptr, desktop_run, true, false, 42},
    {{"--window-id", "77"}, "0x99", desktop_run, true, false, 77},
    {{"-root", "-window-id", "5"}, "0x99", desktop_run, true, false, 5},
    // With a switch of the system's the variable is the host's business, not ours.
    {{"/c"}, "0x400001", desktop_run, false, false, 0},
    {{"/c"}, "garbage", desktop_run, false, false, 0},
    // Help and version win over everything.
    {{"-root", "--help"}, "0x1", desktop_help, false, false, 0},
    {{"-h"}, nullptr, desktop_help, false, false, 0},
    {{"/s", "--version"}, nullptr, desktop_version, false, false, 0},
    // What cannot be a window is refused, not guessed at.
    {{"-window-id"}, nullptr, desktop_bad, false, false, 0},
    {{"-window-id", "0x"}, nullptr, desktop_bad, false, false, 0},
    {{"-window-id", "12ab"}, nullptr, desktop_bad, false, false, 0},
    {{"-window-id", "0"}, nullptr, desktop_bad, false, false, 0},
    {{"-window-id", "99999999999"}, nullptr, desktop_bad, false, false, 0},
    {{"-root"}, "window", desktop_bad, false, false, 0},
    {{}, "0xZZ", desktop_bad, false, false, 0},
};

std::string describe(const desktop_case& c)
{
    std::string text;
    for (const char* a : c.arguments) text += std::string(a) + " ";
    return text + "with XSCREENSAVER_WINDOW=" + (c.saver_window ? c.saver_window : "(unset)");
}

TEST(desktop_switches, table)
{
    for (const desktop_case& c : k_cases) {
        // For a row without arguments the count is 0 and data() may be null, so the parser must go
        // by the count.
        const desktop_switches d =
            parse_desktop_switches(static_cast<int>(c.arguments.size()), c.arguments.data(), c.saver_window);
        EXPECT_EQ(d.action, c.action) << describe(c);
        EXPECT_EQ(d.hosted, c.hosted) << describe(c);
        EXPECT_EQ(d.root_window, c.root_window) << describe(c);
        EXPECT_EQ(d.window, c.window) << describe(c);
        // Holds in both directions: a refusal must carry a problem text, and each other action
        // must leave it empty.
        EXPECT_EQ(d.action == desktop_bad, d.problem[0] != 0) << describe(c);
    }
}

TEST(desktop_switches, usage_names_every_switch)
{
    // This list is kept by hand, apart from the table, so a new switch needs its own entry here.
    for (const char* s : {"/s", "/c", "/p", "/i", "/a", "-root", "--root", "-window-id", "--help", "--version"})
        EXPECT_NE(std::string(k_usage_text).find(s), std::string::npos) << s;
}

}  // namespace
