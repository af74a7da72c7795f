// Grids for the fluid tests: owned by a fixture object and filled with
// repeatable patterns.
#pragma once

#include "fluid/fluid_grid.h"

#include <cstdint>
#include <cstring>
#include <random>

// Copying is off because two owners would both release the same arrays.
struct owned_grid {
    fluid_grid g;
    owned_grid(int32_t rows, int32_t cols, int32_t border = 0)
    {
        grid_create(&g, rows, cols);
        g.border = border;
    }
    ~owned_grid() { grid_release(&g); }
    owned_grid(const owned_grid&) = delete;
    owned_grid& operator=(const owned_grid&) = delete;
    int32_t cells() const { return g.rows * g.cols; }
    float& at(float* a, int32_t x, int32_t y) { return a[x + y * g.cols]; }
};

inline void fill_random(float* a, int32_t n, uint32_t seed, float scale)
{
    // A fresh generator per call: the same seed, count and scale give two grids equal input.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    for (int32_t i = 0; i < n; ++i) a[i] = d(gen);
}

// Stricter than ==: -0 differs from 0, while a NaN matches a NaN of the same bits.
inline bool same_bits(const float* a, const float* b, int32_t n)
{
    return std::memcmp(a, b, std::size_t(n) * sizeof(float)) == 0;
}
