// The picture catalogue: the configured files and searched folders as one flat
// list of picture paths, with the order they are shown in and where showing
// starts. Used by one scene build at a time, so it has no lock.
#pragma once

#include "config/config_doc.h"

#include <atomic>
#include <cstdint>

// Search patterns longer than this end the search of their folder.
constexpr std::size_t k_search_pattern_max = 260;

// Folders are searched for files matching this, without regard to case.
extern const char k_picture_pattern[];

// A rebuild adds no more pictures than this, far more than any real collection,
// so that no tree of folders and links can fill the memory.
constexpr uint32_t k_picture_list_max = 1000000;

struct picture_list {
    double built_at;   // frame-timer total time of the last build; 0 before the first
    char** paths;
    uint32_t count;
    uint32_t* order;   // the n-th picture shown is paths[order[n]]
    int32_t position;  // index into order of the picture taken last; -1 before the first
};

// Rebuilds from "xml.files" and the sort and start settings; `now` is the frame
// timer's total time. A non-zero *cancel stops the folder searches.
void rebuild_picture_list(picture_list* list, config_doc* doc, double now, const std::atomic<int32_t>* cancel);

// Adds every file matching the pattern's last component under the pattern's
// folder, the files of subfolders before the folder's own, depth first. Each
// real folder is searched once however many links lead to it (once more only by
// a shorter route, when a pattern too long cut its search short).
void scan_folder(const char* pattern, picture_list* list, const std::atomic<int32_t>* cancel);

// Append the names of the folder's subfolders (those not beginning with ".") and
// the paths of its matching files, the files only while the list holds fewer
// than the limit; true when at least one was added.
bool list_subfolders(const char* pattern, picture_list* list);
bool list_files(const char* pattern, picture_list* list);

// Tests of the limit: the list takes at most `limit` pictures from now on; 0
// gives it back k_picture_list_max.
void picture_list_limit_for_test(uint32_t limit);

// Appends a copy of the text; throws the out-of-memory failure after telling the
// user when it cannot.
void add_path(picture_list* list, const char* text);
// Frees every text and the array of paths.
void clear_paths(picture_list* list);

// Frees paths and order and returns the catalogue to its never-built state.
void free_picture_list(picture_list* list);
