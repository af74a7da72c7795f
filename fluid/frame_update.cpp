// The per-frame work on pictures and fluid: keeping the loader busy, the
// cross-fade and swap of the two scenes, and on the scene on screen gravity,
// the disturbances, dye fade, the colour wheel, the texture spring and the
// solver step.
#include "fluid/frame_update.h"

#include "diagnostics/memory.h"
#include "fluid/fluid_grid.h"
#include "fluid/sprites.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/scratch_stack.h"
#include "render/scene_state.h"

#include <cstring>
#include <utility>

// Nothing is loaded this early in a run, so start-up stays quick.
constexpr float k_loader_start_time = 5.0f;
constexpr float k_fade_rate = 0.25f;       // share of the cross-fade per second: four seconds
constexpr float k_dye_fade = 0.25f;        // share of the dye lost per second
constexpr float k_hue_density_fade = 0.5f;
constexpr float k_spring_rate = 0.25f;     // per frame

namespace {

struct loader_block {
    cls_corvane* app;
    scene_state* scene;
    build_inputs inputs;
};

void loader_entry(void* block) { loader_thread_proc(block); }

// Only called once the scene is ready, so the thread has finished its work
// and the join returns at once.
void close_loader(cls_corvane* app)
{
    if (!app->loader_thread) return;
    os_thread_close(app->loader_thread);
    app->loader_thread = nullptr;
    app->loader_thread_id = 0;
}

// The old scene goes back to the loader, which rebuilds it in place.
void swap_scenes(cls_corvane* app)
{
    std::swap(app->current_scene, app->next_scene);
    scene_set_ready(app->next_scene, false);
}

void start_loader(cls_corvane* app)
{
    loader_block* block = static_cast<loader_block*>(mem_alloc_or_throw(sizeof(loader_block)));
    block->app = app;
    block->scene = app->next_scene;
    block->inputs = build_inputs_now();
    uint32_t id = 0;
    os_thread* thread = os_thread_start(loader_entry, block, true, &id);
    if (thread) {
        app->loader_thread = thread;
        app->loader_thread_id = id;
        return;
    }
    // No thread: this frame takes as long as the build.
    mem_free(block);
    update_image(app, app->next_scene);
}

void apply_gravity(float* v, const float* dye, uint32_t cells, float g, float dt)
{
    const float pull = g * dt, damping = 1.0f - 2.0f * g * dt;
    for (uint32_t i = 0; i < cells; ++i) {
        float t = (v[i] + pull * dye[i]) * damping;
        v[i] = t > 1.0f ? 1.0f : t;
    }
}

// channel += dt * in on the rows the splats reached (zero elsewhere), then
// channel -= rate * dt * channel everywhere, in one pass.
void add_and_fade(const fluid_grid* grid, float* channel, const float* in, row_span rows, float rate, float dt)
{
    const std::size_t cols = static_cast<std::size_t>(grid->cols);
    const std::size_t cells = static_cast<std::size_t>(grid->rows) * cols;
    const std::size_t from = rows.empty() ? cells : static_cast<std::size_t>(rows.first) * cols;
    const std::size_t to = rows.empty() ? cells : static_cast<std::size_t>(rows.last + 1) * cols;
    auto fade = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) channel[i] = channel[i] + dt * (-rate * channel[i]);
    };
    fade(0, from);
    for (std::size_t i = from; i < to; ++i) {
        const float c = channel[i] + dt * in[i];
        channel[i] = c + dt * (-rate * c);
    }
    fade(to, cells);
}

void texture_spring(float* velocity, const float* texture, const float* rest, uint32_t cells, float k)
{
    for (uint32_t i = 0; i < cells; ++i)
        velocity[i] += k_spring_rate * (texture[i] - rest[i] - k * velocity[i]);
}

bool channel_ok(const fluid_grid* grid, int32_t channel) { return channel >= 0 && channel < grid->channel_count; }

// The fluid's share of the frame, on the scene on screen. A grid too large for the
// scratch stack (only a hand-edited detail makes one) skips the frame's fluid
// work: the picture stands still, but shows and fades as usual.
void fluid_work(cls_corvane* app, scene_state* scene, float dt, float total_time)
{
    fluid_grid* grid = scene->grid;
    scratch_stack* stack = g_host->scratch;
    const uint64_t cells64 = static_cast<uint64_t>(grid->rows) * static_cast<uint64_t>(grid->cols);
    if (!stack || cells64 * sizeof(float) > 0xFFFFFFFFu) return;
    const uint32_t cells = static_cast<uint32_t>(cells64);
    const uint32_t bytes = cells * static_cast<uint32_t>(sizeof(float));

    const uint32_t mark = stack->top;
    float* dye_in = static_cast<float*>(scratch_push(bytes));
    float* u_in = dye_in ? static_cast<float*>(scratch_push(bytes)) : nullptr;
    float* v_in = u_in ? static_cast<float*>(scratch_push(bytes)) : nullptr;
    if (!v_in) {
        stack->top = mark;
        return;
    }

    const fluid_style& style = scene->style;
    float* dye = grid->channel[0];
    if (style.gravity > 0.0f) apply_gravity(grid->v, dye, cells, style.gravity, dt);

    choose_sprite_kind(app, scene);
    move_sprites(scene);
    // The splats reach a few rows only: the injection arrays are read there alone.
    const row_span rows = splat_points(scene, dye_in, u_in, v_in);

    add_and_fade(grid, dye, dye_in, rows, k_dye_fade, dt);
    add_scaled_rows(grid, grid->u, u_in, rows.first, rows.last, dt);
    add_scaled_rows(grid, grid->v, v_in, rows.first, rows.last, dt);

    if (style.color == color_wheel && channel_ok(grid, style.hue_density_channel)) {
        float* density = grid->channel[style.hue_density_channel];
        add_and_fade(grid, density, dye_in, rows, k_hue_density_fade, dt);
        if (channel_ok(grid, style.hue_channel))
            paint_hue_circles(grid, grid->channel[style.hue_channel], frame_points(), total_time);
    }

    if (style.imagewarp == imagewarp_soup && style.warp_param >= 0.0f && channel_ok(grid, style.warp_channel_u) &&
        channel_ok(grid, style.warp_channel_v)) {
        texture_spring(grid->u, grid->channel[style.warp_channel_u], scene->rest_u, cells, style.warp_param);
        texture_spring(grid->v, grid->channel[style.warp_channel_v], scene->rest_v, cells, style.warp_param);
    }

    // Every block of this frame goes at once; nothing survives the frame.
    stack->top = mark;
    grid_step(grid, dt);
}

}  // namespace

uint32_t loader_thread_proc(void* block)
{
    const loader_block b = *static_cast<loader_block*>(block);
    mem_free(block);
    update_image(b.app, b.scene, b.inputs);
    return 0;
}

void frame_update(cls_corvane* app)
{
    const frame_timer* timer = g_host->timer;
    const float dt = timer->dt;

    // Courtesy to the loader, more when no sprite is moving.
    if (!scene_is_ready(app->next_scene) && app->loader_thread)
        os_sleep(app->current_scene->sprite_count == 0 ? 2 : 1);

    if (timer->total_time > k_loader_start_time && !scene_is_ready(app->next_scene) && !app->loader_thread)
        start_loader(app);

    // A resized window: the pictures the main thread holds go where the new size
    // puts them (a build under way lays its own out when it is taken).
    const int32_t width = g_host->back_buffer_width, height = g_host->back_buffer_height;
    place_scene(app->current_scene, width, height);
    if (scene_is_ready(app->next_scene)) place_scene(app->next_scene, width, height);

    // The first picture comes in without a cross-fade.
    if (!app->current_scene->grid) {
        if (scene_is_ready(app->next_scene)) {
            close_loader(app);
            swap_scenes(app);
        }
        return;
    }

    scene_state* scene = app->current_scene;
    if (!scene_is_ready(scene)) return;

    scene->time_left -= dt;
    if (scene->time_left < 0.0f && scene_is_ready(app->next_scene)) {
        close_loader(app);
        scene->fade += k_fade_rate * dt;
        if (scene->fade >= 1.0f) {
            swap_scenes(app);
            scene = app->current_scene;
        }
    }

    fluid_work(app, scene, dt, phase_time(timer->total_time));
}
