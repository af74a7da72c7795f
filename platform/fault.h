// The crash guard: fatal faults and uncaught exceptions of the main thread become
// exception information for the crash report, after which the process ends as it
// would have without the guard.
//
// Everything below the guard functions is safe to call from inside the reporter:
// no heap, no locks, only system calls on fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// Exception codes as the system numbers them; the crash report names them.
constexpr uint32_t k_fault_datatype_misalignment = 0x80000002u;
constexpr uint32_t k_fault_access_violation = 0xC0000005u;
constexpr uint32_t k_fault_in_page_error = 0xC0000006u;
constexpr uint32_t k_fault_illegal_instruction = 0xC000001Du;
constexpr uint32_t k_fault_array_bounds_exceeded = 0xC000008Cu;
constexpr uint32_t k_fault_float_divide_by_zero = 0xC000008Eu;
constexpr uint32_t k_fault_float_inexact_result = 0xC000008Fu;
constexpr uint32_t k_fault_float_invalid_operation = 0xC0000090u;
constexpr uint32_t k_fault_float_overflow = 0xC0000091u;
constexpr uint32_t k_fault_float_underflow = 0xC0000093u;
constexpr uint32_t k_fault_integer_divide_by_zero = 0xC0000094u;
constexpr uint32_t k_fault_integer_overflow = 0xC0000095u;
constexpr uint32_t k_fault_privileged_instruction = 0xC0000096u;
constexpr uint32_t k_fault_stack_overflow = 0xC00000FDu;
constexpr uint32_t k_fault_cpp_exception = 0xE06D7363u;
// abort(), and terminate without an exception: the run-time library's fatal exit.
constexpr uint32_t k_fault_fatal_app_exit = 0x40000015u;

// What the system says about a fault: the exception record and the processor
// context of the faulting thread.
struct fault_info {
    uint32_t code;
    uint32_t parameter_count;
    std::uintptr_t parameters[2];  // access violation: write flag, data address
    std::uintptr_t address;        // instruction address
    // Registers of the faulting thread, as wide as a pointer: EAX... on 32-bit x86,
    // RAX... on x86-64.
    std::uintptr_t ax, bx, cx, dx, si, di, bp, sp, ip, flags;
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
#endif
    uint16_t cs, ss, ds, es, fs, gs;
};

// Called once per fault with its information; returns 0 so the fault goes on to
// the default handling.
typedef int (*fault_reporter)(const fault_info* info);

// Starts guarding the calling thread; the reporter may be null (no report).
// Faults of other threads are never reported.
void fault_guard_begin(fault_reporter reporter);
void fault_guard_end();

// The reporter the program installs for its main thread (the crash report).
extern fault_reporter g_crash_reporter;

// ---------------------------------------------------------------------------
// Services for the reporter

// Copies memory that may be unmapped without touching it; false when any byte of
// the range cannot be read.
bool fault_read_memory(std::uintptr_t address, void* out, std::size_t size);

// One past the highest address of the guarded thread's stack; 0 before the guard
// has begun.
std::uintptr_t fault_stack_base();

// File-name part of the module file mapped at an address; false when the memory
// there belongs to no file.
bool fault_module_name_at(std::uintptr_t address, char* out, std::size_t size);

constexpr int k_fault_module_path = 1024;

// A mapped file whose first bytes are an executable header.
struct fault_module {
    std::uintptr_t base;
    // The link time stamp of a PE header; of an ELF file, the first four bytes of
    // its build identity (0 when it has none).
    uint32_t time_stamp;
    char path[k_fault_module_path];
};

typedef void (*fault_module_visitor)(const fault_module* module, void* context);

// Visits the modules of the process in address order, each once.
void fault_for_each_module(fault_module_visitor visit, void* context);

struct fault_file_facts {
    bool opened;  // false: no size, no time
    bool has_time;
    int64_t size;
    int64_t write_time;  // seconds since 1970 UTC
};

void fault_read_file_facts(const char* path, fault_file_facts* out);

// Seconds since 1970 UTC.
int64_t fault_current_time();

struct fault_date {
    int year, month, day, hour, minute, second;
};

// Local calendar time of a moment, from the zone's offsets as they stood when the
// guard began; false when the moment is out of range.
bool fault_local_date(int64_t utc_seconds, fault_date* out);
