// The folder search's list of entries, shared by both platforms: each reads its
// folder its own way, and the matching and the order are the same everywhere,
// so a folder lists the same on every machine.
#include "platform/os_search.h"

#include "diagnostics/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Packs all names into one growing pool and keeps a 32-bit word per entry, so sorting moves words
// and never the text. A search starts zeroed, is filled, then sorted, then read through a cursor
// that only moves forward. Sorting has to come before the first read, since it reorders entries
// under that cursor. Only ASCII letters fold, so the locale changes neither matching nor order.
static char folded_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

os_folder_search* os_search_new()
{
    os_folder_search* s = static_cast<os_folder_search*>(mem_alloc(sizeof(os_folder_search)));
    if (s) std::memset(s, 0, sizeof *s);
    return s;
}

bool os_search_name_matches(const char* pattern, const char* name)
{
    // As a plain pattern this would demand a dot and miss "README".
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && folded_upper(*pattern) == folded_upper(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch the latest star swallows one more character and the rest is retried:
            // "*ab" on "aab" fails at the second "a", restarts there and matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool os_search_add(os_folder_search* s, const char* name, bool is_folder)
{
    const std::size_t n = std::strlen(name) + 1;
    // The offset loses one bit to the folder flag, so the pool must stay below 2^31 bytes.
    if (s->pool_used + n > UINT32_MAX >> 1) return false;
    if (s->pool_used + n > s->pool_size) {
        std::size_t size = s->pool_size ? s->pool_size * 2 : 4096;
        while (size < s->pool_used + n) size *= 2;
        char* pool = static_cast<char*>(mem_alloc(size));
        // The old pool is still in place here, so a failed add leaves the earlier entries
        // readable.
        if (!pool) return false;
        if (s->pool_used) std::memcpy(pool, s->pool, s->pool_used);
        mem_free(s->pool);
        s->pool = pool;
        s->pool_size = size;
    }
    if (s->count == s->capacity) {
        const uint32_t capacity = s->capacity ? s->capacity * 2 : 64;
        uint32_t* entries = static_cast<uint32_t*>(mem_alloc(capacity * sizeof(uint32_t)));
        if (!entries) return false;
        if (s->count) std::memcpy(entries, s->entries, s->count * sizeof(uint32_t));
        mem_free(s->entries);
        s->entries = entries;
        s->capacity = capacity;
    }
    std::memcpy(s->pool + s->pool_used, name, n);
    // After "a.txt" (6 bytes with its zero), a folder added next is stored as 6 << 1 | 1 = 13.
    s->entries[s->count++] = static_cast<uint32_t>(s->pool_used << 1) | (is_folder ? 1u : 0u);
    s->pool_used += n;
    return true;
}

// ASCII letters compared as capitals; names equal that way in byte order.
void os_search_sort(os_folder_search* s)
{
    const char* pool = s->pool;
    std::sort(s->entries, s->entries + s->count, [pool](uint32_t a, uint32_t b) {
        const char* x = pool + (a >> 1);
        const char* y = pool + (b >> 1);
        for (std::size_t i = 0;; ++i) {
            const char cx = folded_upper(x[i]);
            const char cy = folded_upper(y[i]);
            // Compared unsigned, so bytes above 127 sort after ASCII even where char is signed.
            if (cx != cy) return static_cast<unsigned char>(cx) < static_cast<unsigned char>(cy);
            if (!cx) break;
        }
        return std::strcmp(x, y) < 0;
    });
}

bool os_folder_search_next(os_folder_search* s, os_folder_entry* entry)
{
    if (!s || s->next >= s->count) return false;
    const uint32_t e = s->entries[s->next++];
    // A name longer than the caller's field is cut, still zero-terminated.
    std::snprintf(entry->name, sizeof entry->name, "%s", s->pool + (e >> 1));
    entry->is_folder = (e & 1u) != 0;
    return true;
}

void os_folder_search_close(os_folder_search* s)
{
    if (!s) return;
    mem_free(s->pool);
    mem_free(s->entries);
    mem_free(s);
}
