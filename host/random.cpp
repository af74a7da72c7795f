#include "host/random.h"

// The linear congruential generator of the system's run-time library.
static thread_local uint32_t t_state = 1;

void random_seed(uint32_t seed) { t_state = seed; }

int random_next()
{
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFFu);
}
