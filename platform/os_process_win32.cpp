// platform/os over the Win32 kernel: processes, the shell, the environment,
// the request to end, and system facts.
#include "platform/os.h"
#include "platform/os_text.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Processes

// Appends one argument to a command line so that the program's start-up code
// (CommandLineToArgvW's rules) reads it back as exactly that one argument:
// quoted when it holds a space, a tab or nothing, its quotes escaped, and the
// backslashes before a quote (or the closing quote) doubled.
static bool append_argument(char* line, std::size_t size, std::size_t* used, const char* argument)
{
    auto put = [&](char c) {
        if (*used + 1 >= size) return false;
        line[(*used)++] = c;
        line[*used] = 0;
        return true;
    };
    if (*used > 0 && !put(' ')) return false;
    const bool quote = !argument[0] || std::strpbrk(argument, " \t\n\v\"") != nullptr;
    if (!quote) {
        for (const char* p = argument; *p; ++p)
            if (!put(*p)) return false;
        return true;
    }
    if (!put('"')) return false;
    for (const char* p = argument;; ++p) {
        std::size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        if (!*p) {
            for (std::size_t i = 0; i < backslashes * 2; ++i)
                if (!put('\\')) return false;
            break;
        }
        const std::size_t count = *p == '"' ? backslashes * 2 + 1 : backslashes;
        for (std::size_t i = 0; i < count; ++i)
            if (!put('\\')) return false;
        if (!put(*p)) return false;
    }
    return put('"');
}

bool os_start_process(const char* command, const char* argument)
{
    char words[1024];
    if (std::snprintf(words, sizeof words, "%s", command) >= static_cast<int>(sizeof words)) return false;
    char line[4096] = "";
    std::size_t used = 0;
    int count = 0;
    char* save = nullptr;
    for (char* w = strtok_r(words, " ", &save); w; w = strtok_r(nullptr, " ", &save), ++count) {
        if (!append_argument(line, sizeof line, &used, std::strcmp(w, "%s") == 0 ? argument : w)) return false;
    }
    if (count == 0) return false;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool os_shell_open(const char* target)
{
    const HINSTANCE result = ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(result) > 32;
}

bool os_environment(const char* name, char* out, std::size_t size)
{
    if (size == 0) return false;
    const DWORD n = GetEnvironmentVariableA(name, out, size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return os_fail_text(out, size);
    if (n >= size) return os_fail_text(out, size);
    return true;
}

// The system's environment block and the run-time library's copy (getenv) are
// kept alike.
bool os_set_environment(const char* name, const char* value)
{
    if (!name[0] || std::strchr(name, '=')) return false;
    if (!SetEnvironmentVariableA(name, value)) return false;
    return _putenv_s(name, value ? value : "") == 0;
}

bool os_find_program(const char* name, char* out, std::size_t size)
{
    if (!name[0] || std::strpbrk(name, "\\/:")) return false;
    // Only the folders of PATH: not the current folder, nor the program's own.
    char path[32768];
    if (!os_environment("PATH", path, sizeof path) || !path[0]) return false;
    char found[MAX_PATH];
    const DWORD n = SearchPathA(path, name, ".exe", sizeof found, found, nullptr);
    if (n == 0 || n >= sizeof found || !os_file_exists(found)) return false;
    return os_copy_text(out, size, found);
}

static volatile LONG g_termination_requested;

static BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&g_termination_requested, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

void os_catch_termination() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool os_termination_requested() { return g_termination_requested != 0; }

// ---------------------------------------------------------------------------
// System facts

int os_processor_count()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

int os_processor_type()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwProcessorType);
}

uint64_t os_physical_memory_bytes()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

void os_debug_output(const char* text) { OutputDebugStringA(text); }
