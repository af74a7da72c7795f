/*
 * Builds the path of the help page from the program's own path and hands it to the desktop. Paths
 * are composed in fixed buffers, and one that does not fit is dropped rather than used cut short.
 * A true result promises a path, not a readable page, so the opening step tests the file again
 * before using it.
 */
#include "dialogs/help_file.h"

#include "platform/os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The last separator in [path, end); null when there is none.
const char* last_separator(const char* path, const char* end)
{
    const char* cut = nullptr;
    for (const char* p = path; p < end; ++p)
        if (os_is_path_separator(*p)) cut = p;
    return cut;
}

// snprintf returns the length it wanted, negative on error; a length equal to size already lost
// its last character to the terminator.
bool fits(int n, std::size_t size) { return n > 0 && static_cast<std::size_t>(n) < size; }

}  // namespace

bool help_file_path_for(const char* program, char* out, std::size_t size)
{
    if (!size) return false;
    const char* end = program + std::strlen(program);
    const char* folder = last_separator(program, end);
    const int folder_length = static_cast<int>((folder ? folder : end) - program);
    if (!fits(std::snprintf(out, size, "%.*s%cconfighelp.html", folder_length, program, k_path_separator), size)) {
        out[0] = 0;
        return false;
    }
    if (!folder || os_file_can_read(out)) return true;

    // Installed: <prefix>/bin/wavelume beside <prefix>/share/wavelume/confighelp.html.
    const char* parent = last_separator(program, folder);
    // With a single separator, as in bin/wavelume, there is no parent to try, so out keeps the
    // path beside the program.
    if (!parent) return true;
    const char s = k_path_separator;
    char shared[k_max_path + 32];
    // For /opt/bin/wavelume the parent is /opt, giving /opt/share/wavelume/confighelp.html.
    // Bounding by the smaller buffer keeps the strcpy within out.
    if (fits(std::snprintf(shared, sizeof shared, "%.*s%cshare%cwavelume%cconfighelp.html",
                           static_cast<int>(parent - program), program, s, s, s),
             std::min(size, sizeof shared)) &&
        os_file_can_read(shared))
        std::strcpy(out, shared);
    return true;
}

bool help_file_path(char* out, std::size_t size)
{
    // The program's path, held to the 255 characters the system gives it.
    char program[256];
    if (!size || !os_module_path(program, sizeof program)) {
        if (size) out[0] = 0;
        return false;
    }
    return help_file_path_for(program, out, size);
}

void open_help_file(ui_dialog owner)
{
    char path[k_max_path + 32];
    if (help_file_path(path, sizeof path) && os_file_can_read(path)) {
        if (os_shell_open(path)) return;
        char text[k_max_path + 160];
        std::snprintf(text, sizeof text,
                      "Wavelume could not open its help page: the desktop has no program to show it with.\n"
                      "The page is %s",
                      path);
        window_message_box(owner, text, "Help Error", mb_ok | mb_icon_warning);
        return;
    }
    window_message_box(owner, "Sorry the help file is missing", "Help Error", mb_ok);
}
