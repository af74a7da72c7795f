// Texture coordinates by the style's warp: the picture at rest, carried by the
// fluid (the soup family), shifted by the dye's slope either way (reflective,
// refractive), or the water texture sampled near its centre by the slope alone.
#include "render/draw_frame.h"

#include "render/draw_scene_parts.h"

void write_texture_coords(scene_state* scene)
{
    if (!scene_mesh_matches(scene)) return;
    const fluid_grid* g = scene->grid;
    mesh_vertex* vx = scene->vertices;
    const int32_t n = static_cast<int32_t>(scene->vertex_count);

    switch (scene->style.imagewarp) {
    case imagewarp_none:
        for (int32_t i = 0; i < n; ++i) {
            vx[i].tu = vx[i].rest_tu;
            vx[i].tv = vx[i].rest_tv;
        }
        break;
    case imagewarp_soup: {
        const float* U = grid_channel(g, scene->style.warp_channel_u);
        const float* V = grid_channel(g, scene->style.warp_channel_v);
        if (!U || !V) {
            U = scene->rest_u;
            V = scene->rest_v;
        }
        if (!U || !V) break;
        for (int32_t i = 0; i < n; ++i) {
            vx[i].tu = U[i];
            vx[i].tv = V[i];
        }
        break;
    }
    case imagewarp_reflective:
        for_each_slope(g, [vx](int32_t i, float sx, float sy) {
            vx[i].tu = vx[i].rest_tu + 0.003f * sx;
            vx[i].tv = vx[i].rest_tv + 0.003f * sy;
        });
        break;
    case imagewarp_refractive:
        for_each_slope(g, [vx](int32_t i, float sx, float sy) {
            vx[i].tu = vx[i].rest_tu - 0.003f * sx;
            vx[i].tv = vx[i].rest_tv - 0.003f * sy;
        });
        break;
    case imagewarp_sphere:
        for_each_slope(g, [vx](int32_t i, float sx, float sy) {
            vx[i].tu = 0.5f + 0.006f * sx;
            vx[i].tv = 0.5f + 0.006f * sy;
        });
        break;
    default:
        // White draws no texture; other values never reach the display.
        break;
    }
}
