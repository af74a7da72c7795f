// The solver's inner loops, one set per instruction set. Every set does the
// same operations in the same order, so all give the same numbers; the widest
// one the processor runs is picked once.
#pragma once

#include <cstdint>

// The fast loops index with 32-bit reals and keep a table of diagonals on the
// stack, so they serve grids up to this many diagonals (rows + cols - 1);
// larger hand-made grids take the plain loops.
constexpr int32_t k_max_diagonals = 4096;

// The pressure's edge cells during the relaxation: held at 0, copied from
// their inner neighbours, or computed around the grid.
enum relax_edges : int32_t {
    relax_edges_zero = 0,
    relax_edges_copy = 1,
    relax_edges_wrap = 2,
};

// The relaxation's sweeps go in passes over the diagonals, this many at once,
// sweep n of a pass two diagonals behind sweep n - 1.
constexpr int32_t k_sweeps_per_pass = 4;

// Whether the relaxation goes in whole passes with its edge cells held or
// copied, as the aligned loops of the wider sets take it.
inline bool relax_in_whole_passes(int32_t sweeps, int32_t edges)
{
    return edges != relax_edges_wrap && sweeps % k_sweeps_per_pass == 0;
}

// The pressure and the divergence are stored in groups of this many rows
// (see the skewed layout in solver_internal.h).
constexpr int32_t k_skew_align = 16;

// Edge cells by the neighbours they copy: the lower ones (the top row), the
// left ones (the right column), the right ones (the left column), the upper
// ones (the bottom row).
enum edge_kind : int32_t { edge_top, edge_right, edge_left, edge_bottom, edge_kinds };
constexpr int32_t edge_bit(edge_kind k) { return 1 << k; }

// One step of a relaxation pass at t, worked out once for the grid: sweeps
// lo .. lo + count - 1 of the pass, at diagonals t - 2 lo, t - 2 lo - 2, ...
struct relax_step {
    int32_t lo, count;
    int32_t first_row, groups;  // the groups of rows holding all their cells
    int32_t firsts, lasts;      // the rules their first and their last cells follow, by edge_bit
    // Their edge cells, one bit a row, by slot, kind and sweep: with four
    // groups or more slots 0 and 1 are the first two groups (which hold all
    // the top-row and right-column cells) and slots 2 and 3 the last two
    // (the left column and the bottom row); with fewer, slot k is group k.
    uint16_t lanes[4][edge_kinds][k_sweeps_per_pass];
    uint16_t inner[4][k_sweeps_per_pass];  // by slot and sweep, the lanes holding none of those
    // The t after the run of steps from this one on with the same count,
    // firsts and lasts (so one kernel serves them all), the run ending at a
    // step that sweeps the diagonal after the first never swept or the one
    // before the last, and at a step without diagonals.
    int32_t run_to;
};

struct trace_params {
    int32_t cols, rows;
    float kx, ky;                   // step x rows, step x cols
};

struct solver_kernels {
    const char* name;  // null where this build has no such set
    // dst[i] = row[i] + a (row[i - 1] + row[i + 1] + up[i] + down[i] - 4 row[i]), 0 <= i < n.
    void (*diffuse_span)(const float* row, const float* up, const float* down, float* dst, int32_t n, float a);
    // The divergence of (U, V) into the skewed layout, in which cell (x, y) is
    // at offset[x + y] + y: the inner cells, or all of them around the grid.
    // Returns true only where every inner cell's is 0 or a whole multiple of
    // 2^-109 of at most 2^100 in size (see relax_fourfold_exact in
    // solver_project.cpp); always false in repeat mode and in the sets
    // without relax_fourfold.
    bool (*divergence)(const float* U, const float* V, float* D, const int32_t* offset, int32_t rows, int32_t cols,
                       bool wrap);
    // The Gauss-Seidel sweeps on the skewed pressure P (see the relaxation in
    // solver_project.cpp), with the edge rule of the border mode; steps[t - 2]
    // is the step of a pass at t.
    void (*relax)(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                  int32_t cols, int32_t sweeps, int32_t edges);
    // The same sweeps leaving four times the pressure in P, which saves the
    // multiplication by 0.25 in every cell: each cell's sum of its neighbours
    // then adds a quarter of each in fused multiply-adds, exactly as the sum
    // of the pressures. Exact only where the divergence says so, in whole
    // passes with the edge cells held or copied. Null in the sets without
    // fused multiply-adds.
    void (*relax_fourfold)(float* P, const float* D, const int32_t* offset, const relax_step* steps, int32_t rows,
                           int32_t cols, int32_t sweeps, int32_t edges);
    // U and V less the gradient of the skewed pressure P, scaled as the
    // projection has it: the inner cells, or all of them around the grid.
    // scale is 1, or 0.25 where P holds four times the pressure.
    void (*gradient)(float* U, float* V, const float* P, const int32_t* offset, int32_t rows, int32_t cols,
                     bool wrap, float scale);
    // Advects cells x .. x + n - 1 of row y of count arrays by the field (U, V):
    // back-traced positions clamped into the grid, or wrapped around it.
    void (*advect_span)(const float* const* src, float* const* dst, int32_t count, const float* U, const float* V,
                        int32_t x, int32_t y, int32_t n, const trace_params& p, bool wrap);
    // dst[i] += k src[i].
    void (*add_scaled)(float* dst, const float* src, int32_t n, float k);
};

extern const solver_kernels k_portable_kernels;
extern const solver_kernels k_sse2_kernels;
extern const solver_kernels k_avx2_kernels;
extern const solver_kernels k_avx512_kernels;
// Every set, the portable one first and then from the narrowest.
extern const solver_kernels* const k_kernel_sets[4];

// The widest set this processor runs, unless one was chosen.
const solver_kernels& solver_kernels_in_use();
// Whether this build has the set and the processor runs it.
bool solver_kernels_usable(const solver_kernels& kernels);
// For tests and benchmarks: run with the given set (null: the widest again).
void solver_use_kernels(const solver_kernels* kernels);
