#include "platform/os.h"

#include "diagnostics/memory.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_whole(const std::string& path)
{
    std::size_t size = 0;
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
TEST(os_files, a_writer_killed_mid_save_leaves_a_whole_file)
{
    temp_folder folder;
    const std::string target = folder / "wavelume.xml";
    const std::string versions[2] = {std::string(300000, 'x'), std::string(100000, 'y')};
    ASSERT_TRUE(os_write_file_atomic(target.c_str(), versions[0].data(), versions[0].size()));

    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                const std::string& v = versions[i % 2];
                os_write_file_atomic(target.c_str(), v.data(), v.size());
            }
        }
        usleep(static_cast<useconds_t>(3000 + 2500 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string seen = read_whole(target);
        EXPECT_TRUE(seen == versions[0] || seen == versions[1]) << "round " << round << ": " << seen.size() << " bytes";
    }
}

TEST(os_files, a_save_into_a_missing_folder_fails_and_leaves_nothing)
{
    temp_folder folder;
    const std::string target = folder / "missing/wavelume.xml";
    EXPECT_FALSE(os_write_file_atomic(target.c_str(), "x", 1));
    EXPECT_EQ(0u, files_in(folder));
    char reason[256];
    ASSERT_TRUE(os_last_error_text(reason, sizeof reason));
    EXPECT_STREQ(reason, "No such file or directory");
    ASSERT_TRUE(os_write_file_atomic((folder / "fine.xml").c_str(), "x", 1));
    ASSERT_TRUE(os_last_error_text(reason, sizeof reason));
    EXPECT_STREQ(reason, "") << "a save that worked has no reason to give";
}

// Saves that were killed leave their temporary files; the next save removes those
// of processes that are gone, and nothing else.
TEST(os_files, a_save_removes_what_killed_saves_left_behind)
{
    temp_folder folder;
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = "wavelume.xml." + std::to_string(gone) + ".7.tmp";
    const std::string kept[] = {
        "wavelume.xml." + std::to_string(getpid()) + ".9.tmp",   // ours: perhaps being written now
        "wavelume.xml." + std::to_string(getppid()) + ".1.tmp",  // a live process's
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
    std::filesystem::create_symlink(pipe.path, folder / "link_to_pipe.xml");
    std::filesystem::create_directory(folder / "folder.xml");
    const struct {
        std::string path;
        bool regular;
    } cases[] = {
        {folder / "plain.xml", true},  {pipe.path, false},         {folder / "link_to_pipe.xml", false},
        {folder / "folder.xml", false}, {folder / "missing.xml", false}, {"/dev/null", false},
    };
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
        // Reads on what is opened wait for their bytes again, as a plain open's do.
        EXPECT_EQ(0, fcntl(fileno(file), F_GETFL) & O_NONBLOCK);
        char text[16] = {};
        EXPECT_EQ(6u, std::fread(text, 1, sizeof text, file));
        EXPECT_STREQ("<xml/>", text);
        std::fclose(file);
    }
}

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
