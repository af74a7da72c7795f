// A whole scene build of a 24-megapixel JPEG (beside the bare decode of the same
// file), and one frame of the frame update at the highest offered detail with
// the default style, the solver left out.
#include <benchmark/benchmark.h>

#include "bench/camera_jpeg.h"
#include "config/config_file.h"
#include "config/picture_list.h"
#include "diagnostics/memory.h"
#include "fluid/fluid_grid.h"
#include "fluid/frame_update.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/random.h"
#include "host/scratch_stack.h"
#include "render/gfx_device.h"
#include "render/picture.h"
#include "render/scene_build.h"

#include <cstring>
#include <string>

namespace {

const std::string& camera_path()
{
    static camera_jpeg file("wavelume-bench-scene-24mp.jpg");
    return file.path;
}

// The host as a run sets it up, without a window; the device draws offscreen
// when the machine gives one.
struct bench_run {
    host_settings saved;
    frame_timer timer{};
    cls_corvane app;
    bool device = false;

    explicit bench_run(const std::string& config_text)
    {
        saved = *g_host;
        g_host->timer = &timer;
        g_host->mode = run_saver;
        g_host->back_buffer_width = 1280;
        g_host->back_buffer_height = 1024;
        g_host->main_window = 0;
        if (!g_host->scratch) g_host->scratch = scratch_create();
        g_host->application = &app;
        gpu_set_offscreen_size(1280, 1024);
        try {
            create_device();
            device = g_gfx != nullptr;
        } catch (...) {
            device = false;
        }
        app.config = static_cast<config_doc*>(mem_alloc_or_throw(sizeof(config_doc)));
        std::memset(static_cast<void*>(app.config), 0, sizeof(config_doc));
        char* copy = static_cast<char*>(mem_alloc_or_throw(config_text.size() + 1));
        std::memcpy(copy, config_text.data(), config_text.size());
        app.config->load_text(copy, static_cast<int32_t>(config_text.size()));
    }
    ~bench_run()
    {
        app.release();
        config_close(app.config);
        app.config = nullptr;
        release_device();
        gpu_set_offscreen_size(0, 0);
        scratch_destroy(g_host->scratch);
        *g_host = saved;
        g_host->scratch = nullptr;
    }
};

// Seeds this thread's generator so that the next draw gives the built-in
// picture no turn among one picture.
void seed_for_the_catalogue()
{
    for (uint32_t seed = 1;; ++seed) {
        random_seed(seed);
        if (!builtin_takes_turn(1, random_next())) {
            random_seed(seed);
            return;
        }
    }
}

void update_image_24mp(benchmark::State& state)
{
    const std::string& path = camera_path();
    bench_run run("<xml><files><path>" + path +
                  "</path></files><settings><detail>15000</detail><sort>none</sort><start>first</start>"
                  "</settings><fluids></fluids></xml>");
    run.timer.total_time = 1.0f;
    scene_state* scene = run.app.next_scene;
    for (auto _ : state) {
        seed_for_the_catalogue();
        update_image(&run.app, scene);
        if (!scene_is_ready(scene) || std::strcmp(scene->path, path.c_str()) != 0) {
            state.SkipWithError("the picture was not built");
            break;
        }
    }
    state.counters["device"] = run.device ? 1 : 0;
}
BENCHMARK(update_image_24mp)->Name("update_image/24mp")->Unit(benchmark::kMillisecond);

// The bare library decode of the same file, for the ratio.
void decode_bare_scene_24mp(benchmark::State& state) { decode_bare_jpeg(state, camera_path()); }
BENCHMARK(decode_bare_scene_24mp)->Name("update_image/24mp_bare_decode")->Unit(benchmark::kMillisecond);

// The default style (reflective, highlights, eight sprite kinds) at detail 60000.
void frame_update_60000(benchmark::State& state)
{
    std::string config = k_default_config;
    const std::string detail = "<detail>15000</detail>";
    config.replace(config.find(detail), detail.size(), "<detail>60000</detail>");
    bench_run run(config);
    random_seed(7);
    update_image(&run.app, run.app.current_scene);
    update_image(&run.app, run.app.next_scene);
    scene_state* scene = run.app.current_scene;
    if (!scene_is_ready(scene) || !scene_is_ready(run.app.next_scene)) {
        state.SkipWithError("the scenes were not built");
        return;
    }
    run.timer.total_time = 10.0f;
    run.timer.dt = 0.02f;
    for (auto _ : state) {
        run.timer.total_time += 0.02f;
        if (run.timer.total_time > 1000.0f) run.timer.total_time = 10.0f;
        run.timer.ticks[tick_5] = (static_cast<int>(run.timer.total_time * 50.0f) % 10) == 0;
        scene->time_left = 1000.0f;
        scene->grid->step_accumulator = -1000.0f;  // the solver never steps here
        frame_update(&run.app);
    }
    state.counters["cells"] = scene->grid->rows * scene->grid->cols;
}
BENCHMARK(frame_update_60000)->Name("frame_update/60000")->Unit(benchmark::kMicrosecond);

}  // namespace
