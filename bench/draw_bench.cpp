// The drawing's CPU work per frame: texture coordinates, colours and alpha for a
// scene of 60000 cells (200 x 300, the largest offered detail) with stirred dye,
// one case per colour mode; and a whole frame of the default style at that
// detail: the frame update, a solver step, the drawing's work and the caption.
// The GL draw is left out: the software rasterizer's cost is not ours.
#include <benchmark/benchmark.h>

#include "config/config_doc.h"
#include "config/config_file.h"
#include "config/fluid_style.h"
#include "diagnostics/memory.h"
#include "fluid/frame_update.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/random.h"
#include "render/caption.h"
#include "fluid/fluid_grid.h"
#include "host/host_settings.h"
#include "host/scratch_stack.h"
#include "render/draw_frame.h"
#include "render/scene_state.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owns every array that `grid` and `scene` point into, and `scene` also points at the `grid`
// member. A copied or moved object would keep pointers into the old one, and resizing a vector
// after construction would leave them dangling, so the scene is built in place on the heap and
// stays there.
struct bench_scene {
    fluid_grid grid{};
    std::vector<float> u, v, channels[k_max_channels];
    std::vector<mesh_vertex> vertices;
    std::vector<float> rest_u, rest_v;
    scene_state scene{};

    // Both dimensions must be at least 2, because positions are divided by rows - 1 and cols - 1.
    bench_scene(int32_t rows, int32_t cols, int32_t color)
    {
        const std::size_t n = static_cast<std::size_t>(rows) * cols;
        grid.rows = rows;
        grid.cols = cols;
        u.resize(n);
        v.resize(n);
        rest_u.resize(n);
        rest_v.resize(n);
        vertices.resize(n);
        // The wheel needs hue and hue density beside the dye, in channels 1 and 2 as the style
        // settings below say; the other modes get the dye alone.
        grid.channel_count = color == color_wheel ? 3 : 1;
        for (int k = 0; k < grid.channel_count; ++k) {
            channels[k].resize(n);
            grid.channel[k] = channels[k].data();
        }
        // A few dye hills with swirling flow, as the sprites leave them.
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * cols + c;
                const float x = c / float(cols - 1), y = r / float(rows - 1);
                // Two round hills, 20 high at (0.3, 0.5) and 12 high at (0.7, 0.3), under a ripple
                // of at most 0.5 that keeps the dye from being flat far from them.
                const float dye = 20.0f * std::exp(-((x - 0.3f) * (x - 0.3f) + (y - 0.5f) * (y - 0.5f)) * 40.0f) +
                                  12.0f * std::exp(-((x - 0.7f) * (x - 0.7f) + (y - 0.3f) * (y - 0.3f)) * 25.0f) +
                                  0.5f * std::sin(40.0f * x) * std::sin(30.0f * y);
                channels[0][i] = dye;
                // Velocity at right angles to the offset from the centre: the whole field turns
                // about (0.5, 0.5), with each component reaching 0.15 at the edges.
                u[i] = 0.3f * (y - 0.5f);
                v[i] = -0.3f * (x - 0.5f);
                if (grid.channel_count == 3) {
                    // Wrapped into 0 up to but not including 360: the far corner gives 360 + 90 =
                    // 450, stored as 90.
                    channels[1][i] = std::fmod(360.0f * x + 90.0f * y, 360.0f);
                    channels[2][i] = 0.02f * dye;
                }
                rest_u[i] = x;
                // The 0.75 matches the 1280 x 960 vertex area, so one unit of texture coordinate
                // spans the same distance both ways.
                rest_v[i] = y * 0.75f;
                vertices[i] = mesh_vertex{1280 * x, 960 * y, 0, 0xFFFFFFFFu, 0, 0, 0, rest_u[i], rest_v[i]};
            }
        grid.u = u.data();
        grid.v = v.data();
        scene.grid = &grid;
        scene.vertices = vertices.data();
        scene.vertex_count = static_cast<uint32_t>(n);
        scene.rest_u = rest_u.data();
        scene.rest_v = rest_v.data();
        scene.style.imagewarp = imagewarp_reflective;
        scene.style.color = color;
        scene.style.color_rgb[0] = scene.style.color_rgb[1] = scene.style.color_rgb[2] = 0.8f;
        scene.style.hue_channel = 1;
        scene.style.hue_density_channel = 2;
        scene_set_ready(&scene, true);
    }
};

void draw_scene_mode(benchmark::State& state, int32_t color)
{
    const int32_t cells = static_cast<int32_t>(state.range(0));
    // Solves for a grid one and a half times as wide as high: 60000 / 1.5 = 40000, so 200 rows and
    // 300 columns. A count that does not divide evenly gives slightly fewer or more cells than
    // asked, while the item count below still uses the requested number.
    const int32_t rows = static_cast<int32_t>(std::lround(std::sqrt(cells / 1.5)));
    auto s = std::make_unique<bench_scene>(rows, cells / rows, color);
    // The host settings are shared by all cases in the program, so this one works on a scratch
    // stack of its own and puts the earlier pointer back afterwards.
    scratch_stack* saved = g_host->scratch;
    g_host->scratch = scratch_create();
    for (auto _ : state) {
        write_scene_vertices(&s->scene, 1.0f);
        // Publishing the pointer and then clobbering memory makes the compiler carry out the
        // vertex writes in every iteration.
        benchmark::DoNotOptimize(s->vertices.data());
        benchmark::ClobberMemory();
    }
    scratch_destroy(g_host->scratch);
    g_host->scratch = saved;
    state.SetItemsProcessed(state.iterations() * cells);
}

}  // namespace

// The argument is appended to the name, so this case is selected as draw_scene/highlights/60000.
BENCHMARK_CAPTURE(draw_scene_mode, highlights, color_highlights)->Name("draw_scene/highlights")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw_scene_mode, density, color_density)->Name("draw_scene/density")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw_scene_mode, velocity, color_velocity)->Name("draw_scene/velocity")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw_scene_mode, wheel, color_wheel)->Name("draw_scene/wheel")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw_scene_mode, satin, color_satin)->Name("draw_scene/satin")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw_scene_mode, rgb, color_rgb)->Name("draw_scene/rgb")->Arg(60000)->Unit(benchmark::kMillisecond);

namespace {

// The default style at detail 60000, built by the program's own scene building
// (without a device: the scenes get no texture), then frames of 20 ms with a
// solver step in every one, the dearest case.
void whole_frame(benchmark::State& state)
{
    // Copied whole because the settings below are pointed at locals of this function; they must be
    // restored before those locals go.
    host_settings saved = *g_host;
    frame_timer timer{};
    g_host->timer = &timer;
    g_host->mode = run_saver;
    g_host->back_buffer_width = 1280;
    g_host->back_buffer_height = 1024;
    g_host->scratch = scratch_create();
    {
        // The inner block ends the application's life while the timer and the scratch stack it may
        // reach through the host are still there.
        cls_corvane app;
        g_host->application = &app;
        std::string text = k_default_config;
        const std::string detail = "<detail>15000</detail>";
        // The default configuration must contain this exact text; otherwise find returns npos and
        // replace throws std::out_of_range.
        text.replace(text.find(detail), detail.size(), "<detail>" + std::to_string(state.range(0)) + "</detail>");
        config_doc doc{};
        // load_text takes the buffer over and releases it with mem_free, so it has to come from
        // the matching allocator. The length is passed along, so no terminator is written.
        char* copy = static_cast<char*>(mem_alloc_or_throw(text.size() + 1));
        std::memcpy(copy, text.data(), text.size());
        doc.load_text(copy, static_cast<int32_t>(text.size()));
        app.config = &doc;
        // Seeded before the scenes are built, so their random choices repeat from run to run.
        random_seed(7);
        update_image(&app, app.current_scene);
        update_image(&app, app.next_scene);
        scene_state* scene = app.current_scene;
        if (!scene_is_ready(scene) || !scene_is_ready(app.next_scene)) {
            state.SkipWithError("the scenes were not built");
        } else {
            // Stir for a while first, so that the dye has slopes to draw.
            timer.total_time = 10.0f;
            timer.dt = 0.025f;
            auto frame = [&] {
                timer.total_time += timer.dt;
                // Winding the clock back keeps it small enough for a float to resolve steps of
                // 0.025 however many iterations run.
                if (timer.total_time > 1000.0f) timer.total_time = 10.0f;
                // At 40 frames a second the product counts frames, so the tick comes about every
                // eighth frame, or 0.2 s: 10.2 s gives 408, which 8 divides.
                timer.ticks[tick_5] = (static_cast<int>(timer.total_time * 40.0f) % 8) == 0;
                // Refilled each frame, so the scene's time does not run down during a long
                // measurement.
                scene->time_left = 1000.0f;
                frame_update(&app);
                write_scene_vertices(scene, 1.0f - scene->fade);
                char caption[k_caption_size];
                expand_caption("$shortname$ taken on $picdate$", scene, caption, sizeof caption);
                benchmark::DoNotOptimize(caption);
            };
            // Five simulated seconds, outside the timed loop.
            for (int i = 0; i < 200; ++i) frame();
            for (auto _ : state) {
                frame();
                benchmark::ClobberMemory();
            }
            // Reports the cells actually built, which can differ from the detail asked for.
            state.counters["cells"] = static_cast<double>(scene->vertex_count);
        }
        // The application lets go of its scenes while the document still exists; the pointer is
        // cleared last because `doc` is a local that has just been emptied.
        app.release();
        doc.dispose();
        app.config = nullptr;
    }
    // Has to precede the restore, which overwrites the only pointer to this stack.
    scratch_destroy(g_host->scratch);
    *g_host = saved;
}

}  // namespace

BENCHMARK(whole_frame)->Name("frame")->Arg(60000)->Unit(benchmark::kMillisecond);
