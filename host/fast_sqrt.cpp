/*
 * Fills the mantissa table that fast_sqrt indexes with bits 8 to 23 of its argument, so
 * build_sqrt_table must run before fast_sqrt is used on nonzero numbers.
 */
#include "host/fast_sqrt.h"

#include <cmath>

uint32_t g_sqrt_table[k_sqrt_table_size];

static uint32_t mantissa_of_sqrt(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    const float root = std::sqrt(x);
    uint32_t r;
    std::memcpy(&r, &root, sizeof r);
    return r & 0x7FFFFFu;
}

void build_sqrt_table()
{
    // Entry 32768 + m: numbers 1 + m/32768 (even exponent); entry m: 2 + m/16384 (odd).
    for (uint32_t m = 0; m < 32768; ++m) {
        g_sqrt_table[32768 + m] = mantissa_of_sqrt((0x3F8000u | m) << 8);
        // For m = 0 the bits are 0x40000000, which is 2.0, so the entry holds the mantissa of
        // 1.41421.
        g_sqrt_table[m] = mantissa_of_sqrt((0x400000u | m) << 8);
    }
}
