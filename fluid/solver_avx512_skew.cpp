// The projection's passes into and out of the skewed layout sixteen lanes
// wide. This file is built for AVX-512 like solver_avx512.cpp and only called
// once the processor is known to have it.
#include "fluid/solver_kernels.h"

#if defined(__AVX512F__)

// GCC 12 sees the deliberately undefined source operand inside its own
// AVX-512 intrinsics as (maybe) uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "fluid/solver_lanes_avx512.h"

#include <cstddef>
#include <cstring>

namespace {

// The divergence of sixteen cells, bit for bit as the cell-by-cell loops have
// it, -0.5 (right - left) / rows - 0.5 (below - above) / cols, at a fraction of
// the cost of the two divisions.
//
// Where the difference y is a normal number, -0.5 y / rows is y / n for the
// whole number n = -2 rows, and likewise along with n = 2 cols. With r = 1 / n
// rounded, q0 = y r is within two units in the last place of y / n, so the
// remainder y - q0 n is a small multiple of half a unit, exact in one fused
// multiply-add, and q0 + (y - q0 n) r, rounded once, is y / n plus an error
// below 2^-23 units. That rounds as y / n does unless y / n lies closer than
// that to a midpoint between two reals; but scaled to the units of its binade
// y / n is N / n for a whole number N, so it lies at least 1 / 2|n| (more than
// 2^-14 units) from every midpoint, or on one. It can lie on one only where
// the units are finer than y's last place allows for, that is where y / n is
// not a normal number. So where a difference is below 2^-124 max(rows, cols)
// but not zero, or not finite, the divisions themselves are done instead.
// The steps as written keep the sign of zeros (the subtractions of the
// remainders are turned so that an exact zero comes out with q0's sign).
// This holds with rounding to nearest and subnormals kept, the processor's
// defaults, which the program never changes.
struct divergence_math {
    __m512 across_n, across_r, along_n, along_r;
    __m512 fr, fc;   // rows and cols, for the divisions
    __m512i tiny;    // twice the bits of 2^-124 max(rows, cols), less one
    __m512i coarse;  // twice the bits of 2^-85 max(rows, cols), less one

    divergence_math(int32_t rows, int32_t cols)
        : across_n(_mm512_set1_ps(-2.0f * float(rows))),
          across_r(_mm512_set1_ps(1.0f / (-2.0f * float(rows)))),
          along_n(_mm512_set1_ps(2.0f * float(cols))),
          along_r(_mm512_set1_ps(1.0f / (2.0f * float(cols)))),
          fr(_mm512_set1_ps(float(rows))),
          fc(_mm512_set1_ps(float(cols)))
    {
        const float most = float(rows > cols ? rows : cols);
        tiny = _mm512_set1_epi32(int32_t((__builtin_bit_cast(uint32_t, most * 0x1p-124f) << 1) - 1u));
        coarse = _mm512_set1_epi32(int32_t((__builtin_bit_cast(uint32_t, most * 0x1p-85f) << 1) - 1u));
    }

    // The cells; low and sum gather what exact() and moderate() look at.
    __m512 cells(__m512 left, __m512 right, __m512 above, __m512 below, __m512i* low, __m512* sum) const
    {
        const __m512 across = _mm512_sub_ps(right, left), along = _mm512_sub_ps(below, above);
        const __m512 qa = _mm512_mul_ps(across, across_r), qb = _mm512_mul_ps(along, along_r);
        // n < 0 across, n > 0 along: the remainders are subtracted either way round.
        const __m512 a = _mm512_fmadd_ps(_mm512_fnmadd_ps(qa, across_n, across), across_r, qa);
        const __m512 b = _mm512_fnmadd_ps(_mm512_fmsub_ps(qb, along_n, along), along_r, qb);
        const __m512 d = _mm512_sub_ps(a, b);
        // The least of twice the bits of every difference's size less one
        // (zero comes out as the largest), and a sum of the cells' sizes that
        // is not finite where a difference was not.
        const __m512i one = _mm512_set1_epi32(1);
        const __m512i a2 = _mm512_sub_epi32(_mm512_slli_epi32(_mm512_castps_si512(across), 1), one);
        const __m512i b2 = _mm512_sub_epi32(_mm512_slli_epi32(_mm512_castps_si512(along), 1), one);
        *low = _mm512_min_epu32(*low, _mm512_min_epu32(a2, b2));
        *sum = _mm512_add_ps(*sum, _mm512_abs_ps(d));
        return d;
    }

    // Whether the cells gathered into low and sum are exact.
    bool exact(__m512i low, __m512 sum) const
    {
        return _mm512_cmplt_epu32_mask(low, tiny) == 0 &&
               _mm512_cmp_ps_mask(_mm512_sub_ps(sum, sum), _mm512_setzero_ps(), _CMP_NEQ_UQ) == 0;
    }

    // Whether the exact cells gathered into low and sum are all 0 or at most
    // 2^100 in size and whole multiples of 2^-109. Differences of at least
    // 2^-85 max(rows, cols) (or 0) make both quotients 0 or at least 2^-86,
    // so whole multiples of 2^-109, and their difference too.
    bool moderate(__m512i low, __m512 sum) const
    {
        return _mm512_cmplt_epu32_mask(low, coarse) == 0 &&
               _mm512_cmp_ps_mask(sum, _mm512_set1_ps(0x1p100f), _CMP_NLE_UQ) == 0;
    }

    // The cells with the divisions.
    __m512 divided(__m512 left, __m512 right, __m512 above, __m512 below) const
    {
        const __m512 across = _mm512_mul_ps(_mm512_set1_ps(-0.5f), _mm512_sub_ps(right, left));
        const __m512 along = _mm512_mul_ps(_mm512_set1_ps(0.5f), _mm512_sub_ps(below, above));
        return _mm512_sub_ps(_mm512_div_ps(across, fr), _mm512_div_ps(along, fc));
    }
};

// A 16 x 16 transpose: r[i] lane j becomes r[j] lane i.
__attribute__((always_inline)) inline void transpose16(__m512* r)
{
    __m512 t[16];
#pragma GCC unroll 8
    for (int32_t i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
    }
    // Each quarter of r[4 g + e] then holds rows 4 g .. 4 g + 3 of one column, e of its quarter.
#pragma GCC unroll 4
    for (int32_t i = 0; i < 16; i += 4) {
        r[i] = _mm512_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        r[i + 1] = _mm512_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        r[i + 2] = _mm512_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        r[i + 3] = _mm512_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
#pragma GCC unroll 4
    for (int32_t e = 0; e < 4; ++e) {
        t[e] = _mm512_shuffle_f32x4(r[e], r[4 + e], 0x88);
        t[4 + e] = _mm512_shuffle_f32x4(r[e], r[4 + e], 0xDD);
        t[8 + e] = _mm512_shuffle_f32x4(r[8 + e], r[12 + e], 0x88);
        t[12 + e] = _mm512_shuffle_f32x4(r[8 + e], r[12 + e], 0xDD);
    }
#pragma GCC unroll 4
    for (int32_t e = 0; e < 4; ++e) {
        r[e] = _mm512_shuffle_f32x4(t[e], t[8 + e], 0x88);
        r[8 + e] = _mm512_shuffle_f32x4(t[e], t[8 + e], 0xDD);
        r[4 + e] = _mm512_shuffle_f32x4(t[4 + e], t[12 + e], 0x88);
        r[12 + e] = _mm512_shuffle_f32x4(t[4 + e], t[12 + e], 0xDD);
    }
}

// Lanes lo .. hi of sixteen, none where hi < lo.
inline __mmask16 lanes_between(int32_t lo, int32_t hi)
{
    lo = lo < 0 ? 0 : lo;
    hi = hi > 15 ? 15 : hi;
    if (hi < lo) return 0;
    return __mmask16((0xFFFFu >> (15 - hi)) & (0xFFFFu << lo));
}

// The passes cover the cells of columns x_lo .. x_hi and rows y_lo .. y_hi in
// blocks of 16 rows by 16 diagonals: in the block of rows y0 .. y0 + 15 and
// diagonals d0 .. d0 + 15, row y0 + k holds 16 side-by-side cells from column
// d0 - y0 - k, which a transpose turns into 16 pieces of diagonals. y0 is a
// multiple of 16, so each piece is one aligned group of its diagonal. In the
// skewed layout, blocks reaching past the cells load and store only the lanes
// of cells inside.
struct region {
    int32_t x_lo, x_hi, y_lo, y_hi;
};

// The lanes of each diagonal of a block that hold cells of the region.
struct block_lanes {
    __mmask16 diagonal[16];
};

struct block_at {
    int32_t y0, d0;
    const block_lanes* lanes;  // null where every lane holds a cell of the region
    int32_t column(int32_t k) const { return d0 - y0 - k; }  // the first column of row y0 + k
};

// The blocks of a band go from d0 = x_lo + y0 - 1 in steps of 16, so the
// n-th block of every band covers the same columns. Only the first and at
// most two last ones reach past the columns.
class block_cover {
public:
    explicit block_cover(const region& in) : in_(in)
    {
        const int32_t width = in.x_hi - in.x_lo + 1;
        blocks_ = (width + 15) / 16 + 1;
        last_inside_ = width >= 31 ? (width - 15) / 16 : 0;
        for (int32_t n = 0; n < blocks_; ++n) {
            if (n != 0 && n <= last_inside_) continue;
            block_lanes& l = columns_[slot(n)];
            for (int32_t j = 0; j < 16; ++j) l.diagonal[j] = lanes_between(16 * n + j - width, 16 * n + j - 1);
        }
    }

    // Calls block(b) for blocks n_lo .. n_hi of the band of rows y0 .. y0 + 15.
    template <class block_fn>
    void in_band(int32_t y0, int32_t n_lo, int32_t n_hi, block_fn block) const
    {
        const int32_t k_lo = in_.y_lo - y0 > 0 ? in_.y_lo - y0 : 0;
        const int32_t k_hi = in_.y_hi - y0 < 15 ? in_.y_hi - y0 : 15;
        const bool plain = k_lo == 0 && k_hi == 15;
        // The lanes of a band with rows outside the region.
        block_lanes rows_only, columns[3];
        if (!plain) {
            const __mmask16 band = lanes_between(k_lo, k_hi);
            for (int32_t j = 0; j < 16; ++j) {
                rows_only.diagonal[j] = band;
                for (int32_t i = 0; i < 3; ++i) columns[i].diagonal[j] = columns_[i].diagonal[j] & band;
            }
        }
        n_lo = n_lo > 0 ? n_lo : 0;
        n_hi = n_hi < blocks_ - 1 ? n_hi : blocks_ - 1;
        for (int32_t n = n_lo; n <= n_hi; ++n) {
            const bool inside = n != 0 && n <= last_inside_;
            const block_lanes* lanes = inside ? (plain ? nullptr : &rows_only)
                                              : plain ? &columns_[slot(n)] : &columns[slot(n)];
            block(block_at{y0, in_.x_lo + y0 - 1 + 16 * n, lanes});
        }
    }

    const region& in() const { return in_; }
    int32_t blocks() const { return blocks_; }  // in a band

private:
    int32_t slot(int32_t n) const { return n == 0 ? 0 : n - last_inside_; }

    region in_;
    int32_t blocks_;       // in a band
    int32_t last_inside_;  // blocks 1 .. last_inside_ of a band have all their columns inside
    block_lanes columns_[3];  // of the others, all rows inside
};

// The divergence goes over bands of 16 rows, y0 a multiple of 16, in two
// steps: the band's cells are worked out row by row into a buffer, and then
// copied into the skewed layout, 16 x 16 cells at a time (one transpose a
// block). The bands go in chunks of 32 blocks so that their rows fit a small
// buffer; the rows of a chunk take in the columns its blocks reach, some of
// them also worked out for the chunks either side.
class divergence_pass {
public:
    static constexpr int32_t k_blocks = 32;  // a chunk's
    static constexpr int32_t k_width = 16 * k_blocks + 48;  // the columns its blocks reach, and some more

    // In repeat mode the first and last rows and columns reach around the grid.
    divergence_pass(const float* U, const float* Vel, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                    bool wrap)
        : U_(U), Vel_(Vel), D_(D), offset_(offset), rows_(rows), cols_(cols), math_(rows, cols),
          cover_(wrap ? region{0, cols - 1, 0, rows - 1} : region{1, cols - 2, 1, rows - 2})
    {
    }

    // Returns whether every divergence is 0 or at most 2^100 in size and a
    // whole multiple of 2^-109 (as divergence_math::moderate finds them),
    // false where a row took the divisions (the differences tiny or not
    // finite).
    bool run()
    {
        const region& in = cover_.in();
        for (int32_t n0 = 0; n0 < cover_.blocks(); n0 += k_blocks)
            for (int32_t y0 = in.y_lo / 16 * 16; y0 <= in.y_hi; y0 += 16) {
                // Block n covers columns x_lo - 16 + 16 n .. x_lo + 14 + 16 n.
                first_ = in.x_lo - 16 + 16 * n0;
                const int32_t last = first_ + 16 * k_blocks + 14;
                const int32_t x_lo = first_ > in.x_lo ? first_ : in.x_lo, x_hi = last < in.x_hi ? last : in.x_hi;
                for (int32_t k = 0; k < 16; ++k) {
                    const int32_t y = y0 + k;
                    if (y < in.y_lo || y > in.y_hi) {
                        std::memset(band_[k], 0, sizeof band_[k]);
                        continue;
                    }
                    // The blocks also load the 16 columns before the region
                    // and up to 30 after it, and leave them out of the stores.
                    const __m512 zero = _mm512_setzero_ps();
                    if (x_lo > first_) _mm512_storeu_ps(band_at(k, first_), zero);
                    if (x_hi < last) {
                        _mm512_storeu_ps(band_at(k, x_hi + 1), zero);
                        _mm512_storeu_ps(band_at(k, x_hi + 17), zero);
                    }
                    row(k, y, x_lo, x_hi);
                }
                cover_.in_band(y0, n0, n0 + k_blocks - 1, [&](const block_at& b) { block(b); });
            }
        return moderate_;
    }

private:
    // Column x of row k of the band.
    float* band_at(int32_t k, int32_t x) { return band_[k] + (x - first_); }

    // Cells x_lo .. x_hi of row y into row k of the band.
    void row(int32_t k, int32_t y, int32_t x_lo, int32_t x_hi)
    {
        const float* const u = U_ + y * cols_;
        const float* const above = Vel_ + (y == 0 ? rows_ - 1 : y - 1) * cols_;
        const float* const below = Vel_ + (y == rows_ - 1 ? 0 : y + 1) * cols_;
        float* const out = band_at(k, 0);
        // The columns that reach around the grid, one by one.
        const int32_t lo = x_lo > 1 ? x_lo : 1, hi = x_hi < cols_ - 2 ? x_hi : cols_ - 2;
        if (x_lo == 0) out[0] = wrapped(y, 0);
        if (x_hi == cols_ - 1) out[cols_ - 1] = wrapped(y, cols_ - 1);
        __m512i low = _mm512_set1_epi32(-1);
        __m512 sum[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
        auto load = [](const float* p, __mmask16 lanes) __attribute__((always_inline)) {
            return lanes == 0xFFFF ? _mm512_loadu_ps(p) : _mm512_maskz_loadu_ps(lanes, p);
        };
        auto cells = [&](int32_t x, __mmask16 lanes, __m512* sum) __attribute__((always_inline)) {
            const __m512 d = math_.cells(load(u + x - 1, lanes), load(u + x + 1, lanes), load(above + x, lanes),
                                         load(below + x, lanes), &low, sum);
            if (lanes == 0xFFFF) _mm512_storeu_ps(out + x, d);
            else _mm512_mask_storeu_ps(out + x, lanes, d);
        };
        int32_t x = lo;
        for (; x + 31 <= hi; x += 32) {
            cells(x, 0xFFFF, &sum[0]);
            cells(x + 16, 0xFFFF, &sum[1]);
        }
        for (; x <= hi; x += 16) cells(x, lanes_between(0, hi - x), &sum[0]);
        const __m512 sizes = _mm512_add_ps(sum[0], sum[1]);
        if (__builtin_expect(math_.exact(low, sizes), 1)) {
            moderate_ = moderate_ && math_.moderate(low, sizes);
            return;
        }
        moderate_ = false;
        for (x = lo; x <= hi; x += 16) {
            const __mmask16 lanes = lanes_between(0, hi - x);
            const __m512 d = math_.divided(load(u + x - 1, lanes), load(u + x + 1, lanes), load(above + x, lanes),
                                           load(below + x, lanes));
            _mm512_mask_storeu_ps(out + x, lanes, d);
        }
    }

    // A cell of the first or last column in repeat mode.
    float wrapped(int32_t y, int32_t x) const
    {
        const int32_t left = x == 0 ? cols_ - 1 : x - 1, right = x == cols_ - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows_ - 1 : y - 1, below = y == rows_ - 1 ? 0 : y + 1;
        return -0.5f * (U_[right + y * cols_] - U_[left + y * cols_]) / float(rows_) -
               0.5f * (Vel_[x + below * cols_] - Vel_[x + above * cols_]) / float(cols_);
    }

    void block(const block_at& b)
    {
        __m512 d[16];
#pragma GCC unroll 16
        for (int32_t k = 0; k < 16; ++k) d[k] = _mm512_loadu_ps(band_at(k, b.column(k)));
        transpose16(d);
        float* const group = D_ + b.y0;
        const int32_t* const at = offset_ + b.d0;
        if (b.lanes) {
            for (int32_t j = 0; j < 16; ++j) _mm512_mask_store_ps(group + at[j], b.lanes->diagonal[j], d[j]);
        } else {
#pragma GCC unroll 16
            for (int32_t j = 0; j < 16; ++j) _mm512_store_ps(group + at[j], d[j]);
        }
    }

    const float *U_, *Vel_;
    float* D_;
    const int32_t* offset_;
    int32_t rows_, cols_;
    divergence_math math_;
    block_cover cover_;
    int32_t first_ = 0;  // the band's first column
    bool moderate_ = true;  // so far
    alignas(64) float band_[16][k_width];
};

// The gradient goes over bands of 16 rows, y0 a multiple of 16, in two steps:
// the band's pressure is copied out of the skewed layout into rows, 16 x 16
// cells at a time (one transpose a block), and then U and V take the
// differences along and across the rows as the cell-by-cell loops do. The
// band's last row needs the next band's first, so it waits for the next band,
// with the row above it kept aside. The bands go in chunks of columns so that
// their rows fit a small buffer.
class gradient_pass {
public:
    static constexpr int32_t k_chunk = 512;  // columns
    static constexpr int32_t k_margin = 32;  // columns either side of a chunk the blocks reach

    gradient_pass(float* U, float* Vel, const float* P, const int32_t* offset, int32_t rows, int32_t cols, float scale)
        : U_(U), Vel_(Vel), P_(P), offset_(offset), rows_(rows), cols_(cols),
          cover_({0, cols - 1, 0, rows - 1}), gx_(0.5f * float(cols) * scale), gy_(0.5f * float(rows) * scale)
    {
    }

    // The inner cells.
    void run()
    {
        for (int32_t c0 = 1; c0 <= cols_ - 2; c0 += k_chunk) {
            const int32_t c1 = c0 + k_chunk - 1 < cols_ - 2 ? c0 + k_chunk - 1 : cols_ - 2;
            // Up to the band holding the row below the last inner one.
            for (int32_t y0 = 0; y0 <= rows_ - 1; y0 += 16) {
                if (y0 > 0) keep_last_rows(c0, c1);
                copy_rows(y0, c0, c1);
                // The last row of the band before, then this band's but its last.
                const int32_t y_lo = y0 - 1 > 1 ? y0 - 1 : 1, y_hi = y0 + 14 < rows_ - 2 ? y0 + 14 : rows_ - 2;
                for (int32_t y = y_lo; y <= y_hi; ++y) row(y - y0, y, c0, c1);
            }
        }
    }

    // A cell of the edges in repeat mode, its neighbours reaching around the grid.
    void wrapped(int32_t x, int32_t y) const
    {
        auto at = [&](int32_t cx, int32_t cy) { return offset_[cx + cy] + cy; };
        const int32_t left = x == 0 ? cols_ - 1 : x - 1, right = x == cols_ - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows_ - 1 : y - 1, below = y == rows_ - 1 ? 0 : y + 1;
        const int32_t i = x + y * cols_;
        U_[i] -= gx_ * (P_[at(right, y)] - P_[at(left, y)]);
        Vel_[i] -= gy_ * (P_[at(x, below)] - P_[at(x, above)]);
    }

private:
    // P at column x of row y0 + k, -2 <= k <= 15 (the band before's last two rows below 0).
    float* band_at(int32_t k, int32_t x, int32_t c0) { return band_[k + 2] + k_margin + (x - c0); }

    // The band's last two rows, as rows -2 and -1 of the next band.
    void keep_last_rows(int32_t c0, int32_t c1)
    {
        for (int32_t k = 14; k <= 15; ++k)
            std::memcpy(band_at(k - 16, c0 - 1, c0), band_at(k, c0 - 1, c0), std::size_t(c1 - c0 + 3) * sizeof(float));
    }

    // Rows y0 .. y0 + 15 of the pressure at columns c0 - 1 .. c1 + 1 (and
    // some either side) into the band, zero outside the grid. Block n covers
    // columns 16 n - 1 - k .. 16 n + 14 - k of row k.
    void copy_rows(int32_t y0, int32_t c0, int32_t c1)
    {
        cover_.in_band(y0, c0 / 16, (c1 + 17) / 16, [&](const block_at& b) {
            __m512 d[16];
            const float* const group = P_ + b.y0;
            const int32_t* const at = offset_ + b.d0;
            if (b.lanes) {
                for (int32_t j = 0; j < 16; ++j) d[j] = _mm512_maskz_load_ps(b.lanes->diagonal[j], group + at[j]);
            } else {
#pragma GCC unroll 16
                for (int32_t j = 0; j < 16; ++j) d[j] = _mm512_load_ps(group + at[j]);
            }
            transpose16(d);
#pragma GCC unroll 16
            for (int32_t k = 0; k < 16; ++k) _mm512_storeu_ps(band_at(k, b.column(k), c0), d[k]);
        });
    }

    // Row y of U and V at columns c0 .. c1, row k of the band, -1 <= k <= 14.
    void row(int32_t k, int32_t y, int32_t c0, int32_t c1)
    {
        const float* const here = band_at(k, 0, c0);
        const float* const below = band_at(k + 1, 0, c0);
        const float* const above = band_at(k - 1, 0, c0);
        float* const u = U_ + y * cols_;
        float* const v = Vel_ + y * cols_;
        const __m512 gx = _mm512_set1_ps(gx_), gy = _mm512_set1_ps(gy_);
        auto cells = [&](int32_t x, __mmask16 lanes) __attribute__((always_inline)) {
            const __m512 across = _mm512_sub_ps(_mm512_loadu_ps(here + x + 1), _mm512_loadu_ps(here + x - 1));
            const __m512 down = _mm512_loadu_ps(below + x);
            const __m512 up = _mm512_loadu_ps(above + x);
            const __m512 du = _mm512_mul_ps(gx, across), dv = _mm512_mul_ps(gy, _mm512_sub_ps(down, up));
            // Both loaded before either is stored: U and V often lie alike
            // to 4 KB, and a load just after a store there waits for it.
            if (lanes == 0xFFFF) {
                const __m512 old_u = _mm512_loadu_ps(u + x), old_v = _mm512_loadu_ps(v + x);
                _mm512_storeu_ps(u + x, _mm512_sub_ps(old_u, du));
                _mm512_storeu_ps(v + x, _mm512_sub_ps(old_v, dv));
            } else {
                const __m512 old_u = _mm512_maskz_loadu_ps(lanes, u + x), old_v = _mm512_maskz_loadu_ps(lanes, v + x);
                _mm512_mask_storeu_ps(u + x, lanes, _mm512_sub_ps(old_u, du));
                _mm512_mask_storeu_ps(v + x, lanes, _mm512_sub_ps(old_v, dv));
            }
        };
        int32_t x = c0;
        for (; x + 15 <= c1; x += 16) cells(x, 0xFFFF);
        if (x <= c1) cells(x, lanes_between(0, c1 - x));
    }

    float *U_, *Vel_;
    const float* P_;
    const int32_t* offset_;
    int32_t rows_, cols_;
    block_cover cover_;
    float gx_, gy_;
    alignas(64) float band_[18][k_chunk + 2 * k_margin];
};

}  // namespace

bool divergence_skewed_avx512(const float* U, const float* V, float* D, const int32_t* offset, int32_t rows,
                              int32_t cols, bool wrap)
{
    divergence_pass pass(U, V, D, offset, rows, cols, wrap);
    const bool moderate = pass.run();
    return moderate && !wrap;
}

void gradient_skewed_avx512(float* U, float* V, const float* P, const int32_t* offset, int32_t rows, int32_t cols,
                            bool wrap, float scale)
{
    gradient_pass pass(U, V, P, offset, rows, cols, scale);
    pass.run();
    if (wrap) for_each_edge_cell(rows, cols, [&](int32_t x, int32_t y) { pass.wrapped(x, y); });
}

#endif
