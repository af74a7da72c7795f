// The frame: render states, the clear to the frame colour, the current scene
// and the next one blended by the fade, and the caption over both.
#include "render/draw_frame.h"

#include "host/corvane.h"
#include "host/host_settings.h"
#include "render/caption.h"
#include "render/draw_scene_parts.h"
#include "render/gfx_device.h"

static const gpu_matrix k_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

static gpu_device* device_or_raise()
{
    if (!g_gfx || !g_gfx->device) throw k_d3d_error;
    return g_gfx->device;
}

static void render_state(gpu_device* device, uint32_t state, uint32_t value)
{
    gfx_check(gpu_set_render_state(device, state, value));
}

void draw_scene(scene_state* scene, cls_corvane* app, float opacity)
{
    if (!scene_is_ready(scene) || opacity <= 0.1f) return;
    const bool sphere = scene->style.imagewarp == imagewarp_sphere;
    set_texture(0, static_cast<uint32_t>(sphere ? app->water_texture : scene->texture));
    if (scene->style.imagewarp == imagewarp_white) set_stage_program("rgb = diffuse\na = diffuse");
    else set_stage_program("rgb = texture * diffuse\na = texture * diffuse");

    if (!scene_mesh_matches(scene) || !scene->indices) return;
    write_scene_vertices(scene, opacity);
    // A grid of fewer than two rows has no strip to draw.
    if (scene->index_count < 3) return;
    gfx_check(gpu_draw_indexed_primitive_up(device_or_raise(), gpu_pt_trianglestrip, 0, scene->vertex_count,
                                            scene->index_count - 2, scene->indices, gpu_fmt_index16,
                                            scene->vertices, sizeof(mesh_vertex)));
}

void draw_frame(cls_corvane* app)
{
    const host_settings* h = g_host;
    scene_state* cur = app->current_scene;
    scene_state* next = app->next_scene;
    if (!cur->grid) {
        draw_loading_screen(app);
        return;
    }
    const float t = cur->fade;

    gpu_device* device = device_or_raise();
    g_gfx->fvf = 0;
    set_fvf_bit(3, true);  // diffuse
    set_fvf_bit(0, true);  // position
    set_fvf_bit(4, true);  // specular
    set_fvf_bit(6, true);  // one texture coordinate pair

    render_state(device, gpu_rs_cullmode, gpu_cull_none);
    render_state(device, gpu_rs_zfunc, gpu_cmp_always);

    const int32_t wb = h->back_buffer_width, hb = h->back_buffer_height;
    set_viewport(wb, hb);
    set_scissor(wb, hb);
    set_projection(static_cast<float>(wb), static_cast<float>(hb), 0.0f);
    apply_viewport();

    render_state(device, gpu_rs_colorwriteenable, 0xF);

    // The style stores the frame colour as 0 to 255; the clear takes 0 to 1. The
    // next scene's colour is read only once it is ready (it belongs to the
    // loader until then), and it only has weight during a cross-fade.
    const float* from = cur->style.bgcolor;
    const float* to = t > 0.0f && scene_is_ready(next) ? next->style.bgcolor : from;
    float mix[3];
    for (int c = 0; c < 3; ++c) mix[c] = ((1.0f - t) * from[c] + t * to[c]) / 255.0f;
    g_gfx->clear_depth = 1.0f;
    set_clear_colour(mix[0], mix[1], mix[2]);

    render_state(device, gpu_rs_lighting, 0);
    render_state(device, gpu_rs_specularenable, 1);

    set_alpha_blend();
    clear_target();
    gfx_check(gpu_set_transform(device, gpu_ts_view, &k_identity));

    draw_scene(cur, app, 1.0f - t);
    draw_scene(next, app, t);
    draw_caption(app);
}
