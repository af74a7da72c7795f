// The standard pseudo-random generator, with its state per thread: numbers 0 to
// 32767, the same sequence for the same seed on every platform.
#pragma once

#include <cstdint>

constexpr int k_random_max = 32767;

void random_seed(uint32_t seed);
int random_next();
