// What every test may lean on: a folder nobody else can have, a named pipe nobody
// writes to, and message-box answers that put back whatever answered before.
// Tests run in any order, in one process or one each, as any user, beside other
// runs of the same suite.
#pragma once

#include "platform/window.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A new folder under the system's temporary folder, made atomically under a name
// no other test, run or user holds, and removed with all it holds.
struct temp_folder {
    std::filesystem::path path;
    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wavelume-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
        path = pattern;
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
    // A test may have taken its own rights away from a folder to see a refusal.
    static void open_up(const std::filesystem::path& folder)
    {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) open_up(it->path());
    }
};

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
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~scoped_environment()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

// A named pipe that no writer ever opens: opening it for reading waits for ever
// unless the opener asks not to wait.
struct named_pipe {
    std::string path;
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
