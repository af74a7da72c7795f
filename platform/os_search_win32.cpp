// platform/os folder search and folder identity over FindFirstFileA. The file
// system's own pattern matching also matches short (8.3) names, so "*.jpg"
// would find "x.jpgx" through "X~1.JPG": the search lists every name and
// matches the pattern itself, as on Linux.
#include "platform/os.h"
#include "platform/os_search.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

// What a link (a reparse point) leads to: a folder, a file, or nothing (false)
// when it leads nowhere.
static bool follow_link(const char* path, bool* is_folder)
{
    HANDLE target = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(target, &info) != 0;
    const bool disk = GetFileType(target) == FILE_TYPE_DISK;
    CloseHandle(target);
    if (!ok || !disk) return false;
    *is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

os_folder_search* os_folder_search_open(const char* pattern)
{
    std::size_t folder_length = 0;
    for (std::size_t i = 0; pattern[i]; ++i)
        if (os_is_path_separator(pattern[i]) || (i == 1 && pattern[i] == ':')) folder_length = i + 1;
    const char* file_pattern = pattern + folder_length;
    char listing[MAX_PATH + 4];
    if (std::snprintf(listing, sizeof listing, "%.*s*", static_cast<int>(folder_length), pattern) >=
        static_cast<int>(sizeof listing))
        return nullptr;

    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(listing, &found);
    if (find == INVALID_HANDLE_VALUE) {
        // A folder with nothing in it at all (a drive's root can be) is still a folder.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
        char folder[MAX_PATH + 4];
        std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(folder_length), folder_length ? pattern : ".");
        if (!os_directory_exists(folder)) return nullptr;
    }
    os_folder_search* s = os_search_new();
    if (!s) {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        return nullptr;
    }
    if (find == INVALID_HANDLE_VALUE) return s;

    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!os_search_name_matches(file_pattern, name)) continue;
        const DWORD a = found.dwFileAttributes;
        bool is_folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (a & FILE_ATTRIBUTE_DEVICE) continue;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            char full[MAX_PATH * 2];
            if (std::snprintf(full, sizeof full, "%.*s%s", static_cast<int>(folder_length), pattern, name) >=
                static_cast<int>(sizeof full))
                continue;
            if (!follow_link(full, &is_folder)) continue;
        }
        if (!os_search_add(s, name, is_folder)) break;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    os_search_sort(s);
    return s;
}

// The volume's serial number and the folder's file index, through any links.
bool os_folder_identity(const char* folder, os_folder_id* out)
{
    HANDLE handle = CreateFileA(folder[0] ? folder : ".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (!ok) return false;
    out->device = info.dwVolumeSerialNumber;
    out->node = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}
