/*
 * Checks that the help page is looked for beside the program first and in the share folder second,
 * with the path beside the program as the answer when neither place has a page. A parameterised
 * test builds each layout in a temporary folder; the plain tests cover a buffer that is too small
 * and the path of the running program. The lookup is given the program's path as text, and no
 * program file is created for it.
 */
#include "dialogs/help_file.h"

#include "platform/os.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class page { none, file, folder };

struct lookup_case {
    const char* name;
    page beside;  // bin/confighelp.html
    page shared;  // share/wavelume/confighelp.html
    // False also stands for the layouts without any page, where the path beside the program is
    // still the answer.
    bool expect_shared;
};

const lookup_case k_lookup_cases[] = {
    {"nowhere", page::none, page::none, false},
    {"beside_only", page::file, page::none, false},
    {"shared_only", page::none, page::file, true},
    {"beside_wins", page::file, page::file, false},
    {"folder_beside_is_no_page", page::folder, page::file, true},
    {"folder_shared_is_no_page", page::none, page::folder, false},
};

void PrintTo(const lookup_case& c, std::ostream* out) { *out << c.name; }

// The parent folder is made even for page::none, so a missing page is tested inside an existing
// folder.
void make(const fs::path& path, page what)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the page is complete before
    // the lookup.
    if (what == page::file) std::ofstream(path) << "<html></html>";
    if (what == page::folder) fs::create_directory(path);
}

class help_file_lookup : public testing::TestWithParam<lookup_case> {};

TEST_P(help_file_lookup, finds_the_page_beside_the_program_then_in_the_share_folder)
{
    const lookup_case& c = GetParam();
    temp_folder prefix;
    const fs::path beside = prefix.path / "bin" / "confighelp.html";
    const fs::path shared = prefix.path / "share" / "wavelume" / "confighelp.html";
    fs::create_directories(prefix.path / "bin");
    make(beside, c.beside);
    make(shared, c.shared);

    char out[1024];
    // True is expected for "nowhere" as well: the result tells that a path fitted, not that a page
    // exists.
    ASSERT_TRUE(help_file_path_for((prefix / "bin/wavelume").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (c.expect_shared ? shared : beside).string());
}

INSTANTIATE_TEST_SUITE_P(layouts, help_file_lookup, testing::ValuesIn(k_lookup_cases),
                         [](const testing::TestParamInfo<lookup_case>& info) { return std::string(info.param.name); });

TEST(help_file, a_path_that_does_not_fit_is_refused_and_a_shared_one_not_taken)
{
    temp_folder prefix;
    const std::string program = prefix / "bin/wavelume";
    const std::string beside = (prefix.path / "bin" / "confighelp.html").string();
    const fs::path shared = prefix.path / "share" / "wavelume" / "confighelp.html";
    make(shared, page::file);

    // Room for the path beside the program but not for the longer shared one: the
    // page is then missing rather than cut short.
    char out[1024];
    // The extra byte is for the terminating zero.
    ASSERT_TRUE(help_file_path_for(program.c_str(), out, beside.size() + 1));
    EXPECT_EQ(std::string(out), beside);

    // One byte less leaves no room for the terminator, so the call fails and out becomes an empty
    // string, not a shortened path.
    EXPECT_FALSE(help_file_path_for(program.c_str(), out, beside.size()));
    EXPECT_EQ(std::string(out), "");
}

TEST(help_file, the_running_program_is_looked_up_the_same_way)
{
    char program[1024];
    ASSERT_TRUE(os_module_path(program, sizeof program));
    char expected[1024];
    ASSERT_TRUE(help_file_path_for(program, expected, sizeof expected));
    char out[1024];
    ASSERT_TRUE(help_file_path(out, sizeof out));
    EXPECT_EQ(std::string(out), expected);
}

}  // namespace
