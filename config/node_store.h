// The document's node store: a bump allocator over up to four 128 KB chunks, for
// the nodes and the texts that set_text makes. Not synchronised: the document's
// lock covers it.
#pragma once

#include "config/config_doc.h"

struct node_store_mark {
    int chunk_count;
    std::size_t chunk_used;
};

// Makes the first chunk; throws the out-of-memory failure when it cannot.
void node_store_create(config_node_store* store);
void node_store_discard(config_node_store* store);

// Null when the store has reached its maximum.
void* node_store_alloc(config_node_store* store, std::size_t size);
config_node* node_store_new_node(config_node_store* store);
char* node_store_copy_text(config_node_store* store, const char* text, std::size_t length);

// A change that cannot be completed gives back what it took.
node_store_mark node_store_get_mark(const config_node_store* store);
void node_store_rollback(config_node_store* store, node_store_mark mark);

// Appends child as the last child of parent.
void node_link_child(config_node* parent, config_node* child);
