// One solver step on stirred grids of the offered detail levels (4:3), and the
// plain reference at the largest for comparison.
#include <benchmark/benchmark.h>

#include "config/fluid_style.h"
#include "fluid/fluid_grid.h"
#include "fluid/solver_internal.h"
#include "fluid/solver_kernels.h"
#include "tests/fluid/fluid_reference.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// `cells` is the nominal level used in case names; the grid itself only comes close to it, as 212
// x 282 = 59784 for 60000.
struct detail_level {
    int32_t cells, rows, cols;
};
const detail_level k_levels[] = {{15000, 106, 141}, {30000, 150, 200}, {45000, 183, 245}, {60000, 212, 282}};

// Swirls of dye and velocity at a few places, as the sprites would leave them.
struct stirring {
    // Each place has its own full-size arrays for the two velocity components and the dye, and the
    // places are used in turn.
    static constexpr int k_places = 8;
    std::vector<float> du[k_places], dv[k_places], dd[k_places];
    // The place the following apply() will add, always in 0..7.
    int next = 0;

    // All swirls are worked out here, so apply() only adds arrays. The grid lends nothing but its
    // size, and apply() must later be given one of the same size.
    explicit stirring(const fluid_grid& g)
    {
        for (int p = 0; p < k_places; ++p) {
            // The centres lie evenly on an ellipse around the middle of the grid: place 2 has a
            // quarter turn, so it sits at half the width and 0.8 of the height.
            const float t = 6.2831853f * float(p) / float(k_places);
            const float cx = float(g.cols) * (0.5f + 0.3f * std::cos(t));
            const float cy = float(g.rows) * (0.5f + 0.3f * std::sin(t));
            // On 212 rows this is a radius of 10.6 cells and a speed factor of about 0.14, so a
            // swirl covers the same share of the height at every level.
            const float radius = 0.05f * float(g.rows);
            const float speed = 30.0f / float(g.rows);
            for (std::vector<float>* a : {&du[p], &dv[p], &dd[p]}) a->assign(std::size_t(g.rows) * g.cols, 0.0f);
            for (int32_t y = 0; y < g.rows; ++y)
                for (int32_t x = 0; x < g.cols; ++x) {
                    const float dx = (float(x) - cx) / radius, dy = (float(y) - cy) / radius;
                    const float w = std::exp(-(dx * dx + dy * dy));
                    // (-dy, dx) is perpendicular to the offset from the centre, so the flow
                    // circles it. It is zero at the centre itself and strongest, at about 0.43 of
                    // `speed`, 0.7 radii out.
                    du[p][x + y * g.cols] = -dy * speed * w;
                    dv[p][x + y * g.cols] = dx * speed * w;
                    dd[p][x + y * g.cols] = 0.1f * w;
                }
        }
    }
    void apply(fluid_grid* g)
    {
        add_scaled(g, g->u, du[next].data(), 1.0f);
        add_scaled(g, g->v, dv[next].data(), 1.0f);
        add_scaled(g, g->channel[0], dd[next].data(), 1.0f);
        next = (next + 1) % k_places;
    }
};

// Forty steps of `step` with the stirring first, so the fluid has moved.
void stir_in(fluid_grid* g, stirring* stir, void (*step)(fluid_grid*, float))
{
    // Forty rounds pass through the eight places five times, which brings `next` back to 0;
    // measurements thus begin at the same place on every grid.
    for (int i = 0; i < 40; ++i) {
        stir->apply(g);
        step(g, k_fixed_step);
    }
}

// The level's grid, reflecting at its edges, its dye diffusing.
void make_grid(fluid_grid* g, detail_level level)
{
    grid_create(g, level.rows, level.cols);
    g->border = border_reflect;
    g->channel_rate[0] = 5.0f;
}

// The two channels the picture-warping styles add: the texture coordinates,
// carried by the fluid without diffusing.
void add_texture_channels(fluid_grid* g)
{
    std::vector<float> across(std::size_t(g->rows) * g->cols), down(across.size());
    for (int32_t y = 0; y < g->rows; ++y)
        for (int32_t x = 0; x < g->cols; ++x) {
            // Dividing by cols - 1 makes the last column exactly 1: with 282 columns, 281 / 281.
            across[x + y * g->cols] = float(x) / float(g->cols - 1);
            down[x + y * g->cols] = float(y) / float(g->rows - 1);
        }
    grid_add_channel(g, across.data());
    grid_add_channel(g, down.data());
}

// The solver is a template argument, so the same loop serves grid_step and the reference. The
// warm-up uses it too, which means each solver is timed on a field it produced itself.
template <void (*step)(fluid_grid*, float)>
void run_steps(benchmark::State& state, detail_level level, bool warp)
{
    fluid_grid g;
    make_grid(&g, level);
    if (warp) add_texture_channels(&g);
    stirring stir(g);
    stir_in(&g, &stir, step);
    for (auto _ : state) {
        // Fresh swirls go in before every step to keep the fluid moving, with the clock stopped so
        // that only the step is counted.
        state.PauseTiming();
        stir.apply(&g);
        state.ResumeTiming();
        step(&g, k_fixed_step);
        benchmark::DoNotOptimize(g.channel[0][0]);
    }
    grid_release(&g);
}

void run_steps_with(benchmark::State& state, detail_level level, const solver_kernels* kernels)
{
    // The choice of kernels is global and must come before run_steps, whose warm-up already steps
    // the solver. It is withdrawn afterwards so that later cases do not inherit it.
    solver_use_kernels(kernels);
    run_steps<grid_step>(state, level, false);
    solver_use_kernels(nullptr);
}

// The phases of a step on its own, on a grid stirred as above: where the time goes.
enum phase_kind {
    phase_diffuse,
    phase_project,
    phase_divergence,
    phase_relax,
    phase_gradient,
    phase_advect_velocity,
    phase_advect_dye
};

void run_phase(benchmark::State& state, detail_level level, phase_kind phase, const solver_kernels* set)
{
    // Set before the grid is stirred, so warm-up and measured phase use the same kernels; a null
    // `set` leaves the solver's own choice.
    solver_use_kernels(set);
    fluid_grid g;
    make_grid(&g, level);
    stirring stir(g);
    stir_in(&g, &stir, grid_step);
    // The projection's inputs are kept aside, so each run starts from the same field.
    const std::size_t n = std::size_t(g.rows) * g.cols;
    std::vector<float> U(g.u, g.u + n), V(g.v, g.v + n), P(n), D(n);
    // Entry 0 of the three arrays describes u and entry 1 describes v; their order must agree, and
    // the count of 2 passed to advect_together must match their length.
    const float* src[2] = {g.u, g.v};
    float* dst[2] = {g.u_prev, g.v_prev};
    const int32_t kinds[2] = {field_u, field_v};
    // The relaxation alone works on the projection's own skewed arrays.
    const projection_scratch skew = projection_scratch_of(&g);
    // Looked up after the selection above, so that the phases calling a kernel directly run the
    // set being measured.
    const solver_kernels& kernels = solver_kernels_in_use();
    // One divergence pass before the loop fills skew.D, which the relaxation reads, and yields the
    // flag that relax_pressure takes. Without it phase_relax would have no right-hand side of its
    // own.
    const bool moderate = kernels.divergence(U.data(), V.data(), skew.D, skew.offset, g.rows, g.cols, false);
    for (auto _ : state) {
        switch (phase) {
        case phase_diffuse:
            diffuse_array(&g, g.u, g.u_prev, field_u, g.viscosity);
            break;
        case phase_project:
            project(&g, U.data(), V.data(), P.data(), D.data());
            break;
        case phase_divergence:
            kernels.divergence(U.data(), V.data(), skew.D, skew.offset, g.rows, g.cols, false);
            break;
        case phase_gradient:
            // Given the previous-step buffers as its velocity arrays, so the copies in U and V are
            // not touched by this phase.
            kernels.gradient(g.u_prev, g.v_prev, skew.P, skew.offset, g.rows, g.cols, false, 1.0f);
            break;
        case phase_relax:
            relax_pressure(kernels, skew, g.rows, g.cols, relax_edges_copy, moderate);
            break;
        case phase_advect_velocity:
            advect_together(&g, src, dst, kinds, 2, g.u, g.v, k_fixed_step);
            break;
        case phase_advect_dye:
            advect(&g, g.channel[0], g.channel_prev[0], field_scalar, g.u, g.v, k_fixed_step);
            break;
        }
        // The phases leave their results only in memory; this keeps the compiler from dropping
        // those writes.
        benchmark::ClobberMemory();
    }
    grid_release(&g);
    solver_use_kernels(nullptr);
}

// The lambda runs while the program's statics are initialised, so the cases are registered before
// main starts. Registering by code lets the list depend on the processor, which the BENCHMARK
// macros cannot do.
const bool k_registered = [] {
    for (const detail_level& level : k_levels)
        benchmark::RegisterBenchmark(("grid_step/" + std::to_string(level.cells)).c_str(),
                                     run_steps<grid_step>, level, false)
            ->Unit(benchmark::kMicrosecond);
    // The narrower sets the processor runs too, as machines without the widest would.
    for (const solver_kernels* k : k_kernel_sets)
        if (k != &solver_kernels_in_use() && k != &k_portable_kernels && solver_kernels_usable(*k))
            benchmark::RegisterBenchmark((std::string("grid_step_") + k->name + "/60000").c_str(), run_steps_with,
                                         k_levels[3], k)
                ->Unit(benchmark::kMicrosecond);
    // Same grid as grid_step/60000, so the two times can be divided directly.
    benchmark::RegisterBenchmark("grid_step_reference/60000", run_steps<reference_grid_step>, k_levels[3], false)
        ->Unit(benchmark::kMicrosecond);
    // Set against grid_step/60000, this shows what the two extra channels cost.
    benchmark::RegisterBenchmark("grid_step_warp/60000", run_steps<grid_step>, k_levels[3], true)
        ->Unit(benchmark::kMicrosecond);
    const std::pair<const char*, phase_kind> phases[] = {{"diffuse", phase_diffuse},
                                                         {"project", phase_project},
                                                         {"divergence", phase_divergence},
                                                         {"relax", phase_relax},
                                                         {"gradient", phase_gradient},
                                                         {"advect_velocity", phase_advect_velocity},
                                                         {"advect_dye", phase_advect_dye}};
    // Smallest and largest levels only: seven phases at two sizes make fourteen cases.
    for (const detail_level& level : {k_levels[0], k_levels[3]})
        for (const auto& [name, phase] : phases)
            benchmark::RegisterBenchmark(
                (std::string("solver_phase/") + name + "/" + std::to_string(level.cells)).c_str(), run_phase, level,
                phase, nullptr)
                ->Unit(benchmark::kMicrosecond);
    // Left out when AVX2 is already the set in use, since the solver_phase cases above then
    // measure it.
    if (solver_kernels_usable(k_avx2_kernels) && &solver_kernels_in_use() != &k_avx2_kernels)
        for (const auto& [name, phase] : phases)
            benchmark::RegisterBenchmark((std::string("solver_phase_avx2/") + name + "/60000").c_str(), run_phase,
                                         k_levels[3], phase, &k_avx2_kernels)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
