// The help page "confighelp.html" beside the program, opened with the desktop's
// handler from the configuration dialog and the style editor.
#pragma once

#include "platform/ui.h"

#include <cstddef>

// The help page's path: the program's folder and "confighelp.html". False when the
// program's own path is unknown.
bool help_file_path(char* out, std::size_t size);

// Opens the help page; when it cannot be read, tells the user with the "Help
// Error" message owned by `owner`.
void open_help_file(ui_dialog owner);
