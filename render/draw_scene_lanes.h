// The colour modes' arithmetic several cells at a time. No include guard on
// purpose: draw_scene_lanes.cpp includes this file once per instruction set,
// inside a namespace of its own, with DRAW_LANES 4 (SSE2) or 8 (AVX2, compiled
// for that set alone and chosen only when the processor has it).
//
// Every lane does the very operations of the one-cell rules in
// draw_scene_kernels.h, in the same order and without fused multiply-adds, so
// its bytes are theirs; a lane whose input the shortcut does not cover (a hue
// that needs fmod, a non-finite square, a velocity angle too close to a step
// of the bytes) is handed to the one-cell rule.

#if DRAW_LANES == 8
using vf = __m256;
using vi = __m256i;
inline vf f_load(const float* p) { return _mm256_loadu_ps(p); }
inline void f_store(float* p, vf a) { _mm256_storeu_ps(p, a); }
inline vf f_set(float x) { return _mm256_set1_ps(x); }
inline vf f_add(vf a, vf b) { return _mm256_add_ps(a, b); }
inline vf f_sub(vf a, vf b) { return _mm256_sub_ps(a, b); }
inline vf f_mul(vf a, vf b) { return _mm256_mul_ps(a, b); }
inline vf f_div(vf a, vf b) { return _mm256_div_ps(a, b); }
inline vf f_sqrt(vf a) { return _mm256_sqrt_ps(a); }
inline vf f_rcp(vf a) { return _mm256_rcp_ps(a); }  // within 1.5 x 2^-12 of 1 / a
// a < b ? a : b, so a NaN in either gives b.
inline vf f_min(vf a, vf b) { return _mm256_min_ps(a, b); }
inline vf f_max(vf a, vf b) { return _mm256_max_ps(a, b); }
inline vf f_and(vf a, vf b) { return _mm256_and_ps(a, b); }
inline vf f_or(vf a, vf b) { return _mm256_or_ps(a, b); }
inline vf f_xor(vf a, vf b) { return _mm256_xor_ps(a, b); }
inline vf f_andnot(vf a, vf b) { return _mm256_andnot_ps(a, b); }  // ~a & b
inline vf f_gt(vf a, vf b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline vf f_ge(vf a, vf b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline vf f_lt(vf a, vf b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline vf f_le(vf a, vf b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
inline int f_bits(vf mask) { return _mm256_movemask_ps(mask); }
inline vi f_trunc(vf a) { return _mm256_cvttps_epi32(a); }  // out of range and NaN give 0x80000000
inline vf i_float(vi a) { return _mm256_cvtepi32_ps(a); }
inline vf i_as_f(vi a) { return _mm256_castsi256_ps(a); }
inline vi f_as_i(vf a) { return _mm256_castps_si256(a); }
inline vi i_set(int32_t x) { return _mm256_set1_epi32(x); }
inline vi i_and(vi a, vi b) { return _mm256_and_si256(a, b); }
inline vi i_or(vi a, vi b) { return _mm256_or_si256(a, b); }
inline vi i_andnot(vi a, vi b) { return _mm256_andnot_si256(a, b); }
inline vi i_eq(vi a, vi b) { return _mm256_cmpeq_epi32(a, b); }
inline vi i_sra(vi a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline vi i_shl8(vi a) { return _mm256_slli_epi32(a, 8); }
inline vi i_shl16(vi a) { return _mm256_slli_epi32(a, 16); }
inline void i_store(uint32_t* p, vi a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
inline vf f_select(vf mask, vf a, vf b) { return _mm256_blendv_ps(b, a, mask); }
// The entries of an eight-word table picked by lane, and shifts by lane.
inline vi i_table(const int32_t* table, vi index)
{
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table)), index);
}
inline vi i_shlv(vi a, vi n) { return _mm256_sllv_epi32(a, n); }
#else
using vf = __m128;
using vi = __m128i;
inline vf f_load(const float* p) { return _mm_loadu_ps(p); }
inline void f_store(float* p, vf a) { _mm_storeu_ps(p, a); }
inline vf f_set(float x) { return _mm_set1_ps(x); }
inline vf f_add(vf a, vf b) { return _mm_add_ps(a, b); }
inline vf f_sub(vf a, vf b) { return _mm_sub_ps(a, b); }
inline vf f_mul(vf a, vf b) { return _mm_mul_ps(a, b); }
inline vf f_div(vf a, vf b) { return _mm_div_ps(a, b); }
inline vf f_sqrt(vf a) { return _mm_sqrt_ps(a); }
inline vf f_rcp(vf a) { return _mm_rcp_ps(a); }
inline vf f_min(vf a, vf b) { return _mm_min_ps(a, b); }
inline vf f_max(vf a, vf b) { return _mm_max_ps(a, b); }
inline vf f_and(vf a, vf b) { return _mm_and_ps(a, b); }
inline vf f_or(vf a, vf b) { return _mm_or_ps(a, b); }
inline vf f_xor(vf a, vf b) { return _mm_xor_ps(a, b); }
inline vf f_andnot(vf a, vf b) { return _mm_andnot_ps(a, b); }
inline vf f_gt(vf a, vf b) { return _mm_cmpgt_ps(a, b); }
inline vf f_ge(vf a, vf b) { return _mm_cmpge_ps(a, b); }
inline vf f_lt(vf a, vf b) { return _mm_cmplt_ps(a, b); }
inline vf f_le(vf a, vf b) { return _mm_cmple_ps(a, b); }
inline int f_bits(vf mask) { return _mm_movemask_ps(mask); }
inline vi f_trunc(vf a) { return _mm_cvttps_epi32(a); }
inline vf i_float(vi a) { return _mm_cvtepi32_ps(a); }
inline vf i_as_f(vi a) { return _mm_castsi128_ps(a); }
inline vi f_as_i(vf a) { return _mm_castps_si128(a); }
inline vi i_set(int32_t x) { return _mm_set1_epi32(x); }
inline vi i_and(vi a, vi b) { return _mm_and_si128(a, b); }
inline vi i_or(vi a, vi b) { return _mm_or_si128(a, b); }
inline vi i_andnot(vi a, vi b) { return _mm_andnot_si128(a, b); }
inline vi i_eq(vi a, vi b) { return _mm_cmpeq_epi32(a, b); }
inline vi i_sra(vi a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
inline vi i_shl8(vi a) { return _mm_slli_epi32(a, 8); }
inline vi i_shl16(vi a) { return _mm_slli_epi32(a, 16); }
inline void i_store(uint32_t* p, vi a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
inline vf f_select(vf mask, vf a, vf b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
#endif

constexpr int k_lanes = DRAW_LANES;
constexpr int k_all_lanes = (1 << k_lanes) - 1;

inline int lowest_bit(int bits)
{
#if defined(__GNUC__)
    return __builtin_ctz(static_cast<unsigned>(bits));
#else
    int j = 0;
    while (!(bits & (1 << j))) ++j;
    return j;
#endif
}

inline vi i_select(vi mask, vi a, vi b) { return f_as_i(f_select(i_as_f(mask), i_as_f(a), i_as_f(b))); }
// low_byte: the low 8 bits of the truncated value. Past 2^31 the conversion
// gives 0x80000000, whose low byte is 0 as the bytes of such reals are.
inline vi f_low_byte(vf a) { return i_and(f_trunc(a), i_set(0xFF)); }
// Three bytes, blue lowest, into a colour word without alpha.
inline vi i_bgr(vi b, vi g, vi r) { return i_or(i_or(b, i_shl8(g)), i_shl16(r)); }
inline vi i_grey(vi x) { return i_bgr(x, x, x); }

// fmod(hue, 359) for |hue| < 718, where it is hue, hue - 359 or hue + 359,
// each exact; *turn tells which (0, 1 for hue - 359, 2 for hue + 359).
inline vf wrap_lanes(vf hue, vi* turn)
{
    const vf up = f_ge(hue, f_set(359.0f)), down = f_le(hue, f_set(-359.0f));
    *turn = i_or(i_and(f_as_i(up), i_set(1)), i_and(f_as_i(down), i_set(2)));
    return f_select(up, f_sub(hue, f_set(359.0f)), f_select(down, f_add(hue, f_set(359.0f)), hue));
}

// The steps of hue_bytes for a wrapped hue: the sector and the bytes V, Q, T
// with v = 255 x value.
struct hue_steps {
    vf h;
    vi s, V, Q, T;
};

inline hue_steps hue_steps_of(vf wrapped, vf v)
{
    hue_steps st;
    st.h = f_div(wrapped, f_set(60.0f));
    st.s = f_trunc(st.h);
    const vf f = f_sub(st.h, i_float(st.s));
    st.V = f_low_byte(v);
    st.Q = f_low_byte(f_mul(v, f_sub(f_set(1.0f), f)));
    st.T = f_low_byte(f_mul(v, f));
    return st;
}

// The colour word of sectors 0 to 5 from the bytes V, Q, T of hue_bytes (or
// any function of them, as long as P = 0 stays 0); by sector, blue green red
// are 0 V T P, 1 Q V P, 2 P V T, 3 P Q V, 4 T P V, 5 V P Q.
inline vi hue_word(vi s, vi V, vi Q, vi T)
{
#if DRAW_LANES == 8
    // V goes to the byte of its sector's table entry, and so does T in the
    // even sectors and Q in the odd ones.
    alignas(32) static const int32_t v_shift[8] = {0, 8, 8, 16, 16, 0, 0, 0};
    alignas(32) static const int32_t x_shift[8] = {8, 0, 16, 8, 0, 16, 0, 0};
    const vi odd = i_eq(i_and(s, i_set(1)), i_set(1));
    return i_or(i_shlv(V, i_table(v_shift, s)), i_shlv(i_select(odd, Q, T), i_table(x_shift, s)));
#else
    const vi P = i_set(0);
    const vi s0 = i_eq(s, i_set(0)), s1 = i_eq(s, i_set(1)), s2 = i_eq(s, i_set(2));
    const vi s3 = i_eq(s, i_set(3)), s4 = i_eq(s, i_set(4));
    const vi b = i_select(s1, Q, i_select(s4, T, i_select(i_or(s2, s3), P, V)));
    const vi g = i_select(s0, T, i_select(s3, Q, i_select(i_or(s1, s2), V, P)));
    const vi r = i_select(s2, T, i_select(i_or(s0, s1), P, i_select(i_or(s3, s4), V, Q)));
    return i_bgr(b, g, r);
#endif
}

inline vi hue_word(const hue_steps& st) { return hue_word(st.s, st.V, st.Q, st.T); }

// Calls cell(j) for every lane j set in `bits`, lowest first.
template <class F>
inline void each_lane(int bits, F cell)
{
    for (; bits; bits &= bits - 1) cell(lowest_bit(bits));
}

// Highlights: the shade and light words of cells k .. k + k_lanes - 1.
inline void highlights_lanes(const float* sx, const float* sy, int shift, uint32_t* diffuse, uint32_t* specular)
{
    // fast_sqrt of a finite number of 0.04 or more is the root of that number
    // with its low 8 bits cleared.
    const vf mask = i_as_f(i_set(static_cast<int32_t>(k_root_mask)));
    const vf a = f_mul(f_set(0.001f), f_load(sx)), b = f_mul(f_set(0.001f), f_load(sy));
    const vf q = f_add(f_add(f_mul(a, a), f_mul(b, b)), f_set(0.04f));
    const vf L = f_sqrt(f_and(q, mask));
    const vi shade =
        i_sra(f_trunc(f_mul(f_add(f_set(1.0f), f_div(f_set(0.2f), L)), f_set(127.0f))), shift);
    const vf s = f_div(f_mul(f_set(-255.0f), f_add(a, b)), L);
    const vi light = i_and(f_low_byte(s), f_as_i(f_gt(s, f_set(0.0f))));
    i_store(diffuse, i_grey(i_and(shade, i_set(0xFF))));
    i_store(specular, i_grey(light));
    // fast_sqrt of infinity or NaN is a large finite number: those lanes go the one-cell way.
    each_lane(~f_bits(f_lt(q, f_set(INFINITY))) & k_all_lanes,
              [&](int j) { highlights_cell(sx[j], sy[j], shift, diffuse + j, specular + j); });
}

// Density and wheel: hue_bytes(scale x hue, value, or 1 without values).
inline void hue_words_lanes(const float* hue_in, float scale, const float* value, uint32_t* word, uint32_t* keep)
{
    const vf hue = f_mul(f_set(scale), f_load(hue_in));
    const vf v = f_mul(f_set(255.0f), value ? f_min(f_set(1.0f), f_load(value)) : f_set(1.0f));
    vi turn;
    const hue_steps st = hue_steps_of(wrap_lanes(hue, &turn), v);
    // Wrapped hues are below 359, so h < 6; h > -1 has a sector.
    const vi has = f_as_i(f_gt(st.h, f_set(-1.0f)));
    i_store(word, i_and(hue_word(st), has));
    i_store(keep, i_or(i_set(static_cast<int32_t>(k_write_rgb)), i_andnot(has, i_set(k_rgb_bits))));
    const int near = f_bits(f_lt(f_andnot(f_set(-0.0f), hue), f_set(718.0f)));
    each_lane(~near & k_all_lanes, [&](int j) {
        hue_cell(scale * hue_in[j], value ? value[j] : 1.0f, word + j, keep + j);
    });
}
// Velocity. The angle comes from a short polynomial within k_angle_slack of
// atan2's, and from it h, the hue over 60 that hue_bytes divides out, within
// k_h_slack of the h of atan2's angle. The steps of the bytes after h (the
// sector, Q and T) only ever grow or only ever shrink with h inside a sector,
// so they are worked out at both ends of h's interval; where the ends differ
// (h could fall on either side of a step), where the hue is too near 359 to
// tell whether it wraps, or where the flow is not finite, the lane takes the
// one-cell rule with atan2 itself.
//
// Two passes over up to a run of cells, the angles and then the bytes, so that
// the long chain of each overlaps other lanes' work.
inline void velocity_chunk(const float* U, const float* V, int32_t n, uint32_t* diffuse, uint32_t* specular)
{
    alignas(32) float angle[k_slope_run], scale[k_slope_run], lit_mask[k_slope_run];
    int lit_bits[k_slope_run / k_lanes], sure_bits[k_slope_run / k_lanes];
    const vf sign = f_set(-0.0f), one = f_set(1.0f);
    for (int32_t k = 0; k < n; k += k_lanes) {
        const vf u = f_load(U + k), v = f_load(V + k);
        const vf speed2 = f_add(f_mul(u, u), f_mul(v, v));
        const vf kk = f_mul(f_set(10.0f), f_min(f_set(0.1f), speed2));  // std::min(speed2, 0.1f)
        i_store(diffuse + k, i_grey(f_low_byte(f_mul(f_set(255.0f), f_sub(one, kk)))));
        f_store(scale + k, kk);
        const vf lit = f_gt(speed2, f_set(0.01f));
        f_store(lit_mask + k, lit);
        lit_bits[k / k_lanes] = f_bits(lit);

        // atan(t) for t = small / big in 0 .. 1; past tan(pi/8) as pi/4 + atan(x)
        // with x = (t - 1) / (t + 1) = (small - big) / (small + big). The
        // quotient needs no more than the polynomial's own accuracy: a
        // reciprocal estimate and a Newton step.
        const vf au = f_andnot(sign, u), av = f_andnot(sign, v);
        const vf big = f_max(au, av), small = f_min(au, av);
        sure_bits[k / k_lanes] = f_bits(f_lt(big, f_set(INFINITY)));
        const vf upper = f_gt(small, f_mul(f_set(0.41421356f), big));
        const vf den = f_select(upper, f_add(small, big), big);
        const vf r0 = f_rcp(den);
        const vf x = f_mul(f_select(upper, f_sub(small, big), small),
                           f_mul(r0, f_sub(f_set(2.0f), f_mul(den, r0))));
        const vf z = f_mul(x, x);
        vf p = f_sub(f_mul(f_set(8.05374449538e-2f), z), f_set(1.38776856032e-1f));
        p = f_add(f_mul(p, z), f_set(1.99777106478e-1f));
        p = f_sub(f_mul(p, z), f_set(3.33329491539e-1f));
        p = f_add(f_mul(f_mul(p, z), x), x);
        vf a = f_add(f_and(upper, f_set(0.78539816f)), p);
        a = f_select(f_gt(au, av), f_sub(f_set(1.57079633f), a), a);
        a = f_select(f_lt(v, f_set(0.0f)), f_sub(f_set(3.14159265f), a), a);
        f_store(angle + k, f_or(a, f_and(sign, u)));  // atan2 takes the sign of u, zeros too
    }
    const vf wrap_at = f_set(359.0f), h_slack = f_set(k_h_slack);
    for (int32_t k = 0; k < n; k += k_lanes) {
        const vf kk = f_load(scale + k);
        const vf hue = f_add(f_mul(f_load(angle + k), f_set(k_degrees)), f_set(180.0f));
        const vf wrap = f_ge(hue, wrap_at);
        const vf h = f_mul(f_select(wrap, f_sub(hue, wrap_at), hue), f_set(1.0f / 60.0f));
        const vf clear_of_wrap = f_ge(f_andnot(sign, f_sub(hue, wrap_at)), f_set(k_wrap_slack));
        // s, Q and T at either end of h's interval.
        auto steps = [&](vf hh, vi* s, vi* Q, vi* T) {
            *s = f_trunc(hh);
            const vf f = f_sub(hh, i_float(*s));
            *Q = f_low_byte(f_mul(f_set(255.0f), f_sub(one, f)));
            *T = f_low_byte(f_mul(f_set(255.0f), f));
        };
        vi s_lo, Q_lo, T_lo, s_hi, Q_hi, T_hi;
        steps(f_sub(h, h_slack), &s_lo, &Q_lo, &T_lo);
        steps(f_add(h, h_slack), &s_hi, &Q_hi, &T_hi);
        // Each byte scaled by k, arranged as hue_bytes arranges them (0 x k = 0).
        const vi scaled = hue_word(s_lo, f_low_byte(f_mul(f_set(255.0f), kk)), f_low_byte(f_mul(i_float(Q_lo), kk)),
                                   f_low_byte(f_mul(i_float(T_lo), kk)));
        i_store(specular + k, i_and(scaled, f_as_i(f_load(lit_mask + k))));
        const vi same = i_and(i_eq(s_lo, s_hi), i_and(i_eq(Q_lo, Q_hi), i_eq(T_lo, T_hi)));
        sure_bits[k / k_lanes] &= f_bits(f_and(i_as_f(same), clear_of_wrap));
    }
    for (int32_t k = 0; k < n; k += k_lanes)
        each_lane(lit_bits[k / k_lanes] & ~sure_bits[k / k_lanes], [&](int j) {
            velocity_cell(U[k + j], V[k + j], diffuse + k + j, specular + k + j);
        });
}

// Whole groups of lanes from cell 0 on; the first cell left over.
inline int32_t highlights_all(const float* sx, const float* sy, int32_t n, int shift, uint32_t* diffuse,
                              uint32_t* specular)
{
    int32_t k = 0;
    for (; k + k_lanes <= n; k += k_lanes) highlights_lanes(sx + k, sy + k, shift, diffuse + k, specular + k);
    return k;
}

inline int32_t hue_words_all(const float* hue, float scale, const float* value, int32_t n, uint32_t* word,
                             uint32_t* keep)
{
    int32_t k = 0;
    for (; k + k_lanes <= n; k += k_lanes)
        hue_words_lanes(hue + k, scale, value ? value + k : nullptr, word + k, keep + k);
    return k;
}

inline int32_t velocity_all(const float* u, const float* v, int32_t n, uint32_t* diffuse, uint32_t* specular)
{
    const int32_t whole = n - n % k_lanes;
    for (int32_t k = 0; k < whole; k += k_slope_run) {
        const int32_t m = whole - k < k_slope_run ? whole - k : k_slope_run;
        velocity_chunk(u + k, v + k, m, diffuse + k, specular + k);
    }
    return whole;
}
