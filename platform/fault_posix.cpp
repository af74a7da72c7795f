// platform/fault over POSIX signals, the C++ terminate handler and /proc.
//
// The signal handler runs on a stack of its own, so that a stack overflow can be
// reported, and from the moment of the fault on uses only system calls on static
// buffers: the heap and the C library's locks may be what broke.
#include "platform/fault.h"

#include "platform/fault_dates.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

const int k_fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int k_fatal_signal_count = sizeof k_fatal_signals / sizeof k_fatal_signals[0];

constexpr std::size_t k_signal_stack_size = 256 * 1024;
// The kernel keeps this much unmapped below a growing stack; a fault there is the
// stack running out.
constexpr std::uintptr_t k_stack_guard_span = 1024 * 1024;
constexpr std::uintptr_t k_page_size = 4096;
constexpr std::size_t k_probe_chunk = 4096;  // below the pipe's capacity
constexpr std::size_t k_maps_buffer_size = 8192;
constexpr std::size_t k_note_bytes = 512;

// Page-fault error code: the access was a write.
constexpr uint64_t k_page_fault_write = 2;
constexpr uint64_t k_trap_page_fault = 14;

alignas(16) char g_signal_stack[k_signal_stack_size];

fault_reporter g_reporter;
long g_guarded_thread;
std::uintptr_t g_stack_base;
std::terminate_handler g_previous_terminate;
struct sigaction g_previous_actions[k_fatal_signal_count];
stack_t g_previous_signal_stack;
bool g_armed;
volatile sig_atomic_t g_in_handler;

long current_thread() { return static_cast<long>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// /proc/self/maps, read with system calls into a static buffer

struct maps_line {
    std::uintptr_t start, end, offset;
    const char* path;  // "" for anonymous memory
};

// Returns false to stop the walk.
typedef bool (*maps_visitor)(const maps_line& line, void* context);

char g_maps_buffer[k_maps_buffer_size];

const char* parse_hex(const char* p, std::uintptr_t* value)
{
    std::uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else break;
    }
    *value = v;
    return p;
}

const char* skip_field(const char* p)
{
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    return p;
}

// "start-end perms offset device inode   path"
bool parse_maps_line(const char* text, maps_line* line)
{
    const char* p = parse_hex(text, &line->start);
    if (*p != '-') return false;
    p = parse_hex(p + 1, &line->end);
    p = skip_field(p);  // to the permissions
    p = skip_field(p);  // to the offset
    p = parse_hex(p, &line->offset);
    p = skip_field(p);  // to the device
    p = skip_field(p);  // to the inode
    p = skip_field(p);  // to the path
    line->path = p;
    return true;
}

bool visit_maps_text(char* text, maps_visitor visit, void* context)
{
    maps_line line;
    if (!parse_maps_line(text, &line)) return true;
    return visit(line, context);
}

void maps_walk(maps_visitor visit, void* context)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t pending = 0;
    bool skipping = false;  // the rest of a line too long for the buffer
    bool going = true;
    while (going) {
        const ssize_t n = read(fd, g_maps_buffer + pending, k_maps_buffer_size - 1 - pending);
        if (n <= 0) {
            if (pending && !skipping) {
                g_maps_buffer[pending] = 0;
                visit_maps_text(g_maps_buffer, visit, context);
            }
            break;
        }
        pending += static_cast<std::size_t>(n);
        std::size_t begin = 0;
        for (std::size_t i = 0; i < pending && going; ++i) {
            if (g_maps_buffer[i] != '\n') continue;
            g_maps_buffer[i] = 0;
            if (!skipping) going = visit_maps_text(g_maps_buffer + begin, visit, context);
            skipping = false;
            begin = i + 1;
        }
        if (begin == 0 && pending == k_maps_buffer_size - 1) {
            // A line longer than the buffer: use its start, drop the rest.
            g_maps_buffer[pending] = 0;
            if (!skipping) going = visit_maps_text(g_maps_buffer, visit, context);
            skipping = true;
            pending = 0;
            continue;
        }
        std::memmove(g_maps_buffer, g_maps_buffer + begin, pending - begin);
        pending -= begin;
    }
    close(fd);
}

// Copies the file-name part of a mapped path, without the " (deleted)" mark the
// kernel adds for files removed after mapping.
void copy_mapped_path(const char* path, bool name_only, char* out, std::size_t size)
{
    if (size == 0) return;
    const char* from = path;
    if (name_only)
        for (const char* p = path; *p; ++p)
            if (*p == '/') from = p + 1;
    std::size_t n = std::strlen(from);
    static const char k_deleted[] = " (deleted)";
    const std::size_t mark = sizeof k_deleted - 1;
    if (n >= mark && std::memcmp(from + n - mark, k_deleted, mark) == 0) n -= mark;
    if (n >= size) n = size - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// The main thread's stack

struct stack_search {
    std::uintptr_t address;  // in: an address on the stack; out: its region
    std::uintptr_t low, high;
};

bool find_region(const maps_line& line, void* context)
{
    stack_search* s = static_cast<stack_search*>(context);
    if (s->address < line.start || s->address >= line.end) return true;
    s->low = line.start;
    s->high = line.end;
    return false;
}

// The stack region as it stands now: it grows down from the base.
bool stack_low_end(std::uintptr_t* low)
{
    stack_search s{g_stack_base - 1, 0, 0};
    maps_walk(find_region, &s);
    *low = s.low;
    return s.high == g_stack_base;
}

bool is_stack_overflow(std::uintptr_t address)
{
    std::uintptr_t low;
    if (!g_stack_base || !stack_low_end(&low)) return false;
    return address < low + k_page_size && address + k_stack_guard_span >= low;
}

// ---------------------------------------------------------------------------
// Local time: the C library's conversion takes a lock and may read files, so the
// zone's offsets are tabled when the guard begins.

int32_t zone_offset_at(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local;
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

void prepare_zone_table()
{
    if (fault_zone_ready()) return;
    tzset();
    fault_zone_prepare(zone_offset_at, static_cast<int64_t>(std::time(nullptr)));
}

// ---------------------------------------------------------------------------
// Exception information

// SS, DS and ES (and CS where the context lacks it) as the processor holds them.
void read_segments(bool with_cs, fault_info* info)
{
#if defined(__x86_64__)
    __asm__ volatile("mov %%ss, %0" : "=r"(info->ss));
    __asm__ volatile("mov %%ds, %0" : "=r"(info->ds));
    __asm__ volatile("mov %%es, %0" : "=r"(info->es));
    if (with_cs) __asm__ volatile("mov %%cs, %0" : "=r"(info->cs));
#else
    (void)with_cs;
    (void)info;
#endif
}

// The context keeps the general registers, the flags and CS, FS, GS; SS, DS and ES
// are the same for every 64-bit user thread, so the handler's own serve.
void fill_registers(const ucontext_t* uc, bool has_segments, fault_info* info)
{
#if defined(__x86_64__)
    const greg_t* r = uc->uc_mcontext.gregs;
    info->ax = static_cast<uint64_t>(r[REG_RAX]);
    info->bx = static_cast<uint64_t>(r[REG_RBX]);
    info->cx = static_cast<uint64_t>(r[REG_RCX]);
    info->dx = static_cast<uint64_t>(r[REG_RDX]);
    info->si = static_cast<uint64_t>(r[REG_RSI]);
    info->di = static_cast<uint64_t>(r[REG_RDI]);
    info->bp = static_cast<uint64_t>(r[REG_RBP]);
    info->sp = static_cast<uint64_t>(r[REG_RSP]);
    info->ip = static_cast<uint64_t>(r[REG_RIP]);
    info->flags = static_cast<uint64_t>(r[REG_EFL]);
    info->r8 = static_cast<uint64_t>(r[REG_R8]);
    info->r9 = static_cast<uint64_t>(r[REG_R9]);
    info->r10 = static_cast<uint64_t>(r[REG_R10]);
    info->r11 = static_cast<uint64_t>(r[REG_R11]);
    info->r12 = static_cast<uint64_t>(r[REG_R12]);
    info->r13 = static_cast<uint64_t>(r[REG_R13]);
    info->r14 = static_cast<uint64_t>(r[REG_R14]);
    info->r15 = static_cast<uint64_t>(r[REG_R15]);
    if (has_segments) {
        const uint64_t csgsfs = static_cast<uint64_t>(r[REG_CSGSFS]);
        info->cs = static_cast<uint16_t>(csgsfs);
        info->gs = static_cast<uint16_t>(csgsfs >> 16);
        info->fs = static_cast<uint16_t>(csgsfs >> 32);
    } else {
        // A context of getcontext: no flags, no segments.
        uint64_t flags;
        __asm__ volatile("pushfq; popq %0" : "=r"(flags));
        info->flags = flags;
    }
#else
    (void)uc;
#endif
    read_segments(!has_segments, info);
    info->address = static_cast<std::uintptr_t>(info->ip);
}

bool write_access(const ucontext_t* uc)
{
#if defined(__x86_64__)
    const greg_t* r = uc->uc_mcontext.gregs;
    return static_cast<uint64_t>(r[REG_TRAPNO]) == k_trap_page_fault &&
           (static_cast<uint64_t>(r[REG_ERR]) & k_page_fault_write) != 0;
#else
    (void)uc;
    return false;
#endif
}

// A signal the kernel raised for a fault, rather than one sent by a process.
bool from_fault(const siginfo_t* si) { return si->si_code > 0; }

uint32_t exception_code(int signal, const siginfo_t* si)
{
    switch (signal) {
    case SIGSEGV:
        return from_fault(si) && is_stack_overflow(reinterpret_cast<std::uintptr_t>(si->si_addr)) ? k_fault_stack_overflow
                                                                                  : k_fault_access_violation;
    case SIGBUS: return si->si_code == BUS_ADRALN ? k_fault_datatype_misalignment : k_fault_in_page_error;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTDIV: return k_fault_integer_divide_by_zero;
        case FPE_INTOVF: return k_fault_integer_overflow;
        case FPE_FLTDIV: return k_fault_float_divide_by_zero;
        case FPE_FLTOVF: return k_fault_float_overflow;
        case FPE_FLTUND: return k_fault_float_underflow;
        case FPE_FLTRES: return k_fault_float_inexact_result;
        case FPE_FLTSUB: return k_fault_array_bounds_exceeded;
        default: return k_fault_float_invalid_operation;
        }
    case SIGILL:
        return si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG ? k_fault_privileged_instruction
                                                                      : k_fault_illegal_instruction;
    default: return k_fault_fatal_app_exit;
    }
}

fault_info g_info;

void restore_signals()
{
    for (int i = 0; i < k_fatal_signal_count; ++i) sigaction(k_fatal_signals[i], &g_previous_actions[i], nullptr);
    sigaltstack(&g_previous_signal_stack, nullptr);
}

void on_fault_signal(int signal, siginfo_t* si, void* context)
{
    g_in_handler = 1;
    const fault_reporter reporter = g_reporter;
    if (reporter && current_thread() == g_guarded_thread) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        std::memset(&g_info, 0, sizeof g_info);
        g_info.code = exception_code(signal, si);
        fill_registers(uc, true, &g_info);
        if (g_info.code == k_fault_access_violation && from_fault(si)) {
            g_info.parameter_count = 2;
            g_info.parameters[0] = write_access(uc) ? 1 : 0;
            g_info.parameters[1] = reinterpret_cast<std::uintptr_t>(si->si_addr);
        }
        reporter(&g_info);
    }
    // On to the default handling: the signal stays blocked until the handler
    // returns, then ends the process as it would have without the guard.
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

void on_terminate()
{
    const fault_reporter reporter = g_reporter;
    if (reporter && current_thread() == g_guarded_thread) {
        ucontext_t uc;
        std::memset(&uc, 0, sizeof uc);
        getcontext(&uc);
        std::memset(&g_info, 0, sizeof g_info);
        g_info.code = std::current_exception() ? k_fault_cpp_exception : k_fault_fatal_app_exit;
        fill_registers(&uc, false, &g_info);
        reporter(&g_info);
        // The abort that follows is part of the same fault.
        restore_signals();
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// The guard

void fault_guard_begin(fault_reporter reporter)
{
    if (g_armed) fault_guard_end();
    prepare_zone_table();
    int here = 0;
    stack_search s{reinterpret_cast<std::uintptr_t>(&here), 0, 0};
    maps_walk(find_region, &s);
    g_stack_base = s.high;
    g_guarded_thread = current_thread();
    g_reporter = reporter;

    stack_t alternate;
    std::memset(&alternate, 0, sizeof alternate);
    alternate.ss_sp = g_signal_stack;
    alternate.ss_size = sizeof g_signal_stack;
    sigaltstack(&alternate, &g_previous_signal_stack);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fault_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < k_fatal_signal_count; ++i) sigaction(k_fatal_signals[i], &action, &g_previous_actions[i]);
    g_previous_terminate = std::set_terminate(on_terminate);
    g_armed = true;
}

void fault_guard_end()
{
    if (!g_armed) return;
    std::set_terminate(g_previous_terminate);
    restore_signals();
    g_reporter = nullptr;
    g_armed = false;
}

// ---------------------------------------------------------------------------
// Services for the reporter

// Reading through a pipe: the kernel copies the bytes and answers EFAULT for
// unmapped ones, where touching them would fault again.
static int g_probe_pipe[2] = {-1, -1};

bool fault_read_memory(std::uintptr_t address, void* out, std::size_t size)
{
    if (g_probe_pipe[0] < 0 && pipe2(g_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    char* to = static_cast<char*>(out);
    while (size) {
        const std::size_t chunk = size < k_probe_chunk ? size : k_probe_chunk;
        const ssize_t sent = write(g_probe_pipe[1], reinterpret_cast<const void*>(address), chunk);
        if (sent <= 0) return false;
        const ssize_t got = read(g_probe_pipe[0], to, static_cast<std::size_t>(sent));
        if (got != sent || static_cast<std::size_t>(sent) != chunk) return false;
        address += chunk;
        to += chunk;
        size -= chunk;
    }
    return true;
}

std::uintptr_t fault_stack_base() { return g_stack_base; }

namespace {
struct name_search {
    std::uintptr_t address;
    char* out;
    std::size_t size;
    bool found;
};

bool find_module_name(const maps_line& line, void* context)
{
    name_search* s = static_cast<name_search*>(context);
    if (s->address < line.start || s->address >= line.end) return true;
    if (line.path[0] == '/') {
        copy_mapped_path(line.path, true, s->out, s->size);
        s->found = true;
    }
    return false;
}
}  // namespace

bool fault_module_name_at(std::uintptr_t address, char* out, std::size_t size)
{
    name_search s{address, out, size, false};
    maps_walk(find_module_name, &s);
    if (!s.found && size) out[0] = 0;
    return s.found;
}

namespace {
struct module_walk {
    fault_module_visitor visit;
    void* context;
    std::uintptr_t last_base;
    fault_module module;
};

// The first four bytes of the GNU build identity, the closest an ELF file comes to
// a link time stamp.
uint32_t build_id_prefix(std::uintptr_t base, const Elf64_Ehdr& header)
{
    constexpr int k_max_program_headers = 64;
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > k_max_program_headers)
        return 0;
    Elf64_Phdr program[k_max_program_headers];
    if (!fault_read_memory(base + header.e_phoff, program, header.e_phnum * sizeof(Elf64_Phdr))) return 0;
    std::uintptr_t bias = 0;
    bool loaded = false;
    for (int i = 0; i < header.e_phnum && !loaded; ++i)
        if (program[i].p_type == PT_LOAD && program[i].p_offset == 0) {
            bias = base - program[i].p_vaddr;
            loaded = true;
        }
    if (!loaded) return 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        if (program[i].p_type != PT_NOTE) continue;
        unsigned char notes[k_note_bytes];
        const std::size_t size = program[i].p_memsz < k_note_bytes ? program[i].p_memsz : k_note_bytes;
        if (!fault_read_memory(bias + program[i].p_vaddr, notes, size)) continue;
        std::size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= size) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes + at, sizeof note);
            const std::size_t name_at = at + sizeof note;
            const std::size_t desc_at = name_at + ((note.n_namesz + 3u) & ~3u);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && desc_at + 4 <= size &&
                note.n_descsz >= 4 && std::memcmp(notes + name_at, "GNU", 4) == 0) {
                const unsigned char* d = notes + desc_at;
                return static_cast<uint32_t>(d[0]) << 24 | static_cast<uint32_t>(d[1]) << 16 |
                       static_cast<uint32_t>(d[2]) << 8 | d[3];
            }
            at = desc_at + ((note.n_descsz + 3u) & ~3u);
        }
    }
    return 0;
}

bool visit_module(const maps_line& line, void* context)
{
    module_walk* walk = static_cast<module_walk*>(context);
    if (line.offset != 0 || line.path[0] != '/' || line.start <= walk->last_base) return true;
    walk->last_base = line.start;
    Elf64_Ehdr header;
    if (!fault_read_memory(line.start, &header, sizeof header)) return true;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_VERSION] != EV_CURRENT)
        return true;
    walk->module.base = line.start;
    walk->module.time_stamp = build_id_prefix(line.start, header);
    copy_mapped_path(line.path, false, walk->module.path, sizeof walk->module.path);
    walk->visit(&walk->module, walk->context);
    return true;
}

module_walk g_module_walk;
}  // namespace

void fault_for_each_module(fault_module_visitor visit, void* context)
{
    std::memset(&g_module_walk, 0, sizeof g_module_walk);
    g_module_walk.visit = visit;
    g_module_walk.context = context;
    maps_walk(visit_module, &g_module_walk);
}

void fault_read_file_facts(const char* path, fault_file_facts* out)
{
    std::memset(out, 0, sizeof *out);
    // Only looked at, never read; a named pipe's open would wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    out->opened = true;
    struct stat facts;
    if (fstat(fd, &facts) == 0) {
        out->size = static_cast<int64_t>(facts.st_size);
        out->write_time = static_cast<int64_t>(facts.st_mtime);
        out->has_time = true;
    }
    close(fd);
}

int64_t fault_current_time()
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec);
}

bool fault_local_date(int64_t utc_seconds, fault_date* out)
{
    // The guard prepared the table; outside a fault it can be made on demand.
    if (!fault_zone_ready() && !g_in_handler) prepare_zone_table();
    return fault_zone_local_date(utc_seconds, out);
}
