/*
 * Hands out blocks from one fixed buffer by moving a top offset, with a zero marker behind each
 * block to reveal overruns. Blocks must be popped in reverse order with the size they were pushed
 * with, and a push that returned null must not be popped.
 */
#include "host/scratch_stack.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/host_settings.h"

#include <cstring>
#include <new>

scratch_stack* scratch_create()
{
    scratch_stack* s = static_cast<scratch_stack*>(mem_alloc_or_throw(sizeof(scratch_stack)));
    s->base = static_cast<char*>(mem_alloc(k_scratch_capacity));
    if (!s->base) {
        mem_free(s);
        throw std::bad_alloc();
    }
    s->top = 0;
    s->capacity = k_scratch_capacity;
    return s;
}

void scratch_destroy(scratch_stack* stack)
{
    if (!stack) return;
    mem_free(stack->base);
    mem_free(stack);
}

void* scratch_push_on(scratch_stack* s, uint32_t size)
{
    // For size 10 on an empty stack s4 is 8, the marker lands at offset 12 and the new top is 16;
    // popping 10 steps back by 4 and then by 12.
    const uint64_t s4 = size - size % 4;
    // The sums are made in 64 bits, so a huge size cannot wrap around and seem to fit.
    if (static_cast<uint64_t>(s->top) + size >= s->capacity || s->top + s4 + 8 > s->capacity) {
        log_error("Stack Overflow");
        return nullptr;
    }
    void* block = s->base + s->top;
    const uint32_t t = static_cast<uint32_t>(s->top + s4 + 4);
    s->base[t] = 0;
    s->top = t + 4;
    return block;
}

void scratch_pop_on(scratch_stack* s, uint32_t size)
{
    s->top -= 4;
    // A top that went below zero wraps: never read outside the buffer for the marker.
    if (s->top < s->capacity && s->base[s->top] != 0) log_error("Stack overwriting error");
    s->top -= (size - size % 4) + 4;
    if (s->top > s->capacity) log_error("Stack Underflow");
}

void* scratch_push(uint32_t size) { return scratch_push_on(g_host->scratch, size); }
void scratch_pop(uint32_t size) { scratch_pop_on(g_host->scratch, size); }
