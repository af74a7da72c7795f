// What every test may lean on: a folder nobody else can have, and message-box
// answers that put back whatever answered before. Tests run in any order, in one
// process or one each, as any user, beside other runs of the same suite.
#pragma once

#include "platform/window.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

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
