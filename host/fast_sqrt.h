// Table-driven square root of a non-negative float; relative error about 1.5e-5.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int k_sqrt_table_size = 65536;
extern uint32_t g_sqrt_table[k_sqrt_table_size];

void build_sqrt_table();

inline float fast_sqrt(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    if (b == 0) return 0.0f;
    const uint32_t exponent = (((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    const uint32_t r = exponent | g_sqrt_table[(b >> 8) & 0xFFFFu];
    float result;
    std::memcpy(&result, &r, sizeof result);
    return result;
}
