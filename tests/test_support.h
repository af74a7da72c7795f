// What every test may lean on: a folder nobody else can have, a named pipe nobody
// writes to, and message-box answers that put back whatever answered before.
// Tests run in any order, in one process or one each, as any user, beside other
// runs of the same suite.
#pragma once

#include "platform/os.h"
#include "platform/window.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A new folder under the system's temporary folder, made atomically under a name
// no other test, run or user holds, and removed with all it holds.
struct temp_folder {
    std::filesystem::path path;
    temp_folder()
    {
#ifdef _WIN32
        // Making a folder fails when the name is taken, so the first one made is ours.
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("wavelume-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()));
            if (CreateDirectoryA(candidate.string().c_str(), nullptr)) path = candidate;
        }
        if (path.empty()) throw std::runtime_error("cannot make a folder under " + base.string());
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "wavelume-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
        path = pattern;
#endif
    }
    ~temp_folder()
    {
        open_up(path);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }

private:
    // A test may have taken its own rights away from a folder to see a refusal
    // (on Windows: made a file read-only).
    static void open_up(const std::filesystem::path& folder)
    {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
            if (it->is_symlink(ignored)) continue;
            if (it->is_directory(ignored)) open_up(it->path());
#ifdef _WIN32
            else std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                              std::filesystem::perm_options::add, ignored);
#endif
        }
    }
};

// Whether this system lets the test make symbolic links (Windows asks for a
// privilege or the developer mode).
inline bool can_make_symlinks(const temp_folder& folder)
{
    std::error_code error;
    const std::filesystem::path target = folder.path / ".symlink-target";
    const std::filesystem::path link = folder.path / ".symlink-probe";
    std::filesystem::create_directory(target, error);
    std::filesystem::create_directory_symlink(target, link, error);
    const bool made = !error;
    std::filesystem::remove(link, error);
    std::filesystem::remove(target, error);
    return made;
}

// Answers message boxes with `handler` for as long as it lives.
class scoped_box_handler {
public:
    explicit scoped_box_handler(message_box_handler handler) : previous_(window_set_message_box_handler(handler)) {}
    ~scoped_box_handler() { window_set_message_box_handler(previous_); }
    scoped_box_handler(const scoped_box_handler&) = delete;
    scoped_box_handler& operator=(const scoped_box_handler&) = delete;

private:
    message_box_handler previous_;
};

// Sets an environment variable (or unsets it, for null) for as long as it lives.
class scoped_environment {
public:
    scoped_environment(const char* name, const char* value) : name_(name)
    {
        std::string old(32768, '\0');
        if (os_environment(name, &old[0], old.size())) {
            had_ = true;
            old_ = old.c_str();
        }
        os_set_environment(name, value);
    }
    ~scoped_environment() { os_set_environment(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// A named pipe that no writer ever writes to: on Linux a FIFO at `at`, whose
// open for reading waits for ever unless the opener asks not to wait; on Windows
// a pipe of the system's pipe namespace named after `at`, whose reads wait.
struct named_pipe {
    std::string path;
#ifdef _WIN32
    HANDLE server = INVALID_HANDLE_VALUE;
    explicit named_pipe(const std::string& at) : path("\\\\.\\pipe\\")
    {
        for (char c : at) path += (c == '\\' || c == '/' || c == ':') ? '_' : c;
        server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                  nullptr);
        if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe " + path);
    }
    ~named_pipe() { CloseHandle(server); }
    named_pipe(const named_pipe&) = delete;
    named_pipe& operator=(const named_pipe&) = delete;
    // Cutting the connection ends a read that waits on it.
    void release_readers() const { DisconnectNamedPipe(server); }
#else
    explicit named_pipe(const std::string& at) : path(at)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make a named pipe " + path + ": " + std::strerror(errno));
    }
    // Opening it for writing without waiting lets a reader stuck in its open go on
    // (to the end of the data at once, as the writer closes).
    void release_readers() const
    {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    }
#endif
};

// Runs `call` on a thread of its own and tells whether it returned within
// `seconds`. One that did not is stuck on the pipe: the pipe is opened for
// writing until it comes back, so a failing test still ends.
template <typename Call>
bool returns_within(int seconds, const named_pipe& pipe, Call call)
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread worker([&] {
        call();
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    const bool in_time = changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return done; });
    while (!done) {
        pipe.release_readers();
        changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; });
    }
    hold.unlock();
    worker.join();
    return in_time;
}
