// The system's switches and the desktop's, from any text: the input is the
// command line, and also the arguments (split at each zero byte), the first
// being XScreenSaver's window variable when it starts with "=".
#include "fuzz/fuzz_support.h"
#include "host/command_line.h"
#include "host/desktop_switches.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    // The "Scrprev" search looks for a display once: here, not in a run.
    window_find_by_class("Scrprev");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    parse_switches(text.c_str());

    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            pieces.emplace_back(text, from, i - from);
            from = i + 1;
        }
    const char* saver_window = nullptr;
    std::size_t first = 0;
    if (!pieces.empty() && !pieces[0].empty() && pieces[0][0] == '=') {
        saver_window = pieces[0].c_str() + 1;
        first = 1;
    }
    std::vector<const char*> arguments;
    for (std::size_t i = first; i < pieces.size(); ++i) arguments.push_back(pieces[i].c_str());
    const desktop_switches d =
        parse_desktop_switches(static_cast<int>(arguments.size()), arguments.data(), saver_window);
    if (std::memchr(d.problem, 0, sizeof d.problem) == nullptr) std::abort();
    window_handle window;
    for (const char* a : arguments) parse_window_number(a, &window);
    return 0;
}
