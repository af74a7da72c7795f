// The operating-system seam: files, folders, heaps, threads, time, processes and
// system facts. The rest of the program reaches the machine only through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Paths

constexpr int k_max_path = 260;

// The character that separates folders in the paths this platform makes.
#ifdef _WIN32
constexpr char k_path_separator = '\\';
#else
constexpr char k_path_separator = '/';
#endif

// Whether `c` separates folders in a path given to this platform (a backslash
// and '/' on Windows).
bool os_is_path_separator(char c);

// Full path of the running program; false (and "") when it cannot be found.
bool os_module_path(char* out, std::size_t size);

// The user's application-data folder (the XDG config home on Linux), without a
// trailing separator.
bool os_app_data_folder(char* out, std::size_t size);

#ifdef _WIN32
// Tests point the application-data folder elsewhere, since the system's does
// not follow the environment: a folder, "" for none at all, null for the
// system's own again.
void os_set_app_data_folder_for_test(const char* folder);
#endif

bool os_current_directory(char* out, std::size_t size);

// Canonical absolute form of an existing path; false when it does not exist.
bool os_canonical_path(const char* path, char* out, std::size_t size);

#ifdef _WIN32
// The short (8.3) form of an existing path, which holds no spaces; false when
// the path does not exist or has none.
bool os_short_path(const char* path, char* out, std::size_t size);
#endif

// ---------------------------------------------------------------------------
// Files

bool os_file_exists(const char* path);
bool os_directory_exists(const char* path);
bool os_make_directory(const char* path);  // true when it exists afterwards
bool os_delete_file(const char* path);
// Moves a file to a new name, replacing a file of that name.
bool os_rename_file(const char* from, const char* to);

// Writes the whole of `data` to `path` through a temporary file beside it, one
// per call ("<path>.<process>.<n>.tmp"): write, flush, sync, then rename over the
// target, so a crash at any moment, or another process saving at the same time,
// leaves either the old or a new file, never a damaged one.
// Temporary files that saves cut short left behind, of processes that are gone,
// are removed first.
bool os_write_file_atomic(const char* path, const void* data, std::size_t size);

// The system's words for why the last failing call of this thread failed
// ("No space left on device"); "" when none has.
bool os_last_error_text(char* out, std::size_t size);

// Reads a whole file into a buffer from mem_alloc (freed with mem_free); null when
// it cannot be read, is not a regular file or is larger than max_size.
void* os_read_file(const char* path, std::size_t max_size, std::size_t* size_out);

// Opens a regular file for reading in binary mode; null when it cannot be opened
// or is anything else (a named pipe, a device, a folder). Never waits: a named
// pipe's open would wait for a writer that may never come.
std::FILE* os_open_regular_file_for_reading(const char* path);

// ---------------------------------------------------------------------------
// Heaps: a separately accounted, thread-safe heap that refuses blocks past its
// maximum size.

struct os_heap;

os_heap* os_heap_create(std::size_t initial_size, std::size_t maximum_size);
void* os_heap_alloc(os_heap* heap, std::size_t size);
void os_heap_free(os_heap* heap, void* block);
void os_heap_destroy(os_heap* heap);
// Blocks already held count against the new maximum too.
void os_heap_set_maximum(os_heap* heap, std::size_t maximum_size);
std::size_t os_heap_in_use(const os_heap* heap);

// The general-purpose heap of the run-time library.
void* os_general_alloc(std::size_t size);
void os_general_free(void* block);

// ---------------------------------------------------------------------------
// Time

// Milliseconds from an arbitrary start; wraps at 2^32.
uint32_t os_milliseconds();

// Tests drive the clock: once manual, os_milliseconds returns what they set.
void os_clock_set_manual(bool manual);
void os_clock_set(uint32_t milliseconds);
void os_clock_advance(uint32_t milliseconds);

void os_sleep(uint32_t milliseconds);

// ---------------------------------------------------------------------------
// Threads

struct os_thread;
typedef void (*os_thread_proc)(void* argument);

// Starts a thread; with below_normal its priority is one step under the caller's.
// Null when it cannot be started.
os_thread* os_thread_start(os_thread_proc proc, void* argument, bool below_normal, uint32_t* id_out);
// Waits for the thread to end and releases its handle.
void os_thread_close(os_thread* thread);

// A lock for short critical sections.
struct os_lock;
os_lock* os_lock_create();
void os_lock_destroy(os_lock* lock);
void os_lock_enter(os_lock* lock);
void os_lock_leave(os_lock* lock);

// ---------------------------------------------------------------------------
// Processes and the desktop

// Starts `command` (a program name and its arguments separated by spaces) with
// `argument` standing for its "%s" as one argument of its own; no shell ever sees
// it. Does not wait. False when the program cannot be started.
bool os_start_process(const char* command, const char* argument);

// Opens a file or web address with the desktop's handler; false when there is
// none, or it says it could not.
bool os_shell_open(const char* target);

// The value of an environment variable; false when it is unset or does not fit.
bool os_environment(const char* name, char* out, std::size_t size);
// Sets an environment variable of this process, or unsets it when `value` is
// null; false when the name cannot be one.
bool os_set_environment(const char* name, const char* value);

// The full path of the program the search path gives for `name`; false when none.
bool os_find_program(const char* name, char* out, std::size_t size);

// From now on a request from outside to end the process (on Linux SIGTERM and
// SIGINT, as a screen-saver host or the terminal sends them) only raises a flag,
// which the frame loop looks at, so the run ends as if its window had closed.
void os_catch_termination();
bool os_termination_requested();

// ---------------------------------------------------------------------------
// System facts

int os_processor_count();
int os_processor_type();  // 586 on x86 family machines, as the system reports it
uint64_t os_physical_memory_bytes();

// Text for a debugger; goes nowhere unless one is attached.
void os_debug_output(const char* text);

// ---------------------------------------------------------------------------
// Raw files for reports written from inside a fault: no buffering, no heap, each
// write goes straight to the file system. 0 is no file.

typedef std::intptr_t os_file;

os_file os_file_create_write_through(const char* path);  // replaces any file of that name
// Text for the person who started the program (standard error), written at once.
void os_write_error_text(const char* text);
bool os_file_write(os_file file, const void* data, std::size_t size);
void os_file_close(os_file file);

// ---------------------------------------------------------------------------
// Folder search, in the manner of the system's own: the entries of one folder
// whose names match the file pattern that ends `pattern` ("folder/*.jpg"). The
// pattern's "*" and "?" match any run and any one character, letters match
// without regard to case, and "*.*" matches every name. Entries come in
// case-insensitive name order (ASCII letters compared as capitals, as the system's
// file system orders them), so a folder lists the same on every machine. Only
// folders and regular files are delivered, "." and ".." never; a symbolic link
// counts as what it leads to.

struct os_folder_search;

struct os_folder_entry {
    char name[k_max_path];
    bool is_folder;
};

// Null when the folder cannot be read.
os_folder_search* os_folder_search_open(const char* pattern);
// False when there are no more entries.
bool os_folder_search_next(os_folder_search* search, os_folder_entry* entry);
void os_folder_search_close(os_folder_search* search);

// Identifies a folder however it is reached (through links or not), so a search
// can tell when a path leads back into a folder it is already inside.
struct os_folder_id {
    uint64_t device;
    uint64_t node;
};
bool os_folder_identity(const char* folder, os_folder_id* out);

// True when `path` is a regular file that can be opened for reading.
bool os_file_can_read(const char* path);

// True when `path` does not depend on the current directory. On Windows a drive
// letter ("C:\x", "C:x") or a leading separator ("\\server\share", "\x")
// makes it so.
bool os_path_is_absolute(const char* path);
