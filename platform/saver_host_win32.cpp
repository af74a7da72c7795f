// The desktop's screen-saver machinery on Windows: the display settings make a
// ".scr" file the screen saver when rundll32 hands it to desk.cpl.
#include "platform/saver_host.h"
#include "platform/saver_host_win32.h"

#include <windows.h>

#include <cstdio>

namespace {

// Each path buffer of the install holds this many characters.
constexpr DWORD k_install_path_size = 256;

}  // namespace

std::string saver_file_of(const std::string& module_path)
{
    const std::size_t name = module_path.find_last_of("\\/:");
    const std::size_t dot = module_path.rfind('.');
    // A "." in a folder's name is not the file's: that would name another file.
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) return std::string();
    return module_path.substr(0, dot) + ".scr";
}

std::string install_command_line(const std::string& short_path)
{
    // rundll32 hands everything after the entry's name to it as it stands, so the
    // path goes unquoted, as the desktop's own "Install" of a .scr file gives it.
    return "rundll32 desk.cpl,InstallScreenSaver " + short_path;
}

bool saver_host_install(const char* program_path, char* message, std::size_t size)
{
    // The box the host shows on failure says all there is to say.
    if (size) message[0] = 0;
    const std::string saver = saver_file_of(program_path ? program_path : "");
    if (saver.empty() || saver.size() >= k_install_path_size) return false;
    char short_path[k_install_path_size];
    const DWORD length = GetShortPathNameA(saver.c_str(), short_path, k_install_path_size);
    if (length == 0 || length >= k_install_path_size) return false;

    // rundll32 from the system folder by its full name: neither the current
    // folder nor the search path decides which program runs, and no shell
    // reads the path.
    char system[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(system, MAX_PATH);
    if (folder == 0 || folder >= MAX_PATH) return false;
    char program[MAX_PATH + 16];
    std::snprintf(program, sizeof program, "%s\\rundll32.exe", system);
    std::string command = install_command_line(short_path);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (size) std::snprintf(message, size, "The display settings were asked to make %s the screen saver.", saver.c_str());
    return true;
}
