#include "dialogs/help_file.h"

#include "platform/os.h"

#include <cstdio>
#include <cstring>

bool help_file_path(char* out, std::size_t size)
{
    // The program's path, held to the 255 characters the system gives it.
    char program[256];
    if (!size || !os_module_path(program, sizeof program)) {
        if (size) out[0] = 0;
        return false;
    }
    char* cut = nullptr;
    for (char* p = program; *p; ++p)
        if (os_is_path_separator(*p)) cut = p;
    if (cut) *cut = 0;
    const int n = std::snprintf(out, size, "%s%cconfighelp.html", program, k_path_separator);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

void open_help_file(ui_dialog owner)
{
    char path[k_max_path + 32];
    if (help_file_path(path, sizeof path) && os_file_can_read(path)) {
        // A page the desktop cannot show is not reported.
        os_shell_open(path);
        return;
    }
    window_message_box(owner, "Sorry the help file is missing", "Help Error", mb_ok);
}
