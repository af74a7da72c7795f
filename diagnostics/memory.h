// All dynamic memory: one process-wide private heap with the run-time library's
// general-purpose heap behind it. Every block carries a tag word naming its heap,
// so mem_free serves both. The global allocation operators come here too.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t k_private_heap_initial = 67108864;     // 64 MiB
constexpr std::size_t k_private_heap_maximum = 1073741824;   // 1 GiB
constexpr std::size_t k_private_heap_fallback = 536870912;   // 512 MiB

enum mem_tag : uint32_t {
    mem_tag_private = 0,
    mem_tag_general = 1,
};

// Null on failure, after telling the user; never throws.
void* mem_alloc(std::size_t size);
void mem_free(void* pointer);

// Like mem_alloc, but throws std::bad_alloc on failure.
void* mem_alloc_or_throw(std::size_t size);

// The tag of a block from mem_alloc.
uint32_t mem_block_tag(const void* pointer);

// Creates the private heap if it does not exist yet (the first allocation does it).
void mem_heap_create();
// Destroyed last at exit; later blocks come from the general-purpose heap.
void mem_heap_destroy();

// Bytes held by the private heap now.
std::size_t mem_private_in_use();

// Tests of refusal: the private heap takes at most `room` bytes more than it holds
// now; 0 gives it back its own maximum. Its count of what it holds stays whole.
void mem_heap_limit_for_test(std::size_t room);
