// The entry point: the program's switches become one command line, as the system
// hands them to a screen saver.
#include "host/cls_app.h"
#include "host/corvane.h"

#include <string>

int main(int argc, char** argv)
{
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    cls_corvane application;
    return program_main(application, nullptr, command_line.c_str());
}
