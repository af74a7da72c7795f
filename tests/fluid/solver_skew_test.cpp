// The projection's passes into and out of the skewed layout give the bits of
// the portable loops for every kind of number, in particular the divergence,
// whose divisions the sixteen-lane loops replace by multiplications.
#include "fluid/solver_kernels.h"

#include "fluid/fluid_grid.h"
#include "fluid/solver_internal.h"
#include "tests/fluid/fluid_test_util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

float from_bits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The sets of loops to check against the portable ones.
std::vector<const solver_kernels*> wide_sets()
{
    std::vector<const solver_kernels*> sets;
    for (const solver_kernels* k : {&k_sse2_kernels, &k_avx2_kernels, &k_avx512_kernels})
        if (solver_kernels_usable(*k)) sets.push_back(k);
    return sets;
}

// A grid and its skewed divergence as the portable loops and the other sets write it.
struct divergence_check {
    owned_grid t;
    std::vector<float> U, V;
    projection_scratch s;

    divergence_check(int32_t rows, int32_t cols) : t(rows, cols), U(t.cells()), V(t.cells())
    {
        s = projection_scratch_of(&t.g);
    }

    // The names of the sets whose divergence differs from the portable one's,
    // in the cells or in what lies between them (which no set may write).
    std::string differences(const std::vector<const solver_kernels*>& sets, bool wrap)
    {
        auto divergence = [&](const solver_kernels& k) {
            std::memset(s.D, 0, std::size_t(s.size) * sizeof(float));
            k.divergence(U.data(), V.data(), s.D, s.offset, t.g.rows, t.g.cols, wrap);
            return std::vector<float>(s.D, s.D + s.size);
        };
        const std::vector<float> expected = divergence(k_portable_kernels);
        std::string wrong;
        for (const solver_kernels* set : sets)
            if (!same_bits(expected.data(), divergence(*set).data(), s.size)) wrong += std::string(set->name) + " ";
        return wrong;
    }

    // Puts values[next ...] in every fourth column (or row) and zeros
    // elsewhere, so that the cells either side of them take the values as
    // their differences, negated on one side, and the cells between take
    // zero. Returns the values used.
    int32_t spread(std::vector<float>& a, const std::vector<float>& values, std::size_t next, bool down_columns)
    {
        const int32_t rows = t.g.rows, cols = t.g.cols;
        int32_t used = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                const bool holds = (down_columns ? y : x) % 4 == 2 && next + used < values.size();
                a[x + y * cols] = holds ? values[next + used++] : 0.0f;
            }
        return used;
    }
};

// Differences of every kind: zeros of both signs, subnormals, the numbers
// around the smallest ones the fast quotient takes (2^-124 max(rows, cols)),
// large ones, infinities and NaNs.
std::vector<float> odd_differences(uint32_t seed)
{
    std::vector<float> v = {0.0f, -0.0f, from_bits(0x7F800000), from_bits(0xFF800000), from_bits(0x7FC00000),
                            from_bits(0xFFC00001), from_bits(0x7F800001), from_bits(0x7F7FFFFF)};
    std::mt19937 gen(seed);
    for (int32_t i = 0; i < 20000; ++i) {
        const uint32_t mantissa = gen() & 0x807FFFFF;       // a sign and a fraction
        v.push_back(from_bits(mantissa));                   // subnormal
        v.push_back(from_bits(mantissa | (1u + gen() % 24) << 23));  // 2^-126 .. 2^-103
        v.push_back(from_bits(gen()));                      // anything
    }
    return v;
}

TEST(solver_skew, the_divergence_divides_exactly_for_every_fraction)
{
    // Scaled by a power of two, a normal quotient rounds the same way, so one
    // binade of every fraction covers all normal quotients for these
    // divisions, by 2 x 212 across and 2 x 282 along (the other tests take
    // other divisors).
    std::vector<float> every;
    for (uint32_t f = 0; f < (1u << 23); ++f) every.push_back(from_bits(0x3F800000 | f));
    const std::vector<const solver_kernels*> sets = wide_sets();
    for (const auto& size : {std::pair<int32_t, int32_t>{212, 282}}) {
        divergence_check c(size.first, size.second);
        for (bool along : {false, true}) {
            std::fill((along ? c.U : c.V).begin(), (along ? c.U : c.V).end(), 0.0f);
            for (std::size_t next = 0; next < every.size();) {
                next += c.spread(along ? c.V : c.U, every, next, along);
                ASSERT_EQ(c.differences(sets, false), "")
                    << size.first << " x " << size.second << (along ? " along" : " across") << " before fraction "
                    << next;
            }
        }
    }
}

TEST(solver_skew, the_divergence_of_odd_numbers_matches_in_every_mode)
{
    // Wide grids go in chunks of columns, several of them on 40 x 1100.
    const int32_t sizes[][2] = {{212, 282}, {211, 128}, {40, 1100}, {3, 4094}, {4094, 3}, {17, 40}, {5, 5}};
    const std::vector<const solver_kernels*> sets = wide_sets();
    for (const auto& size : sizes) {
        divergence_check c(size[0], size[1]);
        const std::vector<float> odd = odd_differences(uint32_t(size[0] * 7 + size[1]));
        for (bool wrap : {false, true})
            for (bool along : {false, true}) {
                std::fill((along ? c.U : c.V).begin(), (along ? c.U : c.V).end(), 0.0f);
                for (std::size_t next = 0; next < odd.size();) {
                    next += c.spread(along ? c.V : c.U, odd, next, along);
                    ASSERT_EQ(c.differences(sets, wrap), "") << size[0] << " x " << size[1]
                                                            << (wrap ? " wrapped" : "") << (along ? " along" : " across");
                }
            }
        // Both components at once, every bit pattern.
        std::mt19937 gen(5);
        for (float& f : c.U) f = from_bits(gen());
        for (float& f : c.V) f = from_bits(gen());
        for (bool wrap : {false, true}) EXPECT_EQ(c.differences(sets, wrap), "") << size[0] << " x " << size[1];
    }
}

TEST(solver_skew, the_gradient_matches_on_every_bit_pattern)
{
    const int32_t sizes[][2] = {{212, 282}, {40, 1100}, {3, 4094}, {4094, 3}, {17, 40}, {33, 15}, {5, 5}};
    for (const solver_kernels* set : wide_sets())
        for (const auto& size : sizes)
            for (bool wrap : {false, true})
                for (float scale : {1.0f, 0.25f}) {
                    owned_grid t(size[0], size[1]);
                    const projection_scratch s = projection_scratch_of(&t.g);
                    std::mt19937 gen(uint32_t(size[0] + size[1]));
                    for (int32_t i = 0; i < s.size; ++i) s.P[i] = from_bits(gen());
                    std::vector<float> U(t.cells()), V(t.cells());
                    for (float& f : U) f = from_bits(gen());
                    for (float& f : V) f = from_bits(gen());
                    std::vector<float> U2 = U, V2 = V;
                    k_portable_kernels.gradient(U.data(), V.data(), s.P, s.offset, size[0], size[1], wrap, scale);
                    set->gradient(U2.data(), V2.data(), s.P, s.offset, size[0], size[1], wrap, scale);
                    EXPECT_TRUE(same_bits(U.data(), U2.data(), t.cells()) && same_bits(V.data(), V2.data(), t.cells()))
                        << set->name << " on " << size[0] << " x " << size[1] << (wrap ? " wrapped" : "") << " at "
                        << scale;
                }
}

}  // namespace
