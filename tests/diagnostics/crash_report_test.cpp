/*
 * Crashes a child process on purpose, once for each kind of fault, and checks the page the crash
 * reporter leaves behind and the way the child ends. The fixture hands a report folder to the
 * child through an environment variable, so the parent can read error.htm once EXPECT_EXIT has
 * returned; reading it earlier would find nothing. Further tests aim the reporter at a folder that
 * cannot be written and follow the report to its fallback place. The last group stays in this
 * process, calls the stack dump and module list writers directly and compares their text with a
 * layout built here. Addresses are matched at the pointer's width, so the same checks serve 32-bit
 * and 64-bit builds.
 */
#include "diagnostics/crash_report.h"

#include "host/host_settings.h"
#include "platform/fault.h"
#include "platform/os.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utime.h>
#endif

namespace {

namespace fs = std::filesystem;

// Reads in binary so the bytes come back untranslated. A file that is missing or cannot be opened
// gives an empty string rather than an error, which is how the tests notice that no report was
// written.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts a backslash before each character that has a meaning in a pattern; in the replacement, $&
// stands for the matched character. "error.htm" becomes "error\.htm", and a Windows path gets its
// backslashes doubled.
std::string regex_literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string test_program_path()
{
    char path[k_max_path];
    os_module_path(path, sizeof path);
    return path;
}

// The report writes addresses, registers and stack words as wide as a pointer.
constexpr bool k_wide = sizeof(std::uintptr_t) == 8;
// Lower-case digits at a fixed width, the same form hex_word prints, so patterns and literal
// expectations agree.
const std::string k_word = k_wide ? "[0-9a-f]{16}" : "[0-9a-f]{8}";

// Pads with zeros to the pointer's width: 16 becomes 0000000000000010 in a 64-bit build and
// 00000010 in a 32-bit one. The width is a minimum, so a 32-bit build must not pass a value above
// 32 bits. The buffer holds 16 digits and the terminator with room to spare.
std::string hex_word(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, k_wide ? "%016llx" : "%08llx", value);
    return text;
}

// How a process that faulted under the guard ends: as it would have without it.
#ifdef _WIN32
constexpr int k_abort_exit_code = 3;  // the C library's abort
// Wine ends a process whose stack ran out with exit code 0, guard or no guard.
bool under_wine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Windows has no signals to end by, so the first argument is ignored and the fault code decides
// the exit status.
testing::ExitedWithCode ended_by(int, uint32_t code)
{
    if (code == k_fault_stack_overflow && under_wine()) return testing::ExitedWithCode(0);
    // An uncaught exception and a plain abort both finish in the C library's abort and share its
    // exit code. Other faults end the process with the fault code itself as its status.
    return testing::ExitedWithCode(code == k_fault_cpp_exception || code == k_fault_fatal_app_exit
                                       ? k_abort_exit_code
                                       : static_cast<int>(code));
}
#else
// Demands death by the signal itself: a child whose handler swallowed the signal and then exited
// normally would fail the test, even with a perfect report.
testing::KilledBySignal ended_by(int signal, uint32_t) { return testing::KilledBySignal(signal); }
#endif

// Each test gets a report folder of its own. The child process of a death test is a
// fresh run of this program that sets the test up again: it finds the folder its
// parent made through the environment.
constexpr const char* k_folder_variable = "WAVELUME_CRASH_TEST_FOLDER";

// SetUp runs both in the parent and in the re-run child, and the two must end up with the same
// folder_. made_ is set in the parent alone, so the child uses the folder without owning it.
class crash_report_test : public testing::Test {
protected:
    void SetUp() override
    {
        saved_style_ = testing::GTEST_FLAG(death_test_style);
        // The threadsafe style starts the program afresh for each death test instead of running
        // the statement in a bare fork, so the child also goes through SetUp and the test body up
        // to its EXPECT_EXIT.
        testing::GTEST_FLAG(death_test_style) = "threadsafe";
        // The variable is present in the child, whose parent has set it. Making a second folder
        // there would put the report where the parent does not look.
        if (const char* inherited = std::getenv(k_folder_variable)) {
            folder_ = inherited;
        } else {
            made_ = std::make_unique<temp_folder>();
            folder_ = made_->path;
            // Has to be in place before the test body reaches EXPECT_EXIT, because the child
            // inherits the environment as it is at that moment.
            folder_variable_ = std::make_unique<scoped_environment>(k_folder_variable, folder_.string().c_str());
        }
        crash_report_set_folder(folder_.string().c_str());
        // The flag lives in the shared host settings, so a value left by anything earlier in this
        // process is put aside, cleared for the test and given back in TearDown.
        saved_started_ = g_host->report_started;
        g_host->report_started = 0;
    }

    void TearDown() override
    {
        crash_report_set_folder(nullptr);
        g_host->report_started = saved_started_;
        testing::GTEST_FLAG(death_test_style) = saved_style_;
        // A later SetUp that still found the variable would take itself for a child and adopt this
        // test's folder instead of making its own.
        folder_variable_.reset();
    }

    fs::path report_path() const { return folder_ / "error.htm"; }
    std::string report() const { return read_text(report_path()); }

    std::unique_ptr<temp_folder> made_;
    std::unique_ptr<scoped_environment> folder_variable_;
    fs::path folder_;
    int32_t saved_started_ = 0;
    std::string saved_style_;
};

// ---------------------------------------------------------------------------
// Faults in a child process

void write_to_null()
{
    // Volatile twice over: on the int so the store is really carried out, and on the pointer so
    // the compiler cannot know it is null and replace the write with something else.
    volatile int* volatile target = nullptr;
    *target = 1;
}

void read_from_sixteen()
{
    // Sixteen lies in the first page, which is not mapped, so the load faults. Being other than
    // zero, it also shows that the report gives the address actually touched.
    volatile int* volatile source = reinterpret_cast<int*>(16);
    (void)*source;
}

void divide_by_zero()
{
    // The volatile divisor keeps the division from being worked out at compile time, and the
    // volatile result keeps it from being dropped as unused. The processor therefore meets 100 / 0
    // at run time.
    volatile int zero = 0;
    volatile int quotient = 100 / zero;
    (void)quotient;
}

// On x86 the builtin becomes an instruction that is defined to be invalid, which arrives as
// SIGILL.
void execute_illegal_instruction() { __builtin_trap(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each level holds at least 1024 bytes of stack, so 8 MB would be gone in under 8192 calls, long
// before depth could overflow. Adding frame[0] after the call returns keeps the frame alive and
// stops the recursion from being turned into a loop that uses no stack.
int recurse_forever(int depth)
{
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return recurse_forever(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

void overflow_stack() { recurse_forever(0); }

// The pointer is volatile, so the compiler cannot see through the call that it throws; the
// exception is raised and its handler looked for at run time.
void (*volatile g_thrower)() = [] { throw std::runtime_error("nobody catches this"); };

// A function that may not throw stands for the top of the program: the exception
// finds no handler (the death-test machinery's own catch lies outside) and the
// run-time library calls terminate.
void throw_uncaught() noexcept { g_thrower(); }

void call_abort() { std::abort(); }

// One row serves both platforms: ended_by uses signal on POSIX and code on Windows. The strings
// are what the report must say on either.
struct crash_case {
    const char* name;
    void (*cause)();
    int signal;
    uint32_t code;
    const char* exception_name;
    const char* access_line;  // null: none expected; %s stands for the address
    unsigned long long access_address;
};

// Several rows share a signal: SIGSEGV covers the two bad accesses and the stack overflow, SIGABRT
// the uncaught exception and abort. The exception names differ, so the reporter has to tell these
// apart by more than the signal. A stack overflow must not be described as an access violation
// either, hence its null access line.
const crash_case k_crash_cases[] = {
    {"null_write", write_to_null, SIGSEGV, k_fault_access_violation, "an access violation",
     "Write to location %s caused an access violation.<br>", 0},
    {"read", read_from_sixteen, SIGSEGV, k_fault_access_violation, "an access violation",
     "Read from location %s caused an access violation.<br>", 16},
    {"divide", divide_by_zero, SIGFPE, k_fault_integer_divide_by_zero, "an integer divide by zero", nullptr, 0},
    {"illegal", execute_illegal_instruction, SIGILL, k_fault_illegal_instruction, "an illegal instruction", nullptr, 0},
    {"stack_overflow", overflow_stack, SIGSEGV, k_fault_stack_overflow, "a stack overflow", nullptr, 0},
    {"uncaught_exception", throw_uncaught, SIGABRT, k_fault_cpp_exception, "a Microsoft C++ exception", nullptr, 0},
    {"abort", call_abort, SIGABRT, k_fault_fatal_app_exit, "Unknown exception type", nullptr, 0},
};

// Only for rows whose access_line is not null, since that string is the format. The "read" row
// gives "Read from location 0000000000000010 caused an access violation.<br>" in a 64-bit build.
std::string access_line(const crash_case& c)
{
    char line[128];
    std::snprintf(line, sizeof line, c.access_line, hex_word(c.access_address).c_str());
    return line;
}

// Built during static initialisation from k_word, which is defined earlier in this same source
// file and so already has its value; moving this above k_word would build the patterns from a
// string not yet constructed.
const std::string k_register_lines =
    k_wide ? "RAX=" + k_word + " CS=[0-9a-f]{4} RIP=" + k_word + " RFLGS=" + k_word + "<br>"
           "RBX=" + k_word + " SS=[0-9a-f]{4} RSP=" + k_word + " RBP=" + k_word + "<br>"
           "RCX=" + k_word + " DS=[0-9a-f]{4} RSI=" + k_word + " FS=[0-9a-f]{4}<br>"
           "RDX=" + k_word + " ES=[0-9a-f]{4} RDI=" + k_word + " GS=[0-9a-f]{4}<br>"
           : "EAX=" + k_word + " CS=[0-9a-f]{4} EIP=" + k_word + " EFLGS=" + k_word + "<br>"
             "EBX=" + k_word + " SS=[0-9a-f]{4} ESP=" + k_word + " EBP=" + k_word + "<br>"
             "ECX=" + k_word + " DS=[0-9a-f]{4} ESI=" + k_word + " FS=[0-9a-f]{4}<br>"
             "EDX=" + k_word + " ES=[0-9a-f]{4} EDI=" + k_word + " GS=[0-9a-f]{4}<br>";

// GoogleTest finds this by the argument's type and prints the row's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const crash_case& c, std::ostream* out) { *out << c.name; }

class crash_report_fault_test : public crash_report_test, public testing::WithParamInterface<crash_case> {};

// Runs in the child, so the guard's handlers are put in place there and the parent's stay as they
// were. If cause returned without faulting, the death test would fail because its statement did
// not end the process.
void crash_under_guard(void (*cause)())
{
    fault_guard_begin(g_crash_reporter);
    cause();
}

TEST_P(crash_report_fault_test, reports_the_fault_and_ends_by_its_signal)
{
    const crash_case& c = GetParam();
    // The empty pattern accepts whatever the child prints; here it is the way the process ends
    // that counts.
    EXPECT_EXIT(crash_under_guard(c.cause), ended_by(c.signal, c.code), "");

    const std::string text = report();
    ASSERT_FALSE(text.empty()) << "no report";
    // Cuts the text before the stack dump, which can be long, so the regular expressions below run
    // on a short string.
    const std::string head = text.substr(0, text.find("<br>Stack dump:<br>"));
    const std::regex header("^<html><head><title>Error File</title></head><body bgcolor=\"#000000\">"
                            "<font color=\"#FFFF00\">wavelume_tests caused " +
                            regex_literal(c.exception_name) +
                            " in module [^ ]+ at [0-9a-f]{4}:" + k_word + "\\.<br>"
                            "Exception handler called in main thread\\.<br>"
                            "Error occurred at [0-9]+/[0-9]+/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.<br>"
                            "[0-9]+ processor\\(s\\), type [0-9]+\\.<br>"
                            "[0-9]+ MBytes physical memory\\.<br>");
    EXPECT_TRUE(std::regex_search(head, header)) << head;
    // Compares two truths, so it checks both directions: rows with an access line must have one
    // just before the registers, and the others must not. The opening sentence also says "caused
    // an access violation" but goes on with "in module", so it does not match here.
    EXPECT_EQ(c.access_line != nullptr, text.find("caused an access violation.<br><br>Registers:") != std::string::npos);
    if (c.access_line) {
        EXPECT_NE(text.find(access_line(c)), std::string::npos) << text.substr(0, 600);
    }

    // Exactly sixteen code bytes must follow the registers. Question marks are accepted in place
    // of digits here; the null write test below is stricter and demands digits.
    const std::regex registers("<br>Registers:<br>" + k_register_lines +
                               "Bytes at CS:EIP:<br>([0-9a-f?]{2} ){16}</font>");
    EXPECT_TRUE(std::regex_search(head, registers)) << head;
}

// The row's name becomes the end of the test's name, so names must be unique in the table and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(faults, crash_report_fault_test, testing::ValuesIn(k_crash_cases),
                         [](const testing::TestParamInfo<crash_case>& info) { return std::string(info.param.name); });

// A PE file's link time stamp as the report writes it; any on other files.
std::string time_stamp_pattern(const std::string& path)
{
    const std::string bytes = read_text(path);
    // Reads four bytes as a little-endian number, highest byte first: 40 00 00 00 gives 0x40. The
    // cast to unsigned char keeps a byte above 0x7f from being sign-extended over the others.
    // There is no bounds check here, so the size tests below must come before each use.
    auto word = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // The offset of the PE header sits in the four bytes from 0x3c, so a file shorter than 0x40
    // cannot hold it. Anything without the MZ mark, such as a Linux executable, may show any eight
    // digits.
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return "[0-9a-f]{8}";
    const uint32_t header = word(0x3c);
    // The time stamp is the four bytes at header + 8, so the file must reach header + 12: a header
    // at 0x80 needs 0x8c bytes. The length given to std::string keeps the two zero bytes that
    // would otherwise end the literal. "none" is not a hexadecimal number, so it cannot match a
    // stamp in the report.
    if (bytes.size() < header + 12u || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) return "none";
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08x", word(header + 8));
    return stamp;
}

TEST_F(crash_report_test, null_write_report_is_whole_and_consistent)
{
    // The child must be finished before the report is read; from here on the test compares parts
    // of one report with each other.
    EXPECT_EXIT(crash_under_guard(write_to_null), ended_by(SIGSEGV, k_fault_access_violation), "");
    const std::string text = report();

    // std::regex recurses per character: keep it to the short head and single lines.
    const std::string head = text.substr(0, text.find("<br>Stack dump:<br>"));
    const std::string program = test_program_path();
    const std::string module = fs::path(program).filename().string();
    // User code runs in the flat segment: 0x33 on x86-64, 0x1b on 32-bit Windows and
    // 0x23 for a 32-bit program on a 64-bit kernel.
    const std::string code_segment = k_wide ? "0033" : "(?:001b|0023)";
    std::smatch header, ip, sp, cs;
    // Group 1 is the segment and group 2 the address. k_word has no group of its own and the
    // 32-bit segment choice uses a non-capturing one, so the numbers hold in both builds.
    ASSERT_TRUE(std::regex_search(head, header,
                                  std::regex("in module " + regex_literal(module) + " at (" + code_segment + "):(" +
                                             k_word + ")\\.<br>")))
        << head;
    ASSERT_TRUE(std::regex_search(head, ip, std::regex((k_wide ? "RIP=(" : "EIP=(") + k_word + ")")));
    ASSERT_TRUE(std::regex_search(head, sp, std::regex((k_wide ? "RSP=(" : "ESP=(") + k_word + ")")));
    // Allowing no "<" before CS keeps the match inside the first register line.
    ASSERT_TRUE(std::regex_search(head, cs, std::regex("<br>Registers:<br>[^<]* CS=([0-9a-f]{4})")));
    // The sentence at the top and the register block must describe the same place: same segment,
    // same instruction address.
    EXPECT_EQ(header[1], cs[1]);
    EXPECT_EQ(header[2], ip[1]);
    // The code bytes at the fault are readable, and the dump starts at the stack pointer.
    EXPECT_TRUE(std::regex_search(head, std::regex("Bytes at CS:EIP:<br>([0-9a-f]{2} ){16}</font>")));
    // The dump's first line has to open with the very stack pointer shown in the register block.
    const std::size_t dump = text.find("<br>Stack dump:<br>" + sp[1].str() + ": ");
    ASSERT_NE(dump, std::string::npos);
    const std::size_t first_line = dump + std::strlen("<br>Stack dump:<br>");
    // Takes one line including its closing <br>, whose four characters are the + 4.
    const std::string line_of_words = text.substr(first_line, text.find("<br>", first_line) + 4 - first_line);
    // Seven words followed by a space and an eighth followed by the line break make eight to a
    // line, with no space left at the end.
    EXPECT_TRUE(std::regex_match(line_of_words, std::regex(sp[1].str() + ": (" + k_word + " ){7}" + k_word + "<br>")))
        << line_of_words;

    // The test program itself is among the modules, with its true size and a date.
    const std::size_t at = text.find("<br>" + program + ", loaded at ");
    ASSERT_NE(at, std::string::npos);
    // at points to the <br> that closes the line before, so four characters are skipped at the
    // start and four kept at the end.
    const std::string line = text.substr(at + 4, text.find("<br>", at + 4) + 4 - (at + 4));
    const std::regex module_line(regex_literal(program) + ", loaded at 0x" + k_word + " - " +
                                 std::to_string(fs::file_size(program)) + " bytes - " + time_stamp_pattern(program) +
                                 " - file date is [0-9]+/[0-9]+/[0-9]{4} [0-9:]{8}<br>");
    EXPECT_TRUE(std::regex_match(line, module_line)) << line;
    const std::string ending = "</font><font color=\"#FFFFFF\"><br>Console DUMP<br></font></body></html>";
    // Needed before the next line: on a shorter text the subtraction would wrap round and substr
    // would throw instead of failing with a message. The ending itself proves the reporter ran to
    // its last step in the dying process.
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

// The first report comes from a direct call with a made-up record, the second attempt from a real
// fault. The reporter has to return from that direct call, or the null write would not be reached.
void report_then_fault()
{
    fault_guard_begin(g_crash_reporter);
    fault_info first{};
    first.code = k_fault_access_violation;
    first.parameter_count = 2;
    // parameters[0] stays zero from the initialiser and means a read; parameters[1] is the
    // address. The report should therefore say "Read from location" with 0xaa, which cannot be
    // mistaken for the later write to address 0.
    first.parameters[1] = 0xaa;
    g_crash_reporter(&first);
    write_to_null();
}

TEST_F(crash_report_test, second_fault_writes_no_second_report)
{
    // Skipping the second report must not change how the process ends: it still dies of the real
    // fault.
    EXPECT_EXIT(report_then_fault(), ended_by(SIGSEGV, k_fault_access_violation), "");
    const std::string text = report();
    // The first report must survive untouched. Had the second fault reopened the file, the address
    // 0xaa would be gone and a "Write to location" line would stand there instead.
    EXPECT_NE(text.find("Read from location " + hex_word(0xaa) + " caused an access violation."), std::string::npos);
    EXPECT_EQ(text.find("Write to location"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A program folder that cannot be written

struct state_case {
    const char* name;
    const char* state_home;  // under the test's folder; "=..." as given; null unset
    const char* home;        // under the test's folder
    const char* report;      // where it lands, under the test's folder; null nowhere
};

// "blocker" is a regular file: no folder can be made under it, whoever runs the test.
const state_case k_state_cases[] = {
    {"state_home", "state/deeper", "home", "state/deeper/Wavelume/error.htm"},
    {"home_when_unset", nullptr, "home", "home/.local/state/Wavelume/error.htm"},
    {"home_when_relative", "=relative/state", "home", "home/.local/state/Wavelume/error.htm"},
    {"nowhere", "blocker/state", "blocker/home", nullptr},
};

void PrintTo(const state_case& c, std::ostream* out) { *out << c.name; }

// Joins the folder handling of the base fixture with one table row per test.
class crash_report_state_test : public crash_report_test, public testing::WithParamInterface<state_case> {
protected:
    // Where the table's report lands, in the platform's own separators.
    std::string report_at(const char* relative) const { return (folder_ / relative).make_preferred().string(); }
};

TEST_P(crash_report_state_test, report_goes_to_the_state_folder_when_its_own_cannot_be_written)
{
    const state_case& c = GetParam();
    std::ofstream(folder_ / "blocker") << "a file, not a folder";
    const fs::path unusable = folder_ / "blocker" / "program";
    // Replaces the folder SetUp chose. The re-run child executes these same lines before it
    // reaches its death test, so it works with the same unusable folder and the same environment.
    crash_report_set_folder(unusable.string().c_str());
    // Turns the table's three forms into a value: "state/deeper" goes under the test's folder,
    // "=relative/state" becomes "relative/state" as it stands, and null gives an empty string that
    // the next line passes over in favour of unsetting the variable.
    const std::string state_home =
        !c.state_home ? "" : c.state_home[0] == '=' ? std::string(c.state_home + 1) : (folder_ / c.state_home).string();
    scoped_environment state("XDG_STATE_HOME", c.state_home ? state_home.c_str() : nullptr);
    scoped_environment home("HOME", (folder_ / c.home).string().c_str());

    // The message names both the place that failed and the place used, so the user can find the
    // report. Both paths are escaped because EXPECT_EXIT takes a pattern. When there is nowhere to
    // write, the pattern is empty and accepts any output.
    const std::string said =
        c.report ? "wavelume_tests: " + regex_literal((unusable / "error.htm").string()) +
                       " could not be written; the crash report is " + regex_literal(report_at(c.report)) + "\n"
                 : std::string();
    EXPECT_EXIT(crash_under_guard(write_to_null), ended_by(SIGSEGV, k_fault_access_violation), said);

    if (!c.report) {
        // With no place to write, nothing named error.htm may turn up anywhere below the test's
        // folder, not even an empty file.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_))
            EXPECT_NE(entry.path().filename(), "error.htm") << entry.path();
        return;
    }
    const std::string text = read_text(report_at(c.report));
    // rfind with position 0 tries the match at the very start and nowhere else, so this asks
    // whether the text begins with the sentence.
    EXPECT_EQ(text.rfind("<html><head><title>Error File</title></head><body bgcolor=\"#000000\">"
                         "<font color=\"#FFFF00\">wavelume_tests caused an access violation",
                         0),
              0u)
        << text.substr(0, 300);
    const std::string ending = "</body></html>";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

INSTANTIATE_TEST_SUITE_P(read_only_folder, crash_report_state_test, testing::ValuesIn(k_state_cases),
                         [](const testing::TestParamInfo<state_case>& info) { return std::string(info.param.name); });

TEST_F(crash_report_test, report_stays_beside_the_program_when_it_can_be_written_there)
{
    scoped_environment state("XDG_STATE_HOME", (folder_ / "state").string().c_str());
    EXPECT_EXIT(crash_under_guard(write_to_null), ended_by(SIGSEGV, k_fault_access_violation), "");
    EXPECT_NE(report().find("wavelume_tests caused an access violation"), std::string::npos);
    // The fallback folder must not be created when it is not needed, even though the variable
    // offers one.
    EXPECT_FALSE(fs::exists(folder_ / "state"));
}

// ---------------------------------------------------------------------------
// The pieces, in this process

struct dump_case {
    // The range to dump is words whole words plus extra_bytes, so its end need not fall on a word
    // boundary.
    int words;
    int extra_bytes;  // past the last whole word: not dumped
};

// The layout written out plainly: eight words a line, the address first.
std::string expected_dump(const std::uintptr_t* words, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // A new line starts at words 0, 8, 16 and so on, with the address of the word that
        // follows.
        if (i % 8 == 0) text += hex_word(reinterpret_cast<std::uintptr_t>(words + i)) + ": ";
        // The break comes after every eighth word and after the last one, so 20 words make lines
        // of 8, 8 and 4 and no empty line follows a full one.
        text += hex_word(words[i]) + (i % 8 == 7 || i == count - 1 ? "<br>" : " ");
    }
    return text;
}

TEST_F(crash_report_test, stack_dump_lines_hold_eight_words)
{
    constexpr std::uintptr_t word = sizeof(std::uintptr_t);
    static std::uintptr_t words[1024];
    // The multiplier is odd, so the 1024 products all differ, even when cut to 32 bits, and a
    // swapped or repeated word shows up. Unsigned arithmetic makes the wrap-around well defined.
    for (int i = 0; i < 1024; ++i)
        words[i] = static_cast<std::uintptr_t>(0x0123456789abcdefull * static_cast<uint64_t>(i + 1));
    // The middle case ends one byte short of a 21st word: 167 bytes on 64-bit must still give 20
    // words. The last one covers 1024 words, or 128 full lines.
    for (const dump_case c : {dump_case{20, 0}, dump_case{20, word - 1}, dump_case{1024, 0}}) {
        const os_file file = os_file_create_write_through(report_path().string().c_str());
        ASSERT_NE(file, 0);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(words);
        const std::uintptr_t end = start + word * static_cast<std::uintptr_t>(c.words) + static_cast<std::uintptr_t>(c.extra_bytes);
        EXPECT_TRUE(crash_stack_dump(file, start, end));
        // Closed before report() opens the same file.
        os_file_close(file);
        const std::string text = report();
        EXPECT_EQ(text, expected_dump(words, c.words)) << c.words << " words";
        if (c.words == 20) {
            // Each line has one colon, after its address, so 20 words must show three.
            EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 3);
        }
    }
}

TEST_F(crash_report_test, stack_dump_of_unmapped_memory_fails)
{
    const os_file file = os_file_create_write_through(report_path().string().c_str());
    // Address 4096 is below what the system normally gives a program. The dump must return false
    // instead of faulting, and the empty file checked below shows that no address or half line was
    // written first.
    EXPECT_FALSE(crash_stack_dump(file, 4096, 4096 + 64));
    os_file_close(file);
    EXPECT_EQ(report(), "");
}

// Pads the head with zeros to 4096 bytes, the size the mapping code and the expected module line
// count on; a longer head would be cut. The temporary stream is closed at the end of its
// statement, so the file is complete on return.
fs::path write_file(const fs::path& path, const std::string& head)
{
    std::string bytes = head;
    bytes.resize(4096, '\0');
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string module_list_text(const fs::path& report)
{
    const os_file file = os_file_create_write_through(report.string().c_str());
    crash_module_list(file);
    os_file_close(file);
    return read_text(report);
}

const char* const k_module_list_head = "<br>\tModule list: names, addresses, sizes, time stamps and file times:<br>";

#ifdef _WIN32

// The file's last write in local time, as the system converts it.
std::string local_file_date(const std::string& path)
{
    // Any failed step gives "?", which matches no date in the report. The conversion applies the
    // daylight-saving rule of the file's own date, not today's.
    WIN32_FILE_ATTRIBUTE_DATA facts;
    SYSTEMTIME utc, local;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &facts) ||
        !FileTimeToSystemTime(&facts.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return "?";
    char date[64];
    // Clearing the lowest bit rounds the seconds down to an even number, so 7 is written as 06.
    std::snprintf(date, sizeof date, "%d/%d/%d %02d:%02d:%02d", local.wMonth, local.wDay, local.wYear, local.wHour,
                  local.wMinute, local.wSecond & ~1);
    return date;
}

// Modules are what the system loaded: a file mapped as data is none, even with
// an executable's headers.
TEST_F(crash_report_test, module_list_shows_loaded_images_in_address_order)
{
    // Builds the smallest file with a PE header: the MZ mark, an offset of 0x40 stored at 0x3c,
    // and the signature at that offset. Its headers look like a module's, so leaving it out must
    // rest on how it was mapped.
    std::string pe("MZ", 2);
    pe.resize(0x40, '\0');
    pe[0x3c] = 0x40;
    pe += std::string("PE\0\0", 4);
    const fs::path data = write_file(folder_ / "data.dll", pe);
    const HANDLE file = CreateFileA(data.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The view has to stay mapped until the list has been written, or its absence would prove
    // nothing.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);

    const std::string text = module_list_text(folder_ / "list.htm");
    EXPECT_EQ(text.rfind(k_module_list_head, 0), 0u);
    EXPECT_EQ(text.find(data.string()), std::string::npos);

    // Each line a module the system knows, at the base where it is loaded.
    const std::regex line_pattern("([^<]+), loaded at 0x(" + k_word + ") - ([0-9]+) bytes - ([0-9a-f]{8})( - file date is [0-9]+/[0-9]+/[0-9]{4} [0-9:]{8})?<br>");
    std::string rest = text.substr(std::strlen(k_module_list_head));
    std::smatch line;
    std::uintptr_t last_base = 0;
    bool saw_program = false, saw_kernel = false;
    // match_continuous makes each match start where the last one ended. A line that does not fit
    // ends the loop and stays in rest, where the check after the loop reports it.
    while (std::regex_search(rest, line, line_pattern, std::regex_constants::match_continuous)) {
        const std::uintptr_t base = static_cast<std::uintptr_t>(std::stoull(line[2], nullptr, 16));
        // Strictly greater, so the bases must rise and no module may be listed twice.
        EXPECT_GT(base, last_base) << line[0];
        last_base = base;
        char path[MAX_PATH];
        // On Windows a module handle is the address where the module is loaded, so the system can
        // be asked for the name that belongs to the printed base.
        ASSERT_NE(GetModuleFileNameA(reinterpret_cast<HMODULE>(base), path, sizeof path), 0u) << line[0];
        EXPECT_EQ(line[1].str(), path);
        if (line[1] == test_program_path()) {
            saw_program = true;
            EXPECT_EQ(std::stoull(line[3]), fs::file_size(test_program_path()));
            EXPECT_EQ(line[4].str(), time_stamp_pattern(test_program_path()));
            EXPECT_EQ(line[5].str(), " - file date is " + local_file_date(test_program_path()));
            EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
        }
        if (base == reinterpret_cast<std::uintptr_t>(GetModuleHandleA("kernel32.dll"))) saw_kernel = true;
        // Has to stay last in the loop: the groups in line point into rest, and this assignment
        // makes them invalid.
        rest = line.suffix();
    }
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(saw_program);
    EXPECT_TRUE(saw_kernel);

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
}

#else

// The descriptor can be closed at once because the mapping keeps the file open by itself. A failed
// open returns MAP_FAILED as well, so callers have one value to check.
void* map_file(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return MAP_FAILED;
    void* map = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    return map;
}

// A loaded image cannot be deleted on Windows; a mapped file can on Linux.
TEST_F(crash_report_test, module_list_shows_mapped_executables_and_forgets_deleted_files)
{
    // The literal is split after \x7f because the E of ELF is a hexadecimal digit and would be
    // read as part of the escape.
    const fs::path module = write_file(folder_ / "module.so", std::string("\x7f" "ELF\x02\x01\x01", 7));
    const fs::path other = write_file(folder_ / "data.bin", "not an executable");
    const std::time_t written = 1625375167;  // 2021-07-04 05:06:07 UTC, summer time where there is one
    utimbuf times{written, written};
    // Set after the file is written, since writing would move the time again.
    ASSERT_EQ(utime(module.c_str(), &times), 0);
    void* module_map = map_file(module);
    ASSERT_NE(module_map, MAP_FAILED);
    void* other_map = map_file(other);
    ASSERT_NE(other_map, MAP_FAILED);

    const std::string base = "0x" + hex_word(reinterpret_cast<std::uintptr_t>(module_map));
    std::tm local;
    localtime_r(&written, &local);
    char date[64];
    // tm_mon counts from 0 and tm_year from 1900. Seconds are rounded down to even, so the time
    // ending in :07 is expected as :06.
    std::snprintf(date, sizeof date, "%d/%d/%d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec & ~1);

    std::string text = module_list_text(folder_ / "list.htm");
    EXPECT_EQ(text.rfind(k_module_list_head, 0), 0u);
    EXPECT_NE(text.find(module.string() + ", loaded at " + base + " - 4096 bytes - 00000000 - file date is " + date + "<br>"),
              std::string::npos)
        << text;
    // Mapped just like the other file but without an executable's first bytes, so being mapped is
    // not enough to be listed.
    EXPECT_EQ(text.find(other.string()), std::string::npos);

    // The mapping outlives the file's name. The module must still be listed at its base, now with
    // 0 bytes and no date, and its path must stand clean before the comma, without the "
    // (deleted)" mark Linux adds to such mappings.
    fs::remove(module);
    text = module_list_text(folder_ / "list.htm");
    EXPECT_NE(text.find(module.string() + ", loaded at " + base + " - 0 bytes - 00000000<br>"), std::string::npos) << text;

    munmap(module_map, 4096);
    munmap(other_map, 4096);
}

#endif

}  // namespace
