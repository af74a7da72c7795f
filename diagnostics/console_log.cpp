/*
 * Turns each message into one printable line, keeps it in the ring with its level's colour, and
 * sends the same line to the log file and the debugger. The log functions all end in log_vline,
 * which does nothing until log_open_file has succeeded. console_dump later reads the ring back as
 * HTML through the raw file calls, for use inside the crash report. The next index ties the two
 * sides together: it is the slot to write and, once the ring is full, the oldest line.
 */
#include "diagnostics/console_log.h"

#include "diagnostics/safe_format.h"
#include "host/host_settings.h"

#include <cstdarg>
#include <cstring>

namespace {

struct level_style {
    const char* prefix;
    uint8_t red, green, blue;
};

// Indexed directly by log_level, so the rows must stay in the order of its values; the level is
// not range-checked.
const level_style k_levels[3] = {
    {"", 0xFF, 0xFF, 0xFF},
    {"WARNING: ", 0xFF, 0xFF, 0x00},
    {"ERROR: ", 0xFF, 0x00, 0x00},
};

// Copies `text` into `out` with its control characters written out ("\n",
// "\x1b"), so a file name with a line break in it cannot forge a line of its own.
void copy_escaped(char* out, std::size_t size, const char* text)
{
    static const char k_hex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (; *text; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        char piece[5] = {static_cast<char>(c), 0};
        if (c == '\n') std::memcpy(piece, "\\n", 3);
        else if (c == '\r') std::memcpy(piece, "\\r", 3);
        else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            // The byte 0x1b splits into 1 and 11 and becomes "\x1b". Tabs and bytes from 0x80 up
            // pass unchanged, so UTF-8 names stay readable.
            piece[0] = '\\';
            piece[1] = 'x';
            piece[2] = k_hex[c >> 4];
            piece[3] = k_hex[c & 15];
            piece[4] = 0;
        }
        const std::size_t length = std::strlen(piece);
        // Stops before a piece that does not fit, so an escape is never cut in half and a byte is
        // left for the terminator.
        if (n + length >= size) break;
        std::memcpy(out + n, piece, length);
        n += length;
    }
    out[n] = 0;
}

void log_vline(console_log* log, int level, const char* format, va_list args)
{
    if (!log || !log->log_file) return;
    const level_style& style = k_levels[level];
    char* slot = log->lines[log->next];
    const std::size_t prefix = std::strlen(style.prefix);
    std::memcpy(slot, style.prefix, prefix);
    char text[k_log_line_size];
    std::vsnprintf(text, sizeof text, format, args);
    // The prefix is part of the slot's 110 bytes: after the 9 of "WARNING: ", 101 remain, which is
    // 100 characters and the terminator.
    copy_escaped(slot + prefix, k_log_line_size - prefix, text);
    uint8_t* colour = log->colours[log->next];
    colour[0] = style.red;
    colour[1] = style.green;
    colour[2] = style.blue;
    colour[3] = 0;
    std::fputs(slot, log->log_file);
    std::fputc('\n', log->log_file);
    // Flushed line by line so that the last messages are in the file if the program crashes next.
    std::fflush(log->log_file);
    os_debug_output(slot);
    os_debug_output("\n");
    log->next = (log->next + 1) % k_log_lines;
}

console_log* host_log() { return g_host ? g_host->log : nullptr; }

}  // namespace

// A macro because va_start has to stand in the variadic function itself; it relies on the last
// named parameter being called format.
#define LOG_FORWARD(level)                       \
    va_list args;                                \
    va_start(args, format);                      \
    log_vline(host_log(), level, format, args);  \
    va_end(args)

void log_info(const char* format, ...) { LOG_FORWARD(log_level_info); }
void log_warning(const char* format, ...) { LOG_FORWARD(log_level_warning); }
void log_error(const char* format, ...) { LOG_FORWARD(log_level_error); }

void log_line(console_log* log, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vline(log, level, format, args);
    va_end(args);
}

bool log_open_file(console_log* log, const char* path)
{
    // Closes any earlier file first. If the new one cannot be opened, log_file is null and
    // recording is off.
    log_close_file(log);
    // Binary: every line ends in a line feed alone, whatever the platform's text
    // files use.
    log->log_file = std::fopen(path, "wb");
    return log->log_file != nullptr;
}

void log_close_file(console_log* log)
{
    if (log && log->log_file) {
        std::fclose(log->log_file);
        // Cleared so that a second close does nothing and log_vline stops recording.
        log->log_file = nullptr;
    }
}

static void dump_piece(os_file report, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void dump_piece(os_file report, const char* format, ...)
{
    char buffer[2000];
    va_list args;
    va_start(args, format);
    // The dump is part of the crash report: no C library formatting here.
    const std::size_t n = format_text_v(buffer, sizeof buffer, format, args);
    va_end(args);
    // A count at or past the buffer's size means the text was cut, so only the bytes really held
    // are written.
    const std::size_t length = n < sizeof buffer ? n : sizeof buffer - 1;
    os_file_write(report, buffer, length);
}

// A line as page text: what looks like markup in a file name stays text.
static void dump_text(os_file report, const char* text)
{
    // Five bytes per character fit the longest entity, "&amp;", so a full line of 109 characters
    // is never cut. The text is written by length and needs no terminator.
    char buffer[k_log_line_size * 5];
    std::size_t n = 0;
    for (; *text && n + 5 < sizeof buffer; ++text) {
        const char* entity = *text == '<' ? "&lt;" : *text == '>' ? "&gt;" : *text == '&' ? "&amp;" : nullptr;
        if (entity) {
            for (; *entity; ++entity) buffer[n++] = *entity;
        } else {
            buffer[n++] = *text;
        }
    }
    os_file_write(report, buffer, n);
}

void console_dump(os_file report, const console_log* log)
{
    if (!report) return;
    dump_piece(report, "<font color=\"#FFFFFF\">");
    dump_piece(report, "<br>Console DUMP<br>");
    dump_piece(report, "</font>");
    if (!log) return;
    for (int i = 0; i < k_log_lines; ++i) {
        // Starts at the oldest line: with next at 3 the slots run 3 to 999, then 0 to 2. Slots
        // without text, as in a ring not yet full, are skipped.
        const int slot = (log->next + i) % k_log_lines;
        if (!log->lines[slot][0]) continue;
        const uint8_t* c = log->colours[slot];
        dump_piece(report, "<font color=\"#%02X%02X%02X\">", c[0], c[1], c[2]);
        dump_text(report, log->lines[slot]);
        dump_piece(report, "<br>");
        dump_piece(report, "</font>");
    }
}
