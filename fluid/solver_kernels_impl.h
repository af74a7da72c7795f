// The inner loops of the solver over a lane type V (one, four or eight reals).
// Included once per instruction set by a file built for it; everything here has
// internal linkage, so no copy built for a wider set can stand in for another.
// Only compiler built-ins are used, for the same reason.
//
// The remainders of a row are done one lane at a time with the very same
// operations, so a set's width never shows in the numbers.
#pragma once

#include "fluid/solver_kernels.h"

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

template <class V>
inline void diffuse_at(const float* row, const float* up, const float* down, float* dst, int32_t i,
                       typename V::reg a)
{
    using r = typename V::reg;
    const r s = V::load(row + i);
    const r sum = V::add(V::add(V::add(V::load(row + i - 1), V::load(row + i + 1)), V::load(up + i)),
                         V::load(down + i));
    V::store(dst + i, V::add(s, V::mul(a, V::sub(sum, V::mul(V::set1(4.0f), s)))));
}

template <class V>
void diffuse_span(const float* row, const float* up, const float* down, float* dst, int32_t n, float a)
{
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width) diffuse_at<V>(row, up, down, dst, i, V::set1(a));
    for (; i < n; ++i) diffuse_at<lanes_1>(row, up, down, dst, i, a);
}

template <class V>
inline void relax_at(float* here, const float* before, const float* after, const float* D, int32_t y)
{
    // above + below + divergence + left + right, in that order.
    const typename V::reg sum =
        V::add(V::add(V::add(V::add(V::load(before + y - 1), V::load(after + y + 1)), V::load(D + y)),
                      V::load(before + y)),
               V::load(after + y));
    V::store(here + y, V::mul(sum, V::set1(0.25f)));
}

template <class V>
__attribute__((always_inline)) inline void relax_span(float* here, const float* before, const float* after, const float* D, int32_t first, int32_t last)
{
    const int32_t end = last + 1;
    if (end - first < V::width) {
        for (int32_t y = first; y < end; ++y) relax_at<lanes_1>(here, before, after, D, y);
        return;
    }
    // A diagonal reads only its neighbours, so the last group may overlap the
    // one before and write the same values again.
    int32_t y = first;
    for (; y + V::width <= end; y += V::width) relax_at<V>(here, before, after, D, y);
    if (y < end) relax_at<V>(here, before, after, D, end - V::width);
}

// Back-traced cells of one group of lanes: the indices of the left samples in
// the two source rows, the step to the right samples and the fractions.
struct trace_group {
    int32_t top[8];
    int32_t bottom[8];
    int32_t right[8];  // 1, or 1 - cols where the right sample wraps around
    float fx[8];
    float fy[8];
    bool adjacent;    // every right sample next to its left one
    bool contiguous;  // and the left samples side by side in both rows
};

// The relaxation on the skewed pressure, cell (x, y) at offset[x + y] + y.
struct skew_grid {
    float* P;
    const float* D;
    const int32_t* offset;
    int32_t rows, cols;
    int32_t at(int32_t x, int32_t y) const { return offset[x + y] + y; }
};

// An edge cell in repeat mode, its neighbours reaching around the grid.
inline void relax_wrapped(const skew_grid& g, int32_t x, int32_t y)
{
    const int32_t left = x == 0 ? g.cols - 1 : x - 1, right = x == g.cols - 1 ? 0 : x + 1;
    const int32_t above = y == 0 ? g.rows - 1 : y - 1, below = y == g.rows - 1 ? 0 : y + 1;
    float* P = g.P;
    const int32_t i = g.at(x, y);
    P[i] = (P[g.at(x, above)] + P[g.at(x, below)] + g.D[i] + P[g.at(left, y)] + P[g.at(right, y)]) * 0.25f;
}

// One diagonal of one sweep.
template <class V>
inline void relax_diagonal(const skew_grid& g, int32_t d, int32_t edges)
{
    const int32_t rows = g.rows, cols = g.cols;
    // The interior cells of the diagonal; in repeat mode its two ends are edge cells.
    const int32_t first = d - (cols - 2) > 1 ? d - (cols - 2) : 1;
    const int32_t last = d - 1 < rows - 2 ? d - 1 : rows - 2;
    float* here = g.P + g.offset[d];
    if (first <= last) relax_span<V>(here, g.P + g.offset[d - 1], g.P + g.offset[d + 1], g.D + g.offset[d], first, last);
    if (edges == relax_edges_wrap) {
        const int32_t top = d < cols ? 0 : d - (cols - 1), bottom = d < rows ? d : rows - 1;
        relax_wrapped(g, d - top, top);
        if (bottom != top) relax_wrapped(g, d - bottom, bottom);
    } else if (edges == relax_edges_copy) {
        // The edge cells copying this diagonal's cells: each one's only reader
        // in the sweep has just read it, so it can take its new value now
        // rather than after the sweep.
        float* before = g.P + g.offset[d - 1];
        float* after = g.P + g.offset[d + 1];
        if (d - 1 <= rows - 2) before[d - 1] = here[d - 1];                     // left column
        if (d - 1 <= cols - 2) before[0] = here[1];                             // top row
        if (d - (cols - 2) >= 1) after[d - (cols - 2)] = here[d - (cols - 2)];  // right column
        if (d - (rows - 2) >= 1) after[rows - 1] = here[rows - 2];              // bottom row
    }
}

constexpr int32_t k_sweeps_per_pass = 5;

template <class V>
void relax(float* P, const float* D, const int32_t* offset, int32_t rows, int32_t cols, int32_t sweeps,
           int32_t edges)
{
    const skew_grid g{P, D, offset, rows, cols};
    const int32_t diagonals = rows + cols - 1;
    if (edges == relax_edges_wrap) {
        // The wrapped neighbours lie on far diagonals: one sweep after the other.
        for (int32_t sweep = 0; sweep < sweeps; ++sweep)
            for (int32_t d = 0; d < diagonals; ++d) relax_diagonal<V>(g, d, edges);
        return;
    }
    // Sweeps go in groups, each group in one pass over the diagonals with sweep
    // n two diagonals behind sweep n - 1: it then finds the diagonal before its
    // own done by itself and the one after done by the sweep before, as a sweep
    // after the other would. The loads read diagonals written a while ago, so
    // they do not wait on the stores, and a group's diagonals stay in the cache.
    const int32_t first = 2, last = diagonals - 3;
    for (int32_t done = 0; done < sweeps; done += k_sweeps_per_pass) {
        const int32_t n = sweeps - done < k_sweeps_per_pass ? sweeps - done : k_sweeps_per_pass;
        for (int32_t t = first; t <= last + 2 * (n - 1); ++t) {
            // Sweep i of the group is at diagonal t - 2 i.
            const int32_t lo = t - last > 0 ? (t - last + 1) / 2 : 0;
            const int32_t hi = (t - first) / 2 < n - 1 ? (t - first) / 2 : n - 1;
            for (int32_t i = lo; i <= hi; ++i) relax_diagonal<V>(g, t - 2 * i, edges);
        }
    }
    if (edges == relax_edges_copy) {
        // Nothing inside reads the corners; they follow the edges as the edge rule has it.
        const int32_t c = cols - 1, r = rows - 1;
        P[g.at(0, 0)] = 0.5f * (P[g.at(1, 0)] + P[g.at(0, 1)]);
        P[g.at(c, 0)] = 0.5f * (P[g.at(c - 1, 0)] + P[g.at(c, 1)]);
        P[g.at(0, r)] = 0.5f * (P[g.at(0, r - 1)] + P[g.at(1, r)]);
        P[g.at(c, r)] = 0.5f * (P[g.at(c - 1, r)] + P[g.at(c, r - 1)]);
    }
}

// The clamp of the closed border modes; a NaN position stays at its cell.
template <class V>
inline typename V::reg clamp_trace(typename V::reg p, typename V::reg home, float hi)
{
    p = V::select(V::ordered(p), p, home);
    return V::min(V::max(p, V::set1(0.5f)), V::set1(hi));
}

template <class V>
inline void trace_clamped(const float* U, const float* Vel, int32_t i, float hx0, float hy0, const trace_params& p,
                          trace_group* out)
{
    using r = typename V::reg;
    const r hx = V::ramp(hx0), hy = V::set1(hy0);
    const r X = clamp_trace<V>(V::sub(hx, V::mul(V::set1(p.kx), V::load(U + i))), hx, float(p.cols) - 1.5f);
    const r Y = clamp_trace<V>(V::sub(hy, V::mul(V::set1(p.ky), V::load(Vel + i))), hy, float(p.rows) - 1.5f);
    const r x0 = V::truncate(X), y0 = V::truncate(Y);
    V::store(out->fx, V::sub(X, x0));
    V::store(out->fy, V::sub(Y, y0));
    // Indices as reals are exact: the fast loops serve grids of fewer than 2^24 cells.
    const r top = V::add(x0, V::mul(y0, V::set1(float(p.cols))));
    V::store_int(out->top, top);
    V::store_int(out->bottom, V::add(top, V::set1(float(p.cols))));
    out->adjacent = true;
    out->contiguous = V::lanes_equal(V::sub(top, V::ramp(0.0f)));
}

// floor(p) reduced into 0 .. size - 1, and p - floor(p). Positions too large
// for an int are whole numbers, so fmod first keeps the result exact; a NaN or
// infinite position stays at its cell.
inline void wrap_one(float p, float home, int32_t size, int32_t* cell, float* fraction)
{
    if (!(__builtin_fabsf(p) < 16777216.0f)) p = __builtin_isfinite(p) ? __builtin_fmodf(p, float(size)) : home;
    const float fl = __builtin_floorf(p);
    int32_t c = int32_t(fl) % size;
    if (c < 0) c += size;
    *cell = c;
    *fraction = p - fl;
}

inline void trace_wrapped_one(float X, float Y, float hx, float hy, const trace_params& p, trace_group* out,
                              int32_t k)
{
    int32_t x0, y0;
    wrap_one(X, hx, p.cols, &x0, &out->fx[k]);
    wrap_one(Y, hy, p.rows, &y0, &out->fy[k]);
    const int32_t y1 = y0 + 1 == p.rows ? 0 : y0 + 1;
    out->top[k] = x0 + y0 * p.cols;
    out->bottom[k] = x0 + y1 * p.cols;
    out->right[k] = x0 + 1 == p.cols ? 1 - p.cols : 1;
}

template <class V>
inline typename V::reg floor_of(typename V::reg a)
{
    const typename V::reg t = V::truncate(a);
    return V::select(V::greater(t, a), V::sub(t, V::set1(1.0f)), t);
}

// A whole number (magnitude below 2^22) reduced into 0 .. size - 1.
template <class V>
inline typename V::reg wrap_whole(typename V::reg w, float size)
{
    using r = typename V::reg;
    const r n = V::set1(size);
    const r rest = V::sub(w, V::mul(floor_of<V>(V::div(w, n)), n));
    return V::select(V::less(rest, V::set1(0.0f)), V::add(rest, n), rest);
}

template <class V>
inline void trace_wrapped(const float* U, const float* Vel, int32_t i, float hx0, float hy0, const trace_params& p,
                          trace_group* out)
{
    using r = typename V::reg;
    const r hx = V::ramp(hx0), hy = V::set1(hy0);
    const r X = V::sub(hx, V::mul(V::set1(p.kx), V::load(U + i)));
    const r Y = V::sub(hy, V::mul(V::set1(p.ky), V::load(Vel + i)));
    if (!V::all(V::both(V::abs_less(X, 4194304.0f), V::abs_less(Y, 4194304.0f)))) {
        float xs[V::width], ys[V::width];
        V::store(xs, X);
        V::store(ys, Y);
        bool adjacent = true;
        for (int32_t k = 0; k < V::width; ++k) {
            trace_wrapped_one(xs[k], ys[k], hx0 + float(k), hy0, p, out, k);
            adjacent = adjacent && out->right[k] == 1;
        }
        out->adjacent = adjacent;
        out->contiguous = false;
        return;
    }
    const r fx0 = floor_of<V>(X), fy0 = floor_of<V>(Y);
    V::store(out->fx, V::sub(X, fx0));
    V::store(out->fy, V::sub(Y, fy0));
    const r cols = V::set1(float(p.cols));
    const r x0 = wrap_whole<V>(fx0, float(p.cols));
    const r y0 = wrap_whole<V>(fy0, float(p.rows));
    const r y1 = V::select(V::equal(y0, V::set1(float(p.rows - 1))), V::set1(0.0f), V::add(y0, V::set1(1.0f)));
    const r top = V::add(x0, V::mul(y0, cols)), bottom = V::add(x0, V::mul(y1, cols));
    V::store_int(out->top, top);
    V::store_int(out->bottom, bottom);
    const typename V::mask last = V::equal(x0, V::set1(float(p.cols - 1)));
    V::store_int(out->right, V::select(last, V::set1(float(1 - p.cols)), V::set1(1.0f)));
    out->adjacent = V::none(last);
    out->contiguous = out->adjacent && V::lanes_equal(V::sub(top, V::ramp(0.0f))) &&
                      V::lanes_equal(V::sub(bottom, V::ramp(0.0f)));
}

template <class V>
inline typename V::reg bilinear(typename V::reg fx, typename V::reg fy, typename V::reg s00, typename V::reg s01,
                                typename V::reg s10, typename V::reg s11)
{
    using r = typename V::reg;
    const r one = V::set1(1.0f);
    const r gy = V::sub(one, fy);
    return V::add(V::mul(V::sub(one, fx), V::add(V::mul(gy, s00), V::mul(fy, s01))),
                  V::mul(fx, V::add(V::mul(gy, s10), V::mul(fy, s11))));
}

// The right samples next to the left ones: both in one load.
template <class V>
inline void interpolate_adjacent(const float* src, const trace_group& g, float* dst)
{
    typename V::reg s00, s10, s01, s11;
    V::gather_pairs(src, g.top, &s00, &s10);
    V::gather_pairs(src, g.bottom, &s01, &s11);
    V::store(dst, bilinear<V>(V::load(g.fx), V::load(g.fy), s00, s01, s10, s11));
}

inline void interpolate_one(const float* src, const trace_group& g, int32_t k, float* dst)
{
    const int32_t t = g.top[k], b = g.bottom[k], step = g.right[k];
    *dst = bilinear<lanes_1>(g.fx[k], g.fy[k], src[t], src[b], src[t + step], src[b + step]);
}

template <class V>
inline void advect_group(const float* const* src, float* const* dst, int32_t count, const float* U,
                         const float* Vel, int32_t x, int32_t y, const trace_params& p, bool wrap)
{
    const int32_t i = x + y * p.cols;
    trace_group g;
    if (wrap)
        trace_wrapped<V>(U, Vel, i, float(x), float(y), p, &g);
    else
        trace_clamped<V>(U, Vel, i, float(x), float(y), p, &g);
    for (int32_t s = 0; s < count; ++s) {
        if (g.contiguous) {
            // A calm stretch of fluid: the samples lie side by side as the cells do.
            const float* top = src[s] + g.top[0];
            const float* bottom = src[s] + g.bottom[0];
            V::store(dst[s] + i, bilinear<V>(V::load(g.fx), V::load(g.fy), V::load(top), V::load(bottom),
                                             V::load(top + 1), V::load(bottom + 1)));
        } else if (g.adjacent) {
            interpolate_adjacent<V>(src[s], g, dst[s] + i);
        } else {
            for (int32_t k = 0; k < V::width; ++k) interpolate_one(src[s], g, k, dst[s] + i + k);
        }
    }
}

template <class V>
void advect_span(const float* const* src, float* const* dst, int32_t count, const float* U, const float* Vel,
                 int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    const int32_t end = x + n;
    for (; x + V::width <= end; x += V::width) advect_group<V>(src, dst, count, U, Vel, x, y, p, wrap);
    for (; x < end; ++x) advect_group<lanes_1>(src, dst, count, U, Vel, x, y, p, wrap);
}

// The projection's passes between rows and the skewed layout work on blocks of
// W rows by W diagonals: in the block at rows y0 .. y0 + W - 1 and diagonals
// d0 .. d0 + W - 1, row y0 + k holds W side-by-side cells from column
// d0 - y0 - k, which a transpose turns into W pieces of diagonals.
//
// Covers columns x_lo .. x_hi of rows y_lo .. y_hi: whole blocks where they
// fit, single cells around them.
template <int32_t W, class block_fn, class cell_fn>
inline void cover_blocks(int32_t x_lo, int32_t x_hi, int32_t y_lo, int32_t y_hi, block_fn block, cell_fn cell)
{
    int32_t y0 = y_lo;
    for (; W > 1 && y0 + W - 1 <= y_hi; y0 += W) {
        const int32_t first = x_lo + y0 + W - 1;  // the first diagonal whole in these rows
        int32_t d0 = first;
        for (; d0 + W - 1 - y0 <= x_hi; d0 += W) block(y0, d0);
        for (int32_t y = y0; y < y0 + W; ++y) {
            const int32_t before = first - y <= x_hi ? first - y : x_hi + 1;
            for (int32_t x = x_lo; x < before; ++x) cell(x, y);
            for (int32_t x = d0 - y; x <= x_hi; ++x) cell(x, y);
        }
    }
    for (int32_t y = y0; y <= y_hi; ++y)
        for (int32_t x = x_lo; x <= x_hi; ++x) cell(x, y);
}

// The divergence of (U, V), written skewed into D; outside repeat mode only
// the inner cells, the only ones the relaxation reads.
template <class V>
void divergence_skewed(const float* U, const float* Vel, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                       bool wrap)
{
    using r = typename V::reg;
    const float fr = float(rows), fc = float(cols);
    auto one = [&](int32_t x, int32_t y) {
        const int32_t left = x == 0 ? cols - 1 : x - 1, right = x == cols - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows - 1 : y - 1, below = y == rows - 1 ? 0 : y + 1;
        D[offset[x + y] + y] = -0.5f * (U[right + y * cols] - U[left + y * cols]) / fr -
                               0.5f * (Vel[x + below * cols] - Vel[x + above * cols]) / fc;
    };
    auto block = [&](int32_t y0, int32_t d0) {
        r d[V::width];
        for (int32_t k = 0; k < V::width; ++k) {
            const int32_t i = (d0 - y0 - k) + (y0 + k) * cols;
            const r across = V::div(V::mul(V::set1(-0.5f), V::sub(V::load(U + i + 1), V::load(U + i - 1))), V::set1(fr));
            const r along =
                V::div(V::mul(V::set1(0.5f), V::sub(V::load(Vel + i + cols), V::load(Vel + i - cols))), V::set1(fc));
            d[k] = V::sub(across, along);
        }
        V::transpose(d);
        for (int32_t j = 0; j < V::width; ++j) V::store(D + offset[d0 + j] + y0, d[j]);
    };
    cover_blocks<V::width>(1, cols - 2, 1, rows - 2, block, one);
    if (!wrap) return;
    for (int32_t x = 0; x < cols; ++x) {
        one(x, 0);
        one(x, rows - 1);
    }
    for (int32_t y = 1; y < rows - 1; ++y) {
        one(0, y);
        one(cols - 1, y);
    }
}

// U -= cols / 2 (P right - P left), V -= rows / 2 (P below - P above), with P
// skewed; outside repeat mode the inner cells only.
template <class V>
void gradient_skewed(float* U, float* Vel, const float* P, const int32_t* offset, int32_t rows, int32_t cols, bool wrap)
{
    using r = typename V::reg;
    const float gx = 0.5f * float(cols), gy = 0.5f * float(rows);
    auto at = [&](int32_t x, int32_t y) { return offset[x + y] + y; };
    auto one = [&](int32_t x, int32_t y) {
        const int32_t left = x == 0 ? cols - 1 : x - 1, right = x == cols - 1 ? 0 : x + 1;
        const int32_t above = y == 0 ? rows - 1 : y - 1, below = y == rows - 1 ? 0 : y + 1;
        const int32_t i = x + y * cols;
        U[i] -= gx * (P[at(right, y)] - P[at(left, y)]);
        Vel[i] -= gy * (P[at(x, below)] - P[at(x, above)]);
    };
    auto block = [&](int32_t y0, int32_t d0) {
        // Along each diagonal the right and left neighbours lie on the diagonals
        // after and before at the same row, the lower and upper ones a row off.
        r across[V::width], along[V::width];
        for (int32_t j = 0; j < V::width; ++j) {
            const float* after = P + offset[d0 + j + 1] + y0;
            const float* before = P + offset[d0 + j - 1] + y0;
            across[j] = V::sub(V::load(after), V::load(before));
            along[j] = V::sub(V::load(after + 1), V::load(before - 1));
        }
        V::transpose(across);
        V::transpose(along);
        for (int32_t k = 0; k < V::width; ++k) {
            const int32_t i = (d0 - y0 - k) + (y0 + k) * cols;
            V::store(U + i, V::sub(V::load(U + i), V::mul(V::set1(gx), across[k])));
            V::store(Vel + i, V::sub(V::load(Vel + i), V::mul(V::set1(gy), along[k])));
        }
    };
    cover_blocks<V::width>(1, cols - 2, 1, rows - 2, block, one);
    if (!wrap) return;
    for (int32_t x = 0; x < cols; ++x) {
        one(x, 0);
        one(x, rows - 1);
    }
    for (int32_t y = 1; y < rows - 1; ++y) {
        one(0, y);
        one(cols - 1, y);
    }
}

template <class V>
void add_scaled_span(float* dst, const float* src, int32_t n, float k)
{
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width)
        V::store(dst + i, V::add(V::load(dst + i), V::mul(V::set1(k), V::load(src + i))));
    for (; i < n; ++i) dst[i] += k * src[i];
}

template <class V>
constexpr solver_kernels make_kernels(const char* name)
{
    return {name, diffuse_span<V>, divergence_skewed<V>, relax<V>, gradient_skewed<V>, advect_span<V>,
            add_scaled_span<V>};
}

}  // namespace
