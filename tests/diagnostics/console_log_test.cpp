/*
 * Checks the console log: a ring of coloured lines, the copy of them in a file, and the dump of
 * the ring as HTML. The fixture installs its own log as g_host->log, where log_info, log_warning
 * and log_error find it, and puts the former one back afterwards. A test has to open the log file
 * before it logs, since nothing is recorded without one.
 */
#include "diagnostics/console_log.h"

#include "diagnostics/memory.h"
#include "host/host_settings.h"
#include "tests/config/config_test_util.h"
#include "tests/test_support.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct log_fixture : testing::Test {
    // calloc zeroes the whole log, so next is 0 and the lines are empty before the first call.
    // Memory from calloc has to go back through std::free, not delete.
    console_log* log = static_cast<console_log*>(std::calloc(1, sizeof(console_log)));
    console_log* saved = nullptr;
    temp_folder folder;
    const std::string log_path = folder / "log.txt";
    void SetUp() override
    {
        saved = g_host->log;
        g_host->log = log;
    }
    void TearDown() override
    {
        // The shared pointer is restored first, so nothing can log into memory that is about to be
        // freed.
        g_host->log = saved;
        // Some tests have closed the file already and one never opens it, so log_close_file has to
        // accept both.
        log_close_file(log);
        std::free(log);
    }
    std::string dump()
    {
        const std::string path = folder / "dump.htm";
        os_file f = os_file_create_write_through(path.c_str());
        console_dump(f, log);
        os_file_close(f);
        std::size_t size = 0;
        char* text = static_cast<char*>(os_read_file(path.c_str(), 1 << 24, &size));
        // Built from the reported size, so the comparison covers every byte of the dump.
        std::string result(text, size);
        mem_free(text);
        return result;
    }
};

const char* const k_header = "<font color=\"#FFFFFF\"><br>Console DUMP<br></font>";

TEST_F(log_fixture, without_a_file_nothing_is_recorded)
{
    log_info("hello %d", 1);
    log_error("bad");
    EXPECT_EQ(log->next, 0);
    EXPECT_EQ(log->lines[0][0], 0);
    EXPECT_EQ(dump(), k_header);
}

TEST_F(log_fixture, levels_prefixes_colours_and_the_cut)
{
    ASSERT_TRUE(log_open_file(log, log_path.c_str()));
    log_info("plain %s", "line");
    log_warning("careful");
    log_error("%s", std::string(200, 'x').c_str());
    EXPECT_STREQ(log->lines[0], "plain line");
    EXPECT_STREQ(log->lines[1], "WARNING: careful");
    // The prefix counts towards the cut: 7 characters of "ERROR: " and 102 of the 200 x's make
    // 109.
    EXPECT_EQ(std::string(log->lines[2]), "ERROR: " + std::string(102, 'x'));
    // Colours are held as red, green, blue: FF, FF, 00 here becomes #FFFF00 in the dump.
    EXPECT_EQ(log->colours[1][0], 0xFF);
    EXPECT_EQ(log->colours[1][1], 0xFF);
    EXPECT_EQ(log->colours[1][2], 0x00);
    EXPECT_EQ(log->colours[2][1], 0x00);
    EXPECT_EQ(log->next, 3);
    EXPECT_EQ(dump(), std::string(k_header) + "<font color=\"#FFFFFF\">plain line<br></font>" +
                          "<font color=\"#FFFF00\">WARNING: careful<br></font>" +
                          "<font color=\"#FF0000\">ERROR: " + std::string(102, 'x') + "<br></font>");
}

// A picture's name is the user's: a line break in it cannot start a line of its
// own, and what looks like markup stays text in the report.
TEST_F(log_fixture, names_cannot_forge_lines_or_markup)
{
    ASSERT_TRUE(log_open_file(log, log_path.c_str()));
    log_warning("can't open %s", "a.jpg\nERROR: forged\r\x1b[31m\tb<i>&.jpg");
    log_close_file(log);
    // Line breaks and the escape character are stored as visible text, while the tab and the
    // markup characters stay as they are; only the dump turns < > & into entities.
    EXPECT_STREQ(log->lines[0], "WARNING: can't open a.jpg\\nERROR: forged\\r\\x1b[31m\tb<i>&.jpg");
    EXPECT_EQ(read_bytes(log_path), std::string(log->lines[0]) + "\n");
    EXPECT_EQ(dump(), std::string(k_header) + "<font color=\"#FFFF00\">WARNING: can't open "
                                               "a.jpg\\nERROR: forged\\r\\x1b[31m\tb&lt;i&gt;&amp;.jpg<br></font>");
}

TEST_F(log_fixture, ring_wraps_after_a_thousand_lines)
{
    ASSERT_TRUE(log_open_file(log, log_path.c_str()));
    for (int i = 1; i <= 1001; ++i) log_info("line %d", i);
    EXPECT_STREQ(log->lines[0], "line 1001");
    EXPECT_EQ(log->next, 1);
    const std::string d = dump();
    const std::string first = "<font color=\"#FFFFFF\">line 2<br></font>";
    EXPECT_EQ(d.compare(std::strlen(k_header), first.size(), first), 0);
    EXPECT_NE(d.find("line 1001<br></font>"), std::string::npos);
    EXPECT_EQ(d.find(">line 1<br>"), std::string::npos);
}

// A line feed alone ends each line, on every platform.
TEST_F(log_fixture, lines_also_reach_the_file)
{
    ASSERT_TRUE(log_open_file(log, log_path.c_str()));
    log_warning("w %d", 7);
    log_info("x");
    log_close_file(log);
    EXPECT_EQ(read_bytes(log_path), "WARNING: w 7\nx\n");
}

}  // namespace
