// What every fuzz target sets up once, as the program does before it reads
// anything: its heap, message boxes that answer at once (no one is there to
// click them), and a scratch folder of its own for the files a target writes.
#pragma once

#include "diagnostics/memory.h"
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline int answer_message_box(window_handle, const char*, const char*, uint32_t flags)
{
    return (flags & 0x0Fu) == mb_yes_no ? id_no : id_ok;
}

inline std::string& scratch_folder()
{
    static std::string folder;
    return folder;
}

inline void remove_scratch_folder()
{
    std::error_code ignored;
    if (!scratch_folder().empty()) std::filesystem::remove_all(scratch_folder(), ignored);
}

inline void set_up()
{
    window_set_message_box_handler(answer_message_box);
    mem_heap_create();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/wavelume-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz: cannot make a scratch folder");
        std::abort();
    }
    scratch_folder() = pattern;
    std::atexit(remove_scratch_folder);
}

// A path inside the scratch folder.
inline std::string scratch_path(const char* name) { return scratch_folder() + "/" + name; }

// Writes the bytes to a scratch file and returns its path.
inline std::string write_scratch(const char* name, const uint8_t* data, std::size_t size)
{
    const std::string path = scratch_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror("fuzz: cannot write a scratch file");
        std::abort();
    }
    return path;
}

}  // namespace fuzz
