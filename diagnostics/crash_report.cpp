// The crash report. It runs inside a fault, so it formats with a small formatter of
// its own into static buffers and writes through the raw file calls: the heap and
// the C library may be what broke. When the program's folder is read-only (an
// installed program), the report goes to the user's XDG state folder instead.
#include "diagnostics/crash_report.h"

#include "diagnostics/console_log.h"
#include "diagnostics/safe_format.h"
#include "host/host_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

fault_reporter g_crash_reporter = write_crash_report;

namespace {

constexpr std::size_t k_piece_size = 2000;
constexpr std::size_t k_stack_text_size = 1000;
// One step adds at most 18 characters of address, 16 of word and 4 of "<br>", 38 in all. Flushing
// above 950 therefore keeps the text within 988 of the 1000 bytes, and nothing is cut.
constexpr std::size_t k_stack_flush_at = 950;
constexpr std::uintptr_t k_stack_dump_bytes = 8192;
constexpr int k_words_per_line = 8;
constexpr int k_code_bytes = 16;
constexpr std::size_t k_date_text_size = 64;
constexpr int k_packed_date_first_year = 1980;
constexpr int k_packed_date_last_year = 2107;

// Addresses, registers and stack words are written as wide as the machine's words:
// 32-bit x86 names its registers EAX..., x86-64 RAX....
constexpr bool k_wide_words = sizeof(std::uintptr_t) == 8;
constexpr std::size_t k_stack_word = sizeof(std::uintptr_t);

struct exception_name {
    uint32_t code;
    const char* text;
};

// The texts carry their own article because they follow "caused" in the report's first sentence.
const exception_name k_exception_names[] = {
    {0x40010005u, "a ctrl-C"},
    {0x40010008u, "a ctrl-Break"},
    {0x80000002u, "a datatype misalignment"},
    {0x80000003u, "a breakpoint"},
    {0xC0000005u, "an access violation"},
    {0xC0000006u, "an in page error"},
    {0xC0000017u, "a no memory"},
    {0xC000001Du, "an illegal instruction"},
    {0xC0000025u, "a noncontinuable exception"},
    {0xC0000026u, "an invalid disposition"},
    {0xC000008Cu, "a array bounds exceeded"},
    {0xC000008Du, "a float denormal operand"},
    {0xC000008Eu, "a float divide by zero"},
    {0xC000008Fu, "a float inexact result"},
    {0xC0000090u, "a float invalid operation"},
    {0xC0000091u, "a float overflow"},
    {0xC0000092u, "a float stack check"},
    {0xC0000093u, "a float underflow"},
    {0xC0000094u, "an integer divide by zero"},
    {0xC0000095u, "an integer overflow"},
    {0xC0000096u, "a privileged instruction"},
    {0xC00000FDu, "a stack overflow"},
    {0xC0000142u, "a DLL initialization failed"},
    {0xE06D7363u, "a Microsoft C++ exception"},
};

const char* name_of_exception(uint32_t code)
{
    for (const exception_name& e : k_exception_names)
        if (e.code == code) return e.text;
    return "Unknown exception type";
}

char g_report_folder[k_max_path];
// Shared by write_piece and the closing message on standard error, so no argument given to
// write_piece may point into it.
char g_piece[k_piece_size];
char g_stack_text[k_stack_text_size];
char g_program_path[k_fault_module_path];
// The spare 16 bytes take "error.htm" and its terminator after the longest program folder.
char g_report_path[k_fault_module_path + 16];
// The longest addition, below HOME, is 22 characters of folders and 10 for the file name, 32 in
// all, so 48 spare bytes are enough.
char g_state_report_path[k_fault_module_path + 48];
char g_environment_value[k_fault_module_path];
// Static rather than on the stack: after a stack overflow the reporter runs on
// what little stack the system has left.
char g_program_name[k_fault_module_path];
char g_module_name[k_fault_module_path];

std::size_t format_text(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
std::size_t format_text(char* out, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::size_t n = format_text_v(out, size, format, args);
    va_end(args);
    // Returns what the buffer really holds, not the length wanted, so a caller can add it to an
    // offset and stay inside. The size must be at least 1.
    return n < size ? n : size - 1;
}

// The same, but 0 when the text does not fit whole.
std::size_t format_whole(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
std::size_t format_whole(char* out, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::size_t n = format_text_v(out, size, format, args);
    va_end(args);
    // For paths: a path cut short would name some other folder or file, so it counts as a failure.
    return n < size ? n : 0;
}

void write_piece(os_file report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_piece(os_file report, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::size_t n = format_text_v(g_piece, sizeof g_piece, format, args);
    va_end(args);
    if (n >= sizeof g_piece) n = sizeof g_piece - 1;
    os_file_write(report, g_piece, n);
}

// uint64_t may be unsigned long, while the %llx formats need exactly unsigned long long.
unsigned long long wide(uint64_t v) { return static_cast<unsigned long long>(v); }

// Month/day/year hours:minutes:seconds in local time, as the system's packed file
// dates hold it (years 1980 to 2107, seconds in steps of two); "" otherwise.
void format_date_text(int64_t utc_seconds, char* out, std::size_t size)
{
    // Set first, so both early returns leave an empty text.
    out[0] = 0;
    fault_date d;
    if (!fault_local_date(utc_seconds, &d)) return;
    if (d.year < k_packed_date_first_year || d.year > k_packed_date_last_year) return;
    // Clearing the lowest bit rounds the seconds down to an even number: 37 is shown as 36.
    format_text(out, size, "%d/%d/%d %02d:%02d:%02d", d.month, d.day, d.year, d.hour, d.minute, d.second & ~1);
}

void write_module_line(const fault_module* module, void* context)
{
    // The callback for fault_for_each_module; context is the address of the report handle that
    // crash_module_list passes.
    const os_file report = *static_cast<const os_file*>(context);
    fault_file_facts facts;
    fault_read_file_facts(module->path, &facts);
    char date[k_date_text_size];
    char date_part[k_date_text_size + 24];
    // Stays empty when the file could not be opened or has no time, and the line then ends after
    // the time stamp. The size is likewise given as 0 for a file that could not be opened.
    date_part[0] = 0;
    if (facts.opened && facts.has_time) {
        format_date_text(facts.write_time, date, sizeof date);
        format_text(date_part, sizeof date_part, " - file date is %s", date);
    }
    write_piece(report, k_wide_words ? "%s, loaded at 0x%016llx - %lld bytes - %08x%s<br>"
                                     : "%s, loaded at 0x%08llx - %lld bytes - %08x%s<br>",
                module->path, wide(module->base),
                facts.opened ? static_cast<long long>(facts.size) : 0ll, module->time_stamp, date_part);
}

// The program's name (file name without extension) and the report's path.
void find_paths(char* name, std::size_t name_size)
{
    // An unknown program path is treated as empty: the name is then empty too, and the report
    // becomes a plain "error.htm" unless a folder was set.
    if (!os_module_path(g_program_path, sizeof g_program_path)) g_program_path[0] = 0;
    const char* file = g_program_path;
    for (const char* p = g_program_path; *p; ++p)
        if (os_is_path_separator(*p)) file = p + 1;
    std::size_t length = std::strlen(file);
    // Searched for in the file name only, so a dot in a folder's name does no harm.
    // "/opt/app/show.bin" gives the name "show" and, with no folder set, the report
    // "/opt/app/error.htm".
    const char* dot = std::strrchr(file, '.');
    if (dot) length = static_cast<std::size_t>(dot - file);
    if (length >= name_size) length = name_size - 1;
    std::memcpy(name, file, length);
    name[length] = 0;

    if (g_report_folder[0]) {
        format_text(g_report_path, sizeof g_report_path, "%s%cerror.htm", g_report_folder, k_path_separator);
    } else {
        const std::size_t folder = static_cast<std::size_t>(file - g_program_path);
        std::memcpy(g_report_path, g_program_path, folder);
        std::memcpy(g_report_path + folder, "error.htm", sizeof "error.htm");
    }
}

// "$XDG_STATE_HOME/Wavelume/error.htm" ("~/.local/state/..." when the variable is
// unset or, against the XDG rules, relative), with its folders made; false when
// there is no such folder. Reading the environment and making folders take no
// heap and no lock: both are safe inside a fault.
bool make_state_report_path()
{
    char* const out = g_state_report_path;
    const std::size_t size = sizeof g_state_report_path;
    const char sep = k_path_separator;
    char* const value = g_environment_value;
    std::size_t n;
    // The value buffer serves both variables in turn, which works because each is copied into out
    // before anything else is read.
    if (os_environment("XDG_STATE_HOME", value, sizeof g_environment_value) && os_path_is_absolute(value))
        n = format_whole(out, size, "%s%cWavelume", value, sep);
    else if (os_environment("HOME", value, sizeof g_environment_value) && os_path_is_absolute(value))
        n = format_whole(out, size, "%s%c.local%cstate%cWavelume", value, sep, sep, sep);
    else return false;
    if (!n) return false;

    // Makes the parents from the top down by ending the text at each separator in turn and then
    // putting the separator back. It starts at 1 to pass over the root's own separator. Results
    // for the parents are ignored; only the last folder decides.
    for (std::size_t i = 1; i < n; ++i) {
        if (!os_is_path_separator(out[i])) continue;
        out[i] = 0;
        os_make_directory(out);
        out[i] = sep;
    }
    if (!os_make_directory(out)) return false;
    // Writes over the terminator at n, extending the folder in place to the full path of the
    // report.
    return format_whole(out + n, size - n, "%cerror.htm", sep) != 0;
}

// The report's one call into the C library's streams: standard error has no buffer,
// so it takes no heap, and it waits at most for another thread's write to end.
void say_on_stderr(const char* text) { os_write_error_text(text); }

}  // namespace

void crash_report_set_folder(const char* folder)
{
    // Emptied first, so a null or overlong folder leaves no old setting behind and the report goes
    // beside the program.
    g_report_folder[0] = 0;
    if (folder && std::strlen(folder) < sizeof g_report_folder) std::strcpy(g_report_folder, folder);
}

bool crash_stack_dump(os_file report, std::uintptr_t start, std::uintptr_t end)
{
    std::size_t pending = 0;
    int column = 0;
    // The first test keeps the unsigned subtraction from wrapping; the second stops before a
    // partial word at the end, so nothing beyond end is read.
    for (std::uintptr_t at = start; at < end && end - at >= k_stack_word; at += k_stack_word) {
        std::uintptr_t word;
        // A word that cannot be read ends the dump with false; text gathered since the last flush
        // is not written.
        if (!fault_read_memory(at, &word, sizeof word)) return false;
        if (column == 0)
            pending += format_text(g_stack_text + pending, sizeof g_stack_text - pending,
                                   k_wide_words ? "%016llx: " : "%08llx: ", wide(at));
        ++column;
        // True for the last whole word, so that a short final line also gets its break. With 24
        // bytes and 8-byte words, the third word has 8 left, fewer than 16.
        const bool last = end - at < 2 * k_stack_word;
        const char* separator = column == k_words_per_line || last ? "<br>" : " ";
        pending += format_text(g_stack_text + pending, sizeof g_stack_text - pending,
                               k_wide_words ? "%016llx%s" : "%08llx%s", wide(word), separator);
        if (column == k_words_per_line) column = 0;
        if (pending > k_stack_flush_at) {
            write_piece(report, "%s", g_stack_text);
            pending = 0;
        }
    }
    if (pending) write_piece(report, "%s", g_stack_text);
    return true;
}

void crash_module_list(os_file report)
{
    write_piece(report, "<br>\tModule list: names, addresses, sizes, time stamps and file times:<br>");
    fault_for_each_module(write_module_line, &report);
}

int write_crash_report(const fault_info* info)
{
    // Only the first fault is reported. The flag is set before any other work, so a fault inside
    // the reporter comes back here and returns at once instead of starting over. Every way out
    // returns 0. The host settings must exist by now, as g_host is used unchecked.
    if (g_host->report_started) return 0;
    g_host->report_started = 1;

    char* const program_name = g_program_name;
    find_paths(program_name, sizeof g_program_name);
    // Write-through, so that pieces already written are not left waiting in a cache if the
    // reporter itself fails later.
    os_file report = os_file_create_write_through(g_report_path);
    // The fallback is tried only when the usual place fails. moved is remembered so that the end
    // of the report can tell the user where it went.
    const bool moved = !report && make_state_report_path();
    if (moved) report = os_file_create_write_through(g_state_report_path);
    if (!report) {
        os_debug_output("Error creating exception report");
        return 0;
    }

    char* const module_name = g_module_name;
    if (!fault_module_name_at(info->address, module_name, sizeof g_module_name))
        std::strcpy(module_name, "Unknown");
    char when[k_date_text_size];
    format_date_text(fault_current_time(), when, sizeof when);

    write_piece(report, "<html><head><title>Error File</title></head><body bgcolor=\"#000000\">");
    write_piece(report, "<font color=\"#FFFF00\">");
    write_piece(report, k_wide_words ? "%s caused %s in module %s at %04x:%016llx.<br>"
                                     : "%s caused %s in module %s at %04x:%08llx.<br>",
                program_name, name_of_exception(info->code), module_name, info->cs, wide(info->address));
    write_piece(report, "Exception handler called in %s.<br>", "main thread");
    write_piece(report, "Error occurred at %s.<br>", when);
    write_piece(report, "%d processor(s), type %d.<br>", os_processor_count(), os_processor_type());
    const uint64_t mebibyte = 1024 * 1024;
    // Rounded up to whole mebibytes: 1048577 bytes count as 2.
    write_piece(report, "%d MBytes physical memory.<br>",
                static_cast<int>((os_physical_memory_bytes() + mebibyte - 1) / mebibyte));
    // The two parameters are used only if the fault supplied both: the first tells a write from a
    // read, the second is the address that was touched.
    if (info->code == k_fault_access_violation && info->parameter_count >= 2)
        write_piece(report, k_wide_words ? "%s location %016llx caused an access violation.<br>"
                                         : "%s location %08llx caused an access violation.<br>",
                    info->parameters[0] ? "Write to" : "Read from", wide(info->parameters[1]));

    write_piece(report, "<br>");
    write_piece(report, "Registers:<br>");
    // In each register line the two formats take the same arguments in the same order and differ
    // only in names and digits; a change to one must be made to the other.
    write_piece(report,
                k_wide_words ? "RAX=%016llx CS=%04x RIP=%016llx RFLGS=%016llx<br>" : "EAX=%08llx CS=%04x EIP=%08llx EFLGS=%08llx<br>",
                wide(info->ax), info->cs, wide(info->ip), wide(info->flags));
    write_piece(report,
                k_wide_words ? "RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx<br>" : "EBX=%08llx SS=%04x ESP=%08llx EBP=%08llx<br>",
                wide(info->bx), info->ss, wide(info->sp), wide(info->bp));
    write_piece(report,
                k_wide_words ? "RCX=%016llx DS=%04x RSI=%016llx FS=%04x<br>" : "ECX=%08llx DS=%04x ESI=%08llx FS=%04x<br>",
                wide(info->cx), info->ds, wide(info->si), info->fs);
    write_piece(report,
                k_wide_words ? "RDX=%016llx ES=%04x RDI=%016llx GS=%04x<br>" : "EDX=%08llx ES=%04x EDI=%08llx GS=%04x<br>",
                wide(info->dx), info->es, wide(info->di), info->gs);

    write_piece(report, "Bytes at CS:EIP:<br>");
    for (int i = 0; i < k_code_bytes; ++i) {
        unsigned char byte;
        if (fault_read_memory(info->address + static_cast<std::uintptr_t>(i), &byte, 1)) write_piece(report, "%02x ", byte);
        else write_piece(report, "?? ");
    }

    write_piece(report, "</font>");
    write_piece(report, "<font color=\"#5A5AFF\">");
    write_piece(report, "<br>Stack dump:<br>");

    const std::uintptr_t start = info->sp;
    const std::uintptr_t base = fault_stack_base();
    // With no stack base above the stack pointer, end stays equal to start and the dump is empty,
    // which still counts as success.
    std::uintptr_t end = start;
    // The distance is compared instead of a sum, which could overflow near the top of memory. With
    // 5000 bytes up to the base the dump ends at the base; with 20000 it ends after 8192.
    if (base > start) end = base - start < k_stack_dump_bytes ? base : start + k_stack_dump_bytes;
    // The registers and code bytes are already written by now, so trouble in the stack costs only
    // what follows. The module list and the log are left out after a failed dump, but the file is
    // still closed below.
    if (crash_stack_dump(report, start, end)) {
        crash_module_list(report);
        write_piece(report, "</font>");
        console_dump(report, g_host->log);
        write_piece(report, "</body></html>");
    } else {
        write_piece(report, "Exception encountered during stack dump.<br>");
    }
    os_file_close(report);
    if (moved) {
        // g_piece is free again because the report is closed. Both paths are still in their own
        // buffers, so the message can name the place that failed and the one that was used.
        format_text(g_piece, sizeof g_piece, "%s: %s could not be written; the crash report is %s\n", program_name,
                    g_report_path, g_state_report_path);
        say_on_stderr(g_piece);
    }
    return 0;
}
