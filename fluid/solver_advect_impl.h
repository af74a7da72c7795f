// The advection over a lane type V: back-trace a group of cells of one row,
// then take the bilinear sample of every array carried by the same field.
// Internal to each file that includes it, like the other loops.
#pragma once

#include "fluid/solver_kernels.h"
#include "fluid/solver_lanes.h"

namespace {

// The arrays one field carries: one or two known when compiled, or up to
// k_max_carried.
constexpr int32_t k_max_carried = 8;
template <int32_t N>
struct carried {
    const float* src[N];
    float* dst[N];
    static constexpr int32_t count = N;
};
template <>
struct carried<0> {
    const float* src[k_max_carried];
    float* dst[k_max_carried];
    int32_t count;
};

// Calls row(a) with the count arrays as a carried: one or two known when
// compiled, more (up to k_max_carried) counted.
template <class row_fn>
inline void with_carried(const float* const* src, float* const* dst, int32_t count, row_fn row)
{
    if (count == 1) {
        row(carried<1>{{src[0]}, {dst[0]}});
    } else if (count == 2) {
        row(carried<2>{{src[0], src[1]}, {dst[0], dst[1]}});
    } else {
        carried<0> a;
        a.count = count;
        for (int32_t s = 0; s < count; ++s) {
            a.src[s] = src[s];
            a.dst[s] = dst[s];
        }
        row(a);
    }
}

// Where a group of cells came from: the fractions, and the indices of the left
// samples in the two source rows as reals (exact: the fast loops serve grids of
// fewer than 2^24 cells).
template <class V>
struct traced {
    typename V::reg fx, fy, top, bottom, right;
    bool adjacent;    // every right sample next to its left one
    bool contiguous;  // and the left samples side by side in both rows, as the cells are
};

// The same, one value per lane, for the groups that need their samples one by one.
struct traced_lanes {
    int32_t top[16], bottom[16], right[16];
    float fx[16], fy[16];
};

// The clamp of the closed border modes; a NaN position stays at its cell.
template <class V>
inline typename V::reg clamp_trace(typename V::reg p, typename V::reg home, float hi)
{
    p = V::select(V::ordered(p), p, home);
    return V::min(V::max(p, V::set1(0.5f)), V::set1(hi));
}

template <class V>
inline traced<V> trace_clamped(const float* U, const float* Vel, int32_t i, float hx0, float hy0,
                               const trace_params& p)
{
    using r = typename V::reg;
    const r hx = V::ramp(hx0), hy = V::set1(hy0);
    const r X = clamp_trace<V>(V::sub(hx, V::mul(V::set1(p.kx), V::load(U + i))), hx, float(p.cols) - 1.5f);
    const r Y = clamp_trace<V>(V::sub(hy, V::mul(V::set1(p.ky), V::load(Vel + i))), hy, float(p.rows) - 1.5f);
    const r x0 = V::truncate(X), y0 = V::truncate(Y);
    traced<V> t;
    t.fx = V::sub(X, x0);
    t.fy = V::sub(Y, y0);
    t.top = V::add(x0, V::mul(y0, V::set1(float(p.cols))));
    t.bottom = V::add(t.top, V::set1(float(p.cols)));
    t.right = V::set1(1.0f);
    t.adjacent = true;
    t.contiguous = V::lanes_equal(V::sub(t.top, V::ramp(0.0f)));
    return t;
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

// False when a position is too far out (or not a number) for the lanes; the
// caller then traces the group lane by lane.
template <class V>
inline bool trace_wrapped(const float* U, const float* Vel, int32_t i, float hx0, float hy0, const trace_params& p,
                          traced<V>* t, float* X_out, float* Y_out)
{
    using r = typename V::reg;
    const r hx = V::ramp(hx0), hy = V::set1(hy0);
    const r X = V::sub(hx, V::mul(V::set1(p.kx), V::load(U + i)));
    const r Y = V::sub(hy, V::mul(V::set1(p.ky), V::load(Vel + i)));
    if (!V::all(V::both(V::abs_less(X, 4194304.0f), V::abs_less(Y, 4194304.0f)))) {
        V::store(X_out, X);
        V::store(Y_out, Y);
        return false;
    }
    const r fx0 = floor_of<V>(X), fy0 = floor_of<V>(Y);
    t->fx = V::sub(X, fx0);
    t->fy = V::sub(Y, fy0);
    const r cols = V::set1(float(p.cols));
    const r x0 = wrap_whole<V>(fx0, float(p.cols));
    const r y0 = wrap_whole<V>(fy0, float(p.rows));
    const r y1 = V::select(V::equal(y0, V::set1(float(p.rows - 1))), V::set1(0.0f), V::add(y0, V::set1(1.0f)));
    t->top = V::add(x0, V::mul(y0, cols));
    t->bottom = V::add(x0, V::mul(y1, cols));
    const typename V::mask last = V::equal(x0, V::set1(float(p.cols - 1)));
    t->right = V::select(last, V::set1(float(1 - p.cols)), V::set1(1.0f));
    t->adjacent = V::none(last);
    t->contiguous = t->adjacent && V::lanes_equal(V::sub(t->top, V::ramp(0.0f))) &&
                    V::lanes_equal(V::sub(t->bottom, V::ramp(0.0f)));
    return true;
}

inline void trace_wrapped_one(float X, float Y, float hx, float hy, const trace_params& p, traced_lanes* out,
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
inline typename V::reg bilinear(typename V::reg fx, typename V::reg fy, typename V::reg s00, typename V::reg s01,
                                typename V::reg s10, typename V::reg s11)
{
    using r = typename V::reg;
    const r one = V::set1(1.0f);
    const r gy = V::sub(one, fy);
    return V::add(V::mul(V::sub(one, fx), V::add(V::mul(gy, s00), V::mul(fy, s01))),
                  V::mul(fx, V::add(V::mul(gy, s10), V::mul(fy, s11))));
}

inline float sample_one(const float* src, const traced_lanes& t, int32_t k)
{
    const int32_t top = t.top[k], bottom = t.bottom[k], step = t.right[k];
    return bilinear<lanes_1>(t.fx[k], t.fy[k], src[top], src[bottom], src[top + step], src[bottom + step]);
}

template <class V>
__attribute__((always_inline)) inline void advect_group(const float* const* src, float* const* dst, int32_t count, const float* U,
                         const float* Vel, int32_t x, int32_t y, const trace_params& p, bool wrap)
{
    const int32_t i = x + y * p.cols;
    traced<V> t;
    traced_lanes lanes;
    float X[V::width], Y[V::width];
    if (!wrap) {
        t = trace_clamped<V>(U, Vel, i, float(x), float(y), p);
    } else if (!trace_wrapped<V>(U, Vel, i, float(x), float(y), p, &t, X, Y)) {
        // Some position far out: the whole group lane by lane.
        for (int32_t k = 0; k < V::width; ++k) trace_wrapped_one(X[k], Y[k], float(x + k), float(y), p, &lanes, k);
        for (int32_t s = 0; s < count; ++s)
            for (int32_t k = 0; k < V::width; ++k) dst[s][i + k] = sample_one(src[s], lanes, k);
        return;
    }
    if (t.contiguous) {
        // A calm stretch of fluid: the samples lie side by side as the cells do.
        const int32_t top = int32_t(V::first(t.top)), bottom = int32_t(V::first(t.bottom));
        for (int32_t s = 0; s < count; ++s) {
            const float* a = src[s] + top;
            const float* b = src[s] + bottom;
            V::store(dst[s] + i, bilinear<V>(t.fx, t.fy, V::load(a), V::load(b), V::load(a + 1), V::load(b + 1)));
        }
        return;
    }
    V::store_int(lanes.top, t.top);
    V::store_int(lanes.bottom, t.bottom);
    if (t.adjacent) {
        // The right samples next to the left ones: both in one load.
        for (int32_t s = 0; s < count; ++s) {
            typename V::reg s00, s10, s01, s11;
            V::gather_pairs(src[s], lanes.top, &s00, &s10);
            V::gather_pairs(src[s], lanes.bottom, &s01, &s11);
            V::store(dst[s] + i, bilinear<V>(t.fx, t.fy, s00, s01, s10, s11));
        }
        return;
    }
    V::store_int(lanes.right, t.right);
    V::store(lanes.fx, t.fx);
    V::store(lanes.fy, t.fy);
    for (int32_t s = 0; s < count; ++s)
        for (int32_t k = 0; k < V::width; ++k) dst[s][i + k] = sample_one(src[s], lanes, k);
}

template <class V>
void advect_span(const float* const* src, float* const* dst, int32_t count, const float* U, const float* Vel,
                 int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap)
{
    const int32_t end = x + n;
    for (; x + V::width <= end; x += V::width) advect_group<V>(src, dst, count, U, Vel, x, y, p, wrap);
    for (; x < end; ++x) advect_group<lanes_1>(src, dst, count, U, Vel, x, y, p, wrap);
}

}  // namespace
