/*
 * Checks how a saver command line turns into a run mode and a parent window number, and what the
 * user is told when installing fails. Table rows go through parse_switches, and the number reader
 * is also called directly. The install test swaps in a box handler that records its call in two
 * statics, which the test reads afterwards.
 */
#include "host/command_line.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The last switch decides: "/s /p 77" gives preview with parent 77, while "/p 77 /s" gives
// run_saver with parent 0, so the earlier number is dropped too.
struct switch_case {
    const char* command_line;
    run_mode mode;
    window_handle parent;
};

// No window of class "Scrprev" exists in the test session, so it reads as none.
const switch_case k_cases[] = {
    {"", run_settings, 0},
    {"no switch at all", run_settings, 0},
    {"/c", run_settings, 0},
    {"/c:1234", run_settings, 0},
    {"/c 1234", run_settings, 1234},
    {"/C 1234", run_settings, 1234},
    {"/p 1234", run_preview, 1234},
    {"/P 1234", run_preview, 1234},
    {"/p\t 42", run_preview, 42},
    {"/s", run_saver, 0},
    {"/S", run_saver, 0},
    {"/s /p 77", run_preview, 77},
    {"/p 77 /s", run_saver, 0},
    {"/p scrprev", run_preview, 0},
    {"/p", run_preview, 0},
    {"/p x12", run_preview, 0},
    {"/x", run_settings, 0},
    {"/x 55", run_settings, 55},
    {"/a", run_none, 0},
    {"/a 99", run_none, 99},
    {"/s/", run_saver, 0},
    {"/", run_settings, 0},
};

TEST(command_line, switch_table)
{
    for (const switch_case& c : k_cases) {
        const switch_result r = parse_switches(c.command_line);
        EXPECT_EQ(r.mode, c.mode) << "\"" << c.command_line << "\"";
        EXPECT_EQ(r.parent, c.parent) << "\"" << c.command_line << "\"";
        // Both "/a" and "/i" end in run_none; this flag is what tells them apart.
        EXPECT_FALSE(r.install) << "\"" << c.command_line << "\"";
    }
}

TEST(command_line, install_switch_ends_in_run_none)
{
    const switch_result r = parse_switches("/i");
    EXPECT_EQ(r.mode, run_none);
    EXPECT_TRUE(r.install);
    EXPECT_EQ(parse_switches("/I /s").mode, run_saver);
}

TEST(command_line, parent_number_reading)
{
    // This is 2^32 - 1, so the value must not pass through a signed 32-bit integer on the way.
    EXPECT_EQ(parse_parent_window("  4294967295"), 4294967295u);
    EXPECT_EQ(parse_parent_window("12abc"), 12u);
    EXPECT_EQ(parse_parent_window(""), 0u);
    // The minus sign is not a digit, so reading stops before any number and gives 0.
    EXPECT_EQ(parse_parent_window("-5"), 0u);
}

static int g_boxes;
static char g_last_text[1024];
static int count_box(window_handle, const char* text, const char* caption, uint32_t flags)
{
    ++g_boxes;
    snprintf(g_last_text, sizeof g_last_text, "%s|%s|%u", text, caption, flags);
    return id_ok;
}

// Installing goes through the desktop's screen-saver host; on a machine without
// one (Linux without XScreenSaver, Windows without a .scr file beside the
// program, as the test program has none) the user is told, in the box the
// system has for it.
TEST(command_line, install_tells_the_user_when_it_cannot)
{
    temp_folder home;
    // HOME and PATH share one empty folder, so a PATH lookup finds no program there and a file
    // left in the home folder fails the last check.
    const std::string folder = home.path.string();
    scoped_environment home_variable("HOME", folder.c_str());
    scoped_environment no_programs("PATH", folder.c_str());
    scoped_box_handler boxes(count_box);
    g_boxes = 0;
    EXPECT_FALSE(install_as_default_saver());
    EXPECT_EQ(g_boxes, 1);
    const std::string text = g_last_text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Could Not Install Wavelume As The Default Screensaver", 0), 0u) << text;
#ifndef _WIN32
    EXPECT_EQ(text.rfind("Could Not Install Wavelume As The Default Screensaver\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("XScreenSaver"), std::string::npos) << text;
#endif
    EXPECT_EQ(text.substr(text.size() - 9), "|ERROR|16") << text;
    EXPECT_TRUE(std::filesystem::is_empty(home.path));
}

}  // namespace
