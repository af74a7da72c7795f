// Small text helpers shared by the configuration store: ASCII case folding and
// bounded copies that never split a UTF-8 character.
#pragma once

#include <cstddef>

inline char text_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a and b are the same text without regard to ASCII case.
inline bool text_equal_nocase(const char* a, const char* b)
{
    while (*a && text_lower(*a) == text_lower(*b)) {
        ++a;
        ++b;
    }
    return text_lower(*a) == text_lower(*b);
}

// The first n bytes of a against the zero-terminated b, without regard to case.
inline bool text_equal_nocase_n(const char* a, std::size_t n, const char* b)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!b[i] || text_lower(a[i]) != text_lower(b[i])) return false;
    }
    return b[n] == 0;
}

// Orders texts as if both were in lower case.
inline int text_compare_nocase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(text_lower(*a));
        const unsigned char y = static_cast<unsigned char>(text_lower(*b));
        if (x != y || !x) return x < y ? -1 : (x > y ? 1 : 0);
    }
}

// Length of text cut to at most max bytes, moved back so that a multi-byte UTF-8
// character is never split.
inline std::size_t text_cut_length(const char* text, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && text[n]) ++n;
    if (text[n] == 0 || n == 0) return n;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return n;
}
