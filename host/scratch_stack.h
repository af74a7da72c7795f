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
