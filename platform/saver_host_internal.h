// XScreenSaver's settings file, ~/.xscreensaver, as text: the pieces of the
// install that need no file system, for tests.
#pragma once

#include <string>

// The "programs:" line that runs the program at `program_path`: its bare name
// when `on_search_path` says the search path finds this very program under it,
// else its full path (quoted for the shell where needed); then " -root".
std::string xscreensaver_command(const std::string& program_path, bool on_search_path);

// `file` with `command` among its programs (added at the end of the list unless
// an entry already runs a program of the same name) and chosen as the only one
// ("mode: one", "selected:" its place in the list). Every other byte stays as it
// was; an empty `file` gives a small file of those three settings alone.
std::string xscreensaver_select(const std::string& file, const std::string& command);
