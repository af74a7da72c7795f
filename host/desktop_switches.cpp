/*
 * Sorts a desktop's arguments into one action and, for a hosted run, the window to draw in.
 * parse_desktop_switches walks the arguments once, then weighs them against the window named by
 * the environment; both sources go through parse_window_number, and errors come back through bad
 * as ready text. The parser prints nothing and changes no shared state, so the caller must act on
 * the result.
 */
#include "host/desktop_switches.h"

#include <cctype>
#include <cstdio>
#include <cstring>

const char* const k_usage_text =
    "Usage: wavelume [switch]\n"
    "Your photographs full screen, with a real-time fluid playing over them.\n"
    "\n"
    "  (no switch), /c     the settings: pictures, folders and styles\n"
    "  /s                  the screen saver, full screen; any key, click or quick\n"
    "                      move ends it\n"
    "  /p <window>         the screen saver inside the X window <window> (decimal)\n"
    "  /i                  make Wavelume XScreenSaver's screen saver (~/.xscreensaver)\n"
    "  /a                  nothing (kept for the screen-saver switches' sake)\n"
    "\n"
    "As XScreenSaver starts its screen savers:\n"
    "  -root, --root       draw into the window in $XSCREENSAVER_WINDOW, or the root\n"
    "                      window; the host ends the run (SIGTERM)\n"
    "  -window-id <window> draw into <window> (decimal or 0x hexadecimal)\n"
    "\n"
    "  -h, --help          this text\n"
    "  --version           the name and version\n"
    "\n"
    "The settings live in $XDG_CONFIG_HOME/Wavelume/wavelume.xml\n"
    "(~/.config/Wavelume/wavelume.xml).\n";

// The whole text must be digits, with no spaces or sign. "0x1f" goes to base 16 and gives 1 * 16 +
// 15 = 31, while "0x" alone fails. On failure *out keeps its old value.
bool parse_window_number(const char* text, window_handle* out)
{
    if (!text) return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (!*text) return false;
    window_handle value = 0;
    for (; *text; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        int digit;
        if (std::isdigit(c)) digit = c - '0';
        else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
        else return false;
        // X window ids are 29-bit numbers; anything past 32 bits is no window.
        if (value > (0xFFFFFFFFu - static_cast<window_handle>(digit)) / static_cast<window_handle>(base)) return false;
        // The test above divides rather than multiplies, so it cannot overflow itself. In decimal,
        // 429496729 may still take a 5, giving 4294967295, but a 6 is refused.
        value = value * static_cast<window_handle>(base) + static_cast<window_handle>(digit);
    }
    // Zero is refused because the callers use 0 to mean that no window was named.
    if (value == 0) return false;
    *out = value;
    return true;
}

// The format must hold exactly one %s. A long argument is cut to fit the problem buffer, and the
// other fields stay zero, so a bad result is not marked as hosted.
static desktop_switches bad(const char* format, const char* argument)
{
    desktop_switches result{};
    result.action = desktop_bad;
    std::snprintf(result.problem, sizeof result.problem, format, argument);
    return result;
}

desktop_switches parse_desktop_switches(int count, const char* const* arguments, const char* saver_window)
{
    desktop_switches result{};
    result.action = desktop_run;
    bool root = false, window_id = false;
    window_handle named = 0;
    for (int i = 0; i < count; ++i) {
        const char* a = arguments[i];
        // Help and version return on the spot, so later arguments are not checked; a bad window
        // number earlier in the list has already returned its error.
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0 || std::strcmp(a, "-help") == 0) {
            result.action = desktop_help;
            return result;
        }
        if (std::strcmp(a, "--version") == 0) {
            result.action = desktop_version;
            return result;
        }
        if (std::strcmp(a, "-root") == 0 || std::strcmp(a, "--root") == 0) {
            root = true;
        } else if (std::strcmp(a, "-window-id") == 0 || std::strcmp(a, "--window-id") == 0) {
            // The number is a separate argument, so the switch may not come last.
            if (i + 1 >= count) return bad("%s needs a window number", a);
            if (!parse_window_number(arguments[i + 1], &named))
                return bad("\"%s\" is not a window number (decimal, or hexadecimal after 0x)", arguments[i + 1]);
            window_id = true;
            // The number has been used and must not be read as a switch. If -window-id is
            // repeated, the last number stands.
            ++i;
        }
    }

    // The host names its window only to the savers it starts; without -root the
    // variable counts only when nothing else is asked for.
    const bool host_named = saver_window && *saver_window;
    // An explicit -window-id beats -root. With the variable set and no arguments the run is
    // hosted, but "/s" makes count 1, so the variable is ignored.
    const bool use_host_window = !window_id && (root || (count == 0 && host_named));
    window_handle from_host = 0;
    if (use_host_window && host_named && !parse_window_number(saver_window, &from_host))
        return bad("XSCREENSAVER_WINDOW=%s is not a window number", saver_window);

    if (window_id) {
        result.hosted = true;
        result.window = named;
    } else if (use_host_window) {
        result.hosted = true;
        result.window = from_host;
        // This happens for -root with the variable unset or empty. A variable of "0" does not get
        // here, since the parser has refused it.
        result.root_window = from_host == 0;
    }
    return result;
}
