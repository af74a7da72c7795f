// Asks each visible top-level window whose title starts with the given text to
// close, as its caption's close box does (SC_CLOSE). The Windows end-to-end
// tests use it where no window manager draws a close box. Exit code 0 when it
// found one, 1 when none.
//
//   close_window <title start>
#include <windows.h>

#include <cstring>

namespace {

const char* g_title;
int g_found;

BOOL CALLBACK close_matching(HWND window, LPARAM)
{
    char title[256] = "";
    if (!IsWindowVisible(window) || !GetWindowTextA(window, title, sizeof title)) return TRUE;
    if (std::strncmp(title, g_title, std::strlen(g_title)) != 0) return TRUE;
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ++g_found;
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !argv[1][0]) return 2;
    g_title = argv[1];
    EnumWindows(close_matching, 0);
    return g_found ? 0 : 1;
}
