// A printf for places where the C library may not be called: inside a fault.
#pragma once

#include <cstdarg>
#include <cstddef>

// printf's conversions %d %u %x %X %s %c %% with the flag 0, a width and the
// lengths l and ll, into out. Returns the length of the whole text, of which
// size - 1 characters are kept.
std::size_t format_text_v(char* out, std::size_t size, const char* format, va_list args);
