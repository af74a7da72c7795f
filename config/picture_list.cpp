/*
 * Gathers picture paths from the configured files and folders, then settles their order and the
 * place where showing starts. rebuild_picture_list fills a fresh list, adding readable files
 * directly and handing other paths to scan_folder, whose recursive scan goes through
 * list_subfolders and list_files for each folder it enters. A table of folder identities, shared
 * by the whole of one search, stops links from leading it in circles. The fresh list replaces the
 * old one only when the number of pictures differs, and only then are the sort and start settings
 * applied. Texts are heap copies made by add_path and released by clear_paths.
 */
#include "config/picture_list.h"

#include "config/text_util.h"
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/host_settings.h"
#include "host/random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char k_picture_pattern[] = "*.jpg";

static constexpr uint32_t k_first_path_slots = 16;
// Each level of a search adds at least a name and a separator to the pattern.
static constexpr int k_max_search_depth = static_cast<int>(k_search_pattern_max / 2) + 1;
// Room for a start directory, a separator and a pattern joined together; full_pattern reports
// failure when even this is too small.
static constexpr std::size_t k_pattern_buffer = 2 * k_max_path + 16;

// Relaxed loads are enough, since the number guards no other data.
static std::atomic<uint32_t> g_picture_limit{k_picture_list_max};

void picture_list_limit_for_test(uint32_t limit) { g_picture_limit.store(limit ? limit : k_picture_list_max); }

static bool list_full(const picture_list* list) { return list->count >= g_picture_limit.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// The path array

// The array's capacity follows from the count: 16 slots, then doubling, so
// appending stays cheap for any number of pictures.
static bool needs_growth(uint32_t count)
{
    // True exactly when the array is full: at 0 the first 16 slots are made, at 16 they become 32,
    // at 32 they become 64. Counts below 16 that are powers of two, such as 8, must not grow it.
    // This works only while every path is added through add_path, because no capacity is stored.
    return count == 0 || (count >= k_first_path_slots && (count & (count - 1)) == 0);
}

void add_path(picture_list* list, const char* text)
{
    // The copy is made before the array is touched, so a failure at either allocation leaves the
    // list as it was.
    const std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(mem_alloc_or_throw(n + 1));
    std::memcpy(copy, text, n + 1);
    if (needs_growth(list->count)) {
        const uint32_t slots = list->count ? list->count * 2 : k_first_path_slots;
        char** paths = static_cast<char**>(mem_alloc(slots * sizeof(char*)));
        if (!paths) {
            mem_free(copy);
            throw std::bad_alloc();
        }
        if (list->count) std::memcpy(paths, list->paths, list->count * sizeof(char*));
        mem_free(list->paths);
        list->paths = paths;
    }
    list->paths[list->count++] = copy;
}

void clear_paths(picture_list* list)
{
    for (uint32_t i = 0; i < list->count; ++i) mem_free(list->paths[i]);
    mem_free(list->paths);
    list->paths = nullptr;
    // A zero count makes the next add_path allocate a new array, so the list can be used again at
    // once. The order and position are left alone.
    list->count = 0;
}

void free_picture_list(picture_list* list)
{
    clear_paths(list);
    mem_free(list->order);
    std::memset(list, 0, sizeof *list);
}

// ---------------------------------------------------------------------------
// Folder listing

static const char* start_directory() { return g_host ? g_host->start_directory : ""; }

// The pattern as the search sees it: a relative one is taken from the start directory.
static bool full_pattern(const char* pattern, char* out, std::size_t size)
{
    const char* start = start_directory();
    const int n = os_path_is_absolute(pattern) || !start[0]
                      ? std::snprintf(out, size, "%s", pattern)
                      : std::snprintf(out, size, "%s%c%s", start, k_path_separator, pattern);
    // snprintf returns the length the whole text would have had, so a result that was cut short is
    // refused instead of being searched as a different folder.
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// Length of the folder part of a pattern, up to and including its last separator.
static std::size_t folder_part_length(const char* pattern)
{
    std::size_t end = 0;
    for (std::size_t i = 0; pattern[i]; ++i) {
        if (os_is_path_separator(pattern[i])) end = i + 1;
    }
    return end;
}

bool list_subfolders(const char* pattern, picture_list* list)
{
    // Adds bare names, not paths: scan puts the folder in front of them. The picture limit is not
    // applied here, since these entries are folders still to be visited.
    char full[k_pattern_buffer];
    if (!full_pattern(pattern, full, sizeof full)) return false;
    os_folder_search* search = os_folder_search_open(full);
    if (!search) return false;
    bool found = false;
    os_folder_entry entry;
    while (os_folder_search_next(search, &entry)) {
        // The test for a leading dot also drops "." and "..", which would lead the search back to
        // the same folder or its parent.
        if (!entry.is_folder || entry.name[0] == '.') continue;
        add_path(list, entry.name);
        found = true;
    }
    os_folder_search_close(search);
    return found;
}

bool list_files(const char* pattern, picture_list* list)
{
    char full[k_pattern_buffer];
    if (!full_pattern(pattern, full, sizeof full)) return false;

    // Files found inside the start directory are kept relative to it.
    std::size_t folder_length = folder_part_length(full);
    const char* folder = full;
    const char* start = start_directory();
    const std::size_t start_length = std::strlen(start);
    if (start_length && folder_length > start_length && std::strncmp(full, start, start_length) == 0) {
        if (os_is_path_separator(start[start_length - 1])) {
            folder += start_length;
        } else if (os_is_path_separator(full[start_length])) {
            folder += start_length + 1;
        }
        folder_length -= static_cast<std::size_t>(folder - full);
    }

    os_folder_search* search = os_folder_search_open(full);
    if (!search) return false;
    bool found = false;
    os_folder_entry entry;
    char path[k_pattern_buffer + k_max_path];
    // The limit is tested before the next entry is fetched, so a full list ends the listing
    // however many files remain.
    while (!list_full(list) && os_folder_search_next(search, &entry)) {
        if (entry.is_folder) continue;
        std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(folder_length), folder, entry.name);
        add_path(list, path);
        found = true;
    }
    os_folder_search_close(search);
    return found;
}

// ---------------------------------------------------------------------------
// Searching

namespace {
// The real folders one search has been into. Each is searched once: a search
// that only kept out of the folders it is inside would go into a folder again by
// every other route, and a lattice of links has exponentially many. Only one
// whose search was cut short by a pattern too long is searched again, by a
// shorter route, which it can be at most once for each length.
struct folder_slot {
    os_folder_id id;
    std::size_t route_length;
    // An unused slot is all zero, which is why new tables are cleared; it also marks the end of a
    // probe.
    bool used;
    bool cut_short;
};

struct search_state {
    folder_slot* slots;
    uint32_t capacity;  // a power of two, or 0
    uint32_t count;
    int depth;
    const std::atomic<int32_t>* cancel;

    // Being a destructor, this frees the table when an allocation failure unwinds the search as
    // well as at its normal end.
    ~search_state() { mem_free(slots); }
};
}  // namespace

static uint32_t folder_slot_of(const os_folder_id& id, uint32_t capacity)
{
    uint64_t h = (id.node * 0x9E3779B97F4A7C15ull) ^ (id.device * 0xC2B2AE3D27D4EB4Full);
    // The mask below keeps only the low bits, so the high ones are folded into them first.
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & (capacity - 1);
}

static folder_slot* find_folder(folder_slot* slots, uint32_t capacity, const os_folder_id& id)
{
    // Linear probing: returns the slot holding this id, or the free slot where it belongs. The
    // capacity must not be 0 and at least one slot must be free, or the loop would not end. Slots
    // are never emptied one by one, so a probe cannot stop early at a gap.
    uint32_t i = folder_slot_of(id, capacity);
    while (slots[i].used && (slots[i].id.device != id.device || slots[i].id.node != id.node))
        i = (i + 1) & (capacity - 1);
    return &slots[i];
}

// Whether the folder, met by a route of this length, is to be searched now.
static bool enter_folder(search_state* state, const os_folder_id& id, std::size_t route_length)
{
    if (state->capacity) {
        folder_slot* slot = find_folder(state->slots, state->capacity, id);
        if (slot->used) {
            // A folder still being searched has cut_short false, so a link back to it from below
            // is refused here and a cycle ends. A folder that was cut short is let in again only
            // by a strictly shorter route, which leaves more of the pattern length for its
            // subfolders.
            if (!slot->cut_short || route_length >= slot->route_length) return false;
            slot->route_length = route_length;
            slot->cut_short = false;
            return true;
        }
    }
    // Kept at most three quarters full, so a probe ends soon.
    if ((state->count + 1) * 4 > state->capacity * 3) {
        const uint32_t capacity = state->capacity ? state->capacity * 2 : 64;
        folder_slot* slots = static_cast<folder_slot*>(mem_alloc_or_throw(capacity * sizeof(folder_slot)));
        std::memset(slots, 0, capacity * sizeof(folder_slot));
        for (uint32_t i = 0; i < state->capacity; ++i) {
            // Each entry is placed anew, since its slot depends on the capacity.
            if (state->slots[i].used) *find_folder(slots, capacity, state->slots[i].id) = state->slots[i];
        }
        mem_free(state->slots);
        state->slots = slots;
        state->capacity = capacity;
    }
    folder_slot* slot = find_folder(state->slots, state->capacity, id);
    slot->id = id;
    slot->route_length = route_length;
    slot->used = true;
    slot->cut_short = false;
    ++state->count;
    return true;
}

static bool cancelled(const std::atomic<int32_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

static void scan(const char* pattern, picture_list* list, search_state* state)
{
    // Cancelling is looked at only on entering a folder; folders already entered still list their
    // own files on the way out.
    if (cancelled(state->cancel) || list_full(list)) return;

    const std::size_t folder_length = folder_part_length(pattern);
    const char* file_pattern = pattern + folder_length;
    char listing[k_pattern_buffer];
    const int listing_length =
        std::snprintf(listing, sizeof listing, "%.*s*.*", static_cast<int>(folder_length), pattern);
    if (listing_length < 0 || static_cast<std::size_t>(listing_length) > k_search_pattern_max) return;

    char folder[k_pattern_buffer];
    std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(folder_length), listing);
    char full_folder[k_pattern_buffer];
    os_folder_id id;
    // The identity is taken from the real folder, not from its spelling, so two routes to one
    // folder meet in the same slot.
    if (!full_pattern(folder, full_folder, sizeof full_folder) || !os_folder_identity(full_folder, &id)) return;
    // The depth is tested first, so a folder turned away for depth is not recorded as searched.
    if (state->depth == k_max_search_depth || !enter_folder(state, id, folder_length)) return;
    ++state->depth;

    // The names are collected and the folder search closed before going down, so no search stays
    // open across the recursion.
    picture_list subfolders{};
    list_subfolders(listing, &subfolders);
    bool stopped = false;
    for (uint32_t i = 0; i < subfolders.count && !stopped; ++i) {
        char sub[k_pattern_buffer + k_max_path];
        const int n = std::snprintf(sub, sizeof sub, "%.*s%s%c%s", static_cast<int>(folder_length), pattern,
                                    subfolders.paths[i], k_path_separator, file_pattern);
        // A folder part of 250 characters with the subfolder "abcdef" gives 250 + 6 + 1 + 5 = 262
        // for "*.jpg", over the 260 allowed. The remaining subfolders and this folder's own files
        // are then skipped, while pictures already found are kept.
        if (n < 0 || static_cast<std::size_t>(n) > k_search_pattern_max) stopped = true;
        else scan(sub, list, state);
    }
    clear_paths(&subfolders);
    if (!stopped) list_files(pattern, list);
    else find_folder(state->slots, state->capacity, id)->cut_short = true;
    --state->depth;
}

void scan_folder(const char* pattern, picture_list* list, const std::atomic<int32_t>* cancel)
{
    // The table lasts for one call, so two configured folders that overlap are both searched and
    // their common pictures are listed twice.
    search_state state{};
    state.cancel = cancel;
    scan(pattern, list, &state);
}

// ---------------------------------------------------------------------------
// Rebuilding

static const char* file_name_of(const char* path)
{
    return path + folder_part_length(path);
}

static int compare_file_names(const void* a, const void* b)
{
    // qsort passes pointers to the array's elements, hence the extra level. Equal names in
    // different folders compare as 0, and qsort leaves their order unspecified.
    return text_compare_nocase(file_name_of(*static_cast<char* const*>(a)), file_name_of(*static_cast<char* const*>(b)));
}

static int compare_paths(const void* a, const void* b)
{
    return text_compare_nocase(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

enum sort_kind { sort_none, sort_randomize, sort_filename, sort_folder };

// Where showing starts: -1 before the first picture, kept within the list so
// that the next position, (position + 1) modulo count, is always a valid index.
static int32_t start_position(config_doc* doc, uint32_t count)
{
    // Also keeps the remainders below from dividing by zero.
    if (count == 0) return -1;
    char text[k_config_text_size];
    doc->get_text("xml.settings.start", text, sizeof text);
    if (text_equal_nocase(text, "first")) return -1;
    // For 10 pictures a remainder of 0 to 9 becomes -1 to 8, so the first one shown can be any of
    // the ten.
    if (text_equal_nocase(text, "random")) return random_next() % static_cast<int32_t>(count) - 1;
    const int64_t stored = doc->get_int("xml.settings.start");
    if (stored >= -1 && stored < static_cast<int64_t>(count)) return static_cast<int32_t>(stored);
    // A stored 7 with 5 pictures gives 8 % 5 = 3 and returns 2, so picture 3 comes next. A stored
    // -4 gives -3, raised to 2, and returns 1.
    int64_t next = (stored + 1) % static_cast<int64_t>(count);
    if (next < 0) next += count;
    return static_cast<int32_t>(next - 1);
}

void rebuild_picture_list(picture_list* list, config_doc* doc, double now, const std::atomic<int32_t>* cancel)
{
    doc->get_int("xml.folders.child_num");  // the folders element is not used

    // Built apart from the list in use, which stays whole until the counts have been compared.
    picture_list fresh{};
    const int sources = doc->get_int("xml.files.child_num");
    for (int i = 0; i < sources; ++i) {
        char key[48];
        char path[k_config_text_size];
        std::snprintf(key, sizeof key, "xml.files.path[%d]", i);
        doc->get_text(key, path, sizeof path);
        if (!path[0] || list_full(&fresh)) continue;
        // A readable file is taken whatever its extension; the pattern applies only to folders.
        if (os_file_can_read(path)) {
            add_path(&fresh, path);
            continue;
        }
        const char separator[2] = {os_is_path_separator(path[std::strlen(path) - 1]) ? '\0' : k_path_separator, 0};
        char pattern[k_config_text_size + sizeof k_picture_pattern + 1];
        std::snprintf(pattern, sizeof pattern, "%s%s%s", path, separator, k_picture_pattern);
        scan_folder(pattern, &fresh, cancel);
    }
    list->built_at = now;
    if (list_full(&fresh)) log_warning("the catalogue is full at %u pictures: any more are left out", fresh.count);

    // Only a change in the number of pictures is noticed.
    if (fresh.count == list->count) {
        // The old paths, order and position stay, so showing goes on where it was; changed sort or
        // start settings are not read on this way out.
        clear_paths(&fresh);
        return;
    }
    clear_paths(list);
    // Ownership of the array moves to the list, so fresh must not be cleared after this.
    list->paths = fresh.paths;
    list->count = fresh.count;

    char sort_text[k_config_text_size];
    doc->get_text("xml.settings.sort", sort_text, sizeof sort_text);
    sort_kind sort = sort_folder;
    if (text_equal_nocase(sort_text, "none")) sort = sort_none;
    else if (text_equal_nocase(sort_text, "randomize")) sort = sort_randomize;
    else if (text_equal_nocase(sort_text, "filename")) sort = sort_filename;

    mem_free(list->order);
    list->order = nullptr;
    if (list->count) {
        list->order = static_cast<uint32_t*>(mem_alloc_or_throw(list->count * sizeof(uint32_t)));
        for (uint32_t i = 0; i < list->count; ++i) list->order[i] = i;
    }

    // Randomize shuffles order and leaves paths as found; the two sorts rearrange paths and leave
    // order counting up. Either way the n-th picture is paths[order[n]].
    if (sort == sort_randomize) {
        // Seeded with the count, the same number of pictures shuffles the same way.
        random_seed(list->count);
        for (uint32_t i = 0; i < list->count; ++i) {
            const uint32_t r = static_cast<uint32_t>(random_next()) % list->count;
            // Only swaps are made, so order keeps each index exactly once and no picture is lost
            // or repeated.
            const uint32_t t = list->order[i];
            list->order[i] = list->order[r];
            list->order[r] = t;
        }
    } else if (sort == sort_filename && list->count > 1) {
        std::qsort(list->paths, list->count, sizeof(char*), compare_file_names);
    } else if (sort == sort_folder && list->count > 1) {
        std::qsort(list->paths, list->count, sizeof(char*), compare_paths);
    }

    // Comes after the shuffle, whose seeding therefore also governs the draw for a random start.
    list->position = start_position(doc, list->count);
}
