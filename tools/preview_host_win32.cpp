// Hosts a preview as the display settings do: a window titled "preview host"
// with a 152 x 112 child pane, whose handle it prints in decimal for
// `wavelume.scr /p <handle>`. Keeps both until standard input ends, then
// destroys them. Each line read on the way prints the pane's child windows, one
// a line as "<width>x<height> <process id>", then "end".
//
//   preview_host [width height]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

HWND g_frame;
HWND g_pane;

BOOL CALLBACK print_child(HWND child, LPARAM)
{
    if (GetParent(child) != g_pane) return TRUE;  // only the pane's own children
    RECT r;
    DWORD process = 0;
    GetWindowRect(child, &r);
    GetWindowThreadProcessId(child, &process);
    std::printf("%ldx%ld %lu\n", r.right - r.left, r.bottom - r.top, static_cast<unsigned long>(process));
    return TRUE;
}

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}

// Standard input ends: the host goes, as the display settings' dialog would.
DWORD WINAPI watch_input(void*)
{
    char buffer[64];
    DWORD got = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\n') continue;
            EnumChildWindows(g_pane, print_child, 0);
            std::printf("end\n");
            std::fflush(stdout);
        }
    }
    PostMessageA(g_frame, WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 152;
    const int height = argc > 2 ? std::atoi(argv[2]) : 112;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "preview_host: bad size\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA frame_class = {};
    frame_class.lpfnWndProc = frame_procedure;
    frame_class.hInstance = instance;
    frame_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    frame_class.hbrBackground = CreateSolidBrush(RGB(0x30, 0x50, 0x80));
    frame_class.lpszClassName = "PreviewHost";
    WNDCLASSA pane_class = frame_class;
    pane_class.lpfnWndProc = DefWindowProcA;
    pane_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    pane_class.lpszClassName = "PreviewPane";
    if (!RegisterClassA(&frame_class) || !RegisterClassA(&pane_class)) {
        std::fprintf(stderr, "preview_host: cannot register the window classes\n");
        return 1;
    }
    // The pane sits 20 pixels in from the frame's client corner.
    RECT outer = {0, 0, width + 40, height + 40};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    g_frame = CreateWindowA("PreviewHost", "preview host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40, 40,
                            outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    const HWND pane = g_pane = g_frame ? CreateWindowA("PreviewPane", "", WS_CHILD | WS_VISIBLE, 20, 20, width, height,
                                              g_frame, nullptr, instance, nullptr)
                              : nullptr;
    if (!pane) {
        std::fprintf(stderr, "preview_host: cannot make the windows\n");
        return 1;
    }
    UpdateWindow(g_frame);
    std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(pane)));
    std::fflush(stdout);
    CloseHandle(CreateThread(nullptr, 0, watch_input, nullptr, 0, nullptr));

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
