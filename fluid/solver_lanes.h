// One lane: the portable loops and the remainders of every wider set, built
// with the same operations as the wider lanes. Internal to each file that
// includes it, like the loops over it.
#pragma once

#include <cstdint>

namespace {

struct lanes_1 {
    using reg = float;
    using mask = bool;
    static constexpr int32_t width = 1;
    static reg load(const float* p) { return *p; }
    static void store(float* p, reg a) { *p = a; }
    static reg set1(float a) { return a; }
    static reg ramp(float a) { return a; }
    static reg add(reg a, reg b) { return a + b; }
    static reg sub(reg a, reg b) { return a - b; }
    static reg mul(reg a, reg b) { return a * b; }
    static reg div(reg a, reg b) { return a / b; }
    static reg max(reg a, reg b) { return a > b ? a : b; }
    static reg min(reg a, reg b) { return a < b ? a : b; }
    static mask ordered(reg a) { return a == a; }
    static mask greater(reg a, reg b) { return a > b; }
    static mask less(reg a, reg b) { return a < b; }
    static mask equal(reg a, reg b) { return a == b; }
    static mask both(mask a, mask b) { return a && b; }
    static mask abs_less(reg a, float limit) { return __builtin_fabsf(a) < limit; }
    static bool all(mask m) { return m; }
    static bool none(mask m) { return !m; }
    static bool lanes_equal(reg) { return true; }
    static float first(reg a) { return a; }
    static void transpose(reg*) {}
    static reg select(mask m, reg a, reg b) { return m ? a : b; }
    static reg truncate(reg a) { return float(int32_t(a)); }
    static void store_int(int32_t* p, reg a) { *p = int32_t(a); }
    static void gather_pairs(const float* src, const int32_t* at, reg* left, reg* right)
    {
        *left = src[at[0]];
        *right = src[at[0] + 1];
    }
};

}  // namespace
