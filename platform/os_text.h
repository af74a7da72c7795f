// Filling the callers' text buffers, as every os function that gives text does.
// Only platform/os_* include this.
#pragma once

#include <cstddef>
#include <cstring>

// The whole text, or "" and false when it does not fit.
inline bool os_copy_text(char* out, std::size_t size, const char* text)
{
    if (size == 0) return false;
    const std::size_t n = std::strlen(text);
    if (n >= size) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

// "" and false.
inline bool os_fail_text(char* out, std::size_t size)
{
    if (size) out[0] = 0;
    return false;
}
