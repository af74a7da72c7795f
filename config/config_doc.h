// The configuration document: a small XML subset held in memory as a tree of
// nodes, addressed by dotted paths such as "xml.fluids.fluid[2].name", with every
// value kept as text. One lock per document serialises every access, because the
// main thread and the picture loader both use it.
#pragma once

#include "platform/os.h"

#include <cstddef>
#include <cstdint>

// Callers read texts into buffers of this size; longer texts are cut to fit.
constexpr std::size_t k_config_text_size = 256;
constexpr std::size_t k_config_text_max = k_config_text_size - 1;

constexpr std::size_t k_config_file_name_size = 256;
constexpr std::size_t k_config_path_component_max = 255;
constexpr int k_config_index_digits_max = 9;

// The node store starts at 128 KB and grows in steps of that size to a fixed 512 KB.
constexpr std::size_t k_node_store_initial = 131072;
constexpr std::size_t k_node_store_maximum = 524288;
constexpr int k_node_store_chunks = static_cast<int>(k_node_store_maximum / k_node_store_initial);

// Larger files are not configuration files; they load as an empty document.
constexpr std::size_t k_config_file_max = 16u * 1024u * 1024u;

struct config_node {
    char* name;
    char* text;  // null only for a node made as a path component and never given a value
    config_node* first_child;
    config_node* last_child;
    config_node* next_sibling;
    config_node* parent;
};

// Bump allocator for nodes and set texts; discarded as a whole.
struct config_node_store {
    char* chunks[k_node_store_chunks];
    int chunk_count;
    std::size_t chunk_used;  // bytes taken in the last chunk
};

struct config_doc {
    char file_name[k_config_file_name_size];
    config_node_store store;
    config_node* root;
    char* text;  // the loaded text, zero-filled past its end; parsed nodes point into it
    int32_t length;
    os_lock* lock;
    // The node store filled before the whole text was read: the tree holds only
    // the first part of the file, so it is never saved over it.
    bool partial;

    // Loading happens before the document is shared and takes no lock.
    void load_file(const char* path);
    // Takes ownership of `source` (from mem_alloc, may be null when length is 0).
    void load_text(char* source, int32_t length);

    // Copies the named text, cut to out_size - 1 bytes, into out and returns out;
    // the empty text when the path names nothing. A last component "child_num"
    // gives the number of children.
    char* get_text(const char* path, char* out, std::size_t out_size = k_config_text_size);
    int get_int(const char* path);
    float get_float(const char* path);

    // Sets the named text, making every missing node on the way; a null value
    // removes the node with all it holds. Values are cut to k_config_text_max
    // bytes. False when the change is refused: a value holding "<" (the file has
    // no escape for it), a path that names no possible node, or a full node
    // store. A refused change leaves the document as it was.
    bool set_text(const char* path, const char* value);
    bool set_int(const char* path, int value);

    // Writes the tree to `path` (the document's own file when null) through
    // a temporary file and an atomic replace. False when nothing could be written,
    // and always for a partial document.
    bool save(const char* path = nullptr);

    void dispose();
};
