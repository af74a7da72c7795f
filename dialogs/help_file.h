// The help page "confighelp.html", opened with the desktop's handler from the
// configuration dialog and the style editor. It lies beside the program, or, once
// installed, in the share folder beside the program's own (bin/../share/wavelume).
#pragma once

#include "platform/ui.h"

#include <cstddef>

// The help page's path for the running program; false when the program's own path
// is unknown.
bool help_file_path(char* out, std::size_t size);

// The same for a program at `program`: the page beside it when it can be read
// there, else the one in ../share/wavelume when that can, else the path beside it.
bool help_file_path_for(const char* program, char* out, std::size_t size);

// Opens the help page; when it cannot be read, tells the user with the "Help
// Error" message owned by `owner`.
void open_help_file(ui_dialog owner);
