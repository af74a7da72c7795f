// The pieces of installing as the desktop's screen saver on Windows that need no
// system, for tests. Only platform code and its tests include this.
#pragma once

#include <string>

// The ".scr" file that a module path names: everything from the last "." of its
// file name replaced by ".scr"; empty when the name has no ".".
std::string saver_file_of(const std::string& module_path);

// The command that hands the saver file's short path to the display settings.
std::string install_command_line(const std::string& short_path);
