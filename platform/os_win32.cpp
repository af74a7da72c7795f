// platform/os over the Win32 kernel: paths, files, atomic saves, heaps, time,
// threads and raw files. Processes, the environment and system facts are in
// os_process_win32.cpp, the folder search in os_search_win32.cpp.
#include "platform/os.h"
#include "platform/os_text.h"

#include "diagnostics/memory.h"

#include <windows.h>
#include <shlobj.h>
#include <mmsystem.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// A system call that fills a buffer and gives the length it wrote, 0 on failure
// and the size it needs when the buffer is too small.
static bool fits(DWORD n, std::size_t size, char* out)
{
    if (n == 0 || n >= size) return os_fail_text(out, size);
    return true;
}

static DWORD buffer_size(std::size_t size) { return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size); }

bool os_is_path_separator(char c) { return c == '\\' || c == '/'; }

bool os_module_path(char* out, std::size_t size)
{
    if (size == 0) return false;
    return fits(GetModuleFileNameA(nullptr, out, buffer_size(size)), size, out);
}

static char g_app_data_for_test[MAX_PATH];
static bool g_app_data_overridden;

void os_set_app_data_folder_for_test(const char* folder)
{
    g_app_data_overridden = folder != nullptr;
    std::snprintf(g_app_data_for_test, sizeof g_app_data_for_test, "%s", folder ? folder : "");
}

bool os_app_data_folder(char* out, std::size_t size)
{
    if (g_app_data_overridden)
        return g_app_data_for_test[0] ? os_copy_text(out, size, g_app_data_for_test) : os_fail_text(out, size);
    char buffer[MAX_PATH];
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return os_fail_text(out, size);
    return os_copy_text(out, size, buffer);
}

bool os_current_directory(char* out, std::size_t size)
{
    return fits(GetCurrentDirectoryA(buffer_size(size), out), size, out);
}

bool os_canonical_path(const char* path, char* out, std::size_t size)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return os_fail_text(out, size);
    return fits(GetFullPathNameA(path, buffer_size(size), out, nullptr), size, out);
}

bool os_short_path(const char* path, char* out, std::size_t size)
{
    return fits(GetShortPathNameA(path, out, buffer_size(size)), size, out);
}

// ---------------------------------------------------------------------------
// Files

static DWORD attributes_of(const char* path) { return GetFileAttributesA(path); }

bool os_file_exists(const char* path)
{
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool os_directory_exists(const char* path)
{
    const DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool os_make_directory(const char* path)
{
    if (CreateDirectoryA(path, nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && os_directory_exists(path);
}

bool os_delete_file(const char* path) { return DeleteFileA(path) != 0; }

bool os_rename_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

// Why the last failing call of this thread failed (a system error code).
static thread_local DWORD g_last_error;

static bool failed()
{
    g_last_error = GetLastError();
    if (!g_last_error) g_last_error = ERROR_GEN_FAILURE;
    return false;
}

bool os_last_error_text(char* out, std::size_t size)
{
    if (!g_last_error) return os_copy_text(out, size, "");
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, g_last_error,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    if (n == 0) {
        std::snprintf(buffer, sizeof buffer, "Error %lu", static_cast<unsigned long>(g_last_error));
        return os_copy_text(out, size, buffer);
    }
    // The system's texts end in a full stop and a line break; ours go inside a sentence.
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' || buffer[n - 1] == '.'))
        --n;
    buffer[n] = 0;
    return os_copy_text(out, size, buffer);
}

static bool write_all(HANDLE file, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

// The folder part of a path with its separator ("C:\a\" of "C:\a\b.xml"), and
// where the name begins; "" when the path has no folder.
static std::size_t folder_length(const char* path)
{
    std::size_t end = 0;
    for (std::size_t i = 0; path[i]; ++i)
        if (os_is_path_separator(path[i]) || (i == 1 && path[i] == ':')) end = i + 1;
    return end;
}

// Whether the process of that id has ended. One we may not look at is someone
// else's and alive.
static bool process_is_gone(DWORD id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// The temporary files of saves that were cut short ("<name>.<process>.<n>.tmp")
// whose process is gone: no one will ever finish or remove them but us.
static void remove_abandoned_temp_files(const char* path)
{
    char pattern[MAX_PATH + 16];
    if (std::snprintf(pattern, sizeof pattern, "%s.*.tmp", path) >= static_cast<int>(sizeof pattern)) return;
    const std::size_t folder = folder_length(path);
    const char* name = path + folder;
    const std::size_t name_length = std::strlen(name);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const char* e = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (_strnicmp(e, name, name_length) != 0 || e[name_length] != '.') continue;
        char* end = nullptr;
        const char* digits = e + name_length + 1;
        if (*digits < '0' || *digits > '9') continue;
        const unsigned long pid = std::strtoul(digits, &end, 10);
        if (*end != '.' || pid == 0) continue;
        const char* serial = end + 1;
        if (*serial < '0' || *serial > '9') continue;
        std::strtoul(serial, &end, 10);
        if (_stricmp(end, ".tmp") != 0) continue;
        if (pid == GetCurrentProcessId() || !process_is_gone(pid)) continue;
        char full[MAX_PATH + 16];
        if (std::snprintf(full, sizeof full, "%.*s%s", static_cast<int>(folder), path, e) < static_cast<int>(sizeof full))
            DeleteFileA(full);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Each save writes a temporary file of its own, so two writers never write into
// one file (see the Linux version).
static HANDLE create_temp_file(const char* path, char* temp, std::size_t size)
{
    static std::atomic<uint32_t> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t n = serial.fetch_add(1);
        const int length = std::snprintf(temp, size, "%s.%lu.%u.tmp", path,
                                         static_cast<unsigned long>(GetCurrentProcessId()), n);
        if (length < 0 || static_cast<std::size_t>(length) >= size) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A name taken can only be left over from a process that had our id.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Replaces the target with the finished temporary file. A reader that has the
// target open (a virus scanner's, an indexer's, another saver's move) makes the
// replace fail for as long as it holds it, so the move is tried again for up to
// ten seconds of the wall clock, however busy the machine.
static bool replace_with(const char* temp, const char* path)
{
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount64() > deadline)
            return false;
        Sleep(attempt < 10 ? 1 : 10);
    }
}

bool os_write_file_atomic(const char* path, const void* data, std::size_t size)
{
    g_last_error = 0;
    remove_abandoned_temp_files(path);
    char temp[MAX_PATH + 32];
    HANDLE file = create_temp_file(path, temp, sizeof temp);
    if (file == INVALID_HANDLE_VALUE) return failed();
    bool ok = write_all(file, data, size) && FlushFileBuffers(file);
    if (!ok) failed();
    CloseHandle(file);
    if (ok && !replace_with(temp, path)) {
        ok = false;
        failed();
    }
    if (!ok) DeleteFileA(temp);
    return ok;
}

// Opens a regular file for reading, or gives INVALID_HANDLE_VALUE. Devices
// ("NUL", "COM1") and pipes are refused by what was opened, folders by the open
// itself. Others may go on reading, writing and replacing it meanwhile.
static HANDLE open_regular_file(const char* path)
{
    const DWORD a = attributes_of(path);
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

std::FILE* os_open_regular_file_for_reading(const char* path)
{
    HANDLE file = open_regular_file(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (!stream) _close(fd);
    return stream;
}

void* os_read_file(const char* path, std::size_t max_size, std::size_t* size_out)
{
    if (size_out) *size_out = 0;
    HANDLE file = open_regular_file(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length) || static_cast<uint64_t>(length.QuadPart) > max_size ||
        static_cast<uint64_t>(length.QuadPart) >= SIZE_MAX) {
        CloseHandle(file);
        return nullptr;
    }
    const std::size_t size = static_cast<std::size_t>(length.QuadPart);
    char* buffer = static_cast<char*>(mem_alloc(size + 1));
    if (!buffer) {
        CloseHandle(file);
        return nullptr;
    }
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        DWORD n = 0;
        if (!ReadFile(file, buffer + done, left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), &n, nullptr) ||
            n == 0)
            break;
        done += n;
    }
    CloseHandle(file);
    buffer[done] = 0;
    if (size_out) *size_out = done;
    return buffer;
}

bool os_file_can_read(const char* path)
{
    HANDLE file = open_regular_file(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// ---------------------------------------------------------------------------
// Heaps. A heap made with a maximum refuses every block of 0x7FFF0 bytes or
// more, and a 1 GiB reservation rarely fits in a 32-bit process at all, so the
// private heap grows as it likes and its maximum is a count of bytes held.

struct os_heap {
    HANDLE handle;
    std::atomic<std::size_t> maximum;
    std::atomic<std::size_t> in_use;
};

os_heap* os_heap_create(std::size_t initial_size, std::size_t maximum_size)
{
    if (maximum_size == 0 || initial_size > maximum_size) return nullptr;
    HANDLE handle = HeapCreate(0, initial_size, 0);
    if (!handle) return nullptr;
    void* p = HeapAlloc(handle, 0, sizeof(os_heap));
    if (!p) {
        HeapDestroy(handle);
        return nullptr;
    }
    os_heap* heap = new (p) os_heap;
    heap->handle = handle;
    heap->maximum.store(maximum_size);
    heap->in_use.store(0);
    return heap;
}

void os_heap_set_maximum(os_heap* heap, std::size_t maximum_size)
{
    if (heap) heap->maximum.store(maximum_size);
}

// Blocks keep the 16-byte alignment that SSE data needs and that the 64-bit
// systems' heaps give; a 32-bit heap gives only 8. The block the heap made sits
// just before, its address in the word before the caller's bytes.
static constexpr std::size_t k_block_alignment = 16;

static void* aligned_in(void* raw)
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void* block = reinterpret_cast<void*>((start + k_block_alignment - 1) & ~(k_block_alignment - 1));
    static_cast<void**>(block)[-1] = raw;
    return block;
}

static void* raw_of(void* block) { return static_cast<void**>(block)[-1]; }

void* os_heap_alloc(os_heap* heap, std::size_t size)
{
    if (!heap) return nullptr;
    const std::size_t maximum = heap->maximum.load(std::memory_order_relaxed);
    if (size > maximum || size > SIZE_MAX - k_block_alignment - sizeof(void*)) return nullptr;
    void* raw = HeapAlloc(heap->handle, 0, size + k_block_alignment + sizeof(void*));
    if (!raw) return nullptr;
    const std::size_t real = HeapSize(heap->handle, 0, raw);
    std::size_t used = heap->in_use.load(std::memory_order_relaxed);
    do {
        if (used + real > maximum) {
            HeapFree(heap->handle, 0, raw);
            return nullptr;
        }
    } while (!heap->in_use.compare_exchange_weak(used, used + real));
    return aligned_in(raw);
}

// A heap destroyed while blocks are still held (the private heap at exit, with
// static objects still to be destroyed) stays until the last of them is back, as
// those objects read and release them: a block freed with no heap comes here.
static constexpr int k_retired_heaps = 8;
static os_heap* g_retired[k_retired_heaps];
static CRITICAL_SECTION* retired_lock()
{
    static CRITICAL_SECTION section;
    static const bool made = (InitializeCriticalSection(&section), true);
    (void)made;
    return &section;
}

static void release_block(os_heap* heap, void* raw)
{
    heap->in_use.fetch_sub(HeapSize(heap->handle, 0, raw));
    HeapFree(heap->handle, 0, raw);
}

void os_heap_free(os_heap* heap, void* block)
{
    if (!block) return;
    void* const raw = raw_of(block);
    if (heap) {
        release_block(heap, raw);
        return;
    }
    CRITICAL_SECTION* section = retired_lock();
    EnterCriticalSection(section);
    int count = 0;
    for (os_heap* h : g_retired) count += h != nullptr;
    for (os_heap*& h : g_retired) {
        if (!h || (count > 1 && !HeapValidate(h->handle, 0, raw))) continue;
        release_block(h, raw);
        if (h->in_use.load() == 0) {
            HeapDestroy(h->handle);
            h = nullptr;
        }
        break;
    }
    LeaveCriticalSection(section);
}

void os_heap_destroy(os_heap* heap)
{
    if (!heap) return;
    if (heap->in_use.load() == 0) {
        HeapDestroy(heap->handle);
        return;
    }
    CRITICAL_SECTION* section = retired_lock();
    EnterCriticalSection(section);
    // With no room to keep it, its blocks stay where they are until the process ends.
    for (os_heap*& h : g_retired) {
        if (h) continue;
        h = heap;
        break;
    }
    LeaveCriticalSection(section);
}

std::size_t os_heap_in_use(const os_heap* heap) { return heap ? heap->in_use.load() : 0; }

void* os_general_alloc(std::size_t size)
{
    if (size > SIZE_MAX - k_block_alignment - sizeof(void*)) return nullptr;
    void* raw = std::malloc(size + k_block_alignment + sizeof(void*));
    return raw ? aligned_in(raw) : nullptr;
}

void os_general_free(void* block)
{
    if (block) std::free(raw_of(block));
}

// ---------------------------------------------------------------------------
// Time

static std::atomic<bool> g_clock_manual{false};
static std::atomic<uint32_t> g_clock_value{0};

uint32_t os_milliseconds()
{
    if (g_clock_manual.load(std::memory_order_relaxed)) return g_clock_value.load(std::memory_order_relaxed);
    // One-millisecond steps rather than the scheduler's 10 to 16.
    static const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine;
    return timeGetTime();
}

void os_clock_set_manual(bool manual) { g_clock_manual.store(manual); }
void os_clock_set(uint32_t milliseconds) { g_clock_value.store(milliseconds); }
void os_clock_advance(uint32_t milliseconds) { g_clock_value.fetch_add(milliseconds); }

void os_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

// ---------------------------------------------------------------------------
// Threads

struct os_thread {
    HANDLE handle;
    os_thread_proc proc;
    void* argument;
};

static unsigned __stdcall thread_entry(void* p)
{
    os_thread* thread = static_cast<os_thread*>(p);
    thread->proc(thread->argument);
    return 0;
}

os_thread* os_thread_start(os_thread_proc proc, void* argument, bool below_normal, uint32_t* id_out)
{
    os_thread* thread = static_cast<os_thread*>(mem_alloc(sizeof(os_thread)));
    if (!thread) return nullptr;
    thread->proc = proc;
    thread->argument = argument;
    unsigned id = 0;
    // The run-time library's own start, so its per-thread state is set up.
    const uintptr_t handle = _beginthreadex(nullptr, 0, thread_entry, thread, CREATE_SUSPENDED, &id);
    if (!handle) {
        mem_free(thread);
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    if (below_normal) {
        const int caller = GetThreadPriority(GetCurrentThread());
        if (caller != THREAD_PRIORITY_ERROR_RETURN && caller > THREAD_PRIORITY_IDLE)
            SetThreadPriority(thread->handle, caller - 1);
    }
    ResumeThread(thread->handle);
    if (id_out) *id_out = id;
    return thread;
}

void os_thread_close(os_thread* thread)
{
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    mem_free(thread);
}

struct os_lock {
    CRITICAL_SECTION section;
};

os_lock* os_lock_create()
{
    os_lock* lock = static_cast<os_lock*>(mem_alloc(sizeof(os_lock)));
    if (lock) InitializeCriticalSection(&lock->section);
    return lock;
}

void os_lock_destroy(os_lock* lock)
{
    if (!lock) return;
    DeleteCriticalSection(&lock->section);
    mem_free(lock);
}

void os_lock_enter(os_lock* lock) { EnterCriticalSection(&lock->section); }
void os_lock_leave(os_lock* lock) { LeaveCriticalSection(&lock->section); }

// ---------------------------------------------------------------------------
// Raw files: the handle, which is never 0 for an open file.

os_file os_file_create_write_through(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<os_file>(file);
}

bool os_file_write(os_file file, const void* data, std::size_t size)
{
    if (!file) return false;
    return write_all(reinterpret_cast<HANDLE>(file), data, size);
}

void os_write_error_text(const char* text)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) write_all(error, text, std::strlen(text));
}

void os_file_close(os_file file)
{
    if (file) CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool os_path_is_absolute(const char* path)
{
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
    return drive || os_is_path_separator(path[0]);
}
