// The diagnostic log: a ring of the last 1000 lines with a colour per level, copied
// to a log file and the debugger output. It records only while a log file is open,
// and a normal run opens none.
#pragma once

#include "platform/os.h"

#include <cstdint>
#include <cstdio>

constexpr int k_log_lines = 1000;
constexpr int k_log_line_size = 110;  // 109 characters and the terminator

struct console_log {
    std::FILE* log_file;
    char lines[k_log_lines][k_log_line_size];
    uint8_t colours[k_log_lines][4];
    int32_t next;
};

void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, on a given log rather than the one of host_settings.
void log_line(console_log* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

enum log_level { log_level_info = 0, log_level_warning = 1, log_level_error = 2 };

// Opens a log file for a diagnostic build or a test; nothing in the program calls it.
bool log_open_file(console_log* log, const char* path);
void log_close_file(console_log* log);

// Writes the ring as coloured HTML, oldest line first, to a crash report.
void console_dump(os_file report, const console_log* log);
