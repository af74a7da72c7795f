// The satin colour mode. Every cell's dye slope displaces it by up to o cells;
// a cell of the picture gathers light from the cells of the window around it
// whose displaced points land near it, so light collects where many land.
//
// Written as a scatter: each source cell works out its slope and displaced point
// once and hands its contribution to the 2o targets of each row whose window
// holds it. Sources are visited rows outer, columns inner, so every target adds
// up its contributions in the very order a per-target gather would, and adding
// +0 where a source gives nothing leaves a sum as it was. The targets of a row
// are consecutive, so four, eight or sixteen are done at once where the
// processor allows.
#include "render/draw_frame.h"

#include "host/fast_sqrt.h"
#include "host/scratch_stack.h"
#include "render/draw_scene_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// Eight lanes need AVX and sixteen AVX-512, which not every processor of the
// SSE2 family has: those paths are compiled for them alone and chosen when the
// processor reports them. AVX-512 brings fused multiply-adds, which would round
// ex^2 + ey^2 once instead of twice; its functions are built without them.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SATIN_AVX 1
#define SATIN_AVX512 1
#define SATIN_NO_FMA optimize("fp-contract=off")
#endif

namespace {

// One source row: each source's displaced point and share t, with o sources of
// margin before the row and o + 4 after that give nothing (t = -infinity); and,
// for the target row at hand, each source's squared distance across rows.
struct source_row {
    float* px;
    float* py;
    float* t;
    float* ey2;
};

// Targets x .. x + lanes - 1 of the target row: every source of the row whose
// window holds the target, in ascending order.
inline void gather_lanes_scalar(float* out, int32_t x, int lanes, const source_row& s, int32_t o, float kk)
{
    for (int k = 0; k < lanes; ++k) {
        float sum = out[k];
        for (int32_t j = 0; j < 2 * o; ++j) {
            const int32_t xx = x + k - o + j;
            const float ex = s.px[xx] - static_cast<float>(x + k);
            const float dist = fast_sqrt(ex * ex + s.ey2[xx]);
            const float c = kk - dist + s.t[xx];
            sum += c > 0.0f ? c : 0.0f;
        }
        out[k] = sum;
    }
}

#if defined(__SSE2__)
// G groups of four targets from x on, side by side so that their sums, each a
// chain of additions, overlap in the processor.
template <int G>
inline void gather_lanes_vector(float* out, int32_t x, const source_row& s, int32_t o, float kk)
{
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(k_root_mask)));
    const __m128 vkk = _mm_set1_ps(kk), zero = _mm_setzero_ps();
    __m128 xs[G], sum[G];
    for (int g = 0; g < G; ++g) {
        xs[g] = _mm_add_ps(_mm_set1_ps(static_cast<float>(x + 4 * g)), _mm_setr_ps(0, 1, 2, 3));
        sum[g] = _mm_loadu_ps(out + 4 * g);
    }
    for (int32_t j = 0; j < 2 * o; ++j) {
        for (int g = 0; g < G; ++g) {
            const int32_t xx = x + 4 * g - o + j;  // lane k takes source xx + k
            const __m128 ex = _mm_sub_ps(_mm_loadu_ps(s.px + xx), xs[g]);
            const __m128 sq = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_loadu_ps(s.ey2 + xx));
            const __m128 dist = _mm_sqrt_ps(_mm_and_ps(sq, mask));
            const __m128 c = _mm_add_ps(_mm_sub_ps(vkk, dist), _mm_loadu_ps(s.t + xx));
            // max(c, 0) in this order is c where c > 0 and +0 otherwise, NaN included.
            sum[g] = _mm_add_ps(sum[g], _mm_max_ps(c, zero));
        }
    }
    for (int g = 0; g < G; ++g) _mm_storeu_ps(out + 4 * g, sum[g]);
}
#endif

#if defined(SATIN_AVX)
template <int G>
__attribute__((target("avx"))) inline void gather_lanes_avx(float* out, int32_t x, const source_row& s, int32_t o,
                                                             float kk)
{
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(k_root_mask)));
    const __m256 vkk = _mm256_set1_ps(kk), zero = _mm256_setzero_ps();
    __m256 xs[G], sum[G];
    for (int g = 0; g < G; ++g) {
        xs[g] = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x + 8 * g)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        sum[g] = _mm256_loadu_ps(out + 8 * g);
    }
    for (int32_t j = 0; j < 2 * o; ++j) {
        for (int g = 0; g < G; ++g) {
            const int32_t xx = x + 8 * g - o + j;
            const __m256 ex = _mm256_sub_ps(_mm256_loadu_ps(s.px + xx), xs[g]);
            const __m256 sq = _mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_loadu_ps(s.ey2 + xx));
            const __m256 dist = _mm256_sqrt_ps(_mm256_and_ps(sq, mask));
            const __m256 c = _mm256_add_ps(_mm256_sub_ps(vkk, dist), _mm256_loadu_ps(s.t + xx));
            sum[g] = _mm256_add_ps(sum[g], _mm256_max_ps(c, zero));
        }
    }
    for (int g = 0; g < G; ++g) _mm256_storeu_ps(out + 8 * g, sum[g]);
}

// Targets x on of one target row, sixteen at a time, then eight; the first
// target left.
__attribute__((target("avx"))) int32_t gather_row_avx(float* out, int32_t x, int32_t cols, const source_row& s,
                                                      int32_t o, float kk)
{
    for (; x + 16 <= cols; x += 16) gather_lanes_avx<2>(out + x, x, s, o, kk);
    for (; x + 8 <= cols; x += 8) gather_lanes_avx<1>(out + x, x, s, o, kk);
    return x;
}

bool processor_has_avx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

// Each source's squared distance across rows to target row y, eight at a time.
__attribute__((target("avx"))) void fill_ey2_avx(float* ey2, const float* py, int32_t count, float y)
{
    const __m256 vy = _mm256_set1_ps(y);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 ey = _mm256_sub_ps(_mm256_loadu_ps(py + i), vy);
        _mm256_storeu_ps(ey2 + i, _mm256_mul_ps(ey, ey));
    }
    for (; i < count; ++i) {
        const float ey = py[i] - y;
        ey2[i] = ey * ey;
    }
}
#endif

#if defined(SATIN_AVX512)
// As gather_lanes_avx, sixteen targets a group. The zero-masking forms of the
// root and the maximum, with every lane kept, are the plain instructions.
template <int G>
__attribute__((target("avx512f"), SATIN_NO_FMA)) inline void gather_lanes_512(float* out, int32_t x,
                                                                              const source_row& s, int32_t o, float kk)
{
    const __mmask16 all = 0xFFFF;
    const __m512i mask = _mm512_set1_epi32(static_cast<int>(k_root_mask));
    const __m512 vkk = _mm512_set1_ps(kk), zero = _mm512_setzero_ps();
    const __m512 lane = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512 xs[G], sum[G];
    for (int g = 0; g < G; ++g) {
        xs[g] = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(x + 16 * g)), lane);
        sum[g] = _mm512_loadu_ps(out + 16 * g);
    }
    for (int32_t j = 0; j < 2 * o; ++j) {
        for (int g = 0; g < G; ++g) {
            const int32_t xx = x + 16 * g - o + j;
            const __m512 ex = _mm512_sub_ps(_mm512_loadu_ps(s.px + xx), xs[g]);
            const __m512 sq = _mm512_add_ps(_mm512_mul_ps(ex, ex), _mm512_loadu_ps(s.ey2 + xx));
            const __m512 masked = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(sq), mask));
            const __m512 dist = _mm512_maskz_sqrt_ps(all, masked);
            const __m512 c = _mm512_add_ps(_mm512_sub_ps(vkk, dist), _mm512_loadu_ps(s.t + xx));
            sum[g] = _mm512_add_ps(sum[g], _mm512_maskz_max_ps(all, c, zero));
        }
    }
    for (int g = 0; g < G; ++g) _mm512_storeu_ps(out + 16 * g, sum[g]);
}

// One target row, thirty-two targets at a time, then sixteen; the first target left.
__attribute__((target("avx512f"), SATIN_NO_FMA)) int32_t gather_row_512(float* out, int32_t cols, const source_row& s,
                                                                       int32_t o, float kk)
{
    int32_t x = 0;
    for (; x + 32 <= cols; x += 32) gather_lanes_512<2>(out + x, x, s, o, kk);
    for (; x + 16 <= cols; x += 16) gather_lanes_512<1>(out + x, x, s, o, kk);
    return x;
}

bool processor_has_avx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

// The sources of row yy: slope, displaced point and share of each.
void fill_source_row(const fluid_grid* g, int32_t yy, int32_t o, float kk, const source_row& s)
{
    const int32_t cols = g->cols;
    const float* p = g->channel[0] + static_cast<int64_t>(yy) * cols;
    const float* below = p + cols;
    const float share = 0.001f * kk;
    int32_t xx = 0;
#if defined(__SSE2__)
    // dx^2 + dy^2 + 0.01 is a normal number, so the masked root is fast_sqrt's.
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(k_root_mask)));
    const __m128 tenth2 = _mm_set1_ps(0.01f), vo = _mm_set1_ps(static_cast<float>(o)), vshare = _mm_set1_ps(share);
    const __m128 vy = _mm_set1_ps(static_cast<float>(yy)), lane = _mm_setr_ps(0, 1, 2, 3);
    for (; xx + 4 < cols; xx += 4) {
        const __m128 P = _mm_loadu_ps(p + xx);
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(p + xx + 1), P);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(below + xx), P);
        const __m128 L = _mm_sqrt_ps(
            _mm_and_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), tenth2), mask));
        const __m128 vx = _mm_add_ps(_mm_set1_ps(static_cast<float>(xx)), lane);
        _mm_storeu_ps(s.px + xx, _mm_add_ps(vx, _mm_div_ps(_mm_mul_ps(vo, dx), L)));
        _mm_storeu_ps(s.py + xx, _mm_add_ps(vy, _mm_div_ps(_mm_mul_ps(vo, dy), L)));
        _mm_storeu_ps(s.t + xx, _mm_mul_ps(vshare, _mm_add_ps(L, P)));
    }
#endif
    for (; xx + 1 < cols; ++xx) {
        const float P = p[xx];
        const float dx = p[xx + 1] - P;
        const float dy = below[xx] - P;
        const float L = fast_sqrt(dx * dx + dy * dy + 0.01f);
        s.px[xx] = static_cast<float>(xx) + static_cast<float>(o) * dx / L;
        s.py[xx] = static_cast<float>(yy) + static_cast<float>(o) * dy / L;
        s.t[xx] = share * (L + P);
    }
}

}  // namespace

int32_t satin_source_row_size(int32_t cols, int32_t o) { return cols + 2 * o + 4; }

int satin_lanes_available(int lanes)
{
    (void)lanes;  // without SSE2 there is only one lane
#if defined(SATIN_AVX512)
    if (lanes >= 16 && processor_has_avx512()) return 16;
#endif
#if defined(SATIN_AVX)
    if (lanes >= 8 && processor_has_avx()) return 8;
#endif
#if defined(__SSE2__)
    if (lanes >= 4) return 4;
#endif
    return 1;
}

void satin_gather(const fluid_grid* g, int32_t o, float kk, float* B, float* work, int lanes)
{
    lanes = satin_lanes_available(lanes);
    const int32_t rows = g->rows, cols = g->cols;
    const int32_t span = satin_source_row_size(cols, o);
    source_row s{work + o, work + span + o, work + 2 * span + o, work + 3 * span + o};
    for (int32_t i = 0; i < 4 * span; ++i) work[i] = 0.0f;
    // The last column gives no source, nor do the margins.
    for (int32_t i = -o; i < span - o; ++i) s.t[i] = -INFINITY;

    // Source (xx, yy) lies in the window of target (x, y) when
    // max(y - o, 0) <= yy < min(y + o, rows - 1), the same across. Taking source
    // rows in order and, for each target, the sources of a row in order adds
    // every target's contributions in the order of the sources.
    for (int32_t yy = 0; yy + 1 < rows; ++yy) {
        fill_source_row(g, yy, o, kk, s);
        const int32_t y_lo = std::max(yy - o + 1, 0), y_hi = std::min(yy + o, rows - 1);
        for (int32_t y = y_lo; y <= y_hi; ++y) {
            const float fy = static_cast<float>(y);
#if defined(SATIN_AVX)
            if (lanes >= 8) fill_ey2_avx(s.ey2 - o, s.py - o, span, fy);
            else
#endif
                for (int32_t i = -o; i < span - o; ++i) {
                    const float ey = s.py[i] - fy;
                    s.ey2[i] = ey * ey;
                }
            float* out = B + static_cast<int64_t>(y) * cols;
            int32_t x = 0;
#if defined(SATIN_AVX512)
            if (lanes == 16) x = gather_row_512(out, cols, s, o, kk);
#endif
#if defined(SATIN_AVX)
            if (lanes >= 8) x = gather_row_avx(out, x, cols, s, o, kk);
#endif
#if defined(__SSE2__)
            if (lanes >= 4) {
                for (; x + 16 <= cols; x += 16) gather_lanes_vector<4>(out + x, x, s, o, kk);
                for (; x + 4 <= cols; x += 4) gather_lanes_vector<1>(out + x, x, s, o, kk);
            }
#endif
            gather_lanes_scalar(out + x, x, cols - x, s, o, kk);
        }
    }
}

uint32_t* satin_light_push(const scene_state* scene, uint32_t* size_out)
{
    *size_out = 0;
    const fluid_grid* g = scene->grid;
    const int32_t rows = g->rows, cols = g->cols;
    const uint32_t n = scene->vertex_count;
    const int32_t o = static_cast<int32_t>(n / 28000) + 2;
    const float kk = 255.0f / static_cast<float>((2 * o + 1) * (2 * o + 1));
    // One real per cell, then the four arrays of one source row.
    const uint64_t bytes = (static_cast<uint64_t>(n) + 4ull * satin_source_row_size(cols, o)) * 4;
    if (bytes >= k_scratch_capacity) return nullptr;
    const uint32_t size = static_cast<uint32_t>(bytes);
    float* B = static_cast<float*>(scratch_push(size));
    if (!B) return nullptr;
    std::memset(B, 0, static_cast<std::size_t>(n) * 4);

    satin_gather(g, o, kk, B, B + n, 16);

    // Into the grey to write, in place: 4 (B - (255 - 63 o)) clamped to 0 .. 255
    // and truncated (NaN to 0); the border cells are marked to keep their
    // specular colour.
    const float floor_level = static_cast<float>(255 - 63 * o);
    uint32_t* light = static_cast<uint32_t*>(static_cast<void*>(B));
    for (int32_t y = 0; y < rows; ++y) {
        const int64_t row = static_cast<int64_t>(y) * cols;
        if (y == 0 || y == rows - 1) {
            for (int32_t x = 0; x < cols; ++x) light[row + x] = k_satin_border;
            continue;
        }
        int32_t x = 1;
#if defined(__SSE2__)
        // max(v, 0) then min(., 255), in these orders, is the clamp with NaN to 0.
        const __m128 level = _mm_set1_ps(floor_level), four = _mm_set1_ps(4.0f);
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
        for (; x + 4 < cols; x += 4) {
            const __m128 v = _mm_mul_ps(four, _mm_sub_ps(_mm_loadu_ps(B + row + x), level));
            const __m128i byte = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top));
            const __m128i grey = _mm_or_si128(_mm_or_si128(byte, _mm_slli_epi32(byte, 8)), _mm_slli_epi32(byte, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(light + row + x), grey);
        }
#endif
        for (; x + 1 < cols; ++x) {
            const float v = 4.0f * (B[row + x] - floor_level);
            const uint32_t byte = v > 0.0f ? (v < 255.0f ? static_cast<uint32_t>(v) : 255u) : 0u;
            light[row + x] = grey_word(static_cast<uint8_t>(byte));
        }
        light[row] = light[row + cols - 1] = k_satin_border;
    }
    *size_out = size;
    return light;
}
