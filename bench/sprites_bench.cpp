// One frame of the disturbance stage on the largest offered grid (282 x 212,
// about 60000 cells, R about 20): choice, motion, gathering and splats.
#include <benchmark/benchmark.h>

#include "fluid/fluid_grid.h"
#include "fluid/sprites.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "render/scene_state.h"

#include <cstring>
#include <memory>
#include <vector>

static void sprites_frame(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    // The host is pointed at a timer local to this function, so the settings are put back before
    // it returns.
    const host_settings saved = *g_host;
    frame_timer timer{};
    g_host->timer = &timer;
    g_host->input = nullptr;
    g_host->mode = run_saver;

    // Only the dimensions are filled in; splat_points is handed the separate dye and velocity
    // vectors.
    fluid_grid grid{};
    grid.cols = 282;
    grid.rows = 212;
    const std::size_t n = static_cast<std::size_t>(grid.cols) * grid.rows;
    std::vector<float> dye(n), u(n), v(n);
    auto app = std::make_unique<cls_corvane>();
    auto scene = std::make_unique<scene_state>();
    scene->grid = &grid;
    // -1 stands for no choice yet. The loop below repeats until it turns non-negative, so timing
    // starts with a sprite kind in place.
    scene->sprite_choice = -1;
    scene->style.sprites[kind] = 1;
    while (scene->sprite_choice < 0) choose_sprite_kind(app.get(), scene.get());

    int frame = 0;
    for (auto _ : state) {
        timer.dt = 1.0f / 60.0f;
        // Derived from the frame number instead of summed, so rounding errors do not pile up:
        // frame 60 is at 1 s.
        timer.total_time = static_cast<float>(frame) * timer.dt;
        timer.ticks[tick_5] = 1;  // explosions burst every frame: the worst case
        choose_sprite_kind(app.get(), scene.get());
        move_sprites(scene.get());
        splat_points(scene.get(), dye.data(), u.data(), v.data());
        benchmark::DoNotOptimize(dye.data());
        ++frame;
    }
    state.SetLabel(k_sprite_keywords[kind]);
    *g_host = saved;
}
// Four kinds, each a separate case whose label carries its keyword.
BENCHMARK(sprites_frame)->Arg(sprite_cross)->Arg(sprite_flock)->Arg(sprite_whirlpool)->Arg(sprite_explosions);
