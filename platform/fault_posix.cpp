// platform/fault over POSIX signals and the C++ terminate handler.
#include "platform/fault.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

static fault_reporter g_reporter;
static std::terminate_handler g_previous_terminate;

static void on_terminate()
{
    if (g_reporter) {
        fault_info info;
        std::memset(&info, 0, sizeof info);
        info.code = 0xE06D7363u;
        g_reporter(&info);
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void fault_guard_begin(fault_reporter reporter)
{
    g_reporter = reporter;
    g_previous_terminate = std::set_terminate(on_terminate);
}

void fault_guard_end()
{
    std::set_terminate(g_previous_terminate);
    g_reporter = nullptr;
}
