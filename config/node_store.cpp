/*
 * Hands out blocks by moving an offset through the newest chunk, so a single block is not freed by
 * itself: space comes back through a rollback to a mark or by discarding the whole store. Nodes
 * and copied texts share the same chunks. node_store_create has to run first, because a store
 * without chunks yields only null.
 */
#include "config/node_store.h"

#include "diagnostics/memory.h"

#include <cstring>
#include <new>

static constexpr std::size_t k_store_alignment = alignof(config_node);

void node_store_create(config_node_store* store)
{
    // The discard reads chunk_count, so the store must be zeroed or already in use, not raw
    // memory.
    node_store_discard(store);
    char* chunk = static_cast<char*>(mem_alloc(k_node_store_initial));
    if (!chunk) throw std::bad_alloc();
    store->chunks[0] = chunk;
    store->chunk_count = 1;
    store->chunk_used = 0;
}

void node_store_discard(config_node_store* store)
{
    for (int i = 0; i < store->chunk_count; ++i) mem_free(store->chunks[i]);
    std::memset(store, 0, sizeof *store);
}

void* node_store_alloc(config_node_store* store, std::size_t size)
{
    // Rounding up keeps the next block aligned for a node: with an alignment of 8, a request for
    // 13 bytes takes 16.
    size = (size + k_store_alignment - 1) & ~(k_store_alignment - 1);
    if (store->chunk_count == 0 || size > k_node_store_initial) return nullptr;
    // A block never spans two chunks; the rest of the old chunk stays unused.
    if (store->chunk_used + size > k_node_store_initial) {
        if (store->chunk_count == k_node_store_chunks) return nullptr;
        char* chunk = static_cast<char*>(mem_alloc(k_node_store_initial));
        if (!chunk) return nullptr;
        store->chunks[store->chunk_count++] = chunk;
        store->chunk_used = 0;
    }
    void* block = store->chunks[store->chunk_count - 1] + store->chunk_used;
    store->chunk_used += size;
    return block;
}

config_node* node_store_new_node(config_node_store* store)
{
    void* block = node_store_alloc(store, sizeof(config_node));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(config_node));
    return static_cast<config_node*>(block);
}

char* node_store_copy_text(config_node_store* store, const char* text, std::size_t length)
{
    char* copy = static_cast<char*>(node_store_alloc(store, length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

node_store_mark node_store_get_mark(const config_node_store* store)
{
    return node_store_mark{store->chunk_count, store->chunk_used};
}

// Marks must be rolled back newest first. Blocks taken since the mark become invalid, and links to
// them are not undone here.
void node_store_rollback(config_node_store* store, node_store_mark mark)
{
    while (store->chunk_count > mark.chunk_count) {
        mem_free(store->chunks[--store->chunk_count]);
        store->chunks[store->chunk_count] = nullptr;
    }
    store->chunk_used = mark.chunk_used;
}

void node_link_child(config_node* parent, config_node* child)
{
    child->parent = parent;
    child->next_sibling = nullptr;
    if (parent->last_child) parent->last_child->next_sibling = child;
    else parent->first_child = child;
    parent->last_child = child;
}
