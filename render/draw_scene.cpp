// The CPU side of draw_scene: the warp's texture coordinates, the colour mode's
// vertex colours and the opacity, written in one sweep over the mesh (the mesh
// is larger than the processor's nearer caches, so each sweep costs a trip
// through memory). Every vertex gets the values a pass per stage would give.
#include "render/draw_frame.h"

#include "host/scratch_stack.h"
#include "render/draw_scene_four.h"
#include "render/draw_scene_kernels.h"

void hue_colour(uint8_t* rgb, float hue, float value) { (void)hue_bytes(rgb, hue, value); }

namespace {

template <class Warp, class Colour, class Alpha>
inline void sweep_body(scene_state* scene, const Warp& warp, Colour& colour, const Alpha& alpha)
{
    mesh_vertex* vx = scene->vertices;
    for_each_slope_run(scene->grid, [&](const slope_run& run) {
        colour.prepare(run);
        int32_t k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= run.count; k += 4) write_four(vx + run.first + k, run, k, warp, colour, alpha);
#endif
        for (; k < run.count; ++k) {
            const int32_t i = run.first + k;
            mesh_vertex& m = vx[i];
            warp(m, i, run.sx[k], run.sy[k]);
            colour(m, i, k, alpha);
        }
    });
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same sweep with all it calls inline built for AVX2, where the compiler
// takes the slopes and coordinates eight cells at a time. AVX2 brings no fused
// multiply-adds, so the numbers stay those of the plain build.
#define DRAW_SWEEP_AVX2 1
template <class Warp, class Colour, class Alpha>
__attribute__((target("avx2"), flatten)) void sweep_avx2(scene_state* scene, const Warp& warp, Colour& colour,
                                                          const Alpha& alpha)
{
    sweep_body(scene, warp, colour, alpha);
}
#endif

template <class Warp, class Colour, class Alpha>
void sweep(scene_state* scene, const Warp& warp, Colour colour, const Alpha& alpha)
{
#if defined(DRAW_SWEEP_AVX2)
    if (draw_lanes_available(8) == 8) return sweep_avx2(scene, warp, colour, alpha);
#endif
    sweep_body(scene, warp, colour, alpha);
}

// Calls f with the warp's function object, or warp_keep when `coords` is off.
template <class F>
void with_warp(scene_state* scene, bool coords, F f)
{
    if (!coords) return f(warp_keep{});
    switch (scene->style.imagewarp) {
    case imagewarp_none: return f(warp_rest{});
    case imagewarp_soup: {
        const float* U = grid_channel(scene->grid, scene->style.warp_channel_u);
        const float* V = grid_channel(scene->grid, scene->style.warp_channel_v);
        if (U && V) return f(warp_carried{U, V});
        if (scene->rest_u && scene->rest_v) return f(warp_carried{scene->rest_u, scene->rest_v});
        return f(warp_keep{});
    }
    case imagewarp_reflective: return f(warp_reflective{});
    case imagewarp_refractive: return f(warp_refractive{});
    case imagewarp_sphere: return f(warp_sphere{});
    default: return f(warp_keep{});
    }
}

uint8_t rgb_byte(float c)
{
    const float v = 255.0f * c;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Calls f with the colour mode's function object, or colour_keep when
// `colours` is off. `light` is satin's gathered light.
template <class F>
void with_colour(scene_state* scene, bool colours, const uint32_t* light, F f)
{
    if (!colours) return f(colour_keep{});
    const fluid_grid* g = scene->grid;
    switch (scene->style.color) {
    case color_highlights: {
        colour_highlights c;
        c.shift = scene->style.imagewarp == imagewarp_white ? 1 : 0;
        return f(c);
    }
    case color_density: {
        colour_density c;
        c.rho = g->channel[0];
        return f(c);
    }
    case color_velocity:
        if (g->u && g->v) {
            colour_velocity c;
            c.U = g->u;
            c.V = g->v;
            return f(c);
        }
        return f(colour_keep{});
    case color_wheel: {
        const float* hue = grid_channel(g, scene->style.hue_channel);
        const float* density = grid_channel(g, scene->style.hue_density_channel);
        if (hue && density) {
            colour_wheel c;
            c.hue = hue;
            c.density = density;
            return f(c);
        }
        return f(colour_keep{});
    }
    case color_satin: return f(colour_satin{{}, light});
    case color_rgb: {
        const float* c = scene->style.color_rgb;
        return f(colour_rgb{{}, bgr_word(rgb_byte(c[0]), rgb_byte(c[1]), rgb_byte(c[2]))});
    }
    default: return f(colour_keep{});
    }
}

template <class Alpha>
void write_vertices(scene_state* scene, bool coords, bool colours, const Alpha& alpha)
{
    if (!scene_mesh_matches(scene)) return;
    // Satin's light is gathered first; its buffer goes back right after the sweep.
    uint32_t light_size = 0;
    const uint32_t* light =
        colours && scene->style.color == color_satin ? satin_light_push(scene, &light_size) : nullptr;
    with_warp(scene, coords, [&](const auto& warp) {
        with_colour(scene, colours, light, [&](const auto& colour) { sweep(scene, warp, colour, alpha); });
    });
    if (light) scratch_pop(light_size);
}

}  // namespace

void write_texture_coords(scene_state* scene) { write_vertices(scene, true, false, alpha_keep{}); }

void write_vertex_colours(scene_state* scene) { write_vertices(scene, false, true, alpha_keep{}); }

void write_opacity(scene_state* scene, float opacity)
{
    if (!scene->vertices) return;
    const alpha_set alpha(opacity);
    for (uint32_t i = 0; i < scene->vertex_count; ++i) alpha(scene->vertices[i]);
}

void write_scene_vertices(scene_state* scene, float opacity)
{
    write_vertices(scene, true, true, alpha_set(opacity));
}

bool write_satin(scene_state* scene)
{
    if (!scene_mesh_matches(scene)) return false;
    uint32_t size = 0;
    const uint32_t* light = satin_light_push(scene, &size);
    sweep(scene, warp_keep{}, colour_satin{{}, light}, alpha_keep{});
    if (light) scratch_pop(size);
    return light != nullptr;
}
