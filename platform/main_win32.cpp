// The entry point of wavelume.scr: the system starts a screen saver with its
// switches on the command line ("/s", "/p 1234", "/c:1234"), which goes to the
// program as Windows passes it, without the program's own name.
#include "host/cls_app.h"
#include "host/corvane.h"
#include "platform/os.h"
#include "platform/win32_links.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int)
{
    os_catch_termination();
    // Window classes, the program's icon and cursor, and DirectInput all want the
    // module the system started.
    window_win32_set_instance(instance);
    cls_corvane application;
    return program_main(application, instance, command_line ? command_line : "");
}
