// platform/saver_host on a Linux desktop: the screen-saver host is XScreenSaver,
// whose per-user settings live in ~/.xscreensaver, a file of X resources. Making
// the program the saver means an entry in its "programs:" list and "mode: one"
// with "selected:" pointing at it. The file is the user's: every other byte stays
// as it was, and it is replaced in one step, never rewritten in place.
#include "platform/saver_host.h"
#include "platform/saver_host_internal.h"

#include "diagnostics/memory.h"
#include "platform/os.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A physical line with its line ending ("" on a last line without one).
struct text_line {
    std::string text, ending;
};

std::vector<text_line> split_lines(const std::string& file)
{
    std::vector<text_line> lines;
    std::size_t at = 0;
    while (at < file.size()) {
        const std::size_t end = file.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back({file.substr(at), ""});
            break;
        }
        lines.push_back({file.substr(at, end - at), "\n"});
        at = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<text_line>& lines)
{
    std::string out;
    for (const text_line& l : lines) out += l.text + l.ending;
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && is_space(s[a])) ++a;
    while (b > a && is_space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool continues(const std::string& line)
{
    std::size_t n = line.size();
    while (n > 0 && line[n - 1] == '\r') --n;
    std::size_t backslashes = 0;
    while (backslashes < n && line[n - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// One resource: its lines first to last, and where its value starts on the first.
struct resource {
    std::string key;
    std::size_t first, last;
    std::size_t value_at;
};

std::vector<resource> find_resources(const std::vector<text_line>& lines)
{
    std::vector<resource> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& t = lines[i].text;
        resource r{"", i, i, 0};
        while (r.last + 1 < lines.size() && continues(lines[r.last].text)) ++r.last;
        const std::size_t colon = t.find(':');
        const std::string head = trimmed(t.substr(0, colon == std::string::npos ? 0 : colon));
        if (colon != std::string::npos && !head.empty() && head[0] != '#' && head[0] != '!') {
            r.key = head;
            r.value_at = colon + 1;
            found.push_back(r);
        }
        i = r.last;
    }
    return found;
}

const resource* find_key(const std::vector<resource>& found, const char* key)
{
    for (const resource& r : found)
        if (r.key == key) return &r;
    return nullptr;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the program an entry runs: past the disabling "-", a quoted label
// and a visual ("GL:"), the first word of the command, quotes removed.
std::string entry_program(std::string entry)
{
    entry = trimmed(entry);
    if (!entry.empty() && entry[0] == '-') entry = trimmed(entry.substr(1));
    if (!entry.empty() && entry[0] == '"') {
        const std::size_t close = entry.find('"', 1);
        entry = close == std::string::npos ? "" : trimmed(entry.substr(close + 1));
    }
    const std::size_t space = entry.find_first_of(" \t");
    std::string word = entry.substr(0, space);
    if (!word.empty() && word.back() == ':' && space != std::string::npos) {
        entry = trimmed(entry.substr(space));
        word = entry.substr(0, entry.find_first_of(" \t"));
    }
    std::string unquoted;
    for (char c : word)
        if (c != '\'' && c != '"') unquoted += c;
    return base_name(unquoted);
}

// The entries of a "programs:" value, in order: pieces between the "\n" escapes
// that hold more than white space.
std::vector<std::string> program_entries(const std::vector<text_line>& lines, const resource& r)
{
    std::string value;
    for (std::size_t i = r.first; i <= r.last; ++i) {
        std::string t = i == r.first ? lines[i].text.substr(r.value_at) : lines[i].text;
        if (i < r.last && continues(t)) t.erase(t.rfind('\\'));
        value += t;
    }
    std::vector<std::string> entries;
    std::size_t at = 0;
    for (;;) {
        const std::size_t escape = value.find("\\n", at);
        const std::string piece = value.substr(at, escape == std::string::npos ? std::string::npos : escape - at);
        if (!trimmed(piece).empty()) entries.push_back(piece);
        if (escape == std::string::npos) break;
        at = escape + 2;
    }
    return entries;
}

// The value of a one-line resource replaced, the key and the white space after
// its colon kept.
void set_value(std::vector<text_line>& lines, const resource& r, const std::string& value)
{
    std::string& t = lines[r.first].text;
    std::size_t at = r.value_at;
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) ++at;
    const bool cr = !t.empty() && t.back() == '\r';
    t = t.substr(0, at) + value + (cr ? "\r" : "");
}

const char* const k_entry_indent = "\t\t\t\t";
const char* const k_entry_tail = "\t\t\t\t    \\n";

}  // namespace

std::string xscreensaver_command(const std::string& program_path, bool on_search_path)
{
    const std::string name = base_name(program_path);
    if (on_search_path) return name + " -root";
    bool plain = !program_path.empty();
    for (char c : program_path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+", c))) plain = false;
    if (plain) return program_path + " -root";
    std::string quoted = "'";
    for (char c : program_path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "' -root";
}

std::string xscreensaver_select(const std::string& file, const std::string& command)
{
    std::vector<text_line> lines = split_lines(file);
    const std::vector<resource> found = find_resources(lines);
    const std::string program = entry_program(command);

    int index = -1;
    std::vector<text_line> added;
    if (const resource* programs = find_key(found, "programs")) {
        const std::vector<std::string> entries = program_entries(lines, *programs);
        for (std::size_t i = 0; i < entries.size() && index < 0; ++i)
            if (entry_program(entries[i]) == program) index = static_cast<int>(i);
        if (index < 0) {
            index = static_cast<int>(entries.size());
            const std::size_t last = programs->last;
            const std::string ending = lines[last].ending.empty() ? "\n" : lines[last].ending;
            const bool blank_tail = last > programs->first && trimmed(lines[last].text).empty();
            if (blank_tail) {
                // The list already goes on to an empty line: the new entry goes before it.
                lines.insert(lines.begin() + static_cast<long>(last),
                             text_line{k_entry_indent + command + k_entry_tail + "\\", ending});
            } else {
                std::string& t = lines[last].text;
                const bool cr = !t.empty() && t.back() == '\r';
                if (cr) t.pop_back();
                const std::string value = trimmed(last == programs->first ? t.substr(programs->value_at) : t);
                if (value.empty()) t += "\\";
                else if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\\n") == 0) t += "\\";
                else t += "\\n\\";
                if (cr) t += "\r";
                lines[last].ending = "\n";
                lines.insert(lines.begin() + static_cast<long>(last) + 1,
                             text_line{k_entry_indent + command + k_entry_tail, ending});
            }
        }
    } else {
        index = 0;
        added.push_back({"programs:\t\t\t\t\t\t\t\t      \\", "\n"});
        added.push_back({k_entry_indent + command + k_entry_tail, "\n"});
    }

    // The lines above moved what follows the list; find the others afresh.
    const std::vector<resource> now = find_resources(lines);
    if (const resource* mode = find_key(now, "mode")) set_value(lines, *mode, "one");
    else added.insert(added.begin(), text_line{"mode:\t\tone", "\n"});
    const std::string selected = std::to_string(index);
    if (const resource* s = find_key(now, "selected")) set_value(lines, *s, selected);
    else added.insert(added.begin() + (find_key(now, "mode") ? 0 : 1), text_line{"selected:\t" + selected, "\n"});

    if (lines.empty() && !added.empty()) {
        lines.push_back({"# XScreenSaver Preferences File", "\n"});
        lines.push_back({"# Wavelume made it its screen saver; XScreenSaver fills in the rest.", "\n"});
    }
    if (!lines.empty() && lines.back().ending.empty() && !added.empty()) lines.back().ending = "\n";
    for (const text_line& l : added) lines.push_back(l);
    return join_lines(lines);
}

// ---------------------------------------------------------------------------
// The file itself

namespace {

bool settings_path(char* out, std::size_t size)
{
    char home[PATH_MAX];
    if (!os_environment("HOME", home, sizeof home) || !home[0]) return false;
    return std::snprintf(out, size, "%s/.xscreensaver", home) < static_cast<int>(size);
}

// Replaces `path` (a regular file, or none) by `text` through a new file beside
// it with the old one's permissions; 0, or the reason it could not.
int replace_file(const char* path, const std::string& text, mode_t mode)
{
    char temp[PATH_MAX];
    if (std::snprintf(temp, sizeof temp, "%s.wavelume-%ld.tmp", path, static_cast<long>(getpid())) >=
        static_cast<int>(sizeof temp))
        return ENAMETOOLONG;
    unlink(temp);
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    bool ok = fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp, path) == 0;
    const int reason = ok ? 0 : (errno ? errno : EIO);
    if (!ok) unlink(temp);
    return reason;
}

void say(char* message, std::size_t size, const char* format, const char* a = "", const char* b = "")
{
    if (size) std::snprintf(message, size, format, a, b);
}

}  // namespace

bool saver_host_install(const char* program_path, char* message, std::size_t size)
{
    say(message, size, "");
    char host[PATH_MAX];
    if (!os_find_program("xscreensaver", host, sizeof host)) {
        say(message, size,
            "XScreenSaver, the screen saver of this desktop, is not installed. Install it (on Debian and Ubuntu: "
            "sudo apt-get install xscreensaver), then try again.");
        return false;
    }

    char path[PATH_MAX];
    if (!settings_path(path, sizeof path)) {
        say(message, size, "There is no home folder (HOME is not set) to keep XScreenSaver's settings in.");
        return false;
    }
    // A link is followed: the file it leads to is the one XScreenSaver reads.
    char target[PATH_MAX];
    if (os_canonical_path(path, target, sizeof target)) std::snprintf(path, sizeof path, "%s", target);

    std::string old;
    mode_t mode = 0644;
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            say(message, size, "%s is not a file.", path);
            return false;
        }
        // A file its owner made read-only is left alone, whoever runs this.
        if (!(st.st_mode & S_IWUSR)) {
            say(message, size, "%s is read-only; it was left as it is.", path);
            return false;
        }
        mode = st.st_mode & 07777;
        std::size_t length = 0;
        char* bytes = static_cast<char*>(os_read_file(path, 16u << 20, &length));
        if (!bytes) {
            say(message, size, "%s cannot be read.", path);
            return false;
        }
        old.assign(bytes, length);
        mem_free(bytes);
    } else if (errno != ENOENT) {
        say(message, size, "%s cannot be read: %s.", path, std::strerror(errno));
        return false;
    }

    // The bare name when the search path leads to this very program.
    char found[PATH_MAX], found_real[PATH_MAX], self_real[PATH_MAX];
    const std::string name = base_name(program_path);
    const bool on_path = os_find_program(name.c_str(), found, sizeof found) &&
                         os_canonical_path(found, found_real, sizeof found_real) &&
                         os_canonical_path(program_path, self_real, sizeof self_real) &&
                         std::strcmp(found_real, self_real) == 0;
    const std::string updated = xscreensaver_select(old, xscreensaver_command(program_path, on_path));
    if (updated != old) {
        if (const int reason = replace_file(path, updated, mode)) {
            say(message, size, "%s cannot be written: %s.", path, std::strerror(reason));
            return false;
        }
    }
    say(message, size, "Wavelume is now XScreenSaver's screen saver (in %s).", path);
    return true;
}
