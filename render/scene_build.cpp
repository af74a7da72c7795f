// update_image: the next picture made into a complete scene (texture, grid,
// mesh) on the loader thread while the current one keeps moving; and
// delete_state, which empties a scene.
#include "render/scene_state.h"

#include "config/text_util.h"
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "fluid/fluid_grid.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/random.h"
#include "render/gfx_device.h"
#include "render/picture.h"
#include "render/scene_build.h"

#include <cstdio>
#include <cstring>

// The catalogue is searched again when it is older than this.
constexpr double k_catalogue_age = 360.0;
constexpr uint32_t k_picture_texture_flags = clamp_u | clamp_v | linear_filter;

void delete_state(scene_state* scene)
{
    free_picture(scene->picture);
    mem_free(scene->vertices);
    mem_free(scene->indices);
    if (scene->grid) {
        grid_release(scene->grid);
        mem_free(scene->grid);
    }
    if (scene->texture) release_texture(scene->texture);
    mem_free(scene->rest_u);
    mem_free(scene->rest_v);

    // The main thread reads status and ready while a build runs, so those two
    // are stored as atomics; everything from the grid on is the builder's alone.
    scene->status.store(k_status_normal);
    scene->fade = 0.0f;
    scene->ready.store(false, std::memory_order_release);
    char* from = reinterpret_cast<char*>(&scene->grid);
    std::memset(from, 0, static_cast<std::size_t>(reinterpret_cast<char*>(scene + 1) - from));
}

namespace {

bool cancel_requested(const scene_state* scene) { return scene->status.load() != k_status_normal; }

bool has_png_extension(const char* path)
{
    const char* extension = std::strrchr(path, '.');
    return extension && text_equal_nocase(extension, ".png");
}

// The resume position goes into the document, except when the user asked to
// start at the first or a random picture, and never from the interactive
// window; true when it was written.
bool record_resume_position(cls_corvane* app, uint32_t count)
{
    char start[k_config_text_size];
    app->config->get_text("xml.settings.start", start, sizeof start);
    if (text_equal_nocase(start, "first") || text_equal_nocase(start, "random")) return false;
    if (g_host->mode == run_settings) return false;
    return app->config->set_int("xml.settings.start", resume_position(count, app->pictures.position));
}

// Step by step through the catalogue, with the built-in picture taking its
// turns; null only when cancelled or when nothing, not even the built-in
// picture, decodes. Each catalogue picture is tried at most once per build,
// so a catalogue of files that never decode ends on the built-in picture.
decoded_image* choose_picture(cls_corvane* app, scene_state* scene, bool* cmyk)
{
    picture_list* list = &app->pictures;
    const uint32_t n = list->count;
    uint32_t failures = 0;
    bool builtin_failed = false;
    bool position_written = false;
    decoded_image* picture = nullptr;
    while (!cancel_requested(scene)) {
        bool builtin;
        if (n == 0 || failures >= n) builtin = true;
        else builtin = !builtin_failed && builtin_takes_turn(n, random_next());
        if (builtin && builtin_failed) break;

        if (builtin) {
            log_info("start reading in the jpeg from memory");
            std::snprintf(scene->path, sizeof scene->path, "%s", "Wavelume");
            picture = load_builtin_photo(&scene->status);
            *cmyk = false;
        } else {
            log_info("start reading in the jpeg from file");
            list->position = static_cast<int32_t>((static_cast<int64_t>(list->position) + 1) % n);
            position_written = record_resume_position(app, n) || position_written;
            const char* path = list->paths[list->order[list->position]];
            std::snprintf(scene->path, sizeof scene->path, "%s", path);
            picture = load_picture(path, &scene->status);
            // Four bytes a pixel are RGBA from the PNG decoder, CMYK from the JPEG one.
            *cmyk = !has_png_extension(path);
        }
        if (picture_is_usable(picture)) break;
        free_picture(picture);
        picture = nullptr;
        if (builtin) builtin_failed = true;
        else ++failures;
    }
    // One save for the whole choice: a folder of broken files would otherwise
    // rewrite the file once for each of them, with the same result.
    if (position_written) app->config->save();
    return picture;
}

// The picture's pixels go as soon as they are resampled: a large photo's pixels
// are several times the texture, and the texture's own copy is made next.
void make_picture_texture(scene_state* scene, decoded_image* picture, bool cmyk)
{
    unsigned char* texels = static_cast<unsigned char*>(mem_alloc_or_throw(k_texture_bytes));
    resample_picture(picture, cmyk, texels);
    // Only the date text is read from here on (by the caption).
    mem_free(picture->pixels[0]);
    picture->pixels[0] = nullptr;
    decoded_image square{};
    square.width = k_texture_side;
    square.height = k_texture_side;
    square.components = 3;
    square.pixels[0] = texels;
    scene->texture = create_texture(&square);
    if (scene->texture && g_texture_table) g_texture_table->slots[scene->texture]->flags = k_picture_texture_flags;
    mem_free(texels);
}

void add_style_channels(scene_state* scene)
{
    fluid_grid* grid = scene->grid;
    fluid_style& style = scene->style;
    if (style.imagewarp == imagewarp_soup) {
        // The fluid carries the texture coordinates themselves.
        style.warp_channel_u = grid_add_channel(grid, scene->rest_u);
        style.warp_channel_v = grid_add_channel(grid, scene->rest_v);
        if (style.warp_channel_u >= 0) grid->channel_rate[style.warp_channel_u] = 0.0f;
        if (style.warp_channel_v >= 0) grid->channel_rate[style.warp_channel_v] = 0.0f;
    }
    if (style.color == color_wheel) {
        style.hue_channel = grid_add_channel(grid, nullptr);
        style.hue_density_channel = grid_add_channel(grid, nullptr);
        if (style.hue_channel >= 0) grid->channel_rate[style.hue_channel] = style.diffusion;
        if (style.hue_density_channel >= 0) grid->channel_rate[style.hue_density_channel] = style.diffusion;
    }
}

}  // namespace

build_inputs build_inputs_now()
{
    return {g_host->timer ? g_host->timer->total_time : 0.0, g_host->back_buffer_width,
            g_host->back_buffer_height};
}

void update_image(cls_corvane* app, scene_state* scene) { update_image(app, scene, build_inputs_now()); }

void update_image(cls_corvane* app, scene_state* scene, const build_inputs& inputs)
{
    scene_set_ready(scene, false);
    scene->status.store(k_status_normal);
    log_info("start update_image");

    const double now = inputs.now;
    picture_list* list = &app->pictures;
    if (list->built_at == 0.0 || now - list->built_at > k_catalogue_age || g_host->mode == run_settings)
        rebuild_picture_list(list, app->config, now, &scene->status);

    log_info("start delete_state(updating)");
    delete_state(scene);
    if (cancel_requested(scene)) {
        scene->status.store(k_status_cancelled);
        return;
    }
    scene->sprite_choice = -1;

    bool cmyk = false;
    decoded_image* picture = choose_picture(app, scene, &cmyk);
    if (cancel_requested(scene) || !picture) {
        if (!picture && !cancel_requested(scene)) log_error("no picture could be decoded, not even the built-in one");
        free_picture(picture);
        scene->picture = nullptr;
        scene->status.store(k_status_cancelled);
        return;
    }
    scene->picture = picture;
    const int32_t width = picture->width, height = picture->height;

    log_info("start creating the texture");
    make_picture_texture(scene, picture, cmyk);

    log_info("start creating the fluid");
    const int32_t detail = app->config->get_int("xml.settings.detail");
    scene->style = next_style(app->config, &app->style_index);
    scene->time_left = static_cast<float>(scene->style.time);

    const grid_dims wanted = grid_size_for(width, height, detail);
    fluid_grid* grid = static_cast<fluid_grid*>(mem_alloc_or_throw(sizeof(fluid_grid)));
    std::memset(grid, 0, sizeof *grid);
    scene->grid = grid;
    grid_create(grid, wanted.rows, wanted.cols);
    // The mesh follows the grid as made, one vertex per cell.
    const grid_dims dims{grid->rows, grid->cols};
    grid->border = scene->style.border;
    grid->channel_rate[0] = scene->style.diffusion;
    grid->viscosity = scene->style.viscosity;

    const mesh_placement placement =
        place_mesh(width, height, static_cast<float>(inputs.screen_width), static_cast<float>(inputs.screen_height));

    const uint32_t n = static_cast<uint32_t>(dims.rows) * static_cast<uint32_t>(dims.cols);
    scene->vertex_count = n;
    // 16-bit indices reach only the first 65536 vertices.
    if (n > 65536) log_error("too many vertices water is too big");
    scene->vertices = static_cast<mesh_vertex*>(mem_alloc_or_throw(static_cast<std::size_t>(n) * sizeof(mesh_vertex)));
    scene->rest_u = static_cast<float*>(mem_alloc_or_throw(static_cast<std::size_t>(n) * sizeof(float)));
    scene->rest_v = static_cast<float*>(mem_alloc_or_throw(static_cast<std::size_t>(n) * sizeof(float)));
    build_vertices(scene->vertices, scene->rest_u, scene->rest_v, dims, placement);
    scene->placed_width = inputs.screen_width;
    scene->placed_height = inputs.screen_height;

    add_style_channels(scene);

    const uint32_t room = index_room(dims);
    scene->indices = static_cast<uint16_t*>(mem_alloc_or_throw(static_cast<std::size_t>(room) * sizeof(uint16_t)));
    scene->index_count = build_index_strip(scene->indices, dims);
    if (scene->index_count > room) log_info("used too many inds");

    log_info("finished update_image");
    scene_set_ready(scene, true);
}
