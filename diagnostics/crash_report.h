// The crash report: "error.htm" beside the program (in $XDG_STATE_HOME/Wavelume
// when that folder cannot be written), written once per process from inside the
// crash guard of the main thread.
#pragma once

#include "platform/fault.h"
#include "platform/os.h"

#include <cstdint>

// Writes the report for a fault; returns 0 so the fault goes on to the default
// handling. Only the first call of a process writes.
int write_crash_report(const fault_info* info);

// Puts the report into another folder (tests); null puts it beside the program.
// Either way the state folder takes it when it cannot be written there.
void crash_report_set_folder(const char* folder);

// The report's stack dump of the machine words from start up to end; false when a
// word cannot be read (the lines written out before it stay).
bool crash_stack_dump(os_file report, std::uintptr_t start, std::uintptr_t end);

// The report's list of loaded modules.
void crash_module_list(os_file report);
