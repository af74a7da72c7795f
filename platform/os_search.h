// What the two platforms' folder searches share: the list of matching entries,
// the system's pattern rules and its name order. Only platform/os_* include this.
#pragma once

#include "platform/os.h"

#include <cstdint>

struct os_folder_search {
    char* pool;             // the names, each zero-terminated
    std::size_t pool_used;
    std::size_t pool_size;
    uint32_t* entries;      // offset into the pool << 1 | is_folder
    uint32_t count;
    uint32_t capacity;
    uint32_t next;
};

// An empty search; null when there is no memory.
os_folder_search* os_search_new();
// Whether a name matches a file pattern: "*" any run, "?" any one character,
// letters without regard to case, "*.*" everything.
bool os_search_name_matches(const char* pattern, const char* name);
// False when there is no memory or room for the name.
bool os_search_add(os_folder_search* search, const char* name, bool is_folder);
// Puts the entries in the order the system's file system lists them.
void os_search_sort(os_folder_search* search);
