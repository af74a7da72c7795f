#include "platform/os.h"

#include "diagnostics/memory.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string read_whole(const std::string& path)
{
    std::size_t size = 0;
    // A failed read gives a text that equals no saved version, so the callers count it as damage.
    // The buffer is copied into the string before mem_free releases it.
    char* data = static_cast<char*>(os_read_file(path.c_str(), 1u << 24, &size));
    if (!data) return "(unreadable)";
    std::string text(data, size);
    mem_free(data);
    return text;
}

std::size_t files_in(const temp_folder& folder)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        (void)entry;
        ++n;
    }
    return n;
}

// The two versions a saver killed mid-save alternates between.
const std::string& killed_saver_version(int i)
{
    static const std::string versions[2] = {std::string(300000, 'x'), std::string(100000, 'y')};
    return versions[i % 2];
}

#ifdef _WIN32
// Another run of this test program, started suspended, so it is a live process
// until it is let go or killed; `filter` names the tests it runs.
struct child_process {
    PROCESS_INFORMATION info{};
    explicit child_process(const std::string& filter)
    {
        char self[k_max_path];
        if (!os_module_path(self, sizeof self)) throw std::runtime_error("no module path");
        std::string line = std::string("\"") + self + "\" --gtest_also_run_disabled_tests --gtest_filter=" + filter;
        // Its report goes nowhere: this run's own is the one to read.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE nowhere = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
        const bool started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                            nullptr, &startup, &info);
        CloseHandle(nowhere);
        if (!started) throw std::runtime_error("cannot start " + line);
    }
    ~child_process()
    {
        kill();
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    unsigned long id() const { return info.dwProcessId; }
    void resume() const { ResumeThread(info.hThread); }
    bool running() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    void kill() const
    {
        TerminateProcess(info.hProcess, 9);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
};

using process_id = unsigned long;
process_id own_process_id() { return GetCurrentProcessId(); }
#else
using process_id = pid_t;
process_id own_process_id() { return getpid(); }
#endif

}  // namespace

// Two writers (the preview's resume saves and the settings dialog's OK, say) and
// a reader on one file: every read finds one whole version, and no temporary
// file is left behind.
TEST(os_files, concurrent_atomic_writes_never_show_a_damaged_file)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    const std::string first(200000, 'a'), second(150000, 'b');
    ASSERT_TRUE(os_write_file_atomic(target.c_str(), first.data(), first.size()));

    std::atomic<bool> stop{false};
    std::atomic<int> damaged{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = read_whole(target);
            if (seen != first && seen != second) ++damaged;
            ++reads;
        }
    });
    std::atomic<int> failed{0};
    auto writer = [&](const std::string* text) {
        for (int i = 0; i < 80; ++i)
            if (!os_write_file_atomic(target.c_str(), text->data(), text->size())) ++failed;
    };
    std::thread one(writer, &first), two(writer, &second);
    one.join();
    two.join();
    stop = true;
    reader.join();

    EXPECT_EQ(0, failed.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(0, damaged.load()) << "of " << reads.load() << " reads";
    const std::string last = read_whole(target);
    EXPECT_TRUE(last == first || last == second);
    EXPECT_EQ(1u, files_in(folder));
}

// A process killed at any moment of its saves leaves the old or the new file.
#ifdef _WIN32
// What the killed saver runs: saves in turn until it is killed.
TEST(os_files_child, DISABLED_saves_until_killed)
{
    char target[k_max_path];
    ASSERT_TRUE(os_environment("WAVELUME_TEST_SAVE_TARGET", target, sizeof target));
    for (int i = 0;; ++i) os_write_file_atomic(target, killed_saver_version(i).data(), killed_saver_version(i).size());
}

TEST(os_files, a_writer_killed_mid_save_leaves_a_whole_file)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    ASSERT_TRUE(os_write_file_atomic(target.c_str(), killed_saver_version(0).data(), killed_saver_version(0).size()));
    scoped_environment where("WAVELUME_TEST_SAVE_TARGET", target.c_str());
    for (int round = 0; round < 6; ++round) {
        child_process saver("os_files_child.DISABLED_saves_until_killed");
        saver.resume();
        // Killed once it is saving: it has written the second version at least once.
        while (read_whole(target) != killed_saver_version(1)) {
            ASSERT_TRUE(saver.running()) << "the saver ended by itself";
            os_sleep(1);
        }
        os_sleep(static_cast<uint32_t>(3 + 5 * round));
        saver.kill();
        const std::string seen = read_whole(target);
        EXPECT_TRUE(seen == killed_saver_version(0) || seen == killed_saver_version(1))
            << "round " << round << ": " << seen.size() << " bytes";
    }
}
#else
TEST(os_files, a_writer_killed_mid_save_leaves_a_whole_file)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    ASSERT_TRUE(os_write_file_atomic(target.c_str(), killed_saver_version(0).data(), killed_saver_version(0).size()));

    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                const std::string& v = killed_saver_version(i);
                os_write_file_atomic(target.c_str(), v.data(), v.size());
            }
        }
        usleep(static_cast<useconds_t>(3000 + 2500 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string seen = read_whole(target);
        EXPECT_TRUE(seen == killed_saver_version(0) || seen == killed_saver_version(1))
            << "round " << round << ": " << seen.size() << " bytes";
    }
}
#endif

TEST(os_files, a_save_into_a_missing_folder_fails_and_leaves_nothing)
{
    temp_folder folder;
    const std::string target = folder / "missing/wavelume.xml";
    EXPECT_FALSE(os_write_file_atomic(target.c_str(), "x", 1));
    EXPECT_EQ(0u, files_in(folder));
    char reason[256];
    ASSERT_TRUE(os_last_error_text(reason, sizeof reason));
#ifdef _WIN32
    // The system's words, to go inside a sentence: no full stop, no line break.
    ASSERT_NE(reason[0], 0);
    EXPECT_EQ(std::strpbrk(reason, "\r\n"), nullptr) << reason;
    EXPECT_NE(reason[std::strlen(reason) - 1], '.') << reason;
#else
    EXPECT_STREQ(reason, "No such file or directory");
#endif
    ASSERT_TRUE(os_write_file_atomic((folder / "fine.xml").c_str(), "x", 1));
    ASSERT_TRUE(os_last_error_text(reason, sizeof reason));
    EXPECT_STREQ(reason, "") << "a save that worked has no reason to give";
}

// Saves that were killed leave their temporary files; the next save removes those
// of processes that are gone, and nothing else.
TEST(os_files, a_save_removes_what_killed_saves_left_behind)
{
    temp_folder folder;
#ifdef _WIN32
    const child_process alive("none");
    process_id gone;
    {
        const child_process ended("none");
        ended.kill();
        gone = ended.id();
    }
    const process_id live = alive.id();
#else
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const process_id live = getppid();
#endif
    const std::string dead = "wavelume.xml." + std::to_string(gone) + ".7.tmp";
    const std::string kept[] = {
        "wavelume.xml." + std::to_string(own_process_id()) + ".9.tmp",  // ours: perhaps being written now
        "wavelume.xml." + std::to_string(live) + ".1.tmp",              // a live process's
        "wavelume.xml.notes.tmp",
        "other.xml." + std::to_string(gone) + ".7.tmp",
        "wavelume.xml." + std::to_string(gone) + ".7.tmp.bak",
    };
    write_bytes(folder / dead, "half");
    for (const std::string& k : kept) write_bytes(folder / k, "keep");
    ASSERT_TRUE(os_write_file_atomic((folder / "wavelume.xml").c_str(), "whole", 5));
    EXPECT_FALSE(std::filesystem::exists(folder / dead));
    for (const std::string& k : kept) EXPECT_TRUE(std::filesystem::exists(folder / k)) << k;
    EXPECT_EQ(read_bytes(folder / "wavelume.xml"), "whole");
}

// A configuration or picture that is a named pipe, a device or a folder is
// refused at once, as an unreadable file is: no call waits for a writer.
TEST(os_files, only_regular_files_are_read_and_none_waits_for_a_writer)
{
    temp_folder folder;
    write_bytes(folder / "plain.xml", "<xml/>");
    const named_pipe pipe(folder / "pipe.xml");
    std::filesystem::create_directory(folder / "folder.xml");
    struct file_case {
        std::string path;
        bool regular;
    };
    std::vector<file_case> cases = {
        {folder / "plain.xml", true},
        {pipe.path, false},
        {folder / "folder.xml", false},
        {folder / "missing.xml", false},
#ifdef _WIN32
        {"NUL", false},
        {"CON", false},
        {folder / "nul.jpg", false},  // a device, wherever it is named
#else
        {"/dev/null", false},
#endif
    };
#ifndef _WIN32
    std::filesystem::create_symlink(pipe.path, folder / "link_to_pipe.xml");
    cases.push_back({folder / "link_to_pipe.xml", false});
#endif
    if (can_make_symlinks(folder)) {
        std::filesystem::create_symlink(folder / "plain.xml", folder / "link_to_plain.xml");
        cases.push_back({folder / "link_to_plain.xml", true});
    }
    for (const auto& c : cases) {
        bool can_read = !c.regular;
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* file = nullptr;
        EXPECT_TRUE(returns_within(20, pipe, [&] {
            can_read = os_file_can_read(c.path.c_str());
            data = static_cast<char*>(os_read_file(c.path.c_str(), 1u << 20, &size));
            file = os_open_regular_file_for_reading(c.path.c_str());
        })) << c.path << " waited for a writer";
        EXPECT_EQ(c.regular, can_read) << c.path;
        EXPECT_EQ(c.regular, data != nullptr) << c.path;
        EXPECT_EQ(c.regular, file != nullptr) << c.path;
        if (data) {
            EXPECT_EQ("<xml/>", std::string(data, size));
            mem_free(data);
        }
        if (!file) continue;
#ifndef _WIN32
        // Reads on what is opened wait for their bytes again, as a plain open's do.
        EXPECT_EQ(0, fcntl(fileno(file), F_GETFL) & O_NONBLOCK);
#endif
        char text[16] = {};
        EXPECT_EQ(6u, std::fread(text, 1, sizeof text, file));
        EXPECT_STREQ("<xml/>", text);
        std::fclose(file);
    }
}

#ifdef _WIN32
// What the shell cannot open is a failure the caller can tell the user of.
TEST(os_shell, an_opener_that_fails_is_a_failure)
{
    temp_folder folder;
    EXPECT_FALSE(os_shell_open((folder / "nowhere\\page.html").c_str()));
}
#else
// The desktop's opener is asked, and what it answers counts: one that fails at
// once, or none at all, is a failure the caller can tell the user of.
TEST(os_shell, an_opener_that_fails_is_a_failure)
{
    temp_folder bin;
    scoped_environment path("PATH", bin.path.c_str());
    EXPECT_FALSE(os_shell_open("/nowhere/page.html")) << "no opener at all";
    const struct {
        const char* script;
        bool opened;
    } openers[] = {
        {"#!/bin/sh\nexit 3\n", false},                 // nothing to show it with
        {"#!/bin/sh\nexit 0\n", true},                  // handed over
        {nullptr, true},                               // the viewer itself goes on
    };
    // The viewer runs until the test lets it go, however long the answer takes.
    const std::string release = bin / "release";
    const std::string viewer = "#!/bin/sh\nwhile [ -d " + bin.path.string() + " ] && [ ! -e " + release +
                               " ]; do /bin/sleep 0.1; done\n";
    for (const auto& o : openers) {
        write_bytes(bin / "xdg-open", o.script ? o.script : viewer);
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        EXPECT_EQ(os_shell_open("/nowhere/page.html"), o.opened) << (o.script ? o.script : "a viewer that goes on");
    }
    write_bytes(release, "");
}
#endif

// The private heap: a block far past what a fixed-size system heap gives
// (0x7FFF0 bytes) comes from it, and its maximum is a count of what is held.
TEST(os_heap, large_blocks_come_and_the_maximum_is_kept)
{
    constexpr std::size_t mib = 1u << 20;
    EXPECT_EQ(os_heap_create(2 * mib, mib), nullptr) << "more to start with than the maximum";
    os_heap* heap = os_heap_create(mib, 64 * mib);
    ASSERT_NE(heap, nullptr);
    void* big = os_heap_alloc(heap, 16 * mib);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5a, 16 * mib);
    EXPECT_GE(os_heap_in_use(heap), 16 * mib);
    void* edge = os_heap_alloc(heap, 0x7FFF0);
    EXPECT_NE(edge, nullptr);
    EXPECT_EQ(os_heap_alloc(heap, 48 * mib), nullptr) << "past the maximum with what is held";
    EXPECT_EQ(os_heap_alloc(heap, 65 * mib), nullptr) << "past the maximum alone";
    os_heap_free(heap, big);
    void* again = os_heap_alloc(heap, 48 * mib);
    EXPECT_NE(again, nullptr) << "room again once a block is back";
    os_heap_set_maximum(heap, os_heap_in_use(heap) + mib);
    EXPECT_EQ(os_heap_alloc(heap, 2 * mib), nullptr);
    os_heap_free(heap, again);
    os_heap_free(heap, edge);
    EXPECT_EQ(os_heap_in_use(heap), 0u);
    os_heap_destroy(heap);

    // The program's own private heap has the room too.
    void* block = mem_alloc(16 * mib);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mem_block_tag(block), mem_tag_private);
    mem_free(block);
}

// SSE data needs 16-byte alignment, which a 32-bit system heap does not give by
// itself; sizes past what can be had are refused, never wrapped round.
TEST(os_heap, blocks_are_sixteen_byte_aligned_and_huge_sizes_refused)
{
    os_heap* heap = os_heap_create(1u << 16, 1u << 24);
    ASSERT_NE(heap, nullptr);
    std::vector<void*> blocks;
    for (std::size_t size : {0u, 1u, 7u, 8u, 24u, 100u, 4096u, 70000u}) {
        for (int i = 0; i < 3; ++i) {
            void* a = os_heap_alloc(heap, size);
            void* b = os_general_alloc(size);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u) << size;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u) << size;
            std::memset(a, 0xa5, size);
            std::memset(b, 0x5a, size);
            os_general_free(b);
            blocks.push_back(a);
        }
    }
    for (void* a : blocks) os_heap_free(heap, a);
    EXPECT_EQ(os_heap_in_use(heap), 0u);
    EXPECT_EQ(os_general_alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(os_general_alloc(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(os_heap_alloc(heap, SIZE_MAX), nullptr);
    os_heap_destroy(heap);
}

TEST(os_paths, separators_and_absolute_paths)
{
    struct path_case {
        const char* path;
        bool absolute;
    };
#ifdef _WIN32
    EXPECT_EQ(k_path_separator, '\\');
    EXPECT_TRUE(os_is_path_separator('/'));
    const path_case cases[] = {
        {"C:\\x", true}, {"c:/x", true},      {"D:", true},    {"\\\\server\\share", true}, {"\\x", true},
        {"/x", true},    {"x\\y", false},     {"album", false}, {"", false},                  {":x", false},
    };
#else
    EXPECT_EQ(k_path_separator, '/');
    EXPECT_FALSE(os_is_path_separator('\\'));
    const path_case cases[] = {{"/x", true}, {"x/y", false}, {"C:\\x", false}, {"", false}};
#endif
    EXPECT_TRUE(os_is_path_separator(k_path_separator));
    for (const path_case& c : cases) EXPECT_EQ(os_path_is_absolute(c.path), c.absolute) << c.path;

    temp_folder folder;
    write_bytes(folder / "file.txt", "x");
    char canonical[k_max_path];
    ASSERT_TRUE(os_canonical_path((folder / "file.txt").c_str(), canonical, sizeof canonical));
    EXPECT_TRUE(os_path_is_absolute(canonical));
    EXPECT_TRUE(std::filesystem::equivalent(canonical, folder / "file.txt"));
    EXPECT_FALSE(os_canonical_path((folder / "missing.txt").c_str(), canonical, sizeof canonical));
#ifdef _WIN32
    char short_path[k_max_path];
    EXPECT_FALSE(os_short_path((folder / "a long name.scr").c_str(), short_path, sizeof short_path));
    write_bytes(folder / "a long name.scr", "x");
    ASSERT_TRUE(os_short_path((folder / "a long name.scr").c_str(), short_path, sizeof short_path));
    EXPECT_EQ(std::strchr(short_path, ' '), nullptr) << short_path;
    EXPECT_TRUE(std::filesystem::equivalent(short_path, folder / "a long name.scr"));
#endif
}

TEST(os_environment, set_read_and_unset)
{
    const char* name = "WAVELUME_TEST_VARIABLE";
    char value[64];
    ASSERT_TRUE(os_set_environment(name, "one two"));
    ASSERT_TRUE(os_environment(name, value, sizeof value));
    EXPECT_STREQ(value, "one two");
    EXPECT_STREQ(std::getenv(name), "one two") << "the run-time library sees it too";
    EXPECT_FALSE(os_environment(name, value, 4)) << "does not fit";
    ASSERT_TRUE(os_set_environment(name, nullptr));
    EXPECT_FALSE(os_environment(name, value, sizeof value));
    EXPECT_EQ(std::getenv(name), nullptr);
    EXPECT_FALSE(os_set_environment("A=B", "x"));
    EXPECT_FALSE(os_set_environment("", "x"));
}

#ifdef _WIN32
// The picture loader runs one step under the thread that starts it.
TEST(os_threads, below_normal_is_one_step_under_the_caller)
{
    struct seen {
        int priority = THREAD_PRIORITY_ERROR_RETURN;
    };
    for (const bool below : {true, false}) {
        seen s;
        uint32_t id = 0;
        os_thread* thread = os_thread_start(
            [](void* p) { static_cast<seen*>(p)->priority = GetThreadPriority(GetCurrentThread()); }, &s, below, &id);
        ASSERT_NE(thread, nullptr);
        os_thread_close(thread);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(s.priority, GetThreadPriority(GetCurrentThread()) - (below ? 1 : 0)) << below;
    }
}
#endif
