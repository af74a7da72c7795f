// The crash guard: fatal faults and uncaught exceptions of the main thread become
// exception information for the crash report, after which the process ends as it
// would have without the guard.
#pragma once

#include <cstdint>

// What the system says about a fault: the exception record and the processor
// context of the faulting thread.
struct fault_info {
    uint32_t code;               // exception code, e.g. 0xC0000005 for an access violation
    uint32_t parameter_count;
    std::uintptr_t parameters[2];  // access violation: write flag, data address
    std::uintptr_t address;        // instruction address
    // Registers of the faulting thread under their x86-64 names.
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip, eflags;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint16_t cs, ss, ds, es, fs, gs;
};

// Called once per fault with its information; returns 0 so the fault goes on to
// the default handling.
typedef int (*fault_reporter)(const fault_info* info);

// Starts guarding the calling thread; the reporter may be null (no report).
void fault_guard_begin(fault_reporter reporter);
void fault_guard_end();

// The reporter the program installs for its main thread (the crash report).
extern fault_reporter g_crash_reporter;
