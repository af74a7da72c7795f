#include "host/scratch_stack.h"

#include "diagnostics/memory.h"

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
