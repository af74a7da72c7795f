// Making the program the desktop's screen saver: XScreenSaver's settings file on
// Linux, the display settings' install command on Windows.
#include "platform/saver_host.h"

#include "tests/config/config_test_util.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include "platform/saver_host_win32.h"
#else
#include "platform/saver_host_internal.h"

#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// The saver's path is the module's with the last name's extension replaced: "b.c.exe" loses only
// ".exe" and gives "b.c.scr", and a ".scr" module gives itself. A name without an extension gives
// an empty string.
TEST(display_settings_install, the_saver_file_beside_the_program)
{
    struct row {
        const char* module;
        const char* saver;
    };
    const row rows[] = {
        {"C:\\Program Files\\Wavelume\\wavelume.exe", "C:\\Program Files\\Wavelume\\wavelume.scr"},
        {"C:\\Windows\\wavelume.scr", "C:\\Windows\\wavelume.scr"},
        {"C:\\a\\b.c.exe", "C:\\a\\b.c.scr"},
        {"C:\\my.folder\\wavelume", ""},  // the folder's "." is not the name's
        {"wavelume", ""},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(saver_file_of(r.module), r.saver) << r.module;
    // The path goes into the command line without quotes, so it has to be a short path, which
    // holds no spaces.
    EXPECT_EQ(install_command_line("C:\\PROGRA~1\\WAVELU~1\\WAVELU~1.SCR"),
              "rundll32 desk.cpl,InstallScreenSaver C:\\PROGRA~1\\WAVELU~1\\WAVELU~1.SCR");
}

// With no saver file of that name there is nothing to hand over, and the host's
// box says so by itself; with one, the display settings are started on it.
TEST(display_settings_install, needs_the_saver_file)
{
    temp_folder folder;
    // The old text shows that a refused install empties the message itself instead of leaving the
    // buffer as it was.
    char message[256] = "stale";
    const std::string program = (folder.path / "wavelume.exe").string();
    EXPECT_FALSE(saver_host_install(program.c_str(), message, sizeof message));
    EXPECT_STREQ(message, "");
    EXPECT_FALSE(saver_host_install((folder.path / "wavelume").string().c_str(), message, sizeof message));

    write_bytes((folder.path / "wavelume.scr").string(), "MZ");
    ASSERT_TRUE(saver_host_install(program.c_str(), message, sizeof message));
    EXPECT_NE(std::string(message).find("wavelume.scr"), std::string::npos) << message;
}

#else

const char* const k_command = "wavelume -root";

// Whole file texts, compared byte for byte, so tabs, padding and line endings in them count.
struct file_case {
    const char* what;
    std::string before, after;
};

// What the cases pin down: only the values of mode and selected change, with the spacing and any
// "\r" around them kept, and missing keys are added at the end. The position counts from 0, so a
// list of two gets the new entry as 2. An entry already there is found despite its "-", label,
// path or options and stays as it is; only selected moves to it, here 1.
const file_case k_files[] = {
    {"no file yet", "",
     "# XScreenSaver Preferences File\n"
     "# Wavelume made it its screen saver; XScreenSaver fills in the rest.\n"
     "mode:\t\tone\n"
     "selected:\t0\n"
     "programs:\t\t\t\t\t\t\t\t      \\\n"
     "\t\t\t\twavelume -root\t\t\t\t    \\n\n"},
    {"settings but no programs", "timeout:\t0:10:00\nlock:\t\tFalse",
     "timeout:\t0:10:00\nlock:\t\tFalse\n"
     "mode:\t\tone\n"
     "selected:\t0\n"
     "programs:\t\t\t\t\t\t\t\t      \\\n"
     "\t\t\t\twavelume -root\t\t\t\t    \\n\n"},
    {"a list as XScreenSaver writes it",
     "mode:\t\trandom\nselected:\t-1\n"
     "programs:\t\t\t\t\t\t\t\t      \\\n"
     "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
     "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
     "\n"
     "\n"
     "pointerHysteresis: 10\n",
     "mode:\t\tone\nselected:\t2\n"
     "programs:\t\t\t\t\t\t\t\t      \\\n"
     "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
     "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
     "\t\t\t\twavelume -root\t\t\t\t    \\n\\\n"
     "\n"
     "\n"
     "pointerHysteresis: 10\n"},
    {"a list whose last line ends it",
     "programs: maze -root \\n\\\n   xflame -root\nmode: random\n",
     "programs: maze -root \\n\\\n   xflame -root\\n\\\n\t\t\t\twavelume -root\t\t\t\t    \\n\nmode: one\n"
     "selected:\t2\n"},
    {"an entry already there, disabled and by its full path, with a label",
     "# mine\n! also mine\nmode:   blank\nprograms: \\\n  maze -root \\n\\\n"
     "- \"Wavelume\" GL: /opt/bin/wavelume --root -fps \\n\\\n  xflame -root \\n\n",
     "# mine\n! also mine\nmode:   one\nprograms: \\\n  maze -root \\n\\\n"
     "- \"Wavelume\" GL: /opt/bin/wavelume --root -fps \\n\\\n  xflame -root \\n\n"
     "selected:\t1\n"},
    {"odd spacing and a comment that looks like a key",
     "#programs: fake\nmode:random\r\nselected:  7\r\nprograms:\\\n\tmaze -root\\n\n",
     "#programs: fake\nmode:one\r\nselected:  1\r\nprograms:\\\n\tmaze -root\\n\\\n\t\t\t\twavelume -root\t\t\t\t    \\n\n"},
    {"an empty list", "programs:\nmode: one\nselected: 3\n",
     "programs:\\\n\t\t\t\twavelume -root\t\t\t\t    \\n\nmode: one\nselected: 0\n"},
};

TEST(xscreensaver_file, the_program_is_added_once_and_chosen)
{
    for (const file_case& c : k_files) {
        const std::string after = xscreensaver_select(c.before, k_command);
        EXPECT_EQ(after, c.after) << c.what;
        // Fed its own result, the function must find the entry it added and change nothing, or
        // each install would lengthen the list.
        EXPECT_EQ(xscreensaver_select(after, k_command), after) << c.what << ", a second time";
    }
}

// With true the bare name is enough, with false the full path is needed. A path with a space or
// quote is put in single quotes, where a quote itself becomes '\'' (close, escaped quote, open
// again); "-root" stays outside as a separate argument.
TEST(xscreensaver_file, command_for_the_program)
{
    EXPECT_EQ(xscreensaver_command("/usr/bin/wavelume", true), "wavelume -root");
    EXPECT_EQ(xscreensaver_command("/home/me/build/wavelume", false), "/home/me/build/wavelume -root");
    EXPECT_EQ(xscreensaver_command("/home/me/my build/it's/wavelume", false),
              "'/home/me/my build/it'\\''s/wavelume' -root");
}

// The install itself, with a home and a search path of the test's own.
class xscreensaver_install : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: bin and both variables take their
    // values from home, so it must come first and go last.
    temp_folder home;
    std::string bin = home / "bin";
    scoped_environment home_variable{"HOME", home.path.c_str()};
    // The search path is this one folder, so an XScreenSaver installed on the machine running the
    // tests is not found.
    scoped_environment path_variable{"PATH", bin.c_str()};
    std::string settings = home / ".xscreensaver";
    char message[1024] = "";

    void SetUp() override { fs::create_directories(bin); }
    // Puts an executable named xscreensaver on the search path; a test that has not called this
    // yet runs as if the host were not installed.
    void host_installed()
    {
        write_bytes(bin + "/xscreensaver", "#!/bin/sh\n");
        fs::permissions(bin + "/xscreensaver", fs::perms::owner_all);
    }
    // The program's folder is not on the search path, so the entry written carries its full path.
    bool install() { return saver_host_install("/opt/wavelume/wavelume", message, sizeof message); }
};

TEST_F(xscreensaver_install, writes_the_file_and_keeps_its_permissions)
{
    host_installed();
    write_bytes(settings, "mode: random\n");
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(install()) << message;
    EXPECT_EQ(read_bytes(settings), "mode: one\nselected:\t0\nprograms:\t\t\t\t\t\t\t\t      \\\n"
                                    "\t\t\t\t/opt/wavelume/wavelume -root\t\t\t\t    \\n\n");
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(std::string(message).find(settings), std::string::npos) << message;
    // The two are the bin folder and the settings file; a temporary file not cleaned up would be a
    // third.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path), fs::directory_iterator()), 2) << "a file left behind";
}

TEST_F(xscreensaver_install, a_linked_file_is_written_where_it_leads)
{
    host_installed();
    write_bytes(home / "dotfiles/xscreensaver", "");
    fs::create_symlink(home / "dotfiles/xscreensaver", settings);
    ASSERT_TRUE(install()) << message;
    // Renaming a new file over the link's own path would put a plain file in its place, so the
    // link has to be followed before writing.
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_NE(read_bytes(home / "dotfiles/xscreensaver").find("/opt/wavelume/wavelume -root"), std::string::npos);
}

TEST_F(xscreensaver_install, refusals_change_nothing_and_say_why)
{
    write_bytes(settings, "mode: random\n");
    EXPECT_FALSE(install());
    EXPECT_NE(std::string(message).find("apt-get install xscreensaver"), std::string::npos) << message;

    // The host has to be there from here on, or its absence would be the reason given for the next
    // refusals too.
    host_installed();
    fs::permissions(settings, fs::perms::owner_read);
    EXPECT_FALSE(install());
    EXPECT_NE(std::string(message).find("read-only"), std::string::npos) << message;
    EXPECT_EQ(read_bytes(settings), "mode: random\n");

    fs::remove(settings);
    fs::create_directory(settings);
    EXPECT_FALSE(install());
    EXPECT_NE(std::string(message).find("not a file"), std::string::npos) << message;
}

#endif  // _WIN32

}  // namespace
