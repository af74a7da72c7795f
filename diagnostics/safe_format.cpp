// No allocation, no locale, no C library: the crash report and the log's dump
// run inside a fault.
#include "diagnostics/safe_format.h"

#include <cstdint>
#include <cstring>

// Walks the format once, sending literal characters and converted arguments through one bounded
// writer into the caller's buffer. Numbers are built backwards in a small local array and then
// emitted with sign and padding. The count keeps growing after the buffer is full, so a result of
// size or more tells the caller that the text was cut.
std::size_t format_text_v(char* out, std::size_t size, const char* format, va_list args)
{
    std::size_t n = 0;
    auto put = [&](char c) {
        // The last byte is held back for the terminator; with a size of 0 nothing is stored.
        if (n + 1 < size) out[n] = c;
        ++n;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        ++p;
        bool zero = false;
        int width = 0;
        int longs = 0;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        const char conversion = *p;
        // A format ending inside a conversion stops here, before the loop's own step could carry p
        // past the terminator.
        if (!conversion) break;
        if (conversion == 's' || conversion == 'c') {
            char one[2] = {0, 0};
            const char* s;
            if (conversion == 'c') {
                one[0] = static_cast<char>(va_arg(args, int));
                s = one;
            } else {
                s = va_arg(args, const char*);
                if (!s) s = "(null)";
            }
            for (int pad = width - static_cast<int>(std::strlen(s)); pad > 0; --pad) put(' ');
            while (*s) put(*s++);
            continue;
        }
        unsigned long long value;
        bool negative = false;
        unsigned base = 10;
        if (conversion == 'd' || conversion == 'i') {
            long long v = longs > 1 ? va_arg(args, long long) : longs ? va_arg(args, long) : va_arg(args, int);
            negative = v < 0;
            // Negating in unsigned arithmetic also gives the right magnitude for the smallest long
            // long, which has no positive counterpart.
            value = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        } else if (conversion == 'u' || conversion == 'x' || conversion == 'X') {
            value = longs > 1 ? va_arg(args, unsigned long long) : longs ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            if (conversion != 'u') base = 16;
        } else {
            put(conversion);  // '%' and anything unknown stand for themselves
            continue;
        }
        const char* digit_set = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[24];
        int count = 0;
        // Runs at least once, so zero prints as "0".
        do {
            digits[count++] = digit_set[value % base];
            value /= base;
        } while (value);
        const int length = count + (negative ? 1 : 0);
        // Spaces go before the sign but zeros after it: -42 gives "  -42" for %5d and "-0042" for
        // %05d.
        if (!zero)
            for (int pad = width - length; pad > 0; --pad) put(' ');
        if (negative) put('-');
        if (zero)
            for (int pad = width - length; pad > 0; --pad) put('0');
        while (count) put(digits[--count]);
    }
    if (size) out[n < size ? n : size - 1] = 0;
    return n;
}

