// platform/os folder search and folder identity over FindFirstFileA. The file
// system's own pattern matching also matches short (8.3) names, so "*.jpg"
// would find "x.jpgx" through "X~1.JPG": the search lists every name and
// matches the pattern itself, as on Linux.
#include "platform/os.h"

#include "diagnostics/memory.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

struct os_folder_search {
    char* pool;             // the names, each zero-terminated
    std::size_t pool_used;
    std::size_t pool_size;
    uint32_t* entries;      // offset into the pool << 1 | is_folder
    uint32_t count;
    uint32_t capacity;
    uint32_t next;
};

static char folded_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

static bool name_matches(const char* pattern, const char* name)
{
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && folded_upper(*pattern) == folded_upper(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

static bool search_add(os_folder_search* s, const char* name, bool is_folder)
{
    const std::size_t n = std::strlen(name) + 1;
    if (s->pool_used + n > UINT32_MAX >> 1) return false;
    if (s->pool_used + n > s->pool_size) {
        std::size_t size = s->pool_size ? s->pool_size * 2 : 4096;
        while (size < s->pool_used + n) size *= 2;
        char* pool = static_cast<char*>(mem_alloc(size));
        if (!pool) return false;
        if (s->pool_used) std::memcpy(pool, s->pool, s->pool_used);
        mem_free(s->pool);
        s->pool = pool;
        s->pool_size = size;
    }
    if (s->count == s->capacity) {
        const uint32_t capacity = s->capacity ? s->capacity * 2 : 64;
        uint32_t* entries = static_cast<uint32_t*>(mem_alloc(capacity * sizeof(uint32_t)));
        if (!entries) return false;
        if (s->count) std::memcpy(entries, s->entries, s->count * sizeof(uint32_t));
        mem_free(s->entries);
        s->entries = entries;
        s->capacity = capacity;
    }
    std::memcpy(s->pool + s->pool_used, name, n);
    s->entries[s->count++] = static_cast<uint32_t>(s->pool_used << 1) | (is_folder ? 1u : 0u);
    s->pool_used += n;
    return true;
}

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
    os_folder_search* s = static_cast<os_folder_search*>(mem_alloc(sizeof(os_folder_search)));
    if (!s) {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    if (find == INVALID_HANDLE_VALUE) return s;

    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!name_matches(file_pattern, name)) continue;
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
        if (!search_add(s, name, is_folder)) break;
    } while (FindNextFileA(find, &found));
    FindClose(find);

    const char* pool = s->pool;
    std::sort(s->entries, s->entries + s->count, [pool](uint32_t a, uint32_t b) {
        const char* x = pool + (a >> 1);
        const char* y = pool + (b >> 1);
        for (std::size_t i = 0;; ++i) {
            const char cx = folded_upper(x[i]);
            const char cy = folded_upper(y[i]);
            if (cx != cy) return static_cast<unsigned char>(cx) < static_cast<unsigned char>(cy);
            if (!cx) break;
        }
        return std::strcmp(x, y) < 0;
    });
    return s;
}

bool os_folder_search_next(os_folder_search* s, os_folder_entry* entry)
{
    if (!s || s->next >= s->count) return false;
    const uint32_t e = s->entries[s->next++];
    std::snprintf(entry->name, sizeof entry->name, "%s", s->pool + (e >> 1));
    entry->is_folder = (e & 1u) != 0;
    return true;
}

void os_folder_search_close(os_folder_search* s)
{
    if (!s) return;
    mem_free(s->pool);
    mem_free(s->entries);
    mem_free(s);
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
