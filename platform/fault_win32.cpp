// platform/fault over structured exception handling, the C++ terminate handler
// and the C library's abort signal.
//
// The filter runs on the faulting thread while the rest of the program may be
// broken: from the fault on it uses only system calls on static buffers, never
// the heap, never a lock of our own.
#include "platform/fault.h"

#include "platform/fault_dates.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <windows.h>

namespace {

// Stack kept back for the filter when the thread's stack runs out.
constexpr ULONG k_stack_guarantee = 64 * 1024;
constexpr std::uintptr_t k_region_step = 64 * 1024;  // past a region the system cannot tell of
// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t k_file_time_1970 = 116444736000000000ll;
constexpr int64_t k_file_time_per_second = 10000000;
// A PE file: "MZ", the new header's offset at 0x3C, there "PE\0\0" and the file
// header, whose time stamp is its third field.
constexpr WORD k_mz_signature = 0x5A4D;
constexpr DWORD k_pe_signature = 0x00004550;
constexpr LONG k_largest_header_offset = 0x10000000;

fault_reporter g_reporter;
DWORD g_guarded_thread;
std::uintptr_t g_stack_base;
std::uintptr_t g_highest_address;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter;
std::terminate_handler g_previous_terminate;
void (*g_previous_abort)(int);
bool g_armed;
volatile LONG g_in_filter;

fault_info g_info;

int64_t seconds_from_file_time(const FILETIME& time)
{
    const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    const int64_t since = ticks - k_file_time_1970;
    return since >= 0 ? since / k_file_time_per_second : -((-since + k_file_time_per_second - 1) / k_file_time_per_second);
}

FILETIME file_time_from_seconds(int64_t seconds)
{
    const uint64_t ticks = static_cast<uint64_t>(seconds * k_file_time_per_second + k_file_time_1970);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// The zone's offset at a moment, by the zone's rules for that moment's year.
int32_t zone_offset_at(int64_t seconds)
{
    const FILETIME utc = file_time_from_seconds(seconds);
    SYSTEMTIME utc_parts, local_parts;
    FILETIME local;
    if (!FileTimeToSystemTime(&utc, &utc_parts) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local_parts) ||
        !SystemTimeToFileTime(&local_parts, &local))
        return 0;
    return static_cast<int32_t>(seconds_from_file_time(local) - seconds);
}

// ---------------------------------------------------------------------------
// Exception information

void fill_registers(const CONTEXT& c, fault_info* info)
{
#if defined(__i386__)
    info->ax = c.Eax;
    info->bx = c.Ebx;
    info->cx = c.Ecx;
    info->dx = c.Edx;
    info->si = c.Esi;
    info->di = c.Edi;
    info->bp = c.Ebp;
    info->sp = c.Esp;
    info->ip = c.Eip;
    info->flags = c.EFlags;
#elif defined(__x86_64__)
    info->ax = c.Rax;
    info->bx = c.Rbx;
    info->cx = c.Rcx;
    info->dx = c.Rdx;
    info->si = c.Rsi;
    info->di = c.Rdi;
    info->bp = c.Rbp;
    info->sp = c.Rsp;
    info->ip = c.Rip;
    info->flags = c.EFlags;
    info->r8 = c.R8;
    info->r9 = c.R9;
    info->r10 = c.R10;
    info->r11 = c.R11;
    info->r12 = c.R12;
    info->r13 = c.R13;
    info->r14 = c.R14;
    info->r15 = c.R15;
#endif
    info->cs = static_cast<uint16_t>(c.SegCs);
    info->ss = static_cast<uint16_t>(c.SegSs);
    info->ds = static_cast<uint16_t>(c.SegDs);
    info->es = static_cast<uint16_t>(c.SegEs);
    info->fs = static_cast<uint16_t>(c.SegFs);
    info->gs = static_cast<uint16_t>(c.SegGs);
    info->address = info->ip;
}

// The thread's own information block (its Self field, at FS:0x18 on x86); GCC
// takes the header's NtCurrentTeb for an access out of bounds.
const NT_TIB* thread_block()
{
#if defined(__i386__)
    const NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
#else
    return reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
#endif
}

bool on_guarded_thread() { return g_reporter && GetCurrentThreadId() == g_guarded_thread; }

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers)
{
    if (on_guarded_thread() && InterlockedExchange(&g_in_filter, 1) == 0) {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        std::memset(&g_info, 0, sizeof g_info);
        g_info.code = record->ExceptionCode;
        fill_registers(*pointers->ContextRecord, &g_info);
        g_info.address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
        g_info.parameter_count = record->NumberParameters < 2 ? record->NumberParameters : 2;
        for (uint32_t i = 0; i < g_info.parameter_count; ++i) g_info.parameters[i] = record->ExceptionInformation[i];
        g_reporter(&g_info);
        InterlockedExchange(&g_in_filter, 0);
    }
    // On as it would have gone without the guard: to whoever filtered before us,
    // else to the system, which ends the process.
    if (g_previous_filter) return g_previous_filter(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Terminate and abort come from our own code, not from the processor: the
// registers are those of the handler.
void report_from_here(uint32_t code)
{
    if (!on_guarded_thread() || InterlockedExchange(&g_in_filter, 1) != 0) return;
    CONTEXT context;
    std::memset(&context, 0, sizeof context);
    RtlCaptureContext(&context);
    std::memset(&g_info, 0, sizeof g_info);
    g_info.code = code;
    fill_registers(context, &g_info);
    g_reporter(&g_info);
    InterlockedExchange(&g_in_filter, 0);
}

void on_abort_signal(int signal)
{
    report_from_here(k_fault_fatal_app_exit);
    // The C library ends the process once the handler returns; the next abort
    // signal takes its default course.
    std::signal(signal, SIG_DFL);
}

void on_terminate()
{
    report_from_here(std::current_exception() ? k_fault_cpp_exception : k_fault_fatal_app_exit);
    if (on_guarded_thread()) {
        // The abort that follows is part of the same fault.
        std::signal(SIGABRT, g_previous_abort == SIG_ERR ? SIG_DFL : g_previous_abort);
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
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    fault_zone_prepare(zone_offset_at, seconds_from_file_time(now));

    const NT_TIB* tib = thread_block();
    g_stack_base = reinterpret_cast<std::uintptr_t>(tib->StackBase);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    g_highest_address = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    ULONG guarantee = k_stack_guarantee;
    SetThreadStackGuarantee(&guarantee);
    g_guarded_thread = GetCurrentThreadId();
    g_reporter = reporter;

    g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    g_previous_abort = std::signal(SIGABRT, on_abort_signal);
    g_previous_terminate = std::set_terminate(on_terminate);
    g_armed = true;
}

void fault_guard_end()
{
    if (!g_armed) return;
    std::set_terminate(g_previous_terminate);
    std::signal(SIGABRT, g_previous_abort == SIG_ERR ? SIG_DFL : g_previous_abort);
    SetUnhandledExceptionFilter(g_previous_filter);
    g_reporter = nullptr;
    g_armed = false;
}

// ---------------------------------------------------------------------------
// Services for the reporter

namespace {

bool readable(DWORD protection)
{
    if (protection & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Every page of the range committed and readable, asked of the system region by
// region: touching a guard page would take its guard away.
bool range_readable(std::uintptr_t address, std::size_t size)
{
    const std::uintptr_t end = address + size;
    if (end < address) return false;
    while (address < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) return false;
        if (region.State != MEM_COMMIT || !readable(region.Protect)) return false;
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (region_end <= address) return false;
        address = region_end;
    }
    return true;
}

// The path of the module loaded at an allocation base; false when there is none.
bool module_path_at_base(std::uintptr_t base, char* out, std::size_t size)
{
    if (!base || size == 0) return false;
    const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(base), out, static_cast<DWORD>(size));
    if (n == 0 || n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The link time stamp, when the memory at base is a PE image.
bool pe_time_stamp(std::uintptr_t base, uint32_t* stamp)
{
    WORD mz;
    LONG header_offset;
    if (!fault_read_memory(base, &mz, sizeof mz) || mz != k_mz_signature) return false;
    if (!fault_read_memory(base + offsetof(IMAGE_DOS_HEADER, e_lfanew), &header_offset, sizeof header_offset))
        return false;
    if (header_offset < static_cast<LONG>(sizeof(IMAGE_DOS_HEADER)) || header_offset > k_largest_header_offset) return false;
    const std::uintptr_t nt = base + static_cast<std::uintptr_t>(header_offset);
    DWORD signature;
    IMAGE_FILE_HEADER file;
    if (!fault_read_memory(nt, &signature, sizeof signature) || signature != k_pe_signature) return false;
    if (!fault_read_memory(nt + sizeof signature, &file, sizeof file)) return false;
    *stamp = file.TimeDateStamp;
    return true;
}

fault_module g_module;
char g_name_path[k_fault_module_path];

}  // namespace

bool fault_read_memory(std::uintptr_t address, void* out, std::size_t size)
{
    if (size == 0) return true;
    if (!range_readable(address, size)) return false;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &got) &&
           got == size;
}

std::uintptr_t fault_stack_base() { return g_stack_base; }

bool fault_module_name_at(std::uintptr_t address, char* out, std::size_t size)
{
    if (size) out[0] = 0;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) return false;
    if (region.State != MEM_COMMIT) return false;
    char* const path = g_name_path;
    if (!module_path_at_base(reinterpret_cast<std::uintptr_t>(region.AllocationBase), path, sizeof g_name_path))
        return false;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    std::size_t n = std::strlen(name);
    if (n >= size) n = size - 1;
    std::memmove(out, name, n);
    out[n] = 0;
    return true;
}

void fault_for_each_module(fault_module_visitor visit, void* context)
{
    std::uintptr_t highest = g_highest_address;
    if (!highest) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        highest = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    }
    std::uintptr_t last_base = 0;
    std::uintptr_t address = 0;
    while (address <= highest) {
        MEMORY_BASIC_INFORMATION region;
        std::uintptr_t next = address + k_region_step;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != 0 && region.RegionSize) {
            next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
            const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
            if (region.State == MEM_COMMIT && base > last_base) {
                last_base = base;
                uint32_t stamp;
                if (module_path_at_base(base, g_module.path, sizeof g_module.path) && pe_time_stamp(base, &stamp)) {
                    g_module.base = base;
                    g_module.time_stamp = stamp;
                    visit(&g_module, context);
                }
            }
        }
        if (next <= address) break;  // the top of the address space
        address = next;
    }
}

void fault_read_file_facts(const char* path, fault_file_facts* out)
{
    std::memset(out, 0, sizeof *out);
    WIN32_FILE_ATTRIBUTE_DATA facts;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &facts)) return;
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    out->opened = true;
    out->size = static_cast<int64_t>(static_cast<uint64_t>(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow);
    out->has_time = facts.ftLastWriteTime.dwLowDateTime != 0 || facts.ftLastWriteTime.dwHighDateTime != 0;
    out->write_time = seconds_from_file_time(facts.ftLastWriteTime);
}

int64_t fault_current_time()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return seconds_from_file_time(now);
}

bool fault_local_date(int64_t utc_seconds, fault_date* out)
{
    // The guard prepared the table; outside a fault it can be made on demand.
    if (!fault_zone_ready() && !g_in_filter) fault_zone_prepare(zone_offset_at, fault_current_time());
    return fault_zone_local_date(utc_seconds, out);
}
