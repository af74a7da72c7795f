// The system's common dialogs for files, folders and colours, each modal over
// one of our dialogs.
#include "platform/ui_win32_internal.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The name buffer the open-file dialog fills: room for many names at once.
constexpr DWORD k_names_size = 31744;

HWND owner_hwnd(ui_dialog owner)
{
    if (const ui_dialog_record* d = ui_find(owner)) return d->native ? d->native->hwnd : nullptr;
    return window_win32_hwnd(owner);
}

}  // namespace

bool ui_native_choose_files(ui_dialog owner, const char* filter_name, const char* pattern, ui_file_sink each,
                            void* context)
{
    // "name\0pattern\0\0"
    std::string filter = filter_name ? filter_name : "";
    filter += '\0';
    filter += pattern ? pattern : "*.*";
    filter += '\0';
    std::string names(k_names_size, '\0');
    OPENFILENAMEA open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = owner_hwnd(owner);
    open.lpstrFilter = filter.c_str();
    open.nFilterIndex = 1;
    open.lpstrFile = &names[0];
    open.nMaxFile = k_names_size;
    // The current folder stays the program's: its temporary picture is written
    // there, never into an album.
    open.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_DONTADDTORECENT |
                 OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const BOOL chosen = GetOpenFileNameA(&open);
    ui_rethrow_pending();
    if (!chosen) return false;  // cancelled, or more names than the buffer holds

    const char* first = names.c_str();
    // One file: its full path. Several: the folder, then each name, then an empty one.
    if (open.nFileOffset == 0 || names[open.nFileOffset - 1] != '\0') {
        each(first, context);
        return true;
    }
    const std::string folder = first;
    const char* separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? "" : "\\";
    bool any = false;
    for (const char* name = first + folder.size() + 1; *name; name += std::strlen(name) + 1) {
        const std::string path = folder + separator + name;
        each(path.c_str(), context);
        any = true;
    }
    return any;
}

bool ui_native_choose_folder(ui_dialog owner, const char* title, char* out, std::size_t size)
{
    // The browser's tree wants COM on this thread; a second start is harmless.
    static const HRESULT com = CoInitialize(nullptr);
    (void)com;
    char display[MAX_PATH] = "";
    BROWSEINFOA browse{};
    browse.hwndOwner = owner_hwnd(owner);
    browse.pszDisplayName = display;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON;
    LPITEMIDLIST item = SHBrowseForFolderA(&browse);
    ui_rethrow_pending();
    if (!item) return false;
    char path[MAX_PATH] = "";
    const bool found = SHGetPathFromIDListA(item, path) != FALSE;
    CoTaskMemFree(item);
    if (!found || !size) return false;
    // A cut path would name another folder.
    if (std::snprintf(out, size, "%s", path) >= static_cast<int>(size)) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool ui_native_choose_colour(ui_dialog owner, uint32_t* colour, uint32_t* custom_colours)
{
    static_assert(sizeof(COLORREF) == sizeof(uint32_t), "custom colours are COLORREFs");
    CHOOSECOLORA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = owner_hwnd(owner);
    choose.rgbResult = *colour & 0x00FFFFFFu;
    choose.lpCustColors = reinterpret_cast<COLORREF*>(custom_colours);
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    const BOOL chosen = ChooseColorA(&choose);
    ui_rethrow_pending();
    if (!chosen) return false;
    *colour = choose.rgbResult & 0x00FFFFFFu;
    return true;
}
