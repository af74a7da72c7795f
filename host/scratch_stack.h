// A mark-and-release allocator for per-frame arrays, so a frame never touches the heap.
#pragma once

#include <cstdint>

constexpr uint32_t k_scratch_capacity = 2097152;  // 2 MiB

struct scratch_stack {
    char* base;
    uint32_t top;
    uint32_t capacity;
};

// Creates the process's stack with its buffer; throws std::bad_alloc on failure.
scratch_stack* scratch_create();
void scratch_destroy(scratch_stack* stack);

// Takes a block of `size` bytes from the host's stack, followed by a gap and a
// zero marker word; null (after logging "Stack Overflow") when it does not fit.
void* scratch_push(uint32_t size);
// Releases the block of `size` bytes pushed last, checking its marker.
void scratch_pop(uint32_t size);

// The same on a given stack.
void* scratch_push_on(scratch_stack* stack, uint32_t size);
void scratch_pop_on(scratch_stack* stack, uint32_t size);
