// platform/os over POSIX and Linux.
#include "platform/os.h"
#include "platform/os_text.h"

#include "diagnostics/memory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. spawn passes it on, so a child inherits our
// environment.
extern char** environ;

bool os_is_path_separator(char c) { return c == '/'; }

bool os_module_path(char* out, std::size_t size)
{
    if (size == 0) return false;
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        out[0] = 0;
        return false;
    }
    buffer[n] = 0;
    return os_copy_text(out, size, buffer);
}

// Makes `path` and any missing folders above it, private to the user as the
// XDG base directories ask.
static void make_folders(const char* path)
{
    char buffer[PATH_MAX];
    if (!os_copy_text(buffer, sizeof buffer, path)) return;
    for (char* p = buffer + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(buffer, 0700);
        *p = '/';
    }
    mkdir(buffer, 0700);
}

// Unlike the system's application-data folder, the XDG config home need not
// exist yet (a fresh account, a pointed-at new folder), so it is made here.
bool os_app_data_folder(char* out, std::size_t size)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    char buffer[PATH_MAX];
    if (xdg && xdg[0] == '/') {
        if (!os_copy_text(buffer, sizeof buffer, xdg)) {
            if (size) out[0] = 0;
            return false;
        }
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            if (size) out[0] = 0;
            return false;
        }
        std::snprintf(buffer, sizeof buffer, "%s/.config", home);
    }
    make_folders(buffer);
    return os_copy_text(out, size, buffer);
}

bool os_current_directory(char* out, std::size_t size)
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) {
        if (size) out[0] = 0;
        return false;
    }
    return os_copy_text(out, size, buffer);
}

bool os_canonical_path(const char* path, char* out, std::size_t size)
{
    char buffer[PATH_MAX];
    if (!realpath(path, buffer)) {
        if (size) out[0] = 0;
        return false;
    }
    return os_copy_text(out, size, buffer);
}

bool os_file_exists(const char* path)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts as one, while folders and devices do
    // not.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool os_directory_exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_make_directory(const char* path)
{
    if (mkdir(path, 0755) == 0) return true;
    // EEXIST also comes up when a plain file has the name, so the check makes sure that it is a
    // folder.
    return errno == EEXIST && os_directory_exists(path);
}

bool os_delete_file(const char* path) { return unlink(path) == 0; }
bool os_rename_file(const char* from, const char* to) { return rename(from, to) == 0; }

// write may take fewer bytes than offered, so the loop carries on with the rest: if 6 of 10 bytes
// go out, p moves on by 6 and 4 remain. A call interrupted by a signal is repeated; another error
// ends the loop with part of the data possibly written.
static bool write_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Each save writes a temporary file of its own. With one shared name, a second
// writer (the display settings' preview saving its resume position while the
// settings dialog saves) would truncate the first one's file in mid-write, or
// write into the target just renamed from it.
static int create_temp_file(const char* path, char* temp, std::size_t size)
{
    // The process id keeps processes apart and this counter keeps the threads of one process
    // apart. For "a.cfg" in process 120 the first name is "a.cfg.120.0.tmp".
    static std::atomic<uint32_t> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t n = serial.fetch_add(1);
        const int length = std::snprintf(temp, size, "%s.%ld.%u.tmp", path, static_cast<long>(getpid()), n);
        // snprintf returns the length it needed, so a result of size or more means the name was
        // cut and must not be used.
        if (length < 0 || static_cast<std::size_t>(length) >= size) return -1;
        // O_EXCL makes the open fail when the name exists, instead of sharing another writer's
        // file.
        const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // A name taken can only be left over from a process that had our id.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Why the last failing call of this thread failed (an errno value).
static thread_local int g_last_error;

static bool failed()
{
    g_last_error = errno ? errno : EIO;
    return false;
}

bool os_last_error_text(char* out, std::size_t size)
{
    if (!g_last_error) return os_copy_text(out, size, "");
    char buffer[256];
    // The GNU strerror_r gives its text back, perhaps not in the buffer.
    const char* text = strerror_r(g_last_error, buffer, sizeof buffer);
    return os_copy_text(out, size, text);
}

// The temporary files of saves that were cut short ("<name>.<process>.<n>.tmp")
// whose process is gone: no one will ever finish or remove them but us.
static void remove_abandoned_temp_files(const char* path)
{
    char folder[PATH_MAX];
    if (std::snprintf(folder, sizeof folder, "%s", path) >= static_cast<int>(sizeof folder)) return;
    char* slash = std::strrchr(folder, '/');
    const char* name = slash ? slash + 1 : path;
    if (slash) *(slash == folder ? slash + 1 : slash) = 0;
    else std::strcpy(folder, ".");
    const std::size_t name_length = std::strlen(name);
    DIR* dir = opendir(folder);
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const char* e = entry->d_name;
        if (std::strncmp(e, name, name_length) != 0 || e[name_length] != '.') continue;
        char* end = nullptr;
        const long pid = std::strtol(e + name_length + 1, &end, 10);
        if (end == e + name_length + 1 || *end != '.' || pid <= 0) continue;
        const char* serial = end + 1;
        std::strtoul(serial, &end, 10);
        if (end == serial || std::strcmp(end, ".tmp") != 0) continue;
        if (pid == static_cast<long>(getpid()) || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), e, 0);
    }
    closedir(dir);
}

bool os_write_file_atomic(const char* path, const void* data, std::size_t size)
{
    g_last_error = 0;
    remove_abandoned_temp_files(path);
    char temp[PATH_MAX];
    int fd = create_temp_file(path, temp, sizeof temp);
    if (fd < 0) return failed();
    bool ok = write_all(fd, data, size) && fsync(fd) == 0;
    if (!ok) g_last_error = errno ? errno : EIO;
    if (close(fd) != 0 && ok) {
        ok = false;
        g_last_error = errno ? errno : EIO;
    }
    if (ok && rename(temp, path) != 0) {
        ok = false;
        g_last_error = errno ? errno : EIO;
    }
    if (!ok) {
        unlink(temp);
        return false;
    }
    // Make the rename itself durable.
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* slash = std::strrchr(folder, '/');
    if (slash) {
        if (slash == folder) slash[1] = 0;
        else *slash = 0;
        int dfd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return true;
}

// Opens a regular file for reading, or gives -1. What the name leads to is
// looked at before the open, so a device is never opened at all, and again on
// what was opened, as the name may have changed in between. The open itself
// does not wait: a named pipe's would, for a writer that may never come.
static int open_regular_file(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::FILE* os_open_regular_file_for_reading(const char* path)
{
    const int fd = open_regular_file(path);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

void* os_read_file(const char* path, std::size_t max_size, std::size_t* size_out)
{
    if (size_out) *size_out = 0;
    int fd = open_regular_file(path);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > max_size) {
        close(fd);
        return nullptr;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    char* buffer = static_cast<char*>(mem_alloc(size + 1));
    if (!buffer) {
        close(fd);
        return nullptr;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    buffer[done] = 0;
    if (size_out) *size_out = done;
    return buffer;
}

// ---------------------------------------------------------------------------
// Heaps. The private heap takes its blocks from malloc but keeps its own count
// of what it holds, so it can refuse past its maximum like a fixed-size heap.

struct os_heap {
    std::atomic<std::size_t> maximum;
    // Counts the usable size of each block, not the size asked for. os_heap_free can read the same
    // figure back from the block, so no size has to be stored beside it.
    std::atomic<std::size_t> in_use;
};

os_heap* os_heap_create(std::size_t initial_size, std::size_t maximum_size)
{
    if (maximum_size == 0 || initial_size > maximum_size) return nullptr;
    // Pictures and textures are blocks of many megabytes that come and go with
    // each picture. Left to itself the C library raises its threshold for mapping
    // blocks of their own each time one is freed, and from then on keeps tens of
    // megabytes it no longer needs; a fixed threshold gives them back at once.
    static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)fixed_threshold;
    void* p = std::malloc(sizeof(os_heap));
    if (!p) return nullptr;
    os_heap* heap = new (p) os_heap;
    heap->maximum.store(maximum_size);
    heap->in_use.store(0);
    return heap;
}

void os_heap_set_maximum(os_heap* heap, std::size_t maximum_size)
{
    if (heap) heap->maximum.store(maximum_size);
}

void* os_heap_alloc(os_heap* heap, std::size_t size)
{
    if (!heap) return nullptr;
    const std::size_t maximum = heap->maximum.load(std::memory_order_relaxed);
    if (size > maximum) return nullptr;
    std::size_t used = heap->in_use.load(std::memory_order_relaxed);
    void* block = std::malloc(size);
    if (!block) return nullptr;
    std::size_t real = malloc_usable_size(block);
    do {
        if (used + real > maximum) {
            std::free(block);
            return nullptr;
        }
    } while (!heap->in_use.compare_exchange_weak(used, used + real));
    return block;
}

// The heap must be the one the block came from, or null, in which case the block is freed without
// any accounting. The count is lowered first because the usable size cannot be asked for after the
// free.
void os_heap_free(os_heap* heap, void* block)
{
    if (!block) return;
    if (heap) heap->in_use.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

void os_heap_destroy(os_heap* heap)
{
    // Blocks still held stay valid: they are plain malloc blocks and may still be
    // released by destructors that run after the heap is gone.
    std::free(heap);
}

std::size_t os_heap_in_use(const os_heap* heap) { return heap ? heap->in_use.load() : 0; }

void* os_general_alloc(std::size_t size) { return std::malloc(size); }
void os_general_free(void* block) { std::free(block); }

// ---------------------------------------------------------------------------
// Time

static std::atomic<bool> g_clock_manual{false};
static std::atomic<uint32_t> g_clock_value{0};

uint32_t os_milliseconds()
{
    if (g_clock_manual.load(std::memory_order_relaxed)) return g_clock_value.load(std::memory_order_relaxed);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to 32, which gives the wrap at 2^32, about 49.7
    // days. Unsigned differences between two readings stay right across one wrap. For example, 12
    // s and 345678901 ns give 12345.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void os_clock_set_manual(bool manual) { g_clock_manual.store(manual); }
void os_clock_set(uint32_t milliseconds) { g_clock_value.store(milliseconds); }
void os_clock_advance(uint32_t milliseconds) { g_clock_value.fetch_add(milliseconds); }

void os_sleep(uint32_t milliseconds)
{
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep stores the time left in ts, so the next round sleeps
    // only the remainder. A call with 1500 starts with 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------
// Threads

struct os_thread {
    pthread_t handle;
    os_thread_proc proc;
    void* argument;
    bool below_normal;
};

// Runs on the new thread and lowers its own priority before calling proc, so all of proc runs at
// the lower one.
static void* thread_entry(void* p)
{
    os_thread* thread = static_cast<os_thread*>(p);
    if (thread->below_normal) {
        // Linux keeps a nice value per thread; one step below normal.
        pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        // A new thread starts with the nice value of the thread that created it, so this is the
        // caller's value. A higher nice value means a lower priority.
        int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + 2);
    }
    thread->proc(thread->argument);
    return nullptr;
}

os_thread* os_thread_start(os_thread_proc proc, void* argument, bool below_normal, uint32_t* id_out)
{
    // The struct is both the caller's handle and the argument of thread_entry, so it must outlive
    // the thread. Its fields are filled in before pthread_create because the thread may read them
    // at once.
    os_thread* thread = static_cast<os_thread*>(mem_alloc(sizeof(os_thread)));
    if (!thread) return nullptr;
    thread->proc = proc;
    thread->argument = argument;
    thread->below_normal = below_normal;
    if (pthread_create(&thread->handle, nullptr, thread_entry, thread) != 0) {
        mem_free(thread);
        return nullptr;
    }
    // The ids come from a counter that starts at 1 and are not the kernel's thread ids.
    static std::atomic<uint32_t> next_id{1};
    if (id_out) *id_out = next_id.fetch_add(1);
    return thread;
}

// Call this once per handle and from another thread, since a thread cannot join itself. The join
// comes before the free because thread_entry still reads the struct.
void os_thread_close(os_thread* thread)
{
    if (!thread) return;
    pthread_join(thread->handle, nullptr);
    mem_free(thread);
}

struct os_lock {
    std::mutex mutex;
};

os_lock* os_lock_create()
{
    void* p = mem_alloc(sizeof(os_lock));
    // mem_alloc gives raw memory, so the mutex is constructed in place; os_lock_destroy runs the
    // destructor by hand to match.
    return p ? new (p) os_lock : nullptr;
}

// No thread may hold the lock or wait for it at this point.
void os_lock_destroy(os_lock* lock)
{
    if (!lock) return;
    lock->~os_lock();
    mem_free(lock);
}

// std::mutex is not recursive, so a thread that holds the lock must not enter it again, and the
// thread that entered must be the one to leave.
void os_lock_enter(os_lock* lock) { lock->mutex.lock(); }
void os_lock_leave(os_lock* lock) { lock->mutex.unlock(); }

// ---------------------------------------------------------------------------
// Processes

// Starts the program; with `judge_ms`, waits that long for it to end and counts
// an end with an error as a failure (one still running has done its part).
static bool spawn(char* const argv[], uint32_t judge_ms = 0)
{
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    for (uint32_t waited = 0; waited < judge_ms; waited += 20) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return true;
        usleep(20000);
    }
    // Reap it in the background so no zombie stays behind; the caller does not wait.
    pthread_t reaper;
    pid_t* copy = static_cast<pid_t*>(std::malloc(sizeof(pid_t)));
    if (!copy) return true;
    *copy = pid;
    if (pthread_create(&reaper, nullptr, [](void* p) -> void* {
            pid_t child = *static_cast<pid_t*>(p);
            std::free(p);
            int status;
            waitpid(child, &status, 0);
            return nullptr;
        }, copy) == 0) {
        pthread_detach(reaper);
    } else {
        std::free(copy);
    }
    return true;
}

bool os_start_process(const char* command, const char* argument)
{
    enum { max_words = 32 };
    char words[1024];
    // A command too long for the buffer is refused rather than started with its end cut off.
    if (std::snprintf(words, sizeof words, "%s", command) >= static_cast<int>(sizeof words)) return false;
    // The extra slot is for the closing null. The other entries point into words or at argument,
    // which both live until spawn returns.
    char* argv[max_words + 1];
    int argc = 0;
    char* save = nullptr;
    // The argument is put in after the split, so its spaces do not divide it: "view -f %s" with
    // "my pic.jpg" gives "view", "-f" and "my pic.jpg". Only a word that is exactly "%s" is
    // replaced, and a run of spaces counts as one separator.
    for (char* w = strtok_r(words, " ", &save); w && argc < max_words; w = strtok_r(nullptr, " ", &save))
        argv[argc++] = std::strcmp(w, "%s") == 0 ? const_cast<char*>(argument) : w;
    argv[argc] = nullptr;
    if (argc == 0) return false;
    return spawn(argv);
}

// xdg-open ends at once with an error when the desktop has nothing to show the
// page with; when it hands the page over it ends well, or goes on as the viewer.
bool os_shell_open(const char* target)
{
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(target), nullptr};
    return spawn(argv, 2000);
}

bool os_environment(const char* name, char* out, std::size_t size)
{
    const char* value = std::getenv(name);
    if (!value) {
        if (size) out[0] = 0;
        return false;
    }
    return os_copy_text(out, size, value);
}

bool os_set_environment(const char* name, const char* value)
{
    if (!name[0] || std::strchr(name, '=')) return false;
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool os_find_program(const char* name, char* out, std::size_t size)
{
    const char* path = std::getenv("PATH");
    if (!path || !*name || std::strchr(name, '/')) return false;
    for (const char* start = path;; ) {
        const char* end = std::strchr(start, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - start) : std::strlen(start);
        char candidate[PATH_MAX];
        // An empty entry is the current folder, which a search for the host never wants.
        if (length > 0 &&
            std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(length), start, name) <
                static_cast<int>(sizeof candidate)) {
            struct stat st;
            if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0)
                return os_copy_text(out, size, candidate);
        }
        if (!end) return false;
        start = end + 1;
    }
}

static volatile sig_atomic_t g_termination_requested;

static void on_termination(int) { g_termination_requested = 1; }

void os_catch_termination()
{
    struct sigaction action{};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool os_termination_requested() { return g_termination_requested != 0; }

// ---------------------------------------------------------------------------
// System facts

int os_processor_count()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; callers then get 1, so the count can be used as a
    // divisor.
    return n > 0 ? static_cast<int>(n) : 1;
}

int os_processor_type()
{
#if defined(__x86_64__) || defined(__i386__)
    return 586;
#else
    return 0;
#endif
}

uint64_t os_physical_memory_bytes()
{
    struct sysinfo info;
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes. Widening it first keeps the product from
    // overflowing where long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

static bool debugger_attached()
{
    // -1 means not looked up yet. The first call settles the answer as 0 or 1 and later calls
    // reuse it without reading the file again.
    static int attached = -1;
    if (attached < 0) {
        attached = 0;
        FILE* f = std::fopen("/proc/self/status", "r");
        if (f) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "TracerPid:", 10) == 0) {
                    // The kernel writes the id of the tracing process here, and 0 when there is
                    // none.
                    attached = std::atoi(line + 10) != 0;
                    break;
                }
            }
            std::fclose(f);
        }
    }
    return attached == 1;
}

void os_debug_output(const char* text)
{
    if (debugger_attached()) std::fputs(text, stderr);
}

// ---------------------------------------------------------------------------
// Raw files: the descriptor plus one, so that 0 means none.

os_file os_file_create_write_through(const char* path)
{
    // Removing the old name first gives the report a new file, so a program that still has the old
    // one open keeps its contents.
    unlink(path);
    // O_SYNC makes each write wait until the data has reached the storage, so what was written
    // before the process dies is kept.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
    // Descriptor 0 is a valid one, so it could not stand for failure. Descriptor 3 is handed out
    // as 4, and the write and close functions take the one off again.
    return fd < 0 ? 0 : static_cast<os_file>(fd) + 1;
}

bool os_file_write(os_file file, const void* data, std::size_t size)
{
    if (!file) return false;
    return write_all(static_cast<int>(file - 1), data, size);
}

void os_write_error_text(const char* text)
{
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void os_file_close(os_file file)
{
    if (file) close(static_cast<int>(file - 1));
}

// ---------------------------------------------------------------------------
// Folder search. The whole folder is read and sorted at open, because readdir
// order differs from machine to machine.

#include "platform/os_search.h"

#include <dirent.h>

os_folder_search* os_folder_search_open(const char* pattern)
{
    char folder[PATH_MAX];
    const char* slash = std::strrchr(pattern, '/');
    const char* file_pattern = slash ? slash + 1 : pattern;
    if (!slash) std::strcpy(folder, ".");
    else if (slash == pattern) std::strcpy(folder, "/");
    else {
        const std::size_t n = static_cast<std::size_t>(slash - pattern);
        if (n >= sizeof folder) return nullptr;
        std::memcpy(folder, pattern, n);
        folder[n] = 0;
    }

    DIR* dir = opendir(folder);
    if (!dir) return nullptr;
    os_folder_search* s = os_search_new();
    if (!s) {
        closedir(dir);
        return nullptr;
    }

    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strlen(name) >= static_cast<std::size_t>(k_max_path)) continue;
        if (!os_search_name_matches(file_pattern, name)) continue;
        bool is_folder = e->d_type == DT_DIR;
        bool is_file = e->d_type == DT_REG;
        if (!is_folder && !is_file) {
            // Links and file systems that do not say: ask what the name leads to.
            char full[PATH_MAX];
            if (std::snprintf(full, sizeof full, "%s/%s", folder, name) >= static_cast<int>(sizeof full)) continue;
            struct stat st;
            if (stat(full, &st) != 0) continue;
            is_folder = S_ISDIR(st.st_mode);
            is_file = S_ISREG(st.st_mode);
        }
        if (!is_folder && !is_file) continue;
        if (!os_search_add(s, name, is_folder)) break;
    }
    closedir(dir);
    os_search_sort(s);
    return s;
}

bool os_folder_identity(const char* folder, os_folder_id* out)
{
    struct stat st;
    // An empty name stands for the current folder. stat follows links, so a link and its target
    // give the same identity.
    if (stat(folder[0] ? folder : ".", &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out->device = static_cast<uint64_t>(st.st_dev);
    // Inode numbers repeat between file systems, so a node identifies a folder only together with
    // its device.
    out->node = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool os_file_can_read(const char* path)
{
    const int fd = open_regular_file(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool os_path_is_absolute(const char* path) { return path[0] == '/'; }
